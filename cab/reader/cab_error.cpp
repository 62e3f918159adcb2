/*
 * Turns an error code into a short English phrase through one switch, with a fallback for codes it
 * does not list.
 */
#include "cab/cab_error.h"

namespace cab {

// The result is a string literal: it stays valid for the whole run, must not be freed or modified,
// and is never null. No state is touched.
const char* CabErrorText(int code) {
  switch (code) {
    case CAB_ERROR_NONE:
      return "no error";
    case CAB_ERROR_CABINET_NOT_FOUND:
      return "cannot open the cabinet";
    case CAB_ERROR_NOT_A_CABINET:
      return "not a cabinet";
    case CAB_ERROR_UNKNOWN_VERSION:
      return "unknown cabinet version";
    case CAB_ERROR_CORRUPT:
      return "the cabinet is damaged";
    case CAB_ERROR_NO_MEMORY:
      return "out of memory";
    case CAB_ERROR_BAD_COMPRESSION:
      return "unsupported compression method";
    case CAB_ERROR_DECODER:
      return "the compressed data are damaged";
    case CAB_ERROR_TARGET_FILE:
      return "cannot write the output file";
    case CAB_ERROR_RESERVE_MISMATCH:
      return "the next cabinet does not match this one";
    case CAB_ERROR_WRONG_CABINET:
      return "the next cabinet belongs to another set";
    case CAB_ERROR_USER_ABORT:
      return "stopped";
    case CAB_ERROR_SOURCE_FILE:
      return "cannot read a member";
    case CAB_ERROR_TOO_LARGE:
      return "more than a cabinet holds";
    case CAB_ERROR_BAD_ENTRY:
      return "a name or setting that a cabinet cannot carry";
    case CAB_ERROR_ENCODER:
      return "the compression failed";
    case CAB_ERROR_WRITER_STOPPED:
      return "the cabinet writer has failed or finished";
    // Since code is a plain int, any value can arrive here. A newly added code also ends up here
    // until it gets its own case.
    default:
      return "unknown error";
  }
}

}  // namespace cab
