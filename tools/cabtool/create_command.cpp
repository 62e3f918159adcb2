/*
 * Runs the create command: arguments become Options, the paths are collected into a list of input
 * files, and each file is fed through a cab::CabinetWriter into a CabinetFiles, which is committed
 * last. Option values and the member count are checked before the writer exists. From then on one
 * cab::Status carries the outcome, and the first failure skips the remaining members, Finish and
 * Commit. The exit code is 0 for success or help, 1 for a failed or incomplete run and 2 for a
 * usage error.
 */
#include "tools/cabtool/create_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cab/cab_writer.h"
#include "cab/decoders.h"
#include "cab/encoders.h"
#include "tools/cabtool/cabinet_files.h"
#include "tools/cabtool/command_line.h"
#include "tools/cabtool/input_files.h"
#include "tools/cabtool/progress_meter.h"
#include "tools/cabtool/read_ahead.h"
#include "tools/cabtool/system_io.h"

namespace cabtool {

namespace fs = std::filesystem;

// Goes to stdout for --help and to stderr when fewer than two operands are given. The ranges
// quoted here are enforced by kMethods and the limits in ParseOptions, so the two must change
// together.
const char* const kCreateUsage =
    "usage: cabtool create [-m METHOD] [-l LEVEL] [-x] [-s SIZE] [-i SETID] [-j N] [-v | -q]\n"
    "                      [--nopath] [-C DIR] OUT.cab PATH...\n"
    "\n"
    "Makes OUT.cab from the files and folders given (folders with everything\n"
    "below them, in name order, links followed). Members are named as the paths\n"
    "lie below the current folder, with backslashes between folder parts; a\n"
    "path outside it is named from its own last part on (../other/x.txt as\n"
    "x.txt, .. by the name of the folder above). They keep their modification\n"
    "times and their read-only mark.\n"
    "\n"
    "  -m METHOD  compression: none, mszip (the default), lzx:W with a window\n"
    "             of 2^W bytes, W = 15 to 21, or quantum:W, W = 10 to 21\n"
    "  -l LEVEL   compression level, 1 (fastest) to 9 (smallest); default 6\n"
    "             (Quantum: 4, and its levels end at 7, which 8 and 9 are)\n"
    "  -x         LZX: no x86 call translation (which helps programs and costs\n"
    "             other data little; on by default)\n"
    "  -s SIZE    largest size of a cabinet, in bytes or with a suffix k, M or G;\n"
    "             members that do not fit make a set of cabinets, named OUT.cab,\n"
    "             OUT2.cab, OUT3.cab and so on beside it, a member continuing from\n"
    "             one into the next\n"
    "  -i SETID   the set's ID, 0 to 65535 (default 0)\n"
    "  -v         the name of each member as it is stored\n"
    "  -q         only errors: no warnings, no progress\n"
    "  --nopath   members named by their file names alone, without folders\n"
    "  -C DIR     the paths are taken from DIR (OUT.cab is not)\n"
    "  -j N       compress a single cabinet on up to N threads (default: the\n"
    "             number of cores; a set keeps to one): MSZIP's 32 KiB blocks\n"
    "             at once, each given the 32 KiB before it; LZX and Quantum by\n"
    "             folders of at least 4 windows, cut between members (a little\n"
    "             larger). The cabinet is the same for every N above 1; -j 1\n"
    "             makes it on one thread, one stream per folder\n"
    "\n"
    "Options may come anywhere, with the value attached (-mlzx:21) or after\n"
    "them, or in long form: --method, --level, --no-call-translation, --size,\n"
    "--set-id, --verbose, --quiet, --directory, --jobs; -- ends them. Methods\n"
    "and suffixes are read in any letter case.\n"
    "\n"
    "Nothing is written when a path cannot be read or a member is too large;\n"
    "an existing OUT.cab is replaced only by a complete cabinet. A link to\n"
    "nothing is reported and left out, and the run ends with exit code 1 after\n"
    "writing the rest; a file given twice is stored once, OUT.cab itself never.\n";

namespace {

// A cabinet's file count is 16-bit.
constexpr size_t kMaxMembers = 65535;

void Error(const std::string& line) { std::fprintf(stderr, "cabtool: %s\n", line.c_str()); }

// ParseOptions fills this and RunCreate adds the cabinetName callback to settings. A
// maxCabinetSize of 0 stands for a single cabinet without a size limit.
struct Options {
  cab::CompressionChoice choice;
  cab::WriterSettings settings;
  fs::path output;
  std::vector<std::string> paths;
  std::string directory;
  bool baseNamesOnly = false;
  bool verbose = false;
  bool quiet = false;
};

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters pass
// through intact.
std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Accepts decimal digits only, without sign or space. The cap of 19 digits keeps std::stoull from
// throwing, since the largest such number, 9999999999999999999, is below 2^64. When only the limit
// check fails, value is already overwritten, so it counts on true alone.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  value = std::stoull(text);
  return value <= limit;
}

// Splits at the first colon: "LZX:21" gives the name "lzx" and the parameter "21". The choice may
// already hold the new method when false is returned, so it must not be used after a failure.
bool ParseMethod(const std::string& given, cab::CompressionChoice& choice, std::string& error) {
  const std::string text = Lowercase(given);
  std::string name = text.substr(0, text.find(':'));
  std::string parameter = text.size() > name.size() ? text.substr(name.size() + 1) : "";
  struct Known {
    const char* name;
    cab::CompressionMethod method;
    int lowestWindow, highestWindow;  // 0: takes no window
  };
  static const Known kMethods[] = {{"none", cab::CompressionMethod::Stored, 0, 0},
                                   {"mszip", cab::CompressionMethod::Mszip, 0, 0},
                                   {"quantum", cab::CompressionMethod::Quantum, 10, 21},
                                   {"lzx", cab::CompressionMethod::Lzx, 15, 21}};
  for (const Known& known : kMethods) {
    if (name != known.name) continue;
    choice.method = known.method;
    if (known.lowestWindow == 0) {
      // Comparing lengths also refuses a bare colon: "mszip:" has 6 characters against the name's
      // 5.
      if (text.size() == name.size()) return true;
      error = "method " + name + " takes no window size";
      return false;
    }
    uint64_t window = 0;
    // A plain "lzx" leaves parameter empty, which ParseNumber refuses, so it gets the same message
    // as "lzx:14".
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
  error = "unknown method \"" + given +
          "\" (none, mszip, lzx:15 to lzx:21 or quantum:10 to quantum:21)";
  return false;
}

// Reads a byte count with an optional binary suffix: "10k" gives 10 * 1024 = 10240. The result
// must fit 32 bits, so "3G" (3221225472) passes and "4G" (4294967296) does not. Zero is refused,
// because RunCreate takes 0 for no limit.
bool ParseSize(std::string text, uint32_t& size) {
  uint64_t unit = 1;
  const char suffix = text.empty() ? '\0' : Lowercase(text.substr(text.size() - 1))[0];
  if (suffix == 'k') unit = uint64_t{1} << 10;
  if (suffix == 'm') unit = uint64_t{1} << 20;
  if (suffix == 'g') unit = uint64_t{1} << 30;
  if (unit != 1) text.pop_back();
  uint64_t value = 0;
  // The product cannot wrap: the value is below 2^32 and the unit at most 2^30, so it stays below
  // 2^62.
  if (!ParseNumber(text, 0xFFFFFFFFu, value) || value * unit > 0xFFFFFFFFu || value == 0)
    return false;
  size = static_cast<uint32_t>(value * unit);
  return true;
}

// 0: parsed; 1: the help was shown; 2: a usage error, reported. The
// options follow the tool's conventions: anywhere, values attached or
// following, long names, "--".
int ParseOptions(int argc, char** argv, Options& options) {
  // Static because the parsed options point into it. The switch below goes by short name, so the
  // long-only --nopath arrives as '\0', and a second long-only option would need another way to be
  // told apart.
  static const std::vector<OptionDefinition> kDefinitions = {
      {'h', "help", false},    {'x', "no-call-translation", false},
      {'m', "method", true},   {'l', "level", true},
      {'s', "size", true},     {'i', "set-id", true},
      {'v', "verbose", false}, {'q', "quiet", false},
      {'\0', "nopath", false}, {'C', "directory", true},
      {'j', "jobs", true}};
  ParsedArguments parsed;
  std::string error;
  bool jobsGiven = false;
  // All of argv counts as arguments, so the caller must have removed the program and command
  // names.
  if (!ParseArguments(std::vector<std::string>(argv, argv + argc), kDefinitions, parsed, error)) {
    Error(error);
    std::fputs("Try 'cabtool create --help' for more information.\n", stderr);
    return 2;
  }
  // Options apply in the order given, so the last of several -l wins, and --help ends the run at
  // its place: a bad value before it is still reported, one after it is not looked at.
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
          Error(
              "the cabinet size must be a number of bytes, with k, M or G, and less than 4 GiB, "
              "not \"" +
              value + "\"");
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
      case 'v':
        options.verbose = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'C':
        options.directory = value;
        break;
      case '\0':  // --nopath
        options.baseNamesOnly = true;
        break;
      case 'j':
        if (!ParseNumber(value, 1024, number) || number == 0) {
          Error("option --jobs needs a number from 1 to 1024, not \"" + value + "\"");
          return 2;
        }
        options.settings.jobs = static_cast<unsigned>(number);
        jobsGiven = true;
        break;
    }
  }
  // hardware_concurrency may return 0 when the number is not known; max turns that into one
  // thread.
  if (!jobsGiven) options.settings.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (options.verbose && options.quiet) {
    Error("options --verbose and --quiet exclude each other");
    return 2;
  }
  // Checked after the loop, so that --help works without operands.
  if (parsed.operands.size() < 2) {
    std::fputs(kCreateUsage, stderr);
    return 2;
  }
  options.output = PathFromUtf8(parsed.operands.front());
  options.paths.assign(parsed.operands.begin() + 1, parsed.operands.end());
  return 0;
}

// Reads the member's bytes from its file, or with ahead from the read-ahead
// (which gives the same bytes and reasons).
cab::Status AddMember(cab::CabinetWriter& writer, const InputFile& source, size_t index,
                      ReadAhead* ahead, std::atomic<uint64_t>& done) {
  std::FILE* file = nullptr;
  if (ahead) {
    if (std::string error; !ahead->Open(index, error))
      return cab::Status(cab::CAB_ERROR_SOURCE_FILE, error);
  } else if (!(file = OpenFileUtf8(Utf8FromPath(source.path), "rb"))) {
    return cab::Status(cab::CAB_ERROR_SOURCE_FILE, CannotOpenText(source, errno));
  }
  // The read callback refers to locals of this call, so it may run only while writer.AddMember
  // does; the file is closed straight after. It may deliver fewer bytes than asked for and says so
  // in got.
  cab::MemberEntry member{source.name,
                          source.size,
                          source.date,
                          source.time,
                          source.attributes,
                          [&](uint8_t* buffer, uint32_t count, uint32_t& got) {
                            if (ahead) {
                              std::string reason;
                              if (!ahead->Read(buffer, count, got, reason))
                                return cab::Status(cab::CAB_ERROR_SOURCE_FILE, reason);
                              done.fetch_add(got, std::memory_order_relaxed);
                              return cab::Status();
                            }
                            got = static_cast<uint32_t>(std::fread(buffer, 1, count, file));
                            done.fetch_add(got, std::memory_order_relaxed);
                            // fread returns 0 both at the end of the file and on an error; ferror
                            // tells them apart, and 0 bytes with an OK status mean the end.
                            if (got == 0 && std::ferror(file)) {
                              return cab::Status(cab::CAB_ERROR_SOURCE_FILE, CannotReadText(errno));
                            }
                            return cab::Status();
                          }};
  cab::Status added = writer.AddMember(member);
  if (file) std::fclose(file);
  return added;
}

}  // namespace

int RunCreate(int argc, char** argv) {
  Options options;
  // Help comes back as 1 but is a success, so it becomes exit code 0; a usage error keeps its 2.
  if (int parsed = ParseOptions(argc, argv, options); parsed != 0) return parsed == 1 ? 0 : parsed;
  std::string error;
  InputOptions walk;
  std::error_code ec;
  walk.base =
      options.directory.empty() ? fs::current_path(ec) : fs::canonical(options.directory, ec);
  if (ec) {
    Error((options.directory.empty() ? std::string("the current folder") : options.directory) +
          ": cannot be read: " + ec.message());
    return 1;
  }
  walk.baseNamesOnly = options.baseNamesOnly;
  // Made absolute against the process's current folder, not walk.base, so -C does not move the
  // cabinet.
  walk.output = fs::absolute(options.output, ec);
  walk.set = options.settings.maxCabinetSize != 0;
  InputFiles inputs;
  bool collected = CollectInputFiles(options.paths, walk, inputs, error);
  bool allStored = true;
  // Notes are shown even when the collection failed. --quiet hides only those that are not
  // failures; a failure note does not stop the run but turns the final exit code into 1.
  for (const InputNote& note : inputs.notes) {
    if (note.failure || !options.quiet) Error(note.text);
    allStored = allStored && !note.failure;
  }
  if (!collected) {
    Error(error);
    return 1;
  }
  const std::vector<InputFile>& sources = inputs.files;
  if (sources.empty()) {
    Error("nothing to store: the paths given hold no files");
    return 1;
  }
  if (sources.size() > kMaxMembers && options.settings.maxCabinetSize == 0) {
    Error(std::to_string(sources.size()) + " members are more than a cabinet holds (" +
          std::to_string(kMaxMembers) + "); -s SIZE spreads them over a set of cabinets");
    return 1;
  }
  const fs::path first = options.output;
  // Names each part of a set for the writer. The path is captured by value, so the callback does
  // not depend on the local, and only the file name is returned, since the parts lie beside each
  // other.
  options.settings.cabinetName = [first](uint16_t index) {
    return Utf8FromPath(CabinetFiles::PartPath(first, index).filename());
  };
  CabinetFiles files(first);
  // Only without a size limit is it known here that every member goes into one cabinet, and so
  // what its file count and name bytes are. The names "a.txt" and "b\c.txt" give 5 + 7 = 12 name
  // bytes.
  if (options.settings.maxCabinetSize == 0) {
    uint64_t nameBytes = 0;
    for (const InputFile& source : sources) nameBytes += source.name.size();
    files.PlaceDataAfter(
        cab::CabinetWriter::LeastHeaderSize(options.settings, sources.size(), nameBytes));
  }
  cab::CabinetWriter writer(files, options.settings);
  std::atomic<uint64_t> done{0};
  std::unique_ptr<ProgressMeter> progress;
  if (!options.quiet && !options.verbose && StandardErrorIsTerminal()) {
    uint64_t total = 0;
    for (const InputFile& source : sources) total += source.size;
    progress = std::make_unique<ProgressMeter>(done, total);
  }
  // On several threads the files are read ahead, so that the writer's
  // thread, which feeds every compressor, does not wait for them.
  std::unique_ptr<ReadAhead> ahead;
  // AddMember is given indexes into this same list, so sources must keep its order from here on.
  if (options.settings.jobs > 1) ahead = std::make_unique<ReadAhead>(sources);
  cab::Status status = writer.StartFolder(options.choice);
  for (size_t i = 0; status.ok() && i < sources.size(); ++i) {
    if (options.verbose) std::printf("%s\n", sources[i].name.c_str());
    status = AddMember(writer, sources[i], i, ahead.get(), done);
  }
  // Commit comes last and only after a successful Finish, which upholds the usage text's promise
  // that an existing OUT.cab is replaced only by a complete cabinet.
  if (status.ok()) status = writer.Finish();
  if (status.ok()) status = files.Commit();
  // The meter goes away before an error is printed, and stdout is flushed so that the names listed
  // by --verbose precede that error on stderr.
  progress.reset();
  std::fflush(stdout);
  if (!status.ok()) {
    Error(status.text());
    return 1;
  }
  return allStored ? 0 : 1;
}

}  // namespace cabtool
