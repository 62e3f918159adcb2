// Prints the number of members the cabinet named on the command line holds.
#include <cab/cabinet_reader.h>
#include <cab/file_cabinet_input.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  cab::FileCabinetInput input;
  cab::CabinetReader reader(input);
  intptr_t handle = input.Open(argv[1]);
  cab::CabinetSummary summary{};
  bool found = handle != cab::CabinetInput::kNoHandle && reader.IsCabinet(handle, summary).ok();
  if (handle != cab::CabinetInput::kNoHandle) input.Close(handle);
  if (!found) return 1;
  std::printf("%u members\n", summary.fileCount);
  return 0;
}
