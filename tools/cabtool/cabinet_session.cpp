#include "tools/cabtool/cabinet_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "cab/cabinet_reader.h"
#include "tools/cabtool/system_io.h"

namespace cabtool {
namespace {

namespace fs = std::filesystem;

constexpr intptr_t kFirstFileHandle = 3;

// Folder indices of file entries that continue from or into a neighbour.
constexpr uint16_t kContinuedFromPrevious = 0xFFFD;
constexpr uint16_t kContinuedToNext = 0xFFFE;
constexpr uint16_t kContinuedBothWays = 0xFFFF;

struct OpenFile {
  FILE* file = nullptr;
  int64_t base = 0;
  // The spooled standard input is one FILE behind every handle on it, so
  // each handle keeps its own position and seeks before it reads.
  bool shared = false;
  int64_t position = 0;
};

// What the tool reads of a cabinet header itself.
struct CabinetLayout {
  bool valid = false;
  uint16_t flags = 0;  // 1: a previous cabinet, 2: a next one
  uint16_t setId = 0;
  uint16_t index = 0;
  uint16_t folderCount = 0;
  uint16_t fileCount = 0;
  std::string previousName, nextName;
  std::vector<uint16_t> types;  // compression type words of the folders
  // Where the cabinet lies, how long its header says it is and how much of
  // it the file holds; the data blocks of each folder: where they start,
  // how many, and the reserve in each block's header.
  std::string path;
  int64_t base = 0;
  uint32_t cabinetSize = 0;
  int64_t available = 0;
  std::vector<std::pair<uint32_t, uint16_t>> folderBlocks;
  uint8_t dataReserve = 0;
  std::vector<uint16_t> entryFolders;  // folder index of each file entry
};

struct Message {
  uint64_t order;
  std::string text;
};

// One walk over cabinets: the reader's input and client, and what the
// walk has found. Each thread that decodes folders has one of its own.
struct Session : cab::CabinetInput, cab::CabinetClient {
  intptr_t Open(const char* path) override;
  uint32_t Read(intptr_t handle, void* buffer, uint32_t count) override;
  int32_t Seek(intptr_t handle, int32_t distance, cab::InputOrigin origin) override;
  bool Close(intptr_t handle) override;

  cab::Answer CabinetOpened(const cab::CabinetOpenedNote& note) override;
  cab::Answer ContinuedFile(const cab::FileNote& note) override;
  cab::Answer FileStart(const cab::FileNote& note) override;
  bool WriteFile(const void* bytes, uint32_t size) override;
  void AbandonFile() override;
  cab::Answer FileDone(const cab::FileDoneNote& note) override;
  cab::Answer NeedNextCabinet(cab::NeedNextCabinetNote& note) override;

  // The sink of the walk, whose problems go among the walk's messages.
  void SetSink(MemberSink& target);

  const SessionOptions* options = nullptr;
  MemberSink* sink = nullptr;
  std::vector<Message> messages;
  std::vector<OpenFile> files;
  std::string embeddedPath;  // the file that holds an embedded cabinet...
  int64_t embeddedBase = 0;  // ...and where in it the cabinet starts
  std::string lastOpened;
  int lastOpenError = 0;     // errno of the last failed open
  std::string cabinetLabel;  // the cabinet being walked, for messages
  CabinetLayout layout;      // of the cabinet opened last
  uint16_t firstIndex = 0;   // set index of the set's first cabinet walked
  bool setStarted = false;
  uint32_t walk = 0;  // counts the cabinets walked, for the order of messages
  // The walk of one cabinet's file list (restarted after a failed member).
  bool opened = false;   // the copy has opened its own cabinet
  bool moved = false;    // the copy has moved into a next cabinet
  std::string nextName;  // the next cabinet that the copy's own cabinet names
  std::string nextFolder;
  uint16_t ownIndex = 0;
  bool ownHasPrevious = false;
  uint32_t position = 0;                  // file entries notified so far
  int entriesSeen = 0;                    // of them, those of the copy's own cabinet
  int ownStarts = 0;                      // members that start in the copy's own cabinet
  uint32_t skipThrough = 0;               // entries up to this position were handled already
  std::map<int, std::string> badFolders;  // folders that failed, and why
  // When folders run in parallel: each folder is decoded by the walk that
  // claims it first; only one of the walks speaks for the cabinet.
  std::vector<std::atomic<bool>>* claims = nullptr;
  std::vector<char> claimed;  // the folders this walk took
  bool silent = false;
  bool inMember = false;    // a member has begun and not yet been finished
  bool memberOpen = false;  // the reader writes to the sink
  MemberInfo current{};
  int currentFolder = 0;
  bool reported = false;   // the copy's failure has been described already
  bool shortRead = false;  // a read of the copy met the end of a file
};

uint64_t OrderNow(const Session& s) { return (uint64_t{s.walk} << 32) | s.position; }

void Session::SetSink(MemberSink& target) {
  sink = &target;
  target.SetProblemLog([this](const std::string& line) {
    messages.push_back({OrderNow(*this), line});
  });
}

// A line about the cabinet as a whole. When folders are decoded in
// parallel, only the walk over the first folder speaks for the cabinet.
void Report(Session& s, const std::string& line) {
  s.reported = true;
  if (s.silent) return;
  s.messages.push_back({OrderNow(s), line});
}

std::string MemberLabel(Session& s, const std::string& name) {
  return s.cabinetLabel + ": " + DisplayName(name);
}

std::string Label(const std::string& path) {
  return path == kStandardInputName ? std::string("standard input") : path;
}

bool IsStandardInput(Session& s, const std::string& path) {
  return path == kStandardInputName && s.options->standardInput;
}

// The tool's own reads of a cabinet: the spool of standard input (left
// open) or a file opened by path.
struct InputCloser {
  bool owned;
  void operator()(FILE* file) const {
    if (owned) std::fclose(file);
  }
};
using Input = std::unique_ptr<FILE, InputCloser>;

Input OpenInput(Session& s, const std::string& path) {
  if (IsStandardInput(s, path)) return Input(s.options->standardInput, InputCloser{false});
  return Input(OpenFileUtf8(path, "rb"), InputCloser{true});
}

OpenFile* FileOf(Session& s, intptr_t handle) {
  size_t index = static_cast<size_t>(handle - kFirstFileHandle);
  if (handle < kFirstFileHandle || index >= s.files.size()) return nullptr;
  OpenFile* f = &s.files[index];
  return f->file ? f : nullptr;
}

// A 2 MiB decoder window (the largest LZX and Quantum ones) is asked for in
// huge pages where the system offers them: one page fault instead of 512
// and fewer TLB misses for matches from all over the window.
void* Allocate(uint32_t size) {
#if defined(__linux__)
  constexpr size_t kHugePage = size_t{2} << 20;
  if (size >= kHugePage) {
    void* memory = nullptr;
    if (posix_memalign(&memory, kHugePage, size) != 0) return nullptr;
    madvise(memory, size / kHugePage * kHugePage, MADV_HUGEPAGE);
    return memory;
  }
#endif
  return std::malloc(size ? size : 1);
}
void Release(void* memory) { std::free(memory); }

intptr_t Session::Open(const char* path) {
  Session& s = *this;
  OpenFile entry;
  if (IsStandardInput(s, path)) {
    int64_t base = path == s.embeddedPath ? s.embeddedBase : 0;
    entry = {s.options->standardInput, base, true, base};
  } else {
    FILE* file = OpenFileUtf8(path, "rb");
    if (!file) {
      s.lastOpenError = errno;
      return -1;
    }
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    entry = {file, path == s.embeddedPath ? s.embeddedBase : 0, false, 0};
    if (entry.base != 0 && SeekFile(file, entry.base, SEEK_SET) != 0) {
      std::fclose(file);
      return -1;
    }
  }
  s.lastOpened = path;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].file) {
      files[i] = entry;
      return kFirstFileHandle + static_cast<intptr_t>(i);
    }
  }
  files.push_back(entry);
  return kFirstFileHandle + static_cast<intptr_t>(files.size() - 1);
}

uint32_t Session::Read(intptr_t handle, void* buffer, uint32_t count) {
  OpenFile* f = FileOf(*this, handle);
  if (!f) return UINT32_MAX;
  if (f->shared && SeekFile(f->file, f->position, SEEK_SET) != 0) return UINT32_MAX;
  size_t got = std::fread(buffer, 1, count, f->file);
  if (got < count && std::ferror(f->file)) return UINT32_MAX;
  if (got < count) shortRead = true;
  f->position += static_cast<int64_t>(got);
  return static_cast<uint32_t>(got);
}

bool Session::WriteFile(const void* bytes, uint32_t size) {
  if (options->bytesDecoded) options->bytesDecoded->fetch_add(size, std::memory_order_relaxed);
  return sink->Write(bytes, size);
}

// The reader gives up a member itself only when the member failed.
void Session::AbandonFile() {
  if (memberOpen) sink->Abandon();
  memberOpen = false;
}

bool Session::Close(intptr_t handle) {
  OpenFile* f = FileOf(*this, handle);
  if (!f) return false;
  int rc = f->shared ? 0 : std::fclose(f->file);
  f->file = nullptr;
  return rc == 0;
}

int32_t Session::Seek(intptr_t handle, int32_t distance, cab::InputOrigin origin) {
  OpenFile* f = FileOf(*this, handle);
  if (!f) return -1;
  int64_t here = f->shared ? f->position : TellFile(f->file);
  int64_t target =
      origin == cab::InputOrigin::Start ? f->base + distance : here + int64_t{distance};
  if (target < f->base) return -1;
  if (f->shared) {
    f->position = target;
  } else if (SeekFile(f->file, target, SEEK_SET) != 0) {
    return -1;
  }
  int64_t inCabinet = target - f->base;
  return inCabinet > INT32_MAX ? -1 : static_cast<int32_t>(inCabinet);
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (uint32_t{Get16(p + 2)} << 16); }

bool ReadName(FILE* file, std::string* name) {
  for (int i = 0; i < 256; ++i) {
    int c = std::fgetc(file);
    if (c == EOF) return false;
    if (c == 0) return true;
    if (name) *name += static_cast<char>(c);
  }
  return false;
}

CabinetLayout ReadLayout(Session& s, const std::string& path, int64_t base) {
  CabinetLayout layout;
  Input file = OpenInput(s, path);
  if (!file || SeekFile(file.get(), base, SEEK_SET) != 0) return layout;
  uint8_t header[36];
  if (std::fread(header, 1, 36, file.get()) != 36 || std::memcmp(header, "MSCF", 4) != 0)
    return layout;
  layout.path = path;
  layout.base = base;
  layout.cabinetSize = Get32(header + 8);
  if (SeekFile(file.get(), 0, SEEK_END) != 0) return layout;
  layout.available = TellFile(file.get()) - base;
  if (SeekFile(file.get(), base + 36, SEEK_SET) != 0) return layout;
  uint32_t filesAt = Get32(header + 16);
  layout.folderCount = Get16(header + 26);
  layout.fileCount = Get16(header + 28);
  layout.flags = Get16(header + 30);
  layout.setId = Get16(header + 32);
  layout.index = Get16(header + 34);
  int folderReserve = 0;
  if (layout.flags & 4) {
    uint8_t sizes[4];
    if (std::fread(sizes, 1, 4, file.get()) != 4) return layout;
    folderReserve = sizes[2];
    layout.dataReserve = sizes[3];
    if (SeekFile(file.get(), Get16(sizes), SEEK_CUR) != 0) return layout;
  }
  if (layout.flags & 1)
    if (!ReadName(file.get(), &layout.previousName) || !ReadName(file.get(), nullptr))
      return layout;
  if (layout.flags & 2)
    if (!ReadName(file.get(), &layout.nextName) || !ReadName(file.get(), nullptr)) return layout;
  layout.valid = true;
  for (uint16_t i = 0; i < layout.folderCount; ++i) {
    uint8_t entry[8];
    if (std::fread(entry, 1, 8, file.get()) != 8 ||
        SeekFile(file.get(), folderReserve, SEEK_CUR) != 0)
      break;
    layout.types.push_back(Get16(entry + 6));
    layout.folderBlocks.emplace_back(Get32(entry), Get16(entry + 4));
  }
  if (SeekFile(file.get(), base + filesAt, SEEK_SET) != 0) return layout;
  for (uint16_t i = 0; i < layout.fileCount; ++i) {
    uint8_t entry[16];
    if (std::fread(entry, 1, 16, file.get()) != 16 || !ReadName(file.get(), nullptr)) break;
    layout.entryFolders.push_back(Get16(entry + 8));
  }
  return layout;
}

// The folder whose data a file entry reads: the marks of members that
// continue into a neighbour stand for the first or the last folder.
int FolderOf(Session& s, uint16_t folderIndex) {
  if (folderIndex == kContinuedFromPrevious) return 0;
  if (folderIndex == kContinuedToNext || folderIndex == kContinuedBothWays)
    return s.layout.folderCount - 1;
  return folderIndex;
}

std::optional<cab::CompressionMethod> MethodOf(Session& s, uint16_t folderIndex) {
  const auto& types = s.layout.types;
  int folder = FolderOf(s, folderIndex);
  if (folder < 0 || static_cast<size_t>(folder) >= types.size()) return std::nullopt;
  return cab::MethodOfTypeWord(types[folder]);
}

void CopyInto(char* buffer, const std::string& text) {
  size_t n = std::min(text.size(), size_t{cab::kCabNameBufferSize - 1});
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string FolderPrefix(const fs::path& path) {
  std::string folder = Utf8FromPath(path.parent_path());
  if (!folder.empty()) folder += '/';
  return folder;
}

// The file in folder whose name equals name but for letter case; name
// itself when there is none.
std::string FindBeside(const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(folder.empty() ? fs::path(".") : PathFromUtf8(folder), ec)) {
    std::string candidate = Utf8FromPath(entry.path().filename());
    if (SameNameNoCase(candidate, name)) return candidate;
  }
  return name;
}

bool NamesAnotherFolder(const std::string& name) {
  return name.find_first_of("/\\:") != std::string::npos || name == "..";
}

// Finds the cabinet of the set with the given index that follows the one in
// folder: from the list given, or by the name its predecessor's header gives,
// looked up in that folder without regard to letter case. False (reported)
// when there is none.
bool ResolveNextCabinet(Session& s, uint16_t index, std::string& folder, std::string& name) {
  const auto& following = s.options->followingCabinets;
  if (!following.empty()) {
    size_t position = static_cast<uint16_t>(index - s.firstIndex - 1);
    if (position >= following.size()) {
      Report(s, s.cabinetLabel + ": the cabinet set continues beyond the cabinets given");
      return false;
    }
    fs::path next = PathFromUtf8(following[position]);
    folder = FolderPrefix(next);
    name = Utf8FromPath(next.filename());
    return true;
  }
  if (name.empty()) {
    Report(s, s.cabinetLabel + ": the data continue in a next cabinet, but none is named");
    return false;
  }
  if (NamesAnotherFolder(name)) {
    Report(s, s.cabinetLabel + ": refusing the next cabinet \"" + DisplayName(name) +
                  "\", which names another folder");
    return false;
  }
  name = FindBeside(folder, name);
  return true;
}

cab::Answer Session::NeedNextCabinet(cab::NeedNextCabinetNote& note) {
  Session& s = *this;
  if (note.lastError != cab::CAB_ERROR_NONE) {
    std::string reason = note.lastError == cab::CAB_ERROR_CABINET_NOT_FOUND && s.lastOpenError
                             ? std::strerror(s.lastOpenError)
                             : cab::CabErrorText(note.lastError);
    std::string where = s.inMember ? MemberLabel(s, s.current.name) : s.cabinetLabel;
    Report(s, where + ": cannot continue into the next cabinet \"" + DisplayName(note.nextCabinet) +
                  "\": " + reason);
    return cab::Answer::Abort;
  }
  std::string folder = note.cabinetPath, name = note.nextCabinet;
  if (!ResolveNextCabinet(s, note.cabinetIndex, folder, name)) return cab::Answer::Abort;
  CopyInto(note.cabinetPath, folder);
  CopyInto(note.nextCabinet, name);
  s.moved = true;
  return cab::Answer::Continue;
}

// Whether this walk decodes the folder: it took it before, or takes it now
// that no other walk has.
bool Claim(Session& s, int folder) {
  if (folder < 0 || static_cast<size_t>(folder) >= s.claims->size()) return false;
  if (s.claimed[static_cast<size_t>(folder)]) return true;
  if ((*s.claims)[static_cast<size_t>(folder)].exchange(true)) return false;
  s.claimed[static_cast<size_t>(folder)] = 1;
  return true;
}

cab::Answer StartMember(Session& s, const cab::FileNote& n) {
  if (s.position <= s.skipThrough) return cab::Answer::Refuse;
  if (s.claims && !Claim(s, FolderOf(s, n.folderIndex))) return cab::Answer::Refuse;
  MemberInfo member{n.name,     n.size, n.date, n.time, n.attributes, MethodOf(s, n.folderIndex),
                    OrderNow(s)};
  if (!s.sink->Wants(member)) return cab::Answer::Refuse;
  auto bad = s.badFolders.find(FolderOf(s, n.folderIndex));
  if (bad != s.badFolders.end()) {
    // Its folder failed for a member before it.
    s.messages.push_back({OrderNow(s), MemberLabel(s, member.name) + ": " + bad->second});
    return cab::Answer::Refuse;
  }
  if (!s.sink->Begin(member)) return cab::Answer::Refuse;
  s.current = member;
  s.currentFolder = FolderOf(s, n.folderIndex);
  s.inMember = true;
  s.memberOpen = true;
  return cab::Answer::Continue;
}

cab::Answer Session::CabinetOpened(const cab::CabinetOpenedNote& note) {
  Session& s = *this;
  s.layout = ReadLayout(s, s.lastOpened, s.lastOpened == s.embeddedPath ? s.embeddedBase : 0);
  if (s.opened) return cab::Answer::Continue;
  s.opened = true;
  if (!s.setStarted) s.firstIndex = note.cabinetIndex;
  s.setStarted = true;
  s.nextName = note.nextCabinet;
  s.nextFolder = note.cabinetPath;
  s.ownIndex = note.cabinetIndex;
  s.ownHasPrevious = (s.layout.flags & 1) != 0;
  if (s.layout.folderCount == 0 || s.layout.fileCount == 0) {
    Report(s, s.cabinetLabel + ": the cabinet holds no " +
                  (s.layout.fileCount == 0 ? "files" : "folders"));
    return cab::Answer::Abort;
  }
  return cab::Answer::Continue;
}

// Counts a file entry of the list; false when it cannot be a member.
bool CountEntry(Session& s, const cab::FileNote& note) {
  ++s.position;
  if (!s.moved) ++s.entriesSeen;
  if (note.name[0] != '\0') return true;
  Report(s, s.cabinetLabel + ": a member has no name");
  return false;
}

cab::Answer Session::ContinuedFile(const cab::FileNote& note) {
  return CountEntry(*this, note) ? cab::Answer::Continue : cab::Answer::Abort;
}

cab::Answer Session::FileStart(const cab::FileNote& note) {
  if (!CountEntry(*this, note)) return cab::Answer::Abort;
  if (!moved) ++ownStarts;
  return StartMember(*this, note);
}

cab::Answer Session::FileDone(const cab::FileDoneNote&) {
  memberOpen = false;
  if (!sink->End()) {
    messages.push_back(
        {OrderNow(*this), MemberLabel(*this, current.name) + ": cannot finish the output file"});
    reported = true;
    return cab::Answer::Refuse;
  }
  inMember = false;
  return cab::Answer::Continue;
}

// The file of the set before the one walked that holds the starts of the
// members continued into it, as far as the parts beside it show.
std::string WhereMembersStart(Session& s) {
  std::string folder = FolderPrefix(PathFromUtf8(s.lastOpened));
  std::string previous = s.layout.previousName;
  for (int step = 0; step < 256 && !NamesAnotherFolder(previous); ++step) {
    std::string name = FindBeside(folder, previous);
    CabinetLayout before = ReadLayout(s, folder + name, 0);
    if (!before.valid || before.setId != s.layout.setId) break;
    bool allContinued = std::all_of(
        before.entryFolders.begin(), before.entryFolders.end(),
        [](uint16_t f) { return f == kContinuedFromPrevious || f == kContinuedBothWays; });
    if (!allContinued || !(before.flags & 1)) return "they start in " + folder + name;
    previous = before.previousName;
  }
  return "they start in " + DisplayName(previous) + " or a part of the set before it";
}

// Where the first data block whose checksum does not match lies ("block 3
// of folder 1", counted from 1); empty when every block read matches.
std::string BlockFailingItsChecksum(Session& s, const CabinetLayout& layout) {
  Input file = OpenInput(s, layout.path);
  if (!file) return "";
  const size_t headerSize = 8u + layout.dataReserve;
  std::vector<uint8_t> block(headerSize + 0xFFFF);
  for (size_t f = 0; f < layout.folderBlocks.size(); ++f) {
    const auto [offset, blocks] = layout.folderBlocks[f];
    if (SeekFile(file.get(), layout.base + offset, SEEK_SET) != 0) return "";
    for (uint16_t b = 0; b < blocks; ++b) {
      if (std::fread(block.data(), 1, headerSize, file.get()) != headerSize) return "";
      const uint16_t size = Get16(block.data() + 4);
      if (std::fread(block.data() + headerSize, 1, size, file.get()) != size) return "";
      const uint32_t stored = Get32(block.data());
      const uint32_t data = cab::CabChecksum(block.data() + headerSize, size, 0);
      if (stored != 0 &&
          cab::CabChecksum(block.data() + 4, static_cast<uint32_t>(headerSize - 4), data) != stored)
        return "block " + std::to_string(b + 1) + " of folder " + std::to_string(f + 1);
    }
  }
  return "";
}

// Why a copy failed. The reader says no more than that a cabinet is
// damaged; a file cut short or a block failing its checksum is found here.
std::string FailureText(Session& s, int code) {
  const CabinetLayout& layout = s.layout;  // of the cabinet opened last
  if (code != cab::CAB_ERROR_CORRUPT || !layout.valid) return cab::CabErrorText(code);
  if (s.shortRead && layout.available < layout.cabinetSize)
    return "the cabinet is cut short: " + std::to_string(layout.cabinetSize - layout.available) +
           " of its " + std::to_string(layout.cabinetSize) + " bytes are missing";
  const std::string block = BlockFailingItsChecksum(s, layout);
  if (!block.empty())
    return "the cabinet is damaged: the checksum of data " + block + " does not match";
  return cab::CabErrorText(code);
}

// Walks the file list of one cabinet (folder + name) and the parts of the
// members that continue into the next cabinets. A member that fails ends
// the reader's copy; the walk then starts again after it, and the other
// members of a folder that failed are reported without being decoded.
// False when anything failed (reported).
bool CopyOne(Session& s, cab::CabinetReader& reader, const std::string& folder,
             const std::string& name, bool firstOfGroup) {
  s.skipThrough = 0;
  s.badFolders.clear();
  bool whole = true;
  for (;;) {
    s.opened = s.moved = false;
    s.position = 0;
    s.entriesSeen = s.ownStarts = 0;
    s.inMember = s.memberOpen = false;
    s.reported = false;
    s.shortRead = false;
    const cab::Status copied = reader.Copy(name.c_str(), folder.c_str(), s);
    if (copied.ok()) break;
    const int code = copied.code();
    if (!s.reported) {
      std::string why = code == cab::CAB_ERROR_CABINET_NOT_FOUND && s.lastOpenError
                            ? std::strerror(s.lastOpenError)
                            : FailureText(s, code);
      if (s.inMember)
        s.messages.push_back({OrderNow(s), MemberLabel(s, s.current.name) + ": " + why});
      else
        Report(s, s.cabinetLabel + ": " + why);
    }
    if (!s.inMember || s.moved) return false;
    whole = false;
    s.skipThrough = s.position;
    if (code != cab::CAB_ERROR_TARGET_FILE)
      s.badFolders.emplace(s.currentFolder, FailureText(s, code));
  }
  if (s.moved || s.silent) return whole;
  if (s.entriesSeen != s.layout.fileCount) {
    // The reader passes over entries whose folder the cabinet lacks.
    ++s.position;
    Report(s, s.cabinetLabel + ": " + std::to_string(s.layout.fileCount - s.entriesSeen) +
                  " file entries refer to folders that the cabinet does not have");
    return false;
  }
  if (firstOfGroup && s.ownStarts == 0 && s.ownHasPrevious) {
    ++s.position;
    Report(s, s.cabinetLabel + ": no member starts in this part of a cabinet set; " +
                  WhereMembersStart(s));
    return false;
  }
  return whole;
}

void CloseFiles(Session& s) {
  for (OpenFile& f : s.files)
    if (f.file && !f.shared) std::fclose(f.file);
  s.files.clear();
}

// Decodes the folders of a cabinet that is not part of a set on several
// threads, each with a reader and a fork of the sink of its own. Each
// thread walks the file list once and decodes the folders it reaches before
// the others, so a busy thread leaves the next folders to the others and
// the walks take time in proportion to the list. The messages are put back
// in the order of the file list; the forks are joined in the order of the
// threads.
bool CopyFoldersInParallel(Session& parent, const std::string& folder, const std::string& name,
                           std::unique_ptr<MemberSink> firstFork, int workers,
                           uint16_t folderCount) {
  std::vector<std::unique_ptr<MemberSink>> forks;
  forks.push_back(std::move(firstFork));
  while (static_cast<int>(forks.size()) < workers) forks.push_back(parent.sink->Fork());
  std::vector<Session> sessions(static_cast<size_t>(workers));
  std::vector<char> results(static_cast<size_t>(workers), 1);
  std::vector<std::atomic<bool>> claims(folderCount);
  auto work = [&](size_t w) {
    Session& s = sessions[w];
    s.options = parent.options;
    s.SetSink(*forks[w]);
    s.cabinetLabel = parent.cabinetLabel;
    s.walk = parent.walk;
    s.claims = &claims;
    s.claimed.assign(folderCount, 0);
    s.silent = w > 0;
    {
      cab::CabinetReader reader(s, 1, Allocate, Release);
      if (!CopyOne(s, reader, folder, name, true)) results[w] = 0;
    }
    CloseFiles(s);
  };
  std::vector<std::thread> threads;
  for (size_t w = 0; w < sessions.size(); ++w) threads.emplace_back(work, w);
  for (std::thread& t : threads) t.join();
  bool ok = true;
  for (size_t w = 0; w < sessions.size(); ++w) {
    for (Message& m : sessions[w].messages) parent.messages.push_back(std::move(m));
    parent.sink->Join(*forks[w]);
    ok = ok && results[w];
  }
  return ok;
}

// Walks one cabinet, found at base in path, and the cabinets of its set that
// follow it.
bool CopyCabinet(Session& s, const std::string& path, int64_t base) {
  s.embeddedPath = base != 0 ? path : std::string();
  s.embeddedBase = base;
  s.cabinetLabel =
      base != 0 ? Label(path) + " (cabinet at offset " + std::to_string(base) + ")" : Label(path);
  ++s.walk;
  fs::path p = PathFromUtf8(path);
  std::string folder = FolderPrefix(p);
  std::string name = Utf8FromPath(p.filename());
  s.setStarted = false;

  int jobs = s.options->jobs;
  if (jobs > 1 && base == 0 && !IsStandardInput(s, path)) {
    CabinetLayout layout = ReadLayout(s, path, 0);
    if (layout.valid && (layout.flags & 3) == 0 && layout.folderCount > 1) {
      int workers = std::min<int>(jobs, layout.folderCount);
      if (std::unique_ptr<MemberSink> fork = s.sink->Fork())
        return CopyFoldersInParallel(s, folder, name, std::move(fork), workers, layout.folderCount);
    }
  }

  cab::CabinetReader reader(s, 1, Allocate, Release);
  bool ok = CopyOne(s, reader, folder, name, true);
  // Each later cabinet of the set holds the files that start in it.
  while (ok && !s.nextName.empty()) {
    folder = s.nextFolder;
    name = s.nextName;
    if (!ResolveNextCabinet(s, static_cast<uint16_t>(s.ownIndex + 1), folder, name)) {
      ok = false;
      break;
    }
    s.cabinetLabel = folder + name;
    ++s.walk;
    ok = CopyOne(s, reader, folder, name, false);
  }
  return ok;
}

// Reads a cabinet header at base; true with the cabinet's size when it is one.
bool HeaderAt(Session& s, const std::string& path, int64_t base, uint32_t& size) {
  s.embeddedPath = path;
  s.embeddedBase = base;
  cab::CabinetReader reader(s, 1, Allocate, Release);
  intptr_t handle = s.Open(path.c_str());
  cab::CabinetSummary summary{};
  bool found = handle != cab::CabinetInput::kNoHandle && reader.IsCabinet(handle, summary).ok();
  if (handle != cab::CabinetInput::kNoHandle) s.Close(handle);
  s.embeddedPath.clear();
  size = summary.cabinetSize;
  return found;
}

// Walks every cabinet that the signature scan finds in path.
bool ScanForCabinets(Session& s, const std::string& path, int& found) {
  Input file = OpenInput(s, path);
  found = 0;
  if (!file) return false;
  std::vector<uint8_t> chunk(1 << 16);
  int64_t chunkStart = 0;
  int64_t resumeAt = 0;
  bool ok = true;
  for (;;) {
    if (SeekFile(file.get(), chunkStart, SEEK_SET) != 0) break;
    size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got < 4) break;
    int64_t nextChunk = chunkStart + static_cast<int64_t>(got) - 3;
    for (size_t i = 0; i + 4 <= got; ++i) {
      int64_t offset = chunkStart + static_cast<int64_t>(i);
      if (offset < resumeAt || std::memcmp(chunk.data() + i, "MSCF", 4) != 0) continue;
      uint32_t size = 0;
      if (!HeaderAt(s, path, offset, size)) continue;
      ++found;
      ok = CopyCabinet(s, path, offset) && ok;
      resumeAt = offset + (size > 4 ? size : 4);
      if (resumeAt > nextChunk) break;
    }
    chunkStart = std::max(nextChunk, resumeAt);
  }
  return found > 0 && ok;
}

bool StartsWithSignature(Session& s, const std::string& path) {
  Input file = OpenInput(s, path);
  char bytes[4];
  return file && SeekFile(file.get(), 0, SEEK_SET) == 0 &&
         std::fread(bytes, 1, 4, file.get()) == 4 && std::memcmp(bytes, "MSCF", 4) == 0;
}

// Says why path cannot be read, in the system's words; true when it can.
bool CheckReadable(Session& s, const std::string& path) {
  if (IsStandardInput(s, path)) return true;
  std::error_code ec;
  if (fs::is_directory(PathFromUtf8(path), ec)) {
    Report(s, Label(path) + ": " + std::strerror(EISDIR));
    return false;
  }
  Input file = OpenInput(s, path);
  if (!file) {
    Report(s, Label(path) + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool IsRegularFile(Session& s, const std::string& path) {
  std::error_code ec;
  return IsStandardInput(s, path) || fs::is_regular_file(PathFromUtf8(path), ec);
}

}  // namespace

std::vector<cab::CompressionMethod> FolderMethods(const std::string& path) {
  SessionOptions options;
  Session s;
  s.options = &options;
  std::vector<cab::CompressionMethod> methods;
  for (uint16_t type : ReadLayout(s, path, 0).types) methods.push_back(cab::MethodOfTypeWord(type));
  return methods;
}

std::vector<CabinetGroup> LinkCabinets(const std::vector<std::string>& paths, FILE* standardInput) {
  SessionOptions options;
  options.standardInput = standardInput;
  Session s;
  s.options = &options;
  std::vector<CabinetGroup> groups;
  CabinetLayout last;
  for (const std::string& path : paths) {
    CabinetLayout layout = ReadLayout(s, path, 0);
    bool joins = !groups.empty() && last.valid && layout.valid && (last.flags & 2) &&
                 (layout.flags & 1) && layout.setId == last.setId &&
                 layout.index == static_cast<uint16_t>(last.index + 1);
    if (joins)
      groups.back().following.push_back(path);
    else
      groups.push_back({path, {}});
    last = layout;
  }
  return groups;
}

bool RunCabinets(const std::string& path, const SessionOptions& options, MemberSink& sink,
                 std::vector<std::string>& errors) {
  Session s;
  s.options = &options;
  s.SetSink(sink);
  bool ok = CheckReadable(s, path);
  uint32_t size = 0;
  if (!ok) {
  } else if (HeaderAt(s, path, 0, size) || !IsRegularFile(s, path)) {
    ok = CopyCabinet(s, path, 0);
  } else {
    int found = 0;
    ok = ScanForCabinets(s, path, found);
    if (found == 0) {
      // Nothing embedded: let the reader say what is wrong with the header.
      if (StartsWithSignature(s, path))
        CopyCabinet(s, path, 0);
      else
        Report(s, Label(path) + ": no cabinet found");
    }
  }
  CloseFiles(s);
  sink.SetProblemLog(nullptr);
  std::stable_sort(s.messages.begin(), s.messages.end(),
                   [](const Message& a, const Message& b) { return a.order < b.order; });
  for (Message& m : s.messages) errors.push_back(std::move(m.text));
  return ok;
}

}  // namespace cabtool
