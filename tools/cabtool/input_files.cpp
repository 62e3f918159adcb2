#include "tools/cabtool/input_files.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <utility>

#include "cab/cab_writer.h"
#include "tools/cabtool/system_io.h"

namespace cabtool {

namespace fs = std::filesystem;

namespace {

// The MS-DOS date and time of a file time, in local time; kept within the
// years the format can hold.
void DosDateTime(fs::file_time_type when, uint16_t& date, uint16_t& time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(when)));
  std::tm local{};
#ifdef _WIN32
  // The C runtime of Windows XP has no localtime_s; its localtime keeps its
  // result per thread.
  const std::tm* converted = std::localtime(&seconds);
  if (converted) local = *converted;
#else
  const std::tm* converted = localtime_r(&seconds, &local);
#endif
  if (!converted || local.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    time = 0;
    return;
  }
  if (local.tm_year > 207) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);  // 2107-12-31 23:59:58
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                               local.tm_mday);
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// Whether a file of that name is one of the set's parts: OUT.cab, OUT2.cab,
// OUT3.cab and so on.
bool NamedAsPart(const fs::path& first, const fs::path& name, bool set) {
  const std::string text = Utf8FromPath(name.filename()), whole = Utf8FromPath(first.filename());
  if (text == whole) return true;
  const std::string stem = Utf8FromPath(first.stem()), extension = Utf8FromPath(first.extension());
  if (!set || text.size() <= stem.size() + extension.size() ||
      text.compare(0, stem.size(), stem) != 0 ||
      text.compare(text.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  const std::string number = text.substr(stem.size(), text.size() - stem.size() - extension.size());
  if (number.size() > 5 || number[0] == '0' ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const unsigned long index = std::stoul(number);
  return index >= 2 && index <= 65535;
}

class Walker {
 public:
  Walker(const InputOptions& options, InputFiles& inputs) : options_(options), inputs_(inputs) {
    std::error_code ec;
    outputFolder_ = fs::weakly_canonical(options.output, ec).parent_path();
  }

  bool Operand(const std::string& operand, std::string& error) {
    // Appended to the base folder, it would name the whole folder.
    if (operand.empty()) {
      error = "an empty path names no file";
      return false;
    }
    const fs::path shown = PathFromUtf8(operand);
    std::string name;
    for (const fs::path& part : OperandParts(shown))
      if (!Join(shown, Utf8FromPath(part), name)) return true;
    return Add(shown, name, error);
  }

 private:
  // The parts of an operand's stored name: none for the base folder itself
  // (its contents are named from it), those below the base for a path in it,
  // else its own last part.
  std::vector<fs::path> OperandParts(const fs::path& operand) const {
    fs::path full = (options_.base / operand).lexically_normal();
    // "dir/" and "dir/." name dir.
    if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
    fs::path relative = full.lexically_relative(options_.base);
    if (relative == ".") return {};
    if (relative.empty() || *relative.begin() == "..") relative = full.filename();
    return std::vector<fs::path>(relative.begin(), relative.end());
  }

  // Appends a part to a stored name. A backslash in it would split it into
  // folders (or make it reach out of them), so such a path is left out.
  bool Join(const fs::path& shown, const std::string& part, std::string& name) {
    if (part.find('\\') != std::string::npos) {
      Note(true, Utf8FromPath(shown) + ": left out: a backslash in \"" + part +
                     "\" would split the name into folders");
      return false;
    }
    name += name.empty() ? part : "\\" + part;
    return true;
  }

  void Note(bool failure, std::string text) { inputs_.notes.push_back({failure, std::move(text)}); }

  bool Add(const fs::path& shown, const std::string& name, std::string& error) {
    const fs::path real = options_.base / shown;
    std::error_code ec;
    // A link is followed; anything else is its own status, one call fewer.
    const fs::file_status own = fs::symlink_status(real, ec);
    const bool link = fs::is_symlink(own);
    const fs::file_status status = link ? fs::status(real, ec) : own;
    if (!fs::exists(status)) {
      std::error_code linkError;
      if (link) {
        if (ec == std::errc::too_many_symbolic_link_levels)
          Note(true,
               Utf8FromPath(shown) + ": left out: a link that leads round in a loop of links");
        else
          Note(true, Utf8FromPath(shown) + ": left out: a link to \"" +
                         Utf8FromPath(fs::read_symlink(real, linkError)) +
                         "\", which does not exist");
        return true;
      }
      error = Utf8FromPath(shown) + (ec && ec != std::errc::no_such_file_or_directory
                                         ? ": cannot be read: " + ec.message()
                                         : ": no such file or folder");
      return false;
    }
    if (fs::is_directory(status)) return AddFolder(shown, real, name, error);
    if (!fs::is_regular_file(status)) {
      error = Utf8FromPath(shown) + ": neither a file nor a folder";
      return false;
    }
    return AddFile(shown, real, name, status, link, error);
  }

  bool AddFolder(const fs::path& shown, const fs::path& real, const std::string& name,
                 std::string& error) {
    std::error_code ec;
    const fs::path canonical = CanonicalFolder(real, ec);
    auto ancestor = std::find_if(ancestors_.begin(), ancestors_.end(),
                                 [&](const auto& a) { return a.first == canonical; });
    if (!ec && ancestor != ancestors_.end()) {
      Note(false, Utf8FromPath(shown) + ": not followed: a link back to " +
                      Utf8FromPath(ancestor->second) + ", which is being stored");
      return true;
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path().filename());
    if (ec) {
      error = Utf8FromPath(shown) + ": cannot be read: " + ec.message();
      return false;
    }
    std::sort(entries.begin(), entries.end());
    ancestors_.emplace_back(canonical, shown);
    for (const fs::path& entry : entries) {
      const fs::path child = shown.lexically_normal() == "." ? entry : shown / entry;
      std::string below = name;
      if (Join(child, Utf8FromPath(entry), below) && !Add(child, below, error)) return false;
    }
    ancestors_.pop_back();
    return true;
  }

  bool AddFile(const fs::path& shown, const fs::path& real, std::string name,
               const fs::file_status& status, bool link, std::string& error) {
    std::error_code ec;
    const fs::path canonical =
        link ? fs::canonical(real, ec) : CanonicalFolder(real.parent_path(), ec) / real.filename();
    if (!ec && canonical.parent_path() == outputFolder_ &&
        NamedAsPart(options_.output, canonical, options_.set)) {
      Note(false, Utf8FromPath(shown) + ": not stored: it is " +
                      (canonical.filename() == options_.output.filename()
                           ? "the cabinet being written"
                           : "named as a part of the set being written"));
      return true;
    }
    if (options_.baseNamesOnly) {
      name.clear();
      if (!Join(shown, Utf8FromPath(shown.filename()), name)) return true;
    }
    InputFile file{real, name, fs::file_size(real, ec), 0, 0, cab::kCabAttributeArchive};
    const fs::file_time_type when = fs::last_write_time(real, ec);
    if (ec) {
      error = Utf8FromPath(shown) + ": cannot be read: " + ec.message();
      return false;
    }
    if (file.size > cab::kCabMaxMemberSize) {
      error = Utf8FromPath(shown) + ": " + std::to_string(file.size) +
              " bytes is too large for a cabinet (less than 4 GiB)";
      return false;
    }
    auto [first, added] = stored_.try_emplace(name, canonical, shown);
    if (!added) {
      if (first->second.first == canonical)
        Note(false, Utf8FromPath(shown) + ": given twice, stored once as " + name);
      else
        Note(true, Utf8FromPath(shown) + ": left out: " + Utf8FromPath(first->second.second) +
                       " is stored under the same name " + name);
      return true;
    }
    DosDateTime(when, file.date, file.time);
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
      file.attributes |= cab::kCabAttributeReadOnly;
    inputs_.files.push_back(std::move(file));
    return true;
  }

  // Resolved once for all the files in the folder: resolving each file's
  // path part by part again costs a call per part.
  fs::path CanonicalFolder(const fs::path& folder, std::error_code& ec) {
    auto known = canonicalFolders_.find(folder.native());
    if (known != canonicalFolders_.end()) {
      ec.clear();
      return known->second;
    }
    fs::path canonical = fs::canonical(folder, ec);
    if (!ec) canonicalFolders_.emplace(folder.native(), canonical);
    return canonical;
  }

  const InputOptions& options_;
  InputFiles& inputs_;
  fs::path outputFolder_;
  // The folders being walked: their canonical and shown paths.
  std::vector<std::pair<fs::path, fs::path>> ancestors_;
  // Each name stored: the canonical and shown paths of its file.
  std::map<std::string, std::pair<fs::path, fs::path>> stored_;
  std::map<fs::path::string_type, fs::path> canonicalFolders_;  // by the path as walked
};

}  // namespace

bool CollectInputFiles(const std::vector<std::string>& operands, const InputOptions& options,
                       InputFiles& inputs, std::string& error) {
  Walker walker(options, inputs);
  for (const std::string& operand : operands)
    if (!walker.Operand(operand, error)) return false;
  return true;
}

}  // namespace cabtool
