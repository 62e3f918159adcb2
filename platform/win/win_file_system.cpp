#include "platform/win/win_file_system.h"

#include <windows.h>

#include "platform/win/wide_text.h"
#include "platform/staged_file.h"
#include "platform/win/win_file.h"

namespace pellumbra {
namespace {

class WinProcess : public Process {
 public:
  explicit WinProcess(const PROCESS_INFORMATION& info) : info_(info) {}
  ~WinProcess() override {
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  void Wait() override { WaitForSingleObject(info_.hProcess, INFINITE); }

 private:
  PROCESS_INFORMATION info_;
};

}  // namespace

std::string WinFileSystem::TemporaryPath() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return {};
  return Narrow(std::wstring_view(buffer, n));
}

namespace {

// Attributes are only changed on a plain file: a reparse point may lead
// anywhere.
bool IsPlainFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace

bool WinFileSystem::SetNormalAttributes(const std::string& path) {
  std::wstring wide = Widen(path);
  return IsPlainFile(GetFileAttributesW(wide.c_str())) &&
         SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool WinFileSystem::SetReadOnly(const std::string& path) {
  std::wstring wide = Widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (!IsPlainFile(attributes)) return false;
  return SetFileAttributesW(wide.c_str(),
                            (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY);
}

bool WinFileSystem::Delete(const std::string& path) { return DeleteFileW(Widen(path).c_str()); }

bool WinFileSystem::Exists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::unique_ptr<File> WinFileSystem::Open(const std::string& path, OpenMode mode, uint32_t& error) {
  DWORD access = GENERIC_READ, share = 0, disposition = OPEN_EXISTING, flags = 0;
  switch (mode) {
    // A new file only: an entry left at the name (a reparse point among
    // them) was to be deleted first and makes the creation fail.
    case OpenMode::CreateReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case OpenMode::CreateWrite:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case OpenMode::ExistingRead:
      break;
    case OpenMode::ExistingReadShared:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case OpenMode::ExistingReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      share = FILE_SHARE_READ;
      flags = FILE_FLAG_OPEN_REPARSE_POINT;
      break;
  }
  HANDLE handle = CreateFileW(Widen(path).c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  error = 0;
  return std::make_unique<WinFile>(handle);
}

std::unique_ptr<Process> WinFileSystem::StartProcess(const std::string& commandLine,
                                                     uint32_t& error) {
  std::wstring line = Widen(commandLine);  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    error = GetLastError();
    return nullptr;
  }
  error = 0;
  return std::make_unique<WinProcess>(info);
}

std::unique_ptr<StagedFile> WinFileSystem::StageFile(const std::string& folder,
                                                     const std::string& name, bool makeFolders,
                                                     StagingResult& result, uint32_t& error) {
  return pellumbra::StageFile(folder, name, makeFolders, result, error);
}

}  // namespace pellumbra
