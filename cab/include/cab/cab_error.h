// The cabinet library's failure codes, their texts, and the record of the
// reader's last failure.
#pragma once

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
  // The writer's own, never in the reader's record. It also gives
  // CAB_ERROR_TARGET_FILE (the output failed) and CAB_ERROR_BAD_COMPRESSION
  // (a method or window it cannot make).
  CAB_ERROR_SOURCE_FILE = 12,     // a member's bytes could not be read
  CAB_ERROR_TOO_LARGE = 13,       // more than a cabinet or a set holds
  CAB_ERROR_BAD_ENTRY = 14,       // a name or setting that a cabinet cannot carry
  CAB_ERROR_ENCODER = 15,         // the compression failed
  CAB_ERROR_WRITER_STOPPED = 16,  // the writer has failed or finished before
};

// What a code means, in a few words ("the cabinet is damaged").
const char* CabErrorText(int code);

// Written by the reader on every failure.
struct CabError {
  int code;
  int detail;  // the version word for CAB_ERROR_UNKNOWN_VERSION, else 0
  bool failed;
};

}  // namespace cab
