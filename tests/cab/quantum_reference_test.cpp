// The decoder against the step-by-step reference: the same result and the
// same bytes for every block, valid or not, so that its shortcuts (the
// division-free and lane-wise searches, the renormalisation in runs, the
// output-side window) decode exactly the symbols and model updates of the
// format.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cab/quantum/quantum_decoder.h"
#include "cab_blocks.h"
#include "cab_corpus.h"
#include "counting_allocator.h"
#include "quantum_reference_decoder.h"

namespace cab {
namespace {

using test::CountingAllocator;
using test::QuantumReferenceDecoder;

class DecoderPair {
 public:
  explicit DecoderPair(uint32_t windowBits) : reference_(windowBits) {
    DecoderConfig config{windowBits, 0};
    uint32_t maxBlock = 32768, minInput = 0;
    EXPECT_EQ(QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate,
                            CountingAllocator::Release, &minInput, &handle_, nullptr),
              DECODER_OK);
  }
  ~DecoderPair() { QuantumDestroy(handle_); }
  DecoderPair(const DecoderPair&) = delete;
  DecoderPair& operator=(const DecoderPair&) = delete;

  void Compare(const std::vector<uint8_t>& input, uint32_t outputSize, const std::string& what) {
    std::vector<uint8_t> expected;
    const bool expectedOk = reference_.Decode(input, outputSize, expected);
    std::vector<uint8_t> in(input), out(outputSize, 0);
    uint32_t size = outputSize;
    const DecoderResult result =
        QuantumDecompress(handle_, in.data(), static_cast<uint32_t>(in.size()), out.data(), &size);
    ASSERT_EQ(result, expectedOk ? DECODER_OK : DECODER_DATA_ERROR) << what;
    ASSERT_EQ(out, expected) << what;
  }
  void Reset() {
    reference_.Reset();
    EXPECT_EQ(QuantumReset(handle_), DECODER_OK);
  }

 private:
  QuantumReferenceDecoder reference_;
  DecoderHandle handle_ = nullptr;
};

TEST(QuantumReference, ArbitraryBlocksDecodeAlike) {
  std::mt19937 random(2024);
  for (uint32_t bits : {10u, 12u, 16u, 21u}) {
    DecoderPair pair(bits);
    for (int block = 0; block < 60; ++block) {
      std::vector<uint8_t> input(random() % 3000);
      // Runs of equal bytes as well as noise, for long runs of one symbol.
      const bool runs = random() % 2 == 0;
      for (uint8_t& byte : input)
        byte = static_cast<uint8_t>(runs ? (random() % 4 == 0 ? random() : 0) : random());
      pair.Compare(input, random() % 32769,
                   "window bits " + std::to_string(bits) + " block " + std::to_string(block));
      if (HasFatalFailure()) return;
      if (random() % 10 == 0) pair.Reset();
    }
  }
}

TEST(QuantumReference, FixtureBlocksDecodeAlike) {
  SKIP_WITHOUT_CAB_CORPUS();
  const std::string fixtures = std::string(PELLUMBRA_FIXTURES_DIR) + "/cab/";
  for (const char* path :
       {"generated/quantum-small-window.cab", "cabextract-bugs/cve-2010-2801-qtm-flush.cab",
        "mspack/cve-2018-18584-qtm-max-size-block.cab", "mspack/mszip_lzx_qtm.cab"}) {
    auto cab = test::ReadCabBlocks(fixtures + path);
    ASSERT_TRUE(cab) << path;
    for (const auto& folder : cab->folders) {
      if ((folder.typeWord & 0x000F) != 2) continue;
      DecoderPair pair((folder.typeWord >> 8) & 0x1F);
      for (size_t b = 0; b < folder.blocks.size(); ++b) {
        const auto& block = folder.blocks[b];
        const auto begin = cab->bytes.begin() + static_cast<ptrdiff_t>(block.offset);
        pair.Compare(std::vector<uint8_t>(begin, begin + block.compressedSize),
                     block.uncompressedSize, std::string(path) + " block " + std::to_string(b));
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace cab
