// cabtool: lists, tests and extracts cabinet files and cabinet sets, and makes them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/cabtool/cabinet_session.h"
#include "tools/cabtool/command_line.h"
#include "tools/cabtool/create_command.h"
#include "tools/cabtool/output_file.h"
#include "tools/cabtool/progress_meter.h"
#include "tools/cabtool/standard_input.h"
#include "tools/cabtool/system_io.h"

#ifndef CABTOOL_VERSION
#define CABTOOL_VERSION "0"
#endif

namespace fs = std::filesystem;
using cabtool::MemberInfo;

namespace {

constexpr const char* kUsage =
    "usage: cabtool list [-F PATTERN]... CABINET...\n"
    "       cabtool test [-v] [-j N] [-F PATTERN]... CABINET...\n"
    "       cabtool extract [-d DIR | -p] [-v] [-j N] CABINET [NAME...]\n"
    "       cabtool extract [-d DIR | -p] [-v] [-j N] -F PATTERN... CABINET...\n"
    "       cabtool create [-m METHOD] [OPTIONS] OUT.cab PATH...\n"
    "\n"
    "  list     shows each member's size, date, compression method and name\n"
    "  test     decodes every member and checks it, writing nothing\n"
    "  extract  writes the members (or only those named) below DIR (default:\n"
    "           the current folder), or with -p to standard output\n"
    "  create   makes a cabinet of files and folders; with -s SIZE a set of\n"
    "           cabinets OUT.cab, OUT2.cab, OUT3.cab... (see cabtool create --help)\n"
    "\n"
    "  -d, --directory DIR  write below DIR\n"
    "  -p, --pipe           write the members' bytes to standard output\n"
    "  -F, --filter PATTERN only the members whose names match PATTERN; then\n"
    "                       every operand of extract is a cabinet\n"
    "  -j, --jobs N         decode up to N folders at once (default: the number\n"
    "                       of cores; 1: one thread)\n"
    "  -v, --verbose        one line per member tested or extracted\n"
    "  -q, --quiet          only errors\n"
    "      --version        the version of cabtool\n"
    "  -h, --help           this text\n"
    "\n"
    "Names and patterns are compared without regard to letter case; in a\n"
    "pattern, * stands for any characters and ? for one. A CABINET of - is read\n"
    "from standard input. Cabinets of one set named one after the other are\n"
    "read as one set; otherwise the next cabinets of a set are looked up beside\n"
    "the first one. A file that does not start with a cabinet is searched for\n"
    "embedded cabinets.\n"
    "Exit code 0 when every member came out intact, 1 on an error, 2 on a\n"
    "wrong command line.\n";

// The attribute bits of a cabinet's file entry that extraction keeps.
constexpr uint16_t kReadOnlyAttribute = 0x01;

constexpr const char* kHint = "Try 'cabtool --help' for more information.\n";

void Error(const std::string& line) { std::fprintf(stderr, "cabtool: %s\n", line.c_str()); }

int UsageError(const std::string& line) {
  Error(line);
  std::fputs(kHint, stderr);
  return 2;
}

const char* MethodName(std::optional<cab::CompressionMethod> method) {
  if (!method) return "?";
  switch (*method) {
    case cab::CompressionMethod::Stored:
      return "stored";
    case cab::CompressionMethod::Mszip:
      return "mszip";
    case cab::CompressionMethod::Quantum:
      return "quantum";
    case cab::CompressionMethod::Lzx:
      return "lzx";
    default:
      return "?";
  }
}

// Which members the command wants, and which of the names and patterns were
// met. Shared by the threads that decode folders in parallel.
class Selection {
 public:
  explicit Selection(std::vector<std::string> patterns)
      : patterns_(std::move(patterns)), met_(patterns_.size(), false) {}
  bool Wants(const std::string& member) {
    if (patterns_.empty()) return true;
    bool wanted = false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (cabtool::MatchesPattern(patterns_[i], member)) {
        met_[i] = true;
        wanted = true;
      }
    }
    return wanted;
  }
  // Reports every name and pattern that no member met.
  bool AllMet() const {
    bool all = true;
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (met_[i]) continue;
      const std::string& p = patterns_[i];
      std::string line = cabtool::DisplayName(p) +
                         (cabtool::IsPattern(p) ? ": no member matches" : ": no such member");
      std::error_code ec;
      if (fs::is_regular_file(cabtool::PathFromUtf8(p), ec))
        line += " (to extract from several cabinets, name the members with -F)";
      Error(line);
      all = false;
    }
    return all;
  }

 private:
  std::vector<std::string> patterns_;
  std::vector<bool> met_;
  std::mutex mutex_;
};

// What happened to each wanted member, in the order of the file lists.
struct Outcome {
  uint64_t order;
  std::string name;
  bool ok;
};

// A sink that records an outcome for each member it wants; its forks'
// outcomes are merged back in the order of the file lists.
class RecordingSink : public cabtool::MemberSink {
 public:
  explicit RecordingSink(Selection& selection) : selection_(selection) {}
  bool Wants(const MemberInfo& m) override {
    if (!selection_.Wants(m.name)) return false;
    outcomes_.push_back({m.order, m.name, false});
    return true;
  }
  void Join(cabtool::MemberSink& fork) override {
    auto& other = static_cast<RecordingSink&>(fork).outcomes_;
    outcomes_.insert(outcomes_.end(), other.begin(), other.end());
    std::stable_sort(outcomes_.begin(), outcomes_.end(),
                     [](const Outcome& a, const Outcome& b) { return a.order < b.order; });
  }
  // Hands over the outcomes gathered since the last call.
  std::vector<Outcome> TakeOutcomes() { return std::exchange(outcomes_, {}); }

 protected:
  void Succeeded() { outcomes_.back().ok = true; }
  Selection& selection_;

 private:
  std::vector<Outcome> outcomes_;
};

class ListSink : public cabtool::MemberSink {
 public:
  explicit ListSink(Selection& selection) : selection_(selection) {}
  bool Wants(const MemberInfo& m) override {
    if (!selection_.Wants(m.name)) return false;
    int date = m.date, time = m.time;
    std::printf("%10u  %04d-%02d-%02d %02d:%02d:%02d  %-7s  %s\n", m.size, 1980 + (date >> 9),
                (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2,
                MethodName(m.method), cabtool::DisplayName(m.name).c_str());
    return false;
  }
  bool Begin(const MemberInfo&) override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  bool End() override { return false; }
  void Abandon() override {}

 private:
  Selection& selection_;
};

// Decodes members and checks that each yields exactly its recorded size.
class TestSink : public RecordingSink {
 public:
  using RecordingSink::RecordingSink;
  bool Begin(const MemberInfo& m) override {
    expected_ = m.size;
    got_ = 0;
    return true;
  }
  bool Write(const void*, uint32_t size) override {
    got_ += size;
    return true;
  }
  bool End() override {
    if (got_ != expected_) return false;
    Succeeded();
    return true;
  }
  void Abandon() override {}
  std::unique_ptr<cabtool::MemberSink> Fork() override {
    return std::make_unique<TestSink>(selection_);
  }

 private:
  uint64_t expected_ = 0, got_ = 0;
};

class StdoutSink : public cabtool::MemberSink {
 public:
  explicit StdoutSink(Selection& selection) : selection_(selection) {}
  bool Wants(const MemberInfo& m) override { return selection_.Wants(m.name); }
  bool Begin(const MemberInfo&) override { return true; }
  bool Write(const void* data, uint32_t size) override {
    return std::fwrite(data, 1, size, stdout) == size;
  }
  bool End() override { return std::fflush(stdout) == 0; }
  void Abandon() override {}

 private:
  Selection& selection_;
};

class FolderSink : public RecordingSink {
 public:
  FolderSink(Selection& selection, fs::path folder, bool quiet, std::vector<std::string> inputs)
      : RecordingSink(selection),
        folder_(std::move(folder)),
        quiet_(quiet),
        inputs_(std::move(inputs)) {}

  bool Begin(const MemberInfo& m) override {
    std::string safe;
    if (cabtool::SanitizeMemberName(m.name, safe) && !quiet_)
      ReportProblem(cabtool::DisplayName(m.name) + ": unsafe name, written as " +
                    cabtool::DisplayName(safe));
    member_ = m;
    std::string reason;
    if (!output_.Create(folder_, safe, reason)) {
      // The system's reason for a folder in the way is a refused access.
      const fs::path target = folder_ / cabtool::PathFromUtf8(safe);
      std::error_code ec;
      if (fs::is_directory(fs::symlink_status(target, ec)))
        reason =
            "not written: " + cabtool::DisplayName(cabtool::Utf8FromPath(target)) + " is a folder";
      ReportProblem(cabtool::DisplayName(m.name) + ": " + reason);
      return false;
    }
    return true;
  }
  bool Write(const void* data, uint32_t size) override { return output_.Write(data, size); }
  // A member refused here is reported and left out; the run goes on.
  bool End() override {
    std::string reason;
    if (output_.Finish(member_.date, member_.time, (member_.attributes & kReadOnlyAttribute) != 0,
                       inputs_, reason))
      Succeeded();
    else
      ReportProblem(cabtool::DisplayName(member_.name) + ": " + reason);
    return true;
  }
  void Abandon() override { output_.Discard(); }
  std::unique_ptr<cabtool::MemberSink> Fork() override {
    return std::make_unique<FolderSink>(selection_, folder_, quiet_, inputs_);
  }

 private:
  fs::path folder_;
  bool quiet_;
  std::vector<std::string> inputs_;  // the cabinets, which no member may replace
  MemberInfo member_{};
  cabtool::OutputFile output_;
};

// Adds up the sizes of the wanted members, for the progress display.
class SizeSink : public cabtool::MemberSink {
 public:
  explicit SizeSink(const std::vector<std::string>& patterns) : patterns_(patterns) {}
  bool Wants(const MemberInfo& m) override {
    bool wanted = patterns_.empty() ||
                  std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& p) {
                    return cabtool::MatchesPattern(p, m.name);
                  });
    if (wanted) total += m.size;
    return false;
  }
  bool Begin(const MemberInfo&) override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  bool End() override { return false; }
  void Abandon() override {}
  uint64_t total = 0;

 private:
  const std::vector<std::string>& patterns_;
};

// In the order of kOptions.
enum class Option { Help, Version, Quiet, Verbose, Jobs, Filter, Directory, Pipe };

const std::vector<cabtool::OptionDefinition> kOptions = {
    {'h', "help", false},     {'\0', "version", false}, {'q', "quiet", false},
    {'v', "verbose", false},  {'j', "jobs", true},      {'F', "filter", true},
    {'d', "directory", true}, {'p', "pipe", false},
};

Option OptionOf(const cabtool::ParsedOption& option) {
  return static_cast<Option>(option.definition - kOptions.data());
}

struct Settings {
  std::string command;
  std::vector<std::string> cabinets;
  std::vector<std::string> patterns;
  std::string directory = ".";
  bool directoryGiven = false;
  bool pipe = false;
  bool quiet = false;
  bool verbose = false;
  int jobs = 0;
};

// The cabinets named, in sets, and the standard input spooled when one of
// them is "-".
struct Inputs {
  std::vector<cabtool::CabinetGroup> groups;
  std::unique_ptr<FILE, int (*)(FILE*)> standardInput{nullptr, std::fclose};
};

bool OpenInputs(const Settings& settings, Inputs& inputs) {
  bool wantsStandardInput = std::find(settings.cabinets.begin(), settings.cabinets.end(),
                                      cabtool::kStandardInputName) != settings.cabinets.end();
  if (wantsStandardInput) {
    std::string reason;
    inputs.standardInput.reset(cabtool::SpoolStandardInput(reason));
    if (!inputs.standardInput) {
      Error("standard input: " + reason);
      return false;
    }
  }
  inputs.groups = cabtool::LinkCabinets(settings.cabinets, inputs.standardInput.get());
  return true;
}

cabtool::SessionOptions OptionsFor(const Settings& settings, const Inputs& inputs,
                                   const cabtool::CabinetGroup& group) {
  cabtool::SessionOptions options;
  options.followingCabinets = group.following;
  options.jobs = settings.jobs;
  options.standardInput = inputs.standardInput.get();
  return options;
}

bool RunGroup(const Settings& settings, const Inputs& inputs, const cabtool::CabinetGroup& group,
              cabtool::MemberSink& sink, std::atomic<uint64_t>* bytesDecoded = nullptr) {
  cabtool::SessionOptions options = OptionsFor(settings, inputs, group);
  options.bytesDecoded = bytesDecoded;
  std::vector<std::string> errors;
  bool ok = cabtool::RunCabinets(group.first, options, sink, errors);
  for (const std::string& line : errors) Error(line);
  return ok;
}

// With several sets, each one's lines come under its name.
void Heading(const Inputs& inputs, size_t group) {
  if (inputs.groups.size() < 2) return;
  std::printf("%s%s:\n", group ? "\n" : "",
              inputs.groups[group].first == cabtool::kStandardInputName
                  ? "standard input"
                  : inputs.groups[group].first.c_str());
}

// A progress display for the work ahead when it is worth one.
std::unique_ptr<cabtool::ProgressMeter> MaybeProgress(const Settings& settings,
                                                      const Inputs& inputs,
                                                      const std::atomic<uint64_t>& done) {
  if (settings.quiet || !cabtool::StandardErrorIsTerminal()) return nullptr;
  SizeSink sizes(settings.patterns);
  for (const cabtool::CabinetGroup& group : inputs.groups) {
    cabtool::SessionOptions options = OptionsFor(settings, inputs, group);
    std::vector<std::string> ignored;
    cabtool::RunCabinets(group.first, options, sizes, ignored);
  }
  return std::make_unique<cabtool::ProgressMeter>(done, sizes.total);
}

int List(const Settings& settings, Inputs& inputs) {
  Selection selection(settings.patterns);
  ListSink sink(selection);
  bool ok = true;
  for (size_t i = 0; i < inputs.groups.size(); ++i) {
    Heading(inputs, i);
    std::fflush(stdout);
    ok = RunGroup(settings, inputs, inputs.groups[i], sink) && ok;
    std::fflush(stdout);
  }
  ok = selection.AllMet() && ok;
  return ok ? 0 : 1;
}

int Test(const Settings& settings, Inputs& inputs) {
  Selection selection(settings.patterns);
  TestSink sink(selection);
  std::atomic<uint64_t> done{0};
  bool ok = true;
  size_t passed = 0, tested = 0;
  std::unique_ptr<cabtool::ProgressMeter> progress = MaybeProgress(settings, inputs, done);
  for (size_t i = 0; i < inputs.groups.size(); ++i) {
    ok = RunGroup(settings, inputs, inputs.groups[i], sink, &done) && ok;
    std::vector<Outcome> outcomes = sink.TakeOutcomes();
    if (settings.verbose) {
      progress.reset();
      Heading(inputs, i);
      for (const Outcome& o : outcomes)
        std::printf("%-8s%s\n", o.ok ? "OK" : "FAILED", cabtool::DisplayName(o.name).c_str());
    }
    for (const Outcome& o : outcomes) passed += o.ok;
    tested += outcomes.size();
    std::fflush(stdout);
  }
  progress.reset();
  ok = selection.AllMet() && ok && passed == tested;
  if (!settings.quiet && tested > 0) {
    if (passed == tested)
      std::printf("%zu members OK\n", passed);
    else
      std::printf("%zu of %zu members OK\n", passed, tested);
  }
  return ok ? 0 : 1;
}

int Extract(const Settings& settings, Inputs& inputs) {
  Selection selection(settings.patterns);
  bool ok = true;
  if (settings.pipe) {
    StdoutSink sink(selection);
    for (const cabtool::CabinetGroup& group : inputs.groups)
      ok = RunGroup(settings, inputs, group, sink) && ok;
  } else {
    std::vector<std::string> cabinets;
    for (const cabtool::CabinetGroup& group : inputs.groups) {
      cabinets.push_back(group.first);
      cabinets.insert(cabinets.end(), group.following.begin(), group.following.end());
    }
    FolderSink sink(selection, cabtool::PathFromUtf8(settings.directory), settings.quiet, cabinets);
    std::atomic<uint64_t> done{0};
    std::unique_ptr<cabtool::ProgressMeter> progress = MaybeProgress(settings, inputs, done);
    for (size_t i = 0; i < inputs.groups.size(); ++i) {
      ok = RunGroup(settings, inputs, inputs.groups[i], sink, &done) && ok;
      for (const Outcome& o : sink.TakeOutcomes()) {
        ok = ok && o.ok;
        if (settings.verbose && o.ok) std::printf("%s\n", cabtool::DisplayName(o.name).c_str());
      }
    }
  }
  ok = selection.AllMet() && ok;
  return ok ? 0 : 1;
}

// Reads the command line into settings; a usage error's exit code (2)
// otherwise, or 0 after --help and --version.
int ReadCommandLine(const std::vector<std::string>& arguments, Settings& settings) {
  cabtool::ParsedArguments parsed;
  std::string error;
  if (!cabtool::ParseArguments(arguments, kOptions, parsed, error)) return UsageError(error);
  for (const cabtool::ParsedOption& option : parsed.options) {
    switch (OptionOf(option)) {
      case Option::Help:
        std::fputs(kUsage, stdout);
        return 0;
      case Option::Version:
        std::printf("cabtool %s\n", CABTOOL_VERSION);
        return 0;
      default:
        break;
    }
  }
  if (parsed.operands.empty()) return UsageError("no command given");
  settings.command = parsed.operands.front();
  const std::string& command = settings.command;
  if (command != "list" && command != "test" && command != "extract")
    return UsageError("unknown command \"" + command + "\"");
  for (const cabtool::ParsedOption& option : parsed.options) {
    Option which = OptionOf(option);
    if ((which == Option::Directory || which == Option::Pipe) && command != "extract")
      return UsageError("option --" + std::string(option.definition->longName) +
                        " does not apply to " + command);
    switch (which) {
      case Option::Quiet:
        settings.quiet = true;
        break;
      case Option::Verbose:
        settings.verbose = true;
        break;
      case Option::Jobs: {
        char* end = nullptr;
        long jobs = std::strtol(option.value.c_str(), &end, 10);
        if (option.value.empty() || *end != '\0' || jobs < 1 || jobs > 1024)
          return UsageError("option --jobs needs a number from 1 to 1024, not \"" + option.value +
                            "\"");
        settings.jobs = static_cast<int>(jobs);
        break;
      }
      case Option::Filter:
        settings.patterns.push_back(option.value);
        break;
      case Option::Directory:
        settings.directory = option.value;
        settings.directoryGiven = true;
        break;
      case Option::Pipe:
        settings.pipe = true;
        break;
      default:
        break;
    }
  }
  if (settings.pipe && settings.directoryGiven)
    return UsageError("options --pipe and --directory exclude each other");
  if (settings.jobs == 0) settings.jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> operands(parsed.operands.begin() + 1, parsed.operands.end());
  if (operands.empty()) return UsageError(command + ": no cabinet named");
  if (command == "extract" && settings.patterns.empty()) {
    // extract CABINET [NAME...]: the names select the members.
    settings.cabinets.push_back(operands.front());
    settings.patterns.assign(operands.begin() + 1, operands.end());
  } else {
    settings.cabinets = operands;
  }
  return -1;
}

// Where the command stands: the first argument that is neither an option
// nor the value of one, so that options may come before it too.
size_t CommandIndex(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") return i + 1;
    if (argument.size() < 2 || argument[0] != '-') return i;
    if (argument[1] == '-') {
      const std::string name = argument.substr(2, argument.find('=') - 2);
      for (const cabtool::OptionDefinition& option : kOptions)
        if (name == option.longName && option.takesValue && argument.find('=') == std::string::npos)
          ++i;
      continue;
    }
    for (size_t k = 1; k < argument.size(); ++k) {
      auto option = std::find_if(kOptions.begin(), kOptions.end(), [&](const auto& o) {
        return o.shortName == argument[k] && o.takesValue;
      });
      if (option == kOptions.end()) continue;
      if (k + 1 == argument.size()) ++i;  // the value follows
      break;
    }
  }
  return arguments.size();
}

}  // namespace

int main(int argc, char** argv) {
  cabtool::UseBinaryStandardStreams();
  std::vector<std::string> arguments = cabtool::Utf8Arguments(argc, argv);
  if (size_t command = CommandIndex(arguments);
      command < arguments.size() && arguments[command] == "create") {
    // Options before the command are create's too.
    std::vector<char*> createArguments;
    for (size_t i = 0; i < arguments.size(); ++i)
      if (i != command) createArguments.push_back(arguments[i].data());
    return cabtool::RunCreate(static_cast<int>(createArguments.size()), createArguments.data());
  }
  Settings settings;
  int early = ReadCommandLine(arguments, settings);
  if (early >= 0) return early;
  Inputs inputs;
  if (!OpenInputs(settings, inputs)) return 1;
  if (settings.command == "list") return List(settings, inputs);
  if (settings.command == "test") return Test(settings, inputs);
  return Extract(settings, inputs);
}
