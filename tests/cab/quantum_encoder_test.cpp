// The Quantum encoder's settings: what it refuses, and the folder type word
// it declares. What it writes is judged by the round trips of the writer's
// tests, through our reader and the peer readers.
#include "cab/quantum/quantum_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "cab/decoders.h"

namespace cab {
namespace {

struct ChoiceCase {
  const char* name;
  int windowBits;
  int level;
  uint16_t typeWord;  // 0: refused
};

class QuantumEncoderChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(QuantumEncoderChoiceTest, TypeWordHoldsWindowAndLevelOrTheChoiceIsRefused) {
  const ChoiceCase& c = GetParam();
  std::string error;
  auto encoder = CreateQuantumEncoder({CompressionMethod::Quantum, c.windowBits, c.level}, error);
  if (c.typeWord == 0) {
    EXPECT_EQ(encoder, nullptr);
    EXPECT_FALSE(error.empty());
    return;
  }
  ASSERT_NE(encoder, nullptr) << error;
  EXPECT_EQ(encoder->TypeWord(), c.typeWord);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, QuantumEncoderChoiceTest,
    ::testing::Values(ChoiceCase{"Window9", 9, 0, 0}, ChoiceCase{"Window22", 22, 0, 0},
                      ChoiceCase{"LevelBelowRange", 15, -1, 0}, ChoiceCase{"Level10", 15, 10, 0},
                      ChoiceCase{"Window10DefaultLevel", 10, 0, 0x0A42},
                      ChoiceCase{"Window21Fastest", 21, 1, 0x1512},
                      ChoiceCase{"Window15Level7", 15, 7, 0x0F72},
                      ChoiceCase{"Window21Level9IsBest", 21, 9, 0x1572}),
    [](const ::testing::TestParamInfo<ChoiceCase>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace cab
