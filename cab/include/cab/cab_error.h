// The reader's failure codes and the record of the last failure.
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
};

// Written by the reader on every failure.
struct CabError {
  int code;
  int detail;  // the version word for CAB_ERROR_UNKNOWN_VERSION, else 0
  bool failed;
};

}  // namespace cab
