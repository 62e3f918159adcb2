// The user's temporary folder, where the run places its downloads.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace pellumbra {

// Size of the buffer the folder text must fit in, terminating zero included.
constexpr size_t kPathBufferSize = 260;

// The folder ending in a separator; empty when the system cannot report it
// or its text does not fit the path buffer (files then go to the current
// folder, never to the root of a drive).
std::string TemporaryFolder(FileSystem& files);

}  // namespace pellumbra
