#include "cab/cabinet_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cab/decoders.h"
#include "cab/memory_cabinet_input.h"
#include "counting_allocator.h"
#include "support/cabinet_builder.h"

namespace {

using namespace cabtest;
using cab::CabError;
using Allocator = cab::test::CountingAllocator;

enum class Kind {
  CabinetOpened,
  ContinuedFile,
  FileStart,
  FileDone,
  NeedNextCabinet,
  ListCheckpoint
};

struct Event {
  Kind kind;
  std::string text;  // the file name, or the next cabinet's
  int32_t size;      // FileDone: 1 when the file is to be run
  uint16_t attributes;
  int errorCode;
};

// The client of a test: records every note, takes the files it wants into
// memory and answers through policies that a test may replace.
class Client : public cab::CabinetClient {
 public:
  cab::Answer CabinetOpened(const cab::CabinetOpenedNote& note) override {
    events.push_back({Kind::CabinetOpened, note.nextCabinet, 0, 0, 0});
    return cab::Answer::Continue;
  }
  cab::Answer ContinuedFile(const cab::FileNote& note) override {
    events.push_back(
        {Kind::ContinuedFile, note.name, static_cast<int32_t>(note.size), note.attributes, 0});
    return cab::Answer::Continue;
  }
  cab::Answer FileStart(const cab::FileNote& note) override {
    events.push_back(
        {Kind::FileStart, note.name, static_cast<int32_t>(note.size), note.attributes, 0});
    if (!wants(note.name)) return cab::Answer::Refuse;
    current_ = note.name;
    outputs[current_].clear();
    return cab::Answer::Continue;
  }
  bool WriteFile(const void* bytes, uint32_t size) override {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    outputs[current_].insert(outputs[current_].end(), p, p + size);
    return true;
  }
  void AbandonFile() override { abandoned.push_back(current_); }
  cab::Answer FileDone(const cab::FileDoneNote& note) override {
    events.push_back(
        {Kind::FileDone, note.name, note.runAfterExtraction ? 1 : 0, note.attributes, 0});
    return cab::Answer::Continue;
  }
  cab::Answer NeedNextCabinet(cab::NeedNextCabinetNote& note) override {
    events.push_back({Kind::NeedNextCabinet, note.nextCabinet, 0, 0, note.lastError});
    return onNeedNext(note);
  }
  cab::Answer ListCheckpoint(cab::ListCheckpointNote&) override {
    events.push_back({Kind::ListCheckpoint, "", 0, 0, 0});
    return cab::Answer::Continue;
  }
  cab::Answer Reserve(cab::CabReserveRecord& record) override { return onReserve(record); }

  std::vector<Event> events;
  std::function<bool(const std::string&)> wants = [](const std::string&) { return true; };
  std::function<cab::Answer(cab::NeedNextCabinetNote&)> onNeedNext = [](cab::NeedNextCabinetNote&) {
    return cab::Answer::Abort;
  };
  std::function<cab::Answer(cab::CabReserveRecord&)> onReserve = [](cab::CabReserveRecord&) {
    return cab::Answer::Continue;
  };
  std::map<std::string, Bytes> outputs;
  std::vector<std::string> abandoned;

 private:
  std::string current_;
};

// A first attempt at the next cabinet, and no retry.
cab::Answer OneAttempt(cab::NeedNextCabinetNote& note) {
  return note.lastError == cab::CAB_ERROR_NONE ? cab::Answer::Continue : cab::Answer::Abort;
}

std::vector<Kind> Kinds(const std::vector<Event>& events) {
  std::vector<Kind> kinds;
  for (const Event& e : events) kinds.push_back(e.kind);
  return kinds;
}

class CabReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Allocator::Start(); }
  void TearDown() override {
    reader_.reset();
    EXPECT_EQ(Allocator::live, 0) << "memory left allocated";
    EXPECT_EQ(input_.OpenCount(), 0u) << "cabinet handles left open";
  }

  cab::CabinetReader& Reader() {
    if (!reader_) reader_.emplace(input_, 1, Allocator::Allocate, Allocator::Release);
    return *reader_;
  }
  bool Copy(const std::string& name) {
    const cab::Status copied = Reader().Copy(name.c_str(), "", client_);
    error_ = Reader().Error();
    EXPECT_EQ(copied.code(), error_.failed ? error_.code : cab::CAB_ERROR_NONE);
    return copied.ok();
  }
  const Bytes& Output(const std::string& name) { return client_.outputs.at(name); }

  cab::MemoryCabinetInput input_;
  Client client_;
  CabError error_{};
  std::optional<cab::CabinetReader> reader_;
};

TEST(CabChecksumTest, FoldsWordsAndTheBytesLeftOver) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // Bytes beyond the last whole word are folded with the first one highest: 0x61, 0x62, 0x63 give
  // 0x00616263. A whole word is read lowest byte first, so 1, 2, 3, 4 give 0x04030201 below.
  EXPECT_EQ(cab::CabChecksum(abc, 3, 0), 0x00616263u);
  const uint8_t four[] = {1, 2, 3, 4};
  EXPECT_EQ(cab::CabChecksum(four, 4, 0), 0x04030201u);
  const uint8_t five[] = {1, 2, 3, 4, 5};
  // The third argument is a starting value that is folded in too: 0x04030201 ^ 5 ^ 0x10 is
  // 0x04030214. This lets a checksum go on over several pieces.
  EXPECT_EQ(cab::CabChecksum(five, 5, 0x10), 0x04030201u ^ 5u ^ 0x10u);
}

TEST_F(CabReaderTest, ExtractsStoredFilesAcrossBlocks) {
  Bytes data = Pattern(80000);
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(data)}};
  layout.files = {{"a.bin", 50000, 0, 0}, {"b.bin", 30000, 50000, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  ASSERT_TRUE(Copy("x.cab")) << error_.code;
  EXPECT_EQ(Output("a.bin"), Bytes(data.begin(), data.begin() + 50000));
  EXPECT_EQ(Output("b.bin"), Bytes(data.begin() + 50000, data.end()));
  EXPECT_EQ(
      Kinds(client_.events),
      (std::vector<Kind>{Kind::CabinetOpened, Kind::ListCheckpoint, Kind::FileStart, Kind::FileDone,
                         Kind::FileStart, Kind::FileDone, Kind::ListCheckpoint}));
}

TEST_F(CabReaderTest, AFileBeforeTheBlockInHandDecodesTheFolderAgain) {
  Bytes data = Pattern(70000);
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(data)}};
  layout.files = {{"late", 1000, 69000, 0}, {"early", 1000, 10, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  ASSERT_TRUE(Copy("x.cab"));
  EXPECT_EQ(Output("late"), Bytes(data.begin() + 69000, data.end()));
  EXPECT_EQ(Output("early"), Bytes(data.begin() + 10, data.begin() + 1010));
}

TEST_F(CabReaderTest, ADamagedByteInACheckedBlockIsCorrupt) {
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Pattern(100))}};
  layout.files = {{"a", 100, 0, 0}};
  Bytes cabinet = BuildCabinet(layout);
  cabinet.back() ^= 1;
  input_.Put("x.cab", cabinet);
  EXPECT_FALSE(Copy("x.cab"));
  EXPECT_EQ(error_.code, cab::CAB_ERROR_CORRUPT);
  EXPECT_TRUE(error_.failed);
}

TEST_F(CabReaderTest, TheLargestHeaderReserveIsReadIntoABuffer) {
  CabinetLayout layout;
  layout.reserve = true;
  layout.headerReserve = 0xFFFF;  // equal to the "unknown" size a new reader starts with
  layout.folders = {{0, StoredBlocks(Pattern(100))}};
  layout.files = {{"a", 100, 0, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  ASSERT_TRUE(Copy("x.cab")) << error_.code;
  EXPECT_EQ(Output("a"), Pattern(100));
}

TEST_F(CabReaderTest, AFileContinuedIntoTheNextCabinetNeedsAFolder) {
  CabinetLayout layout;
  layout.files = {{"a", 100, 0, 0xFFFE}};  // continued, yet the cabinet has no folder
  input_.Put("x.cab", BuildCabinet(layout));
  EXPECT_FALSE(Copy("x.cab"));
  EXPECT_EQ(error_.code, cab::CAB_ERROR_CORRUPT);
}

TEST_F(CabReaderTest, ABlockWithoutChecksumIsNotChecked) {
  CabinetLayout layout;
  layout.folders = {{0, {{Pattern(100), 100, false}}}};
  layout.files = {{"a", 100, 0, 0}};
  Bytes cabinet = BuildCabinet(layout);
  cabinet.back() ^= 1;
  input_.Put("x.cab", cabinet);
  EXPECT_TRUE(Copy("x.cab"));
}

TEST_F(CabReaderTest, IsCabinetReportsAnotherVersionAndLeavesOtherFilesAlone) {
  CabinetLayout layout;
  layout.version = 0x0102;
  layout.files = {{"a", 0, 0, 0}};
  input_.Put("old.cab", BuildCabinet(layout));
  input_.Put("text", Bytes(100, 'x'));
  cab::CabinetSummary summary{};
  intptr_t text = input_.Open("text");
  EXPECT_EQ(Reader().IsCabinet(text, summary).code(), cab::CAB_ERROR_NOT_A_CABINET);
  EXPECT_FALSE(Reader().Error().failed);
  input_.Close(text);
  intptr_t old = input_.Open("old.cab");
  EXPECT_EQ(Reader().IsCabinet(old, summary).code(), cab::CAB_ERROR_UNKNOWN_VERSION);
  input_.Close(old);
  EXPECT_EQ(Reader().Error().code, cab::CAB_ERROR_UNKNOWN_VERSION);
  EXPECT_EQ(Reader().Error().detail, 0x0102);
  EXPECT_FALSE(Copy("old.cab"));
  EXPECT_EQ(error_.code, cab::CAB_ERROR_UNKNOWN_VERSION);
}

TEST_F(CabReaderTest, IsCabinetFillsTheSummary) {
  CabinetLayout layout;
  layout.setId = 77;
  layout.index = 2;
  layout.previousCabinet = "p.cab";
  layout.nextCabinet = "n.cab";
  layout.reserve = true;
  layout.folders = {{0, {}}};
  layout.files = {{"a", 0, 0, 0}};
  Bytes cabinet = BuildCabinet(layout);
  input_.Put("x.cab", cabinet);
  intptr_t h = input_.Open("x.cab");
  cab::CabinetSummary s{};
  ASSERT_TRUE(Reader().IsCabinet(h, s).ok());
  input_.Close(h);
  EXPECT_EQ(s.cabinetSize, cabinet.size());
  EXPECT_EQ(s.folderCount, 1);
  EXPECT_EQ(s.fileCount, 1);
  EXPECT_EQ(s.setId, 77);
  EXPECT_EQ(s.cabinetIndex, 2);
  EXPECT_TRUE(s.reservePresent);
  EXPECT_TRUE(s.hasPrevious);
  EXPECT_TRUE(s.hasNext);
}

TEST_F(CabReaderTest, AnEmptyFileNeedsNoFolder) {
  CabinetLayout layout;
  layout.folders = {{4, {}}};  // a method no decoder has; never opened
  layout.files = {{"empty", 0, 0, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  ASSERT_TRUE(Copy("x.cab")) << error_.code;
  EXPECT_TRUE(Output("empty").empty());
}

TEST_F(CabReaderTest, SkippingEveryFileCreatesNoDecoder) {
  CabinetLayout layout;
  layout.folders = {{1, {{Bytes{'C', 'K', 3, 0}, 0}}}};
  layout.files = {{"a", 10, 0, 0}, {"b", 10, 10, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  client_.wants = [](const std::string&) { return false; };
  ASSERT_TRUE(Copy("x.cab"));
  EXPECT_EQ(Allocator::made, 3);  // the reader's state and the two entry buffers
  EXPECT_TRUE(client_.outputs.empty());
}

TEST_F(CabReaderTest, EntriesOfAbsentFoldersArePassedOverSilently) {
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Pattern(10))}};
  layout.files = {{"ghost", 10, 0, 1}, {"real", 10, 0, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  ASSERT_TRUE(Copy("x.cab"));
  for (const Event& e : client_.events) EXPECT_NE(e.text, "ghost");
  EXPECT_EQ(Output("real").size(), 10u);
}

TEST_F(CabReaderTest, RunAfterExtractionIsReportedInFileDone) {
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Pattern(10))}};
  layout.files = {{"run", 10, 0, 0, 0x41}};
  input_.Put("x.cab", BuildCabinet(layout));
  ASSERT_TRUE(Copy("x.cab"));
  const Event& done = client_.events.at(client_.events.size() - 2);
  ASSERT_EQ(done.kind, Kind::FileDone);
  EXPECT_EQ(done.size, 1);
  EXPECT_EQ(done.attributes, 0x01);
}

// The low four bits of typeWord select the method and the bits from 8 up give the window: 0x1503
// is method 3 with a window of 21 bits.
struct MethodCase {
  const char* name;
  uint16_t typeWord;
  int code;
};

// CabReaderTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CabMethodTest : public CabReaderTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(CabMethodTest, FoldersOfUnknownOrMissingMethodsFail) {
  CabinetLayout layout;
  layout.folders = {{GetParam().typeWord, StoredBlocks(Pattern(10))}};
  layout.files = {{"a", 10, 0, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  EXPECT_FALSE(Copy("x.cab"));
  EXPECT_EQ(error_.code, GetParam().code);
}

std::vector<MethodCase> MethodCases() {
  std::vector<MethodCase> cases = {{"Method4", 4, cab::CAB_ERROR_BAD_COMPRESSION},
                                   {"Method15", 15, cab::CAB_ERROR_BAD_COMPRESSION}};
  // A method whose decoder is not built in is unsupported in the same way.
  if (!cab::CabMethodSupported(cab::CompressionMethod::Quantum))
    cases.push_back({"Quantum", 0x1202, cab::CAB_ERROR_BAD_COMPRESSION});
  if (!cab::CabMethodSupported(cab::CompressionMethod::Lzx))
    cases.push_back({"Lzx", 0x1503, cab::CAB_ERROR_BAD_COMPRESSION});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Methods, CabMethodTest, ::testing::ValuesIn(MethodCases()),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A set of two cabinets whose single folder's middle block is cut.
void AddCutSet(cab::MemoryCabinetInput& input, const Bytes& data, uint8_t secondFolderReserve = 0) {
  Bytes part1(data.begin(), data.begin() + 32768 + 100);
  CabinetLayout first;
  first.nextCabinet = "two.cab";
  first.folders = {{0,
                    {{Bytes(part1.begin(), part1.begin() + 32768), 32768},
                     {Bytes(part1.begin() + 32768, part1.end()), 0}}}};
  first.files = {{"whole", static_cast<uint32_t>(data.size()), 0, 0xFFFE}};
  input.Put("one.cab", BuildCabinet(first));
  CabinetLayout second;
  second.index = 1;
  second.previousCabinet = "one.cab";
  second.reserve = secondFolderReserve != 0;
  second.folderReserve = secondFolderReserve;
  second.folders = {{0,
                     {{Bytes(data.begin() + 32768 + 100, data.end()),
                       static_cast<uint16_t>(data.size() - 32768)}}}};
  second.files = {{"whole", static_cast<uint32_t>(data.size()), 0, 0xFFFD}};
  input.Put("two.cab", BuildCabinet(second));
}

TEST_F(CabReaderTest, ACutBlockIsJoinedFromTheNextCabinet) {
  Bytes data = Pattern(40000);
  AddCutSet(input_, data);
  client_.onNeedNext = [](cab::NeedNextCabinetNote& note) {
    EXPECT_STREQ(note.nextCabinet, "two.cab");
    EXPECT_EQ(note.cabinetIndex, 1);
    return OneAttempt(note);
  };
  ASSERT_TRUE(Copy("one.cab")) << error_.code;
  EXPECT_EQ(Output("whole"), data);
  // A copy started on the second cabinet leaves the continued file alone.
  client_.events.clear();
  ASSERT_TRUE(Copy("two.cab"));
  EXPECT_EQ(client_.events.at(2).kind, Kind::ContinuedFile);
}

TEST_F(CabReaderTest, AMismatchingReserveIsReportedAndAbortedByTheClient) {
  AddCutSet(input_, Pattern(40000), 4);
  std::vector<int> codes;
  client_.onNeedNext = [&codes](cab::NeedNextCabinetNote& note) {
    codes.push_back(note.lastError);
    return OneAttempt(note);
  };
  EXPECT_FALSE(Copy("one.cab"));
  EXPECT_EQ(codes, (std::vector<int>{0, cab::CAB_ERROR_RESERVE_MISMATCH}));
  EXPECT_EQ(error_.code, cab::CAB_ERROR_USER_ABORT);
}

TEST_F(CabReaderTest, AMissingNextCabinetIsRetriedWhileTheClientAsks) {
  AddCutSet(input_, Pattern(40000));
  input_.files().erase("two.cab");
  int calls = 0;
  client_.onNeedNext = [&calls](cab::NeedNextCabinetNote& note) {
    ++calls;
    if (calls > 1) {
      EXPECT_EQ(note.lastError, cab::CAB_ERROR_CABINET_NOT_FOUND);
    }
    return calls < 3 ? cab::Answer::Continue : cab::Answer::Abort;
  };
  EXPECT_FALSE(Copy("one.cab"));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(error_.code, cab::CAB_ERROR_USER_ABORT);
}

TEST_F(CabReaderTest, ANextCabinetOfAnotherSetIsWrong) {
  AddCutSet(input_, Pattern(40000));
  Bytes& two = input_.files().at("two.cab");
  two[32] ^= 1;  // set id
  int lastCode = -1;
  client_.onNeedNext = [&lastCode](cab::NeedNextCabinetNote& note) {
    lastCode = note.lastError;
    return OneAttempt(note);
  };
  EXPECT_FALSE(Copy("one.cab"));
  EXPECT_EQ(lastCode, cab::CAB_ERROR_WRONG_CABINET);
}

TEST_F(CabReaderTest, TheHookSeesBothPartsOfACutBlock) {
  AddCutSet(input_, Pattern(40000));
  client_.onNeedNext = OneAttempt;
  int splitParts = 0;
  client_.onReserve = [&splitParts](cab::CabReserveRecord& record) {
    if (record.kind == cab::DataBlock && record.split) ++splitParts;
    return cab::Answer::Continue;
  };
  ASSERT_TRUE(Copy("one.cab"));
  EXPECT_EQ(splitParts, 2);
}

TEST_F(CabReaderTest, FailedAllocationsAreReportedAndReleaseEverything) {
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Pattern(100))}};
  layout.files = {{"a", 100, 0, 0}};
  input_.Put("x.cab", BuildCabinet(layout));
  // The entry buffers, then the input and output buffers of the folder.
  for (int n = 0; n < 4; ++n) {
    Allocator::Start(n);
    {
      cab::CabinetReader reader(input_, 1, Allocator::Allocate, Allocator::Release);
      EXPECT_EQ(reader.Copy("x.cab", "", client_).code(), cab::CAB_ERROR_NO_MEMORY)
          << "allocation " << n;
      EXPECT_EQ(reader.Error().code, cab::CAB_ERROR_NO_MEMORY) << "allocation " << n;
    }
    EXPECT_EQ(Allocator::live, 0) << "allocation " << n;
  }
}

}  // namespace
