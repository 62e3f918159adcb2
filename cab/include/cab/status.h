// The result of the cabinet library's C++ operations: a code (cab_error.h)
// and a text for people, by default the code's own.
#pragma once

#include <string>
#include <utility>

#include "cab/cab_error.h"

namespace cab {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  explicit Status(CabErrorCode code) : code_(code), text_(CabErrorText(code)) {}
  // A failure that says more than its code, such as which file and why.
  Status(CabErrorCode code, std::string text) : code_(code), text_(std::move(text)) {}

  bool ok() const { return code_ == CAB_ERROR_NONE; }
  CabErrorCode code() const { return code_; }
  // Empty on success.
  const std::string& text() const { return text_; }

 private:
  CabErrorCode code_ = CAB_ERROR_NONE;
  std::string text_;
};

}  // namespace cab
