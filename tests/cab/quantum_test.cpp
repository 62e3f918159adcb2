#include "cab/quantum/quantum_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cab/quantum/quantum_model.h"
#include "counting_allocator.h"
#include "quantum_test_encoder.h"

namespace cab {
namespace {

using test::CountingAllocator;
using test::QuantumTestBlock;
using test::QuantumTestEncoder;
using Bytes = std::vector<uint8_t>;

class QuantumDecoder {
 public:
  explicit QuantumDecoder(uint32_t windowBits, uint32_t maxBlockSize = 32768) {
    DecoderConfig config{windowBits, 0};
    uint32_t minInput = 0;
    result_ = QuantumCreate(&maxBlockSize, &config, CountingAllocator::Allocate,
                            CountingAllocator::Release, &minInput, &handle_, nullptr);
  }
  ~QuantumDecoder() {
    if (handle_ != nullptr) QuantumDestroy(handle_);
  }
  QuantumDecoder(const QuantumDecoder&) = delete;
  QuantumDecoder& operator=(const QuantumDecoder&) = delete;

  DecoderResult createResult() const { return result_; }
  DecoderHandle handle() const { return handle_; }

  // Decodes `size` bytes from exactly the given input bytes.
  DecoderResult Decode(const std::vector<uint8_t>& input, uint32_t size,
                       std::vector<uint8_t>* output = nullptr) {
    std::vector<uint8_t> out(size);
    std::vector<uint8_t> in(input);
    uint32_t outputSize = size;
    DecoderResult result = QuantumDecompress(handle_, in.data(), static_cast<uint32_t>(in.size()),
                                             out.data(), &outputSize);
    EXPECT_EQ(outputSize, size);
    if (output != nullptr) *output = std::move(out);
    return result;
  }
  DecoderResult Decode(const QuantumTestBlock& block, std::vector<uint8_t>* output = nullptr) {
    return Decode(block.compressed, static_cast<uint32_t>(block.plain.size()), output);
  }

 private:
  DecoderResult result_;
  DecoderHandle handle_ = nullptr;
};

class QuantumTest : public ::testing::Test {
 protected:
  void SetUp() override { CountingAllocator::Start(); }
  void TearDown() override { EXPECT_EQ(CountingAllocator::live, 0); }
};

// ---- Creation --------------------------------------------------------------

struct WindowCase {
  uint32_t windowBits;
  DecoderResult expected;
};

class QuantumWindowTest : public QuantumTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(QuantumWindowTest, SizeQueryAndCreateCheckTheWindowFirst) {
  const WindowCase& c = GetParam();
  DecoderConfig config{c.windowBits, 7};
  uint32_t maxBlock = 32768, minInput = 0;
  EXPECT_EQ(QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate,
                          CountingAllocator::Release, &minInput, nullptr, nullptr),
            c.expected);
  EXPECT_EQ(CountingAllocator::made, 0);
  if (c.expected == DECODER_OK) {
    EXPECT_EQ(minInput, 32768u + 10240u);
  }

  DecoderHandle handle = nullptr;
  EXPECT_EQ(QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate,
                          CountingAllocator::Release, &minInput, &handle, nullptr),
            c.expected);
  if (c.expected == DECODER_OK) {
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(CountingAllocator::sizes.size(), 2u);
    EXPECT_EQ(CountingAllocator::sizes[1], 1u << c.windowBits);
    EXPECT_EQ(QuantumDestroy(handle), DECODER_OK);
  } else {
    EXPECT_EQ(CountingAllocator::made, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WindowBits, QuantumWindowTest,
    ::testing::Values(WindowCase{0, DECODER_BAD_WINDOW}, WindowCase{9, DECODER_BAD_WINDOW},
                      WindowCase{10, DECODER_OK}, WindowCase{15, DECODER_OK},
                      WindowCase{21, DECODER_OK}, WindowCase{22, DECODER_BAD_WINDOW}),
    [](const auto& paramInfo) { return "Bits" + std::to_string(paramInfo.param.windowBits); });

TEST_F(QuantumTest, MaximumBlockSizeIsClampedAndSizesTheInput) {
  DecoderConfig config{15, 0};
  for (auto [asked, kept] :
       {std::pair<uint32_t, uint32_t>{0, 32768}, {40000, 32768}, {1000, 1000}}) {
    uint32_t maxBlock = asked, minInput = 0;
    EXPECT_EQ(QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate,
                            CountingAllocator::Release, &minInput, nullptr, nullptr),
              DECODER_OK);
    EXPECT_EQ(maxBlock, kept);
    EXPECT_EQ(minInput, kept + 10240);
  }
}

TEST_F(QuantumTest, FailedAllocationLeavesNothingAllocated) {
  for (int failing : {0, 1}) {
    CountingAllocator::Start(failing);
    DecoderConfig config{12, 0};
    uint32_t maxBlock = 32768, minInput = 0;
    DecoderHandle handle = &config;
    EXPECT_EQ(QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate,
                            CountingAllocator::Release, &minInput, &handle, nullptr),
              DECODER_NO_MEMORY);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(CountingAllocator::live, 0);
  }
}

TEST_F(QuantumTest, ForeignHandleIsRefusedByEveryOperation) {
  uint8_t foreign[256] = {'M', 'D', 'I', 'C'};
  uint8_t input[4] = {}, output[4] = {};
  uint32_t size = 4;
  for (DecoderHandle handle : {static_cast<DecoderHandle>(foreign), DecoderHandle{nullptr}}) {
    EXPECT_EQ(QuantumDecompress(handle, input, 4, output, &size), DECODER_BAD_HANDLE);
    EXPECT_EQ(QuantumReset(handle), DECODER_BAD_HANDLE);
    EXPECT_EQ(QuantumDestroy(handle), DECODER_BAD_HANDLE);
  }
}

TEST_F(QuantumTest, OutputAboveTheMaximumBlockSizeIsTooLarge) {
  QuantumTestEncoder encoder(12);
  for (int k = 0; k < 1000; ++k) encoder.Literal(static_cast<uint8_t>(k));
  QuantumTestBlock block = encoder.FinishBlock();
  QuantumDecoder decoder(12, 999);
  EXPECT_EQ(decoder.Decode(block.compressed, 1000), DECODER_TOO_LARGE);
  QuantumDecoder exact(12, 1000);
  std::vector<uint8_t> output;
  EXPECT_EQ(exact.Decode(block, &output), DECODER_OK);
  EXPECT_EQ(output, block.plain);
}

// ---- Tables and models -----------------------------------------------------

TEST(QuantumTables, SlotBasesAndExtraBits) {
  const uint32_t positionBases[] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
  for (unsigned s = 0; s < std::size(positionBases); ++s)
    EXPECT_EQ(kQuantumPositionSlotTable.base[s], positionBases[s]);
  EXPECT_EQ(kQuantumPositionSlotTable.base[41], 1572864u);
  EXPECT_EQ(kQuantumPositionSlotTable.extraBits[41], 19u);
  EXPECT_EQ(kQuantumPositionSlotTable.extraBits[4], 1u);
  EXPECT_EQ(kQuantumPositionSlotTable.extraBits[3], 0u);

  const uint32_t lengthBases[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 18};
  for (unsigned s = 0; s < std::size(lengthBases); ++s)
    EXPECT_EQ(kQuantumLengthSlotTable.base[s], lengthBases[s]);
  EXPECT_EQ(kQuantumLengthSlotTable.base[25], 222u);
  EXPECT_EQ(kQuantumLengthSlotTable.extraBits[25], 5u);
  EXPECT_EQ(kQuantumLengthSlotTable.base[26], 254u);
  EXPECT_EQ(kQuantumLengthSlotTable.extraBits[26], 0u);
}

TEST(QuantumTables, PositionModelsPerWindowSize) {
  struct Case {
    uint32_t bits;
    unsigned match3, match4, longMatch;
  };
  for (Case c : {Case{10, 20, 20, 20}, Case{15, 24, 30, 30}, Case{21, 24, 36, 42}}) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(QuantumMatch3Slots(c.bits), c.match3);
    EXPECT_EQ(QuantumMatch4Slots(c.bits), c.match4);
    EXPECT_EQ(QuantumLongMatchSlots(c.bits), c.longMatch);
  }
}

TEST(QuantumModelTest, SelectorModelFirstRescalesAtItsUpdateNumber475) {
  QuantumModel model;
  QuantumModelInit(model, kQuantumSelectorSymbols);
  for (int k = 0; k < 474; ++k) QuantumModelUpdate(model, 6);
  EXPECT_EQ(model.cumulative[0], 3799);
  EXPECT_EQ(model.reorderCountdown, 4);
  QuantumModelUpdate(model, 6);
  EXPECT_EQ(model.reorderCountdown, 3);
  EXPECT_LT(model.cumulative[0], 3800);
}

TEST(QuantumModelTest, HalvingKeepsCumulativeFrequenciesStrictlyFalling) {
  QuantumModel model;
  QuantumModelInit(model, 3);
  const uint16_t start[] = {10, 9, 8, 0};
  std::copy(std::begin(start), std::end(start), model.cumulative);
  QuantumModelRescale(model);
  EXPECT_EQ(std::vector<uint16_t>(model.cumulative, model.cumulative + 4),
            (std::vector<uint16_t>{6, 5, 4, 0}));
  EXPECT_EQ(model.reorderCountdown, 3);
}

TEST(QuantumModelTest, ReorderingSortsByHalvedFrequencyWithTheSwapProcedure) {
  QuantumModel model;
  QuantumModelInit(model, 3);
  // Frequencies 2, 2, 4 halve to 1, 1, 2: the swaps leave the two equal
  // ones in reverse order, unlike a stable sort.
  const uint16_t start[] = {8, 6, 4, 0};
  std::copy(std::begin(start), std::end(start), model.cumulative);
  model.reorderCountdown = 1;
  QuantumModelRescale(model);
  EXPECT_EQ(std::vector<uint16_t>(model.cumulative, model.cumulative + 4),
            (std::vector<uint16_t>{4, 2, 1, 0}));
  EXPECT_EQ(std::vector<uint8_t>(model.symbol, model.symbol + 3), (std::vector<uint8_t>{2, 1, 0}));
  EXPECT_EQ(model.reorderCountdown, 50);
}

TEST(QuantumModelTest, ThreeHalvingsThenAReorderThenEveryFiftieth) {
  QuantumModel model;
  QuantumModelInit(model, kQuantumSelectorSymbols);
  std::vector<int> reorders;  // rescale numbers that changed the order
  int rescales = 0;
  while (rescales < 110) {
    uint16_t before = model.cumulative[0];
    uint8_t firstSymbol = model.symbol[0];
    // The symbol now in the last entry gains, so that a reordering moves it.
    QuantumModelUpdate(model, kQuantumSelectorSymbols - 1);
    if (model.cumulative[0] < before) {
      ++rescales;
      if (model.symbol[0] != firstSymbol) reorders.push_back(rescales);
    }
  }
  EXPECT_EQ(reorders, (std::vector<int>{4, 54, 104}));
}

// ---- Decoding --------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  uint32_t windowBits;
  std::function<void(QuantumTestEncoder&, std::vector<QuantumTestBlock>&)> build;
};

void Text(QuantumTestEncoder& encoder, const std::string& text) {
  for (char c : text) encoder.Literal(static_cast<uint8_t>(c));
}

void Pseudorandom(QuantumTestEncoder& encoder, int count, uint32_t seed) {
  std::mt19937 random(seed);
  for (int k = 0; k < count; ++k) encoder.Literal(static_cast<uint8_t>(random()));
}

const RoundTripCase kRoundTrips[] = {
    {"EveryByteValue", 12,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       for (int k = 0; k < 256; ++k) e.Literal(static_cast<uint8_t>(k));
       for (int k = 255; k >= 0; --k) e.Literal(static_cast<uint8_t>(k));
       blocks.push_back(e.FinishBlock());
     }},
    {"EveryMatchLength", 15,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       Pseudorandom(e, 600, 1);
       for (uint32_t length = 3; length <= 259; ++length) {
         e.Match(length, 1 + (length * 37) % 600);
         if (length == 150 || length == 259) blocks.push_back(e.FinishBlock());
       }
     }},
    {"EveryPositionSlotOfEachModel", 16,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       for (uint32_t seed = 2; seed < 5; ++seed) {
         Pseudorandom(e, 30000, seed);
         blocks.push_back(e.FinishBlock());
       }
       for (uint32_t distance = 1; distance <= 65536; distance = distance * 2 + 1) {
         if (distance <= 4096) e.Match(3, distance);
         e.Match(4, distance);
         e.Match(200, distance);
         e.Match(5, distance == 1 ? 65536 : distance - 1);
       }
       blocks.push_back(e.FinishBlock());
     }},
    {"OverlappingMatchesRepeatBytes", 10,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       Text(e, "ab");
       e.Match(259, 2);
       e.Match(7, 1);
       e.Match(100, 3);
       blocks.push_back(e.FinishBlock());
     }},
    // Blocks longer than the window: sources wrap around its end, and a
    // source may begin in the previous block and run on into this one.
    {"SmallWindowAcrossBlocks", 10,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       Pseudorandom(e, 3000, 4);
       blocks.push_back(e.FinishBlock());
       Text(e, "0123456789");
       e.Match(50, 20);
       e.Match(259, 1024);
       for (int k = 0; k < 40; ++k) {
         Pseudorandom(e, 17, static_cast<uint32_t>(k));
         e.Match(3 + static_cast<uint32_t>(k) * 5, 1024 - static_cast<uint32_t>(k) * 25);
       }
       blocks.push_back(e.FinishBlock());
       e.Match(4, 1024);
       e.Match(30, 1000);
       blocks.push_back(e.FinishBlock());
     }},
    {"FarMatchesInTheLargestWindow", 21,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       for (int k = 0; k < 5; ++k) {
         Pseudorandom(e, 30000, 10 + static_cast<uint32_t>(k));
         blocks.push_back(e.FinishBlock());
       }
       e.Match(259, 150000);
       e.Match(100, 131073);
       e.Match(4, 100000);
       e.Match(3, 4096);
       blocks.push_back(e.FinishBlock());
     }},
    {"ManyRescalesAndReorders", 13,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       std::mt19937 random(5);
       for (int b = 0; b < 4; ++b) {
         for (int k = 0; k < 3000; ++k) {
           if (random() % 3 == 0 && k > 10) {
             e.Match(3 + random() % 40, 1 + random() % 10);
           } else {
             e.Literal(static_cast<uint8_t>("etaoin shrdlu"[random() % 13]));
           }
         }
         blocks.push_back(e.FinishBlock());
       }
     }},
    {"EmptyBlock", 10,
     [](QuantumTestEncoder& e, std::vector<QuantumTestBlock>& blocks) {
       blocks.push_back(e.FinishBlock());
       Text(e, "after an empty block");
       blocks.push_back(e.FinishBlock());
     }},
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class QuantumRoundTripTest : public QuantumTest,
                             public ::testing::WithParamInterface<RoundTripCase> {
 protected:
  void Build() {
    QuantumTestEncoder encoder(GetParam().windowBits);
    GetParam().build(encoder, blocks_);
  }
  std::vector<QuantumTestBlock> blocks_;
};

TEST_P(QuantumRoundTripTest, DecodesWhatWasCodedWithoutAllocating) {
  Build();
  QuantumDecoder decoder(GetParam().windowBits);
  ASSERT_EQ(decoder.createResult(), DECODER_OK);
  const int allocations = CountingAllocator::made;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    std::vector<uint8_t> output;
    ASSERT_EQ(decoder.Decode(blocks_[b], &output), DECODER_OK);
    EXPECT_EQ(output, blocks_[b].plain);
  }
  EXPECT_EQ(CountingAllocator::made, allocations);
}

TEST_P(QuantumRoundTripTest, ResetGivesTheSameOutputAgain) {
  Build();
  QuantumDecoder decoder(GetParam().windowBits);
  for (int pass = 0; pass < 2; ++pass) {
    for (const QuantumTestBlock& block : blocks_) {
      std::vector<uint8_t> output;
      ASSERT_EQ(decoder.Decode(block, &output), DECODER_OK) << "pass " << pass;
      EXPECT_EQ(output, block.plain) << "pass " << pass;
    }
    EXPECT_EQ(QuantumReset(decoder.handle()), DECODER_OK);
  }
}

TEST_P(QuantumRoundTripTest, EveryBlockNeedsItsLastByte) {
  Build();
  QuantumDecoder decoder(GetParam().windowBits);
  const QuantumTestBlock& last = blocks_.back();
  for (size_t b = 0; b + 1 < blocks_.size(); ++b) ASSERT_EQ(decoder.Decode(blocks_[b]), DECODER_OK);
  std::vector<uint8_t> cut(last.compressed.begin(), last.compressed.end() - 1);
  EXPECT_EQ(decoder.Decode(cut, static_cast<uint32_t>(last.plain.size())), DECODER_DATA_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuantumRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(QuantumTest, LiteralAndLengthSymbolsMapToBytesAndLengths) {
  QuantumTestEncoder encoder(10);
  encoder.Literal(133);   // selector 2, literal symbol 5
  encoder.Match(259, 1);  // length symbol 26
  encoder.Match(5, 1);    // length symbol 0
  QuantumTestBlock block = encoder.FinishBlock();
  ASSERT_EQ(block.plain.size(), 1u + 259u + 5u);
  QuantumDecoder decoder(10);
  std::vector<uint8_t> output;
  ASSERT_EQ(decoder.Decode(block, &output), DECODER_OK);
  EXPECT_EQ(output, std::vector<uint8_t>(265, 133));
}

TEST_F(QuantumTest, MatchLongerThanTheOutputLeftFails) {
  QuantumTestEncoder encoder(10);
  Text(encoder, "abcde");
  encoder.OverrunningMatch(4, 2);
  QuantumTestBlock block = encoder.FinishBlock();
  QuantumDecoder decoder(10);
  EXPECT_EQ(decoder.Decode(block.compressed, 8), DECODER_DATA_ERROR);
  QuantumDecoder fitting(10);
  std::vector<uint8_t> output;
  EXPECT_EQ(fitting.Decode(block.compressed, 9, &output), DECODER_OK);
  EXPECT_EQ(std::string(output.begin(), output.end()), "abcdedede");
}

TEST_F(QuantumTest, FinalRenormalisationNeedsItsByteAfterAllOutput) {
  // The last byte of this block holds only bits that the renormalisation
  // after the last symbol reads; every byte is already decoded without it.
  QuantumTestEncoder encoder(10);
  Text(encoder, "the final byte");
  QuantumTestBlock block = encoder.FinishBlock();
  std::vector<uint8_t> cut(block.compressed.begin(), block.compressed.end() - 1);
  QuantumDecoder decoder(10);
  std::vector<uint8_t> output;
  EXPECT_EQ(decoder.Decode(cut, static_cast<uint32_t>(block.plain.size()), &output),
            DECODER_DATA_ERROR);
  EXPECT_EQ(output, block.plain);
}

TEST_F(QuantumTest, EmptyOutputStillReadsTheCoderStart) {
  QuantumDecoder decoder(10);
  EXPECT_EQ(decoder.Decode(Bytes{}, 0), DECODER_DATA_ERROR);
  EXPECT_EQ(decoder.Decode(Bytes{0x12}, 0), DECODER_DATA_ERROR);
  EXPECT_EQ(decoder.Decode(Bytes{0x12, 0x34}, 0), DECODER_OK);
}

TEST_F(QuantumTest, ArbitraryInputEndsInBoundedTime) {
  std::mt19937 random(99);
  for (uint32_t bits : {10u, 14u, 21u}) {
    QuantumDecoder decoder(bits);
    for (int run = 0; run < 30; ++run) {
      std::vector<uint8_t> input(1 + random() % 4000);
      for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
      DecoderResult result = decoder.Decode(input, 1 + random() % 32768);
      EXPECT_TRUE(result == DECODER_OK || result == DECODER_DATA_ERROR);
      if (run % 7 == 0) QuantumReset(decoder.handle());
    }
  }
}

}  // namespace
}  // namespace cab
