// The real binary on a bare pseudo-terminal at the edges a terminal can reach:
// an absurd window size, every signal that ends a process, and a terminal that
// stops reading. Each time the program ends promptly and gives the terminal back:
// its settings as before, the alternate screen left, the cursor shown.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "frontends/terminal/terminal_tty.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr std::string_view kSyncMark = "\x1b[?2026h";

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// pcxview on a pseudo-terminal of its own, showing the demo test card; the test
// holds both sides and reads the viewer's output only when it chooses to.
class PtyViewer {
 public:
  PtyViewer(int columns, int rows, int pixels_across = 0, int pixels_down = 0) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(pixels_across);
    size.ws_ypixel = static_cast<unsigned short>(pixels_down);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (chdir(PCXVIEW_ASSET_DIR) != 0) _exit(127);
      setenv("PCXVIEW_DISPLAY", "terminal", 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      execl(PCXVIEW_BINARY, PCXVIEW_BINARY, "mire.pcx", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyViewer() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads what is there, waiting up to timeout_ms for the first bytes.
  void ReadSome(int timeout_ms) {
    pollfd in{master_, POLLIN, 0};
    if (poll(&in, 1, timeout_ms) <= 0) return;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
  }
  // The refreshes the output holds so far.
  size_t Refreshes() const {
    size_t found = 0;
    for (size_t at = output_.find(kSyncMark); at != std::string::npos; at = output_.find(kSyncMark, at + 1)) ++found;
    return found;
  }
  // Reads until the output holds `count` refreshes.
  bool WaitForRefreshes(size_t count) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (Refreshes() >= count) return true;
      ReadSome(50);
    }
    return false;
  }
  // Reads until text appears at or after from, for up to patience.
  bool WaitForOutput(const std::string& text, size_t from = 0, Clock::duration patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    while (output_.find(text, from) == std::string::npos && Clock::now() < deadline) ReadSome(20);
    return output_.find(text, from) != std::string::npos;
  }
  // Reads on until the viewer has ended and its output is drained; the status.
  bool WaitForEnd(int& status) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      ReadSome(20);
      if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
      if (ended_) {
        for (int i = 0; i < 20; ++i) ReadSome(5);
        status = status_;
        return true;
      }
    }
    return false;
  }
  // Waits for the viewer to end without reading its output.
  bool EndsUnread() {
    const auto deadline = Clock::now() + kPatience;
    while (!ended_ && Clock::now() < deadline) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ended_;
  }
  void Type(const std::string& keys) const { (void)!write(master_, keys.data(), keys.size()); }
  void Resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }

  bool SlaveSettings(termios& now) const { return tcgetattr(slave_, &now) == 0; }
  const termios& SettingsBefore() const { return before_; }

  void ExpectTerminalRestored() const {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameSettings(after, before_)) << "the terminal's settings were not put back";
    const std::string_view restore = frontends::RestoreSequence();
    ASSERT_GE(output_.size(), restore.size());
    EXPECT_EQ(output_.substr(output_.size() - restore.size()), restore)
        << "the output does not end with leaving the alternate screen and showing the cursor";
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  termios before_{};
  std::string output_;
};

class PtyEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(PCXVIEW_ASSET_DIR) / "mire.pcx")) GTEST_SKIP() << "the demo pictures are not built";
  }
};

// Esc ends the viewer with 0 and the terminal as it was.
void ExpectEscEndsCleanly(PtyViewer& viewer) {
  viewer.Type("\x1b");
  int status = 0;
  ASSERT_TRUE(viewer.WaitForEnd(status)) << "Esc did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  viewer.ExpectTerminalRestored();
}

constexpr char kDeviceAttributesQuery[] = "\x1b[c";

// Started, and the start-up query for the device attributes written.
testing::AssertionResult AskedForDeviceAttributes(PtyViewer& viewer) {
  if (!viewer.started()) return testing::AssertionFailure() << "the viewer did not start";
  if (!viewer.WaitForOutput(kDeviceAttributesQuery)) {
    return testing::AssertionFailure() << "the device attributes were not asked";
  }
  return testing::AssertionSuccess();
}

TEST_F(PtyEdgesTest, AnyWindowSizeDrawsAndEscEndsTheProgram) {
  const struct {
    int columns, rows;
  } cases[] = {{65535, 65535}, {20000, 20000}, {65535, 1}, {1, 65535}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    PtyViewer viewer(c.columns, c.rows);
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(viewer.WaitForRefreshes(3)) << "nothing drawn";
    viewer.Type("\x1b");
    int status = 0;
    ASSERT_TRUE(viewer.WaitForEnd(status)) << "Esc did not end the program";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    viewer.ExpectTerminalRestored();
  }
}

// What the viewer draws the picture with, by what the terminal answers to the
// start-up queries (or does not).
TEST_F(PtyEdgesTest, ThePictureIsDrawnWithWhatTheTerminalSaysItTakes) {
  const struct {
    const char* name;
    std::string answer;  // empty: the terminal answers nothing
    std::string expected;
    int delay_ms = 0;
  } cases[] = {
      {"no answer", "", "\u2580"},
      {"a plain VT220", "\x1b[?62;1;6c", "\u2580"},
      {"sixel", "\x1b[6;16;8t\x1b[?63;1;4c", "\x1bP0;1;0q"},
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", "\x1b_Ga=T,f=24"},
      {"sixel, answered late", "\x1b[6;16;8t\x1b[?63;1;4c", "\x1bP0;1;0q", 600},
      {"kitty, answered late", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", "\x1b_Ga=T,f=24", 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyViewer viewer(80, 25);
    ASSERT_TRUE(AskedForDeviceAttributes(viewer));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    if (!c.answer.empty()) viewer.Type(c.answer);
    ASSERT_TRUE(viewer.WaitForRefreshes(3));
    EXPECT_TRUE(viewer.WaitForOutput(c.expected, 0, std::chrono::seconds(2)));
    ExpectEscEndsCleanly(viewer);
  }
}

// Wider than the cells drawn: the driver's pixels are still those of all its
// cells, 8x16 each here. The picture, six times 320x240, is centred in the 640
// columns drawn and keeps off the last row.
TEST_F(PtyEdgesTest, ThePixelsOfAWindowWiderThanTheCellsDrawnGiveTheCellSize) {
  PtyViewer viewer(1000, 100, 8000, 1600);
  ASSERT_TRUE(AskedForDeviceAttributes(viewer));
  viewer.Type("\x1b[?63;1;4c");
  const std::string expected = "\x1b[5;201H\x1bP0;1;0q\"1;1;1920;1440";
  EXPECT_TRUE(viewer.WaitForOutput(expected));
  ExpectEscEndsCleanly(viewer);
}

// A terminal whose driver knows no pixels but that answered its text area at
// start-up (640x400 over 80x25: cells of 8x16): after a resize to 160x50 the
// cells are still 8x16, and the picture, three times 320x240, is centred.
TEST_F(PtyEdgesTest, TheTextAreaAnsweredStillGivesTheCellSizeAfterAResize) {
  PtyViewer viewer(80, 25);
  ASSERT_TRUE(AskedForDeviceAttributes(viewer));
  viewer.Type("\x1b[4;400;640t\x1b[?63;1;4c");
  ASSERT_TRUE(viewer.WaitForOutput("\x1bP0;1;0q")) << "no sixel at the start-up size";
  viewer.Resize(160, 50);
  const std::string expected = "\x1b[3;21H\x1bP0;1;0q\"1;1;960;720";
  EXPECT_TRUE(viewer.WaitForOutput(expected));
  ExpectEscEndsCleanly(viewer);
}

// An answer that begins in time and ends after it is still an answer: its
// closing ESC \ is not taken for Esc.
TEST_F(PtyEdgesTest, AnAnswerEndingAfterItsTimeIsNotTyped) {
  PtyViewer viewer(80, 25);
  ASSERT_TRUE(AskedForDeviceAttributes(viewer));
  viewer.Type("\x1bP>|S");
  ASSERT_TRUE(viewer.WaitForRefreshes(3));
  // Well past the time the viewer waits for late answers.
  const auto late = Clock::now() + std::chrono::milliseconds(3500);
  while (Clock::now() < late) viewer.ReadSome(50);
  viewer.Type("T\x1b\\");
  EXPECT_TRUE(viewer.WaitForRefreshes(viewer.Refreshes() + 5)) << "the program ended";
  ExpectEscEndsCleanly(viewer);
}

// A late answer may reach the program in two reads, the first only its ESC: that
// ESC is still the answer's, and its closing ESC \ is not taken for Esc.
TEST_F(PtyEdgesTest, ALateAnswerReadApartFromItsEscIsNotTyped) {
  PtyViewer viewer(80, 25);
  ASSERT_TRUE(AskedForDeviceAttributes(viewer));
  ASSERT_TRUE(viewer.WaitForRefreshes(3));
  // Past the start-up wait, well within the time for late answers and the ESC's own.
  viewer.Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  viewer.Type("P1$r0m\x1b\\");
  EXPECT_TRUE(viewer.WaitForRefreshes(viewer.Refreshes() + 5)) << "the program ended";
  ExpectEscEndsCleanly(viewer);
}

// Started as the command of its terminal (xterm -e pcxview), the viewer leads a
// process group no shell watches, which Ctrl+Z does not stop: the terminal it
// gave back for the stop is taken again at once and the picture drawn again.
TEST_F(PtyEdgesTest, CtrlZWhereNothingCanStopTheProgramTakesTheTerminalBackAtOnce) {
  PtyViewer viewer(80, 25);
  ASSERT_TRUE(viewer.started());
  ASSERT_TRUE(viewer.WaitForRefreshes(3));
  const size_t before_stop = viewer.output().size();
  viewer.Type("\x1a");
  const std::string redraw = "\x1b[?1049h";
  ASSERT_TRUE(viewer.WaitForOutput(redraw, before_stop)) << "the alternate screen was not taken again";
  EXPECT_NE(viewer.output().find(frontends::RestoreSequence(), before_stop), std::string::npos);
  termios now{};
  ASSERT_TRUE(viewer.SlaveSettings(now));
  EXPECT_FALSE(SameSettings(now, viewer.SettingsBefore())) << "left in the shell's settings";
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u) << "not raw again";
  ExpectEscEndsCleanly(viewer);
}

std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS};
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
  return signals;
}

TEST_F(PtyEdgesTest, EverySignalThatEndsTheProgramRestoresTheTerminalFirst) {
  for (const int signal_number : EndingSignals()) {
    SCOPED_TRACE(testing::Message() << signal_number << " " << strsignal(signal_number));
    PtyViewer viewer(80, 25);
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(viewer.WaitForRefreshes(2));
    ASSERT_EQ(kill(viewer.pid(), signal_number), 0);
    int status = 0;
    ASSERT_TRUE(viewer.WaitForEnd(status)) << "still running";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    viewer.ExpectTerminalRestored();
  }
}

// pcxview ignores SIGPIPE, so that a closed pipe is a failed write it reports
// rather than an end without its exit code: the signal leaves the picture moving.
TEST_F(PtyEdgesTest, SigpipeIsIgnoredAndEscStillEndsTheProgram) {
  PtyViewer viewer(80, 25);
  ASSERT_TRUE(viewer.started());
  ASSERT_TRUE(viewer.WaitForRefreshes(2));
  ASSERT_EQ(kill(viewer.pid(), SIGPIPE), 0);
  ASSERT_TRUE(viewer.WaitForRefreshes(3)) << "the picture stopped after SIGPIPE";
  ExpectEscEndsCleanly(viewer);
}

// The viewer blocks writing the moving picture to a terminal that reads nothing;
// a signal still ends it while the terminal goes on reading nothing, and the
// restore is what the terminal finds when it reads again.
TEST_F(PtyEdgesTest, ATerminalThatStopsReadingDoesNotKeepTheProgramAlive) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    PtyViewer viewer(200, 60);
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(viewer.WaitForRefreshes(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its output fills the pty's buffer
    ASSERT_EQ(kill(viewer.pid(), signal_number), 0);
    ASSERT_TRUE(viewer.EndsUnread()) << "still running";
    int status = 0;
    ASSERT_TRUE(viewer.WaitForEnd(status)) << "still running";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    viewer.ExpectTerminalRestored();
  }
}

}  // namespace
