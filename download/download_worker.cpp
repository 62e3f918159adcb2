#include "download/download_worker.h"

#include <memory>
#include <string>
#include <string_view>

#include "download/download_dialog.h"
#include "download/loopback_host.h"
#include "download/split_url.h"

namespace pellumbra {
namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = -1;
constexpr char kUserAgent[] = "VantrelDownload";
constexpr char kNoSizeText[] = "Failed to Get size of the object.";
// The status from which a response is the server's refusal, not the file.
constexpr uint32_t kFirstErrorStatus = 400;

// One download, from creating the file to checking what arrived. The HTTP
// handles live in Run and close newest first when it returns; the file
// closes with the object.
class Fetch {
 public:
  explicit Fetch(DownloadDialog& dialog)
      : dialog_(dialog),
        texts_(dialog.services().texts),
        http_(dialog.services().http),
        files_(dialog.services().files),
        window_(dialog.window()) {}

  int Run();
  bool createdFile() const { return createdFile_; }

 private:
  bool CreateFile();
  int Transfer(HttpRequest& request, bool haveLength, uint32_t length);
  int ShowPage();
  // "%s. Error %d. %s" under the download error caption, without owner.
  int ShowError(std::string_view text, uint32_t number, std::string_view detail);
  // The same with the client's own text for the number (empty when it has
  // none: the box is shown all the same).
  int ShowInternetError(std::string_view text, uint32_t error);
  int ShowInternetErrorId(uint16_t textId, uint32_t error);
  // The same, unless the transfer failed because the user cancelled it.
  int ShowTransferError(uint16_t textId, uint32_t error);

  DownloadDialog& dialog_;
  const Texts& texts_;
  HttpClient& http_;
  FileSystem& files_;
  Window& window_;
  std::unique_ptr<File> file_;
  bool createdFile_ = false;
  char buffer_[kTransferBufferSize];
};

// A file that cannot be made is the user's to know of, with the system's
// reason: it may be another user's file at the name.
bool Fetch::CreateFile() {
  const std::string& path = dialog_.localPath();
  uint32_t error = kErrorFileNameTooLong;
  // A longer path would have to be cut, naming another file.
  if (path.size() <= kLocalPathLimit) {
    files_.SetNormalAttributes(path);
    files_.Delete(path);
    file_ = files_.Open(path, OpenMode::CreateReadWrite, error);
  }
  createdFile_ = file_ != nullptr;
  if (!createdFile_)
    texts_.ShowMessageFormatted(kStrFailedToCreateFile,
                                texts_.ProductCaption(kStrSetupErrorCaption), kErrorFlags, nullptr,
                                {path, error, texts_.SystemErrorText(error)});
  return createdFile_;
}

int Fetch::Run() {
  if (!CreateFile()) return kFailed;

  UrlParts url;
  uint32_t error = 0;
  if (!SplitUrl(http_, dialog_.url(), url, error))
    return ShowInternetErrorId(kStrBadDownloadUrl, error);
  // Only https, or plain http to this machine: a package is code to be run.
  const bool secure = url.scheme == kSchemeHttps;
  if (!secure && !(url.scheme == kSchemeHttp && IsLoopbackHost(url.host)))
    return ShowInternetErrorId(kStrBadDownloadUrl, kHttpErrorUnrecognizedScheme);

  std::unique_ptr<HttpSession> session = http_.Open(kUserAgent, error);
  if (!session) return ShowInternetErrorId(kStrOpenInternetFailed, error);
  std::unique_ptr<HttpConnection> connection = session->Connect(url.host, url.port, error);
  if (!connection)
    return ShowInternetError(FormatText(texts_.Text(kStrConnectFailed), {url.host}), error);
  std::unique_ptr<HttpRequest> request = connection->OpenRequest(url.path, secure, error);
  if (!request)
    return ShowInternetError(FormatText(texts_.Text(kStrGetObjectFailed), {url.path}), error);
  // A confirmed Cancel ends the transfer in whatever phase it is.
  request->AbortWhen([&window = window_] { return !window.IsOpen(); });
  if (!request->Send()) return ShowTransferError(kStrSendRequestFailed, request->error());

  uint32_t length = 0;
  const bool haveLength = request->QueryContentLength(length);
  if (haveLength) {
    dialog_.SetExpectedSize(length);
    window_.SetProgressRange(kControlProgressBar, length);
  } else if (window_.IsOpen()) {
    ShowInternetError(kNoSizeText, request->error());  // and the transfer goes on
  }
  return Transfer(*request, haveLength, length);
}

int Fetch::Transfer(HttpRequest& request, bool haveLength, uint32_t length) {
  uint32_t received = 0;  // as reported: 32 bits, like the bar
  uint64_t written = 0;
  bool stopped = false;
  bool writeFailed = false;
  const bool ended = request.ReceiveBody(buffer_, kTransferBufferSize, [&](uint32_t done) {
    received += done;
    if (!window_.IsOpen()) {
      stopped = true;  // cancelled: the block just read is dropped
      return false;
    }
    window_.PostMessage(kProgressMessage, received, dialog_.expectedSize());
    uint32_t wrote = 0;
    if (!file_->Write(buffer_, done, wrote) || wrote != done) {
      writeFailed = true;
      return false;
    }
    written += done;
    return true;
  });
  if (writeFailed) {
    const uint32_t code = file_->error() != 0 ? file_->error() : kErrorDiskFull;
    return ShowError(texts_.Text(kStrDownloadFailed), code, texts_.SystemErrorText(code));
  }
  if (!ended) return ShowTransferError(kStrDownloadFailed, request.error());
  // After a confirmed Cancel nothing is shown, whatever arrived.
  if (stopped) return kFailed;

  std::string type;
  if (request.QueryContentType(type) && UpperCase(type).find("TEXT/HTML") != std::string::npos)
    return ShowPage();  // the server sent a page instead of the file
  if (request.StatusCode() >= kFirstErrorStatus)
    return ShowError(texts_.Text(kStrDownloadFailed), request.StatusCode(), request.StatusText());
  if (haveLength && written != length)
    return ShowInternetErrorId(kStrDownloadFailed, kHttpErrorConnectionReset);
  file_.reset();
  return kSucceeded;
}

int Fetch::ShowTransferError(uint16_t textId, uint32_t error) {
  if (!window_.IsOpen()) return kFailed;  // cancelled: the user knows
  return ShowInternetErrorId(textId, error);
}

int Fetch::ShowPage() {
  // The page's text up to its first zero byte, at most kPageTextLimit bytes.
  std::string text(kPageTextLimit + 1, '\0');
  uint32_t done = 0;
  if (file_->Seek(0, SeekOrigin::Start) != 0 ||
      !file_->Read(text.data(), static_cast<uint32_t>(text.size()), done))
    done = 0;
  file_.reset();
  text.resize(done);
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  texts_.ShowMessageText(TruncateText(std::move(text), kPageTextLimit),
                         texts_.Text(kStrDownloadErrorCaption), kErrorFlags, nullptr);
  return kFailed;
}

int Fetch::ShowError(std::string_view text, uint32_t number, std::string_view detail) {
  texts_.ShowMessageFormatted(kStrInternetErrorFormat, texts_.Text(kStrDownloadErrorCaption),
                              kErrorFlags, nullptr, {text, number, detail});
  return kFailed;
}

int Fetch::ShowInternetError(std::string_view text, uint32_t error) {
  return ShowError(text, error, http_.ErrorText(error));
}

int Fetch::ShowInternetErrorId(uint16_t textId, uint32_t error) {
  return ShowInternetError(texts_.Text(textId), error);
}

}  // namespace

int DownloadWorker(DownloadDialog& dialog) {
  int exitCode = kFailed;
  bool createdFile = false;
  {
    Fetch fetch(dialog);
    exitCode = fetch.Run();
    createdFile = fetch.createdFile();
  }
  if (exitCode != kSucceeded && createdFile) {
    FileSystem& files = dialog.services().files;
    files.SetNormalAttributes(dialog.localPath());
    files.Delete(dialog.localPath());
  }
  dialog.window().PostCommand(kCompletionCommand);
  return exitCode;
}

}  // namespace pellumbra
