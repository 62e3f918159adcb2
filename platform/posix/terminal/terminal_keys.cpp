#include "platform/posix/terminal/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace pellumbra {
namespace {

// After an Escape byte, how long to wait for the rest of an arrow key's
// sequence before taking the Escape key alone.
constexpr int kEscapeSequenceMs = 40;

// The terminal as it was, restored when the program is ended by a signal.
termios gSavedTerminal;
int gRawFd = -1;

// A resized terminal is drawn again.
int gWakeFd = -1;
volatile sig_atomic_t gResized = 0;

void NoteResize(int) {
  gResized = 1;
  if (gWakeFd >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(gWakeFd, &byte, 1);
  }
}

void RestoreAndRaise(int signal) {
  if (gRawFd >= 0) tcsetattr(gRawFd, TCSANOW, &gSavedTerminal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

TerminalKeys::TerminalKeys(int fd) : fd_(fd), atEnd_(fd < 0) {
  int pipeFds[2];
  if (pipe(pipeFds) == 0) {
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    fcntl(wakeRead_, F_SETFL, O_NONBLOCK);
    fcntl(wakeWrite_, F_SETFL, O_NONBLOCK);
  }
  if (fd_ >= 0 && isatty(fd_) && tcgetattr(fd_, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) == 0) {
      raw_ = true;
      gSavedTerminal = saved_;
      gRawFd = fd_;
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, RestoreAndRaise);
      gWakeFd = wakeWrite_;
      ::signal(SIGWINCH, NoteResize);
    }
  }
}

TerminalKeys::~TerminalKeys() {
  if (raw_) {
    ::signal(SIGWINCH, SIG_DFL);
    gWakeFd = -1;
    tcsetattr(fd_, TCSANOW, &saved_);
    gRawFd = -1;
  }
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

bool TerminalKeys::TakeResized() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

void TerminalKeys::Wake() {
  if (wakeWrite_ >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
  }
}

bool TerminalKeys::Fill(int timeoutMs, bool readInput) {
  pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd_, POLLIN, 0}};
  const bool withInput = readInput && !atEnd_ && fd_ >= 0;
  int n = poll(fds, withInput ? 2 : 1, timeoutMs);
  if (n <= 0) return false;
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (read(wakeRead_, drain, sizeof drain) > 0) {
    }
  }
  if (withInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
    char buffer[256];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<size_t>(got));
      return true;
    }
    if (got == 0 || errno != EINTR) atEnd_ = true;
  }
  return false;
}

Key TerminalKeys::Next(int timeoutMs, bool readInput) {
  if (!readInput) {  // another thread may be reading keys meanwhile
    Fill(timeoutMs, false);
    return {};
  }
  // A box shown after the end would otherwise wait for a wake-up that
  // another thread's loop may already have taken.
  if (pending_.empty() && !atEnd_) Fill(timeoutMs, true);
  if (pending_.empty()) return {};
  if (pending_[0] == '\x1b' && pending_.size() == 1) Fill(kEscapeSequenceMs, true);
  return Parse();
}

Key TerminalKeys::Parse() {
  const char c = pending_[0];
  auto take = [this](size_t n, Key key) {
    pending_.erase(0, n);
    return key;
  };
  if (c == '\x1b') {
    if (pending_.size() >= 3 && (pending_[1] == '[' || pending_[1] == 'O')) {
      switch (pending_[2]) {
        case 'A': return take(3, {KeyCode::Up});
        case 'B': return take(3, {KeyCode::Down});
        case 'F': return take(3, {KeyCode::End});
        case 'H': return take(3, {KeyCode::Home});
        case 'C': case 'D': return take(3, {});
        default: break;
      }
      if (pending_.size() >= 4 && pending_[3] == '~') {
        if (pending_[2] == '5') return take(4, {KeyCode::PageUp});
        if (pending_[2] == '6') return take(4, {KeyCode::PageDown});
        if (pending_[2] == '4' || pending_[2] == '8') return take(4, {KeyCode::End});
        if (pending_[2] == '1' || pending_[2] == '7') return take(4, {KeyCode::Home});
        return take(4, {});
      }
      // Another sequence: skip to its final byte.
      size_t end = 2;
      while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E)) ++end;
      return take(end < pending_.size() ? end + 1 : pending_.size(), {});
    }
    return take(1, {KeyCode::Escape});
  }
  if (c == '\r') return take(pending_.size() > 1 && pending_[1] == '\n' ? 2 : 1, {KeyCode::Enter});
  if (c == '\n') return take(1, {KeyCode::Enter});
  if (c == 0x7F || c == 0x08) return take(1, {KeyCode::Backspace});
  if (c == '\t') return take(1, {KeyCode::Tab});
  return take(1, {KeyCode::Character, c});
}

}  // namespace pellumbra
