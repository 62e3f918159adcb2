// Compresses a folder's frames into LZX data blocks. Each frame is first
// given the x86 call translation (which the decoder undoes on output), then
// parsed into literals and matches against the window; frames gather into
// an LZX block while one set of trees serves them better than two, and a
// block is sent as verbatim, aligned-offset or uncompressed, whichever
// takes the fewest bits. Every frame's bits end on a 16-bit word, where the
// decoder restarts its bit stream at the next data block.
#include "cab/lzx/lzx_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "cab/decoders.h"
#include "cab/lzx/lzx_constants.h"
#include "cab/match/binary_tree_match_finder.h"
#include "cab/match/common_length.h"
#include "cab/match/match_finder.h"

namespace cab {
namespace {

using namespace lzx;

// The program size the call translation assumes: the value every LZX
// writer we know of sends.
constexpr uint32_t kTranslationSize = 12000000;
// An LZX block spans at most this many frames: the items and bytes of a
// block are held until it is complete.
constexpr size_t kMaxBlockFrames = 8;
// The most compressed bytes a reader takes for one frame.
constexpr uint32_t kMaxDataBlockSize = kFrameSize + kInputSlack;
constexpr uint32_t kMaxMatch = kMinMatch + kLengthHeaderMax + kLengthElements - 1;
constexpr int kPreTreeMaxLength = 15;  // sent in 4 bits
constexpr int kAlignedMaxLength = 7;   // sent in 3 bits
constexpr int kRepeatedOffsets = 3;

// A parsed item in 32 bits: a literal byte, or a match's length and its
// formatted offset (0..2: a repeated offset; else the offset plus 2).
constexpr uint32_t kMatchFlag = uint32_t{1} << 31;
constexpr int kLengthShift = 22;
constexpr uint32_t kFormattedMask = (uint32_t{1} << kLengthShift) - 1;
uint32_t MatchItem(uint32_t length, uint32_t formatted) {
  return kMatchFlag | (length - kMinMatch) << kLengthShift | formatted;
}
uint32_t ItemLength(uint32_t item) { return ((item & ~kMatchFlag) >> kLengthShift) + kMinMatch; }
uint32_t ItemFormatted(uint32_t item) { return item & kFormattedMask; }

// The farthest match the encoder makes: the format reaches 2^W - 3 bytes
// back, but 7zz misreads a match at exactly that distance (at every window,
// from the match's second byte on, without noticing), so it stops one short.
uint32_t MaxMatchDistance(uint32_t windowBits) { return (uint32_t{1} << windowBits) - 4; }

int SlotOf(uint32_t formatted) {
  if (formatted < 4) return static_cast<int>(formatted);
  // Slots 36 on all have 17 footer bits; below, two slots per power of two.
  constexpr uint32_t kFirstWideBase = uint32_t{1} << 18;
  if (formatted >= kFirstWideBase) return 36 + static_cast<int>((formatted - kFirstWideBase) >> 17);
  const int high = std::bit_width(formatted) - 1;
  return 2 * high + static_cast<int>((formatted >> (high - 1)) & 1);
}
uint32_t FooterOf(uint32_t formatted, int slot) {
  return formatted - static_cast<uint32_t>(kBaseMinus2[slot] + 2);
}

// Symbol counts of a stretch of items, and the footer bits besides the
// aligned symbols.
struct BlockStats {
  std::array<uint32_t, kMaxMainElements> main{};
  std::array<uint32_t, kLengthElements> length{};
  std::array<uint32_t, kAlignedElements> aligned{};
  uint64_t verbatimFooterBits = 0;
  uint64_t alignedFooterBits = 0;  // in an aligned block, not counting the aligned symbols
  uint32_t bytes = 0;
  uint32_t frames = 0;

  void Count(uint32_t item) {
    if ((item & kMatchFlag) == 0) {
      ++main[item];
      return;
    }
    const uint32_t matchLength = ItemLength(item);
    const uint32_t formatted = ItemFormatted(item);
    const int slot = SlotOf(formatted);
    const uint32_t header = std::min<uint32_t>(matchLength - kMinMatch, kLengthHeaderMax);
    ++main[kLiteralCount + 8 * slot + header];
    if (header == kLengthHeaderMax) ++length[matchLength - kMinMatch - kLengthHeaderMax];
    const int extra = kExtraBits[slot];
    verbatimFooterBits += extra;
    if (extra >= 3) {
      alignedFooterBits += extra - 3;
      ++aligned[FooterOf(formatted, slot) & 7];
    } else {
      alignedFooterBits += extra;
    }
  }
  void Add(const BlockStats& other) {
    for (size_t i = 0; i < main.size(); ++i) main[i] += other.main[i];
    for (size_t i = 0; i < length.size(); ++i) length[i] += other.length[i];
    for (size_t i = 0; i < aligned.size(); ++i) aligned[i] += other.aligned[i];
    verbatimFooterBits += other.verbatimFooterBits;
    alignedFooterBits += other.alignedFooterBits;
    bytes += other.bytes;
    frames += other.frames;
  }
};

// Huffman code lengths for the counts, none above maxLength, always a
// complete code: when fewer than two elements are counted, the first
// uncounted ones make up two (a code of one element is not complete, and
// not every reader takes an empty one).
void BuildLengths(const uint32_t* counts, int count, int maxLength, uint8_t* lengths) {
  std::fill(lengths, lengths + count, uint8_t{0});
  std::array<int, kMaxMainElements> used;
  int usedCount = 0;
  for (int element = 0; element < count; ++element)
    if (counts[element] != 0) used[usedCount++] = element;
  if (usedCount < 2) {
    for (int element = 0; element < count && usedCount < 2; ++element) {
      if (counts[element] == 0) used[usedCount++] = element;
    }
    lengths[used[0]] = lengths[used[1]] = 1;
    return;
  }

  std::array<uint64_t, 2 * kMaxMainElements> weight;
  for (int k = 0; k < usedCount; ++k) weight[k] = counts[used[k]];
  std::array<int, 2 * kMaxMainElements> parent;
  std::array<uint8_t, 2 * kMaxMainElements> depth;
  for (;;) {
    // Leaves in rising weight; the merged nodes come out in rising weight
    // too, so the two lightest are always at the front of either queue.
    std::array<int, kMaxMainElements> order;
    for (int k = 0; k < usedCount; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.begin() + usedCount,
                     [&](int a, int b) { return weight[a] < weight[b]; });
    std::array<uint64_t, 2 * kMaxMainElements> nodeWeight;
    for (int k = 0; k < usedCount; ++k) nodeWeight[k] = weight[order[k]];
    int leaf = 0, merged = usedCount, next = usedCount;
    auto lightest = [&] {
      if (leaf < usedCount && (merged >= next || nodeWeight[leaf] <= nodeWeight[merged]))
        return leaf++;
      return merged++;
    };
    for (int made = 0; made < usedCount - 1; ++made) {
      const int a = lightest();
      const int b = lightest();
      nodeWeight[next] = nodeWeight[a] + nodeWeight[b];
      parent[a] = parent[b] = next;
      ++next;
    }
    const int root = next - 1;
    depth[root] = 0;
    int deepest = 0;
    for (int node = root - 1; node >= 0; --node) {
      depth[node] = static_cast<uint8_t>(depth[parent[node]] + 1);
      if (node < usedCount) deepest = std::max<int>(deepest, depth[node]);
    }
    if (deepest <= maxLength) {
      for (int k = 0; k < usedCount; ++k) lengths[used[order[k]]] = depth[k];
      return;
    }
    // Too deep: flatten the counts and build again.
    for (int k = 0; k < usedCount; ++k) weight[k] = (weight[k] + 1) / 2;
  }
}

// Canonical codes: in rising length, and within a length in element order.
void CanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  std::array<uint32_t, kMaxCodeLength + 2> lengthCount{};
  for (int element = 0; element < count; ++element) ++lengthCount[lengths[element]];
  lengthCount[0] = 0;
  std::array<uint32_t, kMaxCodeLength + 2> next{};
  uint32_t code = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    code = (code + lengthCount[length - 1]) << 1;
    next[length] = code;
  }
  for (int element = 0; element < count; ++element)
    if (lengths[element] != 0) codes[element] = static_cast<uint16_t>(next[lengths[element]]++);
}

uint64_t SymbolBits(const uint32_t* counts, const uint8_t* lengths, int count) {
  uint64_t bits = 0;
  for (int element = 0; element < count; ++element)
    bits += uint64_t{counts[element]} * lengths[element];
  return bits;
}

// 16-bit little-endian words, most significant bit first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

  void Bits(uint32_t value, int count) {
    buffer_ = buffer_ << count | value;
    pending_ += count;
    while (pending_ >= 16) {
      pending_ -= 16;
      const auto word = static_cast<uint16_t>(buffer_ >> pending_);
      out_.push_back(static_cast<uint8_t>(word));
      out_.push_back(static_cast<uint8_t>(word >> 8));
    }
    buffer_ &= (uint64_t{1} << pending_) - 1;
  }
  // Zero bits up to the next word, where a data block's stream may end.
  void EndWord() {
    if (pending_ != 0) Bits(0, 16 - pending_);
  }
  // The padding before an uncompressed block's repeated offsets: up to the
  // next word, and a whole word when the stream is already on one.
  void PadForRawBytes() { Bits(0, 16 - pending_); }

 private:
  std::vector<uint8_t>& out_;
  uint64_t buffer_ = 0;
  int pending_ = 0;
};

// One pre-tree symbol of a tree pass and the bits that follow it.
struct PreTreeItem {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extra;
};

uint8_t LengthDelta(uint8_t previous, uint8_t length) {
  return static_cast<uint8_t>((previous + 17 - length) % 17);
}

// A pass that turns previous[first..last) into lengths[first..last): runs
// of zeros and of equal lengths by the run symbols, the rest as deltas.
class TreePass {
 public:
  TreePass(const uint8_t* lengths, const uint8_t* previous, int first, int last) {
    for (int i = first; i < last;) {
      int run = 1;
      while (i + run < last && lengths[i + run] == lengths[i]) ++run;
      if (lengths[i] == 0 && run >= 20) {
        run = std::min(run, 20 + 31);
        Add(kPreTreeLongZeroRun, 5, run - 20);
      } else if (lengths[i] == 0 && run >= 4) {
        Add(kPreTreeShortZeroRun, 4, run - 4);
      } else if (run >= 4) {
        run = std::min(run, 5);
        Add(kPreTreeSameRun, 1, run - 4);
        Add(LengthDelta(previous[i], lengths[i]), 0, 0);
      } else {
        run = 1;
        Add(LengthDelta(previous[i], lengths[i]), 0, 0);
      }
      i += run;
    }
    BuildLengths(counts_.data(), kPreTreeElements, kPreTreeMaxLength, preLengths_.data());
  }

  uint64_t Bits() const {
    uint64_t bits = 4 * kPreTreeElements;
    for (const PreTreeItem& item : items_) bits += preLengths_[item.symbol] + item.extraBits;
    return bits;
  }

  void Write(BitWriter& writer) const {
    std::array<uint16_t, kPreTreeElements> codes{};
    CanonicalCodes(preLengths_.data(), kPreTreeElements, codes.data());
    for (uint8_t length : preLengths_) writer.Bits(length, 4);
    for (const PreTreeItem& item : items_) {
      writer.Bits(codes[item.symbol], preLengths_[item.symbol]);
      if (item.extraBits != 0) writer.Bits(item.extra, item.extraBits);
    }
  }

 private:
  void Add(int symbol, int extraBits, int extra) {
    items_.push_back({static_cast<uint8_t>(symbol), static_cast<uint8_t>(extraBits),
                      static_cast<uint8_t>(extra)});
    ++counts_[symbol];
  }
  std::vector<PreTreeItem> items_;
  std::array<uint32_t, kPreTreeElements> counts_{};
  std::array<uint8_t, kPreTreeElements> preLengths_{};
};

struct Trees {
  std::array<uint8_t, kMaxMainElements> main{};
  std::array<uint8_t, kLengthElements> length{};
  std::array<uint8_t, kAlignedElements> aligned{};
};

struct BlockPlan {
  uint8_t type;
  uint64_t bits;
  Trees trees;
};

// Search effort of the levels 1..9.
enum class Parsing { Greedy, Lazy, Cheapest };
// A lazy parse looks one byte further only after a match shorter than
// lazyLength; the cheapest parse takes a match of niceLength as it is, and
// parses each frame `passes` times. chainDepth bounds the positions a
// search tries: along a hash chain, or down a binary tree for the cheapest
// parse.
struct Effort {
  uint32_t chainDepth;
  uint32_t niceLength;
  Parsing parsing;
  uint32_t lazyLength;
  uint32_t passes;
};
constexpr std::array<Effort, 10> kEfforts = {{
    {0, 0, Parsing::Greedy, 0, 0},  // unused: 0 picks the default
    {4, 16, Parsing::Greedy, 0, 0},
    {8, 32, Parsing::Greedy, 0, 0},
    {8, 32, Parsing::Lazy, 16, 0},
    {10, 40, Parsing::Lazy, 16, 0},
    {12, 48, Parsing::Lazy, 16, 0},
    // The default: about as fast as common MSZIP writers.
    {16, 48, Parsing::Lazy, 16, 0},
    {48, 112, Parsing::Lazy, 48, 0},
    {12, 32, Parsing::Cheapest, 0, 1},
    {48, 257, Parsing::Cheapest, 0, 3},
}};
constexpr int kDefaultLevel = 6;

// What a frame leaves for its block: where its items lie and the repeated
// offsets after them.
struct FrameRecord {
  uint32_t size;
  size_t firstItem;
  size_t endItem;
  std::array<uint32_t, kRepeatedOffsets> repeats;
};

// The x86 call translation as the decoder undoes it: in every frame of the
// first 32768, the 32-bit operand after each 0xE8 byte (except in the last
// 10 bytes) that points into [-position, translationSize) is made
// absolute; the four operand bytes are not scanned.
void TranslateCalls(uint8_t* data, uint32_t size, uint32_t start) {
  if (size <= 10) return;
  constexpr int64_t kSize = kTranslationSize;
  for (uint32_t at = 0; at < size - 10;) {
    if (data[at] != kCallOpcode) {
      ++at;
      continue;
    }
    uint8_t* operand = data + at + 1;
    const auto relative = static_cast<int32_t>(operand[0] | operand[1] << 8 | operand[2] << 16 |
                                               static_cast<uint32_t>(operand[3]) << 24);
    const int64_t current = int64_t{start} + at;
    if (relative >= -current && relative < kSize) {
      const int64_t absolute = relative < kSize - current ? relative + current : relative - kSize;
      const auto value = static_cast<uint32_t>(absolute);
      for (int k = 0; k < 4; ++k) operand[k] = static_cast<uint8_t>(value >> (8 * k));
    }
    at += 5;
  }
}

// Finder: MatchFinder for the greedy and lazy levels, whose searches it
// keeps short; BinaryTreeMatchFinder for the cheapest parse, which asks for
// every match at every position.
template <class Finder>
class LzxEncoder final : public BlockEncoder {
 public:
  LzxEncoder(uint32_t windowBits, const Effort& effort, bool translate)
      : windowBits_(windowBits),
        mainElements_(kLiteralCount + 8 * SlotCount(uint32_t{1} << windowBits)),
        effort_(effort),
        translate_(translate),
        finder_({MaxMatchDistance(windowBits), kMaxMatch, kFrameSize, effort.chainDepth,
                 effort.niceLength}) {
    matches_.resize(kMaxMatch);
    SetPrices();
  }

  uint16_t TypeWord() const override {
    return static_cast<uint16_t>(MethodBits(CompressionMethod::Lzx) | windowBits_ << 8);
  }

  Status Encode(const uint8_t* frame, uint32_t size, bool last,
                std::vector<EncodedBlock>& blocks) override {
    if (broken_ || size == 0 || size > kFrameSize || sawShortFrame_ || finished_) {
      broken_ = true;
      return Status(CAB_ERROR_ENCODER, finished_ ? "LZX encoder: a frame after the folder's last"
                                                 : "LZX encoder: a frame of a wrong size");
    }
    sawShortFrame_ = size < kFrameSize;
    frameBytes_.assign(frame, frame + size);
    if (translate_ && framesTaken_ < kTranslationFrameLimit)
      TranslateCalls(frameBytes_.data(), size, framesTaken_ * kFrameSize);
    ++framesTaken_;
    finder_.Append(frameBytes_.data(), size);

    BlockStats stats;
    stats.bytes = size;
    stats.frames = 1;
    const size_t firstItem = items_.size();
    if (effort_.parsing == Parsing::Cheapest) {
      ParseCheapest(size, stats);
    } else {
      ParseFrame(size, stats);
    }
    const size_t frameItems = items_.size() - firstItem;
    // The frame's items stay aside while the block before is sent.
    if (!pending_.empty() && (pending_.size() == kMaxBlockFrames || !WorthJoining(stats))) {
      std::vector<uint32_t> kept(items_.end() - static_cast<std::ptrdiff_t>(frameItems),
                                 items_.end());
      items_.resize(firstItem);
      SendPending(blocks);
      items_ = std::move(kept);
    }
    pending_.push_back({size, items_.size() - frameItems, items_.size(), repeats_});
    pendingBytes_.insert(pendingBytes_.end(), frameBytes_.begin(), frameBytes_.end());
    pendingStats_.Add(stats);
    if (last) {
      SendPending(blocks);
      finished_ = true;
    }
    return Status();
  }

 private:
  struct Candidate {
    uint32_t length = 0;
    uint32_t formatted = 0;
    int score = 0;
  };

  // A rough gain of a match over literals, in bits: what decides between
  // matches and whether a short far match is worth it.
  static int Score(uint32_t length, uint32_t formatted) {
    constexpr int kLiteralBits = 6, kMatchSymbolBits = 7, kLengthSymbolBits = 4;
    const int slot = SlotOf(formatted);
    const int cost = kMatchSymbolBits + kExtraBits[slot] +
                     (length - kMinMatch >= kLengthHeaderMax ? kLengthSymbolBits : 0);
    return static_cast<int>(length) * kLiteralBits - cost;
  }

  // The best match at the finder's position (which it then passes), at
  // most `limit` long.
  Candidate BestAt(uint32_t limit) {
    limit = std::min(limit, kMaxMatch);
    Candidate best;
    const uint32_t reach = finder_.Reach();
    for (int i = 0; i < kRepeatedOffsets; ++i) {
      const uint32_t offset = repeats_[i];
      if (offset > reach || (i >= 1 && offset == repeats_[0]) || (i == 2 && offset == repeats_[1]))
        continue;
      const uint32_t length = finder_.MatchLength(offset, limit);
      if (length < kMinMatch) continue;
      const int score = Score(length, static_cast<uint32_t>(i));
      if (score > best.score) best = {length, static_cast<uint32_t>(i), score};
    }
    const uint32_t count = finder_.FindMatches(limit, matches_.data());
    for (uint32_t k = 0; k < count; ++k) {
      const Match& match = matches_[k];
      const uint32_t formatted = match.distance + 2;
      const int score = Score(match.length, formatted);
      if (score > best.score) best = {match.length, formatted, score};
    }
    return best;
  }

  void TakeMatch(const Candidate& match, BlockStats& stats) {
    const uint32_t item = MatchItem(match.length, match.formatted);
    items_.push_back(item);
    stats.Count(item);
    if (match.formatted == 1) {
      std::swap(repeats_[0], repeats_[1]);
    } else if (match.formatted == 2) {
      std::swap(repeats_[0], repeats_[2]);
    } else if (match.formatted >= kRepeatedOffsets) {
      repeats_[2] = repeats_[1];
      repeats_[1] = repeats_[0];
      repeats_[0] = match.formatted - 2;
    }
  }

  void TakeLiteral(uint32_t at, BlockStats& stats) {
    items_.push_back(frameBytes_[at]);
    stats.Count(frameBytes_[at]);
  }

  // Literals and matches for the frame just appended; no match leaves it.
  // Lazy: a match is put off by a byte when the next position has a better
  // one.
  void ParseFrame(uint32_t size, BlockStats& stats) {
    uint32_t pos = 0;
    Candidate current;
    bool found = false;  // current is the match at pos, and the finder is past pos
    while (pos < size) {
      if (!found) current = BestAt(size - pos);
      found = false;
      if (current.length == 0) {
        TakeLiteral(pos++, stats);
        continue;
      }
      uint32_t searched = 1;  // positions of the match the finder has passed
      if (effort_.parsing == Parsing::Lazy && current.length < effort_.lazyLength &&
          pos + 1 < size) {
        const Candidate next = BestAt(size - pos - 1);
        if (next.score > current.score) {
          TakeLiteral(pos++, stats);
          current = next;
          found = true;
          continue;
        }
        searched = 2;
      }
      TakeMatch(current, stats);
      finder_.Skip(current.length - searched);
      pos += current.length;
    }
  }

  // Bit prices of the symbols for the cheapest parse: the lengths of the
  // last block's trees, with a guess for symbols they leave out.
  void SetPrices() {
    for (int element = 0; element < mainElements_; ++element) {
      const uint8_t length = previous_.main[element];
      mainPrices_[element] = length != 0 ? length : UnseenPrice(element);
    }
    for (int element = 0; element < kLengthElements; ++element) {
      const uint8_t length = previous_.length[element];
      lengthPrices_[element] = length != 0 ? length : kUnseenLengthPrice;
    }
  }

  // A guess at the bits of a symbol the trees priced by leave out.
  static constexpr uint32_t kUnseenLengthPrice = 9;
  static uint32_t UnseenPrice(int mainElement) { return mainElement < kLiteralCount ? 9 : 11; }

  uint32_t MatchPrice(uint32_t length, uint32_t formatted) const {
    const int slot = SlotOf(formatted);
    const uint32_t header = std::min<uint32_t>(length - kMinMatch, kLengthHeaderMax);
    uint32_t price = mainPrices_[kLiteralCount + 8 * slot + header] + kExtraBits[slot];
    if (header == kLengthHeaderMax) price += lengthPrices_[length - kMinMatch - kLengthHeaderMax];
    return price;
  }

  // A node of the cheapest parse. The step that reaches it is a literal, a
  // match, or a match, a literal and the match's offset again (which a
  // path through the node after the match may miss, when a cheaper step
  // with other repeated offsets reaches it).
  struct Node {
    uint32_t price;
    uint32_t length;        // of the step's first item; 1: a literal
    uint32_t formatted;     // of that item, when a match
    uint32_t followLength;  // of the repeated match after a literal; 0: none
    std::array<uint32_t, kRepeatedOffsets> repeats;  // after the step
    uint32_t Span() const { return length + (followLength != 0 ? 1 + followLength : 0); }
  };

  static std::array<uint32_t, kRepeatedOffsets> After(
      std::array<uint32_t, kRepeatedOffsets> repeats, uint32_t formatted) {
    if (formatted == 1) {
      std::swap(repeats[0], repeats[1]);
    } else if (formatted == 2) {
      std::swap(repeats[0], repeats[2]);
    } else if (formatted >= kRepeatedOffsets) {
      repeats = {formatted - 2, repeats[0], repeats[1]};
    }
    return repeats;
  }

  // The parse of the frame with the fewest bits: every position's literal,
  // repeated-offset matches and found matches, at every length they allow,
  // relax the positions they reach. The first pass prices the symbols by
  // the trees of the last block or of the block being gathered (see
  // below); each further pass by the trees the pass before gives the block
  // being gathered (or the frame alone, when it will start a block of its
  // own), which fit what is sent. The finder's matches are gathered once
  // for all passes; a match as long as niceLength is taken as it is, and
  // the positions it covers are not searched.
  void ParseCheapest(uint32_t size, BlockStats& stats) {
    const uint32_t reachBefore = finder_.Reach();
    GatherMatches(size);
    // The finder has passed the frame; its bytes and the window before them
    // stay in its buffer until the next frame is appended.
    const uint8_t* frame = finder_.Current() - size;
    const bool joinable = !pending_.empty() && pending_.size() < kMaxBlockFrames;
    // A single pass is priced by the block the frame will likely join.
    // Several passes start from the last block's trees all the same: from
    // the gathered block's they end 0.1% larger.
    if (effort_.passes == 1 && joinable) PriceFrom(pendingStats_);
    for (uint32_t pass = 0; pass < effort_.passes; ++pass) {
      if (pass > 0 && joinable) {
        BlockStats joined = pendingStats_;
        joined.Add(stats);
        PriceFrom(joined);
      } else if (pass > 0) {
        PriceFrom(stats);
      }
      ChooseSteps(size, frame, reachBefore, stats);
    }
    items_.insert(items_.end(), chosen_.begin(), chosen_.end());
    repeats_ = nodes_[size].repeats;
    SetPrices();
  }

  // The finder's matches at every position of the frame, but for those
  // inside a match of niceLength.
  void GatherMatches(uint32_t size) {
    matchStart_.assign(size + 1, 0);
    gathered_.clear();
    for (uint32_t pos = 0; pos < size;) {
      const uint32_t count = finder_.FindMatches(std::min(size - pos, kMaxMatch), matches_.data());
      gathered_.insert(gathered_.end(), matches_.begin(), matches_.begin() + count);
      matchStart_[++pos] = static_cast<uint32_t>(gathered_.size());
      if (count != 0 && matches_[count - 1].length >= effort_.niceLength) {
        const uint32_t inside = matches_[count - 1].length - 1;
        finder_.Skip(inside);
        for (uint32_t k = 0; k < inside; ++k)
          matchStart_[++pos] = static_cast<uint32_t>(gathered_.size());
      }
    }
  }

  // Prices from symbol counts: the code lengths they give, with a guess for
  // the symbols left out.
  void PriceFrom(const BlockStats& stats) {
    Trees trees;
    BuildLengths(stats.main.data(), mainElements_, kMaxCodeLength, trees.main.data());
    BuildLengths(stats.length.data(), kLengthElements, kMaxCodeLength, trees.length.data());
    for (int element = 0; element < mainElements_; ++element)
      mainPrices_[element] = stats.main[element] != 0 ? trees.main[element] : UnseenPrice(element);
    for (int element = 0; element < kLengthElements; ++element)
      lengthPrices_[element] =
          stats.length[element] != 0 ? trees.length[element] : kUnseenLengthPrice;
  }

  // One pass: the items of the cheapest steps at the current prices into
  // chosen_, and their counts into stats, which the pass starts afresh. A
  // node's repeated offsets are settled when the pass comes to it, from the
  // step that reached it at the lowest price.
  void ChooseSteps(uint32_t size, const uint8_t* frame, uint32_t reachBefore, BlockStats& stats) {
    constexpr uint32_t kUnreached = UINT32_MAX;
    const uint32_t maxDistance = MaxMatchDistance(windowBits_);
    nodes_.resize(size + 1);
    for (Node& node : nodes_) node.price = kUnreached;
    nodes_[0] = {0, 0, 0, 0, repeats_};
    for (uint32_t pos = 0; pos < size;) {
      Node& here = nodes_[pos];
      if (pos != 0)
        here.repeats =
            After(nodes_[pos - here.Span()].repeats, here.length == 1 ? 0 : here.formatted);
      const uint32_t limit = std::min(size - pos, kMaxMatch);
      const uint8_t* current = frame + pos;
      // Relaxes the nodes `from`..`to` bytes on by a match of the formatted offset.
      auto relaxMatch = [&](uint32_t from, uint32_t to, uint32_t formatted) {
        const int slot = SlotOf(formatted);
        const uint32_t* symbols = mainPrices_.data() + kLiteralCount + 8 * slot;
        const uint32_t base = here.price + kExtraBits[slot];
        for (uint32_t l = from; l <= to; ++l) {
          const uint32_t header = std::min<uint32_t>(l - kMinMatch, kLengthHeaderMax);
          uint32_t price = base + symbols[header];
          if (header == kLengthHeaderMax) price += lengthPrices_[l - kMinMatch - kLengthHeaderMax];
          Node& there = nodes_[pos + l];
          if (price < there.price) {
            there.price = price;
            there.length = l;
            there.formatted = formatted;
            there.followLength = 0;
          }
        }
      };
      // The match of `length` (its longest), a literal, and the match's
      // offset again.
      auto relaxFollowed = [&](uint32_t length, uint32_t distance, uint32_t formatted) {
        const uint32_t literalAt = pos + length;
        if (literalAt + 1 + kMinMatch > size) return;
        const uint8_t* after = current + length + 1;
        const uint32_t follow =
            CommonLength(after - distance, after, std::min(size - literalAt - 1, kMaxMatch));
        if (follow < kMinMatch) return;
        const uint32_t price = here.price + MatchPrice(length, formatted) +
                               mainPrices_[frame[length + pos]] + MatchPrice(follow, 0);
        Node& there = nodes_[literalAt + 1 + follow];
        if (price < there.price) there = {price, length, formatted, follow, {}};
      };
      {
        Node& next = nodes_[pos + 1];
        const uint32_t price = here.price + mainPrices_[frameBytes_[pos]];
        if (price < next.price) {
          next.price = price;
          next.length = 1;
          next.followLength = 0;
        }
      }
      uint32_t longest = 0, longestFormatted = 0;
      const uint32_t reach = std::min(reachBefore + pos, maxDistance);
      for (int i = 0; i < kRepeatedOffsets; ++i) {
        const uint32_t offset = here.repeats[i];
        if (offset > reach || (i >= 1 && offset == here.repeats[0]) ||
            (i == 2 && offset == here.repeats[1]))
          continue;
        const uint32_t length = CommonLength(current - offset, current, limit);
        relaxMatch(kMinMatch, length, static_cast<uint32_t>(i));
        if (length >= kMinMatch) relaxFollowed(length, offset, static_cast<uint32_t>(i));
        if (length > longest) {
          longest = length;
          longestFormatted = static_cast<uint32_t>(i);
        }
      }
      // Lengths below a match are priced with the nearer ones, and those a
      // repeated offset reaches with it, which needs no footer.
      uint32_t shorter = std::max<uint32_t>(kMinMatch, longest + 1);
      for (uint32_t k = matchStart_[pos]; k < matchStart_[pos + 1]; ++k) {
        const Match& match = gathered_[k];
        if (match.length < shorter) continue;
        uint32_t formatted = match.distance + 2;
        for (int i = 0; i < kRepeatedOffsets; ++i)
          if (here.repeats[i] == match.distance) formatted = static_cast<uint32_t>(i);
        relaxMatch(shorter, match.length, formatted);
        relaxFollowed(match.length, match.distance, formatted);
        shorter = match.length + 1;
        if (match.length > longest) {
          longest = match.length;
          longestFormatted = formatted;
        }
      }
      if (longest >= effort_.niceLength) {
        // The positions inside are left unreached: no path goes through them.
        Node& end = nodes_[pos + longest];
        end.price = here.price + MatchPrice(longest, longestFormatted);
        end.length = longest;
        end.formatted = longestFormatted;
        end.followLength = 0;
        for (uint32_t inside = pos + 1; inside < pos + longest; ++inside)
          nodes_[inside].price = kUnreached;
        pos += longest;
        continue;
      }
      ++pos;
      while (pos < size && nodes_[pos].price == kUnreached) ++pos;
    }
    Node& last = nodes_[size];
    last.repeats = After(nodes_[size - last.Span()].repeats, last.length == 1 ? 0 : last.formatted);
    // The items, from the end back, then in order.
    chosen_.clear();
    for (uint32_t pos = size; pos > 0;) {
      const Node& node = nodes_[pos];
      pos -= node.Span();
      if (node.followLength != 0) {
        chosen_.push_back(MatchItem(node.followLength, 0));
        chosen_.push_back(frame[pos + node.length]);
      }
      chosen_.push_back(node.length == 1 ? frame[pos] : MatchItem(node.length, node.formatted));
    }
    std::reverse(chosen_.begin(), chosen_.end());
    const uint32_t bytes = stats.bytes, frames = stats.frames;
    stats = BlockStats{};
    stats.bytes = bytes;
    stats.frames = frames;
    for (uint32_t item : chosen_) stats.Count(item);
  }

  BlockPlan Plan(const BlockStats& stats) const {
    BlockPlan plan;
    Trees& trees = plan.trees;
    BuildLengths(stats.main.data(), mainElements_, kMaxCodeLength, trees.main.data());
    BuildLengths(stats.length.data(), kLengthElements, kMaxCodeLength, trees.length.data());
    const uint64_t treeBits =
        TreePass(trees.main.data(), previous_.main.data(), 0, kLiteralCount).Bits() +
        TreePass(trees.main.data(), previous_.main.data(), kLiteralCount, mainElements_).Bits() +
        TreePass(trees.length.data(), previous_.length.data(), 0, kLengthElements).Bits();
    constexpr uint64_t kHeaderBits = 3 + 24;
    // A frame's stream ends on a word: half a word lost on average.
    const uint64_t common = kHeaderBits + treeBits + 8 * stats.frames +
                            SymbolBits(stats.main.data(), trees.main.data(), mainElements_) +
                            SymbolBits(stats.length.data(), trees.length.data(), kLengthElements);
    const uint64_t verbatim = common + stats.verbatimFooterBits;
    BuildLengths(stats.aligned.data(), kAlignedElements, kAlignedMaxLength, trees.aligned.data());
    const uint64_t aligned =
        common + 3 * kAlignedElements + stats.alignedFooterBits +
        SymbolBits(stats.aligned.data(), trees.aligned.data(), kAlignedElements);
    const uint64_t uncompressed =
        kHeaderBits + 16 + 32 * kRepeatedOffsets + 8 * uint64_t{stats.bytes};
    plan.type = kBlockVerbatim;
    plan.bits = verbatim;
    if (aligned < plan.bits) {
      plan.type = kBlockAligned;
      plan.bits = aligned;
    }
    if (uncompressed < plan.bits) {
      plan.type = kBlockUncompressed;
      plan.bits = uncompressed;
    }
    return plan;
  }

  // Whether the frame with these stats costs less in the pending block
  // than in a block of its own.
  bool WorthJoining(const BlockStats& frame) const {
    BlockStats joined = pendingStats_;
    joined.Add(frame);
    return Plan(joined).bits <= Plan(pendingStats_).bits + Plan(frame).bits;
  }

  void WriteHeader(BitWriter& writer, uint8_t type) {
    if (!headerSent_) {
      if (translate_) {
        writer.Bits(1, 1);
        writer.Bits(kTranslationSize >> 16, 16);
        writer.Bits(kTranslationSize & 0xFFFF, 16);
      } else {
        writer.Bits(0, 1);
      }
    }
    writer.Bits(type, 3);
    writer.Bits(pendingStats_.bytes, 24);
  }

  void WriteCompressed(const BlockPlan& plan, std::vector<EncodedBlock>& blocks) {
    const Trees& trees = plan.trees;
    std::array<uint16_t, kMaxMainElements> mainCodes{};
    std::array<uint16_t, kLengthElements> lengthCodes{};
    std::array<uint16_t, kAlignedElements> alignedCodes{};
    CanonicalCodes(trees.main.data(), mainElements_, mainCodes.data());
    CanonicalCodes(trees.length.data(), kLengthElements, lengthCodes.data());
    CanonicalCodes(trees.aligned.data(), kAlignedElements, alignedCodes.data());
    const bool alignedBlock = plan.type == kBlockAligned;
    for (size_t frame = 0; frame < pending_.size(); ++frame) {
      const FrameRecord& record = pending_[frame];
      EncodedBlock block{{}, record.size};
      block.data.reserve(record.size / 2);
      BitWriter writer(block.data);
      if (frame == 0) {
        WriteHeader(writer, plan.type);
        if (alignedBlock)
          for (uint8_t length : trees.aligned) writer.Bits(length, 3);
        TreePass(trees.main.data(), previous_.main.data(), 0, kLiteralCount).Write(writer);
        TreePass(trees.main.data(), previous_.main.data(), kLiteralCount, mainElements_)
            .Write(writer);
        TreePass(trees.length.data(), previous_.length.data(), 0, kLengthElements).Write(writer);
      }
      for (size_t i = record.firstItem; i < record.endItem; ++i) {
        const uint32_t item = items_[i];
        if ((item & kMatchFlag) == 0) {
          writer.Bits(mainCodes[item], trees.main[item]);
          continue;
        }
        const uint32_t length = ItemLength(item);
        const uint32_t formatted = ItemFormatted(item);
        const int slot = SlotOf(formatted);
        const uint32_t header = std::min<uint32_t>(length - kMinMatch, kLengthHeaderMax);
        const int symbol = kLiteralCount + 8 * slot + static_cast<int>(header);
        writer.Bits(mainCodes[symbol], trees.main[symbol]);
        if (header == kLengthHeaderMax) {
          const uint32_t extraLength = length - kMinMatch - kLengthHeaderMax;
          writer.Bits(lengthCodes[extraLength], trees.length[extraLength]);
        }
        const int extra = kExtraBits[slot];
        if (extra == 0) continue;
        const uint32_t footer = FooterOf(formatted, slot);
        if (alignedBlock && extra >= 3) {
          writer.Bits(footer >> 3, extra - 3);
          writer.Bits(alignedCodes[footer & 7], trees.aligned[footer & 7]);
        } else {
          writer.Bits(footer, extra);
        }
      }
      writer.EndWord();
      blocks.push_back(std::move(block));
    }
  }

  void WriteUncompressed(std::vector<EncodedBlock>& blocks) {
    size_t offset = 0;
    for (size_t frame = 0; frame < pending_.size(); ++frame) {
      const FrameRecord& record = pending_[frame];
      EncodedBlock block{{}, record.size};
      if (frame == 0) {
        BitWriter writer(block.data);
        WriteHeader(writer, kBlockUncompressed);
        writer.PadForRawBytes();
        // The offsets the next block starts with: those after the items
        // this block stands in for.
        for (uint32_t offset32 : pending_.back().repeats)
          for (int k = 0; k < 4; ++k)
            block.data.push_back(static_cast<uint8_t>(offset32 >> (8 * k)));
      }
      block.data.insert(block.data.end(),
                        pendingBytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                        pendingBytes_.begin() + static_cast<std::ptrdiff_t>(offset + record.size));
      offset += record.size;
      if (offset == pendingBytes_.size() && offset % 2 != 0) block.data.push_back(0);
      blocks.push_back(std::move(block));
    }
  }

  void SendPending(std::vector<EncodedBlock>& blocks) {
    BlockPlan plan = Plan(pendingStats_);
    if (plan.type != kBlockUncompressed) {
      const size_t first = blocks.size();
      WriteCompressed(plan, blocks);
      const bool fits = std::all_of(
          blocks.begin() + static_cast<std::ptrdiff_t>(first), blocks.end(),
          [](const EncodedBlock& block) { return block.data.size() <= kMaxDataBlockSize; });
      if (fits) {
        previous_.main = plan.trees.main;
        previous_.length = plan.trees.length;
        SetPrices();
      } else {
        // A frame too dense for a reader's buffer goes raw instead.
        blocks.resize(first);
        plan.type = kBlockUncompressed;
      }
    }
    if (plan.type == kBlockUncompressed) WriteUncompressed(blocks);
    headerSent_ = true;
    pending_.clear();
    pendingBytes_.clear();
    items_.clear();
    pendingStats_ = BlockStats{};
  }

  const uint32_t windowBits_;
  const int mainElements_;
  const Effort effort_;
  const bool translate_;
  Finder finder_;
  std::vector<Match> matches_;
  std::array<uint32_t, kMaxMainElements> mainPrices_{};
  std::array<uint32_t, kLengthElements> lengthPrices_{};
  std::vector<Node> nodes_;
  std::vector<uint32_t> chosen_;  // the items of the last pass
  // The finder's matches at the frame's positions: those at pos are
  // gathered_[matchStart_[pos] .. matchStart_[pos + 1]).
  std::vector<Match> gathered_;
  std::vector<uint32_t> matchStart_;
  std::vector<uint8_t> frameBytes_;
  std::array<uint32_t, kRepeatedOffsets> repeats_{1, 1, 1};
  // The block being gathered.
  std::vector<FrameRecord> pending_;
  std::vector<uint32_t> items_;
  std::vector<uint8_t> pendingBytes_;
  BlockStats pendingStats_;
  // The trees of the last compressed block: the next ones are sent
  // against them.
  Trees previous_;
  bool headerSent_ = false;
  uint32_t framesTaken_ = 0;
  bool sawShortFrame_ = false;
  bool finished_ = false;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<BlockEncoder> CreateLzxEncoder(const CompressionChoice& choice,
                                               std::string& error) {
  if (choice.windowBits < static_cast<int>(kMinWindowBits) ||
      choice.windowBits > static_cast<int>(kMaxWindowBits)) {
    error = "LZX window must be 15 to 21 bits, not " + std::to_string(choice.windowBits);
    return nullptr;
  }
  if (choice.level < 0 || choice.level > 9) {
    error = "LZX level must be 1 to 9, not " + std::to_string(choice.level);
    return nullptr;
  }
  const Effort& effort = kEfforts[choice.level == 0 ? kDefaultLevel : choice.level];
  const auto windowBits = static_cast<uint32_t>(choice.windowBits);
  if (effort.parsing == Parsing::Cheapest)
    return std::make_unique<LzxEncoder<BinaryTreeMatchFinder>>(windowBits, effort,
                                                               choice.callTranslation);
  return std::make_unique<LzxEncoder<MatchFinder>>(windowBits, effort, choice.callTranslation);
}

}  // namespace cab
