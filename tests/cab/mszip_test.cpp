#include "cab/mszip/mszip_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using cab::DecoderHandle;
using Bytes = std::vector<uint8_t>;

void* Allocate(uint32_t size) { return std::malloc(size); }
void Release(void* p) { std::free(p); }

// Writes Deflate bit fields, least significant bit first, after "CK".
class DeflateWriter {
 public:
  DeflateWriter() : bytes_{'C', 'K'} {}
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (bit_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  // A Huffman code, most significant bit first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1, 1);
  }
  void AlignToByte() { bit_ = 0; }
  void Byte(uint8_t b) { bytes_.push_back(b); }
  const Bytes& bytes() const { return bytes_; }

  // Fixed-code helpers.
  void FixedLiteral(int symbol) {
    if (symbol < 144) {
      Code(0x30 + symbol, 8);
    } else if (symbol < 256) {
      Code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
      Code(symbol - 256, 7);
    } else {
      Code(0xC0 + symbol - 280, 8);
    }
  }
  void FixedDistance(int symbol) { Code(symbol, 5); }

  // The header of a final dynamic block: HLIT, HDIST and HCLEN fields, then
  // the code-length code lengths in their stream order.
  void DynamicHeader(int hlit, int hdist, std::vector<int> codeLengthLengths) {
    Bits(1, 1);
    Bits(2, 2);
    Bits(static_cast<uint32_t>(hlit), 5);
    Bits(static_cast<uint32_t>(hdist), 5);
    if (codeLengthLengths.empty()) {
      Bits(0, 4);
      return;
    }
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    size_t count = 19;
    while (count > 4 && codeLengthLengths[order[count - 1]] == 0) --count;
    Bits(static_cast<uint32_t>(count - 4), 4);
    for (size_t i = 0; i < count; ++i) Bits(static_cast<uint32_t>(codeLengthLengths[order[i]]), 3);
  }

 private:
  Bytes bytes_;
  int bit_ = 0;
};

class MszipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t maxBlock = 32768, minInput = 0;
    ASSERT_EQ(cab::MszipCreate(&maxBlock, Allocate, Release, &minInput, &handle_), cab::DECODER_OK);
    EXPECT_EQ(minInput, 32780u);
  }
  void TearDown() override { EXPECT_EQ(cab::MszipDestroy(handle_), cab::DECODER_OK); }

  cab::DecoderResult Decode(const Bytes& input, uint32_t& produced) {
    produced = 32768;
    return cab::MszipDecompress(handle_, input.data(), static_cast<uint32_t>(input.size()),
                                window_.data(), &produced);
  }

  DecoderHandle handle_ = nullptr;
  Bytes window_ = Bytes(32768, 0xEE);
};

TEST_F(MszipTest, AFixedBlockOfLiterals) {
  DeflateWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  for (int i = 0; i < 10; ++i) w.FixedLiteral('a' + i);
  w.FixedLiteral(256);
  uint32_t produced;
  ASSERT_EQ(Decode(w.bytes(), produced), cab::DECODER_OK);
  EXPECT_EQ(produced, 10u);
  EXPECT_EQ(std::memcmp(window_.data(), "abcdefghij", 10), 0);
}

TEST_F(MszipTest, OutputBeyondTheBlockSizeIsCutAt32768) {
  DeflateWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  w.FixedLiteral('z');
  // 200 matches of length 258 at distance 1: 51601 bytes in all.
  for (int i = 0; i < 200; ++i) {
    w.FixedLiteral(285);
    w.FixedDistance(0);
  }
  w.FixedLiteral(256);
  uint32_t produced;
  ASSERT_EQ(Decode(w.bytes(), produced), cab::DECODER_OK);
  EXPECT_EQ(produced, 32768u);
  EXPECT_EQ(window_[32767], 'z');
}

TEST_F(MszipTest, AnEmptyStoredBlockWritesNothing) {
  DeflateWriter w;
  w.Bits(1, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  for (int b : {0x00, 0x00, 0xFF, 0xFF}) w.Byte(static_cast<uint8_t>(b));
  uint32_t produced;
  ASSERT_EQ(Decode(w.bytes(), produced), cab::DECODER_OK);
  EXPECT_EQ(produced, 0u);
}

TEST_F(MszipTest, AStoredBlockLongerThanItsInputFails) {
  DeflateWriter w;
  w.Bits(1, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  for (int b : {0x05, 0x00, 0xFA, 0xFF, 0x61, 0x62}) w.Byte(static_cast<uint8_t>(b));
  uint32_t produced;
  EXPECT_EQ(Decode(w.bytes(), produced), cab::DECODER_DATA_ERROR);
}

// Fills the window with one stored block of 32768 known bytes.
void FillWindow(MszipTest*, cab::DecoderHandle handle, Bytes& window) {
  Bytes input{'C', 'K'};
  for (int part = 0; part < 2; ++part) {
    input.push_back(part == 1 ? 1 : 0);  // final bit, type 0
    input.push_back(0x00);
    input.push_back(0x40);
    input.push_back(0xFF);
    input.push_back(0xBF);
    for (int i = 0; i < 16384; ++i) input.push_back(static_cast<uint8_t>(part * 16384 + i));
  }
  uint32_t produced = 32768;
  ASSERT_EQ(cab::MszipDecompress(handle, input.data(), static_cast<uint32_t>(input.size()),
                                 window.data(), &produced),
            cab::DECODER_OK);
  ASSERT_EQ(produced, 32768u);
}

TEST_F(MszipTest, HistoryReachesIntoThePreviousBlockAndWraps) {
  FillWindow(this, handle_, window_);
  Bytes previous = window_;
  DeflateWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  // Distance 32768 (symbol 29 + 8191): the first byte of the previous block.
  w.FixedLiteral(257);  // length 3
  w.FixedDistance(29);
  w.Bits(8191, 13);
  // Distance 5 from position 3 (symbol 4 + 0): reaches back to 32766 and
  // wraps to the start of the buffer.
  w.FixedLiteral(258);  // length 4
  w.FixedDistance(4);
  w.Bits(0, 1);
  w.FixedLiteral(256);
  uint32_t produced;
  ASSERT_EQ(Decode(w.bytes(), produced), cab::DECODER_OK);
  ASSERT_EQ(produced, 7u);
  Bytes expected = {previous[0],     previous[1], previous[2], previous[32766],
                    previous[32767], previous[0], previous[1]};
  EXPECT_EQ(Bytes(window_.begin(), window_.begin() + 7), expected);
}

// One match amid literals of a fixed block, with the previous block in the
// window, against a byte-by-byte model of the whole window: the copy must
// repeat overlapping sources, wrap into the previous block at the buffer's
// end and stop at the output limit. A second match at distance 32768 then
// copies the previous block's bytes just past the first match onto
// themselves, which shows whether the first one wrote beyond its end.
struct Placement {
  const char* name;
  bool fromPreviousBlock;  // the source starts that many bytes before the buffer's end
  int before;              // literals before the match
  int after;               // literals after it and the second match
  bool cut;                // the output limit ends inside the match
};

class MszipMatchTest : public MszipTest,
                       public ::testing::WithParamInterface<std::tuple<Placement, int, int>> {};

void WriteFixedLength(DeflateWriter& w, int length) {
  static const int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  int i = 28;
  while (kBase[i] > length) --i;
  int extra = i < 8 || i == 28 ? 0 : (i - 4) / 4;
  w.FixedLiteral(257 + i);
  w.Bits(static_cast<uint32_t>(length - kBase[i]), extra);
}

void WriteFixedDistance(DeflateWriter& w, int distance) {
  int symbol = 0, base = 1;
  for (int s = 0; s < 30; ++s) {
    int b = s < 4 ? s + 1 : (2 + (s & 1)) << (s / 2 - 1) | 1;
    if (b > distance) break;
    symbol = s;
    base = b;
  }
  w.FixedDistance(symbol);
  w.Bits(static_cast<uint32_t>(distance - base), symbol < 4 ? 0 : symbol / 2 - 1);
}

TEST_P(MszipMatchTest, CopiesAsByteByByte) {
  const auto& [placement, distanceParameter, length] = GetParam();
  FillWindow(this, handle_, window_);
  Bytes model = window_;
  const int distance =
      placement.fromPreviousBlock ? placement.before + distanceParameter : distanceParameter;
  const uint32_t limit =
      placement.cut ? static_cast<uint32_t>(placement.before + length - 1) : 32768;
  DeflateWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  uint32_t pos = 0;
  auto literal = [&](int i) {
    uint8_t b = static_cast<uint8_t>(i * 37 + 11);
    w.FixedLiteral(b);
    if (pos < limit) model[pos++] = b;
  };
  for (int i = 0; i < placement.before; ++i) literal(i);
  auto match = [&](int matchLength, int matchDistance) {
    WriteFixedLength(w, matchLength);
    WriteFixedDistance(w, matchDistance);
    for (int i = 0; i < matchLength && pos < limit; ++i, ++pos)
      model[pos] = model[(pos + 32768 - matchDistance) % 32768];
  };
  match(length, distance);
  if (!placement.cut) match(32, 32768);
  for (int i = 0; i < placement.after; ++i) literal(1000 + i);
  w.FixedLiteral(256);

  uint32_t produced = limit;
  ASSERT_EQ(cab::MszipDecompress(handle_, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()),
                                 window_.data(), &produced),
            cab::DECODER_OK);
  EXPECT_EQ(produced, pos);
  EXPECT_EQ(window_, model);
}

INSTANTIATE_TEST_SUITE_P(
    Matches, MszipMatchTest,
    ::testing::Combine(::testing::Values(Placement{"Amid", false, 60, 300, false},
                                         Placement{"CutShort", false, 60, 0, true},
                                         Placement{"FromThePreviousBlock", true, 5, 300, false}),
                       ::testing::Values(1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 40),
                       ::testing::Values(3, 4, 7, 8, 9, 16, 17, 40, 258)),
    [](const auto& paramInfo) {
      return std::string(std::get<0>(paramInfo.param).name) + "_Distance" +
             std::to_string(std::get<1>(paramInfo.param)) + "_Length" +
             std::to_string(std::get<2>(paramInfo.param));
    });

TEST_F(MszipTest, InputSizeLimit) {
  Bytes input(32768 + 12, 0);
  input[0] = 'C';
  input[1] = 'K';
  input[2] = 0x03;  // a final fixed block: end of block at once
  uint32_t produced;
  EXPECT_EQ(Decode(input, produced), cab::DECODER_OK);
  input.push_back(0);
  EXPECT_EQ(Decode(input, produced), cab::DECODER_TOO_LARGE);
}

TEST_F(MszipTest, TheSignatureMustMatchExactly) {
  uint32_t produced;
  EXPECT_EQ(Decode(Bytes{'c', 'k', 0x03, 0x00}, produced), cab::DECODER_DATA_ERROR);
  EXPECT_EQ(Decode(Bytes{'C'}, produced), cab::DECODER_DATA_ERROR);
}

struct BadStream {
  const char* name;
  void (*write)(DeflateWriter&);
};

class MszipBadStreamTest : public MszipTest, public ::testing::WithParamInterface<BadStream> {};

TEST_P(MszipBadStreamTest, FailsWithADataError) {
  DeflateWriter w;
  GetParam().write(w);
  uint32_t produced = 32768;
  uint32_t before = produced;
  EXPECT_EQ(cab::MszipDecompress(handle_, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()),
                                 window_.data(), &produced),
            cab::DECODER_DATA_ERROR);
  EXPECT_EQ(produced, before);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MszipBadStreamTest,
    ::testing::Values(BadStream{"BlockType3", [](DeflateWriter& w) { w.Bits(7, 3); }},
                      BadStream{"Hlit30", [](DeflateWriter& w) { w.DynamicHeader(30, 0, {}); }},
                      BadStream{"Hdist30", [](DeflateWriter& w) { w.DynamicHeader(0, 30, {}); }},
                      BadStream{"FixedLiteral286",
                                [](DeflateWriter& w) {
                                  w.Bits(1, 1);
                                  w.Bits(1, 2);
                                  w.FixedLiteral(286);
                                }},
                      BadStream{"FixedDistance30",
                                [](DeflateWriter& w) {
                                  w.Bits(1, 1);
                                  w.Bits(1, 2);
                                  w.FixedLiteral('a');
                                  w.FixedLiteral(257);
                                  w.FixedDistance(30);
                                }},
                      BadStream{"IncompleteLiteralCode",
                                [](DeflateWriter& w) {
                                  // Code-length code: symbols 2 and 18 with 1 bit each;
                                  // literal/length code: symbols 0 and 256 with 2 bits,
                                  // which leaves half of the code space unused.
                                  std::vector<int> lengths(19, 0);
                                  lengths[2] = lengths[18] = 1;
                                  w.DynamicHeader(
                                      0, 0, lengths);  // 257 literal/length codes, 1 distance code
                                  w.Code(0, 1);        // symbol 2: length 2 for literal 0
                                  w.Code(1, 1);        // symbol 18: 138 zeros
                                  w.Bits(127, 7);
                                  w.Code(1, 1);  // symbol 18: 117 zeros
                                  w.Bits(106, 7);
                                  w.Code(0, 1);  // length 2 for 256
                                  w.Code(0, 1);  // length 2 for the distance code
                                }}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(MszipTest, ASingleOneBitDistanceCodeDecodes) {
  DeflateWriter w;
  // Code-length code: 1 and 2 with 2 bits, 18 with 1 bit.
  std::vector<int> lengths(19, 0);
  lengths[1] = lengths[2] = 2;
  lengths[18] = 1;
  w.DynamicHeader(0, 0, lengths);  // 257 literal/length codes, 1 distance code
  // Canonical: 18 -> 0, 1 -> 10, 2 -> 11.
  // Literal/length: 'a' (97) and 256 with 1 bit: 97 zeros, 1, 158 zeros, 1.
  w.Code(0, 1);
  w.Bits(97 - 11, 7);
  w.Code(2, 2);  // symbol 1 for 'a'
  w.Code(0, 1);
  w.Bits(127, 7);
  w.Code(0, 1);
  w.Bits(158 - 138 - 11, 7);
  w.Code(2, 2);  // 256
  w.Code(2, 2);  // the distance code: length 1
  // Block data: 'a', then end of block ('a' = 0, 256 = 1).
  w.Bits(0, 1);
  w.Bits(1, 1);
  uint32_t produced;
  ASSERT_EQ(Decode(w.bytes(), produced), cab::DECODER_OK);
  EXPECT_EQ(produced, 1u);
  EXPECT_EQ(window_[0], 'a');
}

// Codes of up to 15 bits, beyond what one table lookup resolves, for
// literals, a length and end of block (a chain of lengths 1, 2, ..., 14, 15,
// 15) and for a distance (1, 2, ..., 9, 9), used both far from the end of
// the input and near it.
TEST_F(MszipTest, CodesOfUpToFifteenBitsDecode) {
  const int literals[14] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'};
  std::vector<int> lengths(258 + 10, 0);
  for (int i = 0; i < 14; ++i) lengths[literals[i]] = i + 1;
  lengths[256] = lengths[257] = 15;
  for (int i = 0; i < 9; ++i) lengths[258 + i] = i + 1;
  lengths[258 + 9] = 9;
  std::vector<int> codeLengthLengths(19, 0);
  for (int i = 0; i < 16; ++i)
    codeLengthLengths[i] = 4;  // code-length symbol s is sent as s in 4 bits
  DeflateWriter w;
  w.DynamicHeader(1, 9, codeLengthLengths);
  for (int length : lengths) w.Code(static_cast<uint32_t>(length), 4);
  // A chain's code of length k < longest is k - 1 ones and a zero; the two
  // longest are all ones but the last bit, and all ones.
  auto chainCode = [&w](int length, int longest, bool last) {
    uint32_t code = (1u << length) - 2 + (length == longest && last ? 1 : 0);
    w.Code(code, length);
  };
  Bytes expected;
  auto literal = [&](int i) {
    chainCode(i + 1, 15, false);
    expected.push_back(static_cast<uint8_t>(literals[i]));
  };
  auto match = [&](int distanceSymbol, uint32_t extra, int distance) {
    chainCode(15, 15, true);  // length symbol 257: 3 bytes
    chainCode(std::min(distanceSymbol + 1, 9), 9, distanceSymbol == 9);
    w.Bits(extra, distanceSymbol < 4 ? 0 : distanceSymbol / 2 - 1);
    for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - distance]);
  };
  for (int round = 0; round < 2; ++round) {
    for (int i = 13; i >= 0; --i) literal(i);
    for (int i = 0; i < 24; ++i) literal(13);
    match(9, 5, 30);  // distance symbol 9 (9 bits): 25 + 5
    match(7, 2, 15);  // distance symbol 7 (8 bits): 13 + 2
    match(0, 0, 1);
  }
  chainCode(15, 15, false);  // end of block
  uint32_t produced;
  ASSERT_EQ(Decode(w.bytes(), produced), cab::DECODER_OK);
  ASSERT_EQ(produced, expected.size());
  EXPECT_EQ(Bytes(window_.begin(), window_.begin() + produced), expected);
}

TEST(MszipHandleTest, AForeignHandleIsRefusedByEveryOperation) {
  uint8_t fake[64] = {'X', 'D', 'I', 'C'};
  uint8_t out[16];
  uint32_t size = sizeof out;
  const uint8_t input[] = {'C', 'K', 3, 0};
  EXPECT_EQ(cab::MszipDecompress(fake, input, 4, out, &size), cab::DECODER_BAD_HANDLE);
  EXPECT_EQ(cab::MszipReset(fake), cab::DECODER_BAD_HANDLE);
  EXPECT_EQ(cab::MszipDestroy(fake), cab::DECODER_BAD_HANDLE);
}

TEST(MszipHandleTest, TheSizeQueryAllocatesNothing) {
  uint32_t maxBlock = 0, minInput = 0;
  EXPECT_EQ(cab::MszipCreate(&maxBlock, nullptr, nullptr, &minInput, nullptr), cab::DECODER_OK);
  EXPECT_EQ(maxBlock, 32768u);
  EXPECT_EQ(minInput, 32780u);
}

int g_allocations = 0;
void* FailSecond(uint32_t size) { return ++g_allocations == 2 ? nullptr : std::malloc(size); }

TEST(MszipHandleTest, AFailedAllocationReleasesTheHandle) {
  uint32_t maxBlock = 32768, minInput = 0;
  DecoderHandle handle = reinterpret_cast<DecoderHandle>(1);
  g_allocations = 0;
  EXPECT_EQ(cab::MszipCreate(&maxBlock, FailSecond, Release, &minInput, &handle),
            cab::DECODER_NO_MEMORY);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
