#include "app/app_manager.h"

#include "base/temporary_folder.h"
#include "platform/registry_text.h"

namespace pellumbra {

std::string AppManagerInstructions(const std::string& cabinet) {
  return FormatText(
      "[CEAppManager]\r\nVersion = 1.0\r\nComponent = Pellumbra\r\n[Pellumbra]\r\n"
      "Description = Pellumbra\r\nCabFiles = %s\r\nUninstall = Pellumbra",
      {cabinet});
}

bool AppManagerHandOff::FindAppManagerPath(std::string& path) {
  std::unique_ptr<RegistryKey> key = registry_.OpenKey(RegistryHive::LocalMachine, kAppManagerKey);
  // An empty path names no program: as good as no entry.
  return key && ReadRegistryText(*key, "", path) && !path.empty();
}

void AppManagerHandOff::ShowCreateFileFailed(const std::string& path, uint32_t code) {
  texts_.ShowMessageFormatted(kStrFailedToCreateFile, texts_.ProductCaption(kStrSetupErrorCaption),
                              kErrorFlags, nullptr, {path, code, texts_.SystemErrorText(code)});
}

bool AppManagerHandOff::WriteAppManagerIni(const std::string& path, const std::string& cabinet) {
  const std::string text = AppManagerInstructions(cabinet);
  files_.SetNormalAttributes(path);
  files_.Delete(path);
  uint32_t error = 0;
  std::unique_ptr<File> file = files_.Open(path, OpenMode::CreateReadWrite, error);
  if (!file) {
    ShowCreateFileFailed(path, error);
    return false;
  }
  // A short file would make the App Manager install nothing while the run
  // reports a hand-off, so a failed write (a full disk) counts as failure.
  uint32_t written = 0;
  if (!file->Write(text.data(), static_cast<uint32_t>(text.size()), written) ||
      written != text.size()) {
    ShowCreateFileFailed(path, file->error() ? file->error() : kErrorDiskFull);
    return false;
  }
  return true;
}

bool AppManagerHandOff::RunAppManager(const std::string& instructionFile,
                                      const std::string& cabinet) {
  const std::string caption = texts_.ProductCaption(kStrSetupErrorCaption);
  std::string appManager;
  if (!FindAppManagerPath(appManager)) {
    texts_.ShowMessageCaptioned(kStrNoAppManagerPath, caption, kErrorFlags, nullptr);
    return false;
  }
  const std::string instructionPath = TemporaryFolder(files_) + instructionFile;
  if (!WriteAppManagerIni(instructionPath, cabinet)) return false;

  const std::string commandLine = FormatText("\"%s\" \"%s\"", {appManager, instructionPath});
  uint32_t error = kErrorFileNameTooLong;
  // A cut command line would start the wrong program or name the wrong file.
  std::unique_ptr<Process> process;
  if (commandLine.size() <= kCommandLineLimit) process = files_.StartProcess(commandLine, error);
  if (!process) {
    texts_.ShowMessageFormatted(kStrFailedToLaunch, caption, kErrorFlags, nullptr,
                                {appManager, error, texts_.SystemErrorText(error)});
    return false;
  }
  process->Wait();
  return true;
}

}  // namespace pellumbra
