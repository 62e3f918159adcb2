// The cabinet reader behind plain-function callbacks, for callers written
// against handles: a thin layer over CabinetReader. All memory and file work
// goes through the client's callbacks, and one notification callback gets
// every note in one reused record.
#pragma once

#include <cstdint>

#include "cab/cab_callbacks.h"
#include "cab/cabinet_reader.h"

namespace cab {

enum CabNotificationKind : int {
  CabinetOpened = 0,
  ContinuedFile = 1,
  FileStart = 2,
  FileDone = 3,
  NeedNextCabinet = 4,
  ListCheckpoint = 5,
};

// One record, reused for every notification; a kind fills only the fields
// of its note (cabinet_client.h), and the others keep what they held:
//   CabinetOpened    text1 next cabinet, text2 next disk, text3 cabinet path,
//                    setId, cabinetIndex
//   ContinuedFile,   text1 name, size, text2 previous cabinet, text3 previous
//   FileStart        disk, date, time, attributes, folderIndex
//   FileDone         text1 name, fileHandle, date, time, attributes, size 1
//                    when run after extraction (else 0), folderIndex
//   NeedNextCabinet  text1 next cabinet and text3 cabinet path (buffers of
//                    kCabNameBufferSize the client may rewrite), text2 next
//                    disk, setId, cabinetIndex, errorCode of the last attempt
//   ListCheckpoint   size position, folderIndex files remaining, setId (the
//                    client may change position and files remaining)
// userContext is the one given to CabCopy, with every kind.
struct CabNotification {
  int32_t size;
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

// Answers: -1 aborts; FileStart: 0 skips, anything else is the output handle;
// FileDone: 0 refuses the file.
using CabNotify = intptr_t (*)(CabNotificationKind kind, CabNotification* notification);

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

}  // namespace cab
