#include "cab/quantum_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cab/decoders.h"
#include "cab/quantum.h"
#include "cab/quantum_model.h"
#include "cabinet_builder.h"
#include "counting_allocator.h"
#include "support/temp_folder.h"

namespace cab {
namespace {

using Bytes = std::vector<uint8_t>;
using pellumbra::testing::TempFolder;
using test::CountingAllocator;

std::vector<EncodedBlock> EncodeFolder(uint32_t windowBits, int level, const Bytes& data, uint16_t* typeWord) {
  std::string error;
  auto encoder = CreateQuantumEncoder({kMethodQuantum, static_cast<int>(windowBits), level}, error);
  EXPECT_NE(encoder, nullptr) << error;
  std::vector<EncodedBlock> blocks;
  if (encoder == nullptr) return blocks;
  *typeWord = encoder->TypeWord();
  for (size_t at = 0; at < data.size(); at += kCabFrameSize) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(kCabFrameSize, data.size() - at));
    EXPECT_TRUE(encoder->Encode(data.data() + at, size, at + size == data.size(), blocks, error)) << error;
  }
  return blocks;
}

// Our decoder over the blocks, in order; empty on a decoder error.
Bytes DecodeFolder(uint32_t windowBits, const std::vector<EncodedBlock>& blocks) {
  CountingAllocator::Start();
  uint32_t maxBlock = kCabFrameSize, minInput = 0;
  DecoderConfig config{windowBits, 0};
  DecoderHandle handle = nullptr;
  Bytes out;
  if (QuantumCreate(&maxBlock, &config, CountingAllocator::Allocate, CountingAllocator::Release, &minInput,
                    &handle, nullptr) != DECODER_OK) {
    ADD_FAILURE() << "no decoder";
    return out;
  }
  for (size_t k = 0; k < blocks.size(); ++k) {
    Bytes input = blocks[k].data;
    EXPECT_LE(input.size(), minInput);
    input.resize(minInput);  // what follows the block in the reader's buffer must not matter
    Bytes output(blocks[k].uncompressedSize);
    uint32_t size = blocks[k].uncompressedSize;
    const DecoderResult result = QuantumDecompress(handle, input.data(), static_cast<uint32_t>(blocks[k].data.size()),
                                                   output.data(), &size);
    if (result != DECODER_OK) {
      ADD_FAILURE() << "block " << k << " fails with " << result;
      out.clear();
      break;
    }
    out.insert(out.end(), output.begin(), output.end());
  }
  QuantumDestroy(handle);
  EXPECT_EQ(CountingAllocator::live, 0);
  return out;
}

// ---- Contents -----------------------------------------------------------------

Bytes Text(size_t size, uint32_t seed = 7) {
  static const char* const kWords[] = {"the ", "cabinet ", "window ", "of ", "quantum ", "model ",
                                       "frequency ", "and ", "match ", "literal ", "\n", "a ", "slot "};
  std::mt19937 random(seed);
  Bytes b;
  while (b.size() < size) {
    const char* w = kWords[random() % std::size(kWords)];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(size);
  return b;
}

Bytes Random(size_t size, uint32_t seed = 3) {
  std::mt19937 random(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = static_cast<uint8_t>(random());
  return b;
}

// Long runs of one byte, then of another, then literals skewed to one byte
// and later to another: the selector, length and literal models pass their
// rescale limit many times, and the favourite entries change places.
Bytes RunsThenChanges() {
  Bytes b(70000, 'a');
  b.insert(b.end(), 70000, 'b');
  std::mt19937 random(11);
  for (uint8_t favourite : {uint8_t{'x'}, uint8_t{0xC3}, uint8_t{0x41}}) {
    for (int k = 0; k < 40000; ++k) {
      b.push_back(random() % 3 == 0 ? favourite : static_cast<uint8_t>(random()));
    }
  }
  return b;
}

// Incompressible bytes, then for each position model stretches of groups
// that repeat their first bytes from the model's farthest distance (a
// length-3 match at 4096, a length-4 one at 262144, a longer one at the
// window's size), and stretches that do so from a byte farther, where the
// model cannot go; then the longest match and one a byte longer.
Bytes MatchesAtTheLimits(uint32_t windowBits) {
  const uint32_t window = uint32_t{1} << windowBits;
  Bytes b = Random(std::max<uint32_t>(window, 262145) + 1000, 5);
  std::mt19937 random(9);
  auto groups = [&](uint32_t distance, uint32_t copied, int count) {
    distance = std::min(distance, window);
    for (int g = 0; g < count; ++g) {
      for (uint32_t k = 0; k < copied; ++k) b.push_back(b[b.size() - distance]);
      b.push_back(static_cast<uint8_t>(random()));
    }
  };
  // Near groups, then nearer groups of the farthest slot first: they make
  // its match cheaper than the literals it stands for.
  for (uint32_t distance : {10u, 3500u, 4096u, 4097u}) groups(distance, 3, 400);
  for (uint32_t distance : {200000u, 262144u, 262145u}) groups(distance, 4, 400);
  for (uint32_t farthest : {window, window + 1}) groups(farthest, 40, 20);
  for (uint32_t length : {kQuantumLongMatchMaximum, kQuantumLongMatchMaximum + 1}) groups(1000, length, 3);
  return b;
}

Bytes Concatenated(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

struct RoundTripCase {
  const char* name;
  uint32_t windowBits;
  int level;
  std::function<Bytes()> content;
};

std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; }

// Runs a peer reader on the folder's cabinet, which it extracts into out/;
// false when the peer is not installed.
bool PeerExtracts(const std::string& program, const std::string& args, const TempFolder& folder, Bytes& out) {
  if (!std::filesystem::exists("/usr/bin/" + program)) return false;
  const std::string command =
      "cd '" + folder.Folder() + "' && /usr/bin/" + program + " " + args + " >peer.log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << program << " fails";
  std::ifstream in(folder.Path("out/member.bin"), std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

class QuantumRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(QuantumRoundTripTest, OurDecoderAndThePeersGiveEveryByteBack) {
  const RoundTripCase& c = GetParam();
  const Bytes data = c.content();
  uint16_t typeWord = 0;
  const std::vector<EncodedBlock> blocks = EncodeFolder(c.windowBits, c.level, data, &typeWord);
  ASSERT_EQ(blocks.size(), (data.size() + kCabFrameSize - 1) / kCabFrameSize);
  const Bytes decoded = DecodeFolder(c.windowBits, blocks);
  ASSERT_EQ(decoded.size(), data.size());
  ASSERT_TRUE(decoded == data) << "first difference at " << (std::mismatch(data.begin(), data.end(), decoded.begin()).first - data.begin());

  cabtest::CabinetLayout layout;
  cabtest::FolderLayout folder{typeWord, {}};
  for (const EncodedBlock& block : blocks) {
    folder.blocks.push_back({block.data, static_cast<uint16_t>(block.uncompressedSize)});
  }
  layout.folders.push_back(folder);
  layout.files.push_back({"member.bin", static_cast<uint32_t>(data.size()), 0, 0});
  TempFolder temp;
  const Bytes cabinet = cabtest::BuildCabinet(layout);
  temp.Write("q.cab", std::string(cabinet.begin(), cabinet.end()));
  std::filesystem::create_directory(temp.Path("out"));
  Bytes peer;
  if (PeerExtracts("cabextract", "-q -d out q.cab", temp, peer)) {
    EXPECT_TRUE(peer == data) << "cabextract differs";
  }
  std::filesystem::remove(temp.Path("out/member.bin"));
  if (PeerExtracts("7zz", "x -y -bd -oout q.cab", temp, peer)) {
    EXPECT_TRUE(peer == data) << "7zz differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, QuantumRoundTripTest,
    ::testing::Values(
        RoundTripCase{"OneByte_Window10", 10, 0, [] { return Bytes{0x5A}; }},
        RoundTripCase{"Text_Window10", 10, 0, [] { return Text(100000); }},
        RoundTripCase{"Text_Window15", 15, 0, [] { return Text(100000); }},
        RoundTripCase{"Text_Window21", 21, 0, [] { return Text(100000); }},
        RoundTripCase{"OneBlockAndOneByte_Window21", 21, 0, [] { return Text(kCabFrameSize + 1); }},
        RoundTripCase{"Incompressible_Window15", 15, 0, [] { return Random(80000); }},
        RoundTripCase{"Zeros_Window10", 10, 0, [] { return Bytes(200000, 0); }},
        RoundTripCase{"RunsThenChanges_Window10", 10, 0, RunsThenChanges},
        RoundTripCase{"RunsThenChanges_Window21", 21, 0, RunsThenChanges},
        RoundTripCase{"MatchesAtTheLimits_Window10", 10, 7, [] { return MatchesAtTheLimits(10); }},
        RoundTripCase{"MatchesAtTheLimits_Window18", 18, 7, [] { return MatchesAtTheLimits(18); }},
        RoundTripCase{"MatchesAtTheLimits_Window21", 21, 7, [] { return MatchesAtTheLimits(21); }},
        RoundTripCase{"TextThenItsRepeatFarBack_Window21", 21, 1,
                      [] { return Concatenated({Text(300000), Random(1500000), Text(300000)}); }}),
    CaseName);

}  // namespace
}  // namespace cab
