// What the terminal front end costs while the picture bounces: the bytes it writes
// per refresh and per second, and its share of one core. pcxview runs on a
// pseudo-terminal of the given size whose other side only counts and discards, so
// the figures are the viewer's own, not a terminal emulator's.
//   terminal_cost PCXVIEW PICTURE COLUMNS ROWS SECONDS [truecolor|256|sixel|kitty]
// sixel and kitty are chosen with PCXVIEW_TERMINAL_GRAPHICS (the pseudo-terminal
// answers no query), with cells of 8x16 pixels given in its window size.
// The picture's folder must hold F1_Aide.pcx. Prints one line of figures.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each refresh that writes anything is bracketed by a synchronized update.
constexpr std::string_view kRefreshMark = "\x1b[?2026h";
constexpr auto kWarmUp = std::chrono::milliseconds(1500);

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Counts {
  size_t bytes = 0;
  size_t refreshes = 0;
  size_t largest = 0;  // the most bytes between two refresh marks
};

// Finds refresh marks byte by byte, so a mark split between reads still counts.
// ESC occurs only at the mark's start, so a mismatch restarts the match at once.
class Counter {
 public:
  void Feed(std::string_view data, bool counting) {
    for (const char c : data) {
      ++since_mark_;
      matched_ = c == kRefreshMark[matched_] ? matched_ + 1 : (c == kRefreshMark[0] ? 1 : 0);
      if (matched_ < kRefreshMark.size()) continue;
      matched_ = 0;
      if (counting && seen_mark_) {
        ++counts_.refreshes;
        counts_.largest = std::max(counts_.largest, since_mark_);
      }
      seen_mark_ = true;
      since_mark_ = 0;
    }
    if (counting) counts_.bytes += data.size();
  }
  const Counts& counts() const { return counts_; }

 private:
  size_t matched_ = 0;
  size_t since_mark_ = 0;
  bool seen_mark_ = false;
  Counts counts_;
};

bool Drain(int master, Counter& counter, bool counting, int timeout_ms) {
  pollfd in{master, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0) return true;
  char buffer[65536];
  const ssize_t n = read(master, buffer, sizeof buffer);
  if (n <= 0) return false;  // the viewer has gone
  counter.Feed(std::string_view(buffer, static_cast<size_t>(n)), counting);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s PCXVIEW PICTURE COLUMNS ROWS SECONDS [truecolor|256|sixel|kitty]\n", argv[0]);
    return 64;
  }
  const std::string binary = fs::absolute(argv[1]).string();
  const fs::path picture = fs::absolute(argv[2]);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(std::atoi(argv[3]));
  size.ws_row = static_cast<unsigned short>(std::atoi(argv[4]));
  const double seconds = std::atof(argv[5]);
  const std::string mode = argc < 7 ? "truecolor" : argv[6];
  const bool truecolor = mode != "256";
  const bool pixels = mode == "sixel" || mode == "kitty";
  size.ws_xpixel = static_cast<unsigned short>(size.ws_col * 8);
  size.ws_ypixel = static_cast<unsigned short>(size.ws_row * 16);

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    if (chdir(picture.parent_path().c_str()) != 0) _exit(127);
    setenv("PCXVIEW_DISPLAY", "terminal", 1);
    setenv("TERM", "xterm-256color", 1);
    if (truecolor) {
      setenv("COLORTERM", "truecolor", 1);
    } else {
      unsetenv("COLORTERM");
    }
    setenv("PCXVIEW_TERMINAL_GRAPHICS", pixels ? mode.c_str() : "blocks", 1);
    execl(binary.c_str(), binary.c_str(), picture.filename().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  Counter counter;
  const auto start = Clock::now();
  while (Clock::now() - start < kWarmUp) {
    if (!Drain(master, counter, false, 10)) break;
  }
  const double cpu_before = CpuSeconds(pid);
  const auto measure_from = Clock::now();
  const auto measure_for = std::chrono::duration<double>(seconds);
  bool alive = true;
  while (alive && Clock::now() - measure_from < measure_for) alive = Drain(master, counter, true, 10);
  const double cpu = CpuSeconds(pid) - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - measure_from).count();

  const char esc = 0x1b;
  if (write(master, &esc, 1) != 1) kill(pid, SIGTERM);
  while (Drain(master, counter, false, 2000)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);

  const Counts& c = counter.counts();
  if (!alive || c.refreshes == 0) {
    std::fprintf(stderr, "terminal_cost: the viewer ended or drew nothing while measured\n");
    return 1;
  }
  std::printf("%3dx%-3d %-9s %5.1f refreshes/s  %7.1f KB/refresh (largest %6.1f)  %7.1f KB/s  cpu %5.2f%%\n",
              size.ws_col, size.ws_row, mode.c_str(), c.refreshes / wall,
              c.bytes / 1024.0 / c.refreshes, c.largest / 1024.0, c.bytes / 1024.0 / wall, 100.0 * cpu / wall);
  return 0;
}
