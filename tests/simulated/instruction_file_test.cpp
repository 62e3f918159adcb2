/*
 * Passes instruction texts straight to ParseInstructions, with no file or child process involved.
 * The parser works in two steps: Component in [CEAppManager] names a second section, and CabFiles
 * in that section lists the cabinets. Good texts must yield the parsed values, and bad ones must
 * yield no result and a message in the caller's string that tells which step failed.
 */
#include "simulated/appmanager/instruction_file.h"

#include <gtest/gtest.h>

#include "app/app_manager.h"

namespace pellumbra {
namespace {

// Ties the parser to the setup's own writer: a change to the format on one side alone fails here.
TEST(InstructionFileTest, ReadsTheFileTheSetupWrites) {
  std::string error;
  const auto instructions = ParseInstructions(AppManagerInstructions("Pellumbra.cab"), error);
  ASSERT_TRUE(instructions) << error;
  EXPECT_EQ(instructions->component, "Pellumbra");
  EXPECT_EQ(instructions->description, "Pellumbra");
  EXPECT_EQ(instructions->cabinets, std::vector<std::string>{"Pellumbra.cab"});
}

TEST(InstructionFileTest, ListsSeveralCabinetsAndIgnoresLetterCaseOfNames) {
  std::string error;
  // Component says "Player" and the section says [PLAYER], and they still match. The list
  // "one.cab, two.CAB ," gives two names: blanks are trimmed, the trailing comma adds no entry and
  // the case of the values is kept. Plain LF line ends, blank lines and comment lines are
  // accepted.
  const auto instructions = ParseInstructions(
      "[ceappmanager]\nVERSION=1.0\ncomponent=Player\n\n; the player\n[PLAYER]\n"
      "cabfiles=one.cab, two.CAB ,\n",
      error);
  ASSERT_TRUE(instructions) << error;
  EXPECT_EQ(instructions->component, "Player");
  EXPECT_EQ(instructions->cabinets, (std::vector<std::string>{"one.cab", "two.CAB"}));
}

struct BadFileCase {
  const char* name;
  const char* text;
  const char* error;
};

class BadInstructionFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadInstructionFileTest, SaysWhatIsMissing) {
  std::string error;
  EXPECT_FALSE(ParseInstructions(GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

// A setting counts only in its proper section. A Component ahead of any section header is not
// seen, nor is a CabFiles that stands in [CEAppManager]. The list ", " has only empty entries and
// counts as no list.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInstructionFileTest,
    ::testing::Values(BadFileCase{"Empty", "", "the [CEAppManager] section names no Component"},
                      BadFileCase{"ComponentOutsideItsSection",
                                  "Component = Pellumbra\r\n[Pellumbra]\r\n"
                                  "CabFiles = Pellumbra.cab",
                                  "the [CEAppManager] section names no Component"},
                      BadFileCase{"NoComponentSection",
                                  "[CEAppManager]\r\nComponent = Pellumbra\r\n"
                                  "CabFiles = Pellumbra.cab",
                                  "the [Pellumbra] section lists no CabFiles"},
                      BadFileCase{"EmptyCabinetList",
                                  "[CEAppManager]\r\nComponent = Pellumbra\r\n"
                                  "[Pellumbra]\r\nCabFiles = , ",
                                  "the [Pellumbra] section lists no CabFiles"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
