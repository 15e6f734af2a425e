#include "frontends/terminal/terminal_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace frontends {
namespace {

// Alternate screen on, cursor hidden.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l";
// End any synchronized update, default colours, default cursor style, cursor
// shown, alternate screen off.
constexpr char kRestoreSequence[] = "\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";

// Every signal whose default action ends the process (the real-time ones too,
// found at run time); SIGKILL cannot be caught.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS};
constexpr int kSignalSlots = NSIG;
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
// A pseudo-terminal may claim any size up to 65535 x 65535; the cells drawn stay
// within this, at the top left, and the picture is placed inside them.
constexpr int kMostColumns = 640;
constexpr int kMostRows = 320;
// How long a signal handler may try to write the restore to a terminal that has
// stopped reading before it ends the program anyway.
constexpr long kRestoreWriteNs = 200'000'000;

struct TtyState {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  bool exit_hook_installed = false;
  termios saved{};
  termios raw{};
  bool ending[kSignalSlots] = {};  // the signals given the restoring handler
  struct sigaction previous[kSignalSlots] = {};
  struct sigaction previous_winch = {};
  struct sigaction previous_stop = {};
  struct sigaction previous_continue = {};
};

TtyState g_tty;

long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

// Async-signal-safe. The terminal may have stopped reading with its buffer full:
// what is queued for it is dropped (an unfinished picture is of no use now) and
// the restore gets at most kRestoreWriteNs. The descriptor's flags are shared
// with the shell, so they are put back as they were.
void WriteBytesWithin(const char* data, size_t size) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  const long deadline = NowNs() + kRestoreWriteNs;
  bool flushed = false;
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (!(n < 0 && errno == EAGAIN)) break;
    if (!flushed) {
      tcflush(STDOUT_FILENO, TCOFLUSH);
      flushed = true;
      continue;
    }
    const long left_ns = deadline - NowNs();
    if (left_ns <= 0) break;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(std::max(left_ns / 1'000'000, 1L)));
  }
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
}

// Async-signal-safe: write() only.
bool WriteBytes(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

// Async-signal-safe: write() and tcsetattr() only.
void RestoreNow() {
  if (!g_tty.active) return;
  WriteBytes(kRestoreSequence, sizeof kRestoreSequence - 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_tty.saved);
}

// Installed with SA_RESETHAND, so the raise meets the default action.
void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  if (g_tty.active) {
    WriteBytesWithin(kRestoreSequence, sizeof kRestoreSequence - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_tty.saved);
  }
  g_tty.active = 0;
  raise(signal_number);
  errno = saved_errno;
}

void OnResize(int) { g_tty.resized = 1; }

void OnSuspend(int);

void InstallSuspendHandler() {
  struct sigaction action = {};
  action.sa_handler = &OnSuspend;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl+Z: the shell gets its terminal back as it was, then the program stops
// (SIGTSTP's default action, met with the signal unblocked). Async-signal-safe.
void OnSuspend(int) {
  const int saved_errno = errno;
  // Bounded, as for an ending signal: a terminal that stopped reading must not
  // keep Ctrl+Z from stopping the program (the redraw after fg resends all).
  if (g_tty.active) {
    WriteBytesWithin(kRestoreSequence, sizeof kRestoreSequence - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_tty.saved);
  }
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  g_tty.resumed = 0;
  raise(SIGTSTP);
  // Continued: SIGCONT has already taken the terminal back. A process group no
  // shell watches (the terminal's own command) is not stopped: it takes it now.
  if (g_tty.active && !g_tty.resumed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_tty.raw);
    WriteBytesWithin(kEnterSequence, sizeof kEnterSequence - 1);
  }
  g_tty.resumed = 1;
  InstallSuspendHandler();
  errno = saved_errno;
}

// After a stop of any kind: raw mode and the alternate screen again, and a full
// redraw, since the shell has drawn over the screen meanwhile.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_tty.active) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_tty.raw);
    WriteBytesWithin(kEnterSequence, sizeof kEnterSequence - 1);
    g_tty.resumed = 1;
  }
  errno = saved_errno;
}

// A signal the program was started with ignored (nohup, a background job of a
// shell without job control) stays ignored.
bool WasIgnored(int signal_number, struct sigaction& previous) {
  sigaction(signal_number, nullptr, &previous);
  return previous.sa_handler == SIG_IGN;
}

void MarkEndingSignals() {
  for (const int signal_number : kEndingSignals) g_tty.ending[signal_number] = true;
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX && signal_number < kSignalSlots; ++signal_number) {
    g_tty.ending[signal_number] = true;
  }
}

void InstallHandlers() {
  MarkEndingSignals();
  struct sigaction action = {};
  action.sa_handler = &OnEndingSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number = 1; signal_number < kSignalSlots; ++signal_number) {
    if (!g_tty.ending[signal_number]) continue;
    if (WasIgnored(signal_number, g_tty.previous[signal_number])) {
      g_tty.ending[signal_number] = false;  // nothing to put back either
    } else {
      sigaction(signal_number, &action, nullptr);
    }
  }
  struct sigaction resize = {};
  resize.sa_handler = &OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, &g_tty.previous_winch);
  if (!WasIgnored(SIGTSTP, g_tty.previous_stop)) InstallSuspendHandler();
  struct sigaction resume = {};
  resume.sa_handler = &OnContinue;
  resume.sa_flags = SA_RESTART;
  sigemptyset(&resume.sa_mask);
  sigaction(SIGCONT, &resume, &g_tty.previous_continue);
}

void RemoveHandlers() {
  for (int signal_number = 1; signal_number < kSignalSlots; ++signal_number) {
    if (g_tty.ending[signal_number]) sigaction(signal_number, &g_tty.previous[signal_number], nullptr);
    g_tty.ending[signal_number] = false;
  }
  sigaction(SIGWINCH, &g_tty.previous_winch, nullptr);
  sigaction(SIGTSTP, &g_tty.previous_stop, nullptr);
  sigaction(SIGCONT, &g_tty.previous_continue, nullptr);
}

// The signal keys stay: Ctrl+C interrupts, Ctrl+\ quits and Ctrl+Z suspends, as
// in any terminal program.
termios RawSettings(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // Every byte goes out as written (no newline is, the cursor is placed): the
  // kernel need not look at each of the hundreds of kilobytes a second of pixels.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

bool EnterRawTerminal(std::string& why_not) {
  if (g_tty.active) return true;
  if (tcgetattr(STDIN_FILENO, &g_tty.saved) != 0) {
    why_not = "cannot read the terminal's settings";
    return false;
  }
  if (!g_tty.exit_hook_installed) {
    std::atexit(&LeaveRawTerminal);  // a stray exit() still restores the terminal
    g_tty.exit_hook_installed = true;
  }
  g_tty.resized = 0;
  g_tty.resumed = 0;
  g_tty.raw = RawSettings(g_tty.saved);
  InstallHandlers();
  g_tty.active = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &g_tty.raw) != 0) {
    LeaveRawTerminal();
    why_not = "cannot put the terminal in raw mode";
    return false;
  }
  WriteBytes(kEnterSequence, sizeof kEnterSequence - 1);
  return true;
}

void LeaveRawTerminal() {
  if (!g_tty.active) return;
  RestoreNow();
  RemoveHandlers();
  g_tty.active = 0;
}

bool RawTerminalActive() { return g_tty.active != 0; }

std::string_view RestoreSequence() { return {kRestoreSequence, sizeof kRestoreSequence - 1}; }

bool TakeResize() {
  if (!g_tty.resized) return false;
  g_tty.resized = 0;
  return true;
}

bool TakeResume() {
  if (!g_tty.resumed) return false;
  g_tty.resumed = 0;
  return true;
}

void TerminalSize(int& columns, int& rows) {
  winsize size{};
  const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  columns = known ? std::min<int>(size.ws_col, kMostColumns) : kDefaultColumns;
  rows = known ? std::min<int>(size.ws_row, kMostRows) : kDefaultRows;
}

void TerminalPixels(int& width, int& height, int& columns, int& rows) {
  winsize size{};
  const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
  width = known ? size.ws_xpixel : 0;
  height = known ? size.ws_ypixel : 0;
  columns = known ? size.ws_col : 0;
  rows = known ? size.ws_row : 0;
}

int ReadTerminal(char* buffer, size_t size, int timeout_ms) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0) return 0;  // time-out, or a signal such as SIGWINCH
  if (!(in.revents & POLLIN)) return in.revents & (POLLHUP | POLLERR | POLLNVAL) ? -1 : 0;
  const ssize_t got = read(STDIN_FILENO, buffer, size);
  if (got > 0) return static_cast<int>(got);
  return got < 0 && (errno == EINTR || errno == EAGAIN) ? 0 : -1;
}

bool WriteAll(std::string_view bytes) { return WriteBytes(bytes.data(), bytes.size()); }

}  // namespace frontends
