// Cabinets made by the writer, for every compression method and a range of
// contents, read back by our reader and, where they are installed, by other
// cabinet readers run as child processes: each must give every member back
// byte for byte, under its stored name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cab/cab_writer.h"
#include "cab/decoders.h"
#include "cab/memory_cabinet_output.h"
#include "lzx_contents.h"
#include "support/command_template.h"
#include "support/file_contents.h"
#include "support/shell_command.h"
#include "support/temp_folder.h"
#include "tools/cabtool/cabinet_session.h"

namespace {

namespace fs = std::filesystem;
using cabtest::ExtractCommand;
using pellumbra::testing::ProgramInstalled;
using pellumbra::testing::ReadWholeFile;
using pellumbra::testing::RunShell;
using pellumbra::testing::ShellRun;
using pellumbra::testing::WriteWholeFile;
using Bytes = std::string;

struct Member {
  std::string name;  // stored, with backslashes
  Bytes data;
  bool newFolder = false;  // starts a folder of its own
};

struct Contents {
  std::string name;
  std::function<std::vector<Member>()> members;
  uint32_t maxCabinetSize = 0;
  size_t cabinets = 1;  // 0: a set of however many
  std::vector<uint8_t> headerReserve = {};
  uint8_t folderReserve = 0, dataReserve = 0;
  // Of a set: the members that lie whole in one of its cabinets, which a
  // reader of single cabinets gives back from each.
  std::vector<std::string> unsplit = {};
};

struct Method {
  std::string name;
  cab::CompressionChoice choice;
  unsigned jobs = 1;  // the writer's threads
};

// The same size and seed give the same bytes on every run, so a failure can be repeated.
Bytes Random(size_t size, uint32_t seed) {
  Bytes b(size, '\0');
  for (char& c : b) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, so the byte comes from bits 23
    // to 30.
    c = static_cast<char>(seed >> 23);
  }
  return b;
}

Bytes Text(size_t size) {
  static const char* const kWords[] = {"the",   "player", "copies", "media", "to",     "a",
                                       "small", "device", "over",   "cable", "while",  "its",
                                       "list",  "of",     "models", "grows", "slowly", "and"};
  Bytes b;
  uint32_t seed = 7;
  while (b.size() < size) {
    seed = seed * 1103515245u + 12345u;
    b += kWords[(seed >> 16) % std::size(kWords)];
    b += (seed >> 8) % 11 == 0 ? ".\n" : " ";
  }
  b.resize(size);
  return b;
}

// Machine code: the start of this test program.
Bytes X86Code(size_t size) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  Bytes b(size, '\0');
  in.read(b.data(), static_cast<std::streamsize>(size));
  // A program file shorter than size gives fewer bytes, and one that cannot be opened gives none.
  // The case still holds, as it compares with whatever was read here.
  b.resize(static_cast<size_t>(in.gcount()));
  return b;
}

Bytes FromVector(const std::vector<uint8_t>& v) { return Bytes(v.begin(), v.end()); }

std::vector<Contents> ContentCases() {
  return {
      {"EmptyFile",
       [] {
         return std::vector<Member>{{"empty.txt", ""}};
       }},
      {"OneByte",
       [] {
         return std::vector<Member>{{"one.bin", "x"}};
       }},
      {"OneByteLessThanAFrame",
       [] {
         return std::vector<Member>{{"a.txt", Text(32767)}};
       }},
      {"OneFrame",
       [] {
         return std::vector<Member>{{"a.txt", Text(32768)}};
       }},
      {"OneByteMoreThanAFrame",
       [] {
         return std::vector<Member>{{"a.txt", Text(32769)}};
       }},
      {"Incompressible",
       [] {
         return std::vector<Member>{{"noise.bin", Random(200000, 3)}};
       }},
      {"Zeros",
       [] {
         return std::vector<Member>{{"zeros.bin", Bytes(300000, '\0')}};
       }},
      {"Text",
       [] {
         return std::vector<Member>{{"readme.txt", Text(150000)}};
       }},
      {"X86Code",
       [] {
         return std::vector<Member>{{"program.exe", X86Code(400000)}};
       }},
      {"NonAsciiName",
       [] {
         return std::vector<Member>{
             {"Gr\xC3\xBC\xC3\x9F"
              "e\\\xCE\xA9mega.txt",
              Text(5000)}};
       }},
      {"DeepFolder",
       [] {
         return std::vector<Member>{{"a\\b\\c\\d\\e\\f\\g\\h\\first.txt", Text(40000)},
                                    {"a\\b\\c\\d\\e\\f\\g\\h\\second.bin", Random(9000, 5)},
                                    {"a\\b\\top.txt", Text(100)}};
       }},
      {"ManyFilesInTwoFolders",
       [] {
         std::vector<Member> members;
         for (int i = 0; i < 40; ++i)
           members.push_back({"file" + std::to_string(i) + ".txt", Text(1000 + 997 * i), i == 25});
         return members;
       }},
      // A file continued over both boundaries of a set of three, between
      // files that fit.
      {"SetOfThreeCabinets",
       [] {
         return std::vector<Member>{{"before.txt", Text(3000)},
                                    {"across.bin", Random(120000, 9)},
                                    {"after.txt", Text(2000)},
                                    {"last.bin", Random(100, 11)}};
       },
       50000, 3},
      // Contents that call for each kind of LZX block and its features.
      {"OddIncompressible",
       [] {
         return std::vector<Member>{{"noise.bin", Random(2 * 32768 + 777, 19)}};
       }},
      {"DenseCalls",
       [] {
         return std::vector<Member>{
             {"calls.exe", FromVector(cab::test::X86Content(5 * 32768 + 321, 4))}};
       }},
      {"EightByteRecords",
       [] {
         return std::vector<Member>{{"table.bin", FromVector(cab::test::RecordContent(150000, 6))}};
       }},
      {"RepeatedOffsets",
       [] {
         return std::vector<Member>{
             {"strides.bin", FromVector(cab::test::RepeatedOffsetContent(120000, 8))}};
       }},
      {"TextThenNoiseThenText",
       [] {
         return std::vector<Member>{{"mixed.bin", FromVector(cab::test::MixedContent(10))}};
       }},
      {"ReserveAreas",
       [] {
         return std::vector<Member>{{"a.txt", Text(70000)}, {"b.bin", Random(40000, 13)}};
       },
       0, 1, std::vector<uint8_t>(20, 0x5A), 7, 3},
      {"SetWithReserveAreas",
       [] {
         return std::vector<Member>{{"a.bin", Random(90000, 17)}, {"b.txt", Text(3000)}};
       },
       40000, 3, std::vector<uint8_t>(12, 0xA5), 4, 2},
  };
}

// Long runs of one byte, then of another, then literals skewed to one byte
// and later to another: the selector, length and literal models of Quantum
// pass their rescale limit many times, and their favourite entries change
// places.
Bytes RunsThenChanges() {
  Bytes b(70000, 'a');
  b.append(70000, 'b');
  uint32_t seed = 11;
  for (char favourite : {'x', '\xC3', 'A'}) {
    for (int k = 0; k < 40000; ++k) {
      seed = seed * 1103515245u + 12345u;
      // About a third of the bytes are the favourite and the rest are spread evenly, so its count
      // rises well above the others until the next favourite takes over.
      b += (seed >> 16) % 3 == 0 ? favourite : static_cast<char>(seed >> 23);
    }
  }
  return b;
}

// Incompressible bytes, then stretches of groups that repeat their first
// bytes from the farthest distance of a Quantum position model (a length-3
// match at 4096, a length-4 one at 262144, a longer one at the size of each
// window in the table), and stretches that do so from a byte farther, where
// the model cannot go; then the longest match and one a byte longer.
Bytes MatchesAtTheLimits() {
  // Long enough that even the farthest distance used, 2097153, falls inside the data from the
  // first group on.
  Bytes b = Random((1 << 21) + 1000, 5);
  uint32_t seed = 9;
  auto groups = [&](uint32_t distance, uint32_t copied, int count) {
    for (int g = 0; g < count; ++g) {
      // The position is worked out again for each byte because b grows; that keeps the distance
      // constant over the group.
      for (uint32_t k = 0; k < copied; ++k) b += b[b.size() - distance];
      seed = seed * 1103515245u + 12345u;
      // A fresh byte ends the match, so the next group has to be coded as a match of its own.
      b += static_cast<char>(seed >> 23);
    }
  };
  // Near groups, then nearer groups of the farthest slot first: they make
  // its match cheaper than the literals it stands for.
  for (uint32_t distance : {10u, 3500u, 4096u, 4097u}) groups(distance, 3, 400);
  for (uint32_t distance : {200000u, 262144u, 262145u}) groups(distance, 4, 400);
  // These are the windows of the 10, 15 and 21 bit methods in QuantumMethodCases. A distance of
  // 1025 is out of reach for the first alone; 2097153 is out of reach for them all.
  for (uint32_t window : {1u << 10, 1u << 15, 1u << 21}) {
    for (uint32_t distance : {window, window + 1}) groups(distance, 40, 20);
  }
  for (uint32_t length : {259u, 260u}) groups(1000, length, 3);
  return b;
}

std::vector<Contents> QuantumContentCases() {
  return {
      {"RunsThenChanges",
       [] {
         return std::vector<Member>{{"runs.bin", RunsThenChanges()}};
       }},
      {"MatchesAtTheLimits",
       [] {
         return std::vector<Member>{{"limits.bin", MatchesAtTheLimits()}};
       }},
      // Text seen again past the window of the smaller methods.
      {"TextAgainFarBack",
       [] {
         return std::vector<Member>{{"far.txt", Text(200000) + Random(1500000, 21) + Text(200000)}};
       }},
  };
}

std::vector<Method> QuantumMethodCases() {
  return {
      {"Quantum10", {cab::CompressionMethod::Quantum, 10}},
      {"Quantum15", {cab::CompressionMethod::Quantum, 15}},
      {"Quantum21", {cab::CompressionMethod::Quantum, 21}},
      {"Quantum21Fastest", {cab::CompressionMethod::Quantum, 21, 1}},
      {"Quantum21Best", {cab::CompressionMethod::Quantum, 21, 9}},
  };
}

std::vector<Method> MethodCases() {
  std::vector<Method> methods = {
      {"Stored", {cab::CompressionMethod::Stored}},
      {"Mszip", {cab::CompressionMethod::Mszip}},
      {"MszipFastest", {cab::CompressionMethod::Mszip, 0, 1}},
      {"MszipBest", {cab::CompressionMethod::Mszip, 0, 9}},
      {"Lzx15", {cab::CompressionMethod::Lzx, 15}},
      {"Lzx16", {cab::CompressionMethod::Lzx, 16}},
      {"Lzx17", {cab::CompressionMethod::Lzx, 17}},
      {"Lzx18", {cab::CompressionMethod::Lzx, 18}},
      {"Lzx19", {cab::CompressionMethod::Lzx, 19}},
      {"Lzx20", {cab::CompressionMethod::Lzx, 20}},
      {"Lzx21", {cab::CompressionMethod::Lzx, 21}},
      {"Lzx21Fastest", {cab::CompressionMethod::Lzx, 21, 1}},
      {"Lzx21Best", {cab::CompressionMethod::Lzx, 21, 9}},
      {"Lzx17NoCallTranslation", {cab::CompressionMethod::Lzx, 17, 0, false}},
      // On four threads (in a single cabinet; a set keeps to one): MSZIP's
      // frames at once, LZX and Quantum in folders cut after 256 KiB (the
      // windows of 15 bits and less) or 16 MiB (21 bits) of members.
      {"MszipJobs4", {cab::CompressionMethod::Mszip}, 4},
      {"MszipBestJobs4", {cab::CompressionMethod::Mszip, 0, 9}, 4},
      {"Lzx15Jobs4", {cab::CompressionMethod::Lzx, 15}, 4},
      {"Lzx21Jobs4", {cab::CompressionMethod::Lzx, 21}, 4},
      {"Quantum10Jobs4", {cab::CompressionMethod::Quantum, 10}, 4},
      {"Quantum15Jobs4", {cab::CompressionMethod::Quantum, 15}, 4},
  };
  for (const Method& m : QuantumMethodCases()) methods.push_back(m);
  return methods;
}

// Constructs the format allows that a peer misreads, each with the method
// that makes it; the writer must avoid them all.

// Text of 16 letters (which compresses, with only short matches of its
// own), with strings of high bytes written twice, the second time at 2^W - 3
// bytes behind the first, the farthest an LZX match reaches, and a few bytes
// nearer: 7zz gives wrong bytes (and says nothing) from the second byte of a
// match at the farthest distance.
Bytes FarthestLzxMatches(int windowBits) {
  const uint32_t window = uint32_t{1} << windowBits;
  Bytes b = Random(2 * window + 20000, static_cast<uint32_t>(windowBits));
  for (char& c : b) c = static_cast<char>('a' + (static_cast<uint8_t>(c) & 15));
  uint32_t at = window + 1000, seed = 77;
  for (uint32_t length : {9u, 12u, 100u, 257u}) {
    for (uint32_t distance = window - 3; distance > window - 8; --distance, at += length + 40) {
      for (uint32_t k = 0; k < length; ++k) {
        seed = seed * 1103515245u + 12345u;
        b[at + k] = b[at + distance + k] = static_cast<char>(0x80 | seed >> 25);
      }
    }
  }
  return b;
}

// Files ending a little before multiples of a small Quantum window, in text
// whose matches run on past them: cabextract fails on every member of such
// a folder where a match crosses the window's end. Which file ends show it
// depends on where the matches fall, so three folders end files in three
// patterns, each from the folder's start.
std::vector<Member> FilesEndingBeforeTheWindowEnds(int windowBits) {
  auto letters = [](size_t size) {
    Bytes b;
    while (b.size() < size) b += "abcdefghij";
    b.resize(size);
    return b;
  };
  const size_t window = size_t{1} << windowBits;
  std::vector<std::vector<size_t>> folders = {
      {window - 24, 2000, window - 100, 777}, {window - 24, window, window - 52, window + 10}, {}};
  // The k-th file of the last folder ends at k windows less a few bytes more each time.
  size_t end = 0, k = 1;
  for (size_t shortBy : {3, 10, 24, 50, 100, 150, 200, 250}) {
    folders.back().push_back(k++ * window - shortBy - end);
    end += folders.back().back();
  }
  std::vector<Member> members;
  for (size_t f = 0; f < folders.size(); ++f) {
    for (size_t i = 0; i < folders[f].size(); ++i)
      members.push_back({"f" + std::to_string(f) + "\\" + std::to_string(i) + ".txt",
                         letters(folders[f][i]), i == 0});
  }
  return members;
}

using Pitfall = std::pair<Method, Contents>;

std::vector<Pitfall> PitfallCases() {
  std::vector<Pitfall> cases;
  auto farthest = [](int w) -> Contents {
    return {"FarthestMatches", [w] {
              return std::vector<Member>{{"far.bin", FarthestLzxMatches(w)}};
            }};
  };
  for (int w = 15; w <= 21; ++w)
    cases.push_back(
        {{"Lzx" + std::to_string(w), {cab::CompressionMethod::Lzx, w, 0, false}}, farthest(w)});
  cases.push_back({{"Lzx15Best", {cab::CompressionMethod::Lzx, 15, 9, false}}, farthest(15)});
  for (int w = 10; w <= 14; ++w) {
    cases.push_back(
        {{"Quantum" + std::to_string(w), {cab::CompressionMethod::Quantum, w}},
         {"FilesEndingBeforeTheWindowEnds", [w] { return FilesEndingBeforeTheWindowEnds(w); }}});
  }
  // Zeros make 62-byte data blocks, so that one of these cabinets is left
  // with less room than a block header and a byte after a whole block:
  // cabextract takes a set whose folder goes on after a whole block for an
  // incomplete one.
  for (uint32_t size : {700u, 1000u, 1500u, 2000u}) {
    cases.push_back({{"Mszip", {cab::CompressionMethod::Mszip}},
                     {"ZerosInCabinetsOf" + std::to_string(size),
                      [] {
                        return std::vector<Member>{{"zeros.bin", Bytes(3000000, '\0')}};
                      },
                      size, 0}});
  }
  // The first cabinet holds two members whole in a folder of their own,
  // before the folder that goes on in the next cabinet; each names the
  // other's disk. (bsdtar reads a set's cabinets one by one; it gives
  // nothing back from a cabinet that starts with a continued folder, and
  // refuses one with more than one member across a boundary.)
  cases.push_back({{"Mszip", {cab::CompressionMethod::Mszip}},
                   {"SetWithWholeMembers",
                    [] {
                      return std::vector<Member>{{"first.txt", Text(3000)},
                                                 {"second.txt", Text(500)},
                                                 {"across.bin", Random(60000, 23), true}};
                    },
                    50000,
                    2,
                    {},
                    0,
                    0,
                    {"first.txt", "second.txt"}}});
  return cases;
}

// A reader of the cabinets, given the first one of the set: the members it
// found, by name with slashes.
using MemberMap = std::map<std::string, Bytes>;

class CollectingSink : public cabtool::MemberSink {
 public:
  explicit CollectingSink(MemberMap& members) : members_(members) {}
  bool Wants(const cabtool::MemberInfo&) override { return true; }
  // Must come before Write, which appends to the member chosen here. The name gets slashes so that
  // it matches what CollectFolder makes of files on disk.
  bool Begin(const cabtool::MemberInfo& m) override {
    std::string name = m.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    // A std::map does not move its elements, so the pointer stays valid while later members are
    // added.
    current_ = &members_[name];
    current_->clear();
    return true;
  }
  bool Write(const void* data, uint32_t size) override {
    current_->append(static_cast<const char*>(data), size);
    return true;
  }
  bool End() override { return true; }
  void Abandon() override {}

 private:
  MemberMap& members_;
  Bytes* current_ = nullptr;
};

void CollectFolder(const fs::path& root, MemberMap& members) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    members[fs::relative(entry.path(), root).generic_string()] = ReadWholeFile(entry.path());
  }
}

struct Reader {
  std::string name;
  std::string program;    // empty: our own reader, in this process
  std::string command;    // {CAB} and {DIR} are replaced
  bool readsSets = true;  // false: it reads each cabinet of a set alone
  bool readsQuantum = true;
};

// A command names only the first cabinet. For a set, the program has to find the others beside it
// by the names stored in the headers.
std::vector<Reader> ReaderCases() {
  return {
      {"Ours", "", ""},
      {"Cabextract", "cabextract", "cabextract -q -d {DIR} {CAB}"},
      {"SevenZip", "7zz", "7zz x -bd -y -o{DIR} {CAB}"},
      {"Bsdtar", "bsdtar", "bsdtar -x -f {CAB} -C {DIR}", false, false},
  };
}

std::vector<std::tuple<Method, Contents, Reader>> PitfallsByEveryReader() {
  std::vector<std::tuple<Method, Contents, Reader>> cases;
  for (const auto& [method, contents] : PitfallCases())
    for (const Reader& reader : ReaderCases()) cases.emplace_back(method, contents, reader);
  return cases;
}

using Case = std::tuple<Method, Contents, Reader>;

class CabWriterRoundTripTest : public ::testing::TestWithParam<Case> {
 protected:
  pellumbra::testing::TempFolder temp_;
};

TEST_P(CabWriterRoundTripTest, EveryMemberComesBack) {
  const auto& [method, contents, reader] = GetParam();
  if (!reader.program.empty() && !ProgramInstalled(reader.program))
    GTEST_SKIP() << reader.program << " is not installed";
  if (contents.cabinets != 1 && !reader.readsSets && contents.unsplit.empty())
    GTEST_SKIP() << reader.program << " reads no cabinet sets";
  if (method.choice.method == cab::CompressionMethod::Quantum && !reader.readsQuantum)
    GTEST_SKIP() << reader.program << " reads no Quantum";

  std::vector<Member> members = contents.members();
  cab::MemoryCabinetOutput output;
  cab::WriterSettings settings;
  settings.maxCabinetSize = contents.maxCabinetSize;
  settings.setId = 0x1234;
  settings.jobs = method.jobs;
  settings.headerReserve = contents.headerReserve;
  settings.folderReserveSize = contents.folderReserve;
  settings.dataReserveSize = contents.dataReserve;
  settings.cabinetName = [](uint16_t i) { return "part" + std::to_string(i + 1) + ".cab"; };
  cab::CabinetWriter writer(output, settings);
  cab::Status status = writer.StartFolder(method.choice);
  ASSERT_TRUE(status.ok()) << status.text();
  for (const Member& m : members) {
    if (m.newFolder) {
      status = writer.StartFolder(method.choice);
      ASSERT_TRUE(status.ok()) << status.text();
    }
    size_t at = 0;
    cab::MemberEntry entry{m.name,
                           m.data.size(),
                           0x5A8C,
                           0x6B2D,
                           cab::kCabAttributeArchive,
                           [&](uint8_t* buffer, uint32_t count, uint32_t& got) {
                             got =
                                 static_cast<uint32_t>(std::min<size_t>(count, m.data.size() - at));
                             std::copy_n(m.data.data() + at, got, buffer);
                             at += got;
                             return cab::Status();
                           }};
    status = writer.AddMember(entry);
    ASSERT_TRUE(status.ok()) << status.text();
  }
  status = writer.Finish();
  ASSERT_TRUE(status.ok()) << status.text();
  if (contents.cabinets == 0) {
    ASSERT_GT(output.cabinets().size(), 1u);
  } else {
    ASSERT_EQ(output.cabinets().size(), contents.cabinets);
  }
  ASSERT_EQ(writer.CabinetCount(), output.cabinets().size());
  for (size_t i = 0; i < output.cabinets().size(); ++i) {
    const auto& bytes = output.cabinets()[i];
    if (contents.maxCabinetSize) {
      EXPECT_LE(bytes.size(), contents.maxCabinetSize);
    }
    WriteWholeFile(temp_.Path("part" + std::to_string(i + 1) + ".cab"), bytes);
  }

  MemberMap got;
  const std::string first = temp_.Path("part1.cab");
  // Runs the peer on one cabinet; false (with its output) when it fails.
  auto runPeer = [&](const std::string& cabinet, std::string& log) {
    fs::path out = temp_.path() / "out";
    fs::create_directories(out);
    const ShellRun run = RunShell(ExtractCommand(reader.command, cabinet, out.string()) + " 2>&1");
    log = run.out;
    CollectFolder(out, got);
    return run.exitCode == 0;
  };
  const bool partByPart = output.cabinets().size() > 1 && !reader.readsSets;
  if (reader.program.empty()) {
    CollectingSink sink(got);
    std::vector<std::string> errors;
    EXPECT_TRUE(cabtool::RunCabinets(first, {}, sink, errors))
        << (errors.empty() ? "" : errors.front());
  } else if (partByPart) {
    // It refuses the members that cross a boundary, and must give back the rest.
    std::string logs;
    for (size_t i = 0; i < output.cabinets().size(); ++i) {
      std::string log;
      runPeer(temp_.Path("part" + std::to_string(i + 1) + ".cab"), log);
      logs += log;
    }
    for (const std::string& name : contents.unsplit)
      EXPECT_TRUE(got.count(name)) << name << " is missing:\n" << logs;
  } else {
    std::string log;
    EXPECT_TRUE(runPeer(first, log)) << log;
  }

  MemberMap wanted;
  for (const Member& m : members) {
    std::string name = m.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    wanted[name] = m.data;
  }
  if (partByPart) {
    // (What it leaves of a member it refuses is no member.)
    for (const std::string& name : contents.unsplit)
      EXPECT_TRUE(got[name] == wanted[name])
          << name << ": " << got[name].size() << " bytes back of " << wanted[name].size();
    return;
  }
  ASSERT_EQ(got.size(), wanted.size());
  for (const auto& [name, data] : wanted) {
    auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name << " is missing";
    EXPECT_TRUE(it->second == data)
        << name << ": " << it->second.size() << " bytes back of " << data.size();
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name + "_" +
         std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cabinets, CabWriterRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(MethodCases()),
                                            ::testing::ValuesIn(ContentCases()),
                                            ::testing::ValuesIn(ReaderCases())),
                         CaseName);

// The Quantum contents run with the Quantum methods alone: 5 methods, 3 contents and 4 readers
// make 60 cases.
INSTANTIATE_TEST_SUITE_P(QuantumCabinets, CabWriterRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(QuantumMethodCases()),
                                            ::testing::ValuesIn(QuantumContentCases()),
                                            ::testing::ValuesIn(ReaderCases())),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(PeerPitfalls, CabWriterRoundTripTest,
                         ::testing::ValuesIn(PitfallsByEveryReader()), CaseName);

}  // namespace
