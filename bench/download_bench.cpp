// The download path as the setup program runs it (dialog, worker, HTTP
// client, file), headless, for timing beside other clients:
//   download_bench serve BYTES   serves /big.cab of BYTES bytes on a free
//                                loopback port, prints the port, runs until
//                                stdin ends
//   download_bench fetch URL OUT downloads URL into OUT; exit code 0 on success
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "download/download_dialog.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"
#include "platform/posix/posix_resources.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/terminal/terminal_ui.h"
#include "ui/texts.h"

namespace {

int Serve(size_t size) {
  std::vector<char> pattern(1 << 20);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 131 + (i >> 10));
  httplib::Server server;
  server.Get("/big.cab", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               const size_t at = offset % pattern.size();
                               const size_t n = std::min(length, pattern.size() - at);
                               return sink.write(pattern.data() + at, n);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread listener([&] { server.listen_after_bind(); });
  std::cout << port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  listener.join();
  return 0;
}

// Through the terminal front end as the program runs with its output
// redirected: no terminal, nothing to read, the screen discarded.
int Fetch(const std::string& url, const std::string& out) {
  using namespace pellumbra;
  PosixSystem system;
  PosixResources resources(system);
  PosixHttpClient http;
  PosixFileSystem files;
  std::FILE* in = std::fopen("/dev/null", "r");
  std::FILE* screen = std::fopen("/dev/null", "w");
  if (in == nullptr || screen == nullptr) return 1;
  DialogResult result = DialogResult::NotShown;
  {
    TerminalUi ui(in, screen, nullptr, resources.slot());
    Texts texts(resources, ui, system);
    DownloadDialog dialog({texts, http, files}, url, out);
    result = dialog.RunModal(nullptr);
  }
  std::fclose(in);
  std::fclose(screen);
  return result == DialogResult::Ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return Serve(std::strtoull(argv[2], nullptr, 10));
  if (mode == "fetch" && argc == 4) return Fetch(argv[2], argv[3]);
  std::fprintf(stderr, "usage: download_bench serve BYTES | fetch URL OUT\n");
  return 2;
}
