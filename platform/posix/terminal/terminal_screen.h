// How a dialog looks on the terminal: its lines, and the numbered choices a
// person can make (radio buttons, combo box rows, push buttons).
#pragma once

#include <string>
#include <vector>

#include "platform/posix/terminal/terminal_window.h"

namespace pellumbra {

struct ScreenChoice {
  enum Kind { Radio, Row, Button } kind;
  int controlId;
  int row;  // for Row
};

struct ScreenOptions {
  int width = 80;
  int height = 24;
  bool wholeText = false;  // the edit box unpaged (answer scripts)
  int cursor = -1;         // index into the choices
  std::string typed;       // the number typed so far
};

struct Screen {
  std::vector<std::string> lines;
  std::vector<ScreenChoice> choices;
  int pageLines = 0;  // edit box lines shown at once
  int editLines = 0;  // edit box lines in all
  size_t firstLine = 0;  // the first edit box line shown
};

Screen RenderDialog(const TerminalWindow& window, const ScreenOptions& options);

// The edit box's text as lines for the terminal: CR LF or LF ends a line,
// and 8-bit text that is not UTF-8 is taken as Windows-1252.
std::vector<std::string> TextLines(const std::string& text);

// A control text without its mnemonic marks ("&&" stays one "&").
std::string WithoutMnemonic(const std::string& text);

}  // namespace pellumbra
