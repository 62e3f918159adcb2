// The cabinet writer: makes a cabinet, or a set of cabinets split at a
// maximum size, from members that the caller adds into folders, each folder
// with its own compression. A member's bytes are read and compressed while
// it is added; what the writer keeps is the file list and the current
// cabinet's data blocks, which it puts in the output's spool until the
// cabinet's header can be written in front of them. Its memory is bounded by
// its encoder and one frame (on several threads: by the frames or folders in
// flight), never by the size of the members.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cab/encoders.h"
#include "cab/status.h"

namespace cab {

// File attributes as a cabinet records them.
constexpr uint16_t kCabAttributeReadOnly = 0x01;
constexpr uint16_t kCabAttributeHidden = 0x02;
constexpr uint16_t kCabAttributeSystem = 0x04;
constexpr uint16_t kCabAttributeArchive = 0x20;
constexpr uint16_t kCabAttributeRunAfterExtraction = 0x40;
constexpr uint16_t kCabAttributeUtf8Name = 0x80;

// A member is at most this large: the format's sizes are 32-bit.
constexpr uint64_t kCabMaxMemberSize = 0xFFFFFFFFu;

// Where the cabinets go. The writer makes them in order, each in one pass:
// Begin, Write (its header and file list), WriteSpool (its data blocks),
// End. While a cabinet fills, its data blocks are appended to the spool.
// A failure is CAB_ERROR_TARGET_FILE with the reason; the writer passes it on.
class CabinetOutput {
 public:
  virtual ~CabinetOutput() = default;
  virtual Status Begin(uint16_t index) = 0;
  virtual Status Write(const void* bytes, size_t size) = 0;
  // Moves everything spooled so far to the end of the cabinet begun and
  // empties the spool.
  virtual Status WriteSpool() = 0;
  virtual Status End() = 0;
  virtual Status Spool(const void* bytes, size_t size) = 0;
};

// Reads the next bytes of a member: at most count into buffer, got = 0 at
// its end. A failure's text is the reason, which the writer puts after the
// member's name (CAB_ERROR_SOURCE_FILE).
using MemberRead = std::function<Status(uint8_t* buffer, uint32_t count, uint32_t& got)>;

struct MemberEntry {
  std::string name;  // as stored: folder parts separated by backslashes, at most 255 bytes
  uint64_t size = 0;
  uint16_t date = 0;  // MS-DOS date and time
  uint16_t time = 0;
  uint16_t attributes = kCabAttributeArchive;  // the UTF-8 mark is added for a non-ASCII name
  MemberRead read;
};

struct WriterSettings {
  // 0: one cabinet. Otherwise no cabinet of the set is larger.
  uint32_t maxCabinetSize = 0;
  uint16_t setId = 0;
  std::vector<uint8_t> headerReserve;  // at most 60000 bytes
  uint8_t folderReserveSize = 0;       // zero-filled in every folder entry
  uint8_t dataReserveSize = 0;         // zero-filled in every data block
  bool checksums = true;
  // Threads to compress a single cabinet on (a set keeps to one): MSZIP's
  // frames at once; LZX and Quantum in folders cut at member boundaries
  // after 4 windows (at least 256 KiB) of input, each on a thread of its
  // own. 1 keeps to the caller's thread and to one folder per StartFolder.
  unsigned jobs = 1;
  // The names the cabinets of a set give their neighbours, by index, and
  // the names of their disks: "Disk 1", "Disk 2"... where none is given
  // (bsdtar refuses a cabinet that names an empty disk).
  std::function<std::string(uint16_t index)> cabinetName;
  std::function<std::string(uint16_t index)> diskName;
};

class CabinetWriter {
 public:
  CabinetWriter(CabinetOutput& output, WriterSettings settings);
  ~CabinetWriter();
  CabinetWriter(const CabinetWriter&) = delete;
  CabinetWriter& operator=(const CabinetWriter&) = delete;

  // Every failure but a refused member (CAB_ERROR_BAD_ENTRY or
  // CAB_ERROR_TOO_LARGE from AddMember, before anything of it is read) ends
  // the writer: what follows gets CAB_ERROR_WRITER_STOPPED.

  // Ends the current folder; the members added next go into a new one.
  // Members added before the first call go into an MSZIP folder.
  Status StartFolder(const CompressionChoice& choice);
  // Reads the member's bytes and compresses them. The writer starts a new
  // folder (or cabinet) of its own where the format's limits require it.
  Status AddMember(const MemberEntry& member);
  // Writes the last cabinet.
  Status Finish();
  // After Finish: how many cabinets were made.
  uint16_t CabinetCount() const;

  // The size of a single cabinet's header (no maximum size) for `members`
  // members whose stored names take `nameBytes` bytes together, as if they
  // all went into one folder: each folder more adds its entry. An output can
  // place the data blocks behind that room before the header is known.
  static uint64_t LeastHeaderSize(const WriterSettings& settings, size_t members,
                                  uint64_t nameBytes);

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace cab
