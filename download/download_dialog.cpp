#include "download/download_dialog.h"

#include "download/download_worker.h"

#include <utility>

namespace pellumbra {

DownloadDialog::DownloadDialog(const DownloadServices& services, std::string url,
                               std::string localPath, std::string deviceLabel)
    : services_(services),
      url_(std::move(url)),
      localPath_(std::move(localPath)),
      deviceLabel_(TruncateText(std::move(deviceLabel), kDeviceLabelLimit)) {}

DialogResult DownloadDialog::RunModal(Window* owner) {
  return services_.texts.ui().RunModal(*this, owner);
}

void DownloadDialog::OnInit(Window& window) {
  const Texts& texts = services_.texts;
  window_ = &window;
  startTick_ = 0;
  window.CentreOverOwner();
  window.SetIcons(kDownloadIcon);
  window.AddTopmostStyle();
  texts.ApplyProductToTitle(window);
  if (deviceLabel_.empty())
    window.ShowControl(kControlDeviceLine, false);
  else
    texts.FormatControlText(window, kControlDeviceLine, {texts.ProductName(), deviceLabel_});
  window.PostCommand(kStartCommand);
}

void DownloadDialog::OnCommand(Window& window, int command, int notifyCode) {
  (void)notifyCode;
  switch (command) {
    case kStartCommand:
      StartWorker(window);
      break;
    case kCompletionCommand:
      Finish(window);
      break;
    case kIdCancel:
      Cancel(window);
      break;
    default:
      break;
  }
}

void DownloadDialog::OnMessage(Window& window, unsigned message, uintptr_t first, intptr_t second) {
  (void)second;  // the dialog reads the expected size itself
  if (message == kProgressMessage) ShowProgress(window, static_cast<uint32_t>(first));
}

void DownloadDialog::StartWorker(Window& window) {
  if (workerThread_) return;
  const Texts& texts = services_.texts;
  window.SetText(kControlSource, FormatText(texts.Text(kStrDownloadingFrom), {url_}));
  // Without a worker the dialog stays open until the user cancels.
  std::unique_ptr<WorkerThread> thread = texts.ui().CreateWorkerThread();
  if (thread && thread->Start([this] { return DownloadWorker(*this); }))
    workerThread_ = std::move(thread);
}

void DownloadDialog::ShowProgress(Window& window, uint32_t done) {
  window.SetProgressPosition(kControlProgressBar, done);
  const uint32_t now = services_.texts.ui().TickCount();
  if (startTick_ == 0) {
    startTick_ = now;  // the first report shows no time
    return;
  }
  const uint32_t elapsed = now - startTick_;
  if (elapsed == 0) return;
  std::string text = TimeLeftText(elapsed, done);
  if (!EqualsIgnoringCase(TruncateText(window.GetText(kControlTimeLeft), kWindowTextLimit), text))
    window.SetText(kControlTimeLeft, text);
}

std::string DownloadDialog::TimeLeftText(uint32_t elapsed, uint32_t done) const {
  const uint32_t expected = expectedSize();
  // Without a length, or past it, there is nothing to estimate from.
  if (expected == 0 || done == 0 || done > expected) return {};
  const uint32_t remaining = expected - done;
  const uint64_t millisecondsLeft = static_cast<uint64_t>(elapsed) * remaining / done;
  const uint32_t seconds = static_cast<uint32_t>(millisecondsLeft / 1000);
  const Texts& texts = services_.texts;
  if (seconds <= 60) return FormatText(texts.Text(kStrTimeLeftSeconds), {seconds});
  return FormatText(texts.Text(kStrTimeLeftMinutes), {seconds / 60, seconds % 60});
}

void DownloadDialog::Finish(Window& window) {
  // A notice after a confirmed cancel, or one that arrives while an earlier
  // one is waiting for the worker, changes nothing; without a worker (the
  // Enter key's command) there is nothing to finish.
  if (!window.IsOpen() || awaitingWorker_ || !workerThread_) return;
  if (asking_) {
    completedWhileAsking_ = true;
    return;
  }
  const int exitCode = AwaitWorker(window);
  if (window.IsOpen()) window.EndDialog(exitCode == 0 ? DialogResult::Ok : DialogResult::Cancel);
}

void DownloadDialog::Cancel(Window& window) {
  if (!workerThread_) {
    window.EndDialog(DialogResult::Cancel);
    return;
  }
  if (!window.IsOpen()) return;  // already ending: the wait is under way
  if (asking_) return;
  asking_ = true;
  const int answer = services_.texts.ShowMessage(kStrCancelDownloadQuestion, kStrDownloadCaption,
                                                 kConfirmFlags, &window);
  asking_ = false;
  const bool completed = std::exchange(completedWhileAsking_, false);
  if (answer != kIdYes) {
    if (completed) Finish(window);  // the download went on, and has ended
    return;
  }
  // From here the worker sees the dialog closed and stops after its block.
  window.EndDialog(DialogResult::Cancel);
  if (workerThread_ && !awaitingWorker_) AwaitWorker(window);
}

int DownloadDialog::AwaitWorker(Window& window) {
  awaitingWorker_ = true;
  const bool ended = window.WaitWhilePumping(*workerThread_);
  awaitingWorker_ = false;
  if (!ended) return -1;
  const int exitCode = workerThread_->ExitCode();
  workerThread_.reset();
  return exitCode;
}

}  // namespace pellumbra
