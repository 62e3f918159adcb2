// Shell lines for tests that drive programs through redirections, pipes and
// environment settings: a word quoted for the line, a line's exit status and
// its two outputs, whether a program is installed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace pellumbra::testing {

struct ShellRun {
  int exitCode = -1;  // the line's exit status, 0 to 255; -1 when it did not exit
  std::string out;
  std::string err;
};

// word as one word of a shell line, whatever characters it holds.
inline std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs line with sh in folder (else here), its outputs caught in a folder
// of their own so that they never show among the files a test looks at.
inline ShellRun RunShell(const std::string& line, const std::filesystem::path& folder = {}) {
  const TempFolder captures;
  const std::string out = captures.Path("stdout"), err = captures.Path("stderr");
  const std::string command = (folder.empty() ? "" : "cd " + ShellQuote(folder.string()) + " && ") +
                              "sh -c " + ShellQuote(line) + " >" + ShellQuote(out) + " 2>" +
                              ShellQuote(err);
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(out), ReadWholeFile(err)};
}

inline bool ProgramInstalled(const std::string& program) {
  return RunShell("command -v " + ShellQuote(program)).exitCode == 0;
}

}  // namespace pellumbra::testing
