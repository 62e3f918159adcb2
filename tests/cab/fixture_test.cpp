// Runs the tool's client over every cabinet of the shared corpora and checks
// each member's name, size and SHA-256 against EXPECTED.tsv.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cab/decoders.h"
#include "tools/cabtool/cabinet_session.h"
#include "cab_corpus.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(PELLUMBRA_FIXTURES_DIR) / "cab";

struct Member {
  std::string name;
  uint64_t size;
  std::string sha256;
};

struct Fixture {
  std::string cabPath;
  bool expectOk;
  std::string compression;
  std::vector<Member> members;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

std::vector<std::vector<std::string>> ReadTable(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line))
    if (!line.empty()) rows.push_back(SplitTabs(line));
  return rows;
}

std::vector<Fixture> LoadFixtures() {
  if (!cabtest::CabCorpusPresent()) return {{"absent", true, "", {}}};
  std::vector<Fixture> fixtures;
  for (const auto& row : ReadTable(kCorpus / "MANIFEST.tsv"))
    fixtures.push_back({row.at(0), row.at(1) == "ok", row.at(2), {}});
  for (const auto& row : ReadTable(kCorpus / "EXPECTED.tsv")) {
    for (Fixture& f : fixtures)
      if (f.cabPath == row.at(0))
        f.members.push_back({row.at(1), std::stoull(row.at(2)), row.at(3)});
  }
  return fixtures;
}

bool ValidUtf8WithoutControls(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp < 0xA0))
      return false;
    i += extra + 1;
  }
  return true;
}

// A stored name written the way EXPECTED.tsv writes it.
std::string ExpectedForm(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (ValidUtf8WithoutControls(name)) return name;
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

class HashingSink : public cabtool::MemberSink {
 public:
  ~HashingSink() override { EVP_MD_CTX_free(ctx_); }
  bool Wants(const cabtool::MemberInfo&) override { return true; }
  bool Begin(const cabtool::MemberInfo& m) override {
    current_ = {ExpectedForm(m.name), 0, ""};
    EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
    return true;
  }
  bool Write(const void* data, uint32_t size) override {
    current_.size += size;
    EVP_DigestUpdate(ctx_, data, size);
    return true;
  }
  bool End() override {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    for (unsigned int i = 0; i < length; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", digest[i]);
      current_.sha256 += hex;
    }
    members.push_back(current_);
    return true;
  }
  void Abandon() override {}

  std::vector<Member> members;

 private:
  EVP_MD_CTX* ctx_ = EVP_MD_CTX_new();
  Member current_;
};

// The cabinets of a set that follow path, in file-name order.
std::vector<std::string> FollowingCabinets(const fs::path& path) {
  std::string name = path.filename().string();
  size_t digit = name.find_last_of("0123456789");
  std::vector<std::string> following;
  bool isSet =
      name.find("multi_basic_pt") != std::string::npos || name.find("split-") != std::string::npos;
  if (digit == std::string::npos || !isSet) return following;
  for (char n = static_cast<char>(name[digit] + 1); n <= '9'; ++n) {
    std::string next = name;
    next[digit] = n;
    if (!fs::exists(path.parent_path() / next)) break;
    following.push_back((path.parent_path() / next).string());
  }
  return following;
}

bool AllMethodsSupported(const fs::path& cabinet) {
  for (cab::CompressionMethod method : cabtool::FolderMethods(cabinet.string()))
    if (!cab::CabMethodSupported(method)) return false;
  return true;
}

// Extracts the member of an outer cabinet into a temporary file.
bool ExtractInner(const fs::path& outer, const std::string& member, const fs::path& target) {
  class FileSink : public cabtool::MemberSink {
   public:
    FileSink(const std::string& member, const fs::path& target)
        : member_(member), target_(target) {}
    ~FileSink() override {
      if (file_) std::fclose(file_);
    }
    bool Wants(const cabtool::MemberInfo& m) override { return m.name == member_; }
    bool Begin(const cabtool::MemberInfo&) override {
      file_ = std::fopen(target_.c_str(), "wb");
      return file_ != nullptr;
    }
    bool Write(const void* data, uint32_t size) override {
      return std::fwrite(data, 1, size, file_) == size;
    }
    bool End() override {
      bool ok = std::fclose(file_) == 0;
      file_ = nullptr;
      found = ok;
      return ok;
    }
    void Abandon() override {}
    bool found = false;

   private:
    std::string member_;
    fs::path target_;
    FILE* file_ = nullptr;
  } sink(member, target);
  std::vector<std::string> errors;
  return cabtool::RunCabinets(outer.string(), {}, sink, errors) && sink.found;
}

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.cabPath; }

class CabFixtureTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(CabFixtureTest, MatchesTheReference) {
  SKIP_WITHOUT_CAB_CORPUS();
  const Fixture& fixture = GetParam();
  fs::path cabinet = kCorpus / fixture.cabPath;
  fs::path scratch;
  size_t bang = fixture.cabPath.find('!');
  if (bang != std::string::npos) {
    if (!std::getenv("PELLUMBRA_CAB_LARGE"))
      GTEST_SKIP() << "decodes 6 GiB; set PELLUMBRA_CAB_LARGE=1 to run it";
    fs::path outer = kCorpus / fixture.cabPath.substr(0, bang);
    if (!AllMethodsSupported(outer)) GTEST_SKIP() << "the outer cabinet's method is not supported";
    scratch = fs::temp_directory_path() /
              ("cab-fixture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + fixture.cabPath.substr(bang + 1));
    ASSERT_TRUE(ExtractInner(outer, fixture.cabPath.substr(bang + 1), scratch));
    cabinet = scratch;
  }

  cabtool::SessionOptions options;
  options.followingCabinets = FollowingCabinets(cabinet);
  HashingSink sink;
  std::vector<std::string> errors;
  bool ok = cabtool::RunCabinets(cabinet.string(), options, sink, errors);
  if (!scratch.empty()) fs::remove(scratch);

  std::string errorText;
  for (const auto& e : errors) errorText += e + "\n";
  if (!fixture.expectOk) {
    EXPECT_FALSE(ok) << "a damaged cabinet was accepted";
    EXPECT_FALSE(errors.empty());
    return;
  }
  if (!AllMethodsSupported(cabinet)) {
    EXPECT_FALSE(ok);
    EXPECT_NE(errorText.find("unsupported compression method"), std::string::npos) << errorText;
    return;
  }
  std::vector<Member> expected = fixture.members;
  if (!ok && expected.empty()) {
    // A later cabinet of a set on its own, whose members all start before it.
    EXPECT_NE(errorText.find("no member starts in this part of a cabinet set"), std::string::npos)
        << errorText;
    return;
  }
  ASSERT_TRUE(ok) << errorText;
  if (fixture.cabPath == "mspack/hidden-files.cab") {
    // The file list is read where the header's file-entry offset points, as
    // 7-Zip and libarchive do; the reference reads the entries that follow the
    // folder table instead. Both pairs of entries are empty files.
    expected = {{"hidden1.txt", 0, expected.at(0).sha256},
                {"hidden2.txt", 0, expected.at(1).sha256}};
  }
  if (expected.empty()) return;  // a later cabinet of a set: its members are listed under the first
  ASSERT_EQ(sink.members.size(), expected.size()) << errorText;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink.members[i].name, expected[i].name) << "member " << i;
    EXPECT_EQ(sink.members[i].size, expected[i].size) << expected[i].name;
    EXPECT_EQ(sink.members[i].sha256, expected[i].sha256) << expected[i].name;
  }
}

std::string CaseName(const ::testing::TestParamInfo<Fixture>& info) {
  std::string name;
  for (char c : info.param.cabPath) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CabFixtureTest, ::testing::ValuesIn(LoadFixtures()), CaseName);

}  // namespace
