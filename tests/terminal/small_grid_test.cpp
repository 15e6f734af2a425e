// The real binary on a bare pseudo-terminal of one row or one column, with each
// pixel protocol forced: the picture is drawn in whatever the grid has room for,
// never left out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSixelImage = "\x1bP0;1;0q";
constexpr std::string_view kKittyImage = "\x1b_Ga=T";
constexpr std::string_view kUpperHalf = "\u2580";
constexpr std::string_view kLowerHalf = "\u2584";

// pcxview on the demo test card in a pseudo-terminal that answers nothing, the
// graphics forced to `protocol`; what it writes within the first seconds.
std::string ViewerOutput(int columns, int rows, const char* protocol, const std::function<bool(const std::string&)>& done) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(PCXVIEW_ASSET_DIR) != 0) _exit(127);
    unsetenv("TMUX");
    unsetenv("STY");
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    setenv("PCXVIEW_DISPLAY", "terminal", 1);
    setenv("PCXVIEW_TERMINAL_GRAPHICS", protocol, 1);
    execl(PCXVIEW_BINARY, PCXVIEW_BINARY, "mire.pcx", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  if (pid < 0) return output;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!done(output) && Clock::now() < deadline) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 50) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return output;
}

bool HasHalfBlocks(const std::string& output) {
  return output.find(kUpperHalf) != std::string::npos || output.find(kLowerHalf) != std::string::npos;
}

TEST(SmallGridTest, OneRowOrOneColumnStillShowsThePicture) {
  if (!fs::exists(fs::path(PCXVIEW_ASSET_DIR) / "mire.pcx")) GTEST_SKIP() << "the demo pictures are not built";
  const struct {
    int columns, rows;
    const char* protocol;
    std::string_view expected;  // the drawing that must come
  } cases[] = {
      {80, 1, "sixel", kUpperHalf},  // an image on the only row would scroll it away
      {80, 1, "kitty", kKittyImage},
      {1, 25, "sixel", kSixelImage},
      {1, 25, "kitty", kKittyImage},
      {1, 1, "kitty", kKittyImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " " << c.protocol);
    const bool blocks = c.expected == kUpperHalf;
    const std::string output = ViewerOutput(c.columns, c.rows, c.protocol, [&](const std::string& out) {
      return blocks ? HasHalfBlocks(out) : out.find(c.expected) != std::string::npos;
    });
    EXPECT_TRUE(blocks ? HasHalfBlocks(output) : output.find(c.expected) != std::string::npos)
        << output.size() << " bytes, none of them the picture";
    if (blocks) {
      EXPECT_EQ(output.find(kSixelImage), std::string::npos) << "a sixel image on the one row";
    }
  }
}

}  // namespace
