// Runs a DownloadDialog as a modal loop would, over a fake window that
// records every posted progress report.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/download_dialog.h"
#include "support/fake_platform.h"
#include "support/fake_window.h"
#include "support/temp_folder.h"

namespace pellumbra::testing {

struct ProgressReport {
  uint32_t received;
  uint32_t expected;
};

class RecordingWindow : public FakeWindow {
 public:
  void PostMessage(unsigned message, uintptr_t first, intptr_t second) override {
    if (message == kProgressMessage) {
      std::lock_guard<std::mutex> lock(reportsMutex_);
      reports_.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(second)});
    }
    FakeWindow::PostMessage(message, first, second);
  }
  std::vector<ProgressReport> Reports() const {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    return reports_;
  }

 private:
  mutable std::mutex reportsMutex_;
  std::vector<ProgressReport> reports_;
};

// The dialog's modal loop: its start, then every posted message until it
// has ended. afterEach runs after each dispatched message.
inline DialogResult RunDialogLoop(RecordingWindow& window, DialogController& dialog,
                                  const std::function<void()>& afterEach = {}) {
  window.Attach(&dialog);
  window.Init();
  while (window.IsOpen()) {
    if (!window.DispatchOne()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    if (afterEach) afterEach();
  }
  return window.result;
}

}  // namespace pellumbra::testing
