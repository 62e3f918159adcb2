// The LZX decoder: a cabinet folder's data blocks, decoded through a window
// that lasts from block to block.
//
// Why it is fast. Bits come from a 64-bit buffer; far from a data block's
// end it is topped up two words at a time, only when the next part of a
// symbol needs it and without a test for the end, and where those words
// lie depends on the loads before rather than on the symbol before, so the
// load is off the chain from one symbol to the next. The main, length and
// aligned trees are looked up in tables of 10, 8 and 7 bits whose entries
// carry their code length beside the element, so most symbols take one
// load; longer codes walk a few nodes. Tables are built in code order after
// a counting sort, each short code filling one run of entries. Matches far
// enough back are copied 16 bytes at a time, never changing a byte past
// their end. The x86 call translation finds its 0xE8 bytes while the output
// is copied out of the window, 64 bytes at a time, and selects rather than
// branches on each call's new operand.
#include "cab/lzx/lzx_decoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cab/lzx/lzx_constants.h"

namespace cab {
namespace {

using namespace lzx;

static_assert(std::endian::native == std::endian::little,
              "the bit reader loads little-endian words directly");

// The bytes "LDIC" in memory.
constexpr uint32_t kHandleTag = 'L' | 'D' << 8 | 'I' << 16 | 'C' << 24;

// A branch of a code longer than its table's width: the references taken
// for a 0 bit (left) and a 1 bit (right). A negative reference names node
// -value (nodes are numbered after the tree's elements); any other value is
// an element.
struct Node {
  int16_t child[2];
};

struct LzxState {
  uint8_t* window;
  uint32_t windowSize;
  uint32_t windowMask;
  uint8_t slotCount;
  int mainElements;
  uint32_t windowPos;
  // A whole window has been decoded since the reset, so every window byte
  // is data of this folder.
  bool windowFilled;
  uint32_t r0, r1, r2;
  bool needHeader;
  uint8_t blockType;
  uint32_t blockSize;
  int32_t blockRemaining;
  bool headerPending;
  uint32_t translationSize;
  uint32_t translationPos;
  uint32_t framesDecoded;
  bool errorFlag;
  // The lengths of the current trees; a new tree is sent as deltas
  // against them.
  uint8_t mainLengths[kMaxMainElements];
  uint8_t lengthLengths[kLengthElements];
  uint8_t alignedLengths[kAlignedElements];
  int16_t mainTable[1 << kMainTableBits];
  // The code length of each table entry's element (0 where the entry names
  // a node), so that the common lookup needs no second step.
  uint8_t mainEntryLengths[1 << kMainTableBits];
  int16_t lengthTable[1 << kLengthTableBits];
  uint8_t lengthEntryLengths[1 << kLengthTableBits];
  uint8_t alignedTable[1 << kAlignedTableBits];
  uint8_t alignedEntryLengths[1 << kAlignedTableBits];
  Node mainNodes[kMainNodes];
  Node lengthNodes[kLengthNodes];
};

struct LzxHandle {
  uint32_t tag;
  CabAllocate allocate;
  CabRelease release;
  uint32_t maxBlockSize;
  LzxState* state;
};

LzxState* StateOf(DecoderHandle handle) {
  auto* lzx = static_cast<LzxHandle*>(handle);
  return lzx != nullptr && lzx->tag == kHandleTag ? lzx->state : nullptr;
}

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The bit stream of one data block: 16-bit little-endian words, most
// significant bit first, restarted at every data block and after every
// uncompressed LZX block. Bytes past the block read as 0.
//
// The buffer holds up to 64 bits, but the positions it reports are those of
// a reader that keeps 17 to 32 bits and loads one word whenever it falls
// below 17: its read position decides when a truncated block fails, and
// where an uncompressed block's bytes begin.
class BitReader {
 public:
  BitReader(const uint8_t* input, uint32_t inputSize)
      : input_(input), inputSize_(inputSize), inputEnd_(inputSize + 4) {}

  // Starts the stream at a byte offset; false when fewer than the two
  // words of a first load remain before the end of the block's slack.
  bool Start(uint32_t offset) {
    if (inputEnd_ - offset < 4 || offset > inputEnd_) return false;
    start_ = offset;
    pos_ = offset;
    bits_ = 0;
    avail_ = 0;
    // The next symbol may begin only while the read position lies before
    // the end of the slack.
    const uint32_t words = (inputEnd_ - offset - 3) / 2;
    symbolLimit_ = 8 * offset + 16 * words;
    Refill();
    return true;
  }

  // While the next twelve input bytes lie inside the block, the TopUp
  // calls of a symbol load only bytes of the block, and every symbol they
  // make room for begins before the end of the slack.
  bool FarFromEnd() const { return pos_ + 12 <= inputSize_; }

  // Makes sure that at least `needed` (at most 32) bits are left, loading
  // two words when fewer are; only while FarFromEnd(). Where the words lie
  // depends on the loads before, not on the bits used since: the load need
  // not wait for the symbol before it. Asking only for what the next part
  // takes keeps the loads where they are needed anyway: the other tests
  // are seldom taken and so predicted well.
  void TopUp(int needed) {
    if (avail_ >= needed) return;
    uint32_t words;
    std::memcpy(&words, input_ + pos_, sizeof words);
    words = words << 16 | words >> 16;  // the first word on top
    bits_ |= uint64_t{words} << (32 - avail_);
    pos_ += 4;
    avail_ += 32;
  }

  // Leaves at least 49 bits in the buffer.
  void Refill() {
    if (pos_ + 8 <= inputSize_) {
      uint64_t words;
      std::memcpy(&words, input_ + pos_, sizeof words);
      // Put the first word on top; the bits of a word that does not fit
      // entirely are the same ones its later load puts there.
      words = words << 32 | words >> 32;
      words = (words & 0x0000FFFF0000FFFFull) << 16 | ((words >> 16) & 0x0000FFFF0000FFFFull);
      bits_ |= avail_ < 64 ? words >> avail_ : 0;
      const int loaded = (64 - avail_) >> 4;
      pos_ += 2 * loaded;
      avail_ += 16 * loaded;
      return;
    }
    while (avail_ <= 48) {
      const uint32_t word = ByteAt(pos_) | ByteAt(pos_ + 1) << 8;
      bits_ |= uint64_t{word} << (48 - avail_);
      pos_ += 2;
      avail_ += 16;
    }
  }

  uint64_t Bits() const { return bits_; }
  // The next n bits (0..32) as a number.
  uint32_t Peek(int n) const { return static_cast<uint32_t>((bits_ >> 32) >> (32 - n)); }
  void Skip(int n) {
    bits_ <<= n;
    avail_ -= n;
  }
  uint32_t Take(int n) {
    const uint32_t value = Peek(n);
    Skip(n);
    return value;
  }

  // Header fields and tree lengths: a word needed at or past the end of the
  // slack sets errorFlag (the bits it would have held read as 0).
  void SkipChecked(int n, bool& errorFlag) {
    const uint32_t before = Consumed() / 16;
    Skip(n);
    const uint32_t after = Consumed() / 16;
    if (after > before && start_ + 2 * (after + 1) >= inputEnd_) errorFlag = true;
  }
  uint32_t TakeChecked(int n, bool& errorFlag) {
    Refill();
    const uint32_t value = Peek(n);
    SkipChecked(n, errorFlag);
    return value;
  }

  // Whether a symbol may still be read: the read position lies before the
  // end of the slack.
  bool SymbolAllowed() const { return 8 * pos_ - avail_ < symbolLimit_; }

  // Where the word that the narrow reader loaded last begins.
  uint32_t LastWordStart() const { return start_ + 2 * (Consumed() / 16 + 1); }
  uint32_t InputEnd() const { return inputEnd_; }

 private:
  uint32_t Consumed() const { return 8 * (pos_ - start_) - avail_; }
  uint32_t ByteAt(uint32_t offset) const { return offset < inputSize_ ? input_[offset] : 0; }

  const uint8_t* input_;
  uint32_t inputSize_;
  uint32_t inputEnd_;
  uint32_t start_ = 0;
  uint32_t pos_ = 0;
  uint32_t symbolLimit_ = 0;
  uint64_t bits_ = 0;
  int avail_ = 0;
};

// Builds a decode table of width kBits for canonical codes with the given
// lengths: codes are assigned in increasing length and, within a length,
// increasing element number. A code longer than kBits continues in nodes.
// entryLengths gets the code length of each entry's element (0 where the
// entry names a node). Fails unless the code space is exactly full; all-zero
// lengths give an all-zero table (every lookup yields element 0 and takes
// no bits).
template <typename Entry, int kBits>
bool BuildTable(const uint8_t* lengths, int count, Entry* table, uint8_t* entryLengths,
                Node* nodes) {
  constexpr int kEntries = 1 << kBits;
  uint32_t lengthCount[kMaxCodeLength + 1] = {};
  for (int element = 0; element < count; ++element) ++lengthCount[lengths[element]];
  uint32_t space = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length)
    space += lengthCount[length] << (kMaxCodeLength - length);
  if (space == 0) {
    std::fill(table, table + kEntries, Entry{0});
    std::fill(entryLengths, entryLengths + kEntries, uint8_t{0});
    return true;
  }
  if (space != uint32_t{1} << kMaxCodeLength) return false;

  // The elements in code order (unused ones last), by a counting sort.
  int16_t sorted[kMaxMainElements];
  uint32_t next[kMaxCodeLength + 1];
  next[0] = static_cast<uint32_t>(count) - lengthCount[0];
  for (int length = 1, at = 0; length <= kMaxCodeLength; ++length) {
    next[length] = static_cast<uint32_t>(at);
    at += static_cast<int>(lengthCount[length]);
  }
  for (int element = 0; element < count; ++element)
    sorted[next[lengths[element]]++] = static_cast<int16_t>(element);

  // The codes of each short length fill one run of entries, each code
  // 2^(kBits - length) of them.
  int entry = 0;
  int rank = 0;
  for (int length = 1; length <= kBits; ++length) {
    const int shift = kBits - length;
    const int end = entry + static_cast<int>(lengthCount[length] << shift);
    std::fill(entryLengths + entry, entryLengths + end, static_cast<uint8_t>(length));
    for (int at = entry; at < end; ++at)
      table[at] = static_cast<Entry>(sorted[rank + ((at - entry) >> shift)]);
    rank += static_cast<int>(lengthCount[length]);
    entry = end;
  }
  if constexpr (std::is_signed_v<Entry>) {
    // Long codes, in code order, grow trees below the remaining entries.
    // Each shares its path with the code before down to where the two
    // differ: the one before went left there, this one goes right.
    constexpr int kFirstNodeBit = kMaxCodeLength - kBits - 1;  // the code bit the first node tests
    int path[kMaxCodeLength - kBits];  // the current code's node at each depth
    int nodeCount = 0;
    uint32_t code = static_cast<uint32_t>(entry) << (kMaxCodeLength - kBits);
    uint32_t previous = ~uint32_t{0};  // before the first: shares no entry
    for (int length = kBits + 1; length <= kMaxCodeLength; ++length) {
      for (uint32_t i = 0; i < lengthCount[length]; ++i, ++rank) {
        const uint32_t prefix = code >> (kMaxCodeLength - kBits);
        Entry* reference;
        int depth;
        if (prefix != previous >> (kMaxCodeLength - kBits)) {
          reference = &table[prefix];
          entryLengths[prefix] = 0;
          depth = 0;
        } else {
          const int shared = kFirstNodeBit - (std::bit_width(code ^ previous) - 1);
          reference = &nodes[path[shared]].child[1];
          depth = shared + 1;
        }
        for (; depth < length - kBits; ++depth) {
          nodes[nodeCount] = Node{{0, 0}};
          *reference = static_cast<Entry>(-(count + nodeCount));
          path[depth] = nodeCount;
          Node& node = nodes[nodeCount++];
          reference = &node.child[(code >> (kFirstNodeBit - depth)) & 1];
        }
        *reference = sorted[rank];
        previous = code;
        code += uint32_t{1} << (kMaxCodeLength - length);
      }
    }
  }
  return true;
}

template <int kBits, typename Entry>
int DecodeSymbol(uint64_t bits, const Entry* table, const Node* nodes, int count) {
  int value = table[bits >> (64 - kBits)];
  // The bit picks the reference: no branch on data.
  for (int bit = 63 - kBits; value < 0; --bit)
    value = nodes[-value - count].child[(bits >> bit) & 1];
  return value;
}

// Decodes a symbol and removes its bits; an element in the table itself
// takes its length from the entry, in parallel with the element.
// (Inlined by force: where the compiler decides, the decoding loop around it
// comes out several percent slower.)
template <int kBits, typename Entry>
[[gnu::always_inline]] inline int TakeSymbol(BitReader& bits, const Entry* table,
                                             const uint8_t* entryLengths, const Node* nodes,
                                             int count, const uint8_t* lengths) {
  const uint32_t entry = static_cast<uint32_t>(bits.Bits() >> (64 - kBits));
  int symbol = table[entry];
  if (symbol >= 0) {
    bits.Skip(entryLengths[entry]);
  } else {
    symbol = DecodeSymbol<kBits>(bits.Bits(), table, nodes, count);
    bits.Skip(lengths[symbol]);
  }
  return symbol;
}

// Reads the lengths of elements first..last-1 with a pre-tree, as deltas
// against their current lengths.
bool ReadLengths(LzxState& state, BitReader& reader, uint8_t* lengths, int first, int last) {
  uint8_t preLengths[kPreTreeElements];
  int16_t preTable[1 << kPreTreeTableBits];
  Node preNodes[kPreTreeNodes];
  for (uint8_t& length : preLengths)
    length = static_cast<uint8_t>(reader.TakeChecked(4, state.errorFlag));
  if (state.errorFlag) return false;
  uint8_t preEntryLengths[1 << kPreTreeTableBits];
  if (!BuildTable<int16_t, kPreTreeTableBits>(preLengths, kPreTreeElements, preTable,
                                              preEntryLengths, preNodes)) {
    return false;
  }

  // Far from the block's end no word can be missing: what is read there
  // needs no test for the end.
  auto nextSymbol = [&] {
    if (reader.FarFromEnd()) {
      reader.TopUp(kMaxCodeLength);
      return TakeSymbol<kPreTreeTableBits>(reader, preTable, preEntryLengths, preNodes,
                                           kPreTreeElements, preLengths);
    }
    reader.Refill();
    const int symbol =
        DecodeSymbol<kPreTreeTableBits>(reader.Bits(), preTable, preNodes, kPreTreeElements);
    reader.SkipChecked(preLengths[symbol], state.errorFlag);
    return symbol;
  };
  auto runLength = [&](int base, int bits) {
    if (!reader.FarFromEnd())
      return base + static_cast<int>(reader.TakeChecked(bits, state.errorFlag));
    reader.TopUp(bits);
    return base + static_cast<int>(reader.Take(bits));
  };
  auto delta = [](uint8_t previous, int symbol) {
    return static_cast<uint8_t>((previous + 17 - symbol) % 17);
  };

  int element = first;
  while (element < last) {
    const int symbol = nextSymbol();
    if (state.errorFlag) return false;
    if (symbol < kPreTreeShortZeroRun) {
      lengths[element] = delta(lengths[element], symbol);
      ++element;
      continue;
    }
    int run;
    uint8_t value = 0;
    if (symbol == kPreTreeShortZeroRun) {
      run = runLength(4, 4);
    } else if (symbol == kPreTreeLongZeroRun) {
      run = runLength(20, 5);
    } else {
      run = runLength(4, 1);
      const int same = nextSymbol();
      if (same >= kPreTreeShortZeroRun) return false;
      value = delta(lengths[element], same);
    }
    run = std::min(run, last - element);
    std::fill(lengths + element, lengths + element + run, value);
    element += run;
  }
  return !state.errorFlag;
}

// What one call works on besides the state.
struct Call {
  const uint8_t* input;
  uint32_t inputSize;
  BitReader reader;
  uint32_t readPos;  // uncompressed blocks: the next raw byte
};

bool ReadTrees(LzxState& state, BitReader& reader) {
  if (!ReadLengths(state, reader, state.mainLengths, 0, kLiteralCount) ||
      !ReadLengths(state, reader, state.mainLengths, kLiteralCount, state.mainElements) ||
      !BuildTable<int16_t, kMainTableBits>(state.mainLengths, state.mainElements, state.mainTable,
                                           state.mainEntryLengths, state.mainNodes)) {
    return false;
  }
  return ReadLengths(state, reader, state.lengthLengths, 0, kLengthElements) &&
         BuildTable<int16_t, kLengthTableBits>(state.lengthLengths, kLengthElements,
                                               state.lengthTable, state.lengthEntryLengths,
                                               state.lengthNodes);
}

bool ReadBlockHeader(LzxState& state, Call& call) {
  BitReader& reader = call.reader;
  if (state.headerPending) {
    state.headerPending = false;
    state.translationSize = 0;
    if (reader.TakeChecked(1, state.errorFlag) != 0) {
      const uint32_t high = reader.TakeChecked(16, state.errorFlag);
      state.translationSize = high << 16 | reader.TakeChecked(16, state.errorFlag);
    }
  }
  if (state.blockType == kBlockUncompressed) {
    // An odd-sized uncompressed block is followed by one padding byte.
    if ((state.blockSize & 1) != 0 && call.readPos < reader.InputEnd()) ++call.readPos;
    state.blockType = 0;
    if (!reader.Start(call.readPos)) return false;
  }
  state.blockType = static_cast<uint8_t>(reader.TakeChecked(3, state.errorFlag));
  uint32_t size = 0;
  for (int part = 0; part < 3; ++part) size = size << 8 | reader.TakeChecked(8, state.errorFlag);
  state.blockSize = size;
  state.blockRemaining = static_cast<int32_t>(size);

  switch (state.blockType) {
    case kBlockAligned:
      for (uint8_t& length : state.alignedLengths)
        length = static_cast<uint8_t>(reader.TakeChecked(3, state.errorFlag));
      if (state.errorFlag || !BuildTable<uint8_t, kAlignedTableBits>(
                                 state.alignedLengths, kAlignedElements, state.alignedTable,
                                 state.alignedEntryLengths, nullptr)) {
        return false;
      }
      [[fallthrough]];
    case kBlockVerbatim:
      if (!ReadTrees(state, reader)) return false;
      break;
    case kBlockUncompressed: {
      // The rest of the current word is padding; the repeated offsets follow.
      call.readPos = reader.LastWordStart();
      if (call.readPos > call.inputSize || call.inputSize - call.readPos < 12) return false;
      state.r0 = ReadLittleEndian32(call.input + call.readPos);
      state.r1 = ReadLittleEndian32(call.input + call.readPos + 4);
      state.r2 = ReadLittleEndian32(call.input + call.readPos + 8);
      call.readPos += 12;
      break;
    }
    default:
      return false;
  }
  state.needHeader = false;
  return true;
}

// Copies length bytes in kChunk-byte pieces, where source and destination
// lie at least kChunk bytes apart. A copy of up to kChunk bytes writes one
// piece and then puts back the bytes it covered past the end.
template <uint32_t kChunk>
[[gnu::always_inline]] inline void CopyInChunks(uint8_t* destination, const uint8_t* source,
                                                uint32_t length) {
  uint8_t chunk[kChunk];
  if (length <= kChunk) [[likely]] {
    uint8_t after[kChunk];
    std::memcpy(after, destination + length, kChunk);
    std::memcpy(chunk, source, kChunk);
    std::memcpy(destination, chunk, kChunk);
    std::memcpy(destination + length, after, kChunk);
    return;
  }
  uint32_t done = 0;
  for (; done + kChunk <= length; done += kChunk) {
    std::memcpy(chunk, source + done, kChunk);
    std::memcpy(destination + done, chunk, kChunk);
  }
  if (done < length) {
    std::memcpy(chunk, source + length - kChunk, kChunk);
    std::memcpy(destination + length - kChunk, chunk, kChunk);
  }
}

// Copies a match forwards, byte for byte in effect: bytes that the match
// itself produces are read again when the source overlaps the destination.
// Never changes a byte past the match's end, which may still hold source
// bytes of later matches; the window's allocation leaves room for the
// 16 bytes read and written back there.
inline void CopyMatch(uint8_t* destination, const uint8_t* source, uint32_t length) {
  const std::ptrdiff_t distance = destination - source;
  if (distance >= 16 || distance <= -16) [[likely]] {
    CopyInChunks<16>(destination, source, length);
  } else if (distance >= 8 || distance <= -8) {
    CopyInChunks<8>(destination, source, length);
  } else if (distance == 1) {
    std::memset(destination, *source, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) destination[i] = source[i];
  }
}

// Decodes a verbatim or aligned-offset block from window position pos on,
// until pos reaches stop; no match may end past runEnd. The careful form is
// for the window's first positions: it masks every source position and
// keeps the mirror after the window up to date. The other form masks only
// a match's first source position and reads on linearly, into the mirror
// where a source runs over the window's end.
template <bool kAligned, bool kCareful>
bool DecodeCompressed(LzxState& state, BitReader& reader, uint32_t& position, uint32_t stop,
                      uint32_t runEnd) {
  BitReader bits = reader;
  uint8_t* const window = state.window;
  const uint32_t windowSize = state.windowSize;
  const uint32_t mask = state.windowMask;
  const bool filled = state.windowFilled;
  const int mainElements = state.mainElements;
  uint32_t r0 = state.r0, r1 = state.r1, r2 = state.r2;
  uint32_t pos = position;
  bool ok = true;

  // One symbol and what it produces; false when the block is not valid.
  // Unless kChecked, the reader is far from the block's end: no symbol
  // there needs the test for the end, and a top-up before the symbol and
  // one before a footer keep the bit buffer's loads off the chain from one
  // symbol to the next.
  auto step = [&]<bool kChecked>() -> bool {
    if constexpr (kChecked) {
      if (!bits.SymbolAllowed()) return false;
      bits.Refill();
    } else {
      // Enough for the main symbol and a length symbol.
      bits.TopUp(2 * kMaxCodeLength);
    }
    const int symbol = TakeSymbol<kMainTableBits>(bits, state.mainTable, state.mainEntryLengths,
                                                  state.mainNodes, mainElements, state.mainLengths);
    // Laid out to fall through: a literal costs little else.
    if (symbol < kLiteralCount) [[likely]] {
      window[pos] = static_cast<uint8_t>(symbol);
      if (kCareful && pos < kMirrorSize) window[windowSize + pos] = static_cast<uint8_t>(symbol);
      ++pos;
      return true;
    }

    const int matchSymbol = symbol - kLiteralCount;
    uint32_t length = matchSymbol & 7;
    const int slot = matchSymbol >> 3;
    if (length == kLengthHeaderMax) {
      // The main symbol took at most 16 of the 32 bits the top-up left.
      if (kChecked && !bits.SymbolAllowed()) return false;
      const int extra =
          TakeSymbol<kLengthTableBits>(bits, state.lengthTable, state.lengthEntryLengths,
                                       state.lengthNodes, kLengthElements, state.lengthLengths);
      length += extra;
    }
    length += kMinMatch;

    uint32_t offset;
    if (slot == 0) {
      offset = r0;
    } else if (slot == 1) {
      offset = r1;
      r1 = r0;
      r0 = offset;
    } else if (slot == 2) {
      offset = r2;
      r2 = r0;
      r0 = offset;
    } else {
      const int extraBits = kExtraBits[slot];
      // Near the end the refill's 49 bits hold a main symbol, a length
      // symbol and a verbatim footer; an aligned footer may need more. Far
      // from it, an aligned footer is extraBits - 3 bits and a symbol of up
      // to 7.
      if constexpr (!kChecked) {
        bits.TopUp(kAligned ? extraBits + 4 : extraBits);
      } else if constexpr (kAligned) {
        bits.Refill();
      }
      if constexpr (kAligned) {
        if (kChecked && extraBits >= 1 && !bits.SymbolAllowed()) return false;
        if (extraBits >= 3) {
          offset = kBaseMinus2[slot] + (bits.Take(extraBits - 3) << 3);
          if (kChecked && !bits.SymbolAllowed()) return false;
          const int aligned =
              TakeSymbol<kAlignedTableBits>(bits, state.alignedTable, state.alignedEntryLengths,
                                            nullptr, 0, state.alignedLengths);
          offset += aligned;
        } else {
          offset = kBaseMinus2[slot] + bits.Take(extraBits);
        }
      } else {
        offset = kBaseMinus2[slot] + bits.Take(extraBits);
      }
      r2 = r1;
      r1 = r0;
      r0 = offset;
    }

    // A match may not leave its run, nor reach before the folder's first
    // byte (the window holds no data of this folder there).
    if (length > runEnd - pos || (!filled && offset - 1 >= pos)) return false;
    if constexpr (kCareful) {
      for (uint32_t end = pos + length; pos < end; ++pos) {
        const uint8_t byte = window[(pos - offset) & mask];
        window[pos] = byte;
        if (pos < kMirrorSize) window[windowSize + pos] = byte;
      }
    } else {
      CopyMatch(window + pos, window + ((pos - offset) & mask), length);
      pos += length;
    }
    return true;
  };

  while (pos < stop) {
    if (!(bits.FarFromEnd() ? step.template operator()<false>()
                            : step.template operator()<true>())) {
      ok = false;
      break;
    }
  }

  reader = bits;
  state.r0 = r0;
  state.r1 = r1;
  state.r2 = r2;
  position = pos;
  return ok;
}

template <bool kAligned>
bool DecodeCompressedRun(LzxState& state, BitReader& reader, uint32_t pos, uint32_t runEnd) {
  if (pos < kMirrorSize && !DecodeCompressed<kAligned, true>(
                               state, reader, pos, std::min(kMirrorSize, runEnd), runEnd)) {
    return false;
  }
  return DecodeCompressed<kAligned, false>(state, reader, pos, runEnd, runEnd);
}

bool DecodeUncompressedRun(LzxState& state, Call& call, uint32_t pos, uint32_t run) {
  if (call.readPos > call.inputSize || call.inputSize - call.readPos < run) return false;
  std::memcpy(state.window + pos, call.input + call.readPos, run);
  if (pos < kMirrorSize) {
    std::memcpy(state.window + state.windowSize + pos, state.window + pos,
                std::min(kMirrorSize - pos, run));
  }
  call.readPos += run;
  return true;
}

// x86 CALL translation: the 32-bit operand after an 0xE8 byte was turned
// from relative to absolute by the compressor; this turns it back.
void TranslateCall(uint8_t* operand, uint32_t current, uint32_t translationSize) {
  // Selected rather than branched on: whether an 0xE8 byte is a call, and
  // which way its target lies, is data.
  const uint32_t value = ReadLittleEndian32(operand);
  const uint32_t outside = 0u - value <= current ? translationSize : 0;
  const uint32_t translated = value + (value < translationSize ? 0u - current : outside);
  std::memcpy(operand, &translated, sizeof translated);
}

// Output bytes scanned for 0xE8 at a time: one bit each of a 64-bit mask.
constexpr uint32_t kScanBlock = 64;

// Copies one block and returns where its 0xE8 bytes are (bit k: byte k).
inline uint64_t CopyBlockFindingCalls(uint8_t* to, const uint8_t* from) {
#if defined(__SSE2__)
  const __m128i opcode = _mm_set1_epi8(static_cast<char>(kCallOpcode));
  uint64_t calls = 0;
  for (uint32_t part = 0; part < kScanBlock / 16; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * part), bytes);
    calls |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, opcode)))}
             << (16 * part);
  }
  return calls;
#else
  std::memcpy(to, from, kScanBlock);
  uint64_t calls = 0;
  for (uint32_t k = 0; k < kScanBlock; ++k) calls |= uint64_t{from[k] == kCallOpcode} << k;
  return calls;
#endif
}

// Copies a call's output from the window and translates the x86 calls in
// it. The 0xE8 bytes are found while the bytes are copied, 64 at a time;
// the calls among 64 bytes are translated once the next 64 are copied,
// since an operand may reach into them. The scan skips the four operand
// bytes after each 0xE8 it translates, and no 0xE8 in the last 10 bytes is
// translated.
void CopyTranslatingCalls(uint8_t* output, const uint8_t* produced, uint32_t length,
                          uint32_t& translationPos, uint32_t translationSize) {
  const uint32_t start = translationPos;
  translationPos = start + length;
  const uint32_t blocks = length / kScanBlock;
  if (blocks == 0) std::memcpy(output, produced, length);
  if (length <= 10) return;
  const uint32_t scanEnd = length - 10;
  uint32_t resume = 0;  // the first byte after the last operand
  uint64_t calls = blocks != 0 ? CopyBlockFindingCalls(output, produced) : 0;
  for (uint32_t block = 0; block < blocks; ++block) {
    const uint32_t base = block * kScanBlock;
    const uint32_t next = base + kScanBlock;
    uint64_t nextCalls = 0;
    if (block + 1 < blocks) {
      nextCalls = CopyBlockFindingCalls(output + next, produced + next);
    } else {
      std::memcpy(output + next, produced + next, length - next);
    }
    if (next > scanEnd) calls &= ~uint64_t{0} >> (next - scanEnd);
    if (resume > base) calls &= ~uint64_t{0} << (resume - base);
    while (calls != 0) {
      const int k = std::countr_zero(calls);
      const uint32_t at = base + static_cast<uint32_t>(k);
      TranslateCall(output + at + 1, start + at, translationSize);
      resume = at + 5;
      calls &= k + 5 < 64 ? ~uint64_t{0} << (k + 5) : 0;
    }
    calls = nextCalls;
  }
  for (uint32_t at = std::max(resume, blocks * kScanBlock); at < scanEnd; ++at) {
    if (output[at] != kCallOpcode) continue;
    TranslateCall(output + at + 1, start + at, translationSize);
    at += 4;
  }
}

bool Decode(LzxState& state, const uint8_t* input, uint32_t inputSize, uint8_t* output,
            uint32_t outputSize) {
  const uint32_t start = state.windowPos;
  // Output blocks are never split at the window's end.
  if (outputSize > state.windowSize - start) return false;
  Call call{input, inputSize, BitReader(input, inputSize), 0};
  if (state.blockType != kBlockUncompressed) call.reader.Start(0);

  uint32_t pos = start;
  uint32_t wanted = outputSize;
  while (wanted > 0) {
    if (state.needHeader && !ReadBlockHeader(state, call)) return false;
    while (state.blockRemaining > 0 && wanted > 0) {
      const uint32_t run = std::min(static_cast<uint32_t>(state.blockRemaining), wanted);
      bool ok;
      switch (state.blockType) {
        case kBlockVerbatim:
          ok = DecodeCompressedRun<false>(state, call.reader, pos, pos + run);
          break;
        case kBlockAligned:
          ok = DecodeCompressedRun<true>(state, call.reader, pos, pos + run);
          break;
        default:
          ok = DecodeUncompressedRun(state, call, pos, run);
          break;
      }
      if (!ok) return false;
      pos += run;
      state.blockRemaining -= static_cast<int32_t>(run);
      wanted -= run;
    }
    if (state.blockRemaining == 0) state.needHeader = true;
  }

  state.windowPos = pos & state.windowMask;
  if (state.windowPos == 0 && outputSize != 0) state.windowFilled = true;
  if (outputSize == 0) return true;
  if (state.translationSize != 0 && state.framesDecoded < kTranslationFrameLimit) {
    CopyTranslatingCalls(output, state.window + start, outputSize, state.translationPos,
                         state.translationSize);
  } else {
    std::memcpy(output, state.window + start, outputSize);
  }
  return true;
}

void ResetState(LzxState& state) {
  std::fill(std::begin(state.mainLengths), std::end(state.mainLengths), uint8_t{0});
  std::fill(std::begin(state.lengthLengths), std::end(state.lengthLengths), uint8_t{0});
  state.r0 = state.r1 = state.r2 = 1;
  state.windowPos = 0;
  state.windowFilled = false;
  state.needHeader = true;
  state.blockRemaining = 0;
  state.blockType = 0;
  state.blockSize = 0;
  state.headerPending = true;
  state.translationSize = 0;
  state.errorFlag = false;
  state.translationPos = 0;
  state.framesDecoded = 0;
}

}  // namespace

DecoderResult LzxCreate(uint32_t* maxBlockSize, const DecoderConfig* config, CabAllocate allocate,
                        CabRelease release, uint32_t* minInputSize, DecoderHandle* handle,
                        const CabFileCallbacks* /*files: not needed to decode*/) {
  *minInputSize = *maxBlockSize + kInputSlack;
  if (handle == nullptr) return DECODER_OK;
  *handle = nullptr;

  const uint32_t windowSize = config->first;
  if (!std::has_single_bit(windowSize) || windowSize < (uint32_t{1} << kMinWindowBits) ||
      windowSize > (uint32_t{1} << kMaxWindowBits)) {
    return DECODER_NO_MEMORY;
  }
  void* handleMemory = allocate(static_cast<uint32_t>(sizeof(LzxHandle)));
  void* stateMemory =
      handleMemory != nullptr ? allocate(static_cast<uint32_t>(sizeof(LzxState))) : nullptr;
  void* window = stateMemory != nullptr ? allocate(windowSize + kWindowExtra) : nullptr;
  if (window == nullptr) {
    if (stateMemory != nullptr) release(stateMemory);
    if (handleMemory != nullptr) release(handleMemory);
    return DECODER_NO_MEMORY;
  }

  auto* state = new (stateMemory) LzxState;
  // Match copies read and write back a few bytes past their end; zeroing
  // once here means those bytes are never indeterminate.
  std::memset(window, 0, windowSize + kWindowExtra);
  state->window = static_cast<uint8_t*>(window);
  state->windowSize = windowSize;
  state->windowMask = windowSize - 1;
  state->slotCount = SlotCount(windowSize);
  state->mainElements = kLiteralCount + 8 * state->slotCount;
  ResetState(*state);
  *handle = new (handleMemory) LzxHandle{kHandleTag, allocate, release, *maxBlockSize, state};
  return DECODER_OK;
}

DecoderResult LzxDecompress(DecoderHandle handle, const uint8_t* input, uint32_t inputSize,
                            uint8_t* output, uint32_t* outputSize) {
  LzxState* state = StateOf(handle);
  if (state == nullptr) return DECODER_BAD_HANDLE;
  if (*outputSize > static_cast<LzxHandle*>(handle)->maxBlockSize) return DECODER_TOO_LARGE;
  const bool ok = Decode(*state, input, inputSize, output, *outputSize);
  ++state->framesDecoded;
  if (ok) return DECODER_OK;
  *outputSize = 0;
  return DECODER_DATA_ERROR;
}

DecoderResult LzxReset(DecoderHandle handle) {
  LzxState* state = StateOf(handle);
  if (state == nullptr) return DECODER_BAD_HANDLE;
  ResetState(*state);
  return DECODER_OK;
}

DecoderResult LzxDestroy(DecoderHandle handle) {
  LzxState* state = StateOf(handle);
  if (state == nullptr) return DECODER_BAD_HANDLE;
  auto* lzx = static_cast<LzxHandle*>(handle);
  CabRelease release = lzx->release;
  release(state->window);
  lzx->tag = 0;
  release(state);
  release(lzx);
  return DECODER_OK;
}

}  // namespace cab
