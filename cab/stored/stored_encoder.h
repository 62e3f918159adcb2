// The encoder of stored folders: each data block holds its frame as is.
#pragma once

#include <memory>

#include "cab/block_encoder.h"

namespace cab {

std::unique_ptr<BlockEncoder> CreateStoredEncoder();

}  // namespace cab
