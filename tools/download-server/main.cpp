// pellumbra-download-server --root FOLDER [--port N] [--rate BYTES_PER_SECOND]
//
// Serves FOLDER on http://127.0.0.1:N until it is interrupted or terminated,
// printing one line per request.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/program_help.h"
#include "tools/download-server/download_server.h"

namespace {

constexpr const char* kUsage =
    "usage: pellumbra-download-server --root FOLDER [--port N] [--rate BYTES_PER_SECOND]\n"
    "Serves FOLDER on http://127.0.0.1:N until interrupted, one line per request.\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto code = pellumbra::AnswerHelpOrVersion(argc, argv, kUsage)) return *code;
  std::string root;
  int port = 0;
  size_t rate = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--root") == 0) {
      root = argv[i + 1];
    } else if (std::strcmp(argv[i], "--port") == 0) {
      port = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--rate") == 0) {
      rate = std::strtoul(argv[i + 1], nullptr, 10);
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty() || argc % 2 == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // The signals are taken by sigwait below, on this thread, not by a handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  if (!std::filesystem::is_directory(root)) {
    std::fprintf(stderr, "no folder %s to serve\n", root.c_str());
    return 1;
  }
  pellumbra::DownloadServer server(root);
  server.SetRate(rate);
  server.OnRequest([](const std::string& path, int status) {
    std::printf("GET %s %d\n", path.c_str(), status);
    std::fflush(stdout);
  });
  // A port in the system's range for outgoing connections may still be held
  // by a closed connection for up to a minute.
  for (int attempt = 0; !server.Start(port); ++attempt) {
    if (attempt == 0) std::fprintf(stderr, "waiting for 127.0.0.1:%d to be free\n", port);
    if (attempt == 300) {
      std::fprintf(stderr, "cannot serve on 127.0.0.1:%d\n", port);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  std::printf("serving %s on http://127.0.0.1:%d\n", root.c_str(), server.port());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
