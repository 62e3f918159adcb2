// The LZX decoder on hand-built bit streams: creation and sizes, the
// repeated offsets, match lengths and position footers, uncompressed blocks
// and their padding, the window's end, the x86 call translation and the
// failures for broken trees and data.
#include "cab/lzx/lzx_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "cab/lzx/lzx_constants.h"
#include "counting_allocator.h"
#include "lzx_test_stream.h"

namespace cab::test {
namespace {

constexpr uint32_t kWindow15 = uint32_t{1} << 15;
constexpr int kMainElements15 = 256 + 8 * 30;

// One decoder, created through the counting allocator.
class Decoder {
 public:
  explicit Decoder(uint32_t windowSize = kWindow15) {
    uint32_t maxBlockSize = lzx::kFrameSize, minInputSize = 0;
    const DecoderConfig config{windowSize, 0};
    result_ = LzxCreate(&maxBlockSize, &config, CountingAllocator::Allocate,
                        CountingAllocator::Release, &minInputSize, &handle_, nullptr);
  }
  ~Decoder() {
    if (handle_ != nullptr) LzxDestroy(handle_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  DecoderResult created() const { return result_; }
  DecoderHandle handle() const { return handle_; }

  // The decoded bytes, or nothing when the call fails.
  std::optional<std::vector<uint8_t>> Decode(const std::vector<uint8_t>& input,
                                             uint32_t outputSize) {
    std::vector<uint8_t> output(outputSize);
    uint32_t produced = outputSize;
    lastResult_ = LzxDecompress(handle_, input.data(), static_cast<uint32_t>(input.size()),
                                output.data(), &produced);
    if (lastResult_ != DECODER_OK) {
      if (lastResult_ == DECODER_DATA_ERROR) {
        EXPECT_EQ(produced, 0u);
      }
      return std::nullopt;
    }
    EXPECT_EQ(produced, outputSize);
    return output;
  }
  DecoderResult lastResult() const { return lastResult_; }

 private:
  DecoderHandle handle_ = nullptr;
  DecoderResult result_;
  DecoderResult lastResult_ = DECODER_OK;
};

// Writes verbatim and aligned-offset blocks from literals and matches and
// keeps the bytes they stand for, with its own copy of the repeated offsets.
class BlockBuilder {
 public:
  explicit BlockBuilder(int mainElements = kMainElements15) : mainElements_(mainElements) {}

  struct Item {
    int symbol;        // main symbol
    int lengthSymbol;  // -1: none
    uint32_t footer;   // position footer bits
    uint32_t offset;
    uint32_t length;
  };

  BlockBuilder& Literals(const std::string& text) {
    for (char c : text) items_.push_back({static_cast<uint8_t>(c), -1, 0, 0, 1});
    return *this;
  }
  // A new offset, through the first slot that reaches it.
  BlockBuilder& Match(uint32_t offset, uint32_t length) {
    int slot = 3;
    while (slot + 1 < lzx::kPositionSlotCount &&
           lzx::kBaseMinus2[slot + 1] <= static_cast<int32_t>(offset))
      ++slot;
    return Add(slot, length, offset - static_cast<uint32_t>(lzx::kBaseMinus2[slot]), offset);
  }
  // A repeated offset: slot 0, 1 or 2.
  BlockBuilder& Repeat(int slot, uint32_t length) {
    std::array<uint32_t, 3> r = registers_;
    const uint32_t offset = r[slot];
    return Add(slot, length, 0, offset);
  }

  // The block as the encoder of the given type writes it; the bytes it
  // stands for are added to history.
  void Write(LzxTestStream& stream, int type, std::vector<uint8_t>& history,
             std::optional<uint32_t> translation = std::nullopt) const {
    std::map<int, bool> mainUsed, lengthUsed;
    uint32_t size = 0;
    for (const Item& item : items_) {
      mainUsed[item.symbol] = true;
      if (item.lengthSymbol >= 0) lengthUsed[item.lengthSymbol] = true;
      size += item.length;
    }
    // At least two elements, so that the main code is complete.
    for (int filler = 0; mainUsed.size() < 2; ++filler) mainUsed[filler] = true;
    std::vector<int> mainElements, lengthElements;
    for (auto& [element, used] : mainUsed) mainElements.push_back(element);
    for (auto& [element, used] : lengthUsed) lengthElements.push_back(element);
    if (lengthElements.size() == 1) lengthElements.push_back(lengthElements[0] == 0 ? 1 : 0);
    const LzxTestCode main = CanonicalCode(CompleteLengths(mainElements_, mainElements));
    const LzxTestCode lengths = CanonicalCode(
        lengthElements.empty() ? std::vector<uint8_t>(lzx::kLengthElements, 0)
                               : CompleteLengths(lzx::kLengthElements, lengthElements));
    if (translation) stream.TranslationHeader(*translation);
    stream.BlockHeader(type, size);
    if (type == lzx::kBlockAligned) {
      for (int i = 0; i < 8; ++i) stream.Bits(3, 3);  // every aligned symbol is its own 3 bits
    }
    stream.Trees(main.lengths, lengths.lengths);
    for (const Item& item : items_) {
      stream.Symbol(main, item.symbol);
      if (item.lengthSymbol >= 0) stream.Symbol(lengths, item.lengthSymbol);
      const int slot = (item.symbol - 256) >> 3;
      if (item.symbol < 256 || slot < 3) {
        if (item.symbol < 256) history.push_back(static_cast<uint8_t>(item.symbol));
      } else {
        const int extra = lzx::kExtraBits[slot];
        if (type == lzx::kBlockAligned && extra >= 3) {
          stream.Bits(item.footer >> 3, extra - 3);
          stream.Bits(item.footer & 7, 3);
        } else {
          stream.Bits(item.footer, extra);
        }
      }
      if (item.symbol >= 256) {
        // A match reaching before the first byte stands for nothing.
        for (uint32_t i = 0; i < item.length; ++i) {
          history.push_back(item.offset <= history.size() ? history[history.size() - item.offset]
                                                          : 0);
        }
      }
    }
  }

 private:
  BlockBuilder& Add(int slot, uint32_t length, uint32_t footer, uint32_t offset) {
    const uint32_t header = std::min<uint32_t>(length - 2, 7);
    const int lengthSymbol = header == 7 ? static_cast<int>(length - 9) : -1;
    items_.push_back(
        {256 + slot * 8 + static_cast<int>(header), lengthSymbol, footer, offset, length});
    if (slot == 0) {
    } else if (slot == 1 || slot == 2) {
      std::swap(registers_[0], registers_[slot]);
    } else {
      registers_ = {offset, registers_[0], registers_[1]};
    }
    return *this;
  }

  int mainElements_;
  std::vector<Item> items_;
  std::array<uint32_t, 3> registers_{1, 1, 1};
};

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
  return bytes;
}

// An uncompressed block: header, padding, the three repeated offsets, the
// bytes and, for an odd size, the padding byte.
void WriteUncompressed(LzxTestStream& stream, const std::vector<uint8_t>& bytes,
                       std::array<uint32_t, 3> registers = {1, 1, 1},
                       std::optional<uint32_t> translation = std::nullopt, bool padding = true) {
  if (translation) stream.TranslationHeader(*translation);
  stream.BlockHeader(lzx::kBlockUncompressed, static_cast<uint32_t>(bytes.size()));
  stream.AlignForRawBytes();
  for (uint32_t r : registers) stream.RawWord32(r);
  stream.RawBytes(bytes);
  if (padding && bytes.size() % 2 != 0) stream.RawBytes({0});
}

// ---------------------------------------------------------------- creation

TEST(LzxCreateTest, SizeQueryGivesTheInputSizeAndAllocatesNothing) {
  CountingAllocator::Start();
  uint32_t maxBlockSize = 32768, minInputSize = 0;
  const DecoderConfig config{kWindow15, 0};
  EXPECT_EQ(LzxCreate(&maxBlockSize, &config, CountingAllocator::Allocate,
                      CountingAllocator::Release, &minInputSize, nullptr, nullptr),
            DECODER_OK);
  EXPECT_EQ(minInputSize, 38912u);
  EXPECT_EQ(maxBlockSize, 32768u);
  EXPECT_EQ(CountingAllocator::made, 0);
}

TEST(LzxCreateTest, EveryFailedAllocationLeavesNothingBehind) {
  for (int failing = 0; failing < 3; ++failing) {
    CountingAllocator::Start(failing);
    {
      Decoder decoder;
      EXPECT_EQ(decoder.created(), DECODER_NO_MEMORY) << failing;
      EXPECT_EQ(decoder.handle(), nullptr);
    }
    EXPECT_EQ(CountingAllocator::live, 0) << failing;
  }
  CountingAllocator::Start();
  { Decoder decoder; }
  EXPECT_EQ(CountingAllocator::made, 3);
  EXPECT_EQ(CountingAllocator::live, 0);
}

TEST(LzxCreateTest, UnsupportedWindowSizesAreRefused) {
  for (uint32_t size :
       {uint32_t{1} << 14, uint32_t{1} << 22, 3 * kWindow15, kWindow15 + 1, uint32_t{0}}) {
    CountingAllocator::Start();
    Decoder decoder(size);
    EXPECT_EQ(decoder.created(), DECODER_NO_MEMORY) << size;
    EXPECT_EQ(CountingAllocator::live, 0) << size;
  }
}

TEST(LzxCreateTest, ForeignHandlesAreRefused) {
  uint32_t notAHandle[16] = {};
  uint8_t byte = 0;
  uint32_t size = 1;
  for (DecoderHandle handle :
       {static_cast<DecoderHandle>(nullptr), static_cast<DecoderHandle>(notAHandle)}) {
    EXPECT_EQ(LzxDecompress(handle, &byte, 1, &byte, &size), DECODER_BAD_HANDLE);
    EXPECT_EQ(LzxReset(handle), DECODER_BAD_HANDLE);
    EXPECT_EQ(LzxDestroy(handle), DECODER_BAD_HANDLE);
  }
}

TEST(LzxCreateTest, OutputAboveTheMaximumBlockSizeIsTooLarge) {
  Decoder decoder;
  EXPECT_FALSE(decoder.Decode({0, 0, 0, 0}, lzx::kFrameSize + 1));
  EXPECT_EQ(decoder.lastResult(), DECODER_TOO_LARGE);
}

// The number of position slots decides how many main tree lengths a block
// sends: a wrong count misreads everything after the main tree.
struct WindowCase {
  uint32_t bits;
  int slots;
};

class LzxWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(LzxWindowTest, MainTreeCoversEveryPositionSlot) {
  const WindowCase& param = GetParam();
  Decoder decoder(uint32_t{1} << param.bits);
  ASSERT_EQ(decoder.created(), DECODER_OK);
  const int mainElements = 256 + 8 * param.slots;
  LzxTestStream stream;
  std::vector<uint8_t> expected;
  BlockBuilder(mainElements).Literals("window").Write(stream, lzx::kBlockVerbatim, expected, 0);
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(expected.size())), expected);

  // A tree one slot larger than the window's leaves bits over and fails or
  // produces other bytes.
  LzxTestStream wider;
  std::vector<uint8_t> ignored;
  Decoder other(uint32_t{1} << param.bits);
  BlockBuilder(mainElements + 8).Literals("window").Write(wider, lzx::kBlockVerbatim, ignored, 0);
  EXPECT_NE(other.Decode(wider.Finish(), static_cast<uint32_t>(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(Windows, LzxWindowTest,
                         testing::Values(WindowCase{15, 30}, WindowCase{16, 32}, WindowCase{17, 34},
                                         WindowCase{18, 36}, WindowCase{19, 38}, WindowCase{20, 42},
                                         WindowCase{21, 50}),
                         [](const testing::TestParamInfo<WindowCase>& paramInfo) {
                           return "Window" + std::to_string(paramInfo.param.bits);
                         });

// ------------------------------------------------------- verbatim, aligned

struct MatchCase {
  const char* name;
  int blockType;
  BlockBuilder block;
};

class LzxMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(LzxMatchTest, DecodesToTheBytesTheMatchesStandFor) {
  Decoder decoder;
  LzxTestStream stream;
  std::vector<uint8_t> expected;
  GetParam().block.Write(stream, GetParam().blockType, expected, 0);
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(expected.size())), expected);
}

// count printable characters, the same 90 over and over.
std::string Alphabet(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('!' + i % 90);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LzxMatchTest,
    testing::Values(
        // All three registers start at 1.
        MatchCase{"Slot1AfterResetHasOffset1", lzx::kBlockVerbatim,
                  BlockBuilder().Literals("AB").Repeat(1, 2).Repeat(0, 3).Repeat(2, 2)},
        MatchCase{"Slot3Header2CopiesFourBytesFromOffset1", lzx::kBlockVerbatim,
                  BlockBuilder().Literals("xy").Match(1, 4)},
        MatchCase{"Header7AndLengthSymbol248Copy257Bytes", lzx::kBlockVerbatim,
                  BlockBuilder().Literals("z").Match(1, 257)},
        MatchCase{"NewOffsetsShiftTheRegisters", lzx::kBlockVerbatim,
                  BlockBuilder()
                      .Literals("abcdefghijklmnop")
                      .Match(3, 2)
                      .Match(9, 3)
                      .Match(14, 2)
                      .Repeat(2, 2)
                      .Repeat(1, 4)
                      .Repeat(0, 2)},
        MatchCase{"LongFootersInVerbatimBlocks", lzx::kBlockVerbatim,
                  BlockBuilder().Literals(Alphabet(90)).Match(77, 5).Match(40, 9).Match(89, 20)},
        // Slot 8 has 3 extra bits: all of them come from the aligned tree.
        MatchCase{"AlignedSlot8ReadsNoVerbatimFooter", lzx::kBlockAligned,
                  BlockBuilder().Literals(Alphabet(30)).Match(19, 3)},
        MatchCase{"AlignedFootersSplitIntoVerbatimAndAlignedBits", lzx::kBlockAligned,
                  BlockBuilder()
                      .Literals(Alphabet(90))
                      .Match(40, 4)
                      .Match(85, 6)
                      .Match(7, 3)
                      .Match(5, 2)
                      .Match(3, 2)},
        MatchCase{
            "OverlappingCopiesRepeatTheirOwnBytes", lzx::kBlockVerbatim,
            BlockBuilder().Literals("abc").Match(3, 40).Match(2, 30).Match(9, 100).Repeat(0, 60)}),
    [](const testing::TestParamInfo<MatchCase>& paramInfo) {
      return std::string(paramInfo.param.name);
    });

// The first block after a reset, verbatim, of the given size: a main code
// over 'q' and one match symbol, an empty length tree, then the symbols.
std::vector<uint8_t> SymbolBlock(uint32_t size, int matchSymbol, const std::vector<int>& symbols) {
  LzxTestStream stream;
  const LzxTestCode main = CanonicalCode(CompleteLengths(kMainElements15, {'q', matchSymbol}));
  stream.TranslationHeader(0);
  stream.BlockHeader(lzx::kBlockVerbatim, size);
  stream.Trees(main.lengths, std::vector<uint8_t>(lzx::kLengthElements, 0));
  for (int symbol : symbols) stream.Symbol(main, symbol);
  return stream.Finish();
}

TEST(LzxMatchTest, EmptyLengthTreeGivesLengthSymbol0) {
  // A length-tree symbol is read for header 7 even when the tree has no
  // codes: it yields symbol 0 and no bits, so the match is 9 bytes long.
  const int match = 256 + 3 * 8 + 7;
  Decoder decoder;
  EXPECT_EQ(decoder.Decode(SymbolBlock(10, match, {'q', match}), 10),
            std::vector<uint8_t>(10, 'q'));
}

TEST(LzxMatchTest, EmptyMainTreeGivesZeroBytes) {
  LzxTestStream stream;
  stream.TranslationHeader(0);
  stream.BlockHeader(lzx::kBlockVerbatim, 5);
  stream.Trees(std::vector<uint8_t>(kMainElements15, 0),
               std::vector<uint8_t>(lzx::kLengthElements, 0));
  // A symbol, even one of no bits, is only read while input is left.
  stream.Bits(0, 16);
  Decoder decoder;
  EXPECT_EQ(decoder.Decode(stream.Finish(), 5), std::vector<uint8_t>(5, 0));
}

TEST(LzxMatchTest, TreeWithFreeCodeSpaceFails) {
  std::vector<uint8_t> mainLengths(kMainElements15, 0);
  mainLengths['a'] = 1;
  LzxTestStream stream;
  stream.TranslationHeader(0);
  stream.BlockHeader(lzx::kBlockVerbatim, 1);
  stream.Trees(mainLengths, std::vector<uint8_t>(lzx::kLengthElements, 0));
  Decoder decoder;
  EXPECT_FALSE(decoder.Decode(stream.Finish(), 1));
  EXPECT_EQ(decoder.lastResult(), DECODER_DATA_ERROR);
}

TEST(LzxMatchTest, InvalidBlockTypesFail) {
  for (int type : {0, 4, 5, 6, 7}) {
    LzxTestStream stream;
    stream.TranslationHeader(0);
    stream.BlockHeader(type, 1);
    stream.Bits(0, 32);
    Decoder decoder;
    EXPECT_FALSE(decoder.Decode(stream.Finish(), 1)) << type;
  }
}

TEST(LzxMatchTest, MatchBeforeTheFirstByteFails) {
  LzxTestStream stream;
  std::vector<uint8_t> expected;
  BlockBuilder().Literals("ab").Match(3, 2).Write(stream, lzx::kBlockVerbatim, expected, 0);
  Decoder decoder;
  EXPECT_FALSE(decoder.Decode(stream.Finish(), 4));
}

TEST(LzxMatchTest, MatchPastTheEndOfItsBlockFails) {
  // The block declares 5 bytes; its match would end at 7.
  const int match = 256 + 3 * 8 + 3;
  Decoder decoder;
  EXPECT_FALSE(decoder.Decode(SymbolBlock(5, match, {'q', 'q', match, 'q'}), 5));
}

TEST(LzxMatchTest, TruncatedBlocksFailOrDecodeWithinTheirInput) {
  LzxTestStream stream;
  std::vector<uint8_t> expected;
  BlockBuilder()
      .Literals(Alphabet(60))
      .Match(40, 30)
      .Literals("tail")
      .Repeat(0, 8)
      .Write(stream, lzx::kBlockAligned, expected, 0);
  const std::vector<uint8_t> whole = stream.Finish();
  // Each cut either fails or decodes from the bytes it has (and zeros
  // after them); reading past the input would show under the sanitizers.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Decoder decoder;
    const std::vector<uint8_t> part(whole.begin(),
                                    whole.begin() + static_cast<std::ptrdiff_t>(cut));
    decoder.Decode(part, static_cast<uint32_t>(expected.size()));
  }
}

TEST(LzxResetTest, ResetRestoresTheRepeatedOffsets) {
  Decoder decoder;
  LzxTestStream first;
  WriteUncompressed(first, Bytes("0123456789"), {5, 6, 7}, 0);
  ASSERT_TRUE(decoder.Decode(first.Finish(), 10));
  ASSERT_EQ(LzxReset(decoder.handle()), DECODER_OK);

  LzxTestStream second;
  std::vector<uint8_t> expected;
  BlockBuilder().Literals("AB").Repeat(1, 2).Write(second, lzx::kBlockVerbatim, expected, 0);
  EXPECT_EQ(decoder.Decode(second.Finish(), 4), Bytes("ABBB"));
}

// ------------------------------------------------------------ uncompressed

TEST(LzxUncompressedTest, HeaderSetsTheRepeatedOffsets) {
  LzxTestStream stream;
  std::vector<uint8_t> expected = Bytes("abcdefgh");
  WriteUncompressed(stream, expected, {3, 5, 8}, 0);
  // Slot 0 copies from R0 = 3, slot 1 then from 5, slot 2 from 8.
  const LzxTestCode main =
      CanonicalCode(CompleteLengths(kMainElements15, {256, 256 + 8, 256 + 16}));
  stream.BlockHeader(lzx::kBlockVerbatim, 6);
  stream.Trees(main.lengths, std::vector<uint8_t>(lzx::kLengthElements, 0));
  stream.Symbol(main, 256);
  stream.Symbol(main, 256 + 8);
  stream.Symbol(main, 256 + 16);
  for (uint32_t offset : {3u, 5u, 8u}) {
    for (int i = 0; i < 2; ++i) expected.push_back(expected[expected.size() - offset]);
  }
  Decoder decoder;
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(expected.size())), expected);
}

TEST(LzxUncompressedTest, OddBlockIsFollowedByAPaddingByte) {
  LzxTestStream stream;
  WriteUncompressed(stream, Bytes("odd"), {1, 1, 1}, 0);
  WriteUncompressed(stream, Bytes("even"));
  std::vector<uint8_t> expected = Bytes("oddeven");
  BlockBuilder().Literals("!").Write(stream, lzx::kBlockVerbatim, expected);
  Decoder decoder;
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(expected.size())), expected);
}

TEST(LzxUncompressedTest, PaddingByteMayOpenTheNextDataBlock) {
  // The odd block ends exactly at the end of the first output block; its
  // padding byte is the first byte of the second data block.
  LzxTestStream stream;
  const std::vector<uint8_t> first = Pattern(lzx::kFrameSize - 1);
  WriteUncompressed(stream, first, {1, 1, 1}, 0, false);
  Decoder decoder(uint32_t{1} << 16);
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(first.size())), first);

  stream.RawBytes({0});
  std::vector<uint8_t> history = first;
  BlockBuilder(256 + 8 * 32)
      .Literals("next")
      .Match(1000, 20)
      .Write(stream, lzx::kBlockVerbatim, history);
  const std::vector<uint8_t> second(history.begin() + static_cast<std::ptrdiff_t>(first.size()),
                                    history.end());
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(second.size())), second);
}

TEST(LzxUncompressedTest, BlockMayContinueInTheNextDataBlock) {
  const std::vector<uint8_t> bytes = Pattern(100);
  LzxTestStream stream;
  WriteUncompressed(stream, bytes, {1, 1, 1}, 0);
  std::vector<uint8_t> input = stream.Finish();
  const std::vector<uint8_t> firstInput(input.begin(), input.end() - 60);
  const std::vector<uint8_t> secondInput(input.end() - 60, input.end());
  Decoder decoder;
  EXPECT_EQ(decoder.Decode(firstInput, 40),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
  EXPECT_EQ(decoder.Decode(secondInput, 60), std::vector<uint8_t>(bytes.begin() + 40, bytes.end()));
}

TEST(LzxUncompressedTest, OffsetsOrBytesBeyondTheInputFail) {
  LzxTestStream stream;
  WriteUncompressed(stream, Pattern(20), {1, 1, 1}, 0);
  const std::vector<uint8_t> whole = stream.Finish();
  // Cut inside the repeated offsets, then inside the bytes.
  for (size_t keep : {size_t{8}, size_t{14}, whole.size() - 1}) {
    Decoder decoder;
    EXPECT_FALSE(decoder.Decode(
        std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)), 20))
        << keep;
  }
}

// --------------------------------------------------------- window and frames

// A decoder whose window has been filled once with Pattern bytes.
void FillWindow(Decoder& decoder) {
  LzxTestStream fill;
  WriteUncompressed(fill, Pattern(kWindow15), {1, 1, 1}, 0);
  ASSERT_TRUE(decoder.Decode(fill.Finish(), kWindow15));
}

struct WrapCase {
  const char* name;
  uint32_t position;  // where the match starts after the window was filled
};

class LzxWindowEndTest : public testing::TestWithParam<WrapCase> {};

TEST_P(LzxWindowEndTest, SourceRunsOverTheWindowEndIntoItsStart) {
  // Fill the window, then copy 10 bytes from 3 bytes before its end: the
  // last 3 window bytes and then the new pass's first 7.
  Decoder decoder;
  FillWindow(decoder);
  const std::vector<uint8_t> window = Pattern(kWindow15);

  const uint32_t position = GetParam().position;
  LzxTestStream stream;
  std::vector<uint8_t> history = window;
  BlockBuilder()
      .Literals(Alphabet(static_cast<int>(position)))
      .Match(position + 3, 10)
      .Write(stream, lzx::kBlockVerbatim, history);
  const std::vector<uint8_t> expected(history.begin() + kWindow15, history.end());
  const std::vector<uint8_t> copied(expected.end() - 10, expected.end());
  std::vector<uint8_t> source(window.end() - 3, window.end());
  source.insert(source.end(), expected.begin(), expected.begin() + 7);
  ASSERT_EQ(copied, source);
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(Positions, LzxWindowEndTest,
                         testing::Values(WrapCase{"NearTheWindowStart", 7},
                                         WrapCase{"PastTheMirroredStart", 300}),
                         [](const testing::TestParamInfo<WrapCase>& paramInfo) {
                           return std::string(paramInfo.param.name);
                         });

TEST(LzxFarMatchTest, ReadsTheBytesAfterAShortOne) {
  // Offsets just below the window size read bytes of the previous pass right
  // after the ones being written: a copy may not have touched them.
  Decoder decoder;
  FillWindow(decoder);
  const std::vector<uint8_t> window = Pattern(kWindow15);

  LzxTestStream stream;
  std::vector<uint8_t> history = window;
  BlockBuilder block;
  block.Literals(Alphabet(400));
  for (int i = 0; i < 20; ++i)
    block.Match(8 + i % 50, 2 + i % 7).Match(kWindow15 - 3 - i % 4, 3 + i % 6);
  block.Write(stream, lzx::kBlockVerbatim, history);
  const std::vector<uint8_t> expected(history.begin() + kWindow15, history.end());
  EXPECT_EQ(decoder.Decode(stream.Finish(), static_cast<uint32_t>(expected.size())), expected);
}

TEST(LzxFrameTest, OutputMayNotPassTheWindowEnd) {
  // The uncompressed block goes on past the window's end, but an output
  // block may not.
  Decoder decoder;
  LzxTestStream stream;
  WriteUncompressed(stream, Pattern(kWindow15 + 4000), {1, 1, 1}, 0);
  const std::vector<uint8_t> input = stream.Finish();
  const uint32_t first = kWindow15 - 1000;
  const auto split = input.begin() + 16 + first;
  ASSERT_TRUE(decoder.Decode(std::vector<uint8_t>(input.begin(), split), first));
  EXPECT_FALSE(decoder.Decode(std::vector<uint8_t>(split, input.end()), 2000));
}

// ---------------------------------------------------------- x86 translation

constexpr uint32_t kTranslationSize = 12000000;

void PutCall(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = 0xE8;
  for (int i = 0; i < 4; ++i) bytes[at + 1 + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t CallValue(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[at + 1 + i]} << (8 * i);
  return value;
}

TEST(LzxTranslationTest, CallTargetsBecomeRelativeAgain) {
  std::vector<uint8_t> plain(lzx::kFrameSize, 0);
  PutCall(plain, 0, 0x1000);
  PutCall(plain, 100, 0x1000);
  PutCall(plain, 200, 0u - 100);
  PutCall(plain, 300, 0u - 301);          // reaches before the stream: left alone
  PutCall(plain, 400, kTranslationSize);  // not below the size: left alone
  PutCall(plain, 32757, 0x1000);          // the last translated position
  PutCall(plain, 32762, 0x1000);          // from here on nothing is translated
  LzxTestStream stream;
  WriteUncompressed(stream, plain, {1, 1, 1}, kTranslationSize);
  Decoder decoder;
  const auto output = decoder.Decode(stream.Finish(), lzx::kFrameSize);
  ASSERT_TRUE(output);
  EXPECT_EQ(CallValue(*output, 0), 0x1000u);
  EXPECT_EQ(CallValue(*output, 100), 0x1000u - 100);
  EXPECT_EQ(CallValue(*output, 200), kTranslationSize - 100);
  EXPECT_EQ(CallValue(*output, 300), 0u - 301);
  EXPECT_EQ(CallValue(*output, 400), kTranslationSize);
  EXPECT_EQ(CallValue(*output, 32757), 0x1000u - 32757);
  EXPECT_EQ(std::vector<uint8_t>(output->begin() + 32762, output->end()),
            std::vector<uint8_t>(plain.begin() + 32762, plain.end()));
}

// The translation as the format states it, one byte after another.
std::vector<uint8_t> TranslatedByteByByte(std::vector<uint8_t> bytes, uint32_t translationSize) {
  if (bytes.size() <= 10) return bytes;
  for (size_t at = 0; at + 10 < bytes.size(); ++at) {
    if (bytes[at] != 0xE8) continue;
    const uint32_t current = static_cast<uint32_t>(at);
    uint32_t value = CallValue(bytes, at);
    if (value < translationSize) {
      value -= current;
    } else if (0u - value <= current) {
      value += translationSize;
    }
    PutCall(bytes, at, value);
    at += 4;
  }
  return bytes;
}

TEST(LzxTranslationTest, DenseCallsMatchTheByteByByteRule) {
  // A quarter of the bytes 0xE8, many 0x00 and 0xFF so that operands fall
  // on every side of the rule's limits: operands that hold 0xE8 bytes
  // themselves, calls on both sides of every 64-byte boundary and near the
  // end.
  for (uint32_t size :
       {11u, 63u, 64u, 65u, 74u, 75u, 127u, 128u, 129u, 200u, 4097u, lzx::kFrameSize}) {
    std::vector<uint8_t> plain(size);
    uint32_t seed = size;
    for (uint8_t& byte : plain) {
      seed = seed * 1103515245 + 12345;
      constexpr uint8_t kKinds[8] = {0xE8, 0xE8, 0x00, 0x00, 0xFF, 0x80, 0x01, 0x7F};
      byte = (seed >> 24) < 160 ? kKinds[(seed >> 16) % 8] : static_cast<uint8_t>(seed >> 8);
    }
    LzxTestStream stream;
    WriteUncompressed(stream, plain, {1, 1, 1}, kTranslationSize);
    Decoder decoder;
    EXPECT_EQ(decoder.Decode(stream.Finish(), size), TranslatedByteByByte(plain, kTranslationSize))
        << size;
  }
}

TEST(LzxTranslationTest, StopsAfter32768OutputBlocks) {
  // Three 16-byte outputs from one uncompressed block, each with a call at
  // its byte 1; 32766 empty outputs lie between the first and the second.
  std::vector<uint8_t> plain(48, 0);
  for (size_t at : {1, 17, 33}) PutCall(plain, at, 0x100);
  LzxTestStream stream;
  WriteUncompressed(stream, plain, {1, 1, 1}, kTranslationSize);
  const std::vector<uint8_t> input = stream.Finish();
  const size_t header = input.size() - plain.size();
  Decoder decoder;
  const auto first = decoder.Decode(
      std::vector<uint8_t>(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(header) + 16),
      16);
  ASSERT_TRUE(first);
  EXPECT_EQ(CallValue(*first, 1), 0x100u - 1);
  for (int frame = 0; frame < 32766; ++frame) ASSERT_TRUE(decoder.Decode({}, 0));
  const auto second =
      decoder.Decode(std::vector<uint8_t>(plain.begin() + 16, plain.begin() + 32), 16);
  ASSERT_TRUE(second);
  EXPECT_EQ(CallValue(*second, 1), 0x100u - 17);
  const auto third = decoder.Decode(std::vector<uint8_t>(plain.begin() + 32, plain.end()), 16);
  ASSERT_TRUE(third);
  EXPECT_EQ(CallValue(*third, 1), 0x100u);
}

TEST(LzxTranslationTest, OutputsOfTenBytesOrFewerStayAsTheyAre) {
  std::vector<uint8_t> plain(10, 0);
  PutCall(plain, 0, 0x50);
  LzxTestStream stream;
  WriteUncompressed(stream, plain, {1, 1, 1}, kTranslationSize);
  Decoder decoder;
  EXPECT_EQ(decoder.Decode(stream.Finish(), 10), plain);
}

}  // namespace
}  // namespace cab::test
