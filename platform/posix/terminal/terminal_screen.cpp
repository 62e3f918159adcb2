#include "platform/posix/terminal/terminal_screen.h"

#include <algorithm>

#include "base/text_format.h"
#include "platform/posix/terminal/terminal_texts.h"

namespace pellumbra {
namespace {

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80             ? 0
                      : (b & 0xE0) == 0xC0 ? 1
                      : (b & 0xF0) == 0xE0 ? 2
                      : (b & 0xF8) == 0xF0 ? 3
                                           : -1;
    if (extra < 0) return false;
    for (int k = 1; k <= extra; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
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

bool IsLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

bool IsChoosable(ControlKind kind) {
  return kind == ControlKind::RadioButton || kind == ControlKind::PushButton ||
         kind == ControlKind::DefaultPushButton;
}

bool IsButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z'; }

// The letter a template text marks with "&"; 0 for none.
char MnemonicOf(const std::string& text) {
  const size_t mark = text.find('&');
  if (mark == std::string::npos || mark + 1 >= text.size() || text[mark + 1] == '&') return 0;
  const char letter = AsciiLower(text[mark + 1]);
  return IsAsciiLetter(letter) ? letter : 0;
}

std::string Padded(const std::string& text, size_t width) {
  const size_t shown = DisplayWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

}  // namespace

size_t DisplayWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), IsLeadByte));
}

std::string LeadingColumns(const std::string& text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLeadByte(text[i]) && seen++ == columns) return text.substr(0, i);
  }
  return text;
}

std::vector<std::string> WrapText(const std::string& text, size_t width,
                                  const std::string& indent) {
  std::vector<std::string> out;
  std::string current;
  auto room = [&] {
    const size_t used = out.empty() ? 0 : DisplayWidth(indent);
    return width > used ? width - used : size_t{1};
  };
  auto flush = [&] {
    out.push_back((out.empty() ? "" : indent) + current);
    current.clear();
  };
  // Leading spaces (an indented paragraph) stay with the first word.
  size_t start = text.find_first_not_of(' ');
  std::string lead = start == std::string::npos ? text : text.substr(0, start);
  while (start != std::string::npos && start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = lead + text.substr(start, end - start);
    lead.clear();
    start = text.find_first_not_of(' ', end);
    if (!current.empty() && DisplayWidth(current) + 1 + DisplayWidth(word) <= room()) {
      current += " " + word;
      continue;
    }
    if (!current.empty()) flush();
    while (DisplayWidth(word) > room()) {
      const std::string part = LeadingColumns(word, room());
      current = part;
      flush();
      word.erase(0, part.size());
    }
    current = word;
  }
  if (!current.empty() || out.empty()) flush();
  return out;
}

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
  auto take = [&](int id, char letter) {
    letters[id] = letter;
    used += letter;
  };
  auto firstFree = [&](const std::string& label, const std::string& avoid) {
    for (char ch : WithoutMnemonic(label)) {
      const char letter = AsciiLower(ch);
      if (IsAsciiLetter(letter) && used.find(letter) == std::string::npos &&
          avoid.find(letter) == std::string::npos)
        return letter;
    }
    return char{0};
  };
  for (const TerminalControl& c : window.controls()) {
    if (!IsChoosable(c.kind) || c.id == kNoControlId) continue;
    const char letter = MnemonicOf(c.text);
    if (letter && used.find(letter) == std::string::npos) take(c.id, letter);
  }
  // Cancel passes over every letter that is a mnemonic in any dialog of the
  // language, so that it has the same key in all of them.
  std::string mnemonics;
  const auto slot = static_cast<int>(window.slot());
  for (const DialogTemplate& dialog : DialogTemplates())
    for (const ControlTemplate& c : dialog.controls)
      if (IsChoosable(c.kind))
        if (const char letter = MnemonicOf(c.texts[slot])) mnemonics += letter;
  for (const TerminalControl& c : window.controls()) {
    if (c.id != kIdCancel || !IsButton(c.kind) || letters.count(c.id)) continue;
    char letter = firstFree(c.text, mnemonics);
    if (!letter) letter = firstFree(c.text, "");
    if (letter) take(c.id, letter);
  }
  for (const TerminalControl& c : window.controls()) {
    if (!IsChoosable(c.kind) || c.id == kNoControlId || letters.count(c.id)) continue;
    if (const char letter = firstFree(c.text, "")) take(c.id, letter);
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
    std::string line =
        shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string TooSmallLine(LanguageSlot slot) {
  return FormatText(TerminalText(kTextTooSmall, slot), {kMinimumColumns, kMinimumRows});
}

namespace {

// The dialog's controls as the layout sees them, before they are fitted to
// the terminal's height.
struct Part {
  enum Kind { Lines, Radios, Caption, Edit, List } kind = Lines;
  std::vector<ScreenLine> lines;               // Lines and Caption; Radios: one a radio button
  std::vector<std::string> texts;              // Edit: its lines, wrapped
  std::vector<std::vector<std::string>> rows;  // List: each row, wrapped
  bool enabled = true;                         // List
  size_t firstChoice = 0;                      // List: the choice of its first row
};

// Steps of squeezing a dialog into a short terminal: 0 none; 1 a group's
// radio buttons on one line and only the first line of hints; 2 also
// without group captions; 3 also without hints.
constexpr int kMostSqueezed = 3;
// Lines the licence or a list is given before the dialog is squeezed further.
constexpr int kComfortableLines = 4;
constexpr const char* kMarker = "> ";
constexpr const char* kNoMarker = "  ";

class DialogLayout {
 public:
  DialogLayout(const TerminalWindow& window, const ScreenOptions& options)
      : window_(window),
        options_(options),
        width_(static_cast<size_t>(std::max(options.width, kMinimumColumns)) - 1) {}

  Screen Render();

 private:
  std::string Text(TerminalTextId id) const { return TerminalText(id, options_.slot); }
  std::string Marker(size_t choice) const {
    return static_cast<int>(choice) == cursor_ ? kMarker : kNoMarker;
  }
  void CollectChoices();
  void BuildParts();
  void AddButton(const TerminalControl& c, ScreenLine& line, std::vector<ScreenLine>& out);
  std::vector<ScreenLine> Hints(int level, bool scrolling) const;
  // The body at a squeezing level with available lines for the edit box or
  // the list; false when it does not fit.
  bool Fit(int level, int available, std::vector<ScreenLine>& body);
  void AddEdit(const Part& part, int page, std::vector<ScreenLine>& body);
  bool AddList(const Part& part, int available, int needed, std::vector<ScreenLine>& body);

  const TerminalWindow& window_;
  const ScreenOptions& options_;
  const size_t width_;
  std::vector<const TerminalControl*> order_;
  std::map<int, char> letters_;
  Screen screen_;
  int cursor_ = -1;
  int enterTarget_ = kNoControlId;  // the button Enter presses now
  std::vector<Part> parts_;
  bool hasRows_ = false;
  bool hasEdit_ = false;
};

void DialogLayout::CollectChoices() {
  letters_ = ChoiceLetters(window_);
  for (const TerminalControl& c : window_.controls()) order_.push_back(&c);
  // Top to bottom and left to right, as the dialog shows them: a group
  // box's caption comes before what it frames.
  std::stable_sort(order_.begin(), order_.end(),
                   [](const TerminalControl* a, const TerminalControl* b) {
                     return a->rect.y != b->rect.y ? a->rect.y < b->rect.y : a->rect.x < b->rect.x;
                   });
  for (const TerminalControl* control : order_) {
    const TerminalControl& c = *control;
    if (!c.shown) continue;
    auto letter = letters_.find(c.id);
    if (c.kind == ControlKind::ComboBox && c.enabled) {
      for (size_t row = 0; row < c.items.size(); ++row)
        screen_.choices.push_back({ScreenChoice::Row, c.id, static_cast<int>(row)});
      hasRows_ |= !c.items.empty();
    } else if ((c.kind == ControlKind::RadioButton || IsButton(c.kind)) &&
               letter != letters_.end()) {
      if (c.enabled)
        screen_.choices.push_back(
            {c.kind == ControlKind::RadioButton ? ScreenChoice::Radio : ScreenChoice::Button, c.id,
             0, letter->second});
      else if (IsButton(c.kind))
        screen_.disabledLetters[letter->second] = WithoutMnemonic(c.text);
    }
  }
  cursor_ = std::min(options_.cursor, static_cast<int>(screen_.choices.size()) - 1);
  if (cursor_ >= 0 && screen_.choices[static_cast<size_t>(cursor_)].kind == ScreenChoice::Button) {
    enterTarget_ = screen_.choices[static_cast<size_t>(cursor_)].controlId;
  } else {
    const int id = window_.DefaultButtonId();
    const TerminalControl* button = window_.Find(id);
    if (button && button->shown && button->enabled) enterTarget_ = id;
  }
}

void DialogLayout::AddButton(const TerminalControl& c, ScreenLine& line,
                             std::vector<ScreenLine>& out) {
  const std::string label = WithoutMnemonic(c.text);
  auto letter = letters_.find(c.id);
  const std::string key = letter == letters_.end() ? "" : std::string(1, letter->second) + " ";
  std::string face;
  bool marked = false;
  if (!c.enabled) {
    face = "(" + key + label + ")";
  } else {
    auto at = std::find_if(screen_.choices.begin(), screen_.choices.end(),
                           [&](const ScreenChoice& choice) {
                             return choice.kind == ScreenChoice::Button && choice.controlId == c.id;
                           });
    const bool cursorHere = at != screen_.choices.end() && at - screen_.choices.begin() == cursor_;
    marked = c.id == enterTarget_;
    // Without attributes the button Enter presses is told by its angle brackets.
    face = std::string(cursorHere ? ">" : "") +
           (marked && !options_.styled ? "<" + key + label + ">" : "[" + key + label + "]");
  }
  std::string gap = line.text.empty() ? "" : "  ";
  if (!line.text.empty() && DisplayWidth(line.text) + gap.size() + DisplayWidth(face) > width_) {
    out.push_back(line);
    line = {};
    gap.clear();
  }
  line.text += gap;
  if (marked && options_.styled) {
    const size_t skip = face[0] == '>' ? 1 : 0;
    line.markFrom = DisplayWidth(line.text) + skip;
    line.markWidth = DisplayWidth(face) - skip;
  }
  line.text += face;
}

void DialogLayout::BuildParts() {
  ScreenLine buttons;
  auto flushButtons = [&] {
    if (buttons.text.empty()) return;
    parts_.push_back({});
    parts_.back().lines.push_back(buttons);
    buttons = {};
  };
  auto lines = [&](Part::Kind kind, const std::vector<std::string>& texts) {
    Part part;
    part.kind = kind;
    for (const std::string& t : texts) part.lines.push_back({t});
    parts_.push_back(part);
  };
  size_t choice = 0;
  for (const TerminalControl* control : order_) {
    const TerminalControl& c = *control;
    if (!c.shown) continue;
    if (!IsButton(c.kind)) flushButtons();
    switch (c.kind) {
      case ControlKind::Static: {
        std::vector<std::string> wrapped;
        for (const std::string& line : TextLines(c.text))
          for (const std::string& piece : WrapText(WithoutMnemonic(line), width_))
            wrapped.push_back(piece);
        lines(Part::Lines, wrapped);
        break;
      }
      case ControlKind::GroupBox:
        lines(Part::Caption, WrapText("-- " + WithoutMnemonic(c.text) + " --", width_, "   "));
        break;
      case ControlKind::RadioButton: {
        if (parts_.empty() || parts_.back().kind != Part::Radios || c.groupStart) {
          parts_.push_back({});
          parts_.back().kind = Part::Radios;
        }
        const std::string mark = c.checked ? "(*) " : "( ) ";
        auto letter = letters_.find(c.id);
        const bool choosable = c.enabled && letter != letters_.end();
        const std::string head = choosable ? Marker(choice++) + letter->second + " " : "    ";
        parts_.back().lines.push_back({head + mark + WithoutMnemonic(c.text)});
        break;
      }
      case ControlKind::ComboBox: {
        Part part;
        part.kind = Part::List;
        part.enabled = c.enabled;
        part.firstChoice = choice;
        for (size_t row = 0; row < c.items.size(); ++row) {
          const std::string mark = static_cast<int>(row) == c.selection ? "[x] " : "[ ] ";
          const std::string head =
              c.enabled ? Marker(choice++) + std::to_string(row + 1) + " " : "    ";
          part.rows.push_back(WrapText(head + mark + c.items[row], width_,
                                       std::string(DisplayWidth(head + mark), ' ')));
        }
        if (c.items.empty()) part.rows.push_back({"    " + Text(kTextNoRows)});
        parts_.push_back(part);
        break;
      }
      case ControlKind::Edit: {
        Part part;
        part.kind = Part::Edit;
        for (const std::string& line : TextLines(c.text))
          for (const std::string& piece : WrapText(line, width_ - 4)) part.texts.push_back(piece);
        parts_.push_back(part);
        hasEdit_ = true;
        break;
      }
      case ControlKind::ProgressBar:
        lines(Part::Lines, {ProgressLine(c, width_)});
        break;
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton: {
        std::vector<ScreenLine> full;
        AddButton(c, buttons, full);
        for (const ScreenLine& line : full) {
          parts_.push_back({});
          parts_.back().lines.push_back(line);
        }
        if (c.enabled && letters_.count(c.id)) ++choice;
        break;
      }
      case ControlKind::Icon:
        break;
    }
  }
  flushButtons();
}

std::vector<ScreenLine> DialogLayout::Hints(int level, bool scrolling) const {
  std::vector<ScreenLine> hints;
  auto add = [&](const std::string& text, LineStyle style) {
    for (const std::string& line : WrapText(text, width_)) hints.push_back({line, style});
  };
  if (level < kMostSqueezed) {
    std::vector<std::string> special;
    if (const TerminalControl* enter = window_.Find(enterTarget_))
      special.push_back(FormatText(Text(kTextEnterKey), {WithoutMnemonic(enter->text)}));
    // Escape sends the cancel command, also where no button has its id.
    const TerminalControl* cancel = window_.Find(kIdCancel);
    if (cancel == nullptr)
      special.push_back(FormatText(Text(kTextEscapeKey), {Text(kTextCancelWord)}));
    else if (cancel->enabled && cancel->shown)
      special.push_back(FormatText(Text(kTextEscapeKey), {WithoutMnemonic(cancel->text)}));
    if (scrolling) special.push_back(Text(kTextScrollKeys));
    if (hasRows_) special.push_back(Text(kTextRowKeys));
    std::string joined;
    for (const std::string& key : special) joined += (joined.empty() ? "" : "; ") + key;
    if (!joined.empty()) add(joined, LineStyle::Plain);
    if (level == 0 && !screen_.choices.empty())
      add(Text(hasRows_ ? kTextKeysWithRows : kTextKeys), LineStyle::Plain);
  }
  if (!options_.notice.empty())
    add(options_.notice, LineStyle::Notice);
  else if (!options_.typed.empty())
    add(FormatText(Text(kTextTypedChoice), {options_.typed}), LineStyle::Plain);
  return hints;
}

void DialogLayout::AddEdit(const Part& part, int page, std::vector<ScreenLine>& body) {
  const size_t total = part.texts.size();
  const size_t shown = std::min(total, static_cast<size_t>(std::max(page, 1)));
  const size_t last = total - shown;
  const TerminalControl* edit = nullptr;
  for (const TerminalControl& c : window_.controls())
    if (c.kind == ControlKind::Edit && c.shown) edit = &c;
  const size_t first = edit ? std::min(edit->firstLine, last) : 0;
  screen_.pageLines = static_cast<int>(shown);
  screen_.editLines = static_cast<int>(total);
  screen_.firstLine = first;
  const size_t inner = width_ - 4;  // "| " and " |"
  body.push_back({"+" + std::string(width_ - 2, '-') + "+"});
  for (size_t i = first; i < first + shown; ++i)
    body.push_back({"| " + Padded(part.texts[i], inner) + " |"});
  std::string footer = "+--";
  if (total > shown)
    footer += " " + FormatText(Text(kTextLinesShown), {first + 1, first + shown, total}) + " ";
  footer = LeadingColumns(footer, width_ - 1);
  footer += std::string(width_ - 1 - DisplayWidth(footer), '-');
  body.push_back({footer + "+"});
}

bool DialogLayout::AddList(const Part& part, int available, int needed,
                           std::vector<ScreenLine>& body) {
  size_t all = 0;
  for (const auto& row : part.rows) all += row.size();
  const size_t count = part.rows.size();
  if (options_.wholeText || static_cast<int>(all) <= available) {
    for (const auto& row : part.rows)
      for (const std::string& line : row) body.push_back({line});
    screen_.pageRows = static_cast<int>(count);
    return true;
  }
  const int room = available - 1;  // the footer says which rows are shown
  if (room < needed) return false;
  // The marked row stays in view.
  size_t first = std::min(options_.firstRow, count - 1);
  const int marked = cursor_ - static_cast<int>(part.firstChoice);
  if (part.enabled && marked >= 0 && marked < static_cast<int>(count)) {
    const auto row = static_cast<size_t>(marked);
    if (row < first) first = row;
    auto linesFrom = [&](size_t from) {
      size_t n = 0;
      for (size_t r = from; r <= row; ++r) n += part.rows[r].size();
      return n;
    };
    while (first<row&& static_cast<int>(linesFrom(first))> room) ++first;
  }
  // A full last page.
  while (first > 0) {
    size_t n = 0;
    for (size_t r = first - 1; r < count; ++r) n += part.rows[r].size();
    if (static_cast<int>(n) > room) break;
    --first;
  }
  int used = 0;
  size_t end = first;
  while (end < count && used + static_cast<int>(part.rows[end].size()) <= room)
    used += static_cast<int>(part.rows[end++].size());
  if (end == first) end = first + 1;  // a row too long for the room shows its start
  for (size_t r = first; r < end; ++r)
    for (const std::string& line : part.rows[r]) body.push_back({line});
  body.push_back({LeadingColumns(
      "   -- " + FormatText(Text(kTextLinesShown), {first + 1, end, count}) + " --", width_)});
  screen_.firstRow = first;
  screen_.pageRows = static_cast<int>(end - first);
  return true;
}

bool DialogLayout::Fit(int level, int available, std::vector<ScreenLine>& body) {
  int fixed = 0;
  for (const Part& part : parts_) {
    if (part.kind == Part::Lines || (part.kind == Part::Caption && level < 2))
      fixed += static_cast<int>(part.lines.size());
    if (part.kind == Part::Radios) fixed += level >= 1 ? 1 : static_cast<int>(part.lines.size());
  }
  const int room = available - fixed;
  const int needed = level < kMostSqueezed ? kComfortableLines : 1;
  for (const Part& part : parts_) {
    switch (part.kind) {
      case Part::Lines:
        body.insert(body.end(), part.lines.begin(), part.lines.end());
        break;
      case Part::Caption:
        if (level < 2) body.insert(body.end(), part.lines.begin(), part.lines.end());
        break;
      case Part::Radios: {
        std::string joined;
        for (const ScreenLine& line : part.lines)
          joined += (joined.empty() ? "" : "  ") + line.text;
        if (level >= 1 && DisplayWidth(joined) <= width_)
          body.push_back({joined});
        else
          body.insert(body.end(), part.lines.begin(), part.lines.end());
        break;
      }
      case Part::Edit: {
        const int page = options_.wholeText ? static_cast<int>(part.texts.size()) : room - 2;
        if (page < std::min(needed, static_cast<int>(part.texts.size())) && !options_.wholeText)
          return false;
        AddEdit(part, page, body);
        break;
      }
      case Part::List:
        if (!AddList(part, room, needed, body)) return false;
        break;
    }
  }
  return options_.wholeText || static_cast<int>(body.size()) <= available;
}

Screen DialogLayout::Render() {
  CollectChoices();
  BuildParts();
  std::vector<ScreenLine>& lines = screen_.lines;
  // The title's frame goes where it would not fit.
  const std::string title = window_.GetText(kTitleControl);
  const std::string framed = "== " + title + " ==";
  lines.push_back(
      {options_.wholeText || DisplayWidth(framed) <= width_ ? framed : title, LineStyle::Title});
  if (options_.wholeText) {
    std::vector<ScreenLine> body;
    Fit(0, 0, body);
    lines.insert(lines.end(), body.begin(), body.end());
    return screen_;
  }
  const int height = std::max(options_.height, kMinimumRows);
  for (int level = 0; level <= kMostSqueezed; ++level) {
    for (bool scrolling : {true, false}) {
      if (!scrolling && !hasEdit_) break;
      const std::vector<ScreenLine> hints = Hints(level, scrolling && hasEdit_);
      std::vector<ScreenLine> body;
      const Screen before = screen_;
      const bool fits = Fit(level, height - 1 - static_cast<int>(hints.size()), body);
      // The scroll keys are named only where the text does scroll.
      if (scrolling && hasEdit_ && fits && screen_.editLines <= screen_.pageLines) {
        screen_ = before;
        continue;
      }
      if (!fits && level < kMostSqueezed) {
        screen_ = before;
        break;
      }
      lines.insert(lines.end(), body.begin(), body.end());
      lines.insert(lines.end(), hints.begin(), hints.end());
      if (static_cast<int>(lines.size()) > height) lines.resize(static_cast<size_t>(height));
      return screen_;
    }
  }
  return screen_;
}

}  // namespace

Screen RenderDialog(const TerminalWindow& window, const ScreenOptions& options) {
  return DialogLayout(window, options).Render();
}

}  // namespace pellumbra
