// A display that is named but shows nothing (a stale DISPLAY, a dead compositor,
// SDL's offscreen and dummy drivers) is "no display": pcxview says so in one line
// and the terminal runs in its place, in a tmux pane of our own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pcxtool/pcx_writer.h"
#include "support/fixture_pictures.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::string Quote(const std::string& s) { return testsupport::ShellQuote(s); }

std::string Output(const std::string& command) { return testsupport::RunCommand(command).output; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A socket file that nothing listens on any more, as a compositor that died leaves.
bool MakeDeadSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

class DisplayFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("motif.pcx"), testsupport::MakeTestPicture()));
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("F1_Aide.pcx"), testsupport::MakeSpritePicture(
                                                                    16, 8, std::vector<uint8_t>(16 * 8, 15))));
  }
  void TearDown() override { Tmux("kill-server"); }

  std::string Tmux(const std::string& arguments) {
    return Output("env -u TMUX tmux -S " + Quote(dir_.File("tmux" + std::to_string(session_) + ".sock")) + " -f /dev/null " + arguments + " 2>/dev/null");
  }

  // Runs pcxview on motif.pcx in the pane with only `env` naming a display;
  // `redirect` is added to its command line. Standard error goes to the file
  // "err" unless it is to stay on the pane.
  void Start(const std::string& env, const std::string& redirect = "", bool stderr_on_pane = false) {
    std::remove(dir_.File("rc").c_str());
    std::remove(dir_.File("err").c_str());
    std::ofstream(dir_.File("run.sh"))
        << "cd " << Quote(dir_.path().string()) << "\n"
        << "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u PCXVIEW_DISPLAY -u PCXVIEW_SCRIPT "
        << "XDG_RUNTIME_DIR=" << Quote(dir_.path().string()) << " " << env << " " << Quote(PCXVIEW_BINARY)
        << " motif.pcx " << redirect << (stderr_on_pane ? "" : " 2>err") << "\n"
        << "echo $? > rc.part && mv rc.part rc\n"
        << "exec sleep 60\n";
    // A server of its own for each run: one being killed may still hold its socket.
    Tmux("kill-server");
    ++session_;
    Tmux("new-session -d -x 80 -y 25 " + Quote("sh " + Quote(dir_.File("run.sh"))));
  }

  // Waits for `done` on the pane's text, up to a few seconds; the last text.
  template <typename Done>
  std::string WaitForScreen(Done done) {
    std::string screen;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      screen = Tmux("capture-pane -p");
      if (done(screen)) break;
      std::this_thread::sleep_for(50ms);
    }
    return screen;
  }

  std::string ExitCode() {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      const std::string rc = ReadFile(dir_.File("rc"));
      if (!rc.empty()) return rc;
      std::this_thread::sleep_for(50ms);
    }
    return "none";
  }

  testsupport::TempDir dir_;
  int session_ = 0;
};

TEST_F(DisplayFallbackTest, ANamedDisplayThatShowsNothingFallsBackToTheTerminalWithOneLine) {
  ASSERT_TRUE(MakeDeadSocket(dir_.File("wayland-dead")));
  struct Case {
    const char* env;
    const char* line;
  };
  const Case cases[] = {
      // No X server has this number: nothing listens on its socket.
      {"DISPLAY=:65432", "pcxview: window: no display (no X server answers at DISPLAY=:65432)\n"},
      // A number too large for any server (its TCP port would not exist) or none at all.
      {"DISPLAY=:99999999999", "pcxview: window: no display (no X server answers at DISPLAY=:99999999999)\n"},
      {"DISPLAY=localhost:-1", "pcxview: window: no display (no X server answers at DISPLAY=localhost:-1)\n"},
      {"WAYLAND_DISPLAY=wayland-dead", "pcxview: window: no display (no compositor answers at WAYLAND_DISPLAY=wayland-dead)\n"},
      {"DISPLAY=:65432 WAYLAND_DISPLAY=wayland-dead",
       "pcxview: window: no display (no X server answers at DISPLAY=:65432, no compositor answers at "
       "WAYLAND_DISPLAY=wayland-dead)\n"},
      {"SDL_VIDEODRIVER=offscreen", "pcxview: window: no display (SDL_VIDEODRIVER=offscreen shows nothing)\n"},
      {"SDL_VIDEODRIVER=dummy DISPLAY=:65432", "pcxview: window: no display (SDL_VIDEODRIVER=dummy shows nothing)\n"},
      {"SDL_VIDEODRIVER=x11", "pcxview: window: no display (SDL_VIDEODRIVER=x11 but DISPLAY is not set)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    Start(c.env);
    // The terminal draws the picture with half blocks.
    const std::string screen = WaitForScreen([](const std::string& s) { return s.find("\u2580") != std::string::npos; });
    EXPECT_NE(screen.find("\u2580"), std::string::npos) << screen;
    Tmux("send-keys Escape");
    EXPECT_EQ(ExitCode(), "0\n");
    EXPECT_EQ(ReadFile(dir_.File("err")), c.line);
  }
}

// Without a terminal for input and output, the next is headless: where someone
// watches standard error (a terminal), it says why nothing is shown.
TEST_F(DisplayFallbackTest, FallingBackToHeadlessWithoutAScriptSaysWhyNothingIsShown) {
  struct Case {
    const char* label;
    const char* env;
    const char* redirect;
    const char* lines;
  };
  const Case cases[] = {
      {"no display, input from a file", "SDL_VIDEODRIVER=offscreen", "</dev/null",
       "pcxview: window: no display (SDL_VIDEODRIVER=offscreen shows nothing)\n"
       "pcxview: headless: nothing is shown: there is no display and standard input and output are not both a "
       "terminal (PCXVIEW_DISPLAY chooses a front end)\n"},
      {"nothing named, output to a file", "", ">out",
       "pcxview: headless: nothing is shown: there is no display and standard input and output are not both a "
       "terminal (PCXVIEW_DISPLAY chooses a front end)\n"},
      {"a script is what a headless run is for", "PCXVIEW_SCRIPT=Esc", "</dev/null", ""},
      {"headless chosen by name", "PCXVIEW_DISPLAY=headless", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(c.env, c.redirect, true);
    EXPECT_EQ(ExitCode(), "0\n");
    std::string pane = Tmux("capture-pane -p -J");
    pane.erase(pane.find_last_not_of('\n') + 1);
    if (!pane.empty()) pane += '\n';
    EXPECT_EQ(pane, c.lines);
  }
}

}  // namespace
