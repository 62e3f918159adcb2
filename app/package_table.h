// String-table rows whose texts are package URLs (resources/strings.tsv).
#pragma once

#include <cstdint>

namespace pellumbra {

using PackageId = uint16_t;

constexpr PackageId kPackageSpArm = 80;
constexpr PackageId kPackageSpVerizonArm = 81;
constexpr PackageId kPackageSpMpx220Arm = 82;
constexpr PackageId kPackageSpSprintSamsungArm = 83;
constexpr PackageId kPackagePpcCe30Arm = 84;
constexpr PackageId kPackagePpcCe30Mips = 85;
constexpr PackageId kPackagePpcCe30Sh3 = 86;
constexpr PackageId kPackagePpcCe21Mips = 87;
constexpr PackageId kPackagePpcCe211Mips = 88;
constexpr PackageId kPackagePpcCe21Sh3 = 89;
constexpr PackageId kPackagePpcCe211Sh3 = 90;
constexpr PackageId kPackagePpcGeneric = 91;
constexpr PackageId kPackageSmartphone = 92;         // built-in model rows 1 and 5
constexpr PackageId kPackageSmartphoneVerizon = 93;  // built-in model row 2
constexpr PackageId kPackageSmartphoneMpx220 = 94;   // built-in model row 4
constexpr PackageId kPackageSmartphoneSprint = 95;   // built-in model row 3
constexpr PackageId kPackagePocketPc2003 = 96;       // Pocket PC, ARM, OS 3 or 4
constexpr PackageId kPackageTreoPocketPc = 97;  // the same with Palm or Treo in the maker's text
constexpr PackageId kPackageMotoQ = 98;
constexpr PackageId kPackagePocketPcWm5 = 99;     // Pocket PC, ARM, OS 5 and later
constexpr PackageId kPackageSmartphoneWm5 = 100;  // Smartphone, ARM, OS 5 and later

}  // namespace pellumbra
