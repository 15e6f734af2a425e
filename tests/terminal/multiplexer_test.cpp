// The real binary under tmux and GNU screen, in each graphics mode it can be
// asked for: the picture shows, and what the user had before (the pane's or
// window's title, the cells, the cursor) is there again after Esc. A query the
// multiplexer does not know must leave no trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>

#include "support/shell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

constexpr auto kPatience = std::chrono::seconds(10);
const char* const kModes[] = {nullptr, "kitty", "sixel", "blocks"};  // PCXVIEW_TERMINAL_GRAPHICS

std::string Run(const std::string& command) { return testsupport::RunCommand(command).output; }

bool Have(const char* program) { return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0; }

std::string Chomp(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return condition();
}

fs::path AssetDir() { return fs::path(PCXVIEW_ASSET_DIR); }

// A tmux server of our own (its own socket, no configuration) whose one pane is
// the terminal the user looks at: there pcxview runs, or GNU screen running it.
// The script prints a coloured line, waits for Enter (not echoed), runs pcxview
// on the demo test card and writes its exit code to a file.
class Multiplexed {
 public:
  Multiplexed() {
    std::string pattern = (fs::temp_directory_path() / "pcxview-mux-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    fs::copy_file(AssetDir() / "mire.pcx", dir_ / "mire.pcx");
    fs::copy_file(AssetDir() / "F1_Aide.pcx", dir_ / "F1_Aide.pcx");
  }
  ~Multiplexed() {
    if (screen_) Screen("-X quit");
    Tmux("kill-server");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // environment: what `env` is given before pcxview's own variables.
  void Start(const std::string& environment, const char* mode, bool in_screen) {
    std::ofstream(dir_ / "run.sh") << "cd " << ShellQuote(dir_.string()) << "\n"
                                   << "printf '\\033[1;33mbefore\\033[0m pcxview\\nsecond line\\n'\n"
                                   << "stty -echo; read line; stty echo\n"
                                   << "env " << environment << " PCXVIEW_DISPLAY=terminal "
                                   << (mode ? std::string("PCXVIEW_TERMINAL_GRAPHICS=") + mode : "") << " "
                                   << ShellQuote(PCXVIEW_BINARY) << " mire.pcx\n"
                                   << "echo $? > rc\n"
                                   << "exec sleep 120\n";
    std::string command = "sh " + ShellQuote((dir_ / "run.sh").string());
    if (in_screen) {
      // Where full-screen programs are given their own screen, as users set it
      // (without, screen keeps what a program drew, whatever the program).
      std::ofstream(dir_ / "screenrc") << "startup_message off\ndeflogin off\naltscreen on\n";
      fs::create_directory(dir_ / "screens");
      chmod((dir_ / "screens").c_str(), 0700);
      // In a terminal with a status line, which screen shows its hardstatus in;
      // what it sends that terminal kept by script.
      command = "env -u TMUX TERM=xterm-256color SCREENDIR=" + ShellQuote((dir_ / "screens").string()) + " screen -U -c " +
                ShellQuote((dir_ / "screenrc").string()) + " -S pcxview-test " + command;
      command = "script -q -f -c " + ShellQuote(command) + " " + ShellQuote((dir_ / "screen.out").string());
      screen_ = true;
    }
    Tmux("new-session -d -x 80 -y 25 " + ShellQuote(command));
  }

  std::string Text() const { return Tmux("capture-pane -p"); }
  std::string Cells() const { return Tmux("capture-pane -e -p -N"); }
  std::string Format(const std::string& format) const {
    return Chomp(Tmux("display-message -p " + ShellQuote(format)));
  }
  // The title of screen's window; empty when not in screen.
  std::string WindowTitle() const { return screen_ ? Chomp(Screen("-Q title")) : ""; }
  void Press(const std::string& key) const { Tmux("send-keys " + key); }
  bool in_screen() const { return screen_; }
  std::string ScreenOutput() const {
    std::ifstream in(dir_ / "screen.out", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Ended() const { return fs::exists(dir_ / "rc") && fs::file_size(dir_ / "rc") > 0; }
  std::string ExitCode() const {
    std::ifstream in(dir_ / "rc");
    std::string code;
    in >> code;
    return code;
  }

 private:
  std::string Tmux(const std::string& arguments) const {
    return Run("env -u TMUX tmux -S " + ShellQuote((dir_ / "tmux.sock").string()) + " -f /dev/null " + arguments +
               " 2>/dev/null");
  }
  std::string Screen(const std::string& arguments) const {
    return Run("SCREENDIR=" + ShellQuote((dir_ / "screens").string()) + " screen -S pcxview-test " + arguments +
               " 2>/dev/null");
  }

  fs::path dir_;
  bool screen_ = false;
};

struct Seen {
  std::string cells, title, window_title, cursor;
};

Seen Look(const Multiplexed& m) {
  return {m.Cells(), m.Format("#{pane_title}"), m.WindowTitle(), m.Format("#{cursor_x},#{cursor_y}")};
}

// Runs pcxview once in `m` and checks that it showed the picture and left the
// terminal as it found it.
void ExpectNoTrace(Multiplexed& m) {
  // Both lines are out (screen is not queried until then, so its start-up is
  // left alone) and all is still, as two looks in a row agree.
  ASSERT_TRUE(WaitFor([&] { return m.Text().find("second line") != std::string::npos; })) << m.Text();
  Seen before;
  ASSERT_TRUE(WaitFor([&] {
    const Seen now = Look(m);
    const bool settled = now.cells.find("second line") != std::string::npos &&
                         now.cells == before.cells && now.title == before.title &&
                         now.window_title == before.window_title && now.cursor == before.cursor;
    before = now;
    return settled;
  })) << m.Text();
  m.Press("Enter");
  ASSERT_TRUE(WaitFor([&] { return m.Text().find("\u2580") != std::string::npos; }))
      << "no half blocks, the only pixels a multiplexer keeps\n" << m.Text();
  // The queries went out before the first frame, and the multiplexer takes what
  // it is sent in order: any of them it shows is in view with the half blocks.
  const std::string shown = m.Text();
  for (const char* query : {"Gi=31", "524742", "$qm", "256S"}) {
    EXPECT_EQ(shown.find(query), std::string::npos) << "a query shows as text: " << query << "\n" << shown;
  }
  EXPECT_EQ(m.Format("#{pane_title}"), before.title) << "while it runs";
  EXPECT_EQ(m.WindowTitle(), before.window_title) << "while it runs";
  m.Press("Escape");
  ASSERT_TRUE(WaitFor([&] { return m.Ended(); })) << m.Text();
  EXPECT_EQ(m.ExitCode(), "0");
  Seen after;
  // The multiplexer draws its screen back a moment after the program has gone.
  WaitFor([&] {
    after = Look(m);
    return after.cells == before.cells;
  });
  EXPECT_EQ(after.cells, before.cells) << "the cells differ after Esc\n" << m.Text();
  EXPECT_EQ(after.title, before.title);
  EXPECT_EQ(after.window_title, before.window_title);
  EXPECT_EQ(after.cursor, before.cursor);
  // screen keeps to the alternate screen of the terminal it runs in.
  if (!m.in_screen()) {
    EXPECT_EQ(m.Format("#{alternate_on}"), "0");
  }
  // What screen sent its own terminal: no query there, shown or not.
  const std::string sent = m.ScreenOutput();
  for (const char* query : {"Gi=31", "524742", "$qm"}) {
    EXPECT_EQ(sent.find(query), std::string::npos) << "screen passed on " << query;
  }
}

class MultiplexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(AssetDir() / "mire.pcx") || !fs::exists(AssetDir() / "F1_Aide.pcx")) {
      GTEST_SKIP() << "the demo pictures are not built";
    }
  }
};

struct Way {
  const char* how;
  std::string environment;  // env(1) arguments for pcxview inside the multiplexer
};

// Each way of reaching the multiplexer, in each graphics mode: the picture shows
// and nothing of what pcxview sent stays behind.
void ExpectNoTraceInEveryMode(std::initializer_list<Way> ways, bool in_screen) {
  for (const Way& way : ways) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(testing::Message() << way.how << ", PCXVIEW_TERMINAL_GRAPHICS=" << (mode ? mode : "unset"));
      Multiplexed multiplexer;
      multiplexer.Start(way.environment, mode, in_screen);
      ExpectNoTrace(multiplexer);
    }
  }
}

TEST_F(MultiplexerTest, InTmuxEveryModeShowsThePictureAndLeavesTheTitleAndCellsAsTheyWere) {
  ExpectNoTraceInEveryMode({
                               {"TERM and TMUX as tmux sets them", ""},
                               {"only TERM says tmux, as over ssh", "-u TMUX TERM=tmux-256color"},
                               // Only tmux's answer to XTVERSION tells.
                               {"neither TERM nor TMUX says tmux", "-u TMUX TERM=xterm-256color"},
                           },
                           false);
}

TEST_F(MultiplexerTest, InGnuScreenEveryModeShowsThePictureAndLeavesTheTitlesAndCellsAsTheyWere) {
  if (!Have("screen")) GTEST_SKIP() << "GNU screen is not installed";
  ExpectNoTraceInEveryMode({
                               {"TERM and STY as screen sets them", ""},
                               // Only screen's secondary device attributes tell.
                               {"neither TERM nor STY says screen", "-u STY TERM=xterm-256color"},
                           },
                           true);
}

}  // namespace
