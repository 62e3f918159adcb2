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

#include "cab/quantum.h"
#include "cab_blocks.h"
#include "counting_allocator.h"

namespace cab {
namespace {

using test::CabBlocks;
using test::CountingAllocator;

const std::string kFixtures = std::string(PELLUMBRA_FIXTURES_DIR) + "/cab/";
constexpr uint16_t kMethodMask = 0x000F;
constexpr uint16_t kMethodQuantum = 2;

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
  for (const auto& row : ReadTable("MANIFEST.tsv")) {
    if (row.size() < 3 || (row[2] != "quantum" && row[2] != "mixed") || row[0].find('!') != std::string::npos) {
      continue;
    }
    auto cab = test::ReadCabBlocks(kFixtures + row[0]);
    if (!cab || std::none_of(cab->folders.begin(), cab->folders.end(), [](const auto& folder) {
          return (folder.typeWord & kMethodMask) == kMethodQuantum;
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

// The whole output of a folder, or false when a block fails.
bool DecodeFolder(const CabBlocks& cab, const test::CabFolderBlocks& folder, std::vector<uint8_t>& output) {
  DecoderConfig config{static_cast<uint32_t>((folder.typeWord >> 8) & 0x1F), 0};
  uint32_t maxBlock = 32768, minInput = 0;
  DecoderHandle handle = nullptr;
  if (QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate, CountingAllocator::Release, &minInput,
                    &handle, nullptr) != DECODER_OK) {
    return false;
  }
  bool ok = true;
  for (const test::CabBlock& block : folder.blocks) {
    // Buffers of exactly the block's sizes, so that the sanitizer sees any
    // access beyond them.
    std::vector<uint8_t> input(cab.bytes.begin() + static_cast<ptrdiff_t>(block.offset),
                               cab.bytes.begin() + static_cast<ptrdiff_t>(block.offset + block.compressedSize));
    std::vector<uint8_t> out(block.uncompressedSize);
    uint32_t outputSize = block.uncompressedSize;
    if (block.compressedSize > minInput ||
        QuantumDecompress(handle, input.data(), block.compressedSize, out.data(), &outputSize) != DECODER_OK) {
      ok = false;
      break;
    }
    output.insert(output.end(), out.begin(), out.end());
  }
  QuantumDestroy(handle);
  return ok;
}

class QuantumFixtureTest : public ::testing::TestWithParam<QuantumFixture> {};

TEST_P(QuantumFixtureTest, DecodesToTheRecordedMembersOrFails) {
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
    if ((cab->folders[f].typeWord & kMethodMask) != kMethodQuantum) continue;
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
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace cab
