// The MSZIP decoder: "CK" and a Deflate stream per data block.
//
// Why it is fast. Bits come from a 64-bit buffer that one unaligned load
// tops up to 56 bits or more, without a branch, so that a whole match
// (length code, its extra bits, distance code and its extra bits: 48 bits
// at most) or three literals need one refill. Each table entry resolves a
// symbol completely: it holds the bits to consume, the code's own bits and
// the symbol's value, so a length or a distance is its base plus the bits
// above the code in one step, and the literal/length table's 10-bit root
// resolves nearly every code with a single load. Roots always have their
// full width, so the loop keeps no mask in a register. Far from the end of
// the input and the output the loop tests neither (the exact path takes
// the last bytes). Matches are copied in words wherever source and
// destination are 8 bytes apart or more, a short one as 16 bytes whatever
// its length; the bytes past a match's end are left as they were, or put
// back, since they still hold the previous block that later matches read.
// Tables are built in code order, doubling the root as the code length
// grows, so a 32 KiB block's tables cost little.
#include "cab/mszip/mszip_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace cab {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the bit reader loads little-endian words directly");

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kMaxBlockSize = 32768;
constexpr uint32_t kInputSlack = 12;
constexpr char kTag[4] = {'M', 'D', 'I', 'C'};
constexpr int kMaxCodeBits = 15;

// A table entry. Bits 0-7: the stream bits the entry consumes (code and
// extra bits); bits 8-11: the code's own bits; bits 12-15: flags; bits
// 16-31: the value (literal byte, length or distance base, code-length
// symbol). A link to a sub-table instead holds the root's width in bits
// 0-7, the sub-table's in bits 8-11 and its offset as the value; the
// entries of a sub-table count the root's bits in theirs.
constexpr uint32_t kLiteral = 0x8000;
constexpr uint32_t kEndOfBlock = 0x4000;
constexpr uint32_t kLink = 0x2000;
constexpr uint32_t kInvalid = 0x1000;
constexpr uint32_t kNotLengthOrLiteral = kEndOfBlock | kLink | kInvalid;

constexpr uint32_t Entry(uint32_t value, uint32_t flags, uint32_t extraBits) {
  return value << 16 | flags | extraBits;
}

// Per symbol, the entry without its code length (bits 0-7 hold the extra bits).
struct SymbolEntries {
  uint32_t literalLength[288];
  uint32_t distance[30];
  uint32_t codeLength[19];
};

constexpr SymbolEntries MakeSymbolEntries() {
  constexpr uint16_t lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  constexpr uint16_t distanceBase[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  SymbolEntries s{};
  for (uint32_t i = 0; i < 256; ++i) s.literalLength[i] = Entry(i, kLiteral, 0);
  s.literalLength[256] = Entry(0, kEndOfBlock, 0);
  for (uint32_t i = 0; i < 29; ++i)
    s.literalLength[257 + i] = Entry(lengthBase[i], 0, lengthExtra[i]);
  // Length symbols 286 and 287 have codes in the fixed code only, and mean nothing.
  s.literalLength[286] = s.literalLength[287] = kInvalid;
  for (uint32_t i = 0; i < 30; ++i)
    s.distance[i] = Entry(distanceBase[i], 0, i < 4 ? 0 : i / 2 - 1);
  for (uint32_t i = 0; i < 19; ++i) s.codeLength[i] = Entry(i, 0, 0);
  return s;
}

constexpr SymbolEntries kSymbols = MakeSymbolEntries();

constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Root widths, and the most slots any complete code of at most 286
// literal/length or 30 distance symbols takes with them (found by an
// exhaustive search over code-length counts). The format's own limits on
// its tables (900 and 200 slots in nested levels of 9 and 6 bits) are never
// reached: no complete code needs more than 852 and 154.
constexpr int kLiteralRootBits = 10;
constexpr int kDistanceRootBits = 8;
constexpr int kCodeLengthRootBits = 7;
constexpr int kLiteralSlots = 1332;
constexpr int kDistanceSlots = 400;

// The entry for the code at the bottom of bits in a table whose root is
// rootBits wide; needs 15 bits. Every root has its full width, so that the
// code loop needs no register for it.
template <int rootBits>
inline uint32_t Lookup(const uint32_t* table, uint64_t bits) {
  uint32_t e = table[bits & ((1u << rootBits) - 1)];
  if (e & kLink) [[unlikely]]
    e = table[(e >> 16) + ((bits >> (e & 0xFF)) & ((1u << ((e >> 8) & 0xF)) - 1))];
  return e;
}

// A length's or a distance's value: the base plus the extra bits above the code.
inline uint32_t ValueOf(uint32_t e, uint64_t bits) {
  return (e >> 16) +
         static_cast<uint32_t>((bits & ((uint64_t{1} << (e & 0xFF)) - 1)) >> ((e >> 8) & 0xF));
}

enum class Built { Failed, Empty, Ok };

// Builds the lookup table of n code lengths into table (capacity slots).
// Fails for an over-subscribed code and for an incomplete one unless
// allowed (a single code of one bit is always allowed); code space left
// over decodes as invalid. An empty code gets a table of invalid entries.
// symbols gives each symbol's entry.
Built BuildCode(const uint8_t* lengths, int n, const uint32_t* symbols, int rootBits,
                bool mayBeIncomplete, uint32_t* table, int capacity) {
  int count[kMaxCodeBits + 1] = {};
  for (int i = 0; i < n; ++i) count[lengths[i]]++;
  if (count[0] == n) {
    std::fill(table, table + (1 << rootBits), kInvalid);
    return Built::Empty;
  }
  int shortest = 1;
  while (count[shortest] == 0) ++shortest;
  int longest = kMaxCodeBits;
  while (count[longest] == 0) --longest;
  int space = 1;
  for (int l = 1; l <= longest; ++l) {
    space = 2 * space - count[l];
    if (space < 0) return Built::Failed;
  }
  if (space != 0 && longest != 1 && !mayBeIncomplete) return Built::Failed;

  // Symbols in code order.
  int offsets[kMaxCodeBits + 2];
  offsets[1] = 0;
  for (int l = 1; l <= longest; ++l) offsets[l + 1] = offsets[l] + count[l];
  uint16_t sorted[288];
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) sorted[offsets[lengths[i]]++] = static_cast<uint16_t>(i);

  // The root, for codes of at most width bits: the table for codes of l
  // bits is the one for l - 1 bits twice over, plus the codes of l bits.
  const int width = rootBits;
  int l = std::min(shortest, width);
  uint32_t size = 1u << l;
  std::fill(table, table + size, kInvalid);
  uint32_t reversed = 0;  // the next code, bit-reversed, as the stream sends it
  auto advance = [&reversed](int bits) {
    uint32_t bit = 1u << (bits - 1);
    while (reversed & bit) {
      reversed ^= bit;
      bit >>= 1;
    }
    reversed ^= bit;
  };
  const uint16_t* next = sorted;
  for (;;) {
    for (int left = count[l]; left > 0; --left) {
      table[reversed] = symbols[*next++] + (static_cast<uint32_t>(l) << 8) + l;
      advance(l);
    }
    if (l == width) break;
    std::memcpy(table + size, table, size * sizeof *table);
    size <<= 1;
    ++l;
  }

  // Longer codes go to sub-tables under the root slot of their first bits,
  // each as wide as the longest code under that slot needs.
  uint32_t used = size;
  uint32_t openSlot = ~0u;
  uint32_t subBits = 0;
  uint32_t* sub = nullptr;
  for (l = width + 1; l <= longest; ++l) {
    for (int left = count[l]; left > 0; --left) {
      uint32_t slot = reversed & (size - 1);
      if (slot != openSlot) {
        int bits = l - width;
        int free = (1 << bits) - left;
        for (int deeper = l + 1; free > 0 && deeper <= longest; ++deeper) {
          ++bits;
          free = 2 * free - count[deeper];
        }
        if (used + (1u << bits) > static_cast<uint32_t>(capacity))
          return Built::Failed;  // never for a complete code
        sub = table + used;
        subBits = static_cast<uint32_t>(bits);
        table[slot] = Entry(used, kLink, subBits << 8 | width);
        used += 1u << bits;
        openSlot = slot;
      }
      uint32_t entry = symbols[*next++] + (static_cast<uint32_t>(l) << 8) + l;
      for (uint32_t i = reversed >> width; i < (1u << subBits); i += 1u << (l - width))
        sub[i] = entry;
      advance(l);
    }
  }
  return Built::Ok;
}

struct FixedCodes {
  uint32_t literalTable[1 << kLiteralRootBits];
  uint32_t distanceTable[1 << kDistanceRootBits];
};

// On x86-64 processors with BMI2 the code loop is compiled once more for
// them: their shifts by a register and their bit-field extraction take one
// instruction each, where plain x86-64 needs several for every value.
#if defined(__x86_64__) && defined(__GNUC__)
#define MSZIP_BMI2_LOOP 1
bool HasBmi2() {
  static const bool bmi2 = __builtin_cpu_supports("bmi2");
  return bmi2;
}
#endif

FixedCodes BuildFixedCodes() {
  FixedCodes fixed;
  uint8_t lengths[288];
  int i = 0;
  for (; i < 144; ++i) lengths[i] = 8;
  for (; i < 256; ++i) lengths[i] = 9;
  for (; i < 280; ++i) lengths[i] = 7;
  for (; i < 288; ++i) lengths[i] = 8;
  BuildCode(lengths, 288, kSymbols.literalLength, kLiteralRootBits, false, fixed.literalTable,
            1 << kLiteralRootBits);
  // 30 codes of 5 bits: the two 5-bit patterns left over are invalid.
  for (i = 0; i < 30; ++i) lengths[i] = 5;
  BuildCode(lengths, 30, kSymbols.distance, kDistanceRootBits, true, fixed.distanceTable,
            1 << kDistanceRootBits);
  return fixed;
}

// Built once, on first use, whichever thread gets there first.
const FixedCodes& Fixed() {
  static const FixedCodes fixed = BuildFixedCodes();
  return fixed;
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
  // The code-length table and then the literal/length table of a dynamic
  // block, and its distance table.
  uint32_t literalTable[kLiteralSlots];
  uint32_t distanceTable[kDistanceSlots];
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
  return v;
}

// Copies length bytes (at least chunk) in chunk-byte pieces from at least
// chunk bytes back; the last piece ends where the match does.
template <uint32_t chunk>
inline void CopyInChunks(uint8_t* out, const uint8_t* src, uint32_t length) {
  uint32_t i = 0;
  do {
    std::memcpy(out + i, src + i, chunk);
    i += chunk;
  } while (i + chunk <= length);
  if (i < length) std::memcpy(out + length - chunk, src + length - chunk, chunk);
}

// Copies length bytes from dist bytes back, as a byte-by-byte copy would:
// a source that overlaps the destination repeats its bytes.
inline void CopyBack(uint8_t* out, uint32_t dist, uint32_t length) {
  const uint8_t* src = out - dist;
  if (dist >= 16 && length >= 16) {
    CopyInChunks<16>(out, src, length);
    return;
  }
  if (dist >= 8) {
    if (length >= 8) {
      CopyInChunks<8>(out, src, length);
      return;
    }
  } else if (dist == 1) {
    std::memset(out, *src, length);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) out[i] = src[i];
}

// A match whose source lies (at least in part) in the previous block's bytes
// at the far end of the buffer, wrapping back to its start.
void CopyWrapped(uint8_t* outputStart, uint8_t* out, uint32_t dist, uint32_t length) {
  const uint8_t* src = out + (kWindowSize - dist);
  uint32_t first = std::min(length, static_cast<uint32_t>(outputStart + kWindowSize - src));
  // The source lies at or after the destination, so this equals a forward copy.
  std::memmove(out, src, first);
  out += first;
  if (length > first) CopyBack(out, static_cast<uint32_t>(out - outputStart), length - first);
}

// The decoding loop of one call.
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
          if (!Codes(Fixed().literalTable, Fixed().distanceTable)) return false;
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
  // Tops the buffer up to at least 56 bits, eight bytes at a time while the
  // input allows and byte by byte (zeros past the end) near its end.
  static void Refill(const uint8_t* input, uint32_t inputLength, uint32_t& pos, uint64_t& buffer,
                     uint32_t& count) {
    if (pos + 8 <= inputLength) {
      buffer |= Load64(input + pos) << count;
      pos += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 56) {
      uint64_t byte = pos < inputLength ? input[pos] : 0;
      buffer |= byte << count;
      pos++;
      count += 8;
    }
  }
  void Refill() { Refill(s_.input, s_.inputLength, s_.inputPos, s_.bitBuffer, s_.bitCount); }

  void Drop(uint32_t n) {
    s_.bitBuffer >>= n;
    s_.bitCount -= n;
  }
  uint32_t Bits(uint32_t n) {
    if (s_.bitCount < n) Refill();
    uint32_t v = static_cast<uint32_t>(s_.bitBuffer & ((1ull << n) - 1));
    Drop(n);
    return v;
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
    for (uint32_t i = 0; i < nb; ++i)
      codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Bits(3));
    const uint32_t* lengthCode = s_.literalTable;
    if (BuildCode(codeLengths, 19, kSymbols.codeLength, kCodeLengthRootBits, false, s_.literalTable,
                  kLiteralSlots) != Built::Ok)
      return false;
    uint32_t total = nl + nd;
    uint8_t previous = 0;
    for (uint32_t i = 0; i < total;) {
      if (s_.bitCount < 7 + 7) Refill();
      uint32_t e = Lookup<kCodeLengthRootBits>(lengthCode, s_.bitBuffer);
      if (e & kInvalid) return false;
      Drop(e & 0xFF);
      uint32_t symbol = e >> 16;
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
    // A block without matches may have no distance codes at all.
    if (BuildCode(lengths, static_cast<int>(nl), kSymbols.literalLength, kLiteralRootBits, false,
                  s_.literalTable, kLiteralSlots) != Built::Ok ||
        BuildCode(lengths + nl, static_cast<int>(nd), kSymbols.distance, kDistanceRootBits, false,
                  s_.distanceTable, kDistanceSlots) == Built::Failed)
      return false;
    return Codes(s_.literalTable, s_.distanceTable);
  }

  bool Codes(const uint32_t* literal, const uint32_t* distance) {
#ifdef MSZIP_BMI2_LOOP
    if (HasBmi2()) return CodesForBmi2(literal, distance);
#endif
    return CodeLoop(literal, distance);
  }
#ifdef MSZIP_BMI2_LOOP
  __attribute__((target("bmi2"))) bool CodesForBmi2(const uint32_t* literal,
                                                    const uint32_t* distance) {
    return CodeLoop(literal, distance);
  }
#endif
  [[gnu::always_inline]] inline bool CodeLoop(const uint32_t* literal, const uint32_t* distance);

  InflateState& s_;
};

// The code loop keeps the bit reader and the output cursor in locals:
// stores through the output pointer could otherwise alias them.
bool Inflater::CodeLoop(const uint32_t* const literal, const uint32_t* const distance) {
  // The most one round of the fast loop reads (two refills) and writes (two
  // literals and a match).
  constexpr uint32_t kFastInput = 16;
  constexpr uint32_t kFastOutput = 2 + 258;
  const uint8_t* const input = s_.input;
  const uint32_t inputLength = s_.inputLength;
  uint32_t pos = s_.inputPos;
  uint64_t bitBuffer = s_.bitBuffer;
  uint32_t bitCount = s_.bitCount;
  uint8_t* const outputStart = s_.outputStart;
  uint8_t* out = s_.outputCursor;
  uint8_t* const outputEnd = out + s_.outputRemaining;

  auto consume = [&](uint32_t e) {
    bitBuffer >>= e & 0xFF;
    bitCount -= e & 0xFF;
  };
  auto finish = [&](bool ok) {
    s_.inputPos = pos;
    s_.bitBuffer = bitBuffer;
    s_.bitCount = bitCount;
    s_.outputRemaining = static_cast<uint32_t>(outputEnd - out);
    s_.outputCursor = out;
    return ok;
  };

  if (inputLength >= kFastInput && static_cast<size_t>(outputEnd - out) >= kFastOutput) {
    const uint32_t fastInputEnd = inputLength - kFastInput;
    uint8_t* const fastOutputEnd = outputEnd - kFastOutput;
    auto refill = [&] {
      bitBuffer |= Load64(input + pos) << bitCount;
      pos += (63 - bitCount) >> 3;
      bitCount |= 56;
    };
    while (pos <= fastInputEnd && out <= fastOutputEnd) {
      refill();
      uint32_t e = Lookup<kLiteralRootBits>(literal, bitBuffer);
      if (e & kLiteral) {
        consume(e);
        *out++ = static_cast<uint8_t>(e >> 16);
        e = Lookup<kLiteralRootBits>(literal, bitBuffer);
        if (e & kLiteral) {
          consume(e);
          *out++ = static_cast<uint8_t>(e >> 16);
          e = Lookup<kLiteralRootBits>(literal, bitBuffer);
          if (e & kLiteral) {
            consume(e);
            *out++ = static_cast<uint8_t>(e >> 16);
            continue;
          }
        }
        refill();
      }
      if (e & kNotLengthOrLiteral) [[unlikely]] {
        if (!(e & kEndOfBlock)) return finish(false);
        consume(e);
        return finish(true);
      }
      uint32_t length = ValueOf(e, bitBuffer);
      consume(e);
      e = Lookup<kDistanceRootBits>(distance, bitBuffer);
      if (e & kInvalid) [[unlikely]]
        return finish(false);
      uint32_t dist = ValueOf(e, bitBuffer);
      consume(e);
      if (dist <= static_cast<uint32_t>(out - outputStart)) [[likely]] {
        const uint8_t* src = out - dist;
        if (dist >= 8 && length <= 16) {
          // Sixteen bytes whatever the length, then the bytes past the
          // match's end put back: no branch on the length.
          uint8_t beyond[16];
          std::memcpy(beyond, out + length, 16);
          std::memcpy(out, src, 8);
          std::memcpy(out + 8, src + 8, 8);
          std::memcpy(out + length, beyond, 16);
        } else {
          CopyBack(out, dist, length);
        }
      } else {
        CopyWrapped(outputStart, out, dist, length);
      }
      out += length;
    }
  }

  // Near the end of the input or the output: every refill checks the end,
  // and the output may stop in the middle of a match.
  for (;;) {
    // Up to 15 + 5 bits of length and 15 + 13 bits of distance.
    if (bitCount < 48) Refill(input, inputLength, pos, bitBuffer, bitCount);
    uint32_t e = Lookup<kLiteralRootBits>(literal, bitBuffer);
    if (e & kLiteral) {
      consume(e);
      *out++ = static_cast<uint8_t>(e >> 16);
      if (out == outputEnd) return finish(true);
      continue;
    }
    if (e & kNotLengthOrLiteral) {
      if (!(e & kEndOfBlock)) return finish(false);
      consume(e);
      return finish(true);
    }
    uint32_t length = ValueOf(e, bitBuffer);
    consume(e);
    e = Lookup<kDistanceRootBits>(distance, bitBuffer);
    if (e & kInvalid) return finish(false);
    uint32_t dist = ValueOf(e, bitBuffer);
    consume(e);
    length = std::min(length, static_cast<uint32_t>(outputEnd - out));
    if (dist <= static_cast<uint32_t>(out - outputStart))
      CopyBack(out, dist, length);
    else
      CopyWrapped(outputStart, out, dist, length);
    out += length;
    if (out == outputEnd) return finish(true);
  }
}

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
  Fixed();  // builds the fixed codes now rather than in the first block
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
