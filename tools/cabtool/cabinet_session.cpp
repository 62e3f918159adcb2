#include "tools/cabtool/cabinet_session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "cab/cab_reader.h"

namespace cabtool {
namespace {

constexpr intptr_t kSinkHandle = 1;
constexpr intptr_t kFirstFileHandle = 3;

struct OpenFile {
  FILE* file = nullptr;
  int64_t base = 0;
};

// What the tool reads of a cabinet header itself: the counts and the
// compression type words of the folders (for listing).
struct CabinetLayout {
  uint16_t folderCount = 0;
  uint16_t fileCount = 0;
  std::vector<uint16_t> types;  // empty when the folder table cannot be read
};

// What the reader's callbacks work on; they are plain functions, so the one
// session that runs at a time is reached through this pointer.
struct Session {
  const SessionOptions* options;
  MemberSink* sink;
  std::vector<std::string>* errors;
  std::vector<OpenFile> files;
  std::string embeddedPath;  // the file that holds an embedded cabinet...
  int64_t embeddedBase = 0;  // ...and where in it the cabinet starts
  std::string lastOpened;
  std::string cabinetLabel;  // the cabinet being walked, for messages
  CabinetLayout layout;      // of the cabinet opened last
  uint16_t firstIndex = 0;   // set index of the set's first cabinet walked
  bool setStarted = false;
  bool opened = false;       // the copy has opened its own cabinet
  bool moved = false;        // the copy has moved into a next cabinet
  std::string nextName;      // the next cabinet that the copy's own cabinet names
  std::string nextFolder;
  uint16_t ownIndex = 0;
  int entriesSeen = 0;       // file entries notified from the copy's own cabinet
  std::string member;        // the member being written, empty when none
  bool memberOpen = false;
  bool reported = false;     // a failure has been described already
};

Session* g_session = nullptr;

void Report(const std::string& line) {
  g_session->errors->push_back(line);
  g_session->reported = true;
}

OpenFile* FileOf(intptr_t handle) {
  size_t index = static_cast<size_t>(handle - kFirstFileHandle);
  if (handle < kFirstFileHandle || index >= g_session->files.size()) return nullptr;
  OpenFile* f = &g_session->files[index];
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

intptr_t OpenCallback(const char* path, int flags, int) {
  if (flags & (cab::kCabOpenWriteOnly | cab::kCabOpenReadWrite | cab::kCabOpenCreate)) return -1;
  FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  OpenFile entry{file, path == g_session->embeddedPath ? g_session->embeddedBase : 0};
  if (entry.base != 0 && std::fseek(file, static_cast<long>(entry.base), SEEK_SET) != 0) {
    std::fclose(file);
    return -1;
  }
  g_session->lastOpened = path;
  auto& files = g_session->files;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].file) {
      files[i] = entry;
      return kFirstFileHandle + static_cast<intptr_t>(i);
    }
  }
  files.push_back(entry);
  return kFirstFileHandle + static_cast<intptr_t>(files.size() - 1);
}

uint32_t ReadCallback(intptr_t handle, void* buffer, uint32_t count) {
  OpenFile* f = FileOf(handle);
  if (!f) return UINT32_MAX;
  size_t got = std::fread(buffer, 1, count, f->file);
  if (got < count && std::ferror(f->file)) return UINT32_MAX;
  return static_cast<uint32_t>(got);
}

uint32_t WriteCallback(intptr_t handle, const void* buffer, uint32_t count) {
  if (handle != kSinkHandle) return 0;
  return g_session->sink->Write(buffer, count) ? count : 0;
}

int CloseCallback(intptr_t handle) {
  if (handle == kSinkHandle) {
    // The reader closes an output itself only when the member failed.
    if (g_session->memberOpen) g_session->sink->Abandon();
    g_session->memberOpen = false;
    return 0;
  }
  OpenFile* f = FileOf(handle);
  if (!f) return -1;
  int rc = std::fclose(f->file);
  f->file = nullptr;
  return rc == 0 ? 0 : -1;
}

int32_t SeekCallback(intptr_t handle, int32_t distance, int origin) {
  OpenFile* f = FileOf(handle);
  if (!f) return -1;
  int64_t target = origin == 0 ? f->base + distance : std::ftell(f->file) + int64_t{distance};
  if (target < f->base || std::fseek(f->file, static_cast<long>(target), SEEK_SET) != 0)
    return -1;
  int64_t position = target - f->base;
  return position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool SkipName(FILE* file) {
  for (int i = 0; i < 256; ++i) {
    int c = std::fgetc(file);
    if (c == EOF) return false;
    if (c == 0) return true;
  }
  return false;
}

CabinetLayout ReadLayout(const std::string& path, int64_t base) {
  CabinetLayout layout;
  std::vector<uint16_t>& types = layout.types;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file || std::fseek(file.get(), static_cast<long>(base), SEEK_SET) != 0) return layout;
  uint8_t header[36];
  if (std::fread(header, 1, 36, file.get()) != 36) return layout;
  layout.folderCount = Get16(header + 26);
  layout.fileCount = Get16(header + 28);
  uint16_t flags = Get16(header + 30);
  int folderReserve = 0;
  if (flags & 4) {
    uint8_t sizes[4];
    if (std::fread(sizes, 1, 4, file.get()) != 4) return layout;
    folderReserve = sizes[2];
    if (std::fseek(file.get(), Get16(sizes), SEEK_CUR) != 0) return layout;
  }
  int names = ((flags & 1) ? 2 : 0) + ((flags & 2) ? 2 : 0);
  for (int i = 0; i < names; ++i)
    if (!SkipName(file.get())) return layout;
  for (uint16_t i = 0; i < Get16(header + 26); ++i) {
    uint8_t entry[8];
    if (std::fread(entry, 1, 8, file.get()) != 8 ||
        std::fseek(file.get(), folderReserve, SEEK_CUR) != 0)
      break;
    types.push_back(Get16(entry + 6));
  }
  return layout;
}

int MethodOf(uint16_t folderIndex) {
  const auto& types = g_session->layout.types;
  if (types.empty()) return -1;
  if (folderIndex == 0xFFFD) return types.front() & 0x0F;
  if (folderIndex == 0xFFFE || folderIndex == 0xFFFF) return types.back() & 0x0F;
  return folderIndex < types.size() ? types[folderIndex] & 0x0F : -1;
}

void CopyInto(char* buffer, const std::string& text) {
  size_t n = std::min(text.size(), size_t{cab::kCabNameBufferSize - 1});
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Finds the cabinet of the set with the given index that follows the one in
// folder: from the list given, or by the name its predecessor's header gives,
// looked up in that folder without regard to letter case. False (reported)
// when there is none.
bool ResolveNextCabinet(uint16_t index, std::string& folder, std::string& name) {
  Session& s = *g_session;
  const auto& following = s.options->followingCabinets;
  if (!following.empty()) {
    size_t position = static_cast<uint16_t>(index - s.firstIndex - 1);
    if (position >= following.size()) {
      Report(s.cabinetLabel + ": the cabinet set continues beyond the cabinets given");
      return false;
    }
    std::filesystem::path next(following[position]);
    folder = next.parent_path().string();
    if (!folder.empty()) folder += '/';
    name = next.filename().string();
    return true;
  }
  if (name.empty()) {
    Report(s.cabinetLabel + ": the data continue in a next cabinet, but none is named");
    return false;
  }
  if (name.find_first_of("/\\:") != std::string::npos || name == "..") {
    Report(s.cabinetLabel + ": refusing the next cabinet \"" + name +
           "\", which names another folder");
    return false;
  }
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    std::string candidate = entry.path().filename().string();
    if (SameNameNoCase(candidate, name)) {
      name = candidate;
      break;
    }
  }
  return true;
}

intptr_t FindNextCabinet(cab::CabNotification* n) {
  Session& s = *g_session;
  if (n->errorCode != cab::CAB_ERROR_NONE) {
    Report(s.cabinetLabel + ": cannot continue into the next cabinet \"" + n->text1 +
           "\": " + CabErrorText(n->errorCode));
    return -1;
  }
  std::string folder = n->text3, name = n->text1;
  if (!ResolveNextCabinet(n->cabinetIndex, folder, name)) return -1;
  CopyInto(n->text3, folder);
  CopyInto(n->text1, name);
  s.moved = true;
  return 0;
}

intptr_t OnNotification(cab::CabNotificationKind kind, cab::CabNotification* n) {
  Session& s = *g_session;
  switch (kind) {
    case cab::CabinetOpened:
      s.layout = ReadLayout(s.lastOpened, s.lastOpened == s.embeddedPath ? s.embeddedBase : 0);
      if (!s.opened) {
        s.opened = true;
        if (!s.setStarted) s.firstIndex = n->cabinetIndex;
        s.setStarted = true;
        s.nextName = n->text1;
        s.nextFolder = n->text3;
        s.ownIndex = n->cabinetIndex;
        if (s.layout.folderCount == 0 || s.layout.fileCount == 0) {
          Report(s.cabinetLabel + ": the cabinet holds no " +
                 (s.layout.fileCount == 0 ? "files" : "folders"));
          return -1;
        }
      }
      return 0;
    case cab::ContinuedFile:
    case cab::FileStart: {
      if (!s.moved) ++s.entriesSeen;
      if (n->text1[0] == '\0') {
        Report(s.cabinetLabel + ": a member has no name");
        return -1;
      }
      if (kind == cab::ContinuedFile) return 0;
      MemberInfo member{n->text1,      static_cast<uint32_t>(n->size), n->date, n->time,
                        n->attributes, MethodOf(n->folderIndex)};
      if (!s.sink->Begin(member)) return 0;
      s.member = member.name;
      s.memberOpen = true;
      return kSinkHandle;
    }
    case cab::FileDone: {
      s.memberOpen = false;
      bool kept = s.sink->End();
      if (!kept) Report(s.cabinetLabel + ": " + s.member + ": cannot finish the output file");
      s.member.clear();
      return kept ? 1 : 0;
    }
    case cab::NeedNextCabinet:
      return FindNextCabinet(n);
    default:
      return 0;
  }
}

cab::CabReader* NewReader(cab::CabError& error) {
  return cab::CabCreate(Allocate, Release, OpenCallback, ReadCallback, WriteCallback,
                        CloseCallback, SeekCallback, 1, &error);
}

// One CabCopy of the cabinet folder + name; reports why it failed.
bool CopyOne(cab::CabReader* reader, cab::CabError& error, const std::string& folder,
             const std::string& name) {
  Session& s = *g_session;
  s.opened = s.moved = false;
  s.entriesSeen = 0;
  s.member.clear();
  s.reported = false;
  bool ok = cab::CabCopy(reader, name.c_str(), folder.c_str(), 0, OnNotification, nullptr,
                         nullptr);
  if (!ok && !s.reported) {
    std::string where = s.member.empty() ? s.cabinetLabel : s.cabinetLabel + ": " + s.member;
    Report(where + ": " + CabErrorText(error.code));
  }
  if (ok && !s.moved && s.entriesSeen != s.layout.fileCount) {
    // The reader passes over entries whose folder the cabinet lacks.
    Report(s.cabinetLabel + ": " + std::to_string(s.layout.fileCount - s.entriesSeen) +
           " file entries refer to folders that the cabinet does not have");
    ok = false;
  }
  return ok;
}

// Walks one cabinet, found at base in path, and the cabinets of its set that
// follow it.
bool CopyCabinet(const std::string& path, int64_t base) {
  Session& s = *g_session;
  s.embeddedPath = base != 0 ? path : std::string();
  s.embeddedBase = base;
  cab::CabError error{};
  cab::CabReader* reader = NewReader(error);
  if (!reader) {
    Report(path + ": " + CabErrorText(error.code));
    return false;
  }
  std::filesystem::path p(path);
  std::string folder = p.parent_path().string();
  if (!folder.empty()) folder += '/';
  std::string name = p.filename().string();
  s.cabinetLabel = base != 0 ? path + " (cabinet at offset " + std::to_string(base) + ")" : path;
  s.setStarted = false;
  bool ok = CopyOne(reader, error, folder, name);
  // Each later cabinet of the set holds the files that start in it.
  while (ok && !s.nextName.empty()) {
    folder = s.nextFolder;
    name = s.nextName;
    if (!ResolveNextCabinet(static_cast<uint16_t>(s.ownIndex + 1), folder, name)) {
      ok = false;
      break;
    }
    s.cabinetLabel = folder + name;
    ok = CopyOne(reader, error, folder, name);
  }
  cab::CabDestroy(reader);
  return ok;
}

// Reads a cabinet header at base; true with the cabinet's size when it is one.
bool HeaderAt(const std::string& path, int64_t base, uint32_t& size) {
  Session& s = *g_session;
  s.embeddedPath = path;
  s.embeddedBase = base;
  cab::CabError error{};
  cab::CabReader* reader = NewReader(error);
  if (!reader) return false;
  intptr_t handle = OpenCallback(path.c_str(), cab::kCabOpenBinary, 0);
  cab::CabinetSummary summary{};
  bool found = handle != -1 && cab::CabIsCabinet(reader, handle, &summary);
  if (handle != -1) CloseCallback(handle);
  cab::CabDestroy(reader);
  s.embeddedPath.clear();
  size = summary.cabinetSize;
  return found;
}

// Walks every cabinet that the signature scan finds in path.
bool ScanForCabinets(const std::string& path, int& found) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    Report(path + ": " + CabErrorText(cab::CAB_ERROR_CABINET_NOT_FOUND));
    return false;
  }
  std::vector<uint8_t> chunk(1 << 16);
  int64_t chunkStart = 0;
  int64_t resumeAt = 0;
  bool ok = true;
  found = 0;
  for (;;) {
    if (std::fseek(file.get(), static_cast<long>(chunkStart), SEEK_SET) != 0) break;
    size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got < 4) break;
    int64_t nextChunk = chunkStart + static_cast<int64_t>(got) - 3;
    for (size_t i = 0; i + 4 <= got; ++i) {
      int64_t offset = chunkStart + static_cast<int64_t>(i);
      if (offset < resumeAt || std::memcmp(chunk.data() + i, "MSCF", 4) != 0) continue;
      uint32_t size = 0;
      if (!HeaderAt(path, offset, size)) continue;
      ++found;
      ok = CopyCabinet(path, offset) && ok;
      resumeAt = offset + (size > 4 ? size : 4);
      if (resumeAt > nextChunk) break;
    }
    chunkStart = std::max(nextChunk, resumeAt);
  }
  return found > 0 && ok;
}

bool StartsWithSignature(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  char bytes[4];
  return file && std::fread(bytes, 1, 4, file.get()) == 4 && std::memcmp(bytes, "MSCF", 4) == 0;
}

}  // namespace

std::vector<int> FolderMethods(const std::string& path) {
  std::vector<int> methods;
  for (uint16_t type : ReadLayout(path, 0).types) methods.push_back(type & 0x0F);
  return methods;
}

const char* CabErrorText(int code) {
  switch (code) {
    case cab::CAB_ERROR_CABINET_NOT_FOUND:
      return "cannot open the cabinet";
    case cab::CAB_ERROR_NOT_A_CABINET:
      return "not a cabinet";
    case cab::CAB_ERROR_UNKNOWN_VERSION:
      return "unknown cabinet version";
    case cab::CAB_ERROR_CORRUPT:
      return "the cabinet is damaged";
    case cab::CAB_ERROR_NO_MEMORY:
      return "out of memory";
    case cab::CAB_ERROR_BAD_COMPRESSION:
      return "unsupported compression method";
    case cab::CAB_ERROR_DECODER:
      return "the compressed data are damaged";
    case cab::CAB_ERROR_TARGET_FILE:
      return "cannot write the output file";
    case cab::CAB_ERROR_RESERVE_MISMATCH:
      return "the next cabinet does not match this one";
    case cab::CAB_ERROR_WRONG_CABINET:
      return "the next cabinet belongs to another set";
    case cab::CAB_ERROR_USER_ABORT:
      return "stopped";
    default:
      return "unknown error";
  }
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '\\' ? '/' : a[i];
    char y = b[i] == '\\' ? '/' : b[i];
    if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y)))
      return false;
  }
  return true;
}

bool SanitizeMemberName(const std::string& stored, std::string& safe) {
  bool removed = false;
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part.empty()) {
    } else if (part == "." || part == "..") {
      removed = true;
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  size_t start = 0;
  if (stored.size() >= 2 && std::isalpha(static_cast<unsigned char>(stored[0])) &&
      stored[1] == ':') {
    start = 2;
    removed = true;
  }
  if (start < stored.size() && (stored[start] == '/' || stored[start] == '\\')) removed = true;
  for (size_t i = start; i < stored.size(); ++i) {
    char c = stored[i];
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  safe.clear();
  for (const std::string& p : parts) {
    if (!safe.empty()) safe += '/';
    safe += p;
  }
  if (safe.empty()) {
    safe.assign(1, '_');
    removed = true;
  }
  return removed;
}

bool RunCabinets(const std::string& path, const SessionOptions& options, MemberSink& sink,
                 std::vector<std::string>& errors) {
  Session session;
  session.options = &options;
  session.sink = &sink;
  session.errors = &errors;
  g_session = &session;
  uint32_t size = 0;
  bool ok;
  if (HeaderAt(path, 0, size) || !std::filesystem::is_regular_file(path)) {
    ok = CopyCabinet(path, 0);
  } else {
    int found = 0;
    ok = ScanForCabinets(path, found);
    if (found == 0) {
      // Nothing embedded: let the reader say what is wrong with the header.
      if (StartsWithSignature(path))
        CopyCabinet(path, 0);
      else
        Report(path + ": no cabinet found");
    }
  }
  for (OpenFile& f : session.files)
    if (f.file) std::fclose(f.file);
  g_session = nullptr;
  return ok;
}

}  // namespace cabtool
