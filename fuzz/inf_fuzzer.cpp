// Parses arbitrary bytes as a model information file and copies every
// section it found, as the refresh would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/inf_file.h"
#include "platform/posix/posix_code_page.h"
#include "platform/posix/posix_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Japanese, so that lead and trail bytes take part.
  static const pellumbra::PosixCodePage codePage(932);
  pellumbra::PosixFileSystem files;
  pellumbra::InfFile inf(files, codePage);
  if (!inf.Parse(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  pellumbra::ModelList models;
  for (const pellumbra::InfSection& section : inf.sections()) inf.CopySection(section.name, models);
  return 0;
}
