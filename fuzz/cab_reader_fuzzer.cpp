// Walks and extracts a whole cabinet held in memory through the reader's
// callbacks: every file is asked for, written to a counting sink, and a next
// cabinet is tried once (it never exists).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cab/cab_reader.h"

namespace {

const uint8_t* gData;
size_t gSize;

struct Cursor {
  bool open;
  size_t position;
};
Cursor gCursors[8];
constexpr intptr_t kOutputHandle = 100;

void* Allocate(uint32_t size) { return std::malloc(size ? size : 1); }
void Release(void* memory) { std::free(memory); }

intptr_t Open(const char* path, int, int) {
  if (std::strcmp(path, "fuzz.cab") != 0) return -1;
  for (intptr_t h = 0; h < 8; ++h) {
    if (!gCursors[h].open) {
      gCursors[h] = {true, 0};
      return h;
    }
  }
  return -1;
}

uint32_t Read(intptr_t handle, void* buffer, uint32_t count) {
  if (handle < 0 || handle >= 8 || !gCursors[handle].open) return UINT32_MAX;
  Cursor& c = gCursors[handle];
  size_t n = c.position < gSize ? std::min<size_t>(count, gSize - c.position) : 0;
  if (n) std::memcpy(buffer, gData + c.position, n);
  c.position += n;
  return static_cast<uint32_t>(n);
}

uint32_t Write(intptr_t handle, const void*, uint32_t count) {
  return handle == kOutputHandle ? count : UINT32_MAX;
}

int Close(intptr_t handle) {
  if (handle == kOutputHandle) return 0;
  if (handle < 0 || handle >= 8 || !gCursors[handle].open) return -1;
  gCursors[handle].open = false;
  return 0;
}

int32_t Seek(intptr_t handle, int32_t distance, int origin) {
  if (handle < 0 || handle >= 8 || !gCursors[handle].open) return -1;
  int64_t base = origin == 0 ? 0 : static_cast<int64_t>(gCursors[handle].position);
  int64_t target = base + distance;
  if (target < 0 || target > INT32_MAX) return -1;
  gCursors[handle].position = static_cast<size_t>(target);
  return static_cast<int32_t>(target);
}

intptr_t Notify(cab::CabNotificationKind kind, cab::CabNotification* n) {
  switch (kind) {
    case cab::FileStart:
      return kOutputHandle;
    case cab::FileDone:
      return 1;
    case cab::NeedNextCabinet:
      return n->errorCode == 0 ? 0 : -1;  // one attempt, then give up
    default:
      return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gData = data;
  gSize = size;
  std::memset(gCursors, 0, sizeof gCursors);
  cab::CabError error{};
  cab::CabReader* reader =
      cab::CabCreate(Allocate, Release, Open, Read, Write, Close, Seek, 1, &error);
  if (!reader) return 0;
  intptr_t handle = Open("fuzz.cab", 0, 0);
  cab::CabinetSummary summary;
  bool isCabinet = cab::CabIsCabinet(reader, handle, &summary);
  Close(handle);
  if (isCabinet) cab::CabCopy(reader, "fuzz.cab", "", 0, Notify, nullptr, nullptr);
  cab::CabDestroy(reader);
  for (const Cursor& c : gCursors)
    if (c.open) __builtin_trap();  // every cabinet handle must be closed again
  return 0;
}
