#include "platform/posix/folder_match.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace pellumbra {
namespace {

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

using FolderId = std::pair<dev_t, ino_t>;
using Names = std::multimap<std::string, std::string>;  // by the folded name

// The folder's change times when its names were last known to be complete:
// a change by anyone else (or a new folder that got a removed one's inode)
// moves them, and the folder is read again.
struct Stamp {
  timespec modified, changed;
  bool operator==(const Stamp& other) const {
    return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

Stamp StampOf(const struct stat& st) { return {st.st_mtim, st.st_ctim}; }

struct KnownFolder {
  Names names;
  Stamp stamp;
};

// Every folder met, shared by the threads of a run.
std::mutex g_lock;
std::map<FolderId, KnownFolder> g_folders;

// The names of the folder, read on first use and again after a change not
// noted here; nullptr when it cannot be read. Called with g_lock held.
Names* NamesOf(int folder) {
  struct stat st;
  if (::fstat(folder, &st) != 0) return nullptr;
  const FolderId id{st.st_dev, st.st_ino};
  auto known = g_folders.find(id);
  if (known != g_folders.end() && known->second.stamp == StampOf(st)) return &known->second.names;
  int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!dir) {
    if (copy >= 0) ::close(copy);
    return nullptr;
  }
  KnownFolder& entry = g_folders[id];
  entry.names.clear();
  entry.stamp = StampOf(st);
  while (const dirent* found = ::readdir(dir)) {
    const std::string name = found->d_name;
    if (name != "." && name != "..") entry.names.emplace(Folded(name), name);
  }
  ::closedir(dir);
  return &entry.names;
}

bool Present(int folder, const std::string& name, struct stat* st = nullptr) {
  struct stat own;
  return ::fstatat(folder, name.c_str(), st ? st : &own, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::string MatchInFolder(int folder, const std::string& name) {
  if (Present(folder, name)) return name;
  std::lock_guard<std::mutex> hold(g_lock);
  Names* names = NamesOf(folder);
  if (!names) return name;
  auto [first, last] = names->equal_range(Folded(name));
  for (auto it = first; it != last;) {
    // Gone since it was seen: forgotten.
    if (Present(folder, it->second)) return it->second;
    it = names->erase(it);
  }
  return name;
}

bool NamedExactly(int folder, const std::string& name) {
  // Where another letter case of the name is no other entry, the file system
  // folds case; only then can the entry's own name differ from name.
  std::string other = name;
  for (char& c : other) {
    const unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
  }
  struct stat entry, alias;
  if (other == name || !Present(folder, name, &entry) || !Present(folder, other, &alias) ||
      entry.st_dev != alias.st_dev || entry.st_ino != alias.st_ino)
    return true;
  std::lock_guard<std::mutex> hold(g_lock);
  Names* names = NamesOf(folder);
  if (!names) return true;
  auto [first, last] = names->equal_range(Folded(name));
  for (auto it = first; it != last; ++it)
    if (it->second == name) return true;
  return first == last;  // not seen: made since by someone else
}

void NoteInFolder(int folder, const std::string& name) {
  std::lock_guard<std::mutex> hold(g_lock);
  struct stat st;
  if (::fstat(folder, &st) != 0) return;
  auto known = g_folders.find({st.st_dev, st.st_ino});
  if (known == g_folders.end()) return;  // read in full when first needed
  // The entry just made is the change the folder's times show.
  known->second.stamp = StampOf(st);
  Names& names = known->second.names;
  auto [first, last] = names.equal_range(Folded(name));
  for (auto it = first; it != last; ++it)
    if (it->second == name) return;
  names.emplace(Folded(name), name);
}

}  // namespace pellumbra
