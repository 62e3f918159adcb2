// Decodes the Quantum folders of the shared cabinet fixtures block by block,
// as the reader hands them over, and checks every member against the
// recorded SHA-256.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cab/decoders.h"
#include "cab/quantum/quantum_decoder.h"
#include "cab_blocks.h"
#include "cab_corpus.h"
#include "counting_allocator.h"

namespace cab {
namespace {

using test::CabBlocks;
using test::CountingAllocator;

const std::string kFixtures = std::string(PELLUMBRA_FIXTURES_DIR) + "/cab/";

std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream file(kFixtures + name);
  std::string line;
  std::getline(file, line);  // header
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

struct QuantumFixture {
  std::string path;
  bool valid;
};

// Single cabinets with at least one Quantum folder.
std::vector<QuantumFixture> QuantumFixtures() {
  std::vector<QuantumFixture> fixtures;
  if (!cabtest::CabCorpusPresent()) return {QuantumFixture{"absent", true}};
  for (const auto& row : ReadTable("MANIFEST.tsv")) {
    if (row.size() < 3 || (row[2] != "quantum" && row[2] != "mixed") ||
        row[0].find('!') != std::string::npos) {
      continue;
    }
    auto cab = test::ReadCabBlocks(kFixtures + row[0]);
    if (!cab || std::none_of(cab->folders.begin(), cab->folders.end(), [](const auto& folder) {
          return MethodOfTypeWord(folder.typeWord) == CompressionMethod::Quantum;
        })) {
      continue;
    }
    fixtures.push_back({row[0], row[1] == "ok"});
  }
  return fixtures;
}

std::string Sha256(const uint8_t* bytes, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes, size, digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned k = 0; k < length; ++k) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[k] >> 4];
    hex += kDigits[digest[k] & 15];
  }
  return hex;
}

std::string MemberName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A Quantum decoder for the blocks of one folder, fed as the reader feeds it.
class FolderDecoder {
 public:
  FolderDecoder(const CabBlocks& cab, const test::CabFolderBlocks& folder) : cab_(cab) {
    DecoderConfig config{static_cast<uint32_t>((folder.typeWord >> 8) & 0x1F), 0};
    uint32_t maxBlock = 32768;
    created_ =
        QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate, CountingAllocator::Release,
                      &minInput_, &handle_, nullptr) == DECODER_OK;
  }
  ~FolderDecoder() {
    if (created_) QuantumDestroy(handle_);
  }
  FolderDecoder(const FolderDecoder&) = delete;
  FolderDecoder& operator=(const FolderDecoder&) = delete;

  // The block's compressed bytes less the last `cut` of them.
  bool Decode(const test::CabBlock& block, std::vector<uint8_t>& output, uint32_t cut = 0) {
    if (!created_ || block.compressedSize > minInput_ || cut > block.compressedSize) return false;
    // Buffers of exactly the sizes passed, so that the sanitizer sees any
    // access beyond them.
    const auto begin = cab_.bytes.begin() + static_cast<ptrdiff_t>(block.offset);
    std::vector<uint8_t> input(begin, begin + block.compressedSize - cut);
    std::vector<uint8_t> out(block.uncompressedSize);
    uint32_t outputSize = block.uncompressedSize;
    if (QuantumDecompress(handle_, input.data(), static_cast<uint32_t>(input.size()), out.data(),
                          &outputSize) != DECODER_OK) {
      return false;
    }
    output.insert(output.end(), out.begin(), out.end());
    return true;
  }

 private:
  const CabBlocks& cab_;
  bool created_ = false;
  uint32_t minInput_ = 0;
  DecoderHandle handle_ = nullptr;
};

// The whole output of a folder, or false when a block fails.
bool DecodeFolder(const CabBlocks& cab, const test::CabFolderBlocks& folder,
                  std::vector<uint8_t>& output) {
  FolderDecoder decoder(cab, folder);
  for (const test::CabBlock& block : folder.blocks) {
    if (!decoder.Decode(block, output)) return false;
  }
  return true;
}

void PrintTo(const QuantumFixture& fixture, std::ostream* out) { *out << fixture.path; }

class QuantumFixtureTest : public ::testing::TestWithParam<QuantumFixture> {};

TEST_P(QuantumFixtureTest, DecodesToTheRecordedMembersOrFails) {
  SKIP_WITHOUT_CAB_CORPUS();
  const QuantumFixture& fixture = GetParam();
  CountingAllocator::Start();
  auto cab = test::ReadCabBlocks(kFixtures + fixture.path);
  ASSERT_TRUE(cab);

  std::map<std::string, std::string> expected;
  for (const auto& row : ReadTable("EXPECTED.tsv")) {
    if (row.size() >= 4 && row[0] == fixture.path) expected[row[1]] = row[3];
  }

  bool failed = false;
  int checked = 0;
  for (size_t f = 0; f < cab->folders.size(); ++f) {
    if (MethodOfTypeWord(cab->folders[f].typeWord) != CompressionMethod::Quantum) continue;
    std::vector<uint8_t> output;
    if (!DecodeFolder(*cab, cab->folders[f], output)) {
      failed = true;
      continue;
    }
    for (const test::CabMemberEntry& member : cab->members) {
      if (member.folder != f) continue;
      if (uint64_t{member.folderOffset} + member.size > output.size()) {
        failed = true;
        continue;
      }
      if (!fixture.valid) continue;
      const std::string name = MemberName(member.name);
      ASSERT_TRUE(expected.count(name)) << name;
      EXPECT_EQ(Sha256(output.data() + member.folderOffset, member.size), expected[name]) << name;
      ++checked;
    }
  }
  EXPECT_EQ(CountingAllocator::live, 0);
  if (fixture.valid) {
    EXPECT_FALSE(failed);
    EXPECT_GT(checked, 0);
  } else {
    EXPECT_TRUE(failed);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QuantumFixtureTest, ::testing::ValuesIn(QuantumFixtures()),
                         [](const auto& paramInfo) {
                           std::string name;
                           for (char c : paramInfo.param.path)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The last block starts a match longer than the output left in it; every
// block before it decodes.
TEST(QuantumFixtures, FrameFlushFailsOnlyInTheLastBlock) {
  SKIP_WITHOUT_CAB_CORPUS();
  auto cab = test::ReadCabBlocks(kFixtures + "cabextract-bugs/cve-2010-2801-qtm-flush.cab");
  ASSERT_TRUE(cab);
  ASSERT_EQ(cab->folders.size(), 1u);
  const auto& blocks = cab->folders[0].blocks;
  FolderDecoder decoder(*cab, cab->folders[0]);
  std::vector<uint8_t> output;
  for (size_t b = 0; b + 1 < blocks.size(); ++b)
    ASSERT_TRUE(decoder.Decode(blocks[b], output)) << b;
  EXPECT_EQ(output, std::vector<uint8_t>(output.size(), 0));
  EXPECT_FALSE(decoder.Decode(blocks.back(), output));
}

// Each block of this cabinet ends with the last bit the decoder reads, so
// none of them decodes without its last byte.
TEST(QuantumFixtures, SmallWindowBlocksNeedTheirLastByte) {
  SKIP_WITHOUT_CAB_CORPUS();
  auto cab = test::ReadCabBlocks(kFixtures + "generated/quantum-small-window.cab");
  ASSERT_TRUE(cab);
  const auto& folder = cab->folders.at(0);
  for (size_t cutBlock = 0; cutBlock < folder.blocks.size(); ++cutBlock) {
    FolderDecoder decoder(*cab, folder);
    std::vector<uint8_t> output;
    for (size_t b = 0; b < cutBlock; ++b) ASSERT_TRUE(decoder.Decode(folder.blocks[b], output));
    EXPECT_FALSE(decoder.Decode(folder.blocks[cutBlock], output, 1)) << "block " << cutBlock;
  }
}

}  // namespace
}  // namespace cab
