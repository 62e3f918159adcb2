// System error numbers on POSIX: errno values mapped to the numbers the core
// shows (the Windows ones), and back for the system's text.
#pragma once

#include <cstdint>

namespace pellumbra {

uint32_t SystemErrorFromErrno(int error);
// The errno value whose text describes a system error number; 0 if none.
int ErrnoFromSystemError(uint32_t code);

}  // namespace pellumbra
