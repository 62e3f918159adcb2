#include "platform/posix/terminal/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>
// Capability names that the description's header makes macros of.
#undef lines
#undef columns

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace pellumbra {
namespace {

// How long an Escape waits for the rest of a key's sequence.
constexpr int kEscapeDelayMs = 25;

// Colour pairs of the terminal's palette.
constexpr short kTitlePair = 1;
constexpr short kNoticePair = 2;

// The signals that concern the terminal, passed from their handlers to the
// thread that holds the terminal through a pipe.
constexpr int kSignals[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGINT, SIGTERM, SIGHUP, SIGQUIT};
int gSignalPipe[2] = {-1, -1};

void NoteSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// https://no-color.org: a set NO_COLOR turns colours off.
bool ColourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return !(noColour && *noColour);
}

// The texts are UTF-8 whatever the locale says (only C.UTF-8 may be there).
void UseUtf8Characters() {
  if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

attr_t Attributes(LineStyle style, bool colour) {
  switch (style) {
    case LineStyle::Title:
      return colour ? A_BOLD | COLOR_PAIR(kTitlePair) : A_BOLD;
    case LineStyle::Notice:
      return colour ? COLOR_PAIR(kNoticePair) : A_BOLD;
    case LineStyle::Plain:
      break;
  }
  return A_NORMAL;
}

void PaintLine(int row, int column, const ScreenLine& line, size_t width, bool colour) {
  const std::string text = LeadingColumns(line.text, width);
  const attr_t attributes = Attributes(line.style, colour);
  attrset(attributes);
  if (line.markWidth == 0) {
    mvaddstr(row, column, text.c_str());
  } else {
    const std::string before = LeadingColumns(text, line.markFrom);
    const std::string mark = LeadingColumns(text.substr(before.size()), line.markWidth);
    mvaddstr(row, column, before.c_str());
    attron(A_REVERSE);
    addstr(mark.c_str());
    attroff(A_REVERSE);
    addstr(text.substr(before.size() + mark.size()).c_str());
  }
  // A title is a bar across the screen.
  if (line.style == LineStyle::Title && colour)
    for (size_t i = DisplayWidth(text); i < width; ++i) addch(' ');
  attrset(A_NORMAL);
}

}  // namespace

std::unique_ptr<CursesTerminal> CursesTerminal::Open(std::FILE* in, std::FILE* out) {
  if (!isatty(fileno(in)) || !isatty(fileno(out))) return nullptr;
  int error = 0;
  if (setupterm(nullptr, fileno(out), &error) != OK) return nullptr;
  const char* cursorAddress = tigetstr("cup");
  const bool canPaint = cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!canPaint) return nullptr;
  return std::unique_ptr<CursesTerminal>(new CursesTerminal(in, out));
}

CursesTerminal::CursesTerminal(std::FILE* in, std::FILE* out) : in_(in), out_(out) {
  if (gSignalPipe[0] < 0 && pipe(gSignalPipe) == 0) {
    for (int fd : gSignalPipe) fcntl(fd, F_SETFL, O_NONBLOCK);
    for (int fd : gSignalPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

CursesTerminal::~CursesTerminal() {
  Leave();
  if (screen_ != nullptr) delscreen(screen_);
}

void CursesTerminal::Show() {
  if (shown_) return;
  if (screen_ == nullptr) {
    UseUtf8Characters();
    screen_ = newterm(nullptr, out_, in_);
    if (screen_ == nullptr) return;
    set_term(screen_);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    curs_set(0);
    colour_ = has_colors() && ColourWanted();
    if (colour_) {
      start_color();
      use_default_colors();
      // Both colours set, so that they read alike on light and dark backgrounds.
      init_pair(kTitlePair, COLOR_WHITE, COLOR_BLUE);
      init_pair(kNoticePair, COLOR_BLACK, COLOR_YELLOW);
    }
  } else {
    reset_prog_mode();
    clearok(curscr, TRUE);
  }
  shown_ = true;
  for (int s : kSignals) Handle(s, NoteSignal);
  TakeSize();
}

void CursesTerminal::Leave() {
  if (!shown_) return;
  for (int s : kSignals) Handle(s, SIG_DFL);
  endwin();
  shown_ = false;
}

int CursesTerminal::rows() const { return LINES; }
int CursesTerminal::columns() const { return COLS; }

void CursesTerminal::TakeSize() {
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resize_term(size.ws_row, size.ws_col);
    // What the terminal kept beyond the old size is unknown to the library.
    clearok(curscr, TRUE);
  }
}

void CursesTerminal::Paint(const std::vector<ScreenLine>& lines) {
  painted_ = lines;
  box_.clear();
  erase();
  const size_t width = static_cast<size_t>(std::max(COLS, 1));
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i)
    PaintLine(static_cast<int>(i), 0, lines[i], width, colour_);
  refresh();
}

void CursesTerminal::PaintBox(const std::vector<ScreenLine>& lines) {
  box_ = lines;
  size_t inner = 0;
  for (const ScreenLine& line : lines) inner = std::max(inner, DisplayWidth(line.text));
  inner = std::min<size_t>(inner, static_cast<size_t>(std::max(COLS - 4, 1)));
  const int height = std::min(static_cast<int>(lines.size()) + 2, LINES);
  const int width = static_cast<int>(inner) + 4;
  const int top = std::max((LINES - height) / 2, 0);
  const int left = std::max((COLS - width) / 2, 0);
  for (int row = top; row < top + height; ++row) mvhline(row, left, ' ', width);
  mvhline(top, left + 1, ACS_HLINE, width - 2);
  mvhline(top + height - 1, left + 1, ACS_HLINE, width - 2);
  mvvline(top + 1, left, ACS_VLINE, height - 2);
  mvvline(top + 1, left + width - 1, ACS_VLINE, height - 2);
  mvaddch(top, left, ACS_ULCORNER);
  mvaddch(top, left + width - 1, ACS_URCORNER);
  mvaddch(top + height - 1, left, ACS_LLCORNER);
  mvaddch(top + height - 1, left + width - 1, ACS_LRCORNER);
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < height - 2; ++i)
    PaintLine(top + 1 + static_cast<int>(i), left + 2, lines[i], inner, colour_);
  refresh();
}

std::optional<Key> CursesTerminal::ReadKey() {
  wint_t ch = 0;
  const int got = wget_wch(stdscr, &ch);
  if (got == ERR) return std::nullopt;
  if (got == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP:
        return Key{KeyCode::Up};
      case KEY_DOWN:
        return Key{KeyCode::Down};
      case KEY_PPAGE:
        return Key{KeyCode::PageUp};
      case KEY_NPAGE:
        return Key{KeyCode::PageDown};
      case KEY_HOME:
        return Key{KeyCode::Home};
      case KEY_END:
        return Key{KeyCode::End};
      case KEY_BTAB:
        return Key{KeyCode::BackTab};
      case KEY_ENTER:
        return Key{KeyCode::Enter};
      case KEY_BACKSPACE:
        return Key{KeyCode::Backspace};
      default:
        return Key{};
    }
  }
  switch (ch) {
    case '\r':
    case '\n':
      return Key{KeyCode::Enter};
    case 0x1B:
      return Key{KeyCode::Escape};
    case '\t':
      return Key{KeyCode::Tab};
    case 0x7F:
    case 0x08:
      return Key{KeyCode::Backspace};
    default:
      break;
  }
  if (ch >= 0x20 && ch < 0x7F) return Key{KeyCode::Character, static_cast<char>(ch)};
  return Key{};
}

void CursesTerminal::DropTyped() {
  tcflush(fileno(in_), TCIFLUSH);
  if (screen_ != nullptr) flushinp();  // and what the library holds
}

int CursesTerminal::signalFd() const { return gSignalPipe[0]; }

void CursesTerminal::Suspend() {
  Leave();
  // Stops here until the shell continues the program.
  raise(SIGTSTP);
  Show();
}

bool CursesTerminal::HandleSignals() {
  bool repaint = false;
  unsigned char signal = 0;
  while (read(gSignalPipe[0], &signal, 1) == 1) {
    if (!shown_) continue;
    switch (signal) {
      case SIGWINCH:
        TakeSize();
        break;
      case SIGTSTP:
        Suspend();
        break;
      case SIGCONT:  // stopped by another signal, and the terminal possibly used meanwhile
        reset_prog_mode();
        clearok(curscr, TRUE);
        break;
      default:
        Leave();
        raise(signal);  // by its default action now
        break;
    }
    repaint = true;
  }
  if (repaint) {
    const std::vector<ScreenLine> painted = painted_, box = box_;
    Paint(painted);
    if (!box.empty()) PaintBox(box);
  }
  return repaint;
}

}  // namespace pellumbra
