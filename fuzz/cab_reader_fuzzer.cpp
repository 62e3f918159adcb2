// Walks and extracts a whole cabinet held in memory through the reader
// class: every file is asked for, written to a counting sink, and a next
// cabinet is tried once (it never exists).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cab/cabinet_reader.h"
#include "cab/memory_cabinet_input.h"

namespace {

// Takes every file and drops its bytes.
class TakeEverything : public cab::CabinetClient {
 public:
  cab::Answer FileStart(const cab::FileNote&) override { return cab::Answer::Continue; }
  bool WriteFile(const void*, uint32_t) override { return true; }
  void AbandonFile() override {}
  cab::Answer FileDone(const cab::FileDoneNote&) override { return cab::Answer::Continue; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cab::MemoryCabinetInput input;
  input.Put("fuzz.cab", std::vector<uint8_t>(data, data + size));
  {
    cab::CabinetReader reader(input);
    intptr_t handle = input.Open("fuzz.cab");
    cab::CabinetSummary summary;
    bool isCabinet = reader.IsCabinet(handle, summary).ok();
    input.Close(handle);
    TakeEverything client;
    if (isCabinet) (void)reader.Copy("fuzz.cab", "", client);
  }
  if (input.OpenCount() != 0) __builtin_trap();  // every cabinet handle must be closed again
  return 0;
}
