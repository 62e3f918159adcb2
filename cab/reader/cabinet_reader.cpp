#include "cab/cabinet_reader.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "cab/decoders.h"
#include "cab/format/cab_format.h"

namespace cab {

namespace {

constexpr int kNameCapacity = 256;  // bytes of a name before its ending zero
constexpr int kPathCapacity = 256;
constexpr uint16_t kNoDecoder = 0x000F;
constexpr uint16_t kUnknownSize = 0xFFFF;
constexpr uint16_t kNoFolder = 0xFFFF;
constexpr uint32_t kBlockSize = 32768;

constexpr uint16_t kFolderSkipNumberedFrom = 0xFFFC;

constexpr uint32_t kReadFailed = CabinetInput::kReadFailed;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Copies text into a buffer of capacity + 1 bytes, cut to capacity characters.
void CopyCut(char* target, const char* text, size_t capacity) {
  size_t n = text ? strnlen(text, capacity) : 0;
  std::memcpy(target, text ? text : "", n);
  target[n] = '\0';
}

bool IsContinuedFromPrevious(uint16_t folder) {
  return folder == kCabFolderContinuedFromPrevious || folder == kCabFolderContinuedBoth;
}
bool IsContinuedToNext(uint16_t folder) {
  return folder == kCabFolderContinuedToNext || folder == kCabFolderContinuedBoth;
}

// Field offsets in the cabinet header, folder entries, file entries and data
// block headers.
namespace header {
constexpr int kCabinetSize = 8, kFilesOffset = 16, kVersion = 24, kFolderCount = 26,
              kFileCount = 28, kFlags = 30, kSetId = 32, kIndex = 34;
}
namespace folder {
constexpr int kDataOffset = 0, kBlockCount = 4, kTypeWord = 6;
}
namespace file {
constexpr int kSize = 0, kOffset = 4, kFolder = 8, kDate = 10, kTime = 12, kAttributes = 14;
}
namespace block {
constexpr int kChecksum = 0, kCompressedSize = 4, kUncompressedSize = 6;
}
constexpr uint16_t kRunAfterExtraction = 0x40;

}  // namespace

struct CabinetReader::State {
  State(CabinetInput& cabinets, int processor, CabAllocate allocateMemory, CabRelease releaseMemory)
      : files(cabinets),
        allocate(allocateMemory),
        release(releaseMemory),
        processorKind(processor) {}

  CabinetInput& files;  // where the cabinets are read
  CabAllocate allocate;
  CabRelease release;
  CabinetClient* client = nullptr;
  int processorKind;
  CabError error{};

  intptr_t headerHandle = CabinetInput::kNoHandle;
  intptr_t dataHandle = CabinetInput::kNoHandle;
  bool extracting = false;  // a file is being written

  char cabinetPath[kCabNameBufferSize]{};
  char fullPath[kCabNameBufferSize]{};
  uint8_t header[kCabHeaderSize]{};
  char previousCabinet[kCabNameBufferSize]{};
  char previousDisk[kCabNameBufferSize]{};
  char nextCabinet[kCabNameBufferSize]{};
  char nextDisk[kCabNameBufferSize]{};

  uint16_t headerReserveSize{};
  uint8_t* headerReserve{};
  uint16_t folderEntrySize{};
  uint16_t dataHeaderSize{};
  uint8_t* folderEntry{};
  uint8_t* dataHeader{};
  int32_t firstFolderPosition{};

  uint8_t fileEntry[kCabFileEntrySize]{};
  char fileName[kCabNameBufferSize]{};

  uint16_t filesRemaining{};
  uint16_t continuedSkipCount{};
  uint16_t blocksRemaining{};
  uint16_t currentFolder{};
  bool continuing{};

  uint16_t typeWord{};
  DecoderHandle decoder{};
  uint32_t maxBlockSize{};
  uint32_t inputBufferSize{};
  uint8_t* input{};
  uint8_t* output{};
  uint64_t blockStart{};

  CabReserveRecord hookRecord{};

  // --- failures -----------------------------------------------------------

  bool Fail(int code, int detail = 0) {
    error = {code, detail, true};
    return false;
  }

  // --- header fields --------------------------------------------------------

  uint16_t FolderCount() const { return Get16(header + header::kFolderCount); }
  uint16_t SetId() const { return Get16(header + header::kSetId); }
  uint16_t CabinetIndex() const { return Get16(header + header::kIndex); }
  uint16_t FileFolder() const { return Get16(fileEntry + file::kFolder); }
  uint16_t BlockCompressedSize() const { return Get16(dataHeader + block::kCompressedSize); }
  uint16_t BlockUncompressedSize() const { return Get16(dataHeader + block::kUncompressedSize); }
  CompressionMethod Method() const { return MethodOfTypeWord(typeWord); }
  const MethodDecoder* Decoder() const { return DecoderForMethod(Method()); }

  // --- file primitives ----------------------------------------------------

  bool ReadExactly(intptr_t handle, void* buffer, uint32_t count) {
    if (count == 0) return true;
    uint32_t got = files.Read(handle, buffer, count);
    return got != kReadFailed && got == count;
  }

  bool SeekTo(intptr_t handle, int64_t position) {
    if (position < 0 || position > INT32_MAX) return false;
    return files.Seek(handle, static_cast<int32_t>(position), InputOrigin::Start) != -1;
  }

  void CloseCabinetHandles(bool* closeFailed) {
    for (intptr_t* handle : {&dataHandle, &headerHandle}) {
      if (*handle == -1) continue;
      if (!files.Close(*handle) && closeFailed) *closeFailed = true;
      *handle = -1;
    }
  }

  void AbandonOutput() {
    if (!extracting) return;
    extracting = false;
    client->AbandonFile();
  }

  bool SendHook() {
    if (client->Reserve(hookRecord) == Answer::Abort) return Fail(CAB_ERROR_USER_ABORT);
    return true;
  }

  // --- names ----------------------------------------------------------------

  // Reads a zero-ended name of at most 255 bytes through the header handle.
  bool ReadName(char* target) {
    int32_t start = files.Seek(headerHandle, 0, InputOrigin::Current);
    if (start == -1) return Fail(CAB_ERROR_CORRUPT);
    uint32_t got = files.Read(headerHandle, target, kNameCapacity);
    if (got == kReadFailed || got == 0) return Fail(CAB_ERROR_CORRUPT);
    const void* end = std::memchr(target, '\0', got);
    if (!end) return Fail(CAB_ERROR_CORRUPT);
    int64_t length = static_cast<const char*>(end) - target;
    if (!SeekTo(headerHandle, int64_t{start} + length + 1)) return Fail(CAB_ERROR_CORRUPT);
    return true;
  }

  // --- buffers --------------------------------------------------------------

  void Release(uint8_t*& buffer) {
    if (buffer) release(buffer);
    buffer = nullptr;
  }

  bool KeepEntryBuffer(uint16_t size, uint16_t& keptSize, uint8_t*& buffer) {
    if (!buffer) {
      keptSize = size;
      buffer = static_cast<uint8_t*>(allocate(size));
      if (!buffer) return Fail(CAB_ERROR_NO_MEMORY);
      return true;
    }
    if (size != keptSize) return Fail(CAB_ERROR_RESERVE_MISMATCH);
    return true;
  }

  // --- opening a cabinet ------------------------------------------------------

  bool OpenCabinet(const char* name, uint16_t expectedSetId, uint16_t expectedIndex) {
    size_t pathLength = strnlen(cabinetPath, kPathCapacity);
    std::memcpy(fullPath, cabinetPath, pathLength);
    CopyCut(fullPath + pathLength, name, kPathCapacity - pathLength);

    headerHandle = files.Open(fullPath);
    if (headerHandle == -1) return Fail(CAB_ERROR_CABINET_NOT_FOUND);
    dataHandle = files.Open(fullPath);
    if (dataHandle == -1) return Fail(CAB_ERROR_CABINET_NOT_FOUND);

    uint8_t fresh[kCabHeaderSize];
    if (!ReadExactly(headerHandle, fresh, kCabHeaderSize) || std::memcmp(fresh, "MSCF", 4) != 0)
      return Fail(CAB_ERROR_NOT_A_CABINET);
    uint16_t version = Get16(fresh + header::kVersion);
    if (version != 0x0103) return Fail(CAB_ERROR_UNKNOWN_VERSION, version);
    if (expectedIndex != 0xFFFF && (Get16(fresh + header::kSetId) != expectedSetId ||
                                    Get16(fresh + header::kIndex) != expectedIndex))
      return Fail(CAB_ERROR_WRONG_CABINET);
    std::memcpy(header, fresh, kCabHeaderSize);

    uint16_t flagsWord = Get16(header + header::kFlags);
    uint8_t sizes[4] = {0, 0, 0, 0};
    if ((flagsWord & kCabFlagReserve) && !ReadExactly(headerHandle, sizes, 4))
      return Fail(CAB_ERROR_NOT_A_CABINET);
    uint16_t reserveSize = Get16(sizes);
    // The size kept before the first cabinet is 0xFFFF (unknown), which a
    // cabinet may carry too: without a buffer it must still get one.
    if (reserveSize != headerReserveSize || (reserveSize != 0 && headerReserve == nullptr)) {
      Release(headerReserve);
      headerReserveSize = reserveSize;
      if (reserveSize != 0) {
        headerReserve = static_cast<uint8_t*>(allocate(reserveSize));
        if (!headerReserve) {
          headerReserveSize = 0;
          return Fail(CAB_ERROR_NO_MEMORY);
        }
      }
    }
    if (reserveSize != 0 && !ReadExactly(headerHandle, headerReserve, reserveSize))
      return Fail(CAB_ERROR_NOT_A_CABINET);
    if (!KeepEntryBuffer(static_cast<uint16_t>(8 + sizes[2]), folderEntrySize, folderEntry) ||
        !KeepEntryBuffer(static_cast<uint16_t>(8 + sizes[3]), dataHeaderSize, dataHeader))
      return false;

    previousCabinet[0] = previousDisk[0] = nextCabinet[0] = nextDisk[0] = '\0';
    if ((flagsWord & kCabFlagPrevious) && !(ReadName(previousCabinet) && ReadName(previousDisk)))
      return false;
    if ((flagsWord & kCabFlagNext) && !(ReadName(nextCabinet) && ReadName(nextDisk))) return false;

    firstFolderPosition = files.Seek(headerHandle, 0, InputOrigin::Current);
    if (firstFolderPosition == -1 || !SeekTo(headerHandle, Get32(header + header::kFilesOffset)))
      return Fail(CAB_ERROR_CORRUPT);
    filesRemaining = Get16(header + header::kFileCount);

    CabinetOpenedNote opened{nextCabinet, nextDisk, cabinetPath, SetId(), CabinetIndex()};
    if (client->CabinetOpened(opened) == Answer::Abort) return Fail(CAB_ERROR_USER_ABORT);
    hookRecord.kind = CabinetReserve;
    hookRecord.reserve = headerReserveSize ? headerReserve : nullptr;
    hookRecord.reserveSize = headerReserveSize;
    hookRecord.setId = SetId();
    hookRecord.cabinetIndex = CabinetIndex();
    return SendHook();
  }

  // --- decoders ---------------------------------------------------------------

  void ReleaseBlockBuffers() {
    Release(input);
    Release(output);
  }

  bool ChangeTypeWord(uint16_t newWord) {
    if (newWord == typeWord) return true;
    if (typeWord != kNoDecoder) {
      if (const MethodDecoder* methodDecoder = Decoder()) {
        if (methodDecoder->destroy(decoder) != DECODER_OK) return Fail(CAB_ERROR_DECODER);
        decoder = nullptr;
      }
      ReleaseBlockBuffers();
    }
    typeWord = newWord;
    if (newWord == kNoDecoder) return true;

    const MethodDecoder* methodDecoder = Decoder();
    DecoderConfig config = DecoderConfigFor(Method(), newWord, processorKind);
    maxBlockSize = kBlockSize;
    if (Method() == CompressionMethod::Stored) {
      inputBufferSize = kBlockSize;
    } else if (!methodDecoder) {
      typeWord = kNoDecoder;
      return Fail(CAB_ERROR_BAD_COMPRESSION);
    } else if (methodDecoder->create(&maxBlockSize, &config, allocate, release, &inputBufferSize,
                                     nullptr, nullptr) != DECODER_OK) {
      typeWord = kNoDecoder;
      return Fail(CAB_ERROR_DECODER);
    }

    input = static_cast<uint8_t*>(allocate(inputBufferSize));
    output = input ? static_cast<uint8_t*>(allocate(maxBlockSize)) : nullptr;
    if (!output) {
      ReleaseBlockBuffers();
      typeWord = kNoDecoder;
      return Fail(CAB_ERROR_NO_MEMORY);
    }
    // Damaged data may refer back before the folder's first byte; it then
    // reads zeros rather than whatever the memory held.
    std::memset(output, 0, maxBlockSize);

    if (methodDecoder) {
      DecoderResult result = methodDecoder->create(&maxBlockSize, &config, allocate, release,
                                                   &inputBufferSize, &decoder, nullptr);
      if (result != DECODER_OK) {
        ReleaseBlockBuffers();
        typeWord = kNoDecoder;
        return Fail(result == DECODER_NO_MEMORY ? CAB_ERROR_NO_MEMORY : CAB_ERROR_DECODER);
      }
    }
    return true;
  }

  bool ResetDecoder() {
    if (typeWord == kNoDecoder) return true;
    const MethodDecoder* methodDecoder = Decoder();
    if (methodDecoder && methodDecoder->reset(decoder) != DECODER_OK)
      return Fail(CAB_ERROR_DECODER);
    return true;
  }

  // --- folders and blocks -------------------------------------------------------

  bool OpenFolder(uint16_t index) {
    currentFolder = index;
    // An index beyond the folder table would read file bytes as a folder entry.
    if (index >= FolderCount()) return Fail(CAB_ERROR_CORRUPT);
    if (!SeekTo(dataHandle, int64_t{firstFolderPosition} + int64_t{index} * folderEntrySize) ||
        !ReadExactly(dataHandle, folderEntry, folderEntrySize) ||
        !SeekTo(dataHandle, Get32(folderEntry + folder::kDataOffset)))
      return Fail(CAB_ERROR_CORRUPT);
    blocksRemaining = Get16(folderEntry + folder::kBlockCount);
    uint16_t word = Get16(folderEntry + folder::kTypeWord);
    if (MethodOfTypeWord(word) > CompressionMethod::Lzx) return Fail(CAB_ERROR_BAD_COMPRESSION);
    if (!ChangeTypeWord(word)) return false;
    hookRecord.kind = FolderReserve;
    hookRecord.reserveSize = static_cast<uint16_t>(folderEntrySize - 8);
    hookRecord.reserve = hookRecord.reserveSize ? folderEntry + 8 : nullptr;
    hookRecord.folderIndex = index;
    return SendHook();
  }

  bool ReadBlockPart(uint32_t offset) {
    if (!ReadExactly(dataHandle, dataHeader, dataHeaderSize)) return Fail(CAB_ERROR_CORRUPT);
    uint32_t size = BlockCompressedSize();
    if (size + offset > inputBufferSize) return Fail(CAB_ERROR_CORRUPT);
    if (!ReadExactly(dataHandle, input + offset, size)) return Fail(CAB_ERROR_CORRUPT);
    uint32_t stored = Get32(dataHeader + block::kChecksum);
    if (stored != 0) {
      uint32_t seed = CabChecksum(input + offset, size, 0);
      if (CabChecksum(dataHeader + 4, dataHeaderSize - 4u, seed) != stored)
        return Fail(CAB_ERROR_CORRUPT);
    }
    Put16(dataHeader + block::kCompressedSize, static_cast<uint16_t>(size + offset));
    hookRecord.kind = DataBlock;
    hookRecord.reserveSize = static_cast<uint16_t>(dataHeaderSize - 8);
    hookRecord.reserve = hookRecord.reserveSize ? dataHeader + 8 : nullptr;
    hookRecord.data = input + offset;
    hookRecord.dataSize = static_cast<uint16_t>(size + offset);
    hookRecord.split = offset != 0 || BlockUncompressedSize() == 0;
    hookRecord.partialSize = static_cast<uint16_t>(offset);
    return SendHook();
  }

  bool DecodeBlock(uint32_t& produced) {
    uint32_t size = BlockCompressedSize();
    if (Method() == CompressionMethod::Stored) {
      if (size > kBlockSize) return Fail(CAB_ERROR_DECODER);
      std::memcpy(output, input, size);
      produced = size;
      return true;
    }
    const MethodDecoder* methodDecoder = Decoder();
    if (!methodDecoder) return Fail(CAB_ERROR_BAD_COMPRESSION);
    uint32_t outputSize = methodDecoder->fillsWholeBuffer ? maxBlockSize : BlockUncompressedSize();
    if (methodDecoder->decompress(decoder, input, size, output, &outputSize) != DECODER_OK)
      return Fail(CAB_ERROR_DECODER);
    produced = outputSize & 0xFFFF;
    return true;
  }

  bool TakeBlock() {
    if (blocksRemaining == 0) return Fail(CAB_ERROR_CORRUPT);
    blocksRemaining -= 1;
    return true;
  }

  bool ReadNextBlock() {
    blockStart += BlockUncompressedSize();
    if (blocksRemaining == 0 && !MoveToNextCabinet()) return false;
    if (!TakeBlock() || !ReadBlockPart(0)) return false;
    // A cut block goes on in the next cabinet; in a set of small cabinets
    // one block may be cut more than once.
    while (BlockUncompressedSize() == 0) {
      uint32_t partsSoFar = BlockCompressedSize();
      if (!MoveToNextCabinet() || !TakeBlock() || !ReadBlockPart(partsSoFar)) return false;
    }
    uint32_t produced = 0;
    if (!DecodeBlock(produced)) return false;
    if (produced != BlockUncompressedSize()) return Fail(CAB_ERROR_DECODER);
    return true;
  }

  bool ReadFileEntry() {
    if (!ReadExactly(headerHandle, fileEntry, kCabFileEntrySize)) return Fail(CAB_ERROR_CORRUPT);
    return ReadName(fileName);
  }

  bool MoveToNextCabinet() {
    uint16_t setId = SetId();
    uint16_t index = static_cast<uint16_t>(CabinetIndex() + 1);
    NeedNextCabinetNote need{nextCabinet, nextDisk, cabinetPath, setId, index, CAB_ERROR_NONE};
    for (;;) {
      bool closeFailed = false;
      CloseCabinetHandles(&closeFailed);
      if (closeFailed) return Fail(CAB_ERROR_CORRUPT);
      if (client->NeedNextCabinet(need) == Answer::Abort) return Fail(CAB_ERROR_USER_ABORT);
      nextCabinet[kCabNameBufferSize - 1] = '\0';
      cabinetPath[kCabNameBufferSize - 1] = '\0';
      // The header read next overwrites the name buffers; keep the asked name.
      char wanted[kCabNameBufferSize];
      CopyCut(wanted, nextCabinet, kPathCapacity);
      if (OpenCabinet(wanted, setId, index) && OpenFolder(0)) break;
      if (error.code == CAB_ERROR_USER_ABORT) return false;
      CopyCut(nextCabinet, wanted, kPathCapacity);
      need = {nextCabinet, nextDisk, cabinetPath,
              setId,       index,    static_cast<CabErrorCode>(error.code)};
    }
    continuedSkipCount += 1;
    while (continuedSkipCount > 0) {
      if (filesRemaining == 0) return Fail(CAB_ERROR_CORRUPT);
      filesRemaining -= 1;
      continuedSkipCount -= 1;
      if (!ReadFileEntry()) return false;
    }
    continuing = true;
    return true;
  }

  bool MakeFolderCurrent(uint16_t index) {
    if (continuing) return true;
    if (index == kCabFolderContinuedToNext || index == kCabFolderContinuedBoth) {
      // A cabinet without folders has no last folder to continue.
      if (FolderCount() == 0) return Fail(CAB_ERROR_CORRUPT);
      index = static_cast<uint16_t>(FolderCount() - 1);
    }
    if (index == currentFolder) return true;
    if (!ResetDecoder() || !OpenFolder(index) || !ReadNextBlock()) return false;
    blockStart = 0;
    return true;
  }

  // --- files ------------------------------------------------------------------

  FileNote FileEntryNote() const {
    return {fileName,
            Get32(fileEntry + file::kSize),
            previousCabinet,
            previousDisk,
            Get16(fileEntry + file::kDate),
            Get16(fileEntry + file::kTime),
            Get16(fileEntry + file::kAttributes),
            FileFolder()};
  }

  bool WriteFileBytes() {
    uint64_t left = Get32(fileEntry + file::kSize);
    if (left == 0) return true;
    uint64_t position = Get32(fileEntry + file::kOffset);
    if (position < blockStart) {
      // A folder continued from an earlier cabinet cannot be decoded again here.
      if (continuing) return Fail(CAB_ERROR_CORRUPT);
      currentFolder = kNoFolder;
    }
    if (!MakeFolderCurrent(FileFolder())) return false;
    if (position < blockStart) return Fail(CAB_ERROR_CORRUPT);
    while (position >= blockStart + BlockUncompressedSize())
      if (!ReadNextBlock()) return false;
    for (;;) {
      uint64_t n = blockStart + BlockUncompressedSize() - position;
      if (n > left) n = left;
      uint32_t count = static_cast<uint32_t>(n);
      if (!client->WriteFile(output + (position - blockStart), count))
        return Fail(CAB_ERROR_TARGET_FILE);
      position += n;
      left -= n;
      if (left == 0) return true;
      if (!ReadNextBlock()) return false;
    }
  }

  bool ExtractFile() {
    if (!WriteFileBytes()) {
      AbandonOutput();
      return false;
    }
    uint16_t attributes = Get16(fileEntry + file::kAttributes);
    FileDoneNote done{fileName,
                      Get16(fileEntry + file::kDate),
                      Get16(fileEntry + file::kTime),
                      static_cast<uint16_t>(attributes & ~kRunAfterExtraction),
                      (attributes & kRunAfterExtraction) != 0,
                      FileFolder()};
    extracting = false;
    Answer answer = client->FileDone(done);
    if (answer == Answer::Abort) return Fail(CAB_ERROR_USER_ABORT);
    if (answer == Answer::Refuse) return Fail(CAB_ERROR_TARGET_FILE);
    return true;
  }

  bool SendListCheckpoint() {
    int32_t position = files.Seek(headerHandle, 0, InputOrigin::Current);
    if (position == -1) return Fail(CAB_ERROR_CORRUPT);
    ListCheckpointNote checkpoint{position, filesRemaining, SetId()};
    if (client->ListCheckpoint(checkpoint) == Answer::Abort) return Fail(CAB_ERROR_USER_ABORT);
    filesRemaining = checkpoint.filesRemaining;
    if (filesRemaining != 0 && checkpoint.position != position &&
        !SeekTo(headerHandle, checkpoint.position))
      return Fail(CAB_ERROR_USER_ABORT);
    return true;
  }

  bool WalkFileList() {
    if (!SendListCheckpoint()) return false;
    while (filesRemaining > 0) {
      filesRemaining -= 1;
      if (!ReadFileEntry()) return false;
      FileNote note = FileEntryNote();
      uint16_t index = FileFolder();
      bool extract = false;
      if (IsContinuedFromPrevious(index)) {
        if (continuing) {
          extract = true;
        } else if (client->ContinuedFile(note) == Answer::Abort) {
          return Fail(CAB_ERROR_USER_ABORT);
        }
      } else if (continuing) {
        filesRemaining = 0;
      } else {
        extract = index < FolderCount() || index == kFolderSkipNumberedFrom ||
                  index == kCabFolderContinuedToNext;
      }
      if (extract) {
        Answer answer = client->FileStart(note);
        if (answer == Answer::Abort) return Fail(CAB_ERROR_USER_ABORT);
        if (answer == Answer::Refuse) {
          if (IsContinuedToNext(index)) continuedSkipCount += 1;
        } else {
          extracting = true;
          if (!ExtractFile()) return false;
        }
      }
      if (filesRemaining == 0 && !SendListCheckpoint()) return false;
    }
    return true;
  }
};

uint32_t CabChecksum(const uint8_t* bytes, uint32_t count, uint32_t seed) {
  uint32_t sum = seed;
  uint32_t words = count / 4;
  for (uint32_t i = 0; i < words; ++i, bytes += 4) sum ^= Get32(bytes);
  switch (count & 3) {
    case 3:
      sum ^= (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
      break;
    case 2:
      sum ^= (uint32_t{bytes[0]} << 8) | bytes[1];
      break;
    case 1:
      sum ^= bytes[0];
      break;
  }
  return sum;
}

void* DefaultAllocate(uint32_t byteCount) { return std::malloc(byteCount ? byteCount : 1); }
void DefaultRelease(void* memory) { std::free(memory); }

CabinetReader::CabinetReader(CabinetInput& input, int processorKind, CabAllocate allocate,
                             CabRelease release)
    : state_(nullptr) {
  void* memory = allocate(sizeof(State));
  if (!memory) return;
  state_ = new (memory) State(input, processorKind, allocate, release);
  State& s = *state_;
  s.typeWord = kNoDecoder;
  s.headerReserveSize = s.folderEntrySize = s.dataHeaderSize = kUnknownSize;
  s.currentFolder = kNoFolder;
}

CabinetReader::~CabinetReader() {
  if (!state_) return;
  State& s = *state_;
  if (!s.ChangeTypeWord(kNoDecoder)) {
    // The decoder refused to end; its buffers go all the same.
    s.ReleaseBlockBuffers();
  }
  s.Release(s.headerReserve);
  s.Release(s.folderEntry);
  s.Release(s.dataHeader);
  s.CloseCabinetHandles(nullptr);
  CabRelease release = s.release;
  s.~State();
  release(state_);
}

const CabError& CabinetReader::Error() const {
  static constexpr CabError kNoMemory{CAB_ERROR_NO_MEMORY, 0, true};
  return state_ ? state_->error : kNoMemory;
}

Status CabinetReader::IsCabinet(intptr_t handle, CabinetSummary& summary) {
  if (!state_) return Status(CAB_ERROR_NO_MEMORY);
  State& s = *state_;
  s.error = {};
  uint8_t bytes[kCabHeaderSize];
  if (!s.ReadExactly(handle, bytes, kCabHeaderSize) || std::memcmp(bytes, "MSCF", 4) != 0)
    return Status(CAB_ERROR_NOT_A_CABINET);
  uint16_t version = Get16(bytes + header::kVersion);
  if (version != 0x0103) {
    s.Fail(CAB_ERROR_UNKNOWN_VERSION, version);
    return Status(CAB_ERROR_UNKNOWN_VERSION);
  }
  uint16_t flags = Get16(bytes + header::kFlags);
  summary.cabinetSize = Get32(bytes + header::kCabinetSize);
  summary.folderCount = Get16(bytes + header::kFolderCount);
  summary.fileCount = Get16(bytes + header::kFileCount);
  summary.setId = Get16(bytes + header::kSetId);
  summary.cabinetIndex = Get16(bytes + header::kIndex);
  summary.reservePresent = (flags & kCabFlagReserve) != 0;
  summary.hasPrevious = (flags & kCabFlagPrevious) != 0;
  summary.hasNext = (flags & kCabFlagNext) != 0;
  return Status();
}

Status CabinetReader::Copy(const char* cabinetName, const char* cabinetPath,
                           CabinetClient& client) {
  if (!state_) return Status(CAB_ERROR_NO_MEMORY);
  State& s = *state_;
  s.error = {};
  s.continuedSkipCount = 0;
  s.client = &client;
  s.extracting = false;
  CopyCut(s.cabinetPath, cabinetPath, kPathCapacity);
  bool result = s.OpenCabinet(cabinetName, 0, 0xFFFF);
  if (result) {
    s.continuing = false;
    s.currentFolder = kNoFolder;
    CopyCut(s.cabinetPath, cabinetPath, kPathCapacity);
    result = s.WalkFileList();
  }
  s.CloseCabinetHandles(nullptr);
  s.client = nullptr;
  return result ? Status() : Status(static_cast<CabErrorCode>(s.error.code));
}

}  // namespace cab
