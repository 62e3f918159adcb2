#include "platform/posix/error_codes.h"

#include <cerrno>

namespace pellumbra {
namespace {

struct Mapping {
  int error;
  uint32_t code;
};

// First match wins in both directions.
constexpr Mapping kMappings[] = {
    {ENOENT, 2},         {ENOTDIR, 3},         {EMFILE, 4},       {EACCES, 5},    {EPERM, 5},
    {EBADF, 6},          {ENOMEM, 8},          {EINVAL, 87},      {EROFS, 19},    {EXDEV, 17},
    {EBUSY, 32},         {EWOULDBLOCK, 32},    {EEXIST, 80},      {ENOSPC, 112},  {EDQUOT, 112},
    {ENAMETOOLONG, 206}, {EISDIR, 5},          {EIO, 1117},       {ENOEXEC, 193}, {E2BIG, 206},
    {ELOOP, 1921},       {ECONNREFUSED, 1225}, {ETIMEDOUT, 1460}, {EPIPE, 109},
};

}  // namespace

uint32_t SystemErrorFromErrno(int error) {
  for (const Mapping& m : kMappings)
    if (m.error == error) return m.code;
  return error == 0 ? 0 : 31;  // a device or system fault of another kind
}

int ErrnoFromSystemError(uint32_t code) {
  for (const Mapping& m : kMappings)
    if (m.code == code) return m.error;
  return 0;
}

}  // namespace pellumbra
