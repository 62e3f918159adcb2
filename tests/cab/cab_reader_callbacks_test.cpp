// The reader's callback interface: the client's handles and memory, one
// notification record for every kind, and the error record.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cab/cab_reader.h"
#include "counting_allocator.h"
#include "support/cabinet_builder.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace {

using namespace cabtest;
using Allocator = cab::test::CountingAllocator;

// A handle is one of these: a cabinet file, or an output in memory.
struct Handle {
  std::FILE* file = nullptr;
  Bytes* output = nullptr;
};
Handle* HandleOf(intptr_t handle) { return reinterpret_cast<Handle*>(handle); }

intptr_t Open(const char* path, int flags, int) {
  if (flags != (cab::kCabOpenBinary | cab::kCabOpenReadOnly)) return -1;
  std::FILE* file = std::fopen(path, "rb");
  return file ? reinterpret_cast<intptr_t>(new Handle{file, nullptr}) : -1;
}
uint32_t Read(intptr_t handle, void* buffer, uint32_t count) {
  std::FILE* file = HandleOf(handle)->file;
  size_t got = std::fread(buffer, 1, count, file);
  return std::ferror(file) ? UINT32_MAX : static_cast<uint32_t>(got);
}
uint32_t Write(intptr_t handle, const void* buffer, uint32_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  HandleOf(handle)->output->insert(HandleOf(handle)->output->end(), bytes, bytes + count);
  return count;
}
int Close(intptr_t handle) {
  Handle* h = HandleOf(handle);
  int rc = h->file ? std::fclose(h->file) : 0;
  delete h;
  return rc;
}
int32_t Seek(intptr_t handle, int32_t distance, int origin) {
  std::FILE* file = HandleOf(handle)->file;
  if (std::fseek(file, distance, origin == 0 ? SEEK_SET : SEEK_CUR) != 0) return -1;
  return static_cast<int32_t>(std::ftell(file));
}

struct Event {
  cab::CabNotificationKind kind;
  std::string text1;
  int32_t size;
  uint16_t attributes;
};

// Reached through the user context.
struct Client {
  std::vector<Event> events;
  std::map<std::string, Bytes> outputs;
  intptr_t lastOutput = -1;
};

intptr_t Notify(cab::CabNotificationKind kind, cab::CabNotification* n) {
  Client& client = *static_cast<Client*>(n->userContext);
  client.events.push_back({kind, n->text1 ? n->text1 : "", n->size, n->attributes});
  switch (kind) {
    case cab::FileStart:
      client.lastOutput =
          reinterpret_cast<intptr_t>(new Handle{nullptr, &client.outputs[n->text1]});
      return client.lastOutput;
    case cab::FileDone:
      EXPECT_EQ(n->fileHandle, client.lastOutput);
      Close(n->fileHandle);
      return 1;
    case cab::NeedNextCabinet:
      return -1;
    default:
      return 0;
  }
}

class CabReaderCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override { Allocator::Start(); }
  void TearDown() override { EXPECT_EQ(Allocator::live, 0) << "memory left allocated"; }

  std::string Put(const std::string& name, const Bytes& bytes) {
    pellumbra::testing::WriteWholeFile(temp_.Path(name), bytes);
    return temp_.Path(name);
  }
  cab::CabReader* NewReader() {
    return cab::CabCreate(Allocator::Allocate, Allocator::Release, Open, Read, Write, Close, Seek,
                          1, &error_);
  }

  pellumbra::testing::TempFolder temp_;
  cab::CabError error_{};
};

TEST_F(CabReaderCallbacksTest, EveryKindComesInTheOneRecord) {
  Bytes data = Pattern(50000);
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(data)}};
  layout.files = {{"run.exe", 40000, 0, 0, 0x41}, {"b.txt", 10000, 40000, 0}};
  Put("x.cab", BuildCabinet(layout));
  cab::CabReader* reader = NewReader();
  ASSERT_NE(reader, nullptr);
  Client client;
  std::string folder = temp_.Path("");
  ASSERT_TRUE(cab::CabCopy(reader, "x.cab", folder.c_str(), 0, Notify, nullptr, &client));
  EXPECT_TRUE(cab::CabDestroy(reader));
  EXPECT_FALSE(error_.failed);
  std::vector<cab::CabNotificationKind> kinds;
  for (const Event& e : client.events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<cab::CabNotificationKind>{
                       cab::CabinetOpened, cab::ListCheckpoint, cab::FileStart, cab::FileDone,
                       cab::FileStart, cab::FileDone, cab::ListCheckpoint}));
  const Event& done = client.events.at(3);
  EXPECT_EQ(done.text1, "run.exe");
  EXPECT_EQ(done.size, 1);  // to be run after extraction
  EXPECT_EQ(done.attributes, 0x01);
  EXPECT_EQ(client.events.at(4).size, 10000);
  EXPECT_EQ(client.outputs["run.exe"], Bytes(data.begin(), data.begin() + 40000));
  EXPECT_EQ(client.outputs["b.txt"], Bytes(data.begin() + 40000, data.end()));
}

TEST_F(CabReaderCallbacksTest, TheErrorRecordIsWrittenOnlyOnFailure) {
  CabinetLayout old;
  old.version = 0x0102;
  old.files = {{"a", 0, 0, 0}};
  std::string oldPath = Put("old.cab", BuildCabinet(old));
  std::string textPath = Put("text", Bytes(100, 'x'));
  cab::CabReader* reader = NewReader();
  ASSERT_NE(reader, nullptr);
  cab::CabinetSummary summary{};
  intptr_t text = Open(textPath.c_str(), cab::kCabOpenBinary, 0);
  EXPECT_FALSE(cab::CabIsCabinet(reader, text, &summary));
  Close(text);
  EXPECT_FALSE(error_.failed);
  intptr_t handle = Open(oldPath.c_str(), cab::kCabOpenBinary, 0);
  EXPECT_FALSE(cab::CabIsCabinet(reader, handle, &summary));
  Close(handle);
  EXPECT_TRUE(error_.failed);
  EXPECT_EQ(error_.code, cab::CAB_ERROR_UNKNOWN_VERSION);
  EXPECT_EQ(error_.detail, 0x0102);
  cab::CabDestroy(reader);
}

TEST_F(CabReaderCallbacksTest, FailedAllocationsAreReportedAndReleaseEverything) {
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Pattern(100))}};
  layout.files = {{"a", 100, 0, 0}};
  Put("x.cab", BuildCabinet(layout));
  std::string folder = temp_.Path("");
  // The reader, its state, its two entry buffers, then the folder's input
  // and output: every byte of it from the client's allocator.
  for (int n = 0; n < 6; ++n) {
    Allocator::Start(n);
    error_ = {};
    cab::CabReader* reader = NewReader();
    Client client;
    bool ok = reader && cab::CabCopy(reader, "x.cab", folder.c_str(), 0, Notify, nullptr, &client);
    EXPECT_FALSE(ok) << "allocation " << n;
    EXPECT_EQ(error_.code, cab::CAB_ERROR_NO_MEMORY) << "allocation " << n;
    EXPECT_EQ(reader == nullptr, n <= 1) << "allocation " << n;
    if (reader) cab::CabDestroy(reader);
    EXPECT_EQ(Allocator::live, 0) << "allocation " << n;
  }
}

}  // namespace
