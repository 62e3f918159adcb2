// An httplib server that no client can hold for long: each connection
// carries one request, whose head must arrive by a deadline; every send waits
// at most a while for the client to take it; a fixed pool of workers serves
// the connections, and a connection beyond the limit is answered 503 and
// closed by the accepting thread, which never waits on a client.
#pragma once

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <set>

#include "tools/download-server/download_server.h"

namespace pellumbra {

class BoundedHttpServer : public httplib::Server {
 public:
  explicit BoundedHttpServer(const DownloadServerLimits& limits);

  // Ends every open connection at once, and those still waiting for a
  // worker as they come to one; for after stop().
  void DropConnections();

 private:
  class WorkerPool;

  bool process_and_close_socket(socket_t sock) override;

  DownloadServerLimits limits_;
  std::mutex mutex_;
  std::set<socket_t> open_;
  std::atomic<bool> dropping_{false};
};

}  // namespace pellumbra
