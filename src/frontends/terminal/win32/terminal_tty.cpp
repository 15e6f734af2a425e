// The terminal of a Windows console (Windows Terminal, conhost of Windows 10 and
// later): VT output, written as UTF-16 so that no code page is changed, and the keys as the VT sequences the console makes
// of them (virtual terminal input), read by the same decoder as on a POSIX
// terminal. The console's modes are put back on every way out: a
// normal end, exit(), Ctrl+C, Ctrl+Break and the console's closing.
#include "frontends/terminal/terminal_tty.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win32/utf16.h"

namespace frontends {
namespace {

constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l";
constexpr char kRestoreSequence[] = "\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
constexpr int kMostColumns = 640;
constexpr int kMostRows = 320;

struct ConsoleState {
  volatile LONG active = 0;
  bool exit_hook_installed = false;
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD saved_in_mode = 0;
  DWORD saved_out_mode = 0;
  int columns = 0;
  int rows = 0;
  std::string pending;  // UTF-8 of keys read beyond a caller's buffer
};

ConsoleState g_console;

// UTF-8 to the console as UTF-16, whatever its code page: the final screen is
// written after the console's modes are back as they were.
bool WriteBytes(const char* data, size_t size) {
  DWORD mode = 0;
  if (GetConsoleMode(g_console.out, &mode)) {
    const std::wstring text = platform::win32::Widen(std::string_view(data, size));
    for (size_t done = 0; done < text.size();) {
      DWORD n = 0;
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 15));
      if (!WriteConsoleW(g_console.out, text.data() + done, ask, &n, nullptr) || n == 0) return false;
      done += n;
    }
    return true;
  }
  while (size > 0) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    if (!WriteFile(g_console.out, data, ask, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

void RestoreNow() {
  if (InterlockedExchange(&g_console.active, 0) == 0) return;
  WriteBytes(kRestoreSequence, sizeof kRestoreSequence - 1);
  SetConsoleMode(g_console.in, g_console.saved_in_mode);
  SetConsoleMode(g_console.out, g_console.saved_out_mode);
}

// Runs on a thread of its own: the console is restored, then the process ends
// with the code a POSIX shell gives a program that SIGINT (Ctrl+C, Ctrl+Break)
// or SIGHUP (the console closed) ended.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  RestoreNow();
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129);
}

void AtExit() { RestoreNow(); }

void ConsoleSize(int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(g_console.out, &info)) {
    columns = kDefaultColumns;
    rows = kDefaultRows;
    return;
  }
  columns = std::clamp(info.srWindow.Right - info.srWindow.Left + 1, 1, kMostColumns);
  rows = std::clamp(info.srWindow.Bottom - info.srWindow.Top + 1, 1, kMostRows);
}

// What a VT terminal sends for a key the console gives without a character (a
// console without virtual terminal input, as wine's): the same bytes reach the
// key decoder either way. Empty for a key that sends nothing (Shift, ...).
std::wstring_view VtKeySequence(WORD virtual_key) {
  switch (virtual_key) {
    case VK_ESCAPE: return L"\x1b";
    case VK_UP: return L"\x1b[A";
    case VK_DOWN: return L"\x1b[B";
    case VK_RIGHT: return L"\x1b[C";
    case VK_LEFT: return L"\x1b[D";
    case VK_HOME: return L"\x1b[H";
    case VK_END: return L"\x1b[F";
    case VK_PRIOR: return L"\x1b[5~";
    case VK_NEXT: return L"\x1b[6~";
    case VK_INSERT: return L"\x1b[2~";
    case VK_DELETE: return L"\x1b[3~";
    case VK_F1: return L"\x1bOP";
    case VK_F2: return L"\x1bOQ";
    case VK_F3: return L"\x1bOR";
    case VK_F4: return L"\x1bOS";
    case VK_F5: return L"\x1b[15~";
    case VK_F6: return L"\x1b[17~";
    case VK_F7: return L"\x1b[18~";
    case VK_F8: return L"\x1b[19~";
    case VK_F9: return L"\x1b[20~";
    case VK_F10: return L"\x1b[21~";
    case VK_F11: return L"\x1b[23~";
    case VK_F12: return L"\x1b[24~";
    default: return {};
  }
}

}  // namespace

bool EnterRawTerminal(std::string& why_not) {
  ConsoleState& c = g_console;
  c.in = GetStdHandle(STD_INPUT_HANDLE);
  c.out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(c.in, &c.saved_in_mode) || !GetConsoleMode(c.out, &c.saved_out_mode)) {
    why_not = "standard input and output are not both a console";
    return false;
  }
  // Ctrl+C stays a signal of the console (processed input), as on a terminal.
  const DWORD out_mode = c.saved_out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                         DISABLE_NEWLINE_AUTO_RETURN;
  if (!SetConsoleMode(c.out, out_mode)) {
    why_not = "the console does not take VT sequences (Windows 10 or later is needed)";
    return false;
  }
  if (!SetConsoleMode(c.in, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) {
    SetConsoleMode(c.out, c.saved_out_mode);
    why_not = "the console does not give keys as VT sequences (Windows 10 or later is needed)";
    return false;
  }
  if (!c.exit_hook_installed) {
    std::atexit(&AtExit);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
    c.exit_hook_installed = true;
  }
  c.pending.clear();
  ConsoleSize(c.columns, c.rows);
  InterlockedExchange(&c.active, 1);
  WriteBytes(kEnterSequence, sizeof kEnterSequence - 1);
  return true;
}

void LeaveRawTerminal() { RestoreNow(); }

bool RawTerminalActive() { return g_console.active != 0; }

std::string_view RestoreSequence() { return {kRestoreSequence, sizeof kRestoreSequence - 1}; }

// The console tells of a new size among its input records; its window is asked
// instead, which also sees a size changed while nothing was read.
bool TakeResize() {
  int columns = 0, rows = 0;
  ConsoleSize(columns, rows);
  if (columns == g_console.columns && rows == g_console.rows) return false;
  g_console.columns = columns;
  g_console.rows = rows;
  return true;
}

// A console program is never stopped and continued.
bool TakeResume() { return false; }

void TerminalSize(int& columns, int& rows) { ConsoleSize(columns, rows); }

// The console does not tell its cells' size in pixels.
void TerminalPixels(int& width, int& height, int& columns, int& rows) {
  width = height = columns = rows = 0;
}

// The keys' characters (with virtual terminal input, every key's VT sequence
// comes as characters), the VT sequences of the other keys, from the console's
// input records; the records of the mouse, the focus and the size are passed over.
int ReadTerminal(char* buffer, size_t size, int timeout_ms) {
  ConsoleState& c = g_console;
  if (c.pending.empty()) {
    if (WaitForSingleObject(c.in, static_cast<DWORD>(std::max(timeout_ms, 0))) != WAIT_OBJECT_0) return 0;
    INPUT_RECORD records[256];
    DWORD count = 0;
    if (!ReadConsoleInputW(c.in, records, 256, &count)) return -1;
    std::wstring typed;
    for (DWORD i = 0; i < count; ++i) {
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (records[i].EventType != KEY_EVENT || !key.bKeyDown) continue;
      for (WORD n = 0; n < std::max<WORD>(key.wRepeatCount, 1); ++n) {
        if (key.uChar.UnicodeChar != 0) {
          // Alt with a key is Esc before it, as a VT terminal sends it; Ctrl+Alt
          // is AltGr, which types a character of its own.
          const DWORD state = key.dwControlKeyState;
          const bool alt = state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
          const bool ctrl = state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
          if (alt && !ctrl) typed += L'\x1b';
          typed += key.uChar.UnicodeChar;
        } else {
          typed += VtKeySequence(key.wVirtualKeyCode);
        }
      }
    }
    c.pending = platform::win32::Narrow(typed);
    if (c.pending.empty()) return 0;
  }
  const size_t n = std::min(size, c.pending.size());
  c.pending.copy(buffer, n);
  c.pending.erase(0, n);
  return static_cast<int>(n);
}

bool WriteAll(std::string_view bytes) { return WriteBytes(bytes.data(), bytes.size()); }

}  // namespace frontends
