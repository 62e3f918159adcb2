// The fetch worker: one GET of the dialog's URL, the body streamed through
// one buffer into the dialog's local file, a progress report per block and
// a completion notice at the end. It shows its own error messages, but none
// once the user has confirmed a Cancel: that ends the transfer in whatever
// phase it is. After a failure or a cancel the local file is removed, so
// that nothing takes a partial body for a complete package.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellumbra {

class DownloadDialog;

constexpr uint32_t kTransferBufferSize = 10240;
// The most of an HTML page's text that the error box shows.
constexpr size_t kPageTextLimit = 64 * 1024;

// The thread body: 0 when the whole body was written and is not an HTML
// page; -1 in every other case.
int DownloadWorker(DownloadDialog& dialog);

}  // namespace pellumbra
