#include "platform/posix/terminal/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/terminal/curses_terminal.h"

namespace pellumbra {
namespace {

void Drain(int fd) {
  char drain[64];
  while (read(fd, drain, sizeof drain) > 0) {
  }
}

}  // namespace

TerminalKeys::TerminalKeys(int fd) : fd_(fd), isTerminal_(fd >= 0 && isatty(fd)), atEnd_(fd < 0) {
  int pipeFds[2];
  if (pipe(pipeFds) == 0) {
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    fcntl(wakeRead_, F_SETFL, O_NONBLOCK);
    fcntl(wakeWrite_, F_SETFL, O_NONBLOCK);
  }
}

TerminalKeys::~TerminalKeys() {
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

void TerminalKeys::Wake() {
  if (wakeWrite_ >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
  }
}

void TerminalKeys::DropTyped() {
  if (!isTerminal_) return;
  pending_.clear();
  inWord_ = false;
  if (curses_ != nullptr)
    curses_->DropTyped();
  else
    tcflush(fd_, TCIFLUSH);
}

Key TerminalKeys::NextFromCurses(int timeoutMs, Listen listen) {
  if (listen == Listen::Keys && !atEnd_) {
    // The library may hold keys it has read already.
    if (std::optional<Key> key = curses_->ReadKey()) return *key;
  }
  pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {curses_->signalFd(), POLLIN, 0}, {fd_, POLLIN, 0}};
  const nfds_t count = listen == Listen::WakeOnly ? 1 : listen == Listen::Signals || atEnd_ ? 2 : 3;
  if (poll(fds, count, timeoutMs) <= 0) return {};
  if (fds[0].revents & POLLIN) Drain(wakeRead_);
  if (count >= 2 && (fds[1].revents & POLLIN) && curses_->HandleSignals()) return {KeyCode::Redraw};
  if (count == 3 && fds[2].revents) {
    if (std::optional<Key> key = curses_->ReadKey()) return *key;
    if (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) atEnd_ = true;
  }
  return {};
}

bool TerminalKeys::Fill(int timeoutMs, bool readInput) {
  pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd_, POLLIN, 0}};
  const bool withInput = readInput && !atEnd_ && fd_ >= 0;
  int n = poll(fds, withInput ? 2 : 1, timeoutMs);
  if (n <= 0) return false;
  if (fds[0].revents & POLLIN) Drain(wakeRead_);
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

Key TerminalKeys::Next(int timeoutMs, Listen listen) {
  if (curses_ != nullptr) return NextFromCurses(timeoutMs, listen);
  if (listen != Listen::Keys) {  // another thread may be reading keys meanwhile
    Fill(timeoutMs, false);
    return {};
  }
  // A box shown after the end would otherwise wait for a wake-up that
  // another thread's loop may already have taken.
  if (pending_.empty() && !atEnd_) Fill(timeoutMs, true);
  if (pending_.empty()) return {};
  return Parse();
}

Key TerminalKeys::Parse() {
  const char c = pending_[0];
  pending_.erase(0, 1);
  const bool afterWord = inWord_;
  inWord_ = false;
  switch (c) {
    case '\x1b':
      return {KeyCode::Escape};
    case '\r':
      return {KeyCode::Enter};
    // Typed on a line of its own, a letter comes with the line's end.
    case '\n':
      return afterWord ? Key{} : Key{KeyCode::Enter};
    case '\t':
      return {KeyCode::Tab};
    case 0x7F:
    case 0x08:
      return {KeyCode::Backspace};
    default:
      break;
  }
  inWord_ = !(c >= '0' && c <= '9');
  return {KeyCode::Character, c};
}

}  // namespace pellumbra
