// Every program of the simulated PC answers --help and --version on
// standard output with exit code 0; handheld plug takes a ready profile's
// name and says why a profile cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

using testing::ChildResult;
using testing::RunChild;
constexpr auto kLimit = std::chrono::seconds(20);

struct ProgramCase {
  const char* name;
  const char* path;
  const char* program;  // as it names itself
};

class ProgramHelpTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramHelpTest, AnswersHelpAndVersion) {
  testing::TempFolder folder;
  const ChildResult help =
      RunChild(GetParam().path, {"--help"}, {}, folder.path().string(), kLimit);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("usage: " + std::string(GetParam().program), 0), 0u) << help.output;
  const ChildResult version =
      RunChild(GetParam().path, {"--version"}, {}, folder.path().string(), kLimit);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, std::string(GetParam().program) + " " + PELLUMBRA_VERSION + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramHelpTest,
    ::testing::Values(ProgramCase{"Setup", PELLUMBRA_SETUP_PROGRAM, "pellumbra-setup"},
                      ProgramCase{"Handheld", PELLUMBRA_HANDHELD_PROGRAM, "handheld"},
                      ProgramCase{"AppManager", PELLUMBRA_APPMANAGER_PROGRAM,
                                  "pellumbra-appmanager"},
                      ProgramCase{"DownloadServer", PELLUMBRA_DOWNLOAD_SERVER_PROGRAM,
                                  "pellumbra-download-server"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(HandheldTest, PlugTakesAReadyProfilesNameAndSaysWhyAProfileCannotBeRead) {
  testing::TempFolder folder;
  const std::map<std::string, std::string> pc = {{"PELLUMBRA_SIMULATION", folder.Path("pc")}};
  const ChildResult plugged = RunChild(PELLUMBRA_HANDHELD_PROGRAM, {"plug", "wm5-pocket-pc"}, pc,
                                       folder.path().string(), kLimit);
  EXPECT_EQ(plugged.exitCode, 0) << plugged.output;
  const ChildResult status =
      RunChild(PELLUMBRA_HANDHELD_PROGRAM, {"status"}, pc, folder.path().string(), kLimit);
  EXPECT_NE(status.output.find("Vendor WM5 Pocket PC"), std::string::npos) << status.output;
  const ChildResult missing = RunChild(PELLUMBRA_HANDHELD_PROGRAM, {"plug", "no-such-handheld"}, pc,
                                       folder.path().string(), kLimit);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("no-such-handheld.txt: No such file or directory"),
            std::string::npos)
      << missing.output;
}

}  // namespace
}  // namespace pellumbra
