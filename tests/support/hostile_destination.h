// Destinations prepared the way another user could (with the kernel's link
// protections off): links below the destination to a read-only file and a
// folder outside it, a member named like the cabinet being read, and a
// member whose data fails half-way. Shared by the tests of ExtractFiles and
// of cabtool, which must both leave everything outside the destination,
// the cabinet and the file a failed member was to replace as they were.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/cabinet_builder.h"
#include "support/file_contents.h"

namespace cabtest {

using pellumbra::testing::ReadWholeFile;

enum class Hostile { LinkAsFile, LinkAsFolder, LinkHigherUp, NamedLikeTheCabinet, FailsHalfWay };

struct HostileCase {
  const char* name;
  Hostile hostile;
  const char* toolMessage;  // what cabtool says of it
};

inline const HostileCase kHostileCases[] = {
    {"LinkAsFile", Hostile::LinkAsFile, "link.txt: not written: a link stands in the way of "},
    {"LinkAsFolder", Hostile::LinkAsFolder, "inside.txt: not written: a link stands in the way"},
    {"LinkHigherUpThePath", Hostile::LinkHigherUp, "c.txt: not written: a link stands in the way"},
    {"MemberNamedLikeTheCabinet", Hostile::NamedLikeTheCabinet,
     "self.cab: not written: it would replace the cabinet being read\n"},
    {"MemberFailingHalfWay", Hostile::FailsHalfWay, "big.bin: the cabinet is damaged"},
};

inline std::string HostileCaseName(const ::testing::TestParamInfo<HostileCase>& info) {
  return info.param.name;
}

// One prepared folder: root/out is the destination, root/outside what lies
// beyond it.
class HostileDestination {
 public:
  HostileDestination(const std::filesystem::path& root, Hostile hostile)
      : root_(root), hostile_(hostile) {
    namespace fs = std::filesystem;
    fs::create_directories(out() / "", ec_);
    fs::create_directories(outside() / "folder" / "b");
    std::ofstream(victim()) << "precious";
    fs::permissions(victim(), fs::perms::owner_read);

    const std::string member = "written by the cabinet";
    CabinetLayout layout;
    layout.folders = {{0, StoredBlocks(Bytes(member.begin(), member.end()))}};
    std::string cabinetName = "hostile.cab";
    switch (hostile) {
      case Hostile::LinkAsFile:
        fs::create_symlink(victim(), out() / "link.txt");
        layout.files = {{"link.txt", 22, 0, 0}};
        break;
      case Hostile::LinkAsFolder:
        fs::create_directory_symlink(outside() / "folder", out() / "linkdir");
        layout.files = {{"linkdir\\inside.txt", 22, 0, 0}};
        break;
      case Hostile::LinkHigherUp:
        fs::create_directory_symlink(outside() / "folder", out() / "a");
        layout.files = {{"a\\b\\c.txt", 22, 0, 0}};
        break;
      case Hostile::NamedLikeTheCabinet:
        cabinetName = "self.cab";
        layout.files = {{"self.cab", 22, 0, 0}, {"after.txt", 22, 0, 0}};
        break;
      case Hostile::FailsHalfWay: {
        std::ofstream(out() / "big.bin") << "the old file";
        Bytes data = Pattern(50000);
        layout.folders = {{0, StoredBlocks(data)}};
        layout.files = {{"big.bin", 50000, 0, 0}};
        break;
      }
    }
    Bytes bytes = BuildCabinet(layout);
    // The last block's data no longer matches its checksum.
    if (hostile == Hostile::FailsHalfWay) bytes.back() ^= 0x55;
    cabinetBytes_.assign(bytes.begin(), bytes.end());
    cabinet_ = (hostile == Hostile::NamedLikeTheCabinet ? out() : root_) / cabinetName;
    std::ofstream(cabinet_, std::ios::binary) << cabinetBytes_;
  }

  std::filesystem::path out() const { return root_ / "out"; }
  std::filesystem::path outside() const { return root_ / "outside"; }
  std::filesystem::path victim() const { return outside() / "victim.txt"; }
  const std::filesystem::path& cabinet() const { return cabinet_; }

  // Everything that must be as it was, and no temporary file left behind.
  void ExpectUntouched() const {
    namespace fs = std::filesystem;
    EXPECT_EQ(ReadWholeFile(victim()), "precious");
    EXPECT_EQ(fs::status(victim()).permissions(), fs::perms::owner_read);
    EXPECT_TRUE(fs::is_empty(outside() / "folder" / "b"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside() / "folder"), fs::directory_iterator()),
              1);
    EXPECT_EQ(ReadWholeFile(cabinet_), cabinetBytes_) << "the cabinet read was changed";
    for (const auto& entry : fs::recursive_directory_iterator(out()))
      EXPECT_EQ(entry.path().filename().string().rfind(".staged", 0), std::string::npos)
          << entry.path();
    switch (hostile_) {
      case Hostile::LinkAsFile:
        EXPECT_TRUE(fs::is_symlink(out() / "link.txt"));
        break;
      case Hostile::NamedLikeTheCabinet:
        EXPECT_EQ(ReadWholeFile(out() / "after.txt"), "written by the cabinet");
        break;
      case Hostile::FailsHalfWay:
        EXPECT_EQ(ReadWholeFile(out() / "big.bin"), "the old file");
        break;
      default:
        break;
    }
  }

 private:
  std::filesystem::path root_;
  Hostile hostile_;
  std::filesystem::path cabinet_;
  std::string cabinetBytes_;
  std::error_code ec_;
};

}  // namespace cabtest
