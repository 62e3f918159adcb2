// Feeds the data blocks of real LZX cabinets to the decoder one by one and
// compares every member with the reference digests.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cab/decoders.h"
#include "cab/lzx/lzx_decoder.h"
#include "cab_blocks.h"
#include "cab_corpus.h"

namespace cab::test {
namespace {

const std::string kFixtures = PELLUMBRA_FIXTURES_DIR "/cab/";

void* Allocate(uint32_t size) { return std::malloc(size); }
void Release(void* memory) { std::free(memory); }

std::string Sha256(const uint8_t* bytes, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EVP_Digest(bytes, size, digest, &digestSize, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < digestSize; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

struct ExpectedMember {
  std::string name;
  uint64_t size;
  std::string sha256;
};

std::vector<ExpectedMember> ExpectedMembers(const std::string& cabPath) {
  std::ifstream table(kFixtures + "EXPECTED.tsv");
  std::vector<ExpectedMember> members;
  std::string line;
  while (std::getline(table, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() >= 4 && fields[0] == cabPath)
      members.push_back({fields[1], std::stoull(fields[2]), fields[3]});
  }
  return members;
}

// Decodes one LZX folder block by block; empty when a block fails.
std::optional<std::vector<uint8_t>> DecodeFolder(const CabBlocks& cab,
                                                 const CabFolderBlocks& folder) {
  uint32_t maxBlockSize = 32768, minInputSize = 0;
  const DecoderConfig config{uint32_t{1} << ((folder.typeWord >> 8) & 0x1F), 0};
  DecoderHandle handle = nullptr;
  if (LzxCreate(&maxBlockSize, &config, Allocate, Release, &minInputSize, &handle, nullptr) !=
      DECODER_OK) {
    return std::nullopt;
  }
  std::vector<uint8_t> output;
  bool ok = true;
  for (const CabBlock& block : folder.blocks) {
    const size_t at = output.size();
    output.resize(at + block.uncompressedSize);
    uint32_t produced = block.uncompressedSize;
    // The exact compressed bytes, so that any read past them shows.
    const std::vector<uint8_t> input(
        cab.bytes.begin() + static_cast<std::ptrdiff_t>(block.offset),
        cab.bytes.begin() + static_cast<std::ptrdiff_t>(block.offset + block.compressedSize));
    if (block.compressedSize > minInputSize ||
        LzxDecompress(handle, input.data(), block.compressedSize, output.data() + at, &produced) !=
            DECODER_OK) {
      ok = false;
      break;
    }
  }
  LzxDestroy(handle);
  if (!ok) return std::nullopt;
  return output;
}

// Decodes every LZX folder; false when any of them fails.
bool DecodeLzxFolders(const CabBlocks& cab, std::map<size_t, std::vector<uint8_t>>& outputs) {
  for (size_t i = 0; i < cab.folders.size(); ++i) {
    if (MethodOfTypeWord(cab.folders[i].typeWord) != CompressionMethod::Lzx) continue;
    auto output = DecodeFolder(cab, cab.folders[i]);
    if (!output) return false;
    outputs[i] = std::move(*output);
  }
  return true;
}

std::string CaseName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  name = name.substr(name.find('/') + 1);
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class LzxFixtureTest : public testing::TestWithParam<const char*> {};

TEST_P(LzxFixtureTest, LzxMembersMatchTheirDigests) {
  SKIP_WITHOUT_CAB_CORPUS();
  const std::string cabPath = GetParam();
  auto cab = ReadCabBlocks(kFixtures + cabPath);
  ASSERT_TRUE(cab);
  std::map<size_t, std::vector<uint8_t>> outputs;
  ASSERT_TRUE(DecodeLzxFolders(*cab, outputs));
  const std::vector<ExpectedMember> expected = ExpectedMembers(cabPath);
  ASSERT_EQ(expected.size(), cab->members.size());
  int checked = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const CabMemberEntry& member = cab->members[i];
    if (outputs.count(member.folder) == 0) continue;  // another method's folder
    ASSERT_LE(uint64_t{member.folderOffset} + member.size, outputs[member.folder].size())
        << member.name;
    EXPECT_EQ(expected[i].size, member.size) << member.name;
    EXPECT_EQ(expected[i].sha256,
              Sha256(outputs[member.folder].data() + member.folderOffset, member.size))
        << member.name;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Cabinets, LzxFixtureTest,
                         testing::Values("generated/lzx21-mixed.cab",
                                         "generated/lzx15-small-window.cab",
                                         "mspack/mszip_lzx_qtm.cab",
                                         "mspack/normal_2files_2folders.cab",
                                         "cabextract/large-files-cab.cab"),
                         CaseName);

// Historic faults: the decoder (or the layout) must refuse them.
class LzxBrokenFixtureTest : public testing::TestWithParam<const char*> {};

TEST_P(LzxBrokenFixtureTest, IsRefused) {
  SKIP_WITHOUT_CAB_CORPUS();
  auto cab = ReadCabBlocks(kFixtures + GetParam());
  if (!cab) GTEST_SKIP() << "the cabinet's structure is broken before any LZX data";
  std::map<size_t, std::vector<uint8_t>> outputs;
  EXPECT_FALSE(DecodeLzxFolders(*cab, outputs));
}

INSTANTIATE_TEST_SUITE_P(Cabinets, LzxBrokenFixtureTest,
                         testing::Values("mspack/cve-2015-4471-lzx-under-read.cab",
                                         "mspack/lzx-main-tree-no-lengths.cab",
                                         "mspack/lzx-premature-matches.cab"),
                         CaseName);

}  // namespace
}  // namespace cab::test
