// CEAPPMGR.EXE for the tests: the CE Application Manager's part in a run. It
// records its command line, the instruction file and the size of each
// cabinet the file names (looked up beside it) in appmanager.txt in the
// simulation folder, then shows its window until someone presses OK, so a
// test sees that the setup program waits for it.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/win/wide_text.h"

using pellumbra::Narrow;
using pellumbra::Widen;

namespace {

std::string ReadAll(const std::wstring& path, bool& ok) {
  std::ifstream in(path.c_str(), std::ios::binary);
  ok = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of "CabFiles = NAME" in the instruction text.
std::string CabinetName(const std::string& instructions) {
  std::istringstream lines(instructions);
  std::string line;
  const std::string key = "CabFiles = ";
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::ostringstream record;
  record << "command line: " << Narrow(GetCommandLineW()) << "\r\n";
  std::string cabinet;
  if (argc == 2) {
    bool ok = false;
    std::string instructions = ReadAll(argv[1], ok);
    record << "instruction file: " << (ok ? "read" : "missing") << "\r\n" << instructions << "\r\n";
    std::wstring folder(argv[1]);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    cabinet = CabinetName(instructions);
    std::string bytes = ReadAll(folder + Widen(cabinet), ok);
    record << "cabinet " << cabinet << ": " << (ok ? std::to_string(bytes.size()) : "missing")
           << "\r\n";
  }
  if (const char* simulation = std::getenv("PELLUMBRA_SIMULATION")) {
    std::ofstream out(Widen(std::string(simulation) + "/appmanager.txt").c_str(), std::ios::binary);
    out << record.str();
  }
  MessageBoxW(nullptr, Widen("Installing " + cabinet + " on the handheld.").c_str(),
              L"CE Application Manager", MB_OK | MB_ICONINFORMATION);
  return 0;
}
