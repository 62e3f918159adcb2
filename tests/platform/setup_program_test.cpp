// The setup program itself on the terminal, answered from a script.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace pellumbra {
namespace {

constexpr const char* kProgram = PELLUMBRA_BINARY_DIR "/platform/pellumbra-setup";

struct SetupRun {
  int exitCode;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

SetupRun RunSetup(const testing::TempFolder& folder, const std::string& locale,
             const std::string& answers) {
  const std::string script = folder.Write("answers.txt", answers);
  const std::string command = "env -u LC_ALL -u LC_MESSAGES LANG=" + locale +
                              " PELLUMBRA_SIMULATION=" + folder.Path("pc") +
                              " PELLUMBRA_ANSWERS=" + script + " TMPDIR=" + folder.path().string() +
                              " " + kProgram + " </dev/null >" + folder.Path("out") + " 2>" +
                              folder.Path("err");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : 99,
          ReadAll(folder.Path("out")), ReadAll(folder.Path("err"))};
}

struct DeclineCase {
  const char* name;
  const char* locale;
  const char* answer;
  const char* title;
  const char* nothingInstalled;
};

class SetupProgramLicenceTest : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(SetupProgramLicenceTest, DecliningTheLicenceEndsTheRunWithMinusOne) {
  testing::TempFolder folder;
  SetupRun run = RunSetup(folder, GetParam().locale, GetParam().answer);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(GetParam().title), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("one copy of Pellumbra(TM) on each"), std::string::npos);
  const std::string last = "\n" + std::string(GetParam().nothingInstalled) + "\n";
  EXPECT_TRUE(run.out.size() >= last.size() && run.out.ends_with(last)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SetupProgramLicenceTest,
    ::testing::Values(
        DeclineCase{"CancelInEnglish", "en_US.UTF-8", "dialog 136 press 2\n",
                    "== Pellumbra(TM) License Agreement ==\n", "Nothing was installed."},
        DeclineCase{"EscapeInGerman", "de_DE.UTF-8", "dialog 136 esc\n",
                    "== Pellumbra(TM)-Lizenzvertrag ==\n", "Es wurde nichts installiert."},
        DeclineCase{"CancelInFrench", "fr_FR.UTF-8", "# the licence\ndialog 136 press 2\n",
                    "== Contrat de licence de Pellumbra(TM) ==\n", "Rien n’a été installé."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupProgramTest, AMissingAnswerIsReportedAndTakenAsCancel) {
  testing::TempFolder folder;
  SetupRun run = RunSetup(folder, "en_US.UTF-8", "box ok\n");
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_NE(run.err.find("answer script: dialog 136: no answer for it (next: box ok)"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace pellumbra
