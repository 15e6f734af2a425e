// The terminal front end as a user sees it in a real terminal: xterm on a private
// Xvfb, looked at through screenshots of its window (the colours of erased cells
// and sixel pixels included, which a multiplexer's capture does not keep).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/render.h"
#include "frontends/terminal/terminal_graphics.h"
#include "frontends/terminal/terminal_screen.h"
#include "platform/display.h"
#include "support/fixture_pictures.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "window/x_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using windowtest::Rgb;
using windowtest::Shot;
using frontends::PixelProtocol;

constexpr auto kPatience = std::chrono::seconds(20);
constexpr int kSixelTolerance = 3;  // sixel colours travel as percentages
constexpr int kSpriteWidth = 64;    // the corner the help sprite may cover, generously
constexpr int kSpriteHeight = 24;
// The largest window the tests open (200x60 cells of DejaVu Sans Mono at 6
// points, 1000x600; 120x40 at 10 points, 960x680), with room to spare.
constexpr int kScreenWidth = 1100, kScreenHeight = 760;

// The terminals' font, named by its family, which fontconfig takes before any
// other when it is installed (fonts-dejavu-core): the cells' size then does not
// depend on which other fonts the machine has.
constexpr const char* kFont = "DejaVu Sans Mono";

// A terminal emulator running pcxview in `directory`, with the terminal front end:
// `command` is the emulator with its options, up to where the program to run goes.
class Terminal {
 public:
  Terminal(const std::string& display, const fs::path& directory, std::vector<std::string> command,
           const std::vector<std::string>& viewer_arguments, const std::vector<std::string>& viewer_env = {}) {
    std::vector<std::string> args = std::move(command);
    args.insert(args.end(), {"env", "PCXVIEW_DISPLAY=terminal", "PCXVIEW_TIME=12:34:56.78"});
    args.insert(args.end(), viewer_env.begin(), viewer_env.end());
    args.push_back(PCXVIEW_BINARY);
    args.insert(args.end(), viewer_arguments.begin(), viewer_arguments.end());
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(directory.c_str()) != 0) _exit(127);
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("COLORTERM");
      unsetenv("PCXVIEW_TERMINAL_GRAPHICS");
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// points: the font's size, by default 10 up to 120 columns and 6 beyond.
std::vector<std::string> XtermCommand(const std::string& title, int columns, int rows,
                                      const std::vector<std::string>& options, int points = 0) {
  if (points == 0) points = columns > 120 ? 6 : 10;
  std::vector<std::string> command = {"xterm", "-T", title, "-b", "0", "-fa", kFont, "-fs",
                                      std::to_string(points), "-bg", "white",
                                      "-geometry", std::to_string(columns) + "x" + std::to_string(rows)};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("-e");
  return command;
}

struct Session {
  windowtest::XServer& x;
  unsigned long window;
  int columns, rows;
  int cell_width() const { return Shoot().width / columns; }
  int cell_height() const { return Shoot().height / rows; }
  Shot Shoot() const { return x.Capture(window); }
};

// The first shot (taken until `deadline`) for which `matches` holds.
bool WaitForShot(const Session& s, const std::function<bool(const Shot&)>& matches, Shot& last) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    last = s.Shoot();
    if (last.width > 0 && matches(last)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// What the placed picture (p.width x p.height pixels from its first cell) shows
// at frame pixel (x, y) of 320x200: a sixel picture is enlarged by nearest
// neighbour, so the first screen pixel that shows it; a stretched image, the
// centre of the pixel.
bool g_stretched = false;
Rgb FramePixel(const Shot& shot, const frontends::PixelPlacement& p, int cell_width, int cell_height, int x, int y) {
  const int sx = g_stretched ? (2 * x + 1) * p.width / 640 : (x * p.width + 319) / 320;
  const int sy = g_stretched ? (2 * y + 1) * p.height / 400 : (y * p.height + 199) / 200;
  return shot.at(p.column * cell_width + sx, p.row * cell_height + sy);
}

Rgb ToRgb(uint32_t rgb) {
  return Rgb{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

// The family fontconfig gives for kFont, or empty.
std::string MatchedFamily() {
  FILE* list = popen((std::string("fc-match -f '%{family[0]}\\n' '") + kFont + "' 2>/dev/null").c_str(), "r");
  if (!list) return {};
  char line[4096] = {};
  const bool read = fgets(line, sizeof line, list) != nullptr;
  pclose(list);
  std::string file = read ? line : "";
  while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
  return file;
}

class XtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!windowtest::OnPath("xterm")) GTEST_FAIL() << "xterm is not installed";
    if (!x_.ok()) GTEST_FAIL() << x_.error();
    if (MatchedFamily() != kFont) GTEST_FAIL() << kFont << " is not installed (fonts-dejavu-core)";
    if (!fs::exists(fs::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx")) GTEST_SKIP() << "the help sprite is not built";
    fs::copy_file(fs::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx", dir_.path() / "F1_Aide.pcx");
    picture_ = testsupport::MakeTestPicture();
    ASSERT_TRUE(testsupport::WritePcx((dir_.path() / "test.pcx").string(), picture_));
    for (int i = 0; i < 256; ++i) {
      colours_[i] = Rgb{platform::Widen6(testsupport::Dac6(picture_, static_cast<uint8_t>(i), 0)),
                        platform::Widen6(testsupport::Dac6(picture_, static_cast<uint8_t>(i), 1)),
                        platform::Widen6(testsupport::Dac6(picture_, static_cast<uint8_t>(i), 2))};
    }
  }
  // The help page as the headless front end shows it.
  frontends::RgbImage HelpPage(const std::string& picture = "test.pcx") {
    const std::string command = "cd '" + dir_.path().string() +
                                "' && PCXVIEW_DISPLAY=headless PCXVIEW_SCRIPT='F1 wait:2 shot:help.png Esc wait:1 Esc' '" +
                                PCXVIEW_BINARY + "' " + picture + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    frontends::RgbImage page;
    std::string error;
    EXPECT_TRUE(testsupport::ReadStoredPng((dir_.path() / "help.png").string(), page, error)) << error;
    return page;
  }
  // Where in the frame the picture stands, or false: the offset at which sample
  // pixels of the picture all show their colours.
  bool FindPicture(const Shot& shot, const frontends::PixelPlacement& p, int cw, int ch, int& dx, int& dy) {
    for (dy = -150; dy <= 150; ++dy) {
      for (dx = -150; dx <= 150; ++dx) {
        int checked = 0, good = 0;
        for (int k = 0; k < 40 && good == checked; ++k) {
          const int x = 7 + (k * 37) % 300, y = 5 + (k * 23) % 170;
          if (x - dx < 0 || x - dx >= 320 || y - dy < 0 || y - dy >= 200) continue;
          ++checked;
          const Rgb want = colours_[picture_.pixels[static_cast<size_t>((y - dy) * 320 + x - dx)]];
          good += windowtest::Distance(FramePixel(shot, p, cw, ch, x, y), want) <= kSixelTolerance;
        }
        if (checked >= 10 && good == checked) return true;
      }
    }
    return false;
  }
  // Frame pixels (the sprite's corner aside) that do not show what they should.
  int WrongPixels(const Shot& shot, const frontends::PixelPlacement& p, int cw, int ch, int dx, int dy) {
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (x >= 320 - kSpriteWidth && y >= 200 - kSpriteHeight) continue;
        const bool inside = x - dx >= 0 && x - dx < 320 && y - dy >= 0 && y - dy < 200;
        const Rgb want = inside ? colours_[picture_.pixels[static_cast<size_t>((y - dy) * 320 + x - dx)]]
                                : colours_[testsupport::kTestDarkest];
        wrong += windowtest::Distance(FramePixel(shot, p, cw, ch, x, y), want) > kSixelTolerance;
      }
    }
    return wrong;
  }

  // A picture of bright colours only over a black darkest colour, so that any
  // cell left behind off the picture shows.
  void WriteBrightPicture(const fs::path& path) {
    pcxtool::Picture picture{320, 200, std::vector<uint8_t>(64000), {}};
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(1 + (i * 2654435761u >> 7) % 254);
    for (int i = 0; i < 256; ++i) {
      picture.palette[3 * i] = static_cast<uint8_t>(128 + i / 2);
      picture.palette[3 * i + 1] = static_cast<uint8_t>(255 - i / 2);
      picture.palette[3 * i + 2] = static_cast<uint8_t>(128 + (i * 37) % 128);
    }
    for (int c = 0; c < 3; ++c) picture.palette[c] = 0;          // 0: black, the darkest
    for (int c = 0; c < 3; ++c) picture.palette[765 + c] = 255;  // 255: white, the brightest
    ASSERT_TRUE(testsupport::WritePcx(path.string(), picture));
  }

  // The window, and that it lies wholly on the screen, where it can be captured.
  std::optional<unsigned long> OpenedWindow(const std::string& title) {
    const auto window = x_.WaitForWindow(title, std::chrono::milliseconds(15000));
    int width = 0, height = 0;
    if (window && x_.Geometry(*window, width, height)) {
      EXPECT_LE(width, kScreenWidth) << "the window is wider than the screen";
      EXPECT_LE(height, kScreenHeight) << "the window is taller than the screen";
    }
    return window;
  }

  windowtest::XServer x_{
      windowtest::XServerOptions{.width = kScreenWidth, .height = kScreenHeight, .openbox = false, .authority = {}}};
  testsupport::TempDir dir_;
  pcxtool::Picture picture_;
  Rgb colours_[256];
};

std::vector<std::string> KittyCommand(const std::string& title, int columns, int rows) {
  return {"kitty", "-T", title, "-o", std::string("font_family=") + kFont, "-o", "remember_window_size=no",
          "-o", "window_padding_width=0",
          "-o", "initial_window_width=" + std::to_string(columns) + "c",
          "-o", "initial_window_height=" + std::to_string(rows) + "c"};
}

// Real pixels: sixel in xterm as a VT340, the kitty protocol in kitty (software
// OpenGL on Xvfb). Every pixel of a frame of the moving picture shows at its
// place, and the help page at 80x25 is the headless one, glyph for glyph.
TEST_F(XtermTest, PixelModesShowEveryPixelOfTheFrameAndAReadableHelpPage) {
  // xterm's own defaults: 256 colour registers are asked for at start-up.
  const std::vector<std::string> vt340 = {"-ti", "vt340"};
  const struct {
    const char* name;
    int columns, rows;
    PixelProtocol protocol;
  } cases[] = {
      {"sixel", 80, 25, PixelProtocol::Sixel},
      {"sixel", 120, 40, PixelProtocol::Sixel},
      {"kitty", 80, 25, PixelProtocol::Kitty},
  };
  for (const auto& c : cases) {
    const int columns = c.columns, rows = c.rows;
    SCOPED_TRACE(testing::Message() << c.name << " " << columns << "x" << rows);
    const std::string title = std::string(c.name) + " " + std::to_string(columns);
    const bool kitty = c.protocol == PixelProtocol::Kitty;
    if (kitty && !windowtest::OnPath("kitty")) GTEST_FAIL() << "kitty is not installed";
    Terminal terminal(x_.name(), dir_.path(), kitty ? KittyCommand(title, columns, rows)
                                                    : XtermCommand(title, columns, rows, vt340),
                      {"test.pcx"});
    const auto window = OpenedWindow(title);
    ASSERT_TRUE(window.has_value()) << "the terminal did not open";
    const Session s{x_, *window, columns, rows};
    const int cw = s.cell_width(), ch = s.cell_height();
    ASSERT_GT(cw, 0) << "the window cannot be captured";
    frontends::PixelPlacement p = frontends::PlacePixels(columns, rows, cw, ch, c.protocol);
    ASSERT_GT(p.width, 0);
    g_stretched = kitty;  // kitty stretches the 320x200 image over the cells
    if (kitty) {
      p.width = p.columns * cw;
      p.height = p.rows * ch;
    }
    Shot shot;
    int dx = 0, dy = 0, wrong = -1;
    const bool found = WaitForShot(s, [&](const Shot& candidate) {
      if (!FindPicture(candidate, p, cw, ch, dx, dy)) return false;
      wrong = WrongPixels(candidate, p, cw, ch, dx, dy);
      return wrong == 0;
    }, shot);
    if (!found) windowtest::SaveShot(shot, title + " frame.ppm");
    ASSERT_TRUE(found) << "no shot showed the frame; last: " << wrong << " wrong pixels at " << dx << "," << dy;

    const frontends::RgbImage page = HelpPage();
    ASSERT_EQ(page.width, 320);
    ASSERT_TRUE(windowtest::XdoTool(x_.name(), {"windowfocus", "--sync", std::to_string(*window)}));
    ASSERT_TRUE(windowtest::XdoTool(x_.name(), {"key", "F1"}));
    int differing = -1;
    const bool shown = WaitForShot(s, [&](const Shot& candidate) {
      differing = 0;
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const uint8_t* want = &page.rgb[static_cast<size_t>(y * 320 + x) * 3];
          differing += windowtest::Distance(FramePixel(candidate, p, cw, ch, x, y), Rgb{want[0], want[1], want[2]}) >
                       kSixelTolerance;
        }
      }
      return differing == 0;
    }, shot);
    if (!shown) windowtest::SaveShot(shot, title + " help.ppm");
    EXPECT_TRUE(shown) << differing << " pixels of the help page differ";
  }
}

// The colour shown by the upper or lower half of a cell.
Rgb HalfOf(const Shot& shot, int cw, int ch, int column, int row, bool lower) {
  return shot.at(column * cw + cw / 2, row * ch + (lower ? 3 * ch / 4 : ch / 4));
}

bool IsBlack(Rgb c) { return std::max({c.r, c.g, c.b}) <= 8; }

// A character cell as xterm draws it: pixels of the glyph's strokes, nearer the
// ink than the paper, and pixels of the paper around them.
bool ShowsCharacter(const Shot& shot, int cw, int ch, int column, int row, Rgb ink, Rgb paper) {
  bool stroke = false, around = false;
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const Rgb c = shot.at(column * cw + x, row * ch + y);
      stroke |= windowtest::Distance(c, ink) < windowtest::Distance(c, paper);
      around |= windowtest::Distance(c, paper) <= 3;
    }
  }
  return stroke && around;
}

// Half-block pixels off the moving picture that are not black. The picture is
// the box of its size (frame.width x frame.height) that holds the most lit
// pixels, wherever its dark parts are; a pixel may lag `margin` pixels behind
// it, as the motion allows within the bound; the help sprite's corner is left out.
int StrayPixels(const Shot& shot, int columns, int rows, int cw, int ch, int margin, const frontends::Placement& frame) {
  const int height = 2 * rows;
  // Lit pixels above and left of each point, for the count in any box.
  std::vector<int> sums(static_cast<size_t>((columns + 1) * (height + 1)));
  const auto sum = [&](int x, int y) -> int& { return sums[static_cast<size_t>(y * (columns + 1) + x)]; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < columns; ++x) {
      sum(x + 1, y + 1) = sum(x, y + 1) + sum(x + 1, y) - sum(x, y) + !IsBlack(HalfOf(shot, cw, ch, x, y / 2, y % 2));
    }
  }
  const auto lit_in = [&](int x0, int y0, int x1, int y1) {  // [x0, x1) x [y0, y1), clipped
    x0 = std::clamp(x0, 0, columns), x1 = std::clamp(x1, 0, columns);
    y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
    return x1 <= x0 || y1 <= y0 ? 0 : sum(x1, y1) - sum(x0, y1) - sum(x1, y0) + sum(x0, y0);
  };
  int best = -1, box_x = 0, box_y = 0;
  for (int y = frame.y0 - frame.height; y <= frame.y0 + frame.height; ++y) {
    for (int x = frame.x0 - frame.width; x <= frame.x0 + frame.width; ++x) {
      const int lit = lit_in(x, y, x + frame.width, y + frame.height);
      if (lit > best) {
        best = lit;
        box_x = x;
        box_y = y;
      }
    }
  }
  const int sprite_x = frame.x0 + frame.width * (320 - kSpriteWidth) / 320;
  const int sprite_y = frame.y0 + frame.height * (200 - kSpriteHeight) / 200;
  int stray = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < columns; ++x) {
      if (x >= box_x - margin && x < box_x + frame.width + margin && y >= box_y - margin &&
          y < box_y + frame.height + margin) {
        continue;
      }
      if (x >= sprite_x && y >= sprite_y && x < frame.x0 + frame.width && y < frame.y0 + frame.height) continue;
      stray += !IsBlack(HalfOf(shot, cw, ch, x, y / 2, y % 2));
    }
  }
  return stray;
}

// Half blocks under a byte budget: while a busy picture moves, nothing is left
// behind off it for longer than the motion of a few refreshes; on the help page
// every cell comes to what a full redraw shows, its words as xterm's own
// characters (at 80x25 in small and large fonts too).
TEST_F(XtermTest, HalfBlocksLeaveNothingBehindAndComeToTheFullRedraw) {
  WriteBrightPicture(dir_.path() / "bright.pcx");
  // The demo test card and photo too: both have a black darkest colour.
  for (const char* demo : {"mire.pcx", "paysage.pcx"}) {
    fs::copy_file(fs::path(PCXVIEW_ASSET_DIR) / demo, dir_.path() / demo);
  }
  const struct {
    const char* picture;
    int columns, rows;
    int points;  // the font's size; 0 for the default
  } cases[] = {
      {"bright.pcx", 120, 40, 0}, {"bright.pcx", 200, 60, 0}, {"mire.pcx", 120, 40, 0},
      {"mire.pcx", 200, 60, 0},   {"paysage.pcx", 120, 40, 0}, {"paysage.pcx", 200, 60, 0},
      {"mire.pcx", 80, 25, 8},    {"paysage.pcx", 80, 25, 14},
  };
  for (const auto& c : cases) {
    const int columns = c.columns, rows = c.rows;
    SCOPED_TRACE(testing::Message() << c.picture << " " << columns << "x" << rows << " " << c.points);
    const std::string title =
        std::string("blocks ") + c.picture + " " + std::to_string(columns) + " " + std::to_string(c.points);
    Terminal xterm(x_.name(), dir_.path(),
                   XtermCommand(title, columns, rows, {"-xrm", "XTerm*directColor: true"}, c.points),
                   {c.picture});  // true colour found by asking xterm, not from COLORTERM
    const auto window = OpenedWindow(title);
    ASSERT_TRUE(window.has_value()) << "xterm did not open";
    const Session s{x_, *window, columns, rows};
    const int cw = s.cell_width(), ch = s.cell_height();
    ASSERT_GT(cw, 0) << "the window cannot be captured";
    // 4:3 in xterm's pixels, from the cell size pcxview is told.
    const frontends::Placement frame = frontends::FitPicture(columns, rows, cw, ch);
    // 4 refreshes of 2 VGA frames: 8 picture pixels, scaled, and one for the edge.
    const int margin = 8 * frame.width / 320 + 2;
    // The first frame comes in over a few refreshes, the cells nearest black
    // last; from the first shot that shows it whole, nothing may stray.
    Shot first;
    ASSERT_TRUE(WaitForShot(s, [&](const Shot& candidate) {
      return StrayPixels(candidate, columns, rows, cw, ch, margin, frame) == 0;
    }, first)) << "no shot showed the picture without stray pixels";
    int most = 0;
    int off_palette = 0;  // pixels no 256-colour terminal shows: the colours are 24-bit
    for (int k = 0; k < 30; ++k) {
      const Shot shot = s.Shoot();
      for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
          const Rgb c = HalfOf(shot, cw, ch, column, row, false);
          const uint32_t rgb = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
          off_palette += frontends::ShownColour(rgb, frontends::ColourDepth::Cube256) != rgb;
        }
      }
      const int stray = StrayPixels(shot, columns, rows, cw, ch, margin, frame);
      if (stray > most) windowtest::SaveShot(shot, title + " stray.ppm");
      most = std::max(most, stray);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(most, 0) << "half-block pixels left lit off the picture";
    EXPECT_GT(off_palette, 0) << "only colours of the 256-colour palette were shown";

    const frontends::RgbImage page = HelpPage(c.picture);
    ASSERT_EQ(page.width, 320);
    frontends::CellFrame expected = frontends::GraphicsFrame(page, columns, rows, cw, ch);
    ASSERT_TRUE(windowtest::XdoTool(x_.name(), {"windowfocus", "--sync", std::to_string(*window)}));
    ASSERT_TRUE(windowtest::XdoTool(x_.name(), {"key", "F1"}));
    int differing = -1;
    Shot shot;
    const bool converged = WaitForShot(s, [&](const Shot& candidate) {
      differing = 0;
      for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
          const frontends::Cell& cell = expected.at(column, row);
          if (cell.glyph != U' ' && cell.glyph != U'\u2580') {
            differing += !ShowsCharacter(candidate, cw, ch, column, row, ToRgb(cell.fg), ToRgb(cell.bg));
            continue;
          }
          const uint32_t upper = cell.glyph == U' ' ? cell.bg : cell.fg;
          differing += windowtest::Distance(HalfOf(candidate, cw, ch, column, row, false), ToRgb(upper)) > 3;
          differing += windowtest::Distance(HalfOf(candidate, cw, ch, column, row, true), ToRgb(cell.bg)) > 3;
        }
      }
      return differing == 0;
    }, shot);
    if (!converged) windowtest::SaveShot(shot, title + " help.ppm");
    EXPECT_TRUE(converged) << differing << " half-block pixels differ from a full redraw";
  }
}

}  // namespace
