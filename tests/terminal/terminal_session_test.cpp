// The real binary under the terminal front end, in a tmux pane: what the user sees,
// the keys a real terminal sends, the exit code, and the terminal given back as it
// was on every way out (normal end, report, Ctrl+C, ending signals, crashes).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr int kColumns = 100;
constexpr int kRows = 40;

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string RunForOutput(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One tmux server of our own (its own socket, no configuration) running the
// viewer in a shell wrapper that records the terminal settings before and after,
// the viewer's process id, and its exit code as "rc=N" on the pane.
class TerminalSession {
 public:
  TerminalSession() {
    std::string pattern = (fs::temp_directory_path() / "pcxview-terminal-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TerminalSession() {
    Tmux("kill-server");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& dir() const { return dir_; }

  void Start(const std::string& arguments, const fs::path& workdir = {}) {
    const fs::path script = dir_ / "run.sh";
    std::ofstream(script) << "cd " << ShellQuote((workdir.empty() ? dir_ : workdir).string()) << "\n"
                          << "ulimit -c 0\n"
                          << "stty -g > " << ShellQuote((dir_ / "tty.before").string()) << "\n"
                          << "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' " << ShellQuote(dir_.string())
                          << " env PCXVIEW_DISPLAY=terminal COLORTERM=truecolor " << ShellQuote(PCXVIEW_BINARY)
                          << " " << arguments << "\n"
                          << "echo rc=$?\n"
                          << "stty -g > " << ShellQuote((dir_ / "tty.after").string()) << "\n"
                          << "exec sleep 120\n";
    Tmux("new-session -d -x " + std::to_string(kColumns) + " -y " + std::to_string(kRows) + " " +
         ShellQuote("sh " + ShellQuote(script.string())));
  }

  std::string Screen() const { return Tmux("capture-pane -p"); }
  std::vector<std::string> Rows() const { return Lines(Screen()); }
  std::string Format(const std::string& format) const {
    std::string value = Tmux("display-message -p " + ShellQuote(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  void SendKeys(const std::string& keys) const { Tmux("send-keys " + keys); }
  void Type(const std::string& text) const { Tmux("send-keys -l " + ShellQuote(text)); }
  void Resize(int columns, int rows) const {
    Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  bool WaitFor(const std::function<bool()>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return condition();
  }
  bool WaitForRowStartingWith(const std::string& start) const {
    return WaitFor([&] {
      for (const std::string& row : Rows()) {
        if (row.rfind(start, 0) == 0) return true;
      }
      return false;
    });
  }
  bool WaitForText(const std::string& text) const {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }

  // The "rc=N" the wrapper prints when the viewer has ended; -1 when it does not.
  int ExitCode() const {
    if (!WaitForRowStartingWith("rc=")) return -1;
    for (const std::string& row : Rows()) {
      if (row.rfind("rc=", 0) == 0) return std::atoi(row.c_str() + 3);
    }
    return -1;
  }

  pid_t ViewerPid() const {
    WaitFor([&] { return !ReadFile(dir_ / "pid").empty(); });
    return static_cast<pid_t>(std::atol(ReadFile(dir_ / "pid").c_str()));
  }

  // After the exit code is shown: the settings are the saved ones, the alternate
  // screen is left and the cursor shows.
  void ExpectTerminalRestored() const {
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "tty.after") && !ReadFile(dir_ / "tty.after").empty(); }));
    EXPECT_EQ(ReadFile(dir_ / "tty.after"), ReadFile(dir_ / "tty.before")) << "stty -g before and after differ";
    EXPECT_EQ(Format("#{alternate_on}"), "0") << "still on the alternate screen";
    EXPECT_EQ(Format("#{cursor_flag}"), "1") << "the cursor stays hidden";
  }

 private:
  std::string Tmux(const std::string& arguments) const {
    return RunForOutput("env -u TMUX tmux -S " + ShellQuote((dir_ / "tmux.sock").string()) + " -f /dev/null " +
                        arguments + " 2>/dev/null");
  }

  fs::path dir_;
};

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

const char kPromptStart[] = "Entrez le nom";

TEST_F(TerminalSessionTest, ThePromptAppearsOnTheAlternateScreen) {
  TerminalSession session;
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  EXPECT_EQ(session.Rows().front().rfind(kPromptStart, 0), 0u) << session.Screen();
  EXPECT_EQ(session.Format("#{alternate_on}"), "1");
  EXPECT_EQ(session.Format("#{cursor_flag}"), "1") << "the editor's cursor shows";
  EXPECT_EQ(session.Format("#{cursor_y}"), "1") << "the field is on the row below the prompt";
}

TEST_F(TerminalSessionTest, AMissingNameEndsWithTheFrenchReportLeftOnTheScreen) {
  TerminalSession session;
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  session.Type("absent");
  session.SendKeys("Enter");
  EXPECT_EQ(session.ExitCode(), 2) << session.Screen();
  const std::string screen = session.Screen();
  EXPECT_NE(screen.find("Erreur lors de "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Fichier introuvable."), std::string::npos) << screen;
  EXPECT_NE(screen.find("absent.pcx"), std::string::npos) << screen;
  session.ExpectTerminalRestored();
}

TEST_F(TerminalSessionTest, EscAtThePromptEndsWithZeroAndLeavesThePromptInView) {
  TerminalSession session;
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  session.SendKeys("Escape");
  EXPECT_EQ(session.ExitCode(), 0) << session.Screen();
  EXPECT_EQ(session.Rows().front().rfind(kPromptStart, 0), 0u) << session.Screen();
  session.ExpectTerminalRestored();
}

TEST_F(TerminalSessionTest, CtrlCEndsTheProgramWithZero) {
  TerminalSession session;
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  session.SendKeys("C-c");
  EXPECT_EQ(session.ExitCode(), 0) << session.Screen();
  session.ExpectTerminalRestored();
}

TEST_F(TerminalSessionTest, EditingKeysFromTheTerminalReachTheLineEditor) {
  TerminalSession session;
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  // Overwrite mode at first; Ins switches to insert mode.
  session.Type("bcx");
  session.SendKeys("BSpace Home IC");
  session.Type("a");
  session.SendKeys("End Left Right");
  session.Type("d");
  session.SendKeys("Enter");
  EXPECT_EQ(session.ExitCode(), 2) << session.Screen();
  EXPECT_NE(session.Screen().find("abcd.pcx"), std::string::npos) << session.Screen();
}

TEST_F(TerminalSessionTest, EndingSignalsRestoreTheTerminalAndTakeTheirDefaultAction) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    TerminalSession session;
    session.Start("");
    ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
    const pid_t pid = session.ViewerPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, signal_number), 0);
    EXPECT_EQ(session.ExitCode(), 128 + signal_number) << session.Screen();
    session.ExpectTerminalRestored();
  }
}

fs::path AssetDir() { return fs::path(PCXVIEW_ASSET_DIR); }

bool RowHasHalfBlock(const std::string& row) { return row.find("\u2580") != std::string::npos; }

TEST_F(TerminalSessionTest, ThePictureIsDrawnInHalfBlocksAndEscEndsIt) {
  if (!fs::exists(AssetDir() / "mire.pcx")) GTEST_SKIP() << "the demo pictures are not built";
  TerminalSession session;
  session.Start("mire.pcx", AssetDir());
  ASSERT_TRUE(session.WaitFor([&] {
    for (const std::string& row : session.Rows()) {
      if (RowHasHalfBlock(row)) return true;
    }
    return false;
  })) << session.Screen();
  EXPECT_EQ(session.Format("#{cursor_flag}"), "0") << "no cursor in graphics mode";
  session.SendKeys("Escape");
  EXPECT_EQ(session.ExitCode(), 0) << session.Screen();
  session.ExpectTerminalRestored();
}

bool BlankRows(const std::vector<std::string>& rows, size_t first, size_t end) {
  for (size_t row = first; row < end && row < rows.size(); ++row) {
    if (rows[row].find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

TEST_F(TerminalSessionTest, AResizeRedrawsThePictureAtTheNewSize) {
  if (!fs::exists(AssetDir() / "mire.pcx")) GTEST_SKIP() << "the demo pictures are not built";
  TerminalSession session;
  session.Start("mire.pcx", AssetDir());
  ASSERT_TRUE(session.WaitFor([&] {
    const std::vector<std::string> rows = session.Rows();
    return std::any_of(rows.begin(), rows.end(), RowHasHalfBlock);
  })) << session.Screen();
  // The help screen stands still, so what a resize leaves behind stays in view
  // unless the front end draws again.
  session.SendKeys("F1");
  std::string last;
  ASSERT_TRUE(session.WaitFor([&] {
    const std::string now = session.Screen();
    const bool steady = now == last;
    last = now;
    return steady;
  }));
  ASSERT_FALSE(BlankRows(session.Rows(), 0, 8)) << "the help screen reaches the top rows at 100x40\n" << last;
  // 60x40 cells hold a 60x45 picture from pixel row 17: cell rows 0-7 are border.
  session.Resize(60, kRows);
  const bool redrawn = session.WaitFor([&] {
    const std::vector<std::string> rows = session.Rows();
    return rows.size() > 8 && BlankRows(rows, 0, 8) && std::any_of(rows.begin() + 8, rows.end(), RowHasHalfBlock);
  });
  EXPECT_TRUE(redrawn) << session.Screen();
  session.SendKeys("Escape");
  session.SendKeys("Escape");
  EXPECT_EQ(session.ExitCode(), 0) << session.Screen();
}

}  // namespace
