// The Quantum encoder: LZ77 over the folder's window, parsed by lowest
// estimated cost. The cost of every literal and match is read off the
// adaptive models as they stand when a stretch of input is parsed; the
// stretch is then coded, which moves the models on, and the next stretch is
// priced afresh. Each frame becomes one data block: no match crosses a frame
// boundary (nor the end of a smaller window), and the coder is flushed at
// the frame's end, while the models and the window go on through the folder.
#include "cab/quantum/quantum_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "cab/decoders.h"
#include "cab/match/binary_tree_match_finder.h"
#include "cab/match/match_finder.h"
#include "cab/quantum/quantum_arithmetic_encoder.h"
#include "cab/quantum/quantum_model.h"

namespace cab {
namespace {

constexpr unsigned kMinimumMatch = 3;  // the shortest match of the format
constexpr unsigned kMaximumMatch = kQuantumLongMatchMaximum;
constexpr unsigned kDefaultLevel = 4;
constexpr unsigned kBestLevel = 7;

struct LevelSettings {
  bool tree;            // the binary-tree finder, else the hash chains
  unsigned chainDepth;  // candidates tried at a position
  unsigned niceLength;  // a match this long is taken without looking further
};
// The chains reach farther back the deeper they are searched, in steps of a
// power of two, and the reach pays most: a depth just past a power of two
// reaches twice as far as that power. The trees find far matches in a few
// steps, for the cost of sorting every position in; from level 4 on they
// give smaller output for the time. A longer good-enough length pays
// little.
constexpr std::array<LevelSettings, kBestLevel> kLevels = {{
    {false, 8, 32},
    {false, 17, 32},
    {false, 33, 48},
    {true, 16, 32},
    {true, 16, 48},
    {true, 32, 64},
    {true, 128, kMaximumMatch},
}};

// Costs in 1/64 bit.
constexpr unsigned kCostShift = 6;
constexpr uint32_t kNoCost = UINT32_MAX / 2;

// log2(x) in cost units for every model total and frequency.
const std::array<uint32_t, 4096>& Log2Table() {
  static const std::array<uint32_t, 4096> table = [] {
    std::array<uint32_t, 4096> t{};
    for (size_t x = 1; x < t.size(); ++x) {
      t[x] = static_cast<uint32_t>(std::lround(std::log2(double(x)) * (1 << kCostShift)));
    }
    return t;
  }();
  return table;
}

// The cost of each symbol of a model as it stands.
template <size_t N>
void ModelCosts(const QuantumModel& model, std::array<uint32_t, N>& costs) {
  const auto& log2 = Log2Table();
  const uint32_t total = log2[model.cumulative[0]];
  for (unsigned i = 0; i < model.symbolCount; ++i) {
    costs[model.symbol[i]] = total - log2[model.cumulative[i] - model.cumulative[i + 1]];
  }
}

// What coding each literal and match costs with the models as they stand.
struct ItemCosts {
  std::array<uint32_t, 256> literal;
  std::array<uint32_t, 24> match3;  // by position slot, with the selector and the extra bits
  std::array<uint32_t, 36> match4;
  std::array<uint32_t, kQuantumPositionSlots> longPosition;  // slot and extra bits
  std::array<uint32_t, kMaximumMatch + 1> longLength;        // selector, slot and extra bits
  unsigned match3Slots, match4Slots;

  void Update(const QuantumModels& models) {
    std::array<uint32_t, kQuantumSelectorSymbols> selector;
    ModelCosts(models.selector, selector);
    std::array<uint32_t, kQuantumLiteralSymbols> symbols;
    for (unsigned m = 0; m < 4; ++m) {
      ModelCosts(models.literal[m], symbols);
      for (unsigned s = 0; s < kQuantumLiteralSymbols; ++s)
        literal[64 * m + s] = selector[m] + symbols[s];
    }
    std::array<uint32_t, kQuantumPositionSlots> slots;
    auto withExtra = [&](unsigned slot) {
      return slots[slot] + (uint32_t{kQuantumPositionSlotTable.extraBits[slot]} << kCostShift);
    };
    match3Slots = models.match3Position.symbolCount;
    ModelCosts(models.match3Position, slots);
    for (unsigned s = 0; s < match3Slots; ++s)
      match3[s] = selector[kQuantumSelectorMatch3] + withExtra(s);
    match4Slots = models.match4Position.symbolCount;
    ModelCosts(models.match4Position, slots);
    for (unsigned s = 0; s < match4Slots; ++s)
      match4[s] = selector[kQuantumSelectorMatch4] + withExtra(s);
    ModelCosts(models.longMatchPosition, slots);
    for (unsigned s = 0; s < models.longMatchPosition.symbolCount; ++s)
      longPosition[s] = withExtra(s);
    std::array<uint32_t, kQuantumLengthSymbols> lengths;
    ModelCosts(models.length, lengths);
    for (unsigned length = kQuantumLongMatchMinimum; length <= kMaximumMatch; ++length) {
      const unsigned slot = kQuantumLengthSlotOf[length - kQuantumLongMatchMinimum];
      longLength[length] = selector[kQuantumSelectorLongMatch] + lengths[slot] +
                           (uint32_t{kQuantumLengthSlotTable.extraBits[slot]} << kCostShift);
    }
  }
};

// The distances of the latest long matches found, newest first. Data that
// recurs with a few bytes changed goes on at the same distance after each
// change, often farther back than the finder's chains reach: trying these
// distances at every position finds such matches for a few compares.
class RecentDistances {
 public:
  static constexpr unsigned kCount = 4;
  // The length from which a match's distance is remembered: shorter ones
  // would push out the distances of the long matches.
  static constexpr uint32_t kRememberedLength = 8;

  // 0 where none is remembered yet.
  uint32_t operator[](unsigned k) const { return distances_[k]; }

  void Remember(uint32_t distance) {
    unsigned k = 0;
    while (k + 1 < kCount && distances_[k] != distance) ++k;
    for (; k > 0; --k) distances_[k] = distances_[k - 1];
    distances_[0] = distance;
  }

 private:
  std::array<uint32_t, kCount> distances_{};
};

// Finder: MatchFinder or BinaryTreeMatchFinder, as the level says.
template <class Finder>
class QuantumEncoder final : public BlockEncoder {
 public:
  QuantumEncoder(uint32_t windowBits, unsigned level)
      : windowBits_(windowBits),
        level_(level),
        finder_(MatchFinderSettings{uint32_t{1} << windowBits, kMaximumMatch, kCabFrameSize,
                                    kLevels[level - 1].chainDepth, kLevels[level - 1].niceLength}),
        niceLength_(kLevels[level - 1].niceLength) {
    QuantumModelsInit(models_, windowBits);
  }

  uint16_t TypeWord() const override {
    return static_cast<uint16_t>(MethodBits(CompressionMethod::Quantum) | level_ << 4 |
                                 windowBits_ << 8);
  }

  Status Encode(const uint8_t* frame, uint32_t size, bool,
                std::vector<EncodedBlock>& blocks) override {
    finder_.Append(frame, size);
    const uint8_t* data = finder_.Current();
    // No match crosses the end of the window either (with windows smaller
    // than a frame): cabextract fails on a folder where one does and a file
    // ends shortly before it, as its decoding stops at the file's end.
    const uint32_t segment = std::min<uint32_t>(uint32_t{1} << windowBits_, kCabFrameSize);
    for (uint32_t at = 0; at < size;) {
      const uint32_t end = std::min(size, (at / segment + 1) * segment);
      while (at < end) at += ParseAndCode(data, at, end);
    }
    EncodedBlock block{{}, size};
    coder_.FinishBlock(block.data, kSpareBits);
    blocks.push_back(std::move(block));
    return Status();
  }

 private:
  static constexpr uint32_t kStretch = 2048;
  // Our decoder and cabextract take a block with any number of bytes after
  // the last bit the decoder reads. 7-Zip takes exactly one length: that of
  // two bits more, rounded up to a byte; it refuses a block ending on its
  // last bit or on the bit after, and a byte more.
  static constexpr unsigned kSpareBits = 2;

  // Parses the stretch from `at` on (up to `size`) by lowest cost, codes it
  // and gives its length.
  uint32_t ParseAndCode(const uint8_t* data, uint32_t at, uint32_t size) {
    costs_.Update(models_);
    const uint32_t stretch = std::min(kStretch, size - at);
    node_[0].cost = 0;
    filled_ = 0;
    uint32_t end = stretch;
    for (uint32_t p = 0; p < stretch; ++p) {
      const uint32_t cost = node_[p].cost;
      const uint32_t left = size - at - p;
      // The recent distances are measured before the finder passes the
      // position.
      std::array<uint32_t, RecentDistances::kCount> recentLength{};
      const uint32_t reach = finder_.Reach();
      for (unsigned r = 0; r < RecentDistances::kCount; ++r) {
        const uint32_t distance = recent_[r];
        if (distance == 0 || distance > reach) continue;
        const uint32_t length = finder_.MatchLength(distance, std::min(left, kMaximumMatch));
        if (length >= kMinimumMatch) recentLength[r] = length;
      }
      const uint32_t found = finder_.FindMatches(left, matches_.data());
      // The finder's matches come shortest first; the format has none
      // below kMinimumMatch.
      uint32_t first = 0;
      while (first < found && matches_[first].length < kMinimumMatch) ++first;
      Match longest = found > first ? matches_[found - 1] : Match{1, 0};
      for (unsigned r = 0; r < RecentDistances::kCount; ++r) {
        if (recentLength[r] > longest.length) longest = {recentLength[r], recent_[r]};
      }
      Fill(p + longest.length);
      Relax(p + 1, cost + costs_.literal[data[at + p]], 1, 0);
      uint32_t shorter = kMinimumMatch - 1;
      for (uint32_t k = first; k < found; ++k) {
        const Match& m = matches_[k];
        RelaxMatch(p, cost, shorter + 1, m.length, m.distance);
        shorter = m.length;
      }
      // Only what the finder's matches do not already reach, as they are
      // the nearest found for their lengths.
      for (unsigned r = 0; r < RecentDistances::kCount; ++r) {
        if (recentLength[r] > shorter)
          RelaxMatch(p, cost, shorter + 1, recentLength[r], recent_[r]);
      }
      if (longest.length >= RecentDistances::kRememberedLength) recent_.Remember(longest.distance);
      if (longest.length >= niceLength_) {
        // Take it: the positions it covers are only passed to the finder.
        end = p + longest.length;
        finder_.Skip(longest.length - 1);
        break;
      }
    }
    // Back from the end along the cheapest path, then coded forwards.
    path_.clear();
    for (uint32_t p = end; p > 0; p -= node_[p].length) path_.push_back(p);
    for (size_t k = path_.size(); k-- > 0;) {
      const Node& n = node_[path_[k]];
      if (n.length == 1) {
        QuantumEncodeLiteral(coder_, models_, data[at + path_[k] - 1]);
      } else {
        QuantumEncodeMatch(coder_, models_, n.length, n.distance);
      }
    }
    return end;
  }

  // Relaxes the match lengths `from`..`to` at `distance` from position p.
  void RelaxMatch(uint32_t p, uint32_t cost, uint32_t from, uint32_t to, uint32_t distance) {
    const unsigned slot = QuantumPositionSlot(distance - 1);
    if (from == 3) {
      if (slot < costs_.match3Slots) Relax(p + 3, cost + costs_.match3[slot], 3, distance);
      ++from;
    }
    if (from == 4 && from <= to) {
      if (slot < costs_.match4Slots) Relax(p + 4, cost + costs_.match4[slot], 4, distance);
      ++from;
    }
    const uint32_t position = cost + costs_.longPosition[slot];
    for (uint32_t length = from; length <= to; ++length) {
      Relax(p + length, position + costs_.longLength[length], length, distance);
    }
  }

  // Marks the nodes up to `last` unreached where no item has reached yet.
  void Fill(uint32_t last) {
    for (; filled_ < last; ++filled_) node_[filled_ + 1].cost = kNoCost;
  }

  void Relax(uint32_t p, uint32_t cost, uint32_t length, uint32_t distance) {
    if (cost < node_[p].cost) node_[p] = {cost, length, distance};
  }

  struct Node {
    uint32_t cost;    // of the cheapest way here from the stretch's start
    uint32_t length;  // of its last item: 1 a literal, else a match
    uint32_t distance;
  };

  uint32_t windowBits_;
  unsigned level_;
  Finder finder_;
  unsigned niceLength_;
  QuantumModels models_;
  QuantumArithmeticEncoder coder_;
  ItemCosts costs_;
  std::vector<Node> node_ = std::vector<Node>(kStretch + kMaximumMatch + 1);
  uint32_t filled_ = 0;  // the last node reached or marked unreached
  RecentDistances recent_;
  std::array<Match, kMaximumMatch - Finder::kMinLength + 1> matches_;
  std::vector<uint32_t> path_;
};

}  // namespace

std::unique_ptr<BlockEncoder> CreateQuantumEncoder(const CompressionChoice& choice,
                                                   std::string& error) {
  if (choice.windowBits < static_cast<int>(kQuantumMinWindowBits) ||
      choice.windowBits > static_cast<int>(kQuantumMaxWindowBits)) {
    error = "Quantum windows are 2^10 to 2^21 bytes, not 2^" + std::to_string(choice.windowBits);
    return nullptr;
  }
  if (choice.level < 0 || choice.level > 9) {
    error = "compression levels are 1 to 9, not " + std::to_string(choice.level);
    return nullptr;
  }
  const unsigned level =
      choice.level == 0 ? kDefaultLevel : std::min(static_cast<unsigned>(choice.level), kBestLevel);
  const auto windowBits = static_cast<uint32_t>(choice.windowBits);
  if (kLevels[level - 1].tree)
    return std::make_unique<QuantumEncoder<BinaryTreeMatchFinder>>(windowBits, level);
  return std::make_unique<QuantumEncoder<MatchFinder>>(windowBits, level);
}

}  // namespace cab
