// The terminal front end: the virtual PC's display drawn in a VT terminal's cells,
// or in graphics mode in pixels where the terminal takes sixel or kitty images,
// the terminal's keys typed into the keyboard BIOS. The display clock runs in real
// time at the VGA rate; each refresh writes only what changed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/terminal/terminal_graphics.h"
#include "frontends/terminal/terminal_keys.h"
#include "frontends/terminal/terminal_screen.h"
#include "frontends/terminal/terminal_tty.h"
#include "frontends/terminal/terminfo.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/host_os.h"

namespace frontends {
namespace {

constexpr size_t kReadBytes = 4096;
// What a refresh of the moving picture aims to write, for slow links: the cells
// that changed most or waited longest go first, the rest follow within a few
// refreshes.
constexpr size_t kGraphicsBudget = 32 * 1024;
constexpr uint32_t kBorderColour = 0x000000;
constexpr uint64_t kGraphicsRefreshDivider = 2;
// How long the terminal may take to answer a round of the start-up queries. One
// that does not answer costs this once; one that does answers well within it.
constexpr int kAnswerTimeoutMs = 150;
// Answers that come later still count (a slow link) until this long after
// start-up. No answer is ever taken for keys, whenever it comes.
constexpr uint64_t kLateAnswersMs = 3000;

struct TerminalState {
  ColourDepth depth = ColourDepth::Cube256;
  bool environment_true_colour = false;  // read once, before the screen is taken
  KeyDecoder keys;
  DisplayReader reader;
  ScreenWriter writer;
  PixelProtocol protocol = PixelProtocol::Blocks;
  TerminalAnswers answers;
  PixelScreen pixels;
  std::vector<BiosKey> early_keys;  // typed while the terminal was being asked
  uint64_t answers_until_ms = 0;
  int columns = 80;
  int rows = 24;
  int cell_width = kGuessedCellWidth;
  int cell_height = kGuessedCellHeight;
  // The text area in pixels the terminal answered, and the cells it had then.
  int text_width = 0, text_height = 0, text_columns = 0, text_rows = 0;
  uint64_t refreshes = 0;
};

TerminalState g_terminal;

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Terminals that take 24-bit colour say so in COLORTERM, or their terminfo entry
// in Tc or RGB. Asked before the screen is taken: an entry that cannot be read
// is passed over, and said in one line that the normal screen keeps in view.
bool EnvironmentSaysTrueColour() {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string value = colorterm ? colorterm : "";
  if (value == "truecolor" || value == "24bit") return true;
  std::string refused;
  const bool true_colour = TerminfoTrueColour(FindTerminfo(std::getenv("TERM"), &refused));
  if (!refused.empty()) std::fprintf(stderr, "pcxview: terminal: terminfo entry not read: %s\n", Printable(refused).c_str());
  return true_colour;
}

bool Multiplexed() { return InMultiplexer(std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY")); }

// The cell size: from the terminal's driver, else from its answers, else a guess.
void MeasureCells(TerminalState& t) {
  int width = 0, height = 0, columns = 0, rows = 0;
  TerminalPixels(width, height, columns, rows);
  // The area's pixels are those of all its cells, not only of those drawn.
  if (columns <= 0 || rows <= 0) {
    columns = t.columns;
    rows = t.rows;
  }
  // An answer is not given again after a resize: it keeps the cells it was for.
  if (t.answers.text_width != t.text_width || t.answers.text_height != t.text_height) {
    t.text_width = t.answers.text_width;
    t.text_height = t.answers.text_height;
    t.text_columns = columns;
    t.text_rows = rows;
  }
  if (width <= 0 || height <= 0) {
    width = t.text_width;
    height = t.text_height;
    columns = t.text_columns;
    rows = t.text_rows;
  }
  if (width > 0 && height > 0) {
    t.cell_width = std::max(width / std::max(columns, 1), 1);
    t.cell_height = std::max(height / std::max(rows, 1), 1);
  } else if (t.answers.cell_width > 0 && t.answers.cell_height > 0) {
    t.cell_width = t.answers.cell_width;
    t.cell_height = t.answers.cell_height;
  } else {
    t.cell_width = kGuessedCellWidth;
    t.cell_height = kGuessedCellHeight;
  }
}

// Reads the answers to a round of queries until its device attributes are in or
// the deadline passes; true when they came. Keys typed meanwhile are kept.
bool AwaitAnswers(TerminalState& t, uint64_t deadline) {
  t.answers.answered = false;
  std::vector<std::string> answers;
  for (uint64_t now = NowMs(); now < deadline && !t.answers.answered; now = NowMs()) {
    char buffer[kReadBytes];
    const int got = ReadTerminal(buffer, sizeof buffer, static_cast<int>(deadline - now));
    if (got <= 0) break;
    DecodeKeys(t.keys, std::string_view(buffer, static_cast<size_t>(got)), NowMs(), t.early_keys, &answers);
    for (const std::string& answer : answers) TakeAnswer(answer, t.answers);
    answers.clear();
  }
  return t.answers.answered;
}

// Asks the terminal what it can do, in two rounds: the strings of the second would
// change the title of a tmux pane or screen window, or show in screen, where only
// the first round's answers may tell of either. A terminal that answers the first
// round in time has kAnswerTimeoutMs again for the second; one that does not is
// sent the second at once and answers both late, if ever: it costs
// kAnswerTimeoutMs in all.
void AskTerminal(TerminalState& t) {
  // The Linux console knows neither control strings nor pixels: it would show them.
  if (const char* term = std::getenv("TERM"); term && std::strncmp(term, "linux", 5) == 0) return;
  if (!WriteAll(TerminalQueries(QueryRound::First))) return;
  const bool answered = AwaitAnswers(t, NowMs() + kAnswerTimeoutMs);
  if (Multiplexed() || t.answers.tmux || t.answers.screen) return;
  if (!WriteAll(TerminalQueries(QueryRound::Second)) || !answered) return;
  AwaitAnswers(t, NowMs() + kAnswerTimeoutMs);
}

void Deliver(const std::vector<BiosKey>& keys) {
  for (const BiosKey& key : keys) platform::PushKey(key.character, key.scan_code);
}

void Refresh() {
  TerminalState& t = g_terminal;
  const bool resized = TakeResize();
  if (TakeResume() || resized) {
    TerminalSize(t.columns, t.rows);
    MeasureCells(t);
    t.writer.known = false;
    t.pixels.Forget();
  }
  const bool graphics = platform::CurrentVideoMode() == platform::kModeGraphics320x200;
  // A grid with no room for an image (one row, where sixel would scroll) takes half blocks.
  const bool sixel = t.protocol == PixelProtocol::Sixel;
  const int most_width = sixel ? t.answers.sixel_width : 0, most_height = sixel ? t.answers.sixel_height : 0;
  const bool in_pixels =
      graphics && t.protocol != PixelProtocol::Blocks &&
      PlacePixels(t.columns, t.rows, t.cell_width, t.cell_height, t.protocol, most_width, most_height).width > 0;
  // The picture moves at every VGA refresh; a terminal is drawn at every second
  // one. A change made in a skipped refresh shows at the next one drawn.
  const bool drawn_before = in_pixels ? t.pixels.known() : t.writer.known;
  if (graphics && drawn_before && (++t.refreshes % kGraphicsRefreshDivider) != 0) return;
  if (in_pixels) {
    t.writer.known = false;  // the cells are drawn over: all again in text mode
    const std::string& out =
        t.pixels.Update(t.columns, t.rows, t.cell_width, t.cell_height, t.protocol, most_width, most_height);
    if (!out.empty() && !WriteAll(out)) platform::RequestClose();
    return;
  }
  if (t.pixels.known()) {
    t.pixels.Forget();
    std::string leave;
    if (t.protocol == PixelProtocol::Kitty) AppendKittyDeleteAll(leave);
    if (!leave.empty() && !WriteAll(leave)) platform::RequestClose();
  }
  const bool changed = t.reader.Read(t.columns, t.rows, t.depth, t.cell_width, t.cell_height);
  if (!changed && t.writer.known && !t.writer.behind) return;
  t.writer.pixel_cells = graphics;
  const std::string& out = UpdateScreen(t.writer, t.reader.frame(), t.reader.cursor(), t.depth,
                                        graphics ? kGraphicsBudget : 0, graphics ? kBorderColour : kDefaultColour);
  if (!out.empty() && !WriteAll(out)) platform::RequestClose();
}

void UseAnswers(TerminalState& t) {
  t.depth = t.answers.true_colour || t.answers.tmux || t.environment_true_colour
                ? ColourDepth::TrueColour
                : ColourDepth::Cube256;
  t.protocol = ChooseProtocol(std::getenv("PCXVIEW_TERMINAL_GRAPHICS"), t.answers, Multiplexed());
  MeasureCells(t);
}

// Keys, and answers to the start-up queries that came after their time-out: those
// take effect (the screen is drawn again) while they still count; none is typed.
void TakeInput(std::string_view data, std::vector<BiosKey>& keys) {
  TerminalState& t = g_terminal;
  std::vector<std::string> answers;
  DecodeKeys(t.keys, data, NowMs(), keys, &answers);
  if (answers.empty() || NowMs() >= t.answers_until_ms) return;
  const TerminalAnswers before = t.answers;
  for (const std::string& answer : answers) TakeAnswer(answer, t.answers);
  if (!(t.answers == before)) {
    UseAnswers(t);
    t.writer.known = false;
    t.pixels.Forget();
  }
}

// A hang-up or the end of input closes the program as a closed window does.
void ReadInput(int timeout_ms, std::vector<BiosKey>& keys) {
  char buffer[kReadBytes];
  const int got = ReadTerminal(buffer, sizeof buffer, timeout_ms);
  if (got > 0) {
    TakeInput(std::string_view(buffer, static_cast<size_t>(got)), keys);
  } else if (got < 0) {
    platform::RequestClose();
  }
}

void Pump(int32_t timeout_ms) {
  int64_t wait_ms = std::max<int32_t>(timeout_ms, 0);
  const int64_t escape_ms = MsUntilTimeOut(g_terminal.keys, NowMs());
  if (escape_ms >= 0) wait_ms = std::min(wait_ms, escape_ms);
  std::vector<BiosKey> keys = std::move(g_terminal.early_keys);
  g_terminal.early_keys.clear();
  ReadInput(static_cast<int>(wait_ms), keys);
  DecodeTimeOut(g_terminal.keys, NowMs(), keys);
  Deliver(keys);
}

const platform::Host kHost{&Refresh, &Pump, nullptr};

bool Open(std::string& why_not) {
  if (!platform::os::IsTerminal(0) || !platform::os::IsTerminal(1)) {
    why_not = "standard input and output are not both terminals";
    return false;
  }
  if (const char* term = std::getenv("TERM"); term && std::strcmp(term, "dumb") == 0) {
    why_not = "TERM=dumb: a terminal of that type cannot place the cursor (TERM names the terminal's type)";
    return false;
  }
  const bool environment_true_colour = EnvironmentSaysTrueColour();
  if (!EnterRawTerminal(why_not)) return false;
  g_terminal = {};
  TerminalState& t = g_terminal;
  t.environment_true_colour = environment_true_colour;
  AskTerminal(t);
  t.answers_until_ms = NowMs() + kLateAnswersMs;
  TerminalSize(t.columns, t.rows);
  UseAnswers(t);
  return true;
}

const platform::Host* HostTable() { return &kHost; }
platform::ClockKind Clock() { return platform::ClockKind::RealTime; }

// The final text screen stays in view after the program, as on a PC after DOS
// takes over again: its rows down to the cursor go to the normal screen.
void Close(int) {
  if (!RawTerminalActive()) return;
  LeaveRawTerminal();
  if (platform::CurrentVideoMode() == platform::kModeText80x25) WriteAll(FinalScreenText(true, true));
}

}  // namespace

const FrontEnd kTerminal{"terminal", &Open, &HostTable, &Clock, &Close, false};

}  // namespace frontends
