// The real binary on a bare pseudo-terminal at the edges a terminal can reach:
// an absurd window size, every signal that ends a process, a terminal that stops
// reading, and answers to the start-up queries that come late, cut up, in 8-bit
// form or never whole. Each time the program ends promptly and gives the terminal
// back: its settings as before, the alternate screen left, the cursor shown.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/terminal/terminal_tty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr std::string_view kSyncMark = "\x1b[?2026h";

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// pcxview on a pseudo-terminal of its own, showing the demo test card (or, with no
// picture, asking for one); the test holds both sides and reads the viewer's
// output only when it chooses to.
class PtyViewer {
 public:
  // colorterm: COLORTERM's value, nullptr to leave it unset; environment: more
  // variables to set.
  PtyViewer(int columns, int rows, int pixels_across = 0, int pixels_down = 0, const char* picture = "mire.pcx",
            const char* colorterm = "truecolor",
            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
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
      if (colorterm) {
        setenv("COLORTERM", colorterm, 1);
      } else {
        unsetenv("COLORTERM");
      }
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      execl(PCXVIEW_BINARY, PCXVIEW_BINARY, picture, static_cast<char*>(nullptr));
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
  bool ended() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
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
  // Reads for as long, so that the viewer never waits to write.
  void ReadFor(std::chrono::milliseconds time) {
    const auto deadline = Clock::now() + time;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
      ReadSome(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
    }
  }
  // Reads on until the viewer has ended and its output is drained; the status.
  bool WaitForEnd(int& status, Clock::duration patience = kPatience) {
    const auto deadline = Clock::now() + patience;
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

  // Ended in text mode, the final text screen (a report, the prompt) follows in
  // the normal screen, with no mode set again.
  void ExpectTerminalRestored(bool then_text = false) const {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameSettings(after, before_)) << "the terminal's settings were not put back";
    const std::string_view restore = frontends::RestoreSequence();
    ASSERT_GE(output_.size(), restore.size());
    if (then_text) {
      const size_t at = output_.rfind(restore);
      ASSERT_NE(at, std::string::npos) << "the alternate screen was not left";
      EXPECT_EQ(output_.find("\x1b[?", at + restore.size()), std::string::npos) << "a mode set after the restore";
      return;
    }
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
constexpr char kXtermAttributesAnswer[] = "\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28;29c";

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

// A terminal answering each start-up query as it reads it: `query` is how the
// query begins, `answer` what the terminal says (nothing when not listed).
struct Reply {
  std::string query, answer;
};
constexpr char kKittyQuery[] = "\x1b_Gi=31,";
constexpr char kSecondRoundQueries[][8] = {"\x1b_G", "\x1bP+q", "\x1bP$q"};

// How long after each round's device attributes query its answers are sent.
struct Delays {
  int first_round_ms = 0, second_round_ms = 0;
};

// Answers the queries in the viewer's output for `time`, those up to the first
// device attributes query as the first round, the others as the second.
void AnswerAsItComes(PtyViewer& viewer, const std::vector<Reply>& replies, Delays delays,
                     std::chrono::milliseconds time) {
  const auto end = Clock::now() + time;
  size_t scanned = 0;
  int attributes_asked = 0;
  std::string held[2];
  Clock::time_point due[2] = {Clock::time_point::max(), Clock::time_point::max()};
  const int delay_ms[2] = {delays.first_round_ms, delays.second_round_ms};
  while (Clock::now() < end) {
    viewer.ReadSome(5);
    const std::string& out = viewer.output();
    for (size_t esc = out.find('\x1b', scanned); esc != std::string::npos; esc = out.find('\x1b', scanned)) {
      const Reply* found = nullptr;
      bool cut = false;  // the output ends within what may be a query
      for (const Reply& reply : replies) {
        const std::string_view there = std::string_view(out).substr(esc, reply.query.size());
        if (there == reply.query) found = &reply;
        cut = cut || (esc + there.size() == out.size() && reply.query.starts_with(there));
      }
      if (!found && cut) break;
      scanned = esc + (found ? found->query.size() : 1);
      if (!found) continue;
      const int round = std::min(attributes_asked, 1);
      held[round] += found->answer;
      if (found->query == kDeviceAttributesQuery) {
        ++attributes_asked;
        due[round] = Clock::now() + std::chrono::milliseconds(delay_ms[round]);
      }
    }
    if (out.find('\x1b', scanned) == std::string::npos) scanned = out.size();
    for (int round = 0; round < 2; ++round) {
      if (!held[round].empty() && Clock::now() >= due[round]) {
        viewer.Type(held[round]);
        held[round].clear();
      }
    }
  }
}

std::vector<Reply> XtermReplies() {
  return {{"\x1b[16t", ""},
          {"\x1b[14t", "\x1b[4;400;640t"},
          {"\x1b[?1;3;256S", "\x1b[?1;0;256S"},
          {"\x1b[?2;1S", "\x1b[?2;0;1000;1000S"},
          {"\x1b[>0q", "\x1bP>|XTerm(390)\x1b\\"},
          {kKittyQuery, ""},
          {"\x1bP+q", "\x1bP1+r524742=38\x1b\\"},
          {"\x1bP$qm", "\x1bP1$r0;48:2::1:2:3m\x1b\\"},
          {kDeviceAttributesQuery, kXtermAttributesAnswer}};
}

std::vector<Reply> KittyReplies() {
  return {{"\x1b[16t", "\x1b[6;20;10t"},
          {"\x1b[14t", "\x1b[4;500;800t"},
          {"\x1b[>0q", "\x1bP>|kitty(0.39.1)\x1b\\"},
          {kKittyQuery, "\x1b_Gi=31;OK\x1b\\"},
          {"\x1bP+q", "\x1bP0+r\x1b\\"},
          {"\x1bP$qm", "\x1bP1$r0;48:2:1:2:3m\x1b\\"},
          {kDeviceAttributesQuery, "\x1b[?62;c"}};
}

// As a terminal answers: the replies of `base` with those to the queries of
// `changed` replaced (an empty answer: none).
std::vector<Reply> With(std::vector<Reply> base, const std::vector<Reply>& changed) {
  for (const Reply& change : changed) {
    for (Reply& reply : base) {
      if (reply.query == change.query) reply.answer = change.answer;
    }
  }
  return base;
}

// A terminal answering each round of the start-up queries as it comes, at once or
// its second round late (within the time late answers count): the picture is drawn
// in what it says it takes, text in 24-bit colour where it says it keeps it. Where
// XTVERSION names tmux, no control string is ever sent.
TEST_F(PtyEdgesTest, EachRoundOfQueriesAnsweredAsItComesChoosesTheModes) {
  const struct {
    const char* name;
    std::vector<Reply> replies;
    Delays delays;
    const char* drawn_with;
    bool true_colour;
    bool strings_sent = true;
  } cases[] = {
      {"xterm", XtermReplies(), {}, "\x1bP0;1;0q", true},
      {"xterm, its second round late", XtermReplies(), {0, 600}, "\x1bP0;1;0q", true},
      {"xterm with XTGETTCAP only", With(XtermReplies(), {{"\x1bP$qm", ""}}), {}, "\x1bP0;1;0q", true},
      {"xterm with DECRQSS only", With(XtermReplies(), {{"\x1bP+q", ""}}), {}, "\x1bP0;1;0q", true},
      {"xterm, 24-bit colour not kept",
       With(XtermReplies(), {{"\x1bP+q", "\x1bP0+r\x1b\\"}, {"\x1bP$qm", "\x1bP1$r0;48;5;16m\x1b\\"}}), {},
       "\x1bP0;1;0q", false},
      {"kitty", KittyReplies(), {}, "\x1b_Ga=T,f=24", true},
      {"kitty, its second round late", KittyReplies(), {0, 600}, "\x1b_Ga=T,f=24", true},
      // Past the wait for the first round: the second is sent all the same.
      {"kitty 0.4 s away", KittyReplies(), {400, 400}, "\x1b_Ga=T,f=24", true},
      {"a VT220", {{kDeviceAttributesQuery, "\x1b[?62;1;6c"}}, {}, "\u2580", false},
      {"tmux by its name alone",
       {{"\x1b[>0q", "\x1bP>|tmux 3.3a\x1b\\"}, {kKittyQuery, "\x1b_Gi=31;OK\x1b\\"},
        {kDeviceAttributesQuery, "\x1b[?1;2c"}},
       {}, "\u2580", true, false},
      {"screen by its secondary device attributes",
       {{"\x1b[>c", "\x1b[>83;40900;0c"}, {kKittyQuery, "\x1b_Gi=31;OK\x1b\\"},
        {kDeviceAttributesQuery, "\x1b[?1;2c"}},
       {}, "\u2580", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto time = std::chrono::milliseconds(1200 + c.delays.first_round_ms + c.delays.second_round_ms);
    // The picture.
    {
      PtyViewer viewer(80, 25, 0, 0, "mire.pcx", nullptr);
      ASSERT_TRUE(viewer.started());
      AnswerAsItComes(viewer, c.replies, c.delays, time);
      const std::string& out = viewer.output();
      const size_t attributes = out.find(kDeviceAttributesQuery);
      ASSERT_NE(attributes, std::string::npos) << "the device attributes were not asked";
      for (const char* query : kSecondRoundQueries) {
        SCOPED_TRACE(testing::PrintToString(query));
        const size_t at = out.find(query);
        if (c.strings_sent) {
          EXPECT_GT(at, attributes) << "not after the first round";
          EXPECT_NE(at, std::string::npos);
        } else {
          EXPECT_EQ(at, std::string::npos) << "sent to tmux";
        }
      }
      EXPECT_NE(out.find(c.drawn_with, out.find(kSyncMark)), std::string::npos);
      if (std::string_view(c.drawn_with) != "\x1b_Ga=T,f=24") {
        EXPECT_EQ(out.find("\x1b_Ga=T"), std::string::npos) << "a kitty image";
      }
      ExpectEscEndsCleanly(viewer);
    }
    // The prompt's colours.
    PtyViewer viewer(80, 25, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(viewer.started());
    AnswerAsItComes(viewer, c.replies, c.delays, time);
    const size_t drawn = viewer.output().find(kSyncMark);
    ASSERT_NE(drawn, std::string::npos) << "nothing drawn";
    EXPECT_EQ(viewer.output().find("38;2;", drawn) != std::string::npos, c.true_colour);
    viewer.Type("\x1b");
    int status = 0;
    ASSERT_TRUE(viewer.WaitForEnd(status)) << "Esc did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    viewer.ExpectTerminalRestored(true);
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

// An answer whose end comes seconds after the rest of it: the rest was dropped
// in the meantime, and its closing ESC \, coming alone, is not taken for Esc.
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

// A terminfo entry that is a FIFO, which nothing ever writes, wherever curses
// would find it: the viewer does not wait on it. One line says so on the normal
// screen, before the alternate screen is taken, and the picture is drawn.
TEST_F(PtyEdgesTest, ATerminfoEntryThatIsAFifoIsPassedOverInOneLine) {
  testsupport::TempDir dir;
  const fs::path folder = dir.path() / "terminfo";
  fs::create_directories(folder / "x");
  fs::create_directories(dir.path() / ".terminfo" / "x");
  for (const fs::path& entry : {folder / "x" / "xterm-256color", dir.path() / ".terminfo" / "x" / "xterm-256color"}) {
    ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
  }
  const struct {
    const char* variable;
    std::string value;
    fs::path fifo;
  } cases[] = {
      {"TERMINFO", folder.string(), folder / "x" / "xterm-256color"},
      {"HOME", dir.path().string(), dir.path() / ".terminfo" / "x" / "xterm-256color"},
      {"TERMINFO_DIRS", folder.string(), folder / "x" / "xterm-256color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    // COLORTERM unset, so that the entry is looked for.
    PtyViewer viewer(80, 25, 0, 0, "mire.pcx", nullptr, {{c.variable, c.value}});
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(viewer.WaitForRefreshes(3)) << "nothing drawn: " << testing::PrintToString(viewer.output().substr(0, 300));
    const std::string line =
        "pcxview: terminal: terminfo entry not read: " + c.fifo.string() + ": it is not a regular file\r\n";
    const size_t said = viewer.output().find(line);
    ASSERT_NE(said, std::string::npos) << testing::PrintToString(viewer.output().substr(0, 300));
    EXPECT_EQ(viewer.output().find(line, said + 1), std::string::npos) << "said twice";
    EXPECT_LT(said, viewer.output().find("\x1b[?1049h")) << "said after the alternate screen was taken";
    ExpectEscEndsCleanly(viewer);
  }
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

// What the terminal sends, and when: each piece written after waiting `after`.
struct Piece {
  int after_ms;
  std::string bytes;
};

// The pieces written one after the other, reading meanwhile.
void Play(PtyViewer& viewer, const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) {
    viewer.ReadFor(std::chrono::milliseconds(piece.after_ms));
    viewer.Type(piece.bytes);
  }
}

// Each byte on its own, `gap_ms` apart; with `keep_introducers`, an ESC and the byte
// after it go together. An ESC is Alt with the next key only when that key comes
// within 50 ms, so a 40 ms gap right after it would be a race on a loaded machine;
// the gaps inside an answer have three times that.
std::vector<Piece> ByteByByte(const std::string& bytes, int gap_ms, bool keep_introducers = false) {
  std::vector<Piece> pieces;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (keep_introducers && bytes[i] == '\x1b' && i + 1 < bytes.size()) {
      pieces.push_back({gap_ms, bytes.substr(i, 2)});
      ++i;
    } else {
      pieces.push_back({gap_ms, std::string(1, bytes[i])});
    }
  }
  return pieces;
}

const std::string kXtermAnswers =
    "\x1bP1+r524742=38\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1bP>|XTerm(390)\x1b\\";
const std::string kXtermAttributes = kXtermAttributesAnswer;
const std::string kKittyAnswers = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;500;800t\x1bP>|kitty(0.39.1)\x1b\\\x1b[?62;c";
// The 8-bit forms.
const std::string kEightBitAnswers = "\x9b" "6;16;8t\x9b?64;4c\x90>|xterm\x9c\x9fGi=31;OK\x9c";

struct AnswerCase {
  const char* name;
  std::vector<Piece> pieces;
};

std::vector<AnswerCase> AnswerCases() {
  std::vector<AnswerCase> cases = {
      {"after the time for late answers", {{3500, kXtermAnswers + kXtermAttributes}}},
      {"late, in time", {{600, kKittyAnswers}}},
      {"the device attributes first, the rest 0.2 s later", {{0, kXtermAttributes}, {200, kXtermAnswers}}},
      {"in 8-bit form", {{0, kEightBitAnswers}}},
      {"never ending", {{0, "\x1bP>|xterm(1)"}, {1000, ""}}},
      {"never ending, in 8-bit form", {{0, "\x90>|xterm(1)"}, {1000, ""}}},
      {"never ending device attributes", {{0, "\x1b[?64;1;2"}, {1000, ""}}},
  };
  cases.push_back({"split at every byte", ByteByByte(kXtermAnswers + kXtermAttributes, 3)});
  cases.push_back({"a byte every 40 ms", ByteByByte(kKittyAnswers, 40, true)});
  return cases;
}

// Whenever and however the answers come, they are not typed: the name typed after
// them at the prompt is the name looked for, and the picture goes on moving.
TEST_F(PtyEdgesTest, AnswersAreNeverTypedHoweverTheyCome) {
  for (const AnswerCase& c : AnswerCases()) {
    SCOPED_TRACE(c.name);
    {
      PtyViewer viewer(80, 25, 0, 0, nullptr);
      ASSERT_TRUE(AskedForDeviceAttributes(viewer));
      ASSERT_TRUE(viewer.WaitForOutput("Entrez le nom"));
      Play(viewer, c.pieces);
      viewer.Type("ab\r");
      int status = 0;
      ASSERT_TRUE(viewer.WaitForEnd(status)) << "Enter did not end the program";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "not the missing picture's report";
      EXPECT_NE(viewer.output().find("(fichier:'ab.pcx')"), std::string::npos)
          << viewer.output().substr(viewer.output().size() - std::min<size_t>(viewer.output().size(), 300));
      viewer.ExpectTerminalRestored(true);
    }
    PtyViewer viewer(80, 25);
    ASSERT_TRUE(AskedForDeviceAttributes(viewer));
    ASSERT_TRUE(viewer.WaitForRefreshes(3));
    Play(viewer, c.pieces);
    EXPECT_TRUE(viewer.WaitForRefreshes(viewer.Refreshes() + 5)) << "the picture stopped";
    EXPECT_FALSE(viewer.ended()) << "the program ended by itself";
    ExpectEscEndsCleanly(viewer);
  }
}

// An answer that never ends holds the keys after it only a moment: Esc pressed a
// second later ends the program at once.
TEST_F(PtyEdgesTest, EscAfterAnAnswerThatNeverEndsEndsTheProgramAtOnce) {
  for (const char* opening : {"\x1bP>|xterm(1)", "\x90>|xterm(1)", "\x1b_Gi=31;O"}) {
    SCOPED_TRACE(testing::PrintToString(opening));
    PtyViewer viewer(80, 25, 0, 0, nullptr);
    ASSERT_TRUE(AskedForDeviceAttributes(viewer));
    ASSERT_TRUE(viewer.WaitForOutput("Entrez le nom"));
    Play(viewer, {{0, opening}, {1000, "\x1b"}});
    int status = 0;
    ASSERT_TRUE(viewer.WaitForEnd(status, std::chrono::seconds(1))) << "Esc did not end the program at once";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    viewer.ExpectTerminalRestored(true);
  }
}

// The keys that begin as answers do, typed at the prompt: Alt+Shift+P and Alt+P
// type 99h (Ö), as on a PC, Shift+F4 types nothing, Alt+_ and Alt+\ are Esc and
// leave.
TEST_F(PtyEdgesTest, KeysThatBeginAsAnswersDoStillWorkAtThePrompt) {
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    int exit_code;
    std::string report;
  } cases[] = {
      {"Alt+Shift+P, Alt+P, Shift+F4",
       {{0, "a"}, {100, "\x1bP"}, {300, "b\x1bp\x1b[1;2S"}, {300, "c\r"}},
       2,
       "(fichier:'a\xc3\x96" "b\xc3\x96" "c.pcx')"},
      {"Alt+_", {{0, "a"}, {100, "\x1b_"}}, 0, ""},
      {"Alt+\\", {{0, "a"}, {100, "\x1b\\"}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyViewer viewer(80, 25, 0, 0, nullptr);
    ASSERT_TRUE(AskedForDeviceAttributes(viewer));
    ASSERT_TRUE(viewer.WaitForOutput("Entrez le nom"));
    Play(viewer, c.pieces);
    int status = 0;
    ASSERT_TRUE(viewer.WaitForEnd(status, std::chrono::seconds(2))) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code);
    if (!c.report.empty()) {
      EXPECT_NE(viewer.output().find(c.report), std::string::npos)
          << viewer.output().substr(viewer.output().size() - std::min<size_t>(viewer.output().size(), 300));
    }
    viewer.ExpectTerminalRestored(true);
  }
}

}  // namespace
