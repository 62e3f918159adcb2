// The cabinet reader: walks the file list of a cabinet (and of the next
// cabinets of a set), tells the client about every file through one
// notification callback and writes the files it asks for to the handles it
// supplies. All memory and file work goes through the client's callbacks.
#pragma once

#include <cstdint>

#include "cab/cab_callbacks.h"

namespace cab {

enum CabErrorCode : int {
  CAB_ERROR_NONE = 0,
  CAB_ERROR_CABINET_NOT_FOUND = 1,
  CAB_ERROR_NOT_A_CABINET = 2,
  CAB_ERROR_UNKNOWN_VERSION = 3,
  CAB_ERROR_CORRUPT = 4,
  CAB_ERROR_NO_MEMORY = 5,
  CAB_ERROR_BAD_COMPRESSION = 6,
  CAB_ERROR_DECODER = 7,
  CAB_ERROR_TARGET_FILE = 8,
  CAB_ERROR_RESERVE_MISMATCH = 9,
  CAB_ERROR_WRONG_CABINET = 10,
  CAB_ERROR_USER_ABORT = 11,
};

// Written by the reader on every failure, never cleared.
struct CabError {
  int code;
  int detail;  // the version word for CAB_ERROR_UNKNOWN_VERSION, else 0
  bool failed;
};

struct CabinetSummary {
  uint32_t cabinetSize;
  uint16_t folderCount;
  uint16_t fileCount;
  uint16_t setId;
  uint16_t cabinetIndex;
  int reservePresent;  // 0 or 1
  int hasPrevious;     // 0 or 1
  int hasNext;         // 0 or 2
};

enum CabNotificationKind : int {
  CabinetOpened = 0,
  ContinuedFile = 1,
  FileStart = 2,
  FileDone = 3,
  NeedNextCabinet = 4,
  ListCheckpoint = 5,
};

// One record, reused for every notification; a kind fills only its fields.
struct CabNotification {
  int32_t size;  // size, run-after-extraction mark, or list position
  char* text1;
  char* text2;
  char* text3;
  void* userContext;
  intptr_t fileHandle;
  uint16_t date;
  uint16_t time;
  uint16_t attributes;
  uint16_t setId;
  uint16_t cabinetIndex;
  uint16_t folderIndex;
  int errorCode;
};

// Sizes of the name buffers that the client may write into during
// NeedNextCabinet (text1, text3): 256 characters and the ending zero.
constexpr int kCabNameBufferSize = 257;

// Answers: -1 aborts; FileStart: 0 skips, anything else is the output handle.
using CabNotify = intptr_t (*)(CabNotificationKind kind, CabNotification* notification);

enum CabReserveKind : int {
  CabinetReserve = 0,
  FolderReserve = 1,
  DataBlock = 2,
};

struct CabReserveRecord {
  CabReserveKind kind;
  void* userContext;
  uint8_t* reserve;  // nullptr when the reserve is empty
  uint16_t reserveSize;
  uint16_t setId;           // CabinetReserve
  uint32_t cabinetIndex;    // CabinetReserve
  uint16_t folderIndex;     // FolderReserve
  uint8_t* data;            // DataBlock: this part's bytes in the input buffer
  uint16_t dataSize;        // DataBlock: compressed size of both parts
  bool split;               // DataBlock: a second part, or a cut block
  uint16_t partialSize;     // DataBlock: bytes of the first part before this one
};

// -1 aborts the operation.
using ReserveHook = int (*)(CabReserveRecord* record);

struct CabReader;

// nullptr (with CAB_ERROR_NO_MEMORY) when the reader cannot be allocated.
CabReader* CabCreate(CabAllocate allocate, CabRelease release, CabOpen open, CabRead read,
                     CabWrite write, CabClose close, CabSeek seek, int processorKind,
                     CabError* error);

// Reads a cabinet header from the handle's current position.
bool CabIsCabinet(CabReader* reader, intptr_t handle, CabinetSummary* summary);

// Opens cabinetPath + cabinetName and walks its file list. The flags are not used.
bool CabCopy(CabReader* reader, const char* cabinetName, const char* cabinetPath, int flags,
             CabNotify notify, ReserveHook hook, void* userContext);

bool CabDestroy(CabReader* reader);

// The reader's checksum of data blocks, seeded with seed.
uint32_t CabChecksum(const uint8_t* bytes, uint32_t count, uint32_t seed);

}  // namespace cab
