#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "support/file_contents.h"

extern char** environ;

namespace pellumbra::testing {

namespace {

ChildResult Run(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& setEnvironment, const std::string& folder,
                const std::function<bool()>& killWhen, std::chrono::seconds limit) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : setEnvironment) environment[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText{program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string outputPath = folder + "/.child-output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  ChildResult result;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.exitCode = 127;
    result.output = "cannot start " + program;
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (killWhen && killWhen()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.killed = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(killWhen ? 2 : 10));
  }
  if (WIFEXITED(status)) {
    result.exitCode = static_cast<signed char>(WEXITSTATUS(status));
  } else {
    result.exitCode = 128 + WTERMSIG(status);
  }
  result.output = ReadWholeFile(outputPath);
  std::remove(outputPath.c_str());
  return result;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& setEnvironment,
                     const std::string& folder, std::chrono::seconds limit) {
  return Run(program, args, setEnvironment, folder, nullptr, limit);
}

ChildResult RunChildUntil(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::function<bool()>& killWhen,
                          std::chrono::seconds limit) {
  return Run(program, args, {}, folder, killWhen, limit);
}

}  // namespace pellumbra::testing
