// The real binary under the terminal front end, in a tmux pane: what the user sees
// (characters and colours), the keys a real terminal sends, the exit code, and the
// terminal given back as it was on every way out (normal end, report, Ctrl+C,
// Ctrl+Z and back, ending signals, crashes).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/terminal/terminal_screen.h"
#include "platform/display.h"
#include "platform/rom_fonts.h"
#include "support/fixture_pictures.h"
#include "support/png_reader.h"
#include "support/shell.h"
#include "terminal/vt_model.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(10);

using testsupport::ShellQuote;

std::string RunForOutput(const std::string& command) { return testsupport::RunCommand(command).output; }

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
  // colorterm: the COLORTERM the viewer sees; empty for none (256 colours).
  explicit TerminalSession(int columns = 80, int rows = 25, std::string colorterm = "truecolor")
      : columns_(columns), rows_(rows), colorterm_(std::move(colorterm)) {
    std::string pattern = (fs::temp_directory_path() / "pcxview-terminal-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TerminalSession() {
    Tmux("kill-server");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& dir() const { return dir_; }
  void WithJobControl() { job_control_ = true; }

  void Start(const std::string& arguments, const fs::path& workdir = {}) {
    const fs::path script = dir_ / "run.sh";
    std::ofstream(script) << "cd " << ShellQuote((workdir.empty() ? dir_ : workdir).string()) << "\n"
                          << "ulimit -c 0\n"
                          // Ctrl+C and Ctrl+\ reach the whole foreground group: the
                          // wrapper outlives them to report the exit code.
                          << "trap : INT QUIT\n"
                          << "stty -g > " << ShellQuote((dir_ / "tty.before").string()) << "\n"
                          // As an interactive shell does: the viewer as a job of its
                          // own that Ctrl+Z stops (148); Enter then continues it.
                          << (job_control_ ? "set -m\n" : "")
                          << "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' " << ShellQuote(dir_.string())
                          << " env " << (colorterm_.empty() ? std::string("-u COLORTERM") : "COLORTERM=" + colorterm_)
                          << " PCXVIEW_DISPLAY=terminal "
                          << ShellQuote(PCXVIEW_BINARY)
                          << " " << arguments << "\n"
                          << "status=$?\n"
                          << (job_control_ ? "if [ $status = 148 ]; then read line; fg > /dev/null; status=$?; fi\n" : "")
                          << "echo rc=$status\n"
                          << "stty -g > " << ShellQuote((dir_ / "tty.after").string()) << "\n"
                          << "exec sleep 120\n";
    Tmux("new-session -d -x " + std::to_string(columns_) + " -y " + std::to_string(rows_) + " " +
         ShellQuote("sh " + ShellQuote(script.string())));
  }

  std::string Screen() const { return Tmux("capture-pane -p"); }
  std::string ColouredScreen() const { return Tmux("capture-pane -e -p -N"); }
  // The pane's cells with their colours, as a terminal model reads tmux's copy.
  frontends::CellFrame Cells() const {
    testsupport::VtModel model(columns_, rows_);
    model.set_pixel_cells(true);
    const std::vector<std::string> lines = Lines(ColouredScreen());
    for (size_t row = 0; row < lines.size() && row < static_cast<size_t>(rows_); ++row) {
      // tmux carries the colours over from one line to the next.
      model.Feed("\x1b[" + std::to_string(row + 1) + ";1H" + lines[row]);
    }
    return model.screen();
  }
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

  // The pane's terminal settings now, read from outside.
  std::string SettingsNow() const {
    return RunForOutput("stty -g < " + ShellQuote(Format("#{pane_tty}")) + " 2>/dev/null");
  }
  std::string SettingsBefore() const { return ReadFile(dir_ / "tty.before"); }

 private:
  std::string Tmux(const std::string& arguments) const {
    return RunForOutput("env -u TMUX tmux -S " + ShellQuote((dir_ / "tmux.sock").string()) + " -f /dev/null " +
                        arguments + " 2>/dev/null");
  }

  int columns_;
  int rows_;
  std::string colorterm_;
  fs::path dir_;
  bool job_control_ = false;
};

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

const char kPromptStart[] = "Entrez le nom";

using frontends::Cell;
using frontends::CellFrame;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0x0000AA, kCyan = 0x00AAAA;

TEST_F(TerminalSessionTest, ThePromptAppearsOnTheAlternateScreenInItsColours) {
  TerminalSession session(80, 25);
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  EXPECT_EQ(session.Format("#{alternate_on}"), "1");
  EXPECT_EQ(session.Format("#{cursor_flag}"), "1") << "the editor's cursor shows";
  EXPECT_EQ(session.Format("#{cursor_y}"), "1") << "the field is on the row below the prompt";
  session.Type("ab");
  ASSERT_TRUE(session.WaitFor([&] { return session.Format("#{cursor_x}") == "2"; })) << session.Screen();
  const CellFrame cells = session.Cells();
  // The prompt in white on black (0Fh), the text typed in white on cyan (3Fh),
  // the rest of the 13-cell field yellow on blue (1Eh), then the blank screen.
  EXPECT_EQ(cells.at(0, 0), (Cell{U'E', kWhite, kBlack}));
  EXPECT_EQ(cells.at(1, 1), (Cell{U'b', kWhite, kCyan}));
  EXPECT_EQ(cells.at(2, 1).bg, kBlue);
  EXPECT_EQ(cells.at(12, 1).bg, kBlue);
  EXPECT_EQ(cells.at(13, 1).bg, kBlack);
  EXPECT_EQ(cells.at(40, 12).bg, kBlack);
}

TEST_F(TerminalSessionTest, AMissingPictureEndsWithTheReportLeftAboveTheShellsNextLine) {
  const struct {
    const char* how;
    std::string arguments;
    bool typed;
  } cases[] = {{"typed at the prompt", "", true}, {"on the command line", "absent.pcx", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TerminalSession session(80, 25);
    session.Start(c.arguments);
    if (c.typed) {
      ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
      session.Type("absent");
      session.SendKeys("Enter");
    }
    EXPECT_EQ(session.ExitCode(), 2) << session.Screen();
    const std::vector<std::string> rows = session.Rows();
    const std::string screen = session.Screen();
    EXPECT_NE(screen.find("Erreur lors de "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Fichier introuvable."), std::string::npos) << screen;
    EXPECT_NE(screen.find("absent.pcx"), std::string::npos) << screen;
    // What follows the program starts on the row where its cursor stood: below
    // the one empty row the report ends with, as DOS's prompt did.
    size_t last_text = 0, rc_row = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
      if (rows[row].rfind("rc=", 0) == 0) {
        rc_row = row;
        break;
      }
      if (rows[row].find_first_not_of(' ') != std::string::npos) last_text = row;
    }
    EXPECT_EQ(rc_row, last_text + 2) << screen;
    session.ExpectTerminalRestored();
  }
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

TEST_F(TerminalSessionTest, CtrlCInterruptsTheProgram) {
  TerminalSession session;
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  session.SendKeys("C-c");
  EXPECT_EQ(session.ExitCode(), 128 + SIGINT) << session.Screen();
  session.ExpectTerminalRestored();
}

TEST_F(TerminalSessionTest, CtrlZGivesTheTerminalBackAndAContinueRedrawsTheScreen) {
  TerminalSession session;
  session.WithJobControl();
  session.Start("");
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << session.Screen();
  const pid_t pid = session.ViewerPid();
  ASSERT_GT(pid, 0);
  session.Type("ab");
  session.SendKeys("C-z");
  const auto state = [&] {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
  };
  ASSERT_TRUE(session.WaitFor([&] { return state() == 'T'; })) << "not stopped";
  EXPECT_EQ(session.Format("#{alternate_on}"), "0") << "the alternate screen stays";
  EXPECT_EQ(session.SettingsNow(), session.SettingsBefore()) << "the settings are not given back while stopped";
  EXPECT_EQ(session.Format("#{cursor_flag}"), "1");
  session.SendKeys("Enter");  // the shell continues the viewer
  ASSERT_TRUE(session.WaitFor([&] { return session.Format("#{alternate_on}") == "1"; }));
  ASSERT_TRUE(session.WaitForRowStartingWith(kPromptStart)) << "the prompt is drawn again\n" << session.Screen();
  ASSERT_TRUE(session.WaitFor([&] { return session.Rows().size() > 1 && session.Rows()[1].rfind("ab", 0) == 0; }))
      << session.Screen();
  session.Type("c");  // the editor still reads the keyboard, in raw mode again
  session.SendKeys("Enter");
  EXPECT_EQ(session.ExitCode(), 2) << session.Screen();
  EXPECT_NE(session.Screen().find("abc.pcx"), std::string::npos) << session.Screen();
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

bool ShowsHalfBlocks(const TerminalSession& session) {
  const std::vector<std::string> rows = session.Rows();
  return std::any_of(rows.begin(), rows.end(), RowHasHalfBlock);
}

// Four flat quarters, so that away from their edges a half-block pixel shows a
// palette colour exactly; black is the darkest colour (the background) and white
// the brightest (the help page's ink).
constexpr uint8_t kQuarterIndex[4] = {1, 2, 3, 4};  // top left, top right, bottom left, bottom right
constexpr uint8_t kQuarterDac[4][3] = {{50, 10, 10}, {10, 50, 10}, {10, 10, 50}, {50, 50, 10}};

uint32_t DacColour(const uint8_t dac[3]) {
  uint32_t rgb = 0;
  for (int c = 0; c < 3; ++c) rgb = rgb << 8 | platform::Widen6(dac[c]);
  return rgb;
}

void WriteQuartersPicture(const fs::path& path) {
  pcxtool::Picture picture{320, 200, std::vector<uint8_t>(64000), {}};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) picture.pixels[static_cast<size_t>(y * 320 + x)] = kQuarterIndex[(y >= 100) * 2 + (x >= 160)];
  }
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) picture.palette[3 * i + c] = 0x80;
  }
  for (int c = 0; c < 3; ++c) {
    picture.palette[c] = 0;           // index 0: black
    picture.palette[3 * 5 + c] = 252;  // index 5: white
    for (int q = 0; q < 4; ++q) picture.palette[3 * kQuarterIndex[q] + c] = static_cast<uint8_t>(kQuarterDac[q][c] << 2);
  }
  ASSERT_TRUE(testsupport::WritePcx(path.string(), picture));
}

// Both halves of every half-block cell that tmux's copy gives a colour (it gives
// none to the blanks it keeps at a line's end).
struct PixelSample {
  int x, y;
  uint32_t colour;
};

std::vector<PixelSample> Pixels(const CellFrame& cells) {
  std::vector<PixelSample> pixels;
  for (int row = 0; row < cells.rows; ++row) {
    for (int column = 0; column < cells.columns; ++column) {
      const Cell& cell = cells.at(column, row);
      if ((cell.glyph != U' ' && cell.glyph != U'\u2580') || cell.bg == frontends::kDefaultColour) continue;
      pixels.push_back({column, 2 * row, cell.glyph == U' ' ? cell.bg : cell.fg});
      pixels.push_back({column, 2 * row + 1, cell.bg});
    }
  }
  return pixels;
}

// The most frequent colours, for a failure message.
std::string CommonColours(const std::vector<PixelSample>& pixels) {
  std::map<uint32_t, int> counts;
  for (const PixelSample& p : pixels) ++counts[p.colour];
  std::vector<std::pair<int, uint32_t>> order;
  for (const auto& [colour, n] : counts) order.emplace_back(n, colour);
  std::sort(order.rbegin(), order.rend());
  std::ostringstream out;
  out << std::hex;
  for (size_t i = 0; i < order.size() && i < 8; ++i) out << order[i].second << " x" << std::dec << order[i].first << std::hex << "  ";
  return out.str();
}

class PictureSessionTest : public TerminalSessionTest {
 protected:
  void SetUp() override {
    TerminalSessionTest::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(AssetDir() / "F1_Aide.pcx")) GTEST_SKIP() << "the help sprite is not built";
  }
  // A session whose folder holds the sprite and the four-quarter picture.
  void Prepare(TerminalSession& session) {
    fs::copy_file(AssetDir() / "F1_Aide.pcx", session.dir() / "F1_Aide.pcx");
    WriteQuartersPicture(session.dir() / "quarts.pcx");
  }
};

TEST_F(PictureSessionTest, ThePictureShowsInHalfBlocksInThePalettesColoursAndInPlace) {
  // Without COLORTERM too: tmux names itself when asked, and takes 24-bit colour.
  const struct {
    const char* colorterm;
    bool indexed;
  } depths[] = {{"truecolor", false}, {"", false}};
  for (const auto& depth : depths) {
    SCOPED_TRACE(*depth.colorterm ? "COLORTERM=truecolor" : "no COLORTERM");
    TerminalSession session(200, 60, depth.colorterm);
    Prepare(session);
    session.Start("quarts.pcx");
    ASSERT_TRUE(session.WaitFor([&] { return ShowsHalfBlocks(session); }))
        << session.Screen();
    EXPECT_EQ(session.Format("#{cursor_flag}"), "0") << "no cursor in graphics mode";
    std::vector<uint32_t> palette = {kBlack, kWhite};
    for (const auto& dac : kQuarterDac) palette.push_back(DacColour(dac));
    if (depth.indexed) {
      for (uint32_t& colour : palette) colour = testsupport::IndexedColour(frontends::Cube256Index(colour));
    }
    // The first frame takes a few refreshes to fill in: under the byte budget the
    // cells nearest what they show wait their turn, and a narrow quarter can be
    // the last to come while the rest is already there. So the frame is taken
    // once it holds, whatever the picture's offset, the left and right quarters
    // of one half (at the corners of the motion, one of them only 10 pixels wide).
    struct Measure {
      size_t samples = 0, exact = 0;
      size_t count[4] = {};
      double sum_x[4] = {}, sum_y[4] = {};
      bool OneHalfWhole() const { return (count[0] > 50 && count[1] > 50) || (count[2] > 50 && count[3] > 50); }
      bool MostlyExact() const { return samples > 20000u && exact > samples * 9 / 10; }
    };
    const auto measure = [&](const std::vector<PixelSample>& pixels) {
      Measure m;
      m.samples = pixels.size();
      for (const PixelSample& p : pixels) {
        const auto at = std::find(palette.begin(), palette.end(), p.colour);
        if (at == palette.end()) continue;
        ++m.exact;
        const auto quarter = static_cast<size_t>(at - palette.begin()) - 2;
        if (quarter < 4) {
          ++m.count[quarter];
          m.sum_x[quarter] += p.x;
          m.sum_y[quarter] += p.y;
        }
      }
      return m;
    };
    std::vector<PixelSample> pixels;
    Measure m;
    session.WaitFor([&] {
      pixels = Pixels(session.Cells());
      m = measure(pixels);
      return m.MostlyExact() && m.OneHalfWhole();
    });
    ASSERT_GT(m.samples, 20000u) << session.Screen();
    // Flat areas, in exact palette colours, outnumber the edges, where colours
    // mix, many times over.
    EXPECT_GT(m.exact, m.samples * 9 / 10) << CommonColours(pixels);
    EXPECT_TRUE(m.OneHalfWhole()) << m.count[0] << " " << m.count[1] << " " << m.count[2] << " " << m.count[3]
                                  << "\n" << session.Screen();
    // Each quarter lies on its own side of its neighbours.
    const auto mean_x = [&](int q) { return m.sum_x[q] / static_cast<double>(m.count[q]); };
    const auto mean_y = [&](int q) { return m.sum_y[q] / static_cast<double>(m.count[q]); };
    for (const auto& [left, right] : {std::pair{0, 1}, {2, 3}}) {
      if (m.count[left] > 50 && m.count[right] > 50) {
        EXPECT_LT(mean_x(left), mean_x(right));
      }
    }
    for (const auto& [top, bottom] : {std::pair{0, 2}, {1, 3}}) {
      if (m.count[top] > 50 && m.count[bottom] > 50) {
        EXPECT_LT(mean_y(top), mean_y(bottom));
      }
    }
    session.SendKeys("Escape");
    EXPECT_EQ(session.ExitCode(), 0) << session.Screen();
    session.ExpectTerminalRestored();
  }
}

// The bytes a tmux client sends its terminal: a pseudo-terminal of our own that
// answers nothing, so that tmux knows of that terminal only what it is told.
class TmuxClient {
 public:
  TmuxClient(const std::string& tmux, int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      execl("/bin/sh", "sh", "-c", (tmux + " attach").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TmuxClient() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Reads what the client sends until `done` says so or patience runs out.
  bool ReadUntil(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (pid_ > 0 && !done(received_) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, static_cast<size_t>(n));
    }
    return done(received_);
  }
  const std::string& received() const { return received_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string received_;
};

// pcxview in tmux without COLORTERM: the 24-bit colours reach the terminal of
// tmux's client when tmux is told that terminal has RGB, the nearest of 256 otherwise.
TEST_F(PictureSessionTest, InTmuxTheColoursReachTheClientsTerminalAsTmuxCanSendThem) {
  const uint32_t colour = DacColour(kQuarterDac[0]);
  const std::string exact =
      "8;2;" + std::to_string(colour >> 16) + ";" + std::to_string(colour >> 8 & 0xFF) + ";" + std::to_string(colour & 0xFF);
  const std::string indexed = "8;5;" + std::to_string(frontends::Cube256Index(colour));
  for (const bool rgb : {true, false}) {
    SCOPED_TRACE(rgb ? "the client's terminal has RGB" : "no RGB");
    TerminalSession session(200, 60, "");
    Prepare(session);
    const fs::path conf = session.dir() / "client.conf";
    std::ofstream(conf) << (rgb ? "set -as terminal-features ',*:RGB'\n" : "");
    const std::string tmux = "env -u TMUX tmux -S " + ShellQuote((session.dir() / "rgb.sock").string()) + " -f " +
                             ShellQuote(conf.string());
    RunForOutput("cd " + ShellQuote(session.dir().string()) + " && " + tmux + " new-session -d -x 200 -y 60 " +
                 ShellQuote("env -u COLORTERM PCXVIEW_DISPLAY=terminal " + ShellQuote(PCXVIEW_BINARY) +
                            " quarts.pcx; sleep 120"));
    {
      TmuxClient client(tmux, 200, 60);
      EXPECT_TRUE(client.ReadUntil([&](const std::string& bytes) {
        return bytes.find(rgb ? exact : indexed) != std::string::npos;
      })) << client.received().size() << " bytes";
      EXPECT_EQ(client.received().find(rgb ? "8;5;" : "8;2;"), std::string::npos)
          << (rgb ? "an indexed colour reached a terminal with RGB" : "a 24-bit colour reached one without");
    }
    EXPECT_TRUE(session.WaitFor([&] {
      return RunForOutput(tmux + " capture-pane -e -p 2>/dev/null").find(exact) != std::string::npos;
    })) << "pcxview sent the 24-bit colour";
    RunForOutput(tmux + " kill-server 2>/dev/null");
  }
}

bool AllGrey(const CellFrame& cells) {
  for (const PixelSample& p : Pixels(cells)) {
    const uint32_t r = p.colour >> 16 & 0xFF, g = p.colour >> 8 & 0xFF, b = p.colour & 0xFF;
    if (r != g || g != b) return false;
  }
  return true;
}

TEST_F(PictureSessionTest, F1ShowsTheHelpPageUntilAKeyIsPressed) {
  TerminalSession session(200, 60);
  Prepare(session);
  session.Start("quarts.pcx");
  ASSERT_TRUE(session.WaitFor([&] { return ShowsHalfBlocks(session); }))
      << session.Screen();
  session.SendKeys("F1");
  // The page is drawn in the picture's brightest and darkest colours, white and
  // black: only greys, and once drawn it stands still.
  std::string page;
  ASSERT_TRUE(session.WaitFor([&] {
    const std::string now = session.ColouredScreen();
    const bool steady = now == page && AllGrey(session.Cells());
    page = now;
    return steady;
  })) << session.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(session.ColouredScreen(), page);
  const std::vector<PixelSample> pixels = Pixels(session.Cells());
  EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](const PixelSample& p) { return p.colour == kBlack; }), 1000);
  EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](const PixelSample& p) { return p.colour == kWhite; }));
  session.SendKeys("a");
  EXPECT_TRUE(session.WaitFor([&] { return !AllGrey(session.Cells()); })) << "the picture is back\n" << session.Screen();
  session.SendKeys("Escape");
  EXPECT_EQ(session.ExitCode(), 0) << session.Screen();
  session.ExpectTerminalRestored();
}


// Where a word drawn in the 8x8 font stands in a 320x200 shot, in ink on paper
// either way round, its glyphs' rows from a multiple of 8: false when nowhere.
bool FindWord(const frontends::RgbImage& shot, const std::string& word, int& x, int& y, uint32_t& ink, uint32_t& paper) {
  const auto pixel = [&](int px, int py) {
    const uint8_t* p = &shot.rgb[static_cast<size_t>(py * 320 + px) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  };
  for (y = 0; y < 200; y += 8) {
    for (x = 0; x + 8 * static_cast<int>(word.size()) <= 320; ++x) {
      for (const bool white_ink : {true, false}) {
        ink = white_ink ? kWhite : kBlack;
        paper = white_ink ? kBlack : kWhite;
        bool match = true;
        for (size_t i = 0; i < word.size() && match; ++i) {
          const uint8_t* glyph = &platform::kRomFont8x8[static_cast<uint8_t>(word[i]) * 8];
          for (int row = 0; row < 8 && match; ++row) {
            for (int dot = 0; dot < 8 && match; ++dot) {
              match = pixel(x + static_cast<int>(i) * 8 + dot, y + row) == ((glyph[row] & (0x80 >> dot)) ? ink : paper);
            }
          }
        }
        if (match) return true;
      }
    }
  }
  return false;
}

// In half blocks (all a tmux pane gets) each word of the help page is the
// terminal's own characters, in the row across its middle and from the column
// where it begins in the headless shot, in its ink on its paper.
TEST_F(PictureSessionTest, EveryWordOfTheHelpPageIsReadableInTheCellsAt80x25And120x40) {
  const std::vector<std::string> words = {"Touche", "Fonction", "F1",      "Aide", "Espace", "ReInit", "Echape",
                                          "Quitter", "Pressez", "sur",     "une",  "touche", "pour",   "revenir"};
  for (const auto& size : {std::pair{80, 25}, {120, 40}}) {
    const int columns = size.first, rows = size.second;
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    TerminalSession session(columns, rows);
    Prepare(session);
    ASSERT_EQ(std::system(("cd " + ShellQuote(session.dir().string()) +
                           " && PCXVIEW_DISPLAY=headless PCXVIEW_SCRIPT='F1 wait:2 shot:help.png Esc wait:1 Esc' " +
                           ShellQuote(PCXVIEW_BINARY) + " quarts.pcx >/dev/null 2>&1").c_str()),
              0);
    frontends::RgbImage shot;
    std::string error;
    ASSERT_TRUE(testsupport::ReadStoredPng((session.dir() / "help.png").string(), shot, error)) << error;
    // tmux does not tell the cell size: 8x16 pixels are assumed.
    const frontends::Placement p = frontends::FitPicture(columns, rows);
    struct Expected {
      std::string word;
      int column, row;
      uint32_t ink, paper;
    };
    std::vector<Expected> expected;
    for (const std::string& word : words) {
      int x = 0, y = 0;
      uint32_t ink = 0, paper = 0;
      ASSERT_TRUE(FindWord(shot, word, x, y, ink, paper)) << word << " is not on the headless help page";
      expected.push_back({word, p.x0 + (x * p.width + 160) / 320, (p.y0 + (y + 4) * p.height / 200) / 2, ink, paper});
    }
    session.Start("quarts.pcx");
    ASSERT_TRUE(session.WaitFor([&] { return ShowsHalfBlocks(session); })) << session.Screen();
    session.SendKeys("F1");
    CellFrame cells;
    std::string missing;
    const bool readable = session.WaitFor([&] {
      cells = session.Cells();
      missing.clear();
      for (const Expected& e : expected) {
        bool found = false;
        for (int column = std::max(e.column - 1, 0); column <= e.column + 1 && !found; ++column) {
          found = column + static_cast<int>(e.word.size()) <= columns;
          for (size_t i = 0; i < e.word.size() && found; ++i) {
            const Cell& cell = cells.at(column + static_cast<int>(i), e.row);
            found = cell.glyph == static_cast<char32_t>(e.word[i]) && cell.fg == e.ink && cell.bg == e.paper;
          }
        }
        if (!found) missing += " " + e.word;
      }
      return missing.empty();
    });
    EXPECT_TRUE(readable) << "not in the cells:" << missing << "\n" << session.Screen();
    session.SendKeys("Escape");
    session.SendKeys("Escape");
    EXPECT_EQ(session.ExitCode(), 0) << session.Screen();
  }
}

bool BlankRows(const std::vector<std::string>& rows, size_t first, size_t end) {
  for (size_t row = first; row < end && row < rows.size(); ++row) {
    if (rows[row].find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

TEST_F(TerminalSessionTest, AResizeRedrawsThePictureAtTheNewSize) {
  if (!fs::exists(AssetDir() / "mire.pcx")) GTEST_SKIP() << "the demo pictures are not built";
  TerminalSession session(100, 40);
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
  // 60x40 cells of 8x16 pixels (tmux does not say) hold a 60x45 picture from
  // pixel row 17: cell rows 0-7 are border.
  session.Resize(60, 40);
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
