// The setup program itself on the terminal, answered from a script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <map>
#include <string>

#include "support/shell_command.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

// Adjacent literals are joined at compile time, so PELLUMBRA_BINARY_DIR must itself be defined as
// a quoted string.
constexpr const char* kProgram = PELLUMBRA_BINARY_DIR "/programs/pellumbra-setup";

// exitCode is the signed reading RunSetup makes: an exit status of 255 is stored as -1.
struct SetupRun {
  int exitCode;
  std::string out, err;
};

// TMPDIR and HOME are the test's folder unless environment says otherwise.
SetupRun RunSetup(const testing::TempFolder& folder, const std::string& locale,
                  const std::string& answers,
                  const std::map<std::string, std::string>& environment = {}) {
  using testing::ShellQuote;
  // The script lies in the test's own folder, so that folder has to outlive the run.
  const std::string script = folder.Write("answers.txt", answers);
  // LC_ALL and LC_MESSAGES outrank LANG, so values inherited from the caller's shell would change
  // the language the tests expect.
  std::string command = "env -u LC_ALL -u LC_MESSAGES -u XDG_RUNTIME_DIR LANG=" + locale +
                        " PELLUMBRA_SIMULATION=" + ShellQuote(folder.Path("pc")) +
                        " PELLUMBRA_ANSWERS=" + ShellQuote(script) +
                        " TMPDIR=" + ShellQuote(folder.path().string()) +
                        " HOME=" + ShellQuote(folder.path().string());
  // env applies its assignments from left to right, so an entry here replaces a default of the
  // same name, as the TMPDIR tests need. Values are quoted but names are not: a name has to be a
  // plain word.
  for (const auto& [name, value] : environment) command += " " + name + "=" + ShellQuote(value);
  // With its input at the end from the start, the program cannot sit waiting for a key.
  const testing::ShellRun run =
      testing::RunShell(command + " " + testing::ShellQuote(kProgram) + " </dev/null");
  // The shell sees an exit status from 0 to 255, and the narrowing to eight signed bits turns 255
  // back into -1. A negative result from RunShell becomes 99, so that it cannot pass for the -1
  // most tests expect.
  return {run.exitCode < 0 ? 99 : static_cast<int8_t>(run.exitCode), run.out, run.err};
}

// The parameter goes into the shell command unquoted, so each value must be a single word without
// shell characters.
class SetupProgramArgumentTest : public ::testing::TestWithParam<const char*> {};

// Whatever the argument, it starts no run: the program takes none but
// --help and --version.
TEST_P(SetupProgramArgumentTest, AnUnknownOneIsRefusedWithAPointerToHelp) {
  testing::TempFolder folder;
  const testing::ShellRun run =
      testing::RunShell("env PELLUMBRA_SIMULATION=" + testing::ShellQuote(folder.Path("pc")) + " " +
                        testing::ShellQuote(kProgram) + " " + GetParam() + " </dev/null");
  // This test calls RunShell itself, so the status is not narrowed to a signed value here.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("unknown argument '" + std::string(GetParam()) + "'"), std::string::npos);
  EXPECT_NE(run.err.find("pellumbra-setup --help"), std::string::npos);
  // The test never makes the simulated computer's folder, so its absence shows that the program
  // stopped before setting one up.
  EXPECT_FALSE(std::filesystem::exists(folder.Path("pc")));
}

// Test names may hold only letters, digits and underscores, so "-V" cannot name itself. The names
// go by position and must follow the order of the values; a fourth value would also be called
// "Word", and GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Arguments, SetupProgramArgumentTest,
                         ::testing::Values("-V", "--bogus", "foo"), [](const auto& paramInfo) {
                           return paramInfo.index == 0   ? std::string("ShortOption")
                                  : paramInfo.index == 1 ? std::string("LongOption")
                                                         : std::string("Word");
                         });

// One way of declining in one language: answer is the whole answer script, and the last two fields
// are what the program must print in that locale.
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
  // The licence text is expected in English in all three locales; only the title and the closing
  // line vary by case.
  EXPECT_NE(run.out.find("one copy of Pellumbra(TM) on each"), std::string::npos);
  // The newline in front makes the match a whole line, so the sentence cannot pass as the tail of
  // a longer one.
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
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The script has an answer for a box, but the licence dialog comes first. The entry does not
// match, so it is not used up, and the message quotes it as the next one.
TEST(SetupProgramTest, AMissingAnswerIsReportedAndTakenAsCancel) {
  testing::TempFolder folder;
  SetupRun run = RunSetup(folder, "en_US.UTF-8", "box ok\n");
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_NE(run.err.find("answer script: dialog 136: no answer for it (next: box ok)"),
            std::string::npos)
      << run.err;
}

// Has to give the same name as the program does: for effective user 1000 it ends in
// pellumbra-setup-1000.
std::string PrivateFolder(const testing::TempFolder& folder) {
  return folder.Path("pellumbra-setup-" + std::to_string(::geteuid()));
}

// Starts the program on the terminal with nobody answering: it waits at the
// licence for as long as the returned pipe stays open.
pid_t StartWaitingRun(const testing::TempFolder& folder, int& input) {
  // Index 0 is the end to read from, index 1 the end to write to.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing is ever written to the pipe, so a read in the child blocks instead of reporting the
  // end of input.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
  // If the child kept a copy of the writing end, closing the test's copy would never end its
  // input.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // This is the child's whole environment. It has no PELLUMBRA_ANSWERS, so no script answers the
  // licence, while TMPDIR and HOME match those of RunSetup, so that both runs meet at the same
  // lock.
  std::vector<std::string> environment = {
      "LANG=en_US.UTF-8", "PATH=/usr/bin:/bin", "PELLUMBRA_SIMULATION=" + folder.Path("pc"),
      "TMPDIR=" + folder.path().string(), "HOME=" + folder.path().string()};
  // The pointers lead into the strings of environment, which must stay unchanged until posix_spawn
  // has returned.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(kProgram), nullptr};
  pid_t pid = -1;
  // posix_spawn returns an error number and may leave pid undefined when it fails, hence the reset
  // to -1.
  if (posix_spawn(&pid, kProgram, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[0]);
  // The caller owns this end and has to close it.
  input = pipeEnds[1];
  return pid;
}

// True once a run holds the lock of the user's setup runs.
bool WaitForHeldLock(const std::string& lockFile) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // Opened without O_CREAT: while the file does not exist yet the loop just tries again, and the
    // probe never creates it.
    int fd = ::open(lockFile.c_str(), O_RDONLY);
    if (fd >= 0) {
      // A refused lock means that another process has it. If the probe gets the lock, closing the
      // descriptor gives it up at once.
      const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      ::close(fd);
      if (held) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(SetupProgramTest, ASecondRunWhileOneIsRunningSaysSoAndEndsWithMinusOne) {
  testing::TempFolder folder;
  int input = -1;
  const pid_t first = StartWaitingRun(folder, input);
  ASSERT_GT(first, 0);
  // Without this wait the second run could reach the lock first and show the licence itself.
  const bool held = WaitForHeldLock(PrivateFolder(folder) + "/setup.lock");
  SetupRun second = RunSetup(folder, "en_US.UTF-8", "box ok\n");
  ::kill(first, SIGTERM);
  ::close(input);
  ::waitpid(first, nullptr, 0);
  // Checked only after the first run has been ended and reaped, because a failed ASSERT leaves the
  // function and would leave that process behind.
  ASSERT_TRUE(held) << "the first run never took the lock";

  EXPECT_EQ(second.exitCode, -1);
  EXPECT_NE(second.out.find("Another Pellumbra(TM) Setup is already running."), std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("License Agreement"), std::string::npos) << "no dialog of its own";

  // With the first run gone, the next one starts as usual.
  SetupRun third = RunSetup(folder, "en_US.UTF-8", "dialog 136 press 2\n");
  EXPECT_EQ(third.exitCode, -1);
  EXPECT_NE(third.out.find("License Agreement"), std::string::npos) << third.out;
}

TEST(SetupProgramTest, ATemporaryFolderOpenToOthersStopsTheRunBeforeItStarts) {
  testing::TempFolder folder;
  namespace fs = std::filesystem;
  fs::create_directory(PrivateFolder(folder));
  // Set explicitly, since the umask can take rights away from a newly created folder.
  fs::permissions(PrivateFolder(folder), fs::perms::all);
  SetupRun run = RunSetup(folder, "en_US.UTF-8", "box ok\n");
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_NE(run.out.find("Failed to create file " + PrivateFolder(folder) + "/. Error 5. "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("License Agreement"), std::string::npos);
  // Not even a lock file may be left in a folder that others can write to.
  EXPECT_TRUE(fs::is_empty(PrivateFolder(folder)));
}

TEST(SetupProgramTest, WithoutATemporaryFolderTheRunStopsBeforeItStarts) {
  testing::TempFolder folder;
  const std::string missing = folder.Path("no such folder");
  // The path contains spaces, so it also depends on the quoting in RunSetup.
  SetupRun run = RunSetup(folder, "en_US.UTF-8", "box ok\n", {{"TMPDIR", missing}});
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_NE(run.out.find("Failed to create file " + missing + "/pellumbra-setup-" +
                         std::to_string(::geteuid()) + "/. Error 2. "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("License Agreement"), std::string::npos);
}

TEST(SetupProgramTest, ATemporaryFolderTooLongForTheRunsPathsStopsTheRun) {
  testing::TempFolder folder;
  // Two names of 150 characters, because a single name of 300 would exceed the usual limit of 255
  // bytes. Together with the slash they add 301 characters to the test folder's path.
  const std::string deep = folder.Path(std::string(150, 'a') + "/" + std::string(150, 'b'));
  // The folder really exists, so the refusal comes from the length of the path and not from a
  // missing folder.
  std::filesystem::create_directories(deep);
  SetupRun run = RunSetup(folder, "en_US.UTF-8", "box ok\n", {{"TMPDIR", deep}});
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_NE(run.out.find("/pellumbra-setup-" + std::to_string(::geteuid()) + "/. Error 206. "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("License Agreement"), std::string::npos);
}

// Another user's folder at the user's name: each run takes a fresh folder of
// its own, and the lock in the user's home still keeps a second run out.
TEST(SetupProgramTest, AnotherUsersFolderAtTheNameLeavesOneRunAtATime) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  testing::TempFolder folder;
  namespace fs = std::filesystem;
  fs::create_directory(PrivateFolder(folder));
  // Any owner other than root will do, since the tests run as root from here on.
  ASSERT_EQ(::chown(PrivateFolder(folder).c_str(), 65534, 65534), 0);
  int input = -1;
  const pid_t first = StartWaitingRun(folder, input);
  ASSERT_GT(first, 0);
  // HOME is the test's folder in both helpers, so the lock appears directly inside it.
  const bool held = WaitForHeldLock(folder.Path(".pellumbra-setup.lock"));
  SetupRun second = RunSetup(folder, "en_US.UTF-8", "box ok\n");
  ::kill(first, SIGTERM);
  ::close(input);
  ::waitpid(first, nullptr, 0);
  ASSERT_TRUE(held) << "the first run never took the lock";
  EXPECT_NE(second.out.find("Another Pellumbra(TM) Setup is already running."), std::string::npos)
      << second.out;

  SetupRun third = RunSetup(folder, "en_US.UTF-8", "dialog 136 press 2\n");
  EXPECT_NE(third.out.find("License Agreement"), std::string::npos) << third.out;
  // Root could write here regardless of the owner, so an empty folder shows that the runs kept out
  // of it by choice.
  EXPECT_TRUE(fs::is_empty(PrivateFolder(folder)));
}

}  // namespace
}  // namespace pellumbra
