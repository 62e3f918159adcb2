// What the cabinet reader tells its client while it walks a file list, one
// note type per kind, and the client's answers. The texts point into the
// reader's buffers and hold while the call lasts.
#pragma once

#include <cstdint>

#include "cab/cab_error.h"

namespace cab {

// Refuse skips the file in FileStart and refuses the written file in
// FileDone (CAB_ERROR_TARGET_FILE); elsewhere it goes on like Continue.
// Abort ends the copy with CAB_ERROR_USER_ABORT.
enum class Answer { Continue, Refuse, Abort };

// After each cabinet header has been read, the first cabinet's and every
// next one's.
struct CabinetOpenedNote {
  const char* nextCabinet;  // empty when the header names none
  const char* nextDisk;
  const char* cabinetPath;  // the folder put in front of cabinet names
  uint16_t setId;
  uint16_t cabinetIndex;
};

// A file of the list: FileStart for one that can be extracted, ContinuedFile
// for one that a copy started in an earlier cabinet extracts.
struct FileNote {
  const char* name;
  uint32_t size;
  const char* previousCabinet;
  const char* previousDisk;
  uint16_t date;  // MS-DOS format
  uint16_t time;
  uint16_t attributes;
  uint16_t folderIndex;
};

// All bytes of the file being extracted have been written.
struct FileDoneNote {
  const char* name;
  uint16_t date;
  uint16_t time;
  uint16_t attributes;      // without the run-after-extraction mark
  bool runAfterExtraction;  // the cabinet marked the file to be run
  uint16_t folderIndex;
};

// The folder being read goes on in the next cabinet. The client may rewrite
// both buffers (kCabNameBufferSize bytes each); the reader then opens
// cabinetPath followed by nextCabinet.
struct NeedNextCabinetNote {
  char* nextCabinet;  // empty when the header names none
  const char* nextDisk;
  char* cabinetPath;
  uint16_t setId;
  uint16_t cabinetIndex;   // the one wanted: the current one + 1
  CabErrorCode lastError;  // CAB_ERROR_NONE first, then why the last attempt failed
};

// Before the first file entry is read and each time the list runs out. A
// client that sets filesRemaining above 0 makes the reader read on from
// position (when changed).
struct ListCheckpointNote {
  int32_t position;  // of the next file entry in the cabinet
  uint16_t filesRemaining;
  uint16_t setId;
};

// Sizes of the name buffers of NeedNextCabinetNote: 256 characters and the
// ending zero.
constexpr int kCabNameBufferSize = 257;

enum CabReserveKind : int {
  CabinetReserve = 0,
  FolderReserve = 1,
  DataBlock = 2,
};

// The reserved bytes of a cabinet, folder or data block, in the reader's
// buffers, before the reader uses them.
struct CabReserveRecord {
  CabReserveKind kind;
  void* userContext;  // the C interface's context
  uint8_t* reserve;   // nullptr when the reserve is empty
  uint16_t reserveSize;
  uint16_t setId;         // CabinetReserve
  uint32_t cabinetIndex;  // CabinetReserve
  uint16_t folderIndex;   // FolderReserve
  uint8_t* data;          // DataBlock: this part's bytes in the input buffer
  uint16_t dataSize;      // DataBlock: compressed size of both parts
  bool split;             // DataBlock: a second part, or a cut block
  uint16_t partialSize;   // DataBlock: bytes of the first part before this one
};

class CabinetClient {
 public:
  virtual ~CabinetClient() = default;

  virtual Answer CabinetOpened(const CabinetOpenedNote&) { return Answer::Continue; }
  // The file is never extracted by this copy, whatever the answer.
  virtual Answer ContinuedFile(const FileNote&) { return Answer::Continue; }
  // Continue extracts the file through WriteFile, then FileDone.
  virtual Answer FileStart(const FileNote& note) = 0;
  // Bytes of the file being extracted; false fails the copy
  // (CAB_ERROR_TARGET_FILE).
  virtual bool WriteFile(const void* bytes, uint32_t size) = 0;
  // The copy failed while the file was being extracted; it is incomplete.
  virtual void AbandonFile() = 0;
  virtual Answer FileDone(const FileDoneNote& note) = 0;
  // Continue tries the cabinet the note names. By default a failed attempt
  // is not retried.
  virtual Answer NeedNextCabinet(NeedNextCabinetNote& note) {
    return note.lastError == CAB_ERROR_NONE ? Answer::Continue : Answer::Abort;
  }
  virtual Answer ListCheckpoint(ListCheckpointNote&) { return Answer::Continue; }
  virtual Answer Reserve(CabReserveRecord&) { return Answer::Continue; }
};

}  // namespace cab
