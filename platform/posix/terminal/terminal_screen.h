// How a dialog looks on the terminal: its lines, and the choices a person
// can make. Radio buttons and push buttons keep one letter each for the
// dialog's life (the template's mnemonic, else a free letter of the label),
// combo box rows their row numbers, so a key never moves to another control.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/posix/terminal/terminal_window.h"

namespace pellumbra {

struct ScreenChoice {
  enum Kind { Radio, Row, Button } kind;
  int controlId;
  int row;          // for Row; its number is row + 1
  char letter = 0;  // for Radio and Button
};

struct ScreenOptions {
  LanguageSlot slot = LanguageSlot::English;  // of the key hints
  int width = 80;
  int height = 24;
  bool wholeText = false;  // the edit box unpaged (answer scripts)
  bool styled = false;     // reverse video for the default button
  bool colour = false;     // colours for the title, hints and notices
  int cursor = -1;         // index into the choices
  std::string typed;       // the number typed so far
  std::string notice;      // said on the prompt line
};

struct Screen {
  std::vector<std::string> lines;
  std::vector<ScreenChoice> choices;
  int pageLines = 0;  // edit box lines shown at once
  int editLines = 0;  // edit box lines in all
  size_t firstLine = 0;  // the first edit box line shown
};

Screen RenderDialog(const TerminalWindow& window, const ScreenOptions& options);

// The progress bar as one line of text, and the share it shows.
std::string ProgressLine(const TerminalControl& bar, size_t width);
unsigned ProgressPercent(const TerminalControl& bar);

// The letter of each radio button and push button of the window, by id.
std::map<int, char> ChoiceLetters(const TerminalWindow& window);

// The edit box's text as lines for the terminal: CR LF or LF ends a line,
// and 8-bit text that is not UTF-8 is taken as Windows-1252.
std::vector<std::string> TextLines(const std::string& text);

// A control text without its mnemonic marks ("&&" stays one "&").
std::string WithoutMnemonic(const std::string& text);

}  // namespace pellumbra
