#include "platform/posix/terminal/terminal_screen.h"

#include <algorithm>

#include "base/text_format.h"
#include "platform/posix/terminal/terminal_texts.h"

namespace pellumbra {
namespace {

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    for (int k = 1; k <= extra; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Windows-1252 at 0x80..0x9F; Latin-1 above.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

std::string FromCp1252(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

size_t DisplayWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Word-wraps one line to width columns.
void Wrap(const std::string& line, size_t width, const std::string& indent,
          std::vector<std::string>& out) {
  std::string current;
  size_t start = 0;
  bool any = false;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(start, end - start);
    if (!current.empty() && DisplayWidth(current) + 1 + DisplayWidth(word) > width) {
      out.push_back(indent + current);
      any = true;
      current.clear();
    }
    current += (current.empty() ? "" : " ") + word;
    start = end + 1;
  }
  while (!current.empty() && current.back() == ' ') current.pop_back();
  if (!current.empty() || !any) out.push_back(indent + current);
}

// Attribute sequences, used only on a terminal that shows them.
constexpr const char* kReverse = "\x1b[7m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kHintColour = "\x1b[36m";
constexpr const char* kNoticeColour = "\x1b[1;33m";
constexpr const char* kPlain = "\x1b[0m";

std::string Styled(const std::string& text, const char* attribute, bool on) {
  return on ? attribute + text + kPlain : text;
}

std::string Padded(const std::string& text, size_t width) {
  const size_t shown = DisplayWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

bool IsChoosable(ControlKind kind) {
  return kind == ControlKind::RadioButton || kind == ControlKind::PushButton ||
         kind == ControlKind::DefaultPushButton;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z'; }

}  // namespace

std::string ProgressLine(const TerminalControl& bar, size_t width) {
  const size_t cells = width > 20 ? width - 12 : 8;
  const uint64_t done = bar.range == 0 ? 0 : std::min<uint64_t>(bar.position, bar.range);
  const size_t filled = bar.range == 0 ? 0 : static_cast<size_t>(done * cells / bar.range);
  return "  [" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " +
         std::to_string(ProgressPercent(bar)) + "%";
}

unsigned ProgressPercent(const TerminalControl& bar) {
  if (bar.range == 0) return 0;
  const uint64_t done = std::min<uint64_t>(bar.position, bar.range);
  return static_cast<unsigned>(done * 100 / bar.range);
}

std::map<int, char> ChoiceLetters(const TerminalWindow& window) {
  // Over every control of the template, shown or not, so that a letter
  // stays with its control when others appear or disappear.
  std::map<int, char> letters;
  std::string used;
  for (const TerminalControl& c : window.controls()) {
    if (!IsChoosable(c.kind) || c.id == kNoControlId) continue;
    const size_t mark = c.text.find('&');
    if (mark == std::string::npos || mark + 1 >= c.text.size() || c.text[mark + 1] == '&') continue;
    const char letter = AsciiLower(c.text[mark + 1]);
    if (IsAsciiLetter(letter) && used.find(letter) == std::string::npos) {
      letters[c.id] = letter;
      used += letter;
    }
  }
  for (const TerminalControl& c : window.controls()) {
    if (!IsChoosable(c.kind) || c.id == kNoControlId || letters.count(c.id)) continue;
    for (char ch : WithoutMnemonic(c.text)) {
      const char letter = AsciiLower(ch);
      if (IsAsciiLetter(letter) && used.find(letter) == std::string::npos) {
        letters[c.id] = letter;
        used += letter;
        break;
      }
    }
  }
  return letters;
}


std::string WithoutMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::vector<std::string> TextLines(const std::string& text) {
  const std::string shown = IsUtf8(text) ? text : FromCp1252(text);
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = shown.find('\n', start);
    std::string line = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

Screen RenderDialog(const TerminalWindow& window, const ScreenOptions& options) {
  Screen screen;
  const size_t width = static_cast<size_t>(std::max(options.width, 30)) - 1;
  auto text = [&](TerminalTextId id) { return TerminalText(id, options.slot); };
  std::vector<std::string>& lines = screen.lines;
  lines.push_back(Styled("== " + window.GetText(kTitleControl) + " ==", kBold, options.colour));

  const std::map<int, char> letters = ChoiceLetters(window);
  auto letterOf = [&](int id) {
    auto it = letters.find(id);
    return it == letters.end() ? char{0} : it->second;
  };
  auto marker = [&](size_t choice) {
    return static_cast<int>(choice) == options.cursor ? std::string("> ") : std::string("  ");
  };

  std::string defaultButton, cancelButton;
  std::string buttonLine;
  size_t editAt = 0;
  bool hasEdit = false;
  std::vector<std::string> editLines;
  const size_t editWidth = width - 4;  // "| " and " |"
  auto flushButtons = [&] {
    if (!buttonLine.empty()) lines.push_back(buttonLine);
    buttonLine.clear();
  };

  int defaultId = kIdOk;
  for (const TerminalControl& c : window.controls())
    if (c.kind == ControlKind::DefaultPushButton) defaultId = c.id;

  // Top to bottom and left to right, as the dialog shows them: a group
  // box's caption comes before what it frames.
  std::vector<const TerminalControl*> order;
  for (const TerminalControl& c : window.controls()) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const TerminalControl* a, const TerminalControl* b) {
    return a->rect.y != b->rect.y ? a->rect.y < b->rect.y : a->rect.x < b->rect.x;
  });

  for (const TerminalControl* shownControl : order) {
    const TerminalControl& c = *shownControl;
    if (!c.shown) continue;
    const bool isButton = c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultPushButton;
    if (!isButton) flushButtons();
    switch (c.kind) {
      case ControlKind::Static:
        for (const std::string& line : TextLines(c.text)) Wrap(WithoutMnemonic(line), width, "", lines);
        break;
      case ControlKind::GroupBox:
        lines.push_back("-- " + WithoutMnemonic(c.text) + " --");
        break;
      case ControlKind::RadioButton: {
        std::string mark = c.checked ? "(*) " : "( ) ";
        const char letter = letterOf(c.id);
        if (c.enabled && letter) {
          size_t n = screen.choices.size();
          screen.choices.push_back({ScreenChoice::Radio, c.id, 0, letter});
          lines.push_back(marker(n) + letter + " " + mark + WithoutMnemonic(c.text));
        } else {
          lines.push_back("    " + mark + WithoutMnemonic(c.text));
        }
        break;
      }
      case ControlKind::ComboBox:
        if (c.items.empty()) lines.push_back("    " + text(kTextNoRows));
        for (size_t row = 0; row < c.items.size(); ++row) {
          std::string mark = static_cast<int>(row) == c.selection ? "[x] " : "[ ] ";
          if (c.enabled) {
            size_t n = screen.choices.size();
            screen.choices.push_back({ScreenChoice::Row, c.id, static_cast<int>(row)});
            lines.push_back(marker(n) + std::to_string(row + 1) + " " + mark + c.items[row]);
          } else {
            lines.push_back("    " + mark + c.items[row]);
          }
        }
        break;
      case ControlKind::Edit:
        editAt = lines.size();
        hasEdit = true;
        for (const std::string& line : TextLines(c.text)) Wrap(line, editWidth, "", editLines);
        break;
      case ControlKind::ProgressBar:
        lines.push_back(ProgressLine(c, width));
        break;
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton: {
        const std::string label = WithoutMnemonic(c.text);
        const bool isDefault = c.id == defaultId;
        if (isDefault && c.enabled) defaultButton = label;
        if (c.id == kIdCancel && c.enabled) cancelButton = label;
        if (!buttonLine.empty()) buttonLine += "  ";
        const char letter = letterOf(c.id);
        if (c.enabled && letter) {
          size_t n = screen.choices.size();
          screen.choices.push_back({ScreenChoice::Button, c.id, 0, letter});
          const std::string face = std::string(1, letter) + " " + label;
          if (static_cast<int>(n) == options.cursor) buttonLine += ">";
          // Without attributes the default button is told by its angle brackets.
          buttonLine += !isDefault        ? "[" + face + "]"
                        : options.styled ? Styled("[" + face + "]", kReverse, true)
                                         : "<" + face + ">";
        } else {
          buttonLine += "(" + label + ")";
        }
        break;
      }
      case ControlKind::Icon:
        break;
    }
  }
  flushButtons();

  const int pageMinimum = 5;
  std::vector<std::string> help;  // a script needs no keys
  if (!options.wholeText) {
    std::vector<std::string> special;
    if (!defaultButton.empty()) special.push_back(FormatText(text(kTextEnterKey), {defaultButton}));
    if (!cancelButton.empty()) special.push_back(FormatText(text(kTextEscapeKey), {cancelButton}));
    if (hasEdit) special.push_back(text(kTextScrollKeys));
    std::string specialLine;
    for (const std::string& key : special) specialLine += (specialLine.empty() ? "" : "; ") + key;
    std::vector<std::string> wrapped;
    Wrap(text(kTextKeys), width, "", wrapped);
    if (!specialLine.empty()) Wrap(specialLine, width, "", wrapped);
    for (const std::string& line : wrapped) help.push_back(Styled(line, kHintColour, options.colour));
    if (!options.notice.empty()) {
      std::vector<std::string> notice;
      Wrap(options.notice, width, "", notice);
      for (const std::string& line : notice) help.push_back(Styled(line, kNoticeColour, options.colour));
    } else if (!options.typed.empty()) {
      help.push_back(FormatText(text(kTextTypedChoice), {options.typed}));
    }
  }

  if (hasEdit) {
    const int other = static_cast<int>(lines.size() + help.size()) + 3;
    int page = options.wholeText ? static_cast<int>(editLines.size())
                                 : std::max(pageMinimum, options.height - other);
    page = std::min<int>(page, static_cast<int>(std::max<size_t>(editLines.size(), 1)));
    screen.pageLines = page;
    screen.editLines = static_cast<int>(editLines.size());
    const TerminalControl* edit = nullptr;
    for (const TerminalControl& c : window.controls())
      if (c.kind == ControlKind::Edit && c.shown) edit = &c;
    const size_t last = editLines.size() > static_cast<size_t>(page) ? editLines.size() - page : 0;
    size_t first = edit ? std::min(edit->firstLine, last) : 0;
    screen.firstLine = first;
    std::vector<std::string> box;
    box.push_back("+" + std::string(width - 2, '-') + "+");
    for (size_t i = first; i < editLines.size() && i < first + static_cast<size_t>(page); ++i)
      box.push_back("| " + Padded(editLines[i], editWidth) + " |");
    std::string footer = "+--";
    if (editLines.size() > static_cast<size_t>(page)) {
      const size_t shownTo = std::min(editLines.size(), first + page);
      footer += " " + FormatText(text(kTextLinesShown), {first + 1, shownTo, editLines.size()}) + " ";
    }
    footer += std::string(width - 1 > DisplayWidth(footer) ? width - 1 - DisplayWidth(footer) : 0, '-');
    box.push_back(footer + "+");
    lines.insert(lines.begin() + static_cast<long>(editAt), box.begin(), box.end());
  }
  lines.insert(lines.end(), help.begin(), help.end());
  return screen;
}

}  // namespace pellumbra
