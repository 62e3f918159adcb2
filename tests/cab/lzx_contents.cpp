#include "lzx_contents.h"

#include <array>
#include <random>
#include <string>

namespace cab::test {

std::vector<uint8_t> TextContent(size_t size, uint32_t seed) {
  static const std::array<std::string, 24> kWords = {
      "the",   "cabinet", "of",    "files", "window", "and",  "a",      "block",
      "frame", "is",      "tree",  "match", "offset", "to",   "setup",  "device",
      "in",    "player",  "media", "with",  "length", "data", "reader", "writer"};
  std::mt19937 random(seed);
  std::vector<uint8_t> text;
  text.reserve(size + 16);
  while (text.size() < size) {
    // Low word numbers come far more often, as in prose.
    const size_t word = std::min<size_t>(random() % 24, random() % 24);
    text.insert(text.end(), kWords[word].begin(), kWords[word].end());
    text.push_back(random() % 11 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

std::vector<uint8_t> RandomContent(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  return data;
}

std::vector<uint8_t> X86Content(size_t size, uint32_t seed) {
  static const std::array<std::vector<uint8_t>, 8> kInstructions = {{
      {0x55, 0x8B, 0xEC},
      {0x83, 0xEC, 0x10},
      {0x8B, 0x45, 0x08},
      {0x89, 0x45, 0xFC},
      {0x33, 0xC0},
      {0x5D, 0xC3},
      {0x6A, 0x00},
      {0x85, 0xC0, 0x74, 0x05},
  }};
  std::mt19937 random(seed);
  std::vector<uint32_t> functions(48);
  for (uint32_t& function : functions) function = static_cast<uint32_t>(random() % (size + 1));
  std::vector<uint8_t> code;
  code.reserve(size + 16);
  auto call = [&](size_t at, uint32_t target) {
    const uint32_t relative = target - static_cast<uint32_t>(at + 5);
    code[at] = 0xE8;
    for (int k = 0; k < 4; ++k) code[at + 1 + k] = static_cast<uint8_t>(relative >> (8 * k));
  };
  while (code.size() < size) {
    if (random() % 4 == 0) {
      code.resize(code.size() + 5);
      call(code.size() - 5, functions[random() % functions.size()]);
    } else {
      const std::vector<uint8_t>& instruction = kInstructions[random() % kInstructions.size()];
      code.insert(code.end(), instruction.begin(), instruction.end());
    }
  }
  code.resize(size + 4);
  constexpr size_t kFrame = 32768;
  for (size_t boundary = kFrame; boundary + 4 < code.size(); boundary += kFrame) {
    // 0xE8 operands that hold 0xE8 bytes themselves.
    for (size_t at = boundary - 40; at < boundary - 34; ++at) code[at] = 0xE8;
    call(boundary - 15, functions[0]);  // the last call of the frame translated
    call(boundary - 10, functions[1]);  // the first not translated
    call(boundary - 2, functions[2]);   // an operand across the boundary
  }
  code.resize(size);
  return code;
}

std::vector<uint8_t> RecordContent(size_t size, uint32_t seed) {
  std::vector<uint8_t> table = RandomContent(8 * 2048, seed);
  std::mt19937 random(seed + 1);
  std::vector<uint8_t> data(table);
  while (data.size() < size) {
    const size_t record = 8 * (random() % 2048);
    data.insert(data.end(), table.begin() + static_cast<std::ptrdiff_t>(record),
                table.begin() + static_cast<std::ptrdiff_t>(record + 8));
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> RepeatedOffsetContent(size_t size, uint32_t seed) {
  static const std::array<size_t, 3> kStrides = {12, 40, 96};
  std::mt19937 random(seed);
  std::vector<uint8_t> data = RandomContent(96, seed);
  data.reserve(size);
  size_t stride = kStrides[0];
  while (data.size() < size) {
    if (random() % 64 == 0) stride = kStrides[random() % 3];
    data.push_back(random() % 16 == 0 ? static_cast<uint8_t>(random())
                                      : data[data.size() - stride]);
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> MixedContent(uint32_t seed) {
  std::vector<uint8_t> data = TextContent(100000, seed);
  const std::vector<uint8_t> noise = RandomContent(70000, seed + 1);
  const std::vector<uint8_t> more = TextContent(100000, seed + 2);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), more.begin(), more.end());
  return data;
}

}  // namespace cab::test
