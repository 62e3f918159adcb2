/*
 * Runs the create command in stages: the arguments become Options, the paths are walked into a
 * flat list of Source records, and their data is streamed through a cab::CabinetWriter into
 * CabinetFiles. The list is complete before the writer exists, so a missing path or an oversized
 * file ends the run before anything is compressed. The steps after parsing return false with the
 * reason in error, which RunCreate prints. The exit status is 0 for success or help, 1 for a
 * failed run and 2 for a usage error.
 */
#include "tools/cabtool/create_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cab/cab_writer.h"
#include "cab/decoders.h"
#include "cab/encoders.h"
#include "tools/cabtool/cabinet_files.h"
#include "tools/cabtool/command_line.h"

namespace cabtool {

namespace fs = std::filesystem;

// Goes to stdout when help is asked for and to stderr when operands are lacking. The ranges it
// states are enforced by ParseMethod and ParseOptions, so they have to change together.
const char* const kCreateUsage =
    "usage: cabtool create [-m METHOD] [-l LEVEL] [-x] [-s SIZE] [-i SETID] OUT.cab PATH...\n"
    "\n"
    "Makes OUT.cab from the files and folders given (folders with everything\n"
    "below them, in name order). Members are named as the paths are given,\n"
    "relative to the current folder, with backslashes between folder parts;\n"
    "they keep their modification times and their read-only mark.\n"
    "\n"
    "  -m METHOD  compression: none, mszip (the default), lzx:W with a window\n"
    "             of 2^W bytes, W = 15 to 21, or quantum:W, W = 10 to 21\n"
    "  -l LEVEL   compression level, 1 (fastest) to 9 (smallest); default 6\n"
    "             (Quantum: 4, and its levels end at 7, which 8 and 9 are)\n"
    "  -x         LZX: no x86 call translation (which helps programs and costs\n"
    "             other data little; on by default)\n"
    "  -s SIZE    largest size of a cabinet, in bytes or with a suffix k or M;\n"
    "             members that do not fit make a set of cabinets, named OUT.cab,\n"
    "             OUT2.cab, OUT3.cab and so on beside it, a member continuing from\n"
    "             one into the next\n"
    "  -i SETID   the set's ID, 0 to 65535 (default 0)\n"
    "\n"
    "Options may come anywhere, with the value attached (-mlzx:21) or after\n"
    "them, or in long form: --method, --level, --no-call-translation, --size,\n"
    "--set-id; -- ends them.\n"
    "\n"
    "Nothing is written when a path cannot be read or a member is too large;\n"
    "an existing OUT.cab is replaced only by a complete cabinet.\n";

namespace {

void Error(const std::string& line) { std::fprintf(stderr, "cabtool: %s\n", line.c_str()); }

// ParseOptions overwrites only what the command line names; the rest keeps the defaults of the cab
// types.
struct Options {
  cab::CompressionChoice choice;
  cab::WriterSettings settings;
  fs::path output;
  std::vector<std::string> paths;
};

// Accepts plain decimal digits only: no sign, space or empty text. The cap of 19 digits keeps
// std::stoull from throwing, since the largest such number, 10^19 - 1, still fits in 64 bits.
// value is written even when it exceeds limit, so it counts only after a true result.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  value = std::stoull(text);
  return value <= limit;
}

// Splits the text at its first colon, so "lzx:21" gives the name "lzx" and the parameter "21", and
// looks the name up in kMethods. choice.method is set before the window is checked; after a false
// result choice must not be used.
bool ParseMethod(const std::string& text, cab::CompressionChoice& choice, std::string& error) {
  std::string name = text.substr(0, text.find(':'));
  std::string parameter = text.size() > name.size() ? text.substr(name.size() + 1) : "";
  struct Known {
    const char* name;
    int method;
    int lowestWindow, highestWindow;  // 0: takes no window
  };
  static const Known kMethods[] = {{"none", cab::kMethodStored, 0, 0},
                                   {"mszip", cab::kMethodMszip, 0, 0},
                                   {"quantum", cab::kMethodQuantum, 10, 21},
                                   {"lzx", cab::kMethodLzx, 15, 21}};
  for (const Known& known : kMethods) {
    if (name != known.name) continue;
    choice.method = known.method;
    if (known.lowestWindow == 0) {
      // Comparing lengths instead of testing parameter also refuses "mszip:", where a colon stands
      // with nothing behind it.
      if (text.size() == name.size()) return true;
      error = "method " + name + " takes no window size";
      return false;
    }
    uint64_t window = 0;
    // The limit of 99 merely bounds the parse; the table's range decides, so "lzx:14" and "lzx:22"
    // both fail here.
    if (!ParseNumber(parameter, 99, window) || window < uint64_t(known.lowestWindow) ||
        window > uint64_t(known.highestWindow)) {
      error = "method " + name + " needs a window size " + std::to_string(known.lowestWindow) +
              " to " + std::to_string(known.highestWindow) + ", as in " + name + ":" +
              std::to_string(known.highestWindow);
      return false;
    }
    choice.windowBits = static_cast<int>(window);
    return true;
  }
  error = "unknown method \"" + text + "\" (none, mszip, lzx:15 to lzx:21 or quantum:10 to quantum:21)";
  return false;
}

// Takes its text by value because the suffix is cut off before the digits are parsed. The product
// cannot overflow 64 bits, as value is below 2^32 and unit at most 2^20, so it can be compared
// with the 32-bit limit: "4095M" passes, "4096M" is exactly 2^32 and fails. A lower-case "m" is no
// suffix and fails as a non-digit.
bool ParseSize(std::string text, uint32_t& size) {
  uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) unit = 1024;
  if (!text.empty() && text.back() == 'M') unit = 1024 * 1024;
  if (unit != 1) text.pop_back();
  uint64_t value = 0;
  if (!ParseNumber(text, 0xFFFFFFFFu, value) || value * unit > 0xFFFFFFFFu || value == 0) return false;
  size = static_cast<uint32_t>(value * unit);
  return true;
}

// 0: parsed; 1: the help was shown; 2: a usage error, reported. The
// options follow the tool's conventions: anywhere, values attached or
// following, long names, "--".
int ParseOptions(int argc, char** argv, Options& options) {
  // The switch below goes by the short letter, which long forms share, so an entry added here
  // needs a letter of its own and a case.
  static const std::vector<OptionDefinition> kDefinitions = {
      {'h', "help", false}, {'x', "no-call-translation", false}, {'m', "method", true},
      {'l', "level", true}, {'s', "size", true},                 {'i', "set-id", true}};
  ParsedArguments parsed;
  std::string error;
  // argv[0] is parsed like the others, so the caller must pass the arguments without the command's
  // own name.
  if (!ParseArguments(std::vector<std::string>(argv, argv + argc), kDefinitions, parsed, error)) {
    Error(error);
    std::fputs("Try 'cabtool create --help' for more information.\n", stderr);
    return 2;
  }
  // Options take effect in the order given. Help returns at once, before the operands are counted,
  // but a bad value ahead of it is reported first.
  for (const ParsedOption& option : parsed.options) {
    const std::string& value = option.value;
    uint64_t number = 0;
    switch (option.definition->shortName) {
      case 'h':
        std::fputs(kCreateUsage, stdout);
        return 1;
      case 'x':
        options.choice.callTranslation = false;
        break;
      case 'm':
        if (!ParseMethod(value, options.choice, error)) {
          Error(error);
          return 2;
        }
        break;
      case 'l':
        if (!ParseNumber(value, 9, number) || number == 0) {
          Error("the level must be 1 to 9, not \"" + value + "\"");
          return 2;
        }
        options.choice.level = static_cast<int>(number);
        break;
      case 's':
        if (!ParseSize(value, options.settings.maxCabinetSize)) {
          Error("the cabinet size must be a number of bytes, with k or M, not \"" + value + "\"");
          return 2;
        }
        break;
      case 'i':
        if (!ParseNumber(value, 0xFFFF, number)) {
          Error("the set ID must be 0 to 65535, not \"" + value + "\"");
          return 2;
        }
        options.settings.setId = static_cast<uint16_t>(number);
        break;
    }
  }
  if (parsed.operands.size() < 2) {
    std::fputs(kCreateUsage, stderr);
    return 2;
  }
  options.output = parsed.operands.front();
  options.paths.assign(parsed.operands.begin() + 1, parsed.operands.end());
  return 0;
}

// One file to be stored, with its metadata as read while the paths were walked; the data is read
// later, by AddMember.
struct Source {
  fs::path path;
  std::string name;
  uint64_t size;
  uint16_t date, time, attributes;
};

// The MS-DOS date and time of a file time, in local time; kept within the
// years the format can hold.
void DosDateTime(fs::file_time_type when, uint16_t& date, uint16_t& time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(when)));
  std::tm local{};
  if (!localtime_r(&seconds, &local) || local.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    time = 0;
    return;
  }
  if (local.tm_year > 207) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);  // 2107-12-31 23:59:58
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  // The date packs years since 1980, month and day into 7, 4 and 5 bits; the time packs hours,
  // minutes and two-second steps into 5, 6 and 5. tm_year counts from 1900 and tm_mon from 0,
  // hence - 80 and + 1. 2024-03-15 13:45:30 becomes 0x586F and 0x6DAF; an odd second is rounded
  // down.
  date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// The stored name of a path: as given, relative to the current folder, or
// from its own folder on when it lies outside.
std::string StoredName(const fs::path& path) {
  // Works on the text of the path alone, apart from asking for the current folder. With /home/u as
  // that folder, "/home/u/docs/a.txt" becomes "docs\a.txt" and "../b.txt" becomes "b.txt".
  fs::path name = path.lexically_normal();
  if (name.is_absolute()) name = name.lexically_relative(fs::current_path());
  // Has to follow the step above, which turns an absolute path outside the current folder into one
  // that starts with "..". The whole first part is compared, so a file called "..notes" keeps its
  // name.
  if (name.empty() || *name.begin() == "..") name = path.lexically_normal().filename();
  std::string text = name.generic_string();
  if (text.rfind("./", 0) == 0) text.erase(0, 2);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Adds a file, or everything below a folder by calling itself with the name extended by a
// backslash and the entry's name. Only files become members, so an empty folder leaves no trace.
// fs::status follows symbolic links, so a link is stored as what it points to. The first failure
// stops the walk, with sources partly filled.
bool AddSource(const fs::path& path, const std::string& name, std::vector<Source>& sources,
               std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    error = path.string() + ": no such file or folder";
    return false;
  }
  if (fs::is_directory(status)) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    // An error in opening or advancing the iterator ends the loop like a normal end would; without
    // this test a half-read folder would pass as complete.
    if (ec) {
      error = path.string() + ": cannot be read: " + ec.message();
      return false;
    }
    // Directory iteration has no defined order; sorting makes the member order repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    for (const fs::path& entry : entries) {
      if (!AddSource(entry, name + "\\" + entry.filename().string(), sources, error)) return false;
    }
    return true;
  }
  if (!fs::is_regular_file(status)) {
    error = path.string() + ": neither a file nor a folder";
    return false;
  }
  Source source{path, name, fs::file_size(path, ec), 0, 0, cab::kCabAttributeArchive};
  fs::file_time_type when = fs::last_write_time(path, ec);
  if (ec) {
    error = path.string() + ": cannot be read: " + ec.message();
    return false;
  }
  DosDateTime(when, source.date, source.time);
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
    source.attributes |= cab::kCabAttributeReadOnly;
  if (source.size > cab::kCabMaxMemberSize) {
    error = path.string() + ": " + std::to_string(source.size) +
            " bytes is too large for a cabinet (4 GiB at most)";
    return false;
  }
  sources.push_back(std::move(source));
  return true;
}

// Lends the writer a callback that reads from the open file. The callback refers to the local
// file, so it may run only until writer.AddMember returns. Keeping that result in ok lets the file
// be closed on success and failure alike.
bool AddMember(cab::CabinetWriter& writer, const Source& source, std::string& error) {
  std::FILE* file = std::fopen(source.path.c_str(), "rb");
  if (!file) {
    error = source.path.string() + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  cab::MemberEntry member{source.name, source.size, source.date, source.time, source.attributes,
                          [&](uint8_t* buffer, uint32_t count, uint32_t& got, std::string& reason) {
                            got = static_cast<uint32_t>(std::fread(buffer, 1, count, file));
                            // Zero bytes without a stream error is the end of the file and counts
                            // as success. Bytes read before an error are still handed over; the
                            // stream's error flag stays set, so a later call that gets nothing
                            // fails.
                            if (got == 0 && std::ferror(file)) {
                              reason = std::string("cannot be read: ") + std::strerror(errno);
                              return false;
                            }
                            return true;
                          }};
  bool ok = writer.AddMember(member, error);
  std::fclose(file);
  return ok;
}

}  // namespace

int RunCreate(int argc, char** argv) {
  Options options;
  if (int parsed = ParseOptions(argc, argv, options); parsed != 0) return parsed == 1 ? 0 : parsed;
  std::string error;
  std::vector<Source> sources;
  for (const std::string& path : options.paths) {
    if (!AddSource(path, StoredName(path), sources, error)) {
      Error(error);
      return 1;
    }
  }
  const fs::path first = options.output;
  // Captures first by value, so the function stays valid wherever the settings are copied. It
  // yields the bare file name, without the output's folder, and must be set before the writer is
  // built from the settings.
  options.settings.cabinetName = [first](uint16_t index) {
    return CabinetFiles::PartPath(first, index).filename().string();
  };
  // Declared ahead of the writer that is given it, so it is destroyed after the writer.
  CabinetFiles files(first);
  cab::CabinetWriter writer(files, options.settings);
  // Called once, before any member, so the one compression choice applies to all of them.
  bool ok = writer.StartFolder(options.choice, error);
  for (size_t i = 0; ok && i < sources.size(); ++i) ok = AddMember(writer, sources[i], error);
  // The && chain keeps the order and stops at the first failure: Commit runs only after each
  // member was added and Finish succeeded, and error still holds the message of the step that
  // failed.
  ok = ok && writer.Finish(error) && files.Commit(error);
  if (!ok) {
    Error(error);
    return 1;
  }
  return 0;
}

}  // namespace cabtool
