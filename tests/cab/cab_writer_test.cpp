// The writer's layout of cabinet sets and its refusals, checked on the bytes
// it writes (the round-trip table checks what readers make of them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cab/cab_writer.h"
#include "cab/decoders.h"
#include "cab/memory_cabinet_output.h"
#include "cab/writer/folder_compression.h"

namespace {

using Cabinet = std::vector<uint8_t>;

uint16_t Get16(const Cabinet& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t Get32(const Cabinet& b, size_t at) {
  return Get16(b, at) | (uint32_t{Get16(b, at + 2)} << 16);
}

struct Entry {
  std::string name;
  uint16_t folder;
};

// The file list of a cabinet without reserve areas.
std::vector<Entry> FileList(const Cabinet& b) {
  std::vector<Entry> entries;
  // The header holds the position of the first file entry at offset 16 and the number of entries
  // at 28.
  size_t at = Get32(b, 16);
  for (int i = 0; i < Get16(b, 28); ++i) {
    // An entry is 16 fixed bytes, with the folder index at 8, followed by the name and its zero
    // byte. "before" therefore takes 16 + 6 + 1 = 23 bytes.
    std::string name(reinterpret_cast<const char*>(b.data() + at + 16));
    entries.push_back({name, Get16(b, at + 8)});
    at += 16 + name.size() + 1;
  }
  return entries;
}

std::string Noise(size_t size) {
  std::string b(size, '\0');
  uint32_t seed = 21;
  for (char& c : b) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
  return b;
}

cab::MemberEntry Member(const std::string& name, const std::string& data, size_t& at) {
  at = 0;
  return {name,
          data.size(),
          0,
          0,
          cab::kCabAttributeArchive,
          [&data, &at](uint8_t* buffer, uint32_t count, uint32_t& got) {
            got = static_cast<uint32_t>(std::min<size_t>(count, data.size() - at));
            std::copy_n(data.data() + at, got, buffer);
            at += got;
            return cab::Status();
          }};
}

TEST(CabWriterSetTest, AFileAcrossThreeCabinetsIsListedInEachAndTheNextFolderStartsAfterIt) {
  cab::MemoryCabinetOutput output;
  cab::WriterSettings settings;
  settings.maxCabinetSize = 50000;
  settings.cabinetName = [](uint16_t i) { return "p" + std::to_string(i) + ".cab"; };
  cab::CabinetWriter writer(output, settings);
  std::string before = "short", across = Noise(120000), after = "after";
  size_t at;
  cab::Status status = writer.StartFolder({cab::CompressionMethod::Stored});
  ASSERT_TRUE(status.ok()) << status.text();
  ASSERT_TRUE((status = writer.AddMember(Member("before", before, at))).ok()) << status.text();
  ASSERT_TRUE((status = writer.AddMember(Member("across", across, at))).ok()) << status.text();
  ASSERT_TRUE((status = writer.AddMember(Member("after", after, at))).ok()) << status.text();
  ASSERT_TRUE((status = writer.Finish()).ok()) << status.text();
  const auto& cabinets = output.cabinets();
  ASSERT_EQ(cabinets.size(), 3u);
  auto names = [](const Cabinet& b) {
    std::string text;
    for (const Entry& e : FileList(b)) text += e.name + ":" + std::to_string(e.folder) + " ";
    return text;
  };
  EXPECT_EQ(names(cabinets[0]), "before:0 across:65534 ");
  EXPECT_EQ(names(cabinets[1]), "across:65535 ");
  // The continued folder holds only the continued file; "after" has a
  // folder of its own, which a reader starting on this cabinet can decode.
  EXPECT_EQ(names(cabinets[2]), "across:65533 after:1 ");
  EXPECT_EQ(Get16(cabinets[2], 26), 2);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Get16(cabinets[i], 30), (i > 0 ? 1 : 0) | (i < 2 ? 2 : 0)) << i;
    EXPECT_EQ(Get16(cabinets[i], 34), i);
    EXPECT_EQ(Get32(cabinets[i], 8), cabinets[i].size());
  }
}

struct Refusal {
  std::string name;
  std::function<void(cab::WriterSettings&)> settings;
  std::string member;
  uint64_t declaredSize;  // of a member that holds 10 bytes
  cab::CabErrorCode code;
  std::string error;  // a part of the error's text
};

class CabWriterRefusalTest : public ::testing::TestWithParam<Refusal> {};

// A refused member leaves the writer usable for the next one when only the
// member was at fault, and no cabinet is written half.
TEST_P(CabWriterRefusalTest, SaysWhy) {
  const Refusal& refusal = GetParam();
  cab::MemoryCabinetOutput output;
  cab::WriterSettings settings;
  if (refusal.settings) refusal.settings(settings);
  settings.cabinetName = [](uint16_t i) { return "p" + std::to_string(i) + ".cab"; };
  cab::CabinetWriter writer(output, settings);
  std::string data(10, 'd');
  size_t at;
  cab::MemberEntry member = Member(refusal.member, data, at);
  member.size = refusal.declaredSize;
  const cab::Status status = writer.AddMember(member);
  EXPECT_EQ(status.code(), refusal.code) << status.text();
  EXPECT_NE(status.text().find(refusal.error), std::string::npos) << status.text();
  EXPECT_TRUE(output.cabinets().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Members, CabWriterRefusalTest,
    ::testing::Values(
        Refusal{"NameOf256Bytes", nullptr, std::string(256, 'n'), 10, cab::CAB_ERROR_BAD_ENTRY,
                "1 to 255 bytes"},
        Refusal{"EmptyName", nullptr, "", 10, cab::CAB_ERROR_BAD_ENTRY, "1 to 255 bytes"},
        Refusal{"ShorterThanDeclared", nullptr, "short", 11, cab::CAB_ERROR_SOURCE_FILE,
                "short: ended after 10 bytes of 11 bytes"},
        Refusal{"FourGiB", nullptr, "huge", uint64_t{1} << 32, cab::CAB_ERROR_TOO_LARGE,
                "huge: 4294967296 bytes is too large"},
        Refusal{"MoreThanAFolderOfOneCabinet", nullptr, "big", uint64_t{3} << 30,
                cab::CAB_ERROR_TOO_LARGE, "more than a cabinet folder holds"},
        Refusal{"HeaderReserveBeyondTheLimit",
                [](cab::WriterSettings& s) { s.headerReserve.assign(60001, 0); }, "a", 10,
                cab::CAB_ERROR_BAD_ENTRY, "at most 60000 bytes"},
        Refusal{"HeaderReserveBeyondTheCabinetSize",
                [](cab::WriterSettings& s) {
                  s.maxCabinetSize = 200;
                  s.headerReserve.assign(255, 0);
                },
                "a", 10, cab::CAB_ERROR_TOO_LARGE,
                "the maximum cabinet size of 200 bytes leaves no room"}),
    [](const ::testing::TestParamInfo<Refusal>& paramInfo) { return paramInfo.param.name; });

TEST(CabWriterTest, AHeaderBeyondTheMaximumSizeIsRefusedWithoutMembersToo) {
  cab::MemoryCabinetOutput output;
  cab::WriterSettings settings;
  settings.maxCabinetSize = 206;
  settings.headerReserve.assign(255, 0);
  cab::CabinetWriter writer(output, settings);
  const cab::Status status = writer.Finish();
  EXPECT_EQ(status.code(), cab::CAB_ERROR_TOO_LARGE);
  EXPECT_NE(status.text().find("the maximum cabinet size of 206 bytes leaves no room"),
            std::string::npos)
      << status.text();
  EXPECT_TRUE(output.cabinets().empty());
}

TEST(CabWriterTest, AMemberAtFaultLeavesTheWriterUsable) {
  cab::MemoryCabinetOutput output;
  cab::CabinetWriter writer(output, {});
  std::string data = "data";
  size_t at;
  EXPECT_FALSE(writer.AddMember(Member(std::string(300, 'x'), data, at)).ok());
  cab::Status status = writer.AddMember(Member("good", data, at));
  EXPECT_TRUE(status.ok()) << status.text();
  status = writer.Finish();
  EXPECT_TRUE(status.ok()) << status.text();
  ASSERT_EQ(output.cabinets().size(), 1u);
  EXPECT_EQ(FileList(output.cabinets()[0]).size(), 1u);
}

}  // namespace

// A cabinet of many members of text, made with the given compression on
// the given number of threads.
Cabinet ManyMembers(const cab::CompressionChoice& choice, unsigned jobs,
                    uint32_t maxCabinetSize = 0) {
  cab::MemoryCabinetOutput output;
  cab::WriterSettings settings;
  settings.jobs = jobs;
  settings.maxCabinetSize = maxCabinetSize;
  settings.cabinetName = [](uint16_t i) { return "p" + std::to_string(i) + ".cab"; };
  cab::CabinetWriter writer(output, settings);
  cab::Status status = writer.StartFolder(choice);
  EXPECT_TRUE(status.ok()) << status.text();
  const std::string noise = Noise(60000);
  for (int i = 0; i < 40; ++i) {
    std::string data = "member " + std::to_string(i) + " " + noise.substr(0, 1000 * i) +
                       std::string(20000 + 331 * i, static_cast<char>('a' + i % 26));
    size_t at;
    status = writer.AddMember(Member("m" + std::to_string(i), data, at));
    EXPECT_TRUE(status.ok()) << status.text();
  }
  status = writer.Finish();
  EXPECT_TRUE(status.ok()) << status.text();
  Cabinet all;
  for (const Cabinet& cabinet : output.cabinets())
    all.insert(all.end(), cabinet.begin(), cabinet.end());
  return all;
}

struct ParallelCase {
  std::string name;
  cab::CompressionChoice choice;
  int foldersOnOneThread, foldersOnSeveral;
};

class CabWriterParallelTest : public ::testing::TestWithParam<ParallelCase> {};

// The output depends on whether there are threads, never on how many or on
// how their work interleaves; the readers' side of it is in the round-trip
// table.
TEST_P(CabWriterParallelTest, TheCabinetIsTheSameOnAnyNumberOfThreads) {
  const ParallelCase& c = GetParam();
  Cabinet one = ManyMembers(c.choice, 1), two = ManyMembers(c.choice, 2),
          eight = ManyMembers(c.choice, 8);
  EXPECT_EQ(Get16(one, 26), c.foldersOnOneThread);
  EXPECT_EQ(Get16(two, 26), c.foldersOnSeveral);
  EXPECT_TRUE(two == eight);
  // MSZIP keeps its block layout: one block per frame either way.
  if (c.choice.method == cab::CompressionMethod::Mszip) {
    EXPECT_EQ(Get16(one, Get32(one, 16) - 8 + 4), Get16(two, Get32(two, 16) - 8 + 4));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, CabWriterParallelTest,
    ::testing::Values(ParallelCase{"Mszip", {cab::CompressionMethod::Mszip}, 1, 1},
                      // About 1.8 MB of members: folders of at least 256 KiB.
                      ParallelCase{"Lzx15", {cab::CompressionMethod::Lzx, 15}, 1, 7},
                      ParallelCase{"Quantum12", {cab::CompressionMethod::Quantum, 12}, 1, 7},
                      // 4 windows of 2 MiB are more than the members.
                      ParallelCase{"Lzx21", {cab::CompressionMethod::Lzx, 21}, 1, 1}),
    [](const ::testing::TestParamInfo<ParallelCase>& paramInfo) { return paramInfo.param.name; });

// A set keeps to one thread: where its folders end depends on where the
// blocks before fell, and the members read ahead of the blocks placed would
// be listed beside a cut, where a small cabinet has no room for them all.
TEST(CabWriterSetTest, ASetIsTheSameOnSeveralThreads) {
  for (const cab::CompressionChoice& choice :
       {cab::CompressionChoice{cab::CompressionMethod::Mszip},
        cab::CompressionChoice{cab::CompressionMethod::Lzx, 15}}) {
    Cabinet one = ManyMembers(choice, 1, 200000);
    Cabinet four = ManyMembers(choice, 4, 200000);
    EXPECT_TRUE(one == four) << cab::MethodBits(choice.method);
  }
}

// An encoder that fails at its third frame.
class FailingEncoder : public cab::BlockEncoder {
 public:
  uint16_t TypeWord() const override { return cab::MethodBits(cab::CompressionMethod::Lzx); }
  cab::Status Encode(const uint8_t*, uint32_t size, bool,
                     std::vector<cab::EncodedBlock>& blocks) override {
    if (++frames_ == 3) return cab::Status(cab::CAB_ERROR_ENCODER, "the encoder ran out of memory");
    blocks.push_back({std::vector<uint8_t>(1, 0), size});
    return cab::Status();
  }

 private:
  int frames_ = 0;
};

// A failure on the folder's thread reaches the writer as its reason, and
// neither a writer waiting to hand over a frame nor one waiting for the
// blocks is left hanging.
TEST(FolderCompressionTest, AFailureOnTheThreadEndsTheFolderWithItsReason) {
  for (bool waitForBlocks : {false, true}) {
    cab::FolderCompression folder(std::make_unique<FailingEncoder>(), 2);
    std::vector<uint8_t> frame(cab::kCabFrameSize, 'f');
    cab::Status status;
    for (int i = 0; status.ok() && i < (waitForBlocks ? 3 : 100); ++i)
      status = folder.Push(frame.data(), cab::kCabFrameSize, false);
    if (waitForBlocks) {
      ASSERT_TRUE(status.ok()) << status.text();
      folder.Close();
      std::vector<cab::EncodedBlock> blocks;
      bool complete = false;
      status = folder.Take(blocks, true, complete);
    }
    EXPECT_EQ(status.code(), cab::CAB_ERROR_ENCODER);
    EXPECT_EQ(status.text(), "the encoder ran out of memory");
  }
}
