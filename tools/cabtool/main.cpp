// cabtool: lists, tests and extracts cabinet files and cabinet sets, and makes them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/cabtool/cabinet_session.h"
#include "tools/cabtool/create_command.h"

namespace fs = std::filesystem;
using cabtool::MemberInfo;

namespace {

constexpr const char* kUsage =
    "usage: cabtool list CABINET\n"
    "       cabtool test CABINET\n"
    "       cabtool extract [-d DIR] [-p] CABINET [NAME...]\n"
    "       cabtool create [-m METHOD] [OPTIONS] OUT.cab PATH...\n"
    "\n"
    "  list     shows each member's size, date, compression method and name\n"
    "  test     decodes every member and checks it, writing nothing\n"
    "  extract  writes the members (or only the NAMEs, compared without regard\n"
    "           to letter case) below DIR (default: the current folder), or\n"
    "           with -p to standard output\n"
    "  create   makes a cabinet of files and folders; with -s SIZE a set of\n"
    "           cabinets OUT.cab, OUT2.cab, OUT3.cab... (see cabtool create --help)\n"
    "\n"
    "The next cabinets of a set are looked up beside the first one. A file that\n"
    "does not start with a cabinet is searched for embedded cabinets.\n"
    "Exit code 0 when every requested member came out intact.\n";

void Error(const std::string& line) { std::fprintf(stderr, "cabtool: %s\n", line.c_str()); }

const char* MethodName(int method) {
  switch (method) {
    case 0:
      return "stored";
    case 1:
      return "mszip";
    case 2:
      return "quantum";
    case 3:
      return "lzx";
    default:
      return "?";
  }
}

struct DosTime {
  int year, month, day, hour, minute, second;
};

DosTime Decode(uint16_t date, uint16_t time) {
  return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
          time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

// Which members the command wants, and which of the named ones were met.
class Selection {
 public:
  explicit Selection(std::vector<std::string> names)
      : names_(std::move(names)), met_(names_.size(), false) {}
  bool Wants(const std::string& member) {
    if (names_.empty()) return true;
    bool wanted = false;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (cabtool::SameNameNoCase(names_[i], member)) {
        met_[i] = true;
        wanted = true;
      }
    }
    return wanted;
  }
  // Reports every named member that the cabinet does not hold.
  bool AllMet() const {
    bool all = true;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (!met_[i]) {
        Error(names_[i] + ": no such member");
        all = false;
      }
    }
    return all;
  }

 private:
  std::vector<std::string> names_;
  std::vector<bool> met_;
};

class ListSink : public cabtool::MemberSink {
 public:
  bool Begin(const MemberInfo& m) override {
    DosTime t = Decode(m.date, m.time);
    std::printf("%10u  %04d-%02d-%02d %02d:%02d:%02d  %-7s  %s\n", m.size, t.year, t.month, t.day,
                t.hour, t.minute, t.second, MethodName(m.method), m.name.c_str());
    ++count_;
    return false;
  }
  bool Write(const void*, uint32_t) override { return false; }
  bool End() override { return false; }
  void Abandon() override {}
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// Decodes members and checks that each yields exactly its recorded size.
class TestSink : public cabtool::MemberSink {
 public:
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
    ++passed_;
    return true;
  }
  void Abandon() override {}
  int passed() const { return passed_; }

 private:
  uint64_t expected_ = 0, got_ = 0;
  int passed_ = 0;
};

class StdoutSink : public cabtool::MemberSink {
 public:
  explicit StdoutSink(Selection& selection) : selection_(selection) {}
  bool Begin(const MemberInfo& m) override { return selection_.Wants(m.name); }
  bool Write(const void* data, uint32_t size) override {
    return std::fwrite(data, 1, size, stdout) == size;
  }
  bool End() override { return std::fflush(stdout) == 0; }
  void Abandon() override {}

 private:
  Selection& selection_;
};

class FolderSink : public cabtool::MemberSink {
 public:
  FolderSink(Selection& selection, fs::path folder)
      : selection_(selection), folder_(std::move(folder)) {}
  ~FolderSink() override { Abandon(); }

  bool Begin(const MemberInfo& m) override {
    if (!selection_.Wants(m.name)) return false;
    std::string safe;
    if (cabtool::SanitizeMemberName(m.name, safe))
      Error(m.name + ": unsafe name, written as " + safe);
    path_ = folder_ / safe;
    member_ = m;
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ec);
    file_ = std::fopen(path_.string().c_str(), "wb");
    if (!file_) {
      Error(m.name + ": cannot create " + path_.string() + ": " + std::strerror(errno));
      failed_ = true;
      return false;
    }
    return true;
  }
  bool failed() const { return failed_; }
  bool Write(const void* data, uint32_t size) override {
    return file_ && std::fwrite(data, 1, size, file_) == size;
  }
  bool End() override {
    if (!file_) return false;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (ok) SetTime();
    return ok;
  }
  void Abandon() override {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    fs::remove(path_, ec);
  }

 private:
  void SetTime() {
    DosTime t = Decode(member_.date, member_.time);
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1)) return;
    auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(seconds));
    std::error_code ec;
    fs::last_write_time(path_, when, ec);
  }

  Selection& selection_;
  fs::path folder_;
  fs::path path_;
  MemberInfo member_{};
  FILE* file_ = nullptr;
  bool failed_ = false;
};

int Run(const std::string& cabinet, cabtool::MemberSink& sink) {
  std::vector<std::string> errors;
  bool ok = cabtool::RunCabinets(cabinet, {}, sink, errors);
  for (const std::string& line : errors) Error(line);
  return ok ? 0 : 1;
}

int Extract(int argc, char** argv) {
  fs::path folder = ".";
  bool toStdout = false;
  int i = 2;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    if (std::strcmp(argv[i], "-p") == 0) {
      toStdout = true;
    } else if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else {
      Error(std::string("unknown option ") + argv[i]);
      return 2;
    }
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string cabinet = argv[i++];
  Selection selection(std::vector<std::string>(argv + i, argv + argc));
  int rc;
  if (toStdout) {
    StdoutSink sink(selection);
    rc = Run(cabinet, sink);
  } else {
    FolderSink sink(selection, folder);
    rc = Run(cabinet, sink);
    if (sink.failed()) rc = 1;
  }
  if (!selection.AllMet()) rc = 1;
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if ((command == "list" || command == "test") && argc == 3) {
    if (command == "list") {
      ListSink sink;
      return Run(argv[2], sink);
    }
    TestSink sink;
    int rc = Run(argv[2], sink);
    if (rc == 0) std::printf("%d members OK\n", sink.passed());
    return rc;
  }
  if (command == "extract") return Extract(argc, argv);
  if (command == "create") return cabtool::RunCreate(argc - 2, argv + 2);
  std::fputs(kUsage, stderr);
  return 2;
}
