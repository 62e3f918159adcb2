#include "platform/win/win_file.h"

namespace pellumbra {

WinFile::~WinFile() { Close(); }

void WinFile::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool WinFile::Read(void* buffer, uint32_t size, uint32_t& done) {
  DWORD n = 0;
  BOOL ok = ReadFile(handle_, buffer, size, &n, nullptr);
  done = n;
  return ok || Fail();
}

bool WinFile::Write(const void* buffer, uint32_t size, uint32_t& done) {
  DWORD n = 0;
  BOOL ok = WriteFile(handle_, buffer, size, &n, nullptr);
  done = n;
  return ok || Fail();
}

int64_t WinFile::Seek(int64_t distance, SeekOrigin origin) {
  LARGE_INTEGER move, position;
  move.QuadPart = distance;
  if (!SetFilePointerEx(handle_, move, &position, static_cast<DWORD>(origin))) {
    Fail();
    return -1;
  }
  return position.QuadPart;
}

int64_t WinFile::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_, &size)) {
    Fail();
    return -1;
  }
  return size.QuadPart;
}

bool WinFile::SetCreationAndWriteTime(const LocalDateTime& time) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(time.year);
  local.wMonth = static_cast<WORD>(time.month);
  local.wDay = static_cast<WORD>(time.day);
  local.wHour = static_cast<WORD>(time.hour);
  local.wMinute = static_cast<WORD>(time.minute);
  local.wSecond = static_cast<WORD>(time.second);
  FILETIME localTime, utc;
  if (!SystemTimeToFileTime(&local, &localTime) || !LocalFileTimeToFileTime(&localTime, &utc))
    return Fail();
  return SetFileTime(handle_, &utc, nullptr, &utc) || Fail();
}

bool WinFile::Fail() {
  error_ = GetLastError();
  return false;
}

}  // namespace pellumbra
