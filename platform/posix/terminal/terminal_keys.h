// Keys from the terminal (or any file descriptor), one at a time, with a
// wake-up that other threads use to interrupt a wait. On a terminal the
// input is switched to single keys without echo for the reader's lifetime.
#pragma once

#include <atomic>
#include <string>
#include <termios.h>

namespace pellumbra {

enum class KeyCode { None, Character, Enter, Escape, Backspace, Tab, Up, Down, PageUp, PageDown, Home, End };

struct Key {
  KeyCode code = KeyCode::None;
  char character = 0;  // for KeyCode::Character
};

class TerminalKeys {
 public:
  explicit TerminalKeys(int fd);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Waits up to timeoutMs (-1: without limit) for a key or a wake-up; a key
  // of KeyCode::None when none came. With readInput false only waits. Once
  // the input has ended and its keys are taken, returns at once: no key can
  // come any more.
  Key Next(int timeoutMs, bool readInput = true);
  // Thread-safe: ends the current or next wait early.
  void Wake();
  // True once after the terminal's size changed.
  static bool TakeResized();
  // Thread-safe: the input has ended (no further keys will come).
  bool AtEnd() const { return atEnd_; }

 private:
  bool Fill(int timeoutMs, bool readInput);
  Key Parse();

  int fd_;
  int wakeRead_ = -1, wakeWrite_ = -1;
  bool raw_ = false;
  std::atomic<bool> atEnd_{false};  // a box on the worker thread reads keys too
  termios saved_{};
  std::string pending_;
};

}  // namespace pellumbra
