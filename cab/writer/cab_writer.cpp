// A cabinet is written once it is complete: its header, folder entries and
// file list come first in the file but depend on everything after them, so
// the data blocks wait in the output's spool. In a set, a folder that does
// not fit goes on in the next cabinet, where it is the first folder, and a
// data block may be cut there; the files whose bytes cross the boundary are
// listed in both cabinets. Once the file in progress is complete, the writer
// ends that folder and starts a new one, so that the continued folder of a
// cabinet holds only continued files: a reader that starts on that cabinet
// passes them over and never has to decode a folder whose beginning lies in
// the cabinet before.
//
// A folder that goes on in the next cabinet always does so inside a cut data
// block: cabextract takes a cabinet whose continued folder ends on a whole
// block for an incomplete set. So a block that is not its folder's last is
// placed whole only where it leaves room for a piece of the next one.
//
// With several threads, and in a single cabinet, LZX and Quantum (whose
// folders are each one stream) go faster by folders: the writer ends a
// folder at the first member boundary after some windows' worth of input,
// compresses it on a thread of its own while it reads on, and places the
// folders' blocks in folder order. MSZIP compresses its frames at once
// within the folder instead. A set keeps to one thread: there, where a
// folder ends depends on where the blocks before it fell, and every member
// read ahead of the blocks placed would be listed beside a cut as going on
// into the next cabinet, where small cabinets have no room for them all.
#include "cab/cab_writer.h"

#include <algorithm>
#include <deque>

#include "cab/cabinet_reader.h"
#include "cab/decoders.h"
#include "cab/format/cab_format.h"
#include "cab/writer/folder_compression.h"

namespace cab {

namespace {

constexpr uint32_t kReserveSizesSize = 4;
constexpr uint32_t kFolderEntrySize = 8;
constexpr uint32_t kBlockHeaderSize = 8;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxHeaderReserve = 60000;
constexpr uint32_t kMaxCount = 0xFFFF;  // folders, files and blocks of one cabinet
constexpr uint64_t kMaxCabinetSize = 0xFFFFFFFFu;
// A folder's data blocks in one cabinet are counted in 16 bits, one per
// frame; a folder of a single cabinet holds at most this much.
constexpr uint64_t kMaxFolderInOneCabinet = uint64_t{kMaxCount} * kCabFrameSize;
// A folder compressed on its own thread holds at least this many windows (or
// the floor below, for the small ones), so that starting afresh costs
// little of the size.
constexpr uint64_t kWindowsPerParallelFolder = 4;
constexpr uint64_t kMinParallelFolder = 256 * 1024;

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutName(std::vector<uint8_t>& b, const std::string& name) {
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
}

bool IsAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

std::string SizeText(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

bool AnyReserve(const WriterSettings& s) {
  return !s.headerReserve.empty() || s.folderReserveSize != 0 || s.dataReserveSize != 0;
}

}  // namespace

class CabinetWriter::State {
 public:
  State(CabinetOutput& output, WriterSettings settings) : out_(output), s_(std::move(settings)) {
    if (!s_.cabinetName) s_.cabinetName = [](uint16_t) { return std::string(); };
    s_.diskName = [given = std::move(s_.diskName)](uint16_t index) {
      std::string name = given ? given(index) : std::string();
      return name.empty() ? "Disk " + std::to_string(index + 1) : name;
    };
    frame_.resize(kCabFrameSize);
    BeginCabinet();
  }

  Status StartFolder(const CompressionChoice& choice) {
    Status status = Usable();
    if (status.ok()) status = EndFolder();
    if (!status.ok()) return Failed(std::move(status));
    choice_ = choice;
    status = MakeEncoder();
    return status.ok() ? status : Failed(std::move(status));
  }

  Status AddMember(const MemberEntry& member) {
    if (Status status = Usable(); !status.ok()) return status;
    // A refused member leaves the writer usable.
    if (Status status = CheckMember(member); !status.ok()) return status;
    if (Status status = MakeRoomFor(member); !status.ok()) return Failed(std::move(status));
    FileRecord file{member.name,
                    static_cast<uint32_t>(member.size),
                    static_cast<uint32_t>(folderInput_),
                    member.date,
                    member.time,
                    static_cast<uint16_t>(member.attributes |
                                          (IsAscii(member.name) ? 0 : kCabAttributeUtf8Name)),
                    folderSerial_,
                    false,
                    false};
    entryBytes_ += EntrySize(file.name);
    files_.push_back(std::move(file));
    Status status = ReadMember(member);
    // A folder that has moved on into a later cabinet ends with its file in
    // progress (see the top of this file).
    if (status.ok() && folderCabinet_ != index_) status = EndFolder();
    if (status.ok() && ParallelFolders() && folderInput_ >= ParallelFolderSize())
      status = EndFolder();
    return status.ok() ? status : Failed(std::move(status));
  }

  Status Finish() {
    Status status = Usable();
    if (status.ok()) status = EndFolder();
    if (status.ok()) status = PlaceCompressedFolders(0);
    if (!status.ok()) return Failed(std::move(status));
    if (HeaderSize(false) > SizeLimit()) {  // only a cabinet without members gets here
      return Failed(Status(CAB_ERROR_TOO_LARGE, "the maximum cabinet size of " +
                                                    SizeText(s_.maxCabinetSize) +
                                                    " leaves no room for the cabinet's header"));
    }
    status = WriteCabinet(false);
    if (!status.ok()) return Failed(std::move(status));
    finished_ = true;
    return status;
  }

  uint16_t CabinetCount() const { return static_cast<uint16_t>(index_ + 1); }

 private:
  struct FileRecord {
    std::string name;
    uint32_t size;
    uint32_t offset;  // in its folder's uncompressed bytes
    uint16_t date, time, attributes;
    uint64_t folder;    // the folder's serial number
    bool fromPrevious;  // listed in the cabinet before too
    bool toNext;        // its bytes go on in the next cabinet
  };
  struct FolderRecord {
    uint64_t serial;
    uint16_t typeWord;
    uint64_t dataStart;  // where its blocks start in the spool
    uint32_t blocks;     // in this cabinet
  };
  // A folder compressed on a thread of its own, whose blocks are not all
  // placed yet.
  struct CompressedFolder {
    std::unique_ptr<FolderCompression> compression;
    size_t record;       // in folders_
    uint64_t input = 0;  // uncompressed bytes handed over
    uint64_t done = 0;   // uncompressed bytes of the blocks placed
  };

  Status Usable() {
    if (finished_) return Status(CAB_ERROR_WRITER_STOPPED, "the cabinet is finished");
    if (failed_) return Status(CAB_ERROR_WRITER_STOPPED, "the cabinet writer failed before");
    Status status = CheckSettings();
    return status.ok() ? status : Failed(std::move(status));
  }
  Status Failed(Status status) {
    failed_ = true;
    return status;
  }
  Status MakeEncoder() {
    std::string reason;
    encoder_ = CreateBlockEncoder(choice_, EncoderThreads(), reason);
    return encoder_ ? Status() : Status(CAB_ERROR_BAD_COMPRESSION, reason);
  }
  bool SetMode() const { return s_.maxCabinetSize != 0; }
  unsigned EncoderThreads() const { return SetMode() ? 1 : s_.jobs; }
  bool ParallelFolders() const {
    return s_.jobs > 1 && !SetMode() &&
           (choice_.method == CompressionMethod::Lzx ||
            choice_.method == CompressionMethod::Quantum);
  }
  uint64_t ParallelFolderSize() const {
    return std::max(kWindowsPerParallelFolder << choice_.windowBits, kMinParallelFolder);
  }
  uint64_t SizeLimit() const { return SetMode() ? s_.maxCabinetSize : kMaxCabinetSize; }
  // In a set with small cabinets a folder spans cabinets, so its 16-bit
  // block counts no longer bound it; its 32-bit offsets still do.
  uint64_t FolderLimit() const {
    return SetMode() && s_.maxCabinetSize < kMaxFolderInOneCabinet ? kCabMaxMemberSize
                                                                   : kMaxFolderInOneCabinet;
  }
  uint32_t BlockHeaderSize() const { return kBlockHeaderSize + s_.dataReserveSize; }
  uint32_t FolderEntrySize() const { return kFolderEntrySize + s_.folderReserveSize; }
  static uint32_t EntrySize(const std::string& name) {
    return kCabFileEntrySize + static_cast<uint32_t>(name.size()) + 1;
  }
  bool HasReserve() const { return AnyReserve(s_); }
  uint32_t NamesSize(uint16_t index) const {
    return static_cast<uint32_t>(s_.cabinetName(index).size() + s_.diskName(index).size() + 2);
  }

  // Header size of the current cabinet, with the names of a next cabinet
  // counted as long as the cabinet might not be the last.
  uint64_t HeaderSize(bool hasNext) const {
    return FixedHeaderSize(index_, hasNext) + folders_.size() * FolderEntrySize() + entryBytes_;
  }
  uint64_t FixedHeaderSize(uint16_t index, bool hasNext) const {
    uint64_t size = kCabHeaderSize;
    if (HasReserve()) size += kReserveSizesSize + s_.headerReserve.size();
    if (index > 0) size += NamesSize(static_cast<uint16_t>(index - 1));
    if (hasNext) size += NamesSize(static_cast<uint16_t>(index + 1));
    return size;
  }

  void BeginCabinet() {
    folders_.clear();
    files_.clear();
    entryBytes_ = 0;
    spooled_ = 0;
  }

  Status CheckMember(const MemberEntry& member) {
    const std::string& name = member.name;
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos) {
      return Status(CAB_ERROR_BAD_ENTRY,
                    "\"" + name + "\": a stored name has 1 to 255 bytes and no zero byte");
    }
    if (member.size > kCabMaxMemberSize) {
      return Status(CAB_ERROR_TOO_LARGE, name + ": " + SizeText(member.size) +
                                             " is too large for a cabinet (4 GiB at most)");
    }
    if (member.size > FolderLimit()) {
      return Status(CAB_ERROR_TOO_LARGE,
                    name + ": " + SizeText(member.size) + " is more than a cabinet folder holds (" +
                        SizeText(FolderLimit()) + "); a set of smaller cabinets can hold it");
    }
    return Status();
  }

  // Opens the member's folder in a cabinet with room for its entry.
  Status MakeRoomFor(const MemberEntry& member) {
    if (folderOpen_ && folderInput_ + member.size > FolderLimit()) {
      if (Status status = EndFolder(); !status.ok()) return status;
    }
    // An entry, a folder entry and one byte of data must fit beside
    // everything the cabinet holds.
    auto fits = [&] {
      return files_.size() < kMaxCount && folders_.size() < kMaxCount &&
             HeaderSize(true) + EntrySize(member.name) + FolderEntrySize() + spooled_ +
                     BlockHeaderSize() + 1 <=
                 SizeLimit();
    };
    if (!fits()) {
      if (!SetMode()) {
        return Status(CAB_ERROR_TOO_LARGE,
                      "a cabinet holds at most 65535 members and 65535 folders, and 4 GiB");
      }
      if (Status status = EndFolder(); !status.ok()) return status;
      // A cabinet without members has nothing to make room for.
      if (!fits() && !files_.empty()) {
        if (Status status = NextCabinet(false); !status.ok()) return status;
      }
      if (!fits()) {
        return Status(CAB_ERROR_TOO_LARGE, "the maximum cabinet size of " +
                                               SizeText(s_.maxCabinetSize) +
                                               " leaves no room for the entry of " + member.name);
      }
    }
    return folderOpen_ ? Status() : OpenFolder();
  }

  Status OpenFolder() {
    // A folder compressed here follows every block of those before it.
    if (!ParallelFolders()) {
      if (Status status = PlaceCompressedFolders(0); !status.ok()) return status;
    }
    if (!encoder_) {
      if (Status status = MakeEncoder(); !status.ok()) return status;
    }
    folderSerial_++;
    folders_.push_back({folderSerial_, encoder_->TypeWord(), spooled_, 0});
    if (ParallelFolders()) {
      compressed_.push_back({std::make_unique<FolderCompression>(
                                 std::move(encoder_), ParallelFolderSize() / kCabFrameSize),
                             folders_.size() - 1});
    }
    folderOpen_ = true;
    folderCabinet_ = index_;
    folderInput_ = 0;
    folderDone_ = 0;
    frameFill_ = 0;
    return Status();
  }

  Status EndFolder() {
    if (!folderOpen_) return Status();
    if (ParallelFolders()) {
      if (frameFill_ > 0) {
        if (Status status = EncodeFrame(true); !status.ok()) return status;
      } else {
        compressed_.back().compression->Close();
      }
      folderOpen_ = false;
      // At most as many folders as threads are in flight.
      return PlaceCompressedFolders(s_.jobs - 1);
    }
    if (frameFill_ > 0) {
      if (Status status = EncodeFrame(true); !status.ok()) return status;
    }
    if (folderDone_ != folderInput_) {
      return Status(CAB_ERROR_ENCODER, "the encoder gave back blocks for " + SizeText(folderDone_) +
                                           " of " + SizeText(folderInput_));
    }
    folderOpen_ = false;
    encoder_.reset();
    return Status();
  }

  Status ReadMember(const MemberEntry& member) {
    uint64_t remaining = member.size;
    while (remaining > 0) {
      if (frameFill_ == kCabFrameSize) {
        if (Status status = EncodeFrame(false); !status.ok()) return status;
      }
      uint32_t want =
          static_cast<uint32_t>(std::min<uint64_t>(remaining, kCabFrameSize - frameFill_));
      uint32_t got = 0;
      if (Status read = member.read(frame_.data() + frameFill_, want, got); !read.ok())
        return Status(CAB_ERROR_SOURCE_FILE, member.name + ": " + read.text());
      if (got == 0 || got > want) {
        return Status(CAB_ERROR_SOURCE_FILE, member.name + ": ended after " +
                                                 SizeText(member.size - remaining) + " of " +
                                                 SizeText(member.size));
      }
      frameFill_ += got;
      remaining -= got;
      folderInput_ += got;
    }
    return Status();
  }

  Status EncodeFrame(bool last) {
    if (ParallelFolders()) {
      CompressedFolder& folder = compressed_.back();
      if (Status status = folder.compression->Push(frame_.data(), frameFill_, last); !status.ok())
        return status;
      folder.input += frameFill_;
      frameFill_ = 0;
      return PlaceCompressedFolders(compressed_.size());
    }
    blocks_.clear();
    if (Status status = encoder_->Encode(frame_.data(), frameFill_, last, blocks_); !status.ok())
      return status;
    frameFill_ = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      Status status = PlaceBlock(blocks_[i], folders_.size() - 1, folderDone_, folderInput_,
                                 last && i + 1 == blocks_.size());
      if (!status.ok()) return status;
    }
    return Status();
  }

  // Places the blocks that the folders compressed on their own threads have
  // made, in folder order, until no more than `leftInFlight` folders have
  // blocks to come: the folders beyond are waited for (the open one never).
  Status PlaceCompressedFolders(size_t leftInFlight) {
    while (!compressed_.empty()) {
      CompressedFolder& folder = compressed_.front();
      bool open = folderOpen_ && compressed_.size() == 1;
      bool wait = !open && compressed_.size() > leftInFlight;
      bool complete = false;
      blocks_.clear();
      if (Status status = folder.compression->Take(blocks_, wait, complete); !status.ok())
        return status;
      for (size_t i = 0; i < blocks_.size(); ++i) {
        Status status = PlaceBlock(blocks_[i], folder.record, folder.done, folder.input,
                                   complete && i + 1 == blocks_.size());
        if (!status.ok()) return status;
      }
      if (!complete) return Status();
      if (folder.done != folder.input) {
        return Status(CAB_ERROR_ENCODER, "the encoder gave back blocks for " +
                                             SizeText(folder.done) + " of " +
                                             SizeText(folder.input));
      }
      if (folders_[folder.record].blocks == 0) folders_[folder.record].dataStart = spooled_;
      compressed_.pop_front();
    }
    return Status();
  }

  Status SpoolBlock(size_t folder, const uint8_t* data, uint32_t size, uint16_t uncompressedSize) {
    std::vector<uint8_t>& header = blockHeader_;
    header.clear();
    Put32(header, 0);
    Put16(header, size);
    Put16(header, uncompressedSize);
    header.resize(BlockHeaderSize(), 0);
    if (s_.checksums) {
      uint32_t sum =
          CabChecksum(header.data() + 4, BlockHeaderSize() - 4, CabChecksum(data, size, 0));
      for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    Status status = out_.Spool(header.data(), header.size());
    if (status.ok()) status = out_.Spool(data, size);
    if (!status.ok()) return status;
    if (folders_[folder].blocks == 0) folders_[folder].dataStart = spooled_;
    spooled_ += header.size() + size;
    folders_[folder].blocks++;
    return status;
  }

  // Puts a block of a folder of this cabinet (`done` of its `input` bytes
  // placed so far; `folderEnds` with its last block) into this cabinet, or
  // cuts it there, or carries it into the next one; only the last folder
  // goes on there.
  Status PlaceBlock(const EncodedBlock& block, size_t folder, uint64_t& done, uint64_t input,
                    bool folderEnds) {
    const uint32_t size = static_cast<uint32_t>(block.data.size());
    const uint32_t frame = block.uncompressedSize;
    if (size == 0 || size > 0xFFFF || frame == 0 || frame > kCabFrameSize || done + frame > input)
      return Status(CAB_ERROR_ENCODER, "the encoder gave back a malformed data block");
    for (;;) {
      const uint32_t blocks = folders_[folder].blocks;
      bool blocksLeft = blocks < kMaxCount;
      uint64_t used = HeaderSize(true) + spooled_ + BlockHeaderSize();
      // Room for the first byte of a block after this one, to cut it there.
      const bool roomAfter =
          blocks + 1 < kMaxCount && used + size + BlockHeaderSize() + 1 <= SizeLimit();
      if (blocksLeft && used + size <= SizeLimit() && (folderEnds || !SetMode() || roomAfter)) {
        Status status = SpoolBlock(folder, block.data.data(), size, static_cast<uint16_t>(frame));
        if (status.ok()) done += frame;
        return status;
      }
      if (!SetMode()) return Status(CAB_ERROR_TOO_LARGE, "the cabinet would be larger than 4 GiB");
      uint64_t roomHere = blocksLeft && used < SizeLimit() ? SizeLimit() - used : 0;
      uint64_t nextUsed = NextHeaderSize() + BlockHeaderSize();
      uint64_t roomNext = nextUsed < SizeLimit() ? SizeLimit() - nextUsed : 0;
      uint32_t firstPart = static_cast<uint32_t>(std::min<uint64_t>(roomHere, size - 1));
      if (firstPart > 0 && size - firstPart <= roomNext) {
        Status status = SpoolBlock(folder, block.data.data(), firstPart, 0);
        if (status.ok()) status = NextCabinet(true);
        if (!status.ok()) return status;
        folder = folders_.size() - 1;
        status = SpoolBlock(folder, block.data.data() + firstPart, size - firstPart,
                            static_cast<uint16_t>(frame));
        if (status.ok()) done += frame;
        return status;
      }
      if (size > roomNext) {
        return Status(CAB_ERROR_TOO_LARGE,
                      "the maximum cabinet size of " + SizeText(s_.maxCabinetSize) +
                          " leaves no room for a data block of " + SizeText(size));
      }
      if (Status status = NextCabinet(true); !status.ok()) return status;
      folder = folders_.size() - 1;
    }
  }

  bool ContinuesToNext(const FileRecord& file) const {
    return folderOpen_ && file.folder == folderSerial_ &&
           uint64_t{file.offset} + file.size > folderDone_;
  }

  // The header of the cabinet after this one, if the open folder went on there.
  uint64_t NextHeaderSize() const {
    uint64_t size = FixedHeaderSize(static_cast<uint16_t>(index_ + 1), true) + FolderEntrySize();
    for (const FileRecord& file : files_) {
      if (ContinuesToNext(file)) size += EntrySize(file.name);
    }
    return size;
  }

  // Writes the current cabinet and starts the next; with continuing, the
  // open folder and its unfinished files go on there.
  Status NextCabinet(bool continuing) {
    if (index_ == kMaxCount - 1)
      return Status(CAB_ERROR_TOO_LARGE, "a set has at most 65535 cabinets");
    if (s_.cabinetName(static_cast<uint16_t>(index_ + 1)).empty())
      return Status(CAB_ERROR_BAD_ENTRY, "the cabinets of a set need names");
    std::vector<FileRecord> carried;
    if (continuing) {
      for (FileRecord& file : files_) {
        if (!ContinuesToNext(file)) continue;
        file.toNext = true;
        carried.push_back(file);
      }
    }
    uint16_t typeWord = folders_.empty() ? 0 : folders_.back().typeWord;
    if (Status status = WriteCabinet(true); !status.ok()) return status;
    index_++;
    BeginCabinet();
    if (continuing) {
      folders_.push_back({folderSerial_, typeWord, 0, 0});
      for (FileRecord& file : carried) {
        file.fromPrevious = true;
        file.toNext = false;
        entryBytes_ += EntrySize(file.name);
        files_.push_back(std::move(file));
      }
    }
    return Status();
  }

  uint16_t FolderIndexOf(const FileRecord& file) const {
    if (file.fromPrevious && file.toNext) return kCabFolderContinuedBoth;
    if (file.toNext) return kCabFolderContinuedToNext;
    if (file.fromPrevious) return kCabFolderContinuedFromPrevious;
    for (size_t i = 0; i < folders_.size(); ++i) {
      if (folders_[i].serial == file.folder) return static_cast<uint16_t>(i);
    }
    return 0;  // every file's folder is listed in its cabinet
  }

  Status WriteCabinet(bool hasNext) {
    const uint64_t headerSize = HeaderSize(hasNext);
    const uint64_t total = headerSize + spooled_;
    if (total > SizeLimit())
      return Status(CAB_ERROR_TOO_LARGE,
                    "the cabinet would be larger than " + SizeText(SizeLimit()));
    std::vector<uint8_t> h;
    h.reserve(headerSize);
    h.insert(h.end(), {'M', 'S', 'C', 'F'});
    Put32(h, 0);
    Put32(h, static_cast<uint32_t>(total));
    Put32(h, 0);
    Put32(h, static_cast<uint32_t>(headerSize - entryBytes_));
    Put32(h, 0);
    Put16(h, 0x0103);
    Put16(h, static_cast<uint32_t>(folders_.size()));
    Put16(h, static_cast<uint32_t>(files_.size()));
    Put16(h, (index_ > 0 ? kCabFlagPrevious : 0) | (hasNext ? kCabFlagNext : 0) |
                 (HasReserve() ? kCabFlagReserve : 0));
    Put16(h, s_.setId);
    Put16(h, index_);
    if (HasReserve()) {
      Put16(h, static_cast<uint32_t>(s_.headerReserve.size()));
      h.push_back(s_.folderReserveSize);
      h.push_back(s_.dataReserveSize);
      h.insert(h.end(), s_.headerReserve.begin(), s_.headerReserve.end());
    }
    if (index_ > 0) {
      PutName(h, s_.cabinetName(static_cast<uint16_t>(index_ - 1)));
      PutName(h, s_.diskName(static_cast<uint16_t>(index_ - 1)));
    }
    if (hasNext) {
      PutName(h, s_.cabinetName(static_cast<uint16_t>(index_ + 1)));
      PutName(h, s_.diskName(static_cast<uint16_t>(index_ + 1)));
    }
    for (const FolderRecord& folder : folders_) {
      Put32(h, static_cast<uint32_t>(headerSize + folder.dataStart));
      Put16(h, folder.blocks);
      Put16(h, folder.typeWord);
      h.resize(h.size() + s_.folderReserveSize, 0);
    }
    for (const FileRecord& file : files_) {
      Put32(h, file.size);
      Put32(h, file.offset);
      Put16(h, FolderIndexOf(file));
      Put16(h, file.date);
      Put16(h, file.time);
      Put16(h, file.attributes);
      PutName(h, file.name);
    }
    Status status = out_.Begin(index_);
    if (status.ok()) status = out_.Write(h.data(), h.size());
    if (status.ok()) status = out_.WriteSpool();
    if (status.ok()) status = out_.End();
    return status;
  }

  Status CheckSettings() const {
    if (s_.headerReserve.size() > kMaxHeaderReserve)
      return Status(CAB_ERROR_BAD_ENTRY, "a header reserve has at most 60000 bytes");
    for (uint16_t i = 0; i < 2; ++i) {
      if (s_.cabinetName(i).size() > kMaxNameLength || s_.diskName(i).size() > kMaxNameLength)
        return Status(CAB_ERROR_BAD_ENTRY, "cabinet and disk names have at most 255 bytes");
    }
    return Status();
  }

  CabinetOutput& out_;
  WriterSettings s_;

  uint16_t index_ = 0;  // of the cabinet being filled
  std::vector<FolderRecord> folders_;
  std::vector<FileRecord> files_;
  uint64_t entryBytes_ = 0;
  uint64_t spooled_ = 0;

  CompressionChoice choice_;
  std::unique_ptr<BlockEncoder> encoder_;
  bool folderOpen_ = false;
  uint64_t folderSerial_ = 0;
  uint16_t folderCabinet_ = 0;  // where the open folder began
  uint64_t folderInput_ = 0;    // uncompressed bytes taken in
  uint64_t folderDone_ = 0;     // uncompressed bytes of the blocks placed
  std::vector<uint8_t> frame_;
  uint32_t frameFill_ = 0;
  std::vector<EncodedBlock> blocks_;
  std::vector<uint8_t> blockHeader_;
  std::deque<CompressedFolder> compressed_;  // in folder order

  bool failed_ = false;
  bool finished_ = false;
};

CabinetWriter::CabinetWriter(CabinetOutput& output, WriterSettings settings)
    : state_(std::make_unique<State>(output, std::move(settings))) {}

CabinetWriter::~CabinetWriter() = default;

Status CabinetWriter::StartFolder(const CompressionChoice& choice) {
  return state_->StartFolder(choice);
}

Status CabinetWriter::AddMember(const MemberEntry& member) { return state_->AddMember(member); }

Status CabinetWriter::Finish() { return state_->Finish(); }

uint16_t CabinetWriter::CabinetCount() const { return state_->CabinetCount(); }

uint64_t CabinetWriter::LeastHeaderSize(const WriterSettings& settings, size_t members,
                                        uint64_t nameBytes) {
  const uint64_t reserve =
      AnyReserve(settings) ? kReserveSizesSize + settings.headerReserve.size() : 0;
  return kCabHeaderSize + reserve + kFolderEntrySize + settings.folderReserveSize +
         uint64_t{members} * (kCabFileEntrySize + 1) + nameBytes;
}

}  // namespace cab
