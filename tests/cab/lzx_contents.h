// Contents for compression tests, each made from a seed: text, random
// bytes, x86-like code dense in calls, tables of 8-byte records, data full
// of repeats at a few recurring distances, and a mixture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cab::test {

std::vector<uint8_t> TextContent(size_t size, uint32_t seed);
std::vector<uint8_t> RandomContent(size_t size, uint32_t seed);
// Instructions and calls (0xE8 and a relative target) to a few dozen
// functions; at every frame boundary calls sit in the last bytes of the
// frame and across the boundary, and an operand holds 0xE8 bytes.
std::vector<uint8_t> X86Content(size_t size, uint32_t seed);
// A table of random 8-byte records, then records picked from it: matches
// whose distances are multiples of 8.
std::vector<uint8_t> RecordContent(size_t size, uint32_t seed);
// Each byte mostly repeats the one a stride back, the stride switching
// among three values.
std::vector<uint8_t> RepeatedOffsetContent(size_t size, uint32_t seed);
// Text, random bytes, text.
std::vector<uint8_t> MixedContent(uint32_t seed);

}  // namespace cab::test
