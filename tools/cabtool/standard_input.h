// A cabinet on standard input (often a pipe, which cannot seek) is copied
// first into a temporary file that the system removes at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cabtool {

// Cabinets reach at most a few GiB (their offsets are 32-bit); more input
// than this is refused rather than filling the disk.
constexpr uint64_t kStandardInputLimit = uint64_t{4} << 30;

// The spooled input, positioned at its start; nullptr with a reason.
FILE* SpoolStandardInput(std::string& reason);

}  // namespace cabtool
