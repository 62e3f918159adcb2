#include "catalogue/extract_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/posix/posix_file_system.h"
#include "support/cabinet_builder.h"
#include "support/file_contents.h"
#include "support/file_time.h"
#include "support/hostile_destination.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

namespace fs = std::filesystem;
using namespace cabtest;

class ExtractFilesTest : public ::testing::Test {
 protected:
  std::string WriteCabinet(const std::string& name, const CabinetLayout& layout) {
    testing::WriteWholeFile(temp_.Path(name), BuildCabinet(layout));
    return temp_.Path(name);
  }
  // A cabinet with the model information file and one more file.
  std::string ModelCabinet() {
    std::string data = "[Models]\r\nA=B\r\nother";
    CabinetLayout layout;
    layout.folders = {{0, StoredBlocks(Bytes(data.begin(), data.end()))}};
    layout.files = {{"QK Install1.INF", 15, 0, 0, 0x21}, {"other.txt", 5, 15, 0}};
    // 1997-03-12 11:13:52
    layout.files[0].date = static_cast<uint16_t>((17 << 9) | (3 << 5) | 12);
    layout.files[0].time = static_cast<uint16_t>((11 << 11) | (13 << 5) | 26);
    return WriteCabinet("QK_InstallMediaKit.cab", layout);
  }
  size_t EntriesOut() {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(out_), fs::directory_iterator()));
  }

  testing::TempFolder temp_;
  fs::path out_ = [this] {
    fs::create_directories(temp_.path() / "out");
    return temp_.path() / "out";
  }();
  std::string folder_ = out_.string() + "/";
  PosixFileSystem files_;
};

TEST_F(ExtractFilesTest, WritesTheWantedFileUnderItsStoredNameWithItsDate) {
  std::string cabinet = ModelCabinet();
  std::vector<std::string> wanted = {"qk install1.inf"};
  ASSERT_TRUE(ExtractFiles(files_, cabinet, &wanted, folder_));
  EXPECT_EQ(EntriesOut(), 1u);
  fs::path written = out_ / "QK Install1.INF";
  EXPECT_EQ(testing::ReadWholeFile(written), "[Models]\r\nA=B\r\n");
  // Normal attributes although the cabinet marks it read-only.
  EXPECT_NE(fs::status(written).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(testing::LocalWriteTime(written), "1997-03-12 11:13:52");
}

// The information file is 15 bytes by its entry.
TEST_F(ExtractFilesTest, AFileLargerThanTheLimitIsRefusedBeforeAByteIsWritten) {
  std::string cabinet = ModelCabinet();
  std::vector<std::string> wanted = {"QK Install1.INF"};
  EXPECT_FALSE(ExtractFiles(files_, cabinet, &wanted, folder_, 14));
  EXPECT_EQ(EntriesOut(), 0u) << "nothing of it left behind";
  EXPECT_TRUE(ExtractFiles(files_, cabinet, &wanted, folder_, 15));
  EXPECT_EQ(testing::ReadWholeFile(out_ / "QK Install1.INF"), "[Models]\r\nA=B\r\n");
}

TEST_F(ExtractFilesTest, ReplacesAnExistingReadOnlyFile) {
  std::string cabinet = ModelCabinet();
  std::ofstream(out_ / "QK Install1.INF") << "old contents, longer than the new";
  fs::permissions(out_ / "QK Install1.INF", fs::perms::owner_read);
  std::vector<std::string> wanted = {"QK Install1.INF"};
  ASSERT_TRUE(ExtractFiles(files_, cabinet, &wanted, folder_));
  EXPECT_EQ(testing::ReadWholeFile(out_ / "QK Install1.INF"), "[Models]\r\nA=B\r\n");
}

TEST_F(ExtractFilesTest, EveryFileWhenNoneIsNamed) {
  ASSERT_TRUE(ExtractFiles(files_, ModelCabinet(), nullptr, folder_));
  EXPECT_EQ(testing::ReadWholeFile(out_ / "other.txt"), "other");
  EXPECT_EQ(EntriesOut(), 2u);
}

TEST_F(ExtractFilesTest, AWantedNameTheCabinetLacksIsNoFailure) {
  std::vector<std::string> wanted = {"missing.inf"};
  EXPECT_TRUE(ExtractFiles(files_, ModelCabinet(), &wanted, folder_));
  EXPECT_EQ(EntriesOut(), 0u);
}

// MSZIP blocks that store the data (a deflate stored block each).
std::vector<BlockLayout> MszipStoredBlocks(const Bytes& data) {
  std::vector<BlockLayout> blocks = StoredBlocks(data);
  for (BlockLayout& block : blocks) {
    uint16_t n = block.uncompressedSize;
    Bytes framed = {'C',
                    'K',
                    0x01,
                    static_cast<uint8_t>(n),
                    static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(~n),
                    static_cast<uint8_t>(~n >> 8)};
    framed.insert(framed.end(), block.data.begin(), block.data.end());
    block.data = framed;
  }
  return blocks;
}

// Each call keeps its own settings and files: calls on several threads, each
// with its own cabinet (stored or MSZIP) and folder, write every member
// whole and in place.
TEST_F(ExtractFilesTest, CallsOnSeveralThreadsDoNotMix) {
  constexpr int kThreads = 6;
  std::vector<std::string> cabinets;
  std::vector<Bytes> contents;
  for (int t = 0; t < kThreads; ++t) {
    contents.push_back(Pattern(150000, static_cast<uint32_t>(t + 1)));
    CabinetLayout layout;
    if (t % 2 == 0)
      layout.folders = {{0, StoredBlocks(contents.back())}};
    else
      layout.folders = {{1, MszipStoredBlocks(contents.back())}};
    layout.files = {{"a.bin", 100000, 0, 0}, {"b.bin", 50000, 100000, 0}};
    cabinets.push_back(WriteCabinet("set" + std::to_string(t) + ".cab", layout));
    fs::create_directories(out_ / std::to_string(t));
  }
  std::vector<int> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string folder = (out_ / std::to_string(t)).string() + "/";
      for (int round = 0; round < 5; ++round)
        results[t] += ExtractFiles(files_, cabinets[t], nullptr, folder) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], 5) << "thread " << t;
    const Bytes& data = contents[t];
    EXPECT_EQ(testing::ReadWholeFile(out_ / std::to_string(t) / "a.bin"),
              std::string(data.begin(), data.begin() + 100000))
        << "thread " << t;
    EXPECT_EQ(testing::ReadWholeFile(out_ / std::to_string(t) / "b.bin"),
              std::string(data.begin() + 100000, data.end()))
        << "thread " << t;
  }
}

TEST_F(ExtractFilesTest, NotACabinetOrAnotherVersionCreatesNothing) {
  std::ofstream(temp_.Path("text.cab")) << "just some text, not a cabinet at all.........";
  CabinetLayout old;
  old.version = 0x0102;
  old.files = {{"QK Install1.INF", 0, 0, 0}};
  std::string oldCabinet = WriteCabinet("old.cab", old);
  EXPECT_FALSE(ExtractFiles(files_, temp_.Path("text.cab"), nullptr, folder_));
  EXPECT_FALSE(ExtractFiles(files_, oldCabinet, nullptr, folder_));
  EXPECT_FALSE(ExtractFiles(files_, temp_.Path("none.cab"), nullptr, folder_));
  EXPECT_EQ(EntriesOut(), 0u);
}

TEST_F(ExtractFilesTest, AStoredNameWithAMissingFolderFailsTheCopy) {
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Bytes(4, 'x'))}};
  layout.files = {{"sub\\file.txt", 4, 0, 0}};
  EXPECT_FALSE(ExtractFiles(files_, WriteCabinet("x.cab", layout), nullptr, folder_));
}

class UnsafeNameTest : public ExtractFilesTest,
                       public ::testing::WithParamInterface<std::string> {};

TEST_P(UnsafeNameTest, IsNeverWrittenOutsideTheDestination) {
  fs::create_directories(out_ / "inner");
  std::string inner = out_.string() + "/inner/";
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Bytes(4, 'x'))}};
  layout.files = {{GetParam(), 4, 0, 0}, {"fine.txt", 4, 0, 0}};
  EXPECT_FALSE(ExtractFiles(files_, WriteCabinet("x.cab", layout), nullptr, inner));
  EXPECT_EQ(EntriesOut(), 1u) << "only the inner folder";
  EXPECT_TRUE(fs::exists(out_ / "inner" / "fine.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(out_ / "inner"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest,
                         ::testing::Values("..\\escaped.txt", "../escaped.txt",
                                           "a\\..\\..\\escaped.txt", "\\absolute.txt",
                                           "/absolute.txt", "C:escaped.txt", ".."),
                         [](const auto& paramInfo) {
                           return "Name" + std::to_string(paramInfo.index);
                         });

TEST(StoredNameTest, OrdinaryNamesAreSafe) {
  for (const char* name : {"a.txt", "sub\\a.txt", "a..b", "...", "x/..y"})
    EXPECT_FALSE(IsUnsafeStoredName(name)) << name;
}

TEST_F(ExtractFilesTest, AFolderThatNeedsAMissingNextCabinetEndsTheCopy) {
  CabinetLayout layout;
  layout.nextCabinet = "absent.cab";
  Bytes data(100, 'd');
  layout.folders = {{0, {{data, 0}}}};  // cut: continues in the absent cabinet
  layout.files = {{"cut.bin", 100, 0, 0xFFFE}};
  EXPECT_FALSE(ExtractFiles(files_, WriteCabinet("first.cab", layout), nullptr, folder_));
}

TEST_F(ExtractFilesTest, ANextCabinetInAnotherFolderIsNotOpened) {
  // The next cabinet exists, one folder up, and would continue the file.
  Bytes data(100, 'd');
  CabinetLayout second;
  second.index = 1;
  second.previousCabinet = "first.cab";
  second.folders = {{0, {{Bytes(data.begin() + 50, data.end()), 100}}}};
  second.files = {{"cut.bin", 100, 0, 0xFFFD}};
  WriteCabinet("second.cab", second);
  fs::create_directories(temp_.path() / "inner");
  CabinetLayout first;
  first.nextCabinet = "..\\second.cab";
  first.folders = {{0, {{Bytes(data.begin(), data.begin() + 50), 0}}}};
  first.files = {{"cut.bin", 100, 0, 0xFFFE}};
  std::string path = temp_.Path("inner/first.cab");
  testing::WriteWholeFile(path, BuildCabinet(first));
  EXPECT_FALSE(ExtractFiles(files_, path, nullptr, folder_));
  // The same set continues when the next cabinet lies beside the first.
  first.nextCabinet = "second.cab";
  EXPECT_TRUE(ExtractFiles(files_, WriteCabinet("first.cab", first), nullptr, folder_));
  EXPECT_EQ(testing::ReadWholeFile(out_ / "cut.bin"), std::string(100, 'd'));
}

TEST_F(ExtractFilesTest, ACabinetPathWithoutFolderIsOpenedInTheCurrentFolder) {
  std::string cabinet = ModelCabinet();
  fs::path previous = fs::current_path();
  fs::current_path(temp_.path());
  bool ok = ExtractFiles(files_, "QK_InstallMediaKit.cab", nullptr, folder_);
  fs::current_path(previous);
  EXPECT_TRUE(ok);
  EXPECT_EQ(EntriesOut(), 2u);
}

class HostileDestinationTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDestinationTest, FailsTheMemberAndTouchesNothingOutside) {
  testing::TempFolder temp;
  HostileDestination destination(temp.path(), GetParam().hostile);
  PosixFileSystem files;
  EXPECT_FALSE(ExtractFiles(files, destination.cabinet().string(), nullptr,
                            destination.out().string() + "/"));
  destination.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Destinations, HostileDestinationTest, ::testing::ValuesIn(kHostileCases),
                         HostileCaseName);

}  // namespace
}  // namespace pellumbra
