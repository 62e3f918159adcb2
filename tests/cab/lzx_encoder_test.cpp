// The LZX encoder against our decoder: contents that call for each block
// type, the repeated offsets, the longest matches and the x86 call
// translation at the places where it stops, in every window size; the
// decoder must give every byte back from one data block per frame.
#include "cab/lzx/lzx_encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cab/decoders.h"
#include "cab/lzx/lzx_constants.h"
#include "cab/lzx/lzx_decoder.h"
#include "counting_allocator.h"
#include "lzx_contents.h"

namespace cab::test {
namespace {

struct Encoded {
  std::vector<EncodedBlock> blocks;
  uint16_t typeWord = 0;
  size_t compressedSize = 0;
};

Encoded EncodeAll(const std::vector<uint8_t>& data, const CompressionChoice& choice) {
  std::string error;
  std::unique_ptr<BlockEncoder> encoder = CreateLzxEncoder(choice, error);
  EXPECT_TRUE(encoder) << error;
  Encoded encoded;
  if (!encoder) return encoded;
  encoded.typeWord = encoder->TypeWord();
  for (size_t at = 0; at < data.size(); at += lzx::kFrameSize) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(lzx::kFrameSize, data.size() - at));
    const Status status =
        encoder->Encode(data.data() + at, size, at + size == data.size(), encoded.blocks);
    EXPECT_TRUE(status.ok()) << status.text();
  }
  for (const EncodedBlock& block : encoded.blocks) encoded.compressedSize += block.data.size();
  return encoded;
}

// The folder's bytes as our decoder makes them from the data blocks, or
// nothing when a block fails.
std::optional<std::vector<uint8_t>> DecodeAll(const Encoded& encoded, int windowBits) {
  uint32_t maxBlockSize = lzx::kFrameSize, minInputSize = 0;
  const DecoderConfig config{uint32_t{1} << windowBits, 0};
  DecoderHandle handle = nullptr;
  if (LzxCreate(&maxBlockSize, &config, CountingAllocator::Allocate, CountingAllocator::Release,
                &minInputSize, &handle, nullptr) != DECODER_OK) {
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  bool ok = true;
  for (const EncodedBlock& block : encoded.blocks) {
    if (block.data.size() > minInputSize) ok = false;
    std::vector<uint8_t> input(block.data);
    input.resize(minInputSize);
    std::vector<uint8_t> frame(block.uncompressedSize);
    uint32_t produced = block.uncompressedSize;
    if (!ok || LzxDecompress(handle, input.data(), static_cast<uint32_t>(block.data.size()),
                             frame.data(), &produced) != DECODER_OK) {
      ok = false;
      break;
    }
    out.insert(out.end(), frame.begin(), frame.end());
  }
  LzxDestroy(handle);
  if (!ok) return std::nullopt;
  return out;
}

// The type of the first LZX block, from the first data block's header bits.
int FirstBlockType(const std::vector<uint8_t>& data) {
  int bit = 0;
  auto take = [&](int count) {
    uint32_t value = 0;
    for (int k = 0; k < count; ++k, ++bit) {
      const int word = bit / 16;
      const uint32_t bits = data[2 * word] | data[2 * word + 1] << 8;
      value = value << 1 | ((bits >> (15 - bit % 16)) & 1);
    }
    return value;
  };
  if (take(1) != 0) take(32);
  return static_cast<int>(take(3));
}

struct RoundTripCase {
  std::string name;
  std::function<std::vector<uint8_t>()> content;
  int windowBits;
  int level = 0;
  bool translate = true;
  std::optional<int> firstBlockType;
  // At most this share of the input may come out (where it matters).
  double maxRatio = 1.01;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class LzxEncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LzxEncoderRoundTrip, DecoderGivesEveryByteBack) {
  const RoundTripCase& c = GetParam();
  const std::vector<uint8_t> data = c.content();
  const Encoded encoded =
      EncodeAll(data, {CompressionMethod::Lzx, c.windowBits, c.level, c.translate});
  EXPECT_EQ(encoded.typeWord, MethodBits(CompressionMethod::Lzx) | c.windowBits << 8);
  ASSERT_EQ(encoded.blocks.size(), (data.size() + lzx::kFrameSize - 1) / lzx::kFrameSize);
  const std::optional<std::vector<uint8_t>> decoded = DecodeAll(encoded, c.windowBits);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), data.size());
  EXPECT_TRUE(*decoded == data);
  if (c.firstBlockType) {
    EXPECT_EQ(FirstBlockType(encoded.blocks.front().data), *c.firstBlockType);
  }
  EXPECT_LE(static_cast<double>(encoded.compressedSize),
            c.maxRatio * static_cast<double>(data.size()) + 64);
}

std::vector<RoundTripCase> Cases() {
  std::vector<RoundTripCase> cases = {
      {"OneByte", [] { return std::vector<uint8_t>{42}; }, 15, 0, true, std::nullopt},
      {"OneFrameAndOneByte", [] { return TextContent(lzx::kFrameSize + 1, 3); }, 16, 0, true,
       lzx::kBlockVerbatim, 0.5},
      {"RandomBytesGoRaw", [] { return RandomContent(100000, 5); }, 17, 0, true,
       lzx::kBlockUncompressed, 1.001},
      {"OddRandomTail", [] { return RandomContent(2 * lzx::kFrameSize + 777, 6); }, 15, 0, true,
       lzx::kBlockUncompressed, 1.001},
      {"EightByteRecordsTakeAlignedBlocks", [] { return RecordContent(300000, 8); }, 21, 0, true,
       lzx::kBlockAligned, 0.4},
      {"ZerosInLongestMatches", [] { return std::vector<uint8_t>(1 << 20, 0); }, 18, 0, true,
       std::nullopt, 0.002},
      {"RepeatedOffsets", [] { return RepeatedOffsetContent(200000, 9); }, 19, 0, true,
       std::nullopt, 0.3},
      {"TextThenRandomThenText", [] { return MixedContent(11); }, 20, 0, true, std::nullopt},
      {"DenseCallsTranslated", [] { return X86Content(6 * lzx::kFrameSize + 100, 12); }, 21, 0,
       true, std::nullopt},
      {"DenseCallsUntranslated", [] { return X86Content(3 * lzx::kFrameSize, 13); }, 21, 0, false,
       std::nullopt},
      {"FastestLevel", [] { return MixedContent(14); }, 21, 1, true, std::nullopt},
      {"BestLevel", [] { return MixedContent(15); }, 21, 9, true, std::nullopt},
      // The cheapest parse's tree finder slides its buffer every few frames
      // and finds matches up to the small window's end.
      {"BestLevelSmallWindow", [] { return TextContent(24 * lzx::kFrameSize + 5, 17); }, 15, 9,
       true, std::nullopt, 0.6},
      // Records that differ in a byte: matches, a literal and the match's
      // offset again.
      {"RecordsAtBestLevel", [] { return RecordContent(300000, 8); }, 21, 9, true,
       lzx::kBlockAligned, 0.4},
      {"MiddleCheapestLevel", [] { return MixedContent(18); }, 17, 8, true, std::nullopt},
  };
  for (int bits = lzx::kMinWindowBits; bits <= static_cast<int>(lzx::kMaxWindowBits); ++bits) {
    cases.push_back({"Window" + std::to_string(bits),
                     [] { return X86Content(5 * lzx::kFrameSize + 3, 16); }, bits, 0, true,
                     std::nullopt});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Contents, LzxEncoderRoundTrip, ::testing::ValuesIn(Cases()),
                         [](const auto& paramInfo) { return paramInfo.param.name; });

// A window reaches back only so far: data repeating at a distance beyond
// the window must still decode (no match may reach past the window).
TEST(LzxEncoder, RepeatsBeyondTheWindowAreNotMatched) {
  std::vector<uint8_t> data = RandomContent(40000, 21);
  const std::vector<uint8_t> copy(data);
  data.insert(data.end(), copy.begin(), copy.end());
  const Encoded encoded = EncodeAll(data, {CompressionMethod::Lzx, 15, 0, true});
  const std::optional<std::vector<uint8_t>> decoded = DecodeAll(encoded, 15);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == data);
}

TEST(LzxEncoder, RefusesWindowsOutOfRangeAndFramesOfWrongSize) {
  std::string error;
  EXPECT_EQ(CreateLzxEncoder({CompressionMethod::Lzx, 14, 0, true}, error), nullptr);
  EXPECT_NE(error.find("15 to 21"), std::string::npos);
  EXPECT_EQ(CreateLzxEncoder({CompressionMethod::Lzx, 22, 0, true}, error), nullptr);
  std::unique_ptr<BlockEncoder> encoder =
      CreateLzxEncoder({CompressionMethod::Lzx, 16, 0, true}, error);
  ASSERT_TRUE(encoder);
  std::vector<EncodedBlock> blocks;
  const std::vector<uint8_t> frame(100, 1);
  ASSERT_TRUE(encoder->Encode(frame.data(), 100, false, blocks).ok());
  // Only a folder's last frame may be short.
  EXPECT_EQ(encoder->Encode(frame.data(), 100, true, blocks).code(), CAB_ERROR_ENCODER);
}

}  // namespace
}  // namespace cab::test
