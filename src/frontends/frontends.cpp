/*
 * Decides which front ends a run tries and in what order, and builds the text shown around a run:
 * refusals of bad settings, the reason nothing is visible, and the final screen. Choices come from
 * environment variables read afresh at each call, where empty counts as unset. Messages that quote
 * a setting's value pass it through Printable first. The one state kept here is the command line,
 * which reads as empty until RememberCommandLine has run.
 */
#include "frontends/frontends.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/host_os.h"
#include "platform/memory.h"

namespace frontends {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // getenv's null for an unset name must not reach std::string, so unset and empty look alike to
  // callers.
  return value ? value : "";
}

// ANSI colour numbers of the 16 text colours (the PC orders red and blue the other way).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Attribute 1Eh gives foreground 14, so 90 + 3, and background 1, so 40 + 4: the sequence is
// ESC[0;93;44m. The leading 0 clears whatever the previous attribute set.
void AppendSgr(std::string& out, uint8_t attr) {
  const int fg = attr & 0x0F;
  // Bit 7 is dropped, so the background is one of the eight dark colours.
  const int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsiOfPc[fg & 7]) + ";" +
         std::to_string(40 + kAnsiOfPc[bg]) + "m";
}

std::vector<std::string> g_command_line;

}  // namespace

void RememberCommandLine(int argc, char** argv) { g_command_line.assign(argv, argv + argc); }
const std::vector<std::string>& CommandLine() { return g_command_line; }

const FrontEnd* FindFrontEnd(const FrontEndList& available, std::string_view name) {
  for (const FrontEnd* f : available) {
    if (name == f->name) return f;
  }
  return nullptr;
}

bool IsInvisibleVideoDriver(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

FrontEndList SelectFrontEnds(const FrontEndList& available) {
  FrontEndList order;
  const char* chosen = std::getenv("PCXVIEW_DISPLAY");
  if (chosen && *chosen) {
    // A named front end is tried alone, without fallback; a name that is not in the table leaves
    // the list empty.
    if (const FrontEnd* f = FindFrontEnd(available, chosen)) order.push_back(f);
    return order;
  }
  if (const FrontEnd* f = FindFrontEnd(available, "web")) order.push_back(f);
  const bool tty = platform::os::IsTerminal(0) && platform::os::IsTerminal(1);
  if (WindowPreferred()) {
    if (const FrontEnd* f = FindFrontEnd(available, "window")) order.push_back(f);
  }
  if (tty) {
    if (const FrontEnd* f = FindFrontEnd(available, "terminal")) order.push_back(f);
  }
  if (const FrontEnd* f = FindFrontEnd(available, "headless")) order.push_back(f);
  return order;
}

std::string WhyNothingIsShown(const FrontEnd& chosen, const FrontEndList& refused) {
  // Headless that was asked for by name needs no explanation.
  if (std::string_view(chosen.name) != "headless" || !Env("PCXVIEW_DISPLAY").empty()) return "";
  if (!Env("PCXVIEW_SCRIPT").empty() || !platform::os::IsTerminal(2)) return "";
  // The terminal is tried only where standard input and output are both one; its
  // own line above said why it could not start.
  const bool terminal_refused = std::any_of(refused.begin(), refused.end(), [](const FrontEnd* f) {
    return std::string_view(f->name) == "terminal";
  });
  return std::string("nothing is shown: there is no display and ") +
         (terminal_refused ? "the terminal cannot be used" : "standard input and output are not both a terminal") +
         " (PCXVIEW_DISPLAY chooses a front end)";
}

namespace {

struct Setting {
  const char* name;
  std::vector<std::string_view> values;  // where the front end reads it
};

// terminal_graphics.cpp (ChooseProtocol), window.cpp (Scaling, ChoosePacing).
const Setting kSettings[] = {
    {"PCXVIEW_TERMINAL_GRAPHICS", {"kitty", "sixel", "blocks"}},
    {"PCXVIEW_SCALING", {"renderer", "surface"}},
    {"PCXVIEW_PACING", {"vsync", "timer"}},
};

}  // namespace

bool CheckSettings(std::string& error) {
  for (const Setting& setting : kSettings) {
    const std::string value = Env(setting.name);
    if (value.empty() || std::find(setting.values.begin(), setting.values.end(), value) != setting.values.end()) {
      continue;
    }
    error = std::string(setting.name) + ": '" + Printable(value) + "' is not one of ";
    for (size_t i = 0; i < setting.values.size(); ++i) {
      // Three values read "kitty, sixel or blocks", two read "renderer or surface".
      error += (i == 0 ? "" : i + 1 == setting.values.size() ? " or " : ", ") + std::string(setting.values[i]);
    }
    return false;
  }
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = platform::DecodeUtf8(text, pos);
    // A U+FFFD spelt out in the text as EF BF BD is genuine and kept; from other bytes it marks a
    // decoding failure.
    const bool malformed = c == U'\uFFFD' && text.substr(start, pos - start) != "\xEF\xBF\xBD";
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !malformed) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    // Each byte of the rejected sequence is escaped by itself: U+0085 becomes \xC2\x85.
    for (size_t i = start; i < pos; ++i) {
      constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<uint8_t>(text[i]);
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
    }
  }
  return out;
}

std::string FinalScreenText(bool colour, bool up_to_cursor) {
  const uint8_t* cells = platform::TextCells();
  // Stays -1 on a blank screen, so no row is printed.
  int last = -1;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const uint8_t ch = cells[(row * 80 + col) * 2];
      if (ch != ' ' && ch != 0) last = row;
    }
  }
  // A cursor at cell 405 is on row 5, so rows 0 to 4 are printed even if blank. The clamp to 25
  // keeps a cursor placed beyond the screen from reading past row 24.
  if (up_to_cursor) last = std::max(last, std::min<int>(platform::CursorLocation() / 80, 25) - 1);
  std::string out;
  for (int row = 0; row <= last; ++row) {
    int end = 80;
    while (end > 0 && (cells[(row * 80 + end - 1) * 2] == ' ' || cells[(row * 80 + end - 1) * 2] == 0)) --end;
    // No attribute byte equals -1, so the first cell of a row sets its colour.
    int current_attr = -1;
    for (int col = 0; col < end; ++col) {
      const uint8_t ch = cells[(row * 80 + col) * 2];
      const uint8_t attr = cells[(row * 80 + col) * 2 + 1];
      if (colour && attr != current_attr) {
        AppendSgr(out, attr);
        current_attr = attr;
      }
      out += platform::Cp437ToUtf8(std::string(1, static_cast<char>(ch)));
    }
    // Resetting before the newline keeps the row's background from spilling into what follows; a
    // blank row set no colour and needs none.
    if (colour && current_attr >= 0) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace frontends
