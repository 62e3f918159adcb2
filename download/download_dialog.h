// The download progress dialog (template 106): starts the fetch worker once
// it is on the screen, shows the source, a progress bar and the time left,
// lets the user cancel, and ends when the worker has ended. RunModal
// returns Ok only when the file arrived completely.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/user_interface.h"
#include "ui/texts.h"

namespace pellumbra {

constexpr int kDownloadTemplate = 106;
constexpr int kDownloadIcon = 101;
constexpr int kControlProgressBar = 1005;
constexpr int kControlSource = 1006;
constexpr int kControlTimeLeft = 1007;
constexpr int kControlDeviceLine = 1008;

// Posted by the dialog to itself, so that the worker starts only once the
// dialog is on the screen.
constexpr int kStartCommand = 32772;
// Posted by the worker per block: bytes received so far, expected size.
constexpr unsigned kProgressMessage = 1171;
// Posted by the worker as its last act.
constexpr int kCompletionCommand = 1;

constexpr size_t kLocalPathLimit = 259;
constexpr size_t kDeviceLabelLimit = 259;

// What a download needs of the platform. The worker thread uses all three.
struct DownloadServices {
  const Texts& texts;
  HttpClient& http;
  FileSystem& files;
};

class DownloadDialog : public DialogController {
 public:
  // deviceLabel names the handheld in the dialog's first line; empty hides
  // the line. It is cut to kDeviceLabelLimit characters.
  DownloadDialog(const DownloadServices& services, std::string url, std::string localPath,
                 std::string deviceLabel = {});

  // Ok when the file arrived, Cancel when the download failed or was
  // cancelled, NotShown when the dialog cannot be shown.
  DialogResult RunModal(Window* owner);

  int TemplateId() const override { return kDownloadTemplate; }
  void OnInit(Window& window) override;
  void OnCommand(Window& window, int command, int notifyCode) override;
  void OnMessage(Window& window, unsigned message, uintptr_t first, intptr_t second) override;

  // Shared with the worker thread.
  const DownloadServices& services() const { return services_; }
  const std::string& url() const { return url_; }
  const std::string& localPath() const { return localPath_; }
  Window& window() const { return *window_; }
  uint32_t expectedSize() const { return expectedSize_.load(std::memory_order_acquire); }
  // The worker stores the server's length before its first progress report.
  void SetExpectedSize(uint32_t size) { expectedSize_.store(size, std::memory_order_release); }

 private:
  void StartWorker(Window& window);
  void ShowProgress(Window& window, uint32_t done);
  std::string TimeLeftText(uint32_t elapsed, uint32_t done) const;
  void Finish(Window& window);
  void Cancel(Window& window);
  // Waits for the worker while dispatching; its exit code, or -1 when the
  // wait failed.
  int AwaitWorker(Window& window);

  DownloadServices services_;
  std::string url_;
  std::string localPath_;
  std::string deviceLabel_;
  std::atomic<uint32_t> expectedSize_{0};
  Window* window_ = nullptr;
  std::unique_ptr<WorkerThread> workerThread_;
  bool awaitingWorker_ = false;
  // While the cancel question is open the dialog stays on the screen: a
  // completion notice waits for the answer.
  bool asking_ = false;
  bool completedWhileAsking_ = false;
  uint32_t startTick_ = 0;  // 0 = no report yet in this download
};

}  // namespace pellumbra
