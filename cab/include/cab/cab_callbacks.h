// The memory and file callbacks through which the cabinet library does all
// of its memory and file work. Handles are the client's; -1 means none.
#pragma once

#include <cstdint>

namespace cab {

using CabAllocate = void* (*)(uint32_t byteCount);
using CabRelease = void (*)(void* memory);
// Returns a handle, -1 on failure.
using CabOpen = intptr_t (*)(const char* path, int openFlags, int permissionFlags);
// Bytes transferred; 0 at the end of a file; UINT32_MAX (-1) on failure.
using CabRead = uint32_t (*)(intptr_t handle, void* buffer, uint32_t count);
using CabWrite = uint32_t (*)(intptr_t handle, const void* buffer, uint32_t count);
// 0 on success.
using CabClose = int (*)(intptr_t handle);
// New position, -1 on failure. origin: 0 from the start, 1 from the current position.
using CabSeek = int32_t (*)(intptr_t handle, int32_t distance, int origin);

// Open flags as the reader passes them (the values of the C runtime's _O_*).
constexpr int kCabOpenReadOnly = 0x0000;
constexpr int kCabOpenWriteOnly = 0x0001;
constexpr int kCabOpenReadWrite = 0x0002;
constexpr int kCabOpenCreate = 0x0100;
constexpr int kCabOpenTruncate = 0x0200;
constexpr int kCabOpenBinary = 0x8000;
constexpr int kCabOpenSequential = 0x0020;
// Permission flags (_S_IREAD, _S_IWRITE).
constexpr int kCabPermissionRead = 0x0100;
constexpr int kCabPermissionWrite = 0x0080;

// The five file callbacks that a decoder's create takes. No decoder uses
// them; the reader, which reads through a CabinetInput, passes none.
struct CabFileCallbacks {
  CabOpen open;
  CabRead read;
  CabWrite write;
  CabClose close;
  CabSeek seek;
};

}  // namespace cab
