#include "cab/mszip.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace cab {
namespace {

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kMaxBlockSize = 32768;
constexpr uint32_t kInputSlack = 12;
constexpr char kTag[4] = {'M', 'D', 'I', 'C'};

// A lookup table slot. op: 0..13 extra bits of a length or distance, 15 end
// of block, 16 literal, 16 + k a link to a sub-table of k index bits, 99 an
// invalid code. bits: stream bits the slot accounts for. value: literal,
// base, code-length symbol, or (for a link) the sub-table's slot offset from
// the root of its table.
struct HuffEntry {
  uint8_t op;
  uint8_t bits;
  uint16_t value;
};

constexpr uint8_t kOpEndOfBlock = 15;
constexpr uint8_t kOpLiteral = 16;
constexpr uint8_t kOpInvalid = 99;

constexpr int kPoolSlots = 1100;
constexpr int kLiteralPoolSlots = 900;
constexpr int kDistancePoolSlots = 200;
constexpr int kFixedLiteralSlots = 520;
constexpr int kFixedDistanceSlots = 32;

struct Table {
  const HuffEntry* root;
  int width;  // 0: the code has no codes at all
};

// Bases and extra bits of length symbols 257..287 (286 and 287 are invalid)
// and of distance symbols 0..29.
constexpr uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,
                                      17, 19, 23, 27, 31, 35, 43, 51, 59,  67,  83,
                                      99, 115, 131, 163, 195, 227, 258, 0, 0};
constexpr uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                        17,   25,   33,   49,   65,   97,    129,   193,
                                        257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                        4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class BuildResult { Ok, Incomplete, Failed };

// Builds a lookup table of root width *width (adjusted to the code lengths
// present) in pool[0..capacity) from n code lengths. Symbols below s are
// literals (below 256) or end of block; the others take op and value from the
// extra-bit and base lists.
BuildResult BuildTable(const uint8_t* lengths, int n, int s, const uint16_t* base,
                       const uint8_t* extra, int* width, HuffEntry* pool, int capacity) {
  constexpr int kMaxBits = 16;
  if (n > 288) return BuildResult::Failed;
  int count[kMaxBits + 1] = {};
  for (int i = 0; i < n; ++i) count[lengths[i]]++;
  if (count[0] == n) {
    *width = 0;
    return BuildResult::Ok;
  }
  int shortest = 1;
  while (count[shortest] == 0) ++shortest;
  int longest = kMaxBits;
  while (count[longest] == 0) --longest;
  int m = *width;
  if (m < shortest) m = shortest;
  if (m > longest) m = longest;
  *width = m;

  // Over-subscription; left-over space becomes dummy codes at the longest length.
  int space = 1 << shortest;
  for (int len = shortest; len < longest; ++len, space <<= 1)
    if ((space -= count[len]) < 0) return BuildResult::Failed;
  if ((space -= count[longest]) < 0) return BuildResult::Failed;
  int dummies = space;
  count[longest] += dummies;

  // Symbols sorted by code length.
  int offsets[kMaxBits + 2];
  offsets[1] = 0;
  for (int len = 1; len < longest; ++len) offsets[len + 1] = offsets[len] + count[len];
  uint16_t sorted[288];
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) sorted[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
  int realCodes = offsets[longest];

  int used = 0;
  HuffEntry* tables[kMaxBits];  // the open table of each level
  int pattern[kMaxBits];        // the code bits that selected each level's table
  int level = -1;
  int covered = -m;  // bits decoded by the levels above the open table
  int tableSize = 0;
  HuffEntry* table = nullptr;
  int code = 0;  // the current code, bit-reversed
  int next = 0;
  pattern[0] = 0;
  for (int k = shortest; k <= longest; ++k) {
    for (int left = count[k]; left > 0; --left) {
      while (k > covered + m) {
        ++level;
        covered += m;
        int limit = longest - covered < m ? longest - covered : m;
        int j = k - covered;
        int f = 1 << j;
        if (f > left && j < limit) {
          f -= left;
          for (int len = k + 1; ++j < limit; ++len) {
            f <<= 1;
            if (f <= count[len]) break;
            f -= count[len];
          }
        }
        tableSize = 1 << j;
        if (used + tableSize > capacity) return BuildResult::Failed;
        table = pool + used;
        // Slots that no code fills (only in codes that fail) must not keep
        // entries of an earlier table.
        std::fill(table, table + tableSize, HuffEntry{kOpInvalid, 0, 0});
        tables[level] = table;
        if (level > 0) {
          pattern[level] = code;
          HuffEntry link{static_cast<uint8_t>(kOpLiteral + j), static_cast<uint8_t>(m),
                         static_cast<uint16_t>(used)};
          tables[level - 1][code >> (covered - m)] = link;
        }
        used += tableSize;
      }
      HuffEntry entry{kOpInvalid, static_cast<uint8_t>(k - covered), 0};
      if (next < realCodes) {
        int symbol = sorted[next++];
        if (symbol < s) {
          entry.op = symbol < 256 ? kOpLiteral : kOpEndOfBlock;
          entry.value = static_cast<uint16_t>(symbol);
        } else {
          entry.op = extra[symbol - s];
          entry.value = base[symbol - s];
        }
      }
      int step = 1 << (k - covered);
      for (int slot = code >> covered; slot < tableSize; slot += step) table[slot] = entry;
      // Next code, bit-reversed.
      int bit = 1 << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      // Back up over finished tables; the next code opens a new one, since
      // codes come in order of length.
      while ((code & ((1 << covered) - 1)) != pattern[level]) {
        --level;
        covered -= m;
      }
    }
  }
  return dummies != 0 && longest != 1 ? BuildResult::Incomplete : BuildResult::Ok;
}

struct FixedTables {
  HuffEntry literalPool[kFixedLiteralSlots];
  HuffEntry distancePool[kFixedDistanceSlots];
  Table literal;
  Table distance;
};

FixedTables g_fixed;
bool g_fixedBuilt = false;

void BuildFixedTables() {
  uint8_t lengths[288];
  int i = 0;
  for (; i < 144; ++i) lengths[i] = 8;
  for (; i < 256; ++i) lengths[i] = 9;
  for (; i < 280; ++i) lengths[i] = 7;
  for (; i < 288; ++i) lengths[i] = 8;
  int width = 9;
  BuildTable(lengths, 288, 257, kLengthBase, kLengthExtra, &width, g_fixed.literalPool,
             kFixedLiteralSlots);
  g_fixed.literal = {g_fixed.literalPool, width};
  for (i = 0; i < 30; ++i) lengths[i] = 5;
  width = 5;
  BuildTable(lengths, 30, 0, kDistanceBase, kDistanceExtra, &width, g_fixed.distancePool,
             kFixedDistanceSlots);
  g_fixed.distance = {g_fixed.distancePool, width};
  g_fixedBuilt = true;
}

struct InflateState {
  bool lastBlockSeen;
  const uint8_t* input;
  uint32_t inputLength;
  // May run past inputLength: bytes beyond the end read as zero.
  uint32_t inputPos;
  uint8_t* outputStart;
  uint8_t* outputCursor;
  uint32_t outputRemaining;
  uint32_t maxBlockSize;
  uint64_t bitBuffer;
  uint32_t bitCount;
  HuffEntry tablePool[kPoolSlots];
};

struct MszipHandle {
  char tag[4];
  CabRelease release;
  uint32_t maxBlockSize;
  InflateState* state;
};

MszipHandle* Checked(DecoderHandle handle) {
  auto* h = static_cast<MszipHandle*>(handle);
  if (!h || std::memcmp(h->tag, kTag, 4) != 0) return nullptr;
  return h;
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The decoding loop of one call. Bits are held in a 64-bit buffer; a refill
// tops it up to at least 56 bits, eight bytes at a time while the input
// allows and byte by byte (zeros past the end) near its end.
class Inflater {
 public:
  explicit Inflater(InflateState& s) : s_(s) {}

  bool Run() {
    while (!s_.lastBlockSeen && s_.outputRemaining != 0) {
      s_.lastBlockSeen = Bits(1) != 0;
      switch (Bits(2)) {
        case 0:
          if (!StoredBlock()) return false;
          break;
        case 1:
          if (!Codes(g_fixed.literal, g_fixed.distance)) return false;
          break;
        case 2:
          if (!DynamicBlock()) return false;
          break;
        default:
          return false;
      }
    }
    return true;
  }

 private:
  void Refill() {
    if (s_.inputPos + 8 <= s_.inputLength) {
      s_.bitBuffer |= Load64(s_.input + s_.inputPos) << s_.bitCount;
      s_.inputPos += (63 - s_.bitCount) >> 3;
      s_.bitCount |= 56;
      return;
    }
    while (s_.bitCount <= 56) {
      uint64_t byte = s_.inputPos < s_.inputLength ? s_.input[s_.inputPos] : 0;
      s_.bitBuffer |= byte << s_.bitCount;
      s_.inputPos++;
      s_.bitCount += 8;
    }
  }

  uint32_t Peek(uint32_t n) const { return static_cast<uint32_t>(s_.bitBuffer & ((1ull << n) - 1)); }
  void Drop(uint32_t n) {
    s_.bitBuffer >>= n;
    s_.bitCount -= n;
  }
  uint32_t Bits(uint32_t n) {
    if (s_.bitCount < n) Refill();
    uint32_t v = Peek(n);
    Drop(n);
    return v;
  }

  // Decodes one symbol; needs at most 15 bits in the buffer.
  const HuffEntry* Decode(const Table& table) {
    const HuffEntry* e = table.root + Peek(table.width);
    while (e->op > kOpLiteral) {
      if (e->op == kOpInvalid) return nullptr;
      Drop(e->bits);
      e = table.root + e->value + Peek(e->op - kOpLiteral);
    }
    Drop(e->bits);
    return e;
  }

  bool StoredBlock() {
    Drop(s_.bitCount & 7);
    uint32_t len = Bits(16);
    uint32_t nlen = Bits(16);
    if (len != (~nlen & 0xFFFF)) return false;
    // Give back the whole bytes still buffered: the stored bytes follow NLEN.
    uint32_t pos = s_.inputPos - s_.bitCount / 8;
    s_.bitBuffer = 0;
    s_.bitCount = 0;
    if (pos > s_.inputLength) pos = s_.inputLength;
    if (len > s_.inputLength - pos) return false;
    s_.inputPos = pos + len;
    uint32_t n = len < s_.outputRemaining ? len : s_.outputRemaining;
    std::memcpy(s_.outputCursor, s_.input + pos, n);
    s_.outputCursor += n;
    s_.outputRemaining -= n;
    return true;
  }

  bool DynamicBlock() {
    uint32_t nl = Bits(5) + 257;
    uint32_t nd = Bits(5) + 1;
    uint32_t nb = Bits(4) + 4;
    if (nl > 286 || nd > 30) return false;
    uint8_t lengths[286 + 30];
    uint8_t codeLengths[19] = {};
    for (uint32_t i = 0; i < nb; ++i) codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Bits(3));
    int width = 7;
    HuffEntry* pool = s_.tablePool;
    if (BuildTable(codeLengths, 19, 19, nullptr, nullptr, &width, pool, kLiteralPoolSlots) !=
            BuildResult::Ok ||
        width == 0)
      return false;
    Table lengthTable{pool, width};
    uint32_t total = nl + nd;
    uint8_t previous = 0;
    for (uint32_t i = 0; i < total;) {
      if (s_.bitCount < 15 + 7) Refill();
      const HuffEntry* e = Decode(lengthTable);
      if (!e) return false;
      uint32_t symbol = e->value;
      if (symbol < 16) {
        previous = static_cast<uint8_t>(symbol);
        lengths[i++] = previous;
        continue;
      }
      uint32_t repeat;
      uint8_t value = 0;
      if (symbol == 16) {
        repeat = 3 + Bits(2);
        value = previous;
      } else if (symbol == 17) {
        repeat = 3 + Bits(3);
      } else {
        repeat = 11 + Bits(7);
      }
      if (symbol != 16) previous = 0;
      if (i + repeat > total) return false;
      std::memset(lengths + i, value, repeat);
      i += repeat;
    }
    int literalWidth = 9;
    if (BuildTable(lengths, static_cast<int>(nl), 257, kLengthBase, kLengthExtra, &literalWidth,
                   pool, kLiteralPoolSlots) != BuildResult::Ok ||
        literalWidth == 0)
      return false;
    int distanceWidth = 6;
    HuffEntry* distancePool = pool + kLiteralPoolSlots;
    if (BuildTable(lengths + nl, static_cast<int>(nd), 0, kDistanceBase, kDistanceExtra,
                   &distanceWidth, distancePool, kDistancePoolSlots) != BuildResult::Ok)
      return false;
    return Codes({pool, literalWidth}, {distancePool, distanceWidth});
  }

  // The code loop keeps the bit reader and the output cursor in locals:
  // stores through the output pointer could otherwise alias them.
  bool Codes(const Table& literal, const Table& distance) {
    constexpr uint32_t kLongestMatch = 258;
    const uint8_t* const input = s_.input;
    const uint32_t inputLength = s_.inputLength;
    uint32_t inputPos = s_.inputPos;
    uint64_t bitBuffer = s_.bitBuffer;
    uint32_t bitCount = s_.bitCount;
    uint8_t* const outputStart = s_.outputStart;
    uint8_t* out = s_.outputCursor;
    uint32_t remaining = s_.outputRemaining;

    auto refill = [&] {
      if (inputPos + 8 <= inputLength) {
        bitBuffer |= Load64(input + inputPos) << bitCount;
        inputPos += (63 - bitCount) >> 3;
        bitCount |= 56;
        return;
      }
      while (bitCount <= 56) {
        uint64_t byte = inputPos < inputLength ? input[inputPos] : 0;
        bitBuffer |= byte << bitCount;
        inputPos++;
        bitCount += 8;
      }
    };
    auto peek = [&](uint32_t n) { return static_cast<uint32_t>(bitBuffer & ((1ull << n) - 1)); };
    auto drop = [&](uint32_t n) {
      bitBuffer >>= n;
      bitCount -= n;
    };
    auto decode = [&](const Table& table) -> const HuffEntry* {
      const HuffEntry* e = table.root + peek(table.width);
      while (e->op > kOpLiteral) {
        if (e->op == kOpInvalid) return nullptr;
        drop(e->bits);
        e = table.root + e->value + peek(e->op - kOpLiteral);
      }
      drop(e->bits);
      return e;
    };
    auto finish = [&](bool ok) {
      s_.inputPos = inputPos;
      s_.bitBuffer = bitBuffer;
      s_.bitCount = bitCount;
      s_.outputCursor = out;
      s_.outputRemaining = remaining;
      return ok;
    };

    for (;;) {
      // Up to 15 + 5 bits of length and 15 + 13 bits of distance.
      if (bitCount < 48) refill();
      const HuffEntry* e = decode(literal);
      if (!e) return finish(false);
      if (e->op == kOpLiteral) {
        *out++ = static_cast<uint8_t>(e->value);
        if (--remaining == 0) return finish(true);
        // A second literal often fits in the bits at hand.
        if (bitCount >= 15 && remaining > 1) {
          e = literal.root + peek(literal.width);
          if (e->op == kOpLiteral) {
            drop(e->bits);
            *out++ = static_cast<uint8_t>(e->value);
            --remaining;
          }
        }
        continue;
      }
      if (e->op == kOpEndOfBlock) return finish(true);
      uint32_t length = e->value + peek(e->op);
      drop(e->op);
      if (distance.width == 0) return finish(false);
      e = decode(distance);
      if (!e) return finish(false);
      uint32_t dist = e->value + peek(e->op);
      drop(e->op);
      bool cut = remaining <= kLongestMatch && length >= remaining;
      if (cut) length = remaining;
      remaining -= length;
      if (dist <= static_cast<uint32_t>(out - outputStart)) {
        // Never past the match's end: bytes beyond it still hold the
        // previous block, which later matches read.
        const uint8_t* src = out - dist;
        if (dist >= 8 && length >= 8) {
          uint32_t i = 0;
          for (; i + 8 <= length; i += 8) std::memcpy(out + i, src + i, 8);
          if (i < length) std::memcpy(out + length - 8, src + length - 8, 8);
        } else if (dist == 1) {
          std::memset(out, *src, length);
        } else {
          for (uint32_t i = 0; i < length; ++i) out[i] = src[i];
        }
        out += length;
      } else {
        // The source lies in the previous block's bytes at the far end of
        // the buffer and wraps back to its start.
        uint8_t* const end = outputStart + kWindowSize;
        const uint8_t* src = out - dist + kWindowSize;
        while (length-- > 0) {
          *out++ = *src++;
          if (src == end) src = outputStart;
        }
      }
      if (cut) return finish(true);
    }
  }

  InflateState& s_;
};

}  // namespace

DecoderResult MszipCreate(uint32_t* maxBlockSize, CabAllocate allocate, CabRelease release,
                          uint32_t* minInputSize, DecoderHandle* handle) {
  if (*maxBlockSize == 0 || *maxBlockSize > kMaxBlockSize) *maxBlockSize = kMaxBlockSize;
  *minInputSize = *maxBlockSize + kInputSlack;
  if (!handle) return DECODER_OK;
  *handle = nullptr;
  void* handleMemory = allocate(sizeof(MszipHandle));
  void* stateMemory = handleMemory ? allocate(sizeof(InflateState)) : nullptr;
  if (!stateMemory) {
    if (handleMemory) release(handleMemory);
    return DECODER_NO_MEMORY;
  }
  std::memset(stateMemory, 0, sizeof(InflateState));
  auto* state = new (stateMemory) InflateState;
  if (!g_fixedBuilt) BuildFixedTables();
  auto* h = new (handleMemory) MszipHandle{};
  std::memcpy(h->tag, kTag, 4);
  h->release = release;
  h->maxBlockSize = *maxBlockSize;
  h->state = state;
  *handle = h;
  return DECODER_OK;
}

DecoderResult MszipDecompress(DecoderHandle handle, const uint8_t* input, uint32_t inputSize,
                              uint8_t* output, uint32_t* outputSize) {
  MszipHandle* h = Checked(handle);
  if (!h) return DECODER_BAD_HANDLE;
  if (inputSize > h->maxBlockSize + kInputSlack) return DECODER_TOO_LARGE;
  if (inputSize < 2 || input[0] != 'C' || input[1] != 'K') return DECODER_DATA_ERROR;
  InflateState& s = *h->state;
  s.input = input + 2;
  s.inputLength = inputSize - 2;
  s.inputPos = 0;
  s.outputStart = s.outputCursor = output;
  s.maxBlockSize = h->maxBlockSize;
  s.outputRemaining = *outputSize < s.maxBlockSize ? *outputSize : s.maxBlockSize;
  s.bitBuffer = 0;
  s.bitCount = 0;
  s.lastBlockSeen = false;
  uint32_t limit = s.outputRemaining;
  if (!Inflater(s).Run()) return DECODER_DATA_ERROR;
  *outputSize = (limit - s.outputRemaining) & 0xFFFF;
  return DECODER_OK;
}

DecoderResult MszipReset(DecoderHandle handle) {
  return Checked(handle) ? DECODER_OK : DECODER_BAD_HANDLE;
}

DecoderResult MszipDestroy(DecoderHandle handle) {
  MszipHandle* h = Checked(handle);
  if (!h) return DECODER_BAD_HANDLE;
  std::memset(h->tag, 0, 4);
  CabRelease release = h->release;
  release(h->state);
  release(h);
  return DECODER_OK;
}

}  // namespace cab
