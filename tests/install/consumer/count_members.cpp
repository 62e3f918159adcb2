// Prints the number of members the cabinet named on the command line holds.
#include <cab/cab_reader.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* Allocate(uint32_t size) { return std::malloc(size ? size : 1); }
void Release(void* memory) { std::free(memory); }
intptr_t Open(const char* path, int, int) {
  FILE* file = std::fopen(path, "rb");
  return file ? reinterpret_cast<intptr_t>(file) : -1;
}
uint32_t Read(intptr_t handle, void* buffer, uint32_t count) {
  return static_cast<uint32_t>(std::fread(buffer, 1, count, reinterpret_cast<FILE*>(handle)));
}
uint32_t Write(intptr_t, const void*, uint32_t) { return 0; }
int Close(intptr_t handle) { return std::fclose(reinterpret_cast<FILE*>(handle)); }
int32_t Seek(intptr_t handle, int32_t distance, int origin) {
  FILE* file = reinterpret_cast<FILE*>(handle);
  if (std::fseek(file, distance, origin == 0 ? SEEK_SET : SEEK_CUR) != 0) return -1;
  return static_cast<int32_t>(std::ftell(file));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  cab::CabError error{};
  cab::CabReader* reader = cab::CabCreate(Allocate, Release, Open, Read, Write, Close, Seek, 1, &error);
  intptr_t handle = Open(argv[1], 0, 0);
  cab::CabinetSummary summary{};
  bool found = reader && handle != -1 && cab::CabIsCabinet(reader, handle, &summary);
  if (handle != -1) Close(handle);
  if (reader) cab::CabDestroy(reader);
  if (!found) return 1;
  std::printf("%u members\n", summary.fileCount);
  return 0;
}
