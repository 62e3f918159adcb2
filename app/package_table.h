// String-table rows whose texts are package URLs (resources/strings.tsv).
#pragma once

#include <cstdint>

namespace pellumbra {

enum PackageId : uint16_t {
  kPackageSpArm = 80,
  kPackageSpVerizonArm = 81,
  kPackageSpMpx220Arm = 82,
  kPackageSpSprintSamsungArm = 83,
  kPackagePpcCe30Arm = 84,
  kPackagePpcCe30Mips = 85,
  kPackagePpcCe30Sh3 = 86,
  kPackagePpcCe21Mips = 87,
  kPackagePpcCe211Mips = 88,
  kPackagePpcCe21Sh3 = 89,
  kPackagePpcCe211Sh3 = 90,
  kPackagePpcGeneric = 91,
  kPackageSmartphone = 92,           // built-in model rows 1 and 5
  kPackageSmartphoneVerizon = 93,    // built-in model row 2
  kPackageSmartphoneMpx220 = 94,     // built-in model row 4
  kPackageSmartphoneSprint = 95,     // built-in model row 3
  kPackagePocketPc2003 = 96,         // Pocket PC, ARM, OS 3 or 4
  kPackageTreoPocketPc = 97,         // the same with Palm or Treo in the maker's text
  kPackageMotoQ = 98,
  kPackagePocketPcWm5 = 99,          // Pocket PC, ARM, OS 5 and later
  kPackageSmartphoneWm5 = 100,       // Smartphone, ARM, OS 5 and later
};

}  // namespace pellumbra
