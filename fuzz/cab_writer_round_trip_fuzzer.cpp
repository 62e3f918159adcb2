// Round trip: the input describes members and how to write them; the writer
// makes a cabinet (or a set) in memory, the reader extracts every member of
// every cabinet, and each must come back whole and in order. Any difference,
// and any writer failure other than a maximum size too small for its data,
// is a crash.
//
// Input: byte 0 picks the first folder's compression, byte 1 the layout
// (bit 0: a set, bit 1: reserve areas, bit 2: no checksums, bit 3: three
// threads), bytes 2 and 3 the maximum cabinet size, bytes 4 to 6 the
// reserve sizes. Then members, each a byte of flags (bit 0: a new folder,
// whose compression the upper bits pick), two bytes of length and the
// content bytes that follow, which the length repeats when it is longer.
//
// For one input in kPeerSample, cabextract and 7zz (where installed) also
// extract the cabinets from files, and must give back the same members.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cab/cab_writer.h"
#include "cab/cabinet_reader.h"
#include "cab/decoders.h"
#include "cab/encoders.h"
#include "cab/memory_cabinet_input.h"
#include "cab/memory_cabinet_output.h"

namespace {

// The compressions a folder can have; later methods add their rows.
const cab::CompressionChoice kChoices[] = {
    {cab::CompressionMethod::Stored},
    {cab::CompressionMethod::Mszip, 0, 1},
    {cab::CompressionMethod::Mszip, 0, 6},
    {cab::CompressionMethod::Mszip, 0, 9},
    {cab::CompressionMethod::Lzx, 15, 1},
    {cab::CompressionMethod::Lzx, 16, 0},
    {cab::CompressionMethod::Lzx, 17, 3, false},
    {cab::CompressionMethod::Lzx, 18, 0},
    {cab::CompressionMethod::Lzx, 19, 8},
    {cab::CompressionMethod::Lzx, 20, 0, false},
    {cab::CompressionMethod::Lzx, 21, 0},
    {cab::CompressionMethod::Lzx, 21, 9},
    {cab::CompressionMethod::Quantum, 10, 1},
    {cab::CompressionMethod::Quantum, 10, 0},
    {cab::CompressionMethod::Quantum, 12, 7},
    {cab::CompressionMethod::Quantum, 15, 0},
    {cab::CompressionMethod::Quantum, 18, 1},
    {cab::CompressionMethod::Quantum, 21, 0},
    {cab::CompressionMethod::Quantum, 21, 7},
};
constexpr size_t kChoiceCount = sizeof kChoices / sizeof kChoices[0];

struct Member {
  std::string name;
  std::string data;
};

// Collects every member the reader extracts, in order.
class Collector : public cab::CabinetClient {
 public:
  cab::Answer FileStart(const cab::FileNote& note) override {
    extracted.push_back({note.name, {}});
    return cab::Answer::Continue;
  }
  bool WriteFile(const void* bytes, uint32_t size) override {
    extracted.back().data.append(static_cast<const char*>(bytes), size);
    return true;
  }
  void AbandonFile() override {}
  cab::Answer FileDone(const cab::FileDoneNote&) override { return cab::Answer::Continue; }

  std::vector<Member> extracted;
};

// The one failure a valid input may meet: cabinets too small for its data.
bool TooSmall(const cab::Status& status) {
  return status.code() == cab::CAB_ERROR_TOO_LARGE &&
         status.text().find("maximum cabinet size") != std::string::npos;
}

std::string CabinetName(uint16_t index) { return "part" + std::to_string(index) + ".cab"; }

// Reads members off the input; false when it ends inside a member's header.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Byte(uint8_t& value) {
    if (at_ >= size_) return false;
    value = data_[at_++];
    return true;
  }
  std::string Content(size_t length) {
    size_t available = std::min(size_ - at_, size_t{64});
    std::string content(length, '\0');
    for (size_t i = 0; i < length && available > 0; ++i)
      content[i] = static_cast<char>(data_[at_ + i % available]);
    at_ += std::min(available, length);
    return content;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint32_t kPeerSample = 64;

uint32_t Fnv1a(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Where the peers work: a folder of this process's own, emptied for each input.
const std::filesystem::path& PeerFolder() {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("cab-writer-fuzz-" + std::to_string(getpid()));
  return folder;
}

// Has each installed peer extract the cabinets written to files; every
// member must come back under its name (backslashes as folders).
void CheckPeers(const std::vector<std::vector<uint8_t>>& cabinets,
                const std::vector<Member>& members) {
  struct Peer {
    const char* program;
    const char* command;  // the cabinet and the output folder follow
    bool installed;
  };
  static Peer peers[] = {{"cabextract", "cabextract -q -d out part0.cab", Installed("cabextract")},
                         {"7zz", "7zz x -bd -y -oout part0.cab", Installed("7zz")}};
  namespace fs = std::filesystem;
  const fs::path& folder = PeerFolder();
  for (const Peer& peer : peers) {
    if (!peer.installed) continue;
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    for (size_t i = 0; i < cabinets.size(); ++i)
      std::ofstream(folder / CabinetName(static_cast<uint16_t>(i)), std::ios::binary)
          .write(reinterpret_cast<const char*>(cabinets[i].data()),
                 static_cast<std::streamsize>(cabinets[i].size()));
    const std::string command =
        "cd '" + folder.string() + "' && LC_ALL=C.UTF-8 " + peer.command + " >log 2>&1";
    if (std::system(command.c_str()) != 0) __builtin_trap();
    size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "out"))
      found += entry.is_regular_file();
    if (found != members.size()) __builtin_trap();
    for (const Member& member : members) {
      std::string path = member.name;
      for (char& c : path)
        if (c == '\\') c = '/';
      std::ifstream in(folder / "out" / path, std::ios::binary);
      if (!in || std::string(std::istreambuf_iterator<char>(in), {}) != member.data)
        __builtin_trap();
    }
  }
  fs::remove_all(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  uint8_t method = 0, layout = 0, sizeHigh = 0, sizeLow = 0, headerReserve = 0, folderReserve = 0,
          dataReserve = 0;
  if (!input.Byte(method) || !input.Byte(layout) || !input.Byte(sizeHigh) || !input.Byte(sizeLow) ||
      !input.Byte(headerReserve) || !input.Byte(folderReserve) || !input.Byte(dataReserve))
    return 0;

  cab::WriterSettings settings;
  if (layout & 1) settings.maxCabinetSize = 200 + ((uint32_t{sizeHigh} << 8) | sizeLow) * 2;
  if (layout & 2) {
    settings.headerReserve.assign(headerReserve, 0xAB);
    settings.folderReserveSize = folderReserve;
    settings.dataReserveSize = dataReserve;
  }
  settings.checksums = (layout & 4) == 0;
  // On threads: MSZIP's frames at once, LZX's and Quantum's folders cut.
  if (layout & 8) settings.jobs = 3;
  settings.setId = 77;
  settings.cabinetName = CabinetName;

  cab::MemoryCabinetOutput output;
  cab::CabinetWriter writer(output, settings);
  if (!writer.StartFolder(kChoices[method % kChoiceCount]).ok()) __builtin_trap();

  std::vector<Member> members;
  for (uint8_t flags, high, low; input.Byte(flags) && input.Byte(high) && input.Byte(low);) {
    if (flags & 1) {
      // Ending the folder before places its last blocks.
      cab::Status status = writer.StartFolder(kChoices[(flags >> 1) % kChoiceCount]);
      if (!status.ok()) {
        if (TooSmall(status)) return 0;
        __builtin_trap();
      }
    }
    Member member{"m" + std::to_string(members.size()) + (flags & 0x80 ? "\\sub\\\xC3\xA9" : ""),
                  input.Content((size_t{high} << 8) | low)};
    size_t at = 0;
    cab::MemberEntry entry{
        member.name,
        member.data.size(),
        0x3021,
        0x4C62,
        cab::kCabAttributeArchive,
        [&](uint8_t* buffer, uint32_t count, uint32_t& got) {
          got = static_cast<uint32_t>(std::min<size_t>(count, member.data.size() - at));
          std::memcpy(buffer, member.data.data() + at, got);
          at += got;
          return cab::Status();
        }};
    if (cab::Status status = writer.AddMember(entry); !status.ok()) {
      if (TooSmall(status)) return 0;
      __builtin_trap();
    }
    members.push_back(std::move(member));
  }
  if (cab::Status status = writer.Finish(); !status.ok()) {
    if (TooSmall(status)) return 0;
    __builtin_trap();
  }

  cab::MemoryCabinetInput cabinets;
  for (size_t i = 0; i < output.cabinets().size(); ++i) {
    if (settings.maxCabinetSize && output.cabinets()[i].size() > settings.maxCabinetSize)
      __builtin_trap();
    cabinets.Put(CabinetName(static_cast<uint16_t>(i)), output.cabinets()[i]);
  }
  Collector collector;
  {
    cab::CabinetReader reader(cabinets);
    // Each cabinet's copy extracts the members that start in it.
    for (size_t i = 0; i < output.cabinets().size(); ++i) {
      if (!reader.Copy(CabinetName(static_cast<uint16_t>(i)).c_str(), "", collector).ok())
        __builtin_trap();
    }
  }
  if (cabinets.OpenCount() != 0) __builtin_trap();
  const std::vector<Member>& extracted = collector.extracted;
  if (extracted.size() != members.size()) __builtin_trap();
  for (size_t i = 0; i < members.size(); ++i) {
    if (extracted[i].name != members[i].name || extracted[i].data != members[i].data)
      __builtin_trap();
  }
  if (!members.empty() && Fnv1a(data, size) % kPeerSample == 0)
    CheckPeers(output.cabinets(), members);
  return 0;
}
