#include "platform/posix/terminal/terminal_screen.h"

#include <algorithm>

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

std::string ProgressLine(const TerminalControl& bar, size_t width) {
  const size_t cells = width > 20 ? width - 12 : 8;
  const uint64_t done = bar.range == 0 ? 0 : std::min<uint64_t>(bar.position, bar.range);
  const size_t filled = bar.range == 0 ? 0 : static_cast<size_t>(done * cells / bar.range);
  const unsigned percent = bar.range == 0 ? 0 : static_cast<unsigned>(done * 100 / bar.range);
  return "  [" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " +
         std::to_string(percent) + "%";
}

}  // namespace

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
  std::vector<std::string>& lines = screen.lines;
  lines.push_back("== " + window.GetText(kTitleControl) + " ==");

  auto marker = [&](size_t choice) {
    return static_cast<int>(choice) == options.cursor ? std::string("> ") : std::string("  ");
  };
  auto number = [](size_t choice) { return std::to_string(choice + 1); };

  std::string defaultButton, cancelButton;
  std::string buttonLine;
  size_t editAt = 0;
  std::vector<std::string> editLines;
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
        if (c.enabled) {
          size_t n = screen.choices.size();
          screen.choices.push_back({ScreenChoice::Radio, c.id, 0});
          lines.push_back(marker(n) + number(n) + " " + mark + WithoutMnemonic(c.text));
        } else {
          lines.push_back("    " + mark + WithoutMnemonic(c.text));
        }
        break;
      }
      case ControlKind::ComboBox:
        if (c.items.empty()) lines.push_back("    (no rows)");
        for (size_t row = 0; row < c.items.size(); ++row) {
          std::string mark = static_cast<int>(row) == c.selection ? "[x] " : "[ ] ";
          if (c.enabled) {
            size_t n = screen.choices.size();
            screen.choices.push_back({ScreenChoice::Row, c.id, static_cast<int>(row)});
            lines.push_back(marker(n) + number(n) + " " + mark + c.items[row]);
          } else {
            lines.push_back("    " + mark + c.items[row]);
          }
        }
        break;
      case ControlKind::Edit:
        editAt = lines.size();
        for (const std::string& line : TextLines(c.text)) Wrap(line, width - 2, "| ", editLines);
        break;
      case ControlKind::ProgressBar:
        lines.push_back(ProgressLine(c, width));
        break;
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton: {
        const std::string label = WithoutMnemonic(c.text);
        if (c.id == defaultId && c.enabled) defaultButton = label;
        if (c.id == kIdCancel && c.enabled) cancelButton = label;
        if (!buttonLine.empty()) buttonLine += "  ";
        if (c.enabled) {
          size_t n = screen.choices.size();
          screen.choices.push_back({ScreenChoice::Button, c.id, 0});
          buttonLine += (static_cast<int>(n) == options.cursor ? ">[" : "[") + number(n) + " " +
                        label + "]";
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

  std::vector<std::string> help;  // a script needs no keys
  if (!options.wholeText) {
    std::string keys = "Keys: number + Enter, or Up/Down + Space";
    if (!defaultButton.empty()) keys += "; Enter: " + defaultButton;
    keys += "; Esc: " + (cancelButton.empty() ? std::string("cancel") : cancelButton);
    Wrap(keys, width, "", help);
    if (!options.typed.empty()) help.push_back("Choice: " + options.typed);
  }

  if (!editLines.empty() || editAt != 0) {
    const int other = static_cast<int>(lines.size() + help.size()) + 3;
    int page = options.wholeText ? static_cast<int>(editLines.size())
                                 : std::max(5, options.height - other);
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
    box.push_back("+" + std::string(width - 1, '-'));
    for (size_t i = first; i < editLines.size() && i < first + static_cast<size_t>(page); ++i)
      box.push_back(editLines[i]);
    std::string footer = "+--";
    if (editLines.size() > static_cast<size_t>(page)) {
      footer += " lines " + std::to_string(first + 1) + "-" +
                std::to_string(std::min(editLines.size(), first + page)) + " of " +
                std::to_string(editLines.size()) + ", PgUp/PgDn to scroll ";
    }
    footer += std::string(width > DisplayWidth(footer) ? width - DisplayWidth(footer) : 0, '-');
    box.push_back(footer);
    lines.insert(lines.begin() + static_cast<long>(editAt), box.begin(), box.end());
  }
  lines.insert(lines.end(), help.begin(), help.end());
  return screen;
}

}  // namespace pellumbra
