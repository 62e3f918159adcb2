#include "catalogue/inf_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "platform/posix/posix_code_page.h"
#include "platform/posix/posix_file_system.h"
#include "support/temp_folder.h"

// Live heap bytes while a test counts them, and their peak.
namespace heap {
bool counting = false;
size_t live = 0, peak = 0;
}  // namespace heap

void* operator new(size_t size) {
  // The size is kept before the block, so that delete can subtract it.
  auto* block = static_cast<size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = heap::counting ? size : 0;
  heap::live += *block;
  if (heap::live > heap::peak) heap::peak = heap::live;
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* memory) noexcept {
  if (!memory) return;
  auto* block = reinterpret_cast<size_t*>(static_cast<char*>(memory) - sizeof(std::max_align_t));
  heap::live -= *block;
  std::free(block);
}
void operator delete(void* memory, size_t) noexcept { operator delete(memory); }

namespace pellumbra {
namespace {

// Sections as "[name]key|value,key|value" joined by blanks, for comparing.
std::string Dump(const InfFile& inf) {
  std::string out;
  for (const InfSection& s : inf.sections()) {
    if (!out.empty()) out += ' ';
    out += "[" + s.name + "]";
    for (size_t i = 0; i < s.entries.size(); ++i)
      out += (i ? "," : "") + s.entries[i].key + "|" + s.entries[i].value;
  }
  return out;
}

struct ParseCase {
  const char* name;
  std::string text;
  std::string sections;
};

// The rules hold alike in a single-byte code page, a double-byte one and
// UTF-8 wherever the text is ASCII.
class InfParseTest : public ::testing::TestWithParam<std::tuple<ParseCase, uint32_t>> {};

TEST_P(InfParseTest, YieldsTheSectionsOfTheRules) {
  const auto& [rule, codePageNumber] = GetParam();
  PosixFileSystem files;
  PosixCodePage codePage(codePageNumber);
  ASSERT_EQ(codePage.Number(), codePageNumber);
  InfFile inf(files, codePage);
  ASSERT_TRUE(inf.Parse(rule.text));
  EXPECT_EQ(Dump(inf), rule.sections);
}

const ParseCase kRules[] = {
    ParseCase{"CrLf", "[Models]\r\nA=one\r\nB=two\r\n", "[Models]A|one,B|two"},
    ParseCase{"CrOnly", "[Models]\rA=one\rB=two\r", "[Models]A|one,B|two"},
    ParseCase{"LfOnlyYieldsNothing", "[Models]\nA=one\nB=two\n", ""},
    ParseCase{"LastLineWithoutLineEndIsLost", "[M]\r\nA=1\r\nB=2", "[M]A|1"},
    ParseCase{"NothingIsTrimmedAroundTheEquals", "[M]\r\n Name = x \r\n", "[M]Name | x"},
    ParseCase{"EveryEqualsIsRemoved", "[M]\r\nu=p?a=1\r\na=b=c\r\n", "[M]u|p?a1,a|bc"},
    ParseCase{"EmptyKeyAndValueAreEntries", "[M]\r\n=\r\nk=\r\n=v\r\n", "[M]|,k|,|v"},
    ParseCase{"HeaderNameRunsToTheLastCharacter", "[Models] ; note\r\nA=1\r\n",
              "[Models] ; not]A|1"},
    ParseCase{"HeaderWithoutClosingBracketIsIgnored", "[First]\r\nA=1\r\n[Models\r\nB=2\r\n",
              "[First]A|1,B|2"},
    ParseCase{"TextBeforeTheBracketIsIgnored", "x[Models]\r\nA=1\r\n", "[Models]A|1"},
    ParseCase{"BracketAfterEqualsIsPartOfTheValue", "[M]\r\nx=[y]\r\n", "[M]x|[y]"},
    ParseCase{"LinesWithoutBracketOrEqualsAreDropped",
              "[M]\r\n; note\r\n   \r\n\r\njunk\r\n; a=b\r\n", "[M]; a|b"},
    ParseCase{"EntriesBeforeTheFirstHeaderAreDropped", "A=1\r\n[M]\r\nB=2\r\n", "[M]B|2"},
    ParseCase{"DuplicatesAreKept", "[M]\r\nA=1\r\nA=1\r\n[M]\r\nB=2\r\n", "[M]A|1,A|1 [M]B|2"},
    ParseCase{"EmptySectionsAreKept", "[Empty]\r\n[M]\r\nA=1\r\n", "[Empty] [M]A|1"},
    ParseCase{"LoneLineFeedsAreWhiteSpace", "[M]\r\n\nA=1\n\r\n", "[M]A|1"},
    ParseCase{"LineFeedInsideALineStays", "[M]\r\nA=1\nB=2\r\n", "[M]A|1\nB2"},
    ParseCase{"Utf8ByteOrderMarkStaysBeforeTheBracket", "\xEF\xBB\xBF[M]\r\nA=1\r\n", "[M]A|1"},
    ParseCase{"Utf8ByteOrderMarkBeforeAnEntryIsPartOfTheKey",
              "\xEF\xBB\xBF"
              "A=1\r\n[M]\r\n",
              "[M]"},
    ParseCase{"BinaryJunkLoadsAnyway", std::string("\0\x01[\xFF=\r\x80]\r", 9), ""},
    ParseCase{"EmptyText", "", ""}};

INSTANTIATE_TEST_SUITE_P(Rules, InfParseTest,
                         ::testing::Combine(::testing::ValuesIn(kRules),
                                            ::testing::Values(1252, 932, 65001)),
                         [](const auto& paramInfo) {
                           return std::string(std::get<0>(paramInfo.param).name) + "_" +
                                  std::to_string(std::get<1>(paramInfo.param));
                         });

struct CodePageCase {
  const char* name;
  uint32_t codePage;
  std::string text;
  std::string sections;  // in UTF-8
};

class InfCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(InfCodePageTest, ReadsCharactersNotBytesAndKeepsUtf8) {
  PosixFileSystem files;
  PosixCodePage codePage(GetParam().codePage);
  InfFile inf(files, codePage);
  ASSERT_TRUE(inf.Parse(GetParam().text));
  EXPECT_EQ(Dump(inf), GetParam().sections);
}

// 0x81 0x5B is one Japanese character (U+30FC) in code page 932, 0x82 0xA0
// another (U+3042); 0x83 0x5D is U+30BE. In 1252 every byte is a character.
INSTANTIATE_TEST_SUITE_P(
    CodePages, InfCodePageTest,
    ::testing::Values(
        CodePageCase{"SecondByteIsNeverAnOpeningBracket", 932,
                     "[S]\r\n \x81[=one\r\n [\x81]\r\n two=2\r\n", "[S]\xE3\x83\xBC|one,two|2"},
        CodePageCase{"SameBytesInASingleByteCodePage", 1252,
                     "[S]\r\n \x83[=one\r\n [\x83]\r\n two=2\r\n", "[S] [\xC6\x92]two|2"},
        CodePageCase{"SecondByteIsNeverTheClosingBracket", 932,
                     "[\x83]]\r\nA=\x82\xA0\r\n[\x83]\r\nB=1\r\n",
                     "[\xE3\x82\xBE]A|\xE3\x81\x82,B|1"},
        CodePageCase{"HeaderLosesItsLastCharacterWhole", 932, "[M]\x82\xA0\r\nA=1\r\n", "[M]]A|1"},
        CodePageCase{"HeaderLosesItsLastByteInASingleByteCodePage", 1252, "[M]\x82\xA0\r\nA=1\r\n",
                     "[M]\xE2\x80\x9A]A|1"},
        CodePageCase{"ChineseTrailBytesAreNoBrackets", 936, "[S]\r\n\x81[=one\r\n",
                     "[S]\xE4\xB9\x95|one"},
        CodePageCase{"WesternNamesBecomeUtf8", 1252,
                     "[Mod\xE8les]\r\nT\xE9l\xE9phone A=http://x/\x80\r\n",
                     "[Mod\xC3\xA8les]T\xC3\xA9l\xC3\xA9phone A|http://x/\xE2\x82\xAC"},
        CodePageCase{"Utf8StaysAsItIs", 65001, "[Mod\xC3\xA8les]\r\nT\xC3\xA9l=u\r\n",
                     "[Mod\xC3\xA8les]T\xC3\xA9l|u"},
        CodePageCase{"UndefinedBytesBecomeReplacementCharacters", 65001, "[M]\r\nA=\xFF\r\n",
                     "[M]A|\xEF\xBF\xBD"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(InfCodePage, UnknownCodePagesFallBackToWestern) {
  EXPECT_EQ(PosixCodePage(12345).Number(), 1252u);
  EXPECT_TRUE(PosixCodePage(932).IsLeadByte(0x81));
  EXPECT_FALSE(PosixCodePage(932).IsLeadByte(0xA0));  // a half-width katakana of its own
  EXPECT_FALSE(PosixCodePage(1252).IsLeadByte(0x81));
}

const PosixCodePage western(1252);

std::string Utf16(const std::string& ascii, bool byteOrderMark) {
  std::string out = byteOrderMark ? "\xFF\xFE" : "";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(InfFileUtf16, ReadsLikeTheSameTextInSingleBytes) {
  PosixFileSystem files;
  InfFile inf(files, western);
  // The mark becomes a character 0xFF before the bracket, which is dropped.
  ASSERT_TRUE(inf.Parse(Utf16("[Models]\r\nA=one\r\n", true) + "x"));  // odd last byte ignored
  EXPECT_EQ(Dump(inf), "[Models]A|one");
}

TEST(InfFileUtf16, HighBytesAreDroppedNotConverted) {
  PosixFileSystem files;
  InfFile inf(files, western);
  std::string text = Utf16("[M]\r\nA=", true) + std::string("\xE9\x20", 2) + Utf16("\r\n", false);
  ASSERT_TRUE(inf.Parse(text));
  EXPECT_EQ(Dump(inf), "[M]A|\xC3\xA9");  // U+20E9 keeps its low byte, 0xE9 in 1252
}

TEST(InfFileUtf16, WithoutByteOrderMarkEveryByteIsACharacter) {
  PosixFileSystem files;
  InfFile inf(files, western);
  ASSERT_TRUE(inf.Parse(Utf16("[M]\r\n", false)));
  EXPECT_EQ(inf.sections().size(), 1u);
  // "[ 0 M 0 ] 0": the name drops the bracket and the last byte, a zero.
  EXPECT_EQ(inf.sections()[0].name, std::string("\0M\0]", 4));
}

TEST(InfFileCopySection, AppendsTheFirstSectionOfThatExactName) {
  PosixFileSystem files;
  InfFile inf(files, western);
  ASSERT_TRUE(inf.Parse("[Models]\r\nA=url a\r\nB=url b\r\n[Models]\r\nC=c\r\n[Empty]\r\n"));
  ModelList models;
  models.Append({"kept", "kept"});
  EXPECT_TRUE(inf.CopySection("Models", models));
  ASSERT_EQ(models.Count(), 3);
  EXPECT_EQ(models.At(1).displayName, "A");
  EXPECT_EQ(models.At(1).packageUrl, "url a");
  EXPECT_EQ(models.At(2).displayName, "B");
  EXPECT_FALSE(inf.CopySection("models", models));  // case matters
  EXPECT_TRUE(inf.CopySection("Empty", models));
  EXPECT_EQ(models.Count(), 3);
}

class InfFileLoadTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return temp_.Write(name, bytes);
  }

  testing::TempFolder temp_;
  const std::filesystem::path& dir_ = temp_.path();
  PosixFileSystem files;
  PosixCodePage western{1252};
};

TEST_F(InfFileLoadTest, LoadsAFileWhateverItHolds) {
  InfFile inf(files, western);
  EXPECT_TRUE(inf.Load(Write("a.inf", "[Models]\r\nA=one\r\n")));
  EXPECT_TRUE(inf.Load(Write("b.inf", "no sections at all\r\n")));
  EXPECT_EQ(Dump(inf), "[Models]A|one");
}

TEST_F(InfFileLoadTest, FailsWithSectionsUnchanged) {
  InfFile inf(files, western);
  ASSERT_TRUE(inf.Parse("[Kept]\r\n"));
  EXPECT_FALSE(inf.Load((dir_ / "missing.inf").string()));
  EXPECT_FALSE(inf.Load(Write("empty.inf", "")));
  EXPECT_FALSE(inf.Load(dir_.string()));  // a folder
  uint32_t error;
  std::string locked = Write("locked.inf", "[Other]\r\n");
  auto holder = files.Open(locked, OpenMode::ExistingRead, error);  // held by another opener
  ASSERT_TRUE(holder);
  EXPECT_FALSE(inf.Load(locked));
  EXPECT_EQ(Dump(inf), "[Kept]");
}

TEST_F(InfFileLoadTest, AFileLargerThanTheLimitIsRefusedUnread) {
  std::string lines;
  while (lines.size() < kInfFileSizeLimit) lines += "[M]\r\nA=1\r\n";
  lines.resize(kInfFileSizeLimit + 1, '\r');
  std::string path = Write("large.inf", lines);
  InfFile inf(files, western);
  heap::peak = heap::live = 0;
  heap::counting = true;
  bool loaded = inf.Load(path);
  heap::counting = false;
  EXPECT_FALSE(loaded);
  EXPECT_LT(heap::peak, 4096u);  // not even a buffer for it
  EXPECT_TRUE(inf.sections().empty());
}

struct MemoryCase {
  const char* name;
  std::string header;  // once at the start
  std::string line;    // repeated up to the size limit
};

class InfFileMemoryTest : public InfFileLoadTest,
                          public ::testing::WithParamInterface<MemoryCase> {};

// The worst files are those of the shortest lines, each one an entry or a
// section of its own.
TEST_P(InfFileMemoryTest, ReadingTakesAFewTimesTheFileSize) {
  std::string text = GetParam().header;
  while (text.size() + GetParam().line.size() <= kInfFileSizeLimit) text += GetParam().line;
  std::string path = Write("worst.inf", text);
  InfFile inf(files, western);
  heap::peak = heap::live = 0;
  heap::counting = true;
  bool loaded = inf.Load(path);
  heap::counting = false;
  ASSERT_TRUE(loaded);
  EXPECT_LE(heap::peak, 8 * text.size()) << heap::peak << " bytes for " << text.size();
  ModelList models;
  if (!GetParam().header.empty()) {
    EXPECT_TRUE(inf.CopySection("M", models));
    EXPECT_GT(models.Count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, InfFileMemoryTest,
    ::testing::Values(MemoryCase{"EmptyEntries", "[M]\r", "=\r"},
                      MemoryCase{"EmptySections", "", "[]\r"},
                      MemoryCase{"SectionsAndEntries", "", "[]\r=\r"},
                      MemoryCase{"Utf16EmptyEntries", Utf16("[M]\r", true), Utf16("=\r", false)},
                      MemoryCase{"LongLines", "[M]\r\n",
                                 "Model " + std::string(200, 'x') + "=http://host/p.cab\r\n"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
