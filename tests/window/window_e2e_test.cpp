// The real binary in a real SDL window on a private Xvfb, driven as a user would:
// looked at, typed to with xdotool, resized, closed with the close button.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/render.h"
#include "frontends/argb_scanout.h"
#include "pcxtool/pcx_writer.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "support/fixture_pictures.h"
#include "support/machine.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "viewer/program.h"
#include "x_session.h"

namespace windowtest {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;
constexpr auto kShowTimeout = 30s;
constexpr auto kExitTimeout = 30s;

// The fixture: a green field with a red 40x40 square in the middle, a navy
// darkest and a white brightest entry; the sprite is a solid block of index 15.
constexpr int kSquareX = 140, kSquareY = 80, kSquareSize = 40;
constexpr uint8_t kField = 4, kSquare = 3, kDarkest = 1, kBrightest = 2;
constexpr int kSpriteWidth = 16, kSpriteHeight = 8;

struct Colour8 {
  uint8_t r, g, b;
};
constexpr Colour8 kNavy8{16, 16, 64}, kWhite8{252, 252, 252}, kRed8{220, 40, 40}, kGreen8{40, 180, 60};
constexpr Colour8 kGrey8{100, 100, 100};

// What the window shows for a PCX palette entry: 6 bits in the DAC, widened.
Rgb Shown(Colour8 c) {
  return {platform::Widen6(c.r >> 2), platform::Widen6(c.g >> 2), platform::Widen6(c.b >> 2)};
}
const Rgb kNavy = Shown(kNavy8), kWhite = Shown(kWhite8), kRed = Shown(kRed8), kGreen = Shown(kGreen8);
constexpr Rgb kBlack{0, 0, 0};
constexpr int kSameColour = 8;   // allowed difference after scaling
constexpr int kNearColour = 40;  // a pixel that is mostly this colour (filtered edges)

void SetEntry(pcxtool::Picture& p, int index, Colour8 c) {
  p.palette[3 * index] = c.r;
  p.palette[3 * index + 1] = c.g;
  p.palette[3 * index + 2] = c.b;
}

pcxtool::Picture FixturePicture() {
  pcxtool::Picture p{320, 200, std::vector<uint8_t>(64000, kField), {}};
  for (int y = kSquareY; y < kSquareY + kSquareSize; ++y) {
    for (int x = kSquareX; x < kSquareX + kSquareSize; ++x) p.pixels[y * 320 + x] = kSquare;
  }
  for (int i = 0; i < 256; ++i) SetEntry(p, i, kGrey8);
  SetEntry(p, kDarkest, kNavy8);
  SetEntry(p, kBrightest, kWhite8);
  SetEntry(p, kSquare, kRed8);
  SetEntry(p, kField, kGreen8);
  return p;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
  int count = 0;
  bool empty() const { return count == 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  void Add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ++count;
  }
};

Box FindColour(const Shot& shot, Rgb colour, int tolerance) {
  Box box;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (Distance(shot.at(x, y), colour) <= tolerance) box.Add(x, y);
    }
  }
  return box;
}

struct Frame {
  int x, y, w, h;  // the 4:3 picture inside the window
};

Frame FrameOf(const Shot& shot) {
  if (shot.width * 3 > shot.height * 4) {
    const int w = shot.height * 4 / 3;
    return {(shot.width - w) / 2, 0, w, shot.height};
  }
  const int h = shot.width * 3 / 4;
  return {0, (shot.height - h) / 2, shot.width, h};
}

// The share of the frame's pixels that are one of `colours`.
double ShareOf(const Shot& shot, const Frame& f, const std::vector<Rgb>& colours) {
  // Every 24-bit colour near one of them, marked once.
  std::vector<bool> near(1 << 24);
  for (const Rgb& c : colours) {
    for (int r = std::max(0, c.r - kSameColour); r <= std::min(255, c.r + kSameColour); ++r) {
      for (int g = std::max(0, c.g - kSameColour); g <= std::min(255, c.g + kSameColour); ++g) {
        for (int b = std::max(0, c.b - kSameColour); b <= std::min(255, c.b + kSameColour); ++b) {
          near[(r << 16) | (g << 8) | b] = true;
        }
      }
    }
  }
  long matching = 0;
  for (int y = f.y; y < f.y + f.h; ++y) {
    for (int x = f.x; x < f.x + f.w; ++x) {
      const Rgb p = shot.at(x, y);
      matching += near[(p.r << 16) | (p.g << 8) | p.b];
    }
  }
  return static_cast<double>(matching) / (static_cast<double>(f.w) * f.h);
}

// Where the picture's top-left corner is, in picture pixels from its home, seen
// from the visible part of the field and square.
struct Offset {
  double x = 0, y = 0;
};
std::optional<Offset> PictureOffset(const Shot& shot) {
  const Frame f = FrameOf(shot);
  Box box;
  for (int y = f.y; y < f.y + f.h; ++y) {
    for (int x = f.x; x < f.x + f.w; ++x) {
      const Rgb p = shot.at(x, y);
      if (Distance(p, kGreen) <= kNearColour || Distance(p, kRed) <= kNearColour) box.Add(x, y);
    }
  }
  if (box.empty()) return std::nullopt;
  const double left = (box.x0 - f.x) * 320.0 / f.w, right = (box.x1 + 1 - f.x) * 320.0 / f.w;
  const double top = (box.y0 - f.y) * 200.0 / f.h, bottom = (box.y1 + 1 - f.y) * 200.0 / f.h;
  return Offset{left > 0.5 ? left : right - 320, top > 0.5 ? top : bottom - 200};
}

class WindowE2eBase : public ::testing::Test {
 protected:
  // Whether the tests run under openbox; without, nothing manages the windows.
  virtual bool Managed() const { return false; }
  XServerOptions Options() const {
    XServerOptions options;
    options.openbox = Managed();
    return options;
  }

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (Managed() && !OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    server_ = std::make_unique<XServer>(Options());
    ASSERT_TRUE(server_->ok()) << server_->error();
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("motif.pcx"), FixturePicture()));
    const pcxtool::Picture sprite =
        testsupport::MakeSpritePicture(kSpriteWidth, kSpriteHeight, std::vector<uint8_t>(kSpriteWidth * kSpriteHeight, 15));
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("F1_Aide.pcx"), sprite));
  }

  void NeedXdotool() {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  }

  void Start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {}) {
    viewer_ = std::make_unique<Viewer>(dir_.path().string(), arguments, server_->name(), env);
  }

  // The viewer's window, shown and drawable; 0 when it never came. (A window that
  // SDL makes again for OpenGL may be seen before it goes.)
  unsigned long Window() {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<unsigned long> w = server_->WaitForWindow("pcxview", kStartTimeout);
      if (w && server_->Capture(*w).width > 0) return *w;
      std::this_thread::sleep_for(30ms);
    }
    return 0;
  }

  // Captures until `done` holds for a shot (or the time-out); the last shot.
  Shot WaitForShot(unsigned long window, const std::function<bool(const Shot&)>& done,
                   std::chrono::milliseconds timeout = kShowTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Shot shot = server_->Capture(window);
    while (!done(shot) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(30ms);
      shot = server_->Capture(window);
    }
    return shot;
  }

  bool Keys(unsigned long window, const std::vector<std::string>& xdotool_arguments) {
    server_->Focus(window);
    return XdoTool(server_->name(), xdotool_arguments);
  }

  // Polls the window's size until it is width x height, or a generous ceiling.
  bool WaitForSize(unsigned long window, int width, int height) {
    int w = 0, h = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      if (server_->Geometry(window, w, h) && w == width && h == height) return true;
    }
    return false;
  }

  // Fullscreen by `on` and back by `off`, each seen done on the server: the
  // window has taken every key before, and drawn frames since.
  bool FullscreenAndBack(unsigned long window, const std::string& on, const std::string& off) {
    int width = 0, height = 0, screen_width = 0, screen_height = 0;
    server_->ScreenSize(screen_width, screen_height);
    return server_->Geometry(window, width, height) && Keys(window, {"key", on}) &&
           WaitForSize(window, screen_width, screen_height) && Keys(window, {"key", off}) &&
           WaitForSize(window, width, height);
  }

  int ExitCode() {
    const std::optional<int> code = viewer_->WaitForExit(kExitTimeout);
    return code ? *code : -2;
  }

  // Writes the shot beside the log for a failing comparison.
  std::string Keep(const Shot& shot, const std::string& label) {
    const std::string name = std::string("window_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + label + ".ppm";
    SaveShot(shot, name);
    return " (screen written to " + name + ")";
  }

  testsupport::TempDir dir_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<Viewer> viewer_;
};

// Tests of what only a screen without a window manager does.
class WindowE2eTest : public WindowE2eBase {};

// Tests run both without a manager and under openbox.
class WindowE2eAnyManagerTest : public WindowE2eBase, public ::testing::WithParamInterface<bool> {
 protected:
  bool Managed() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Managers, WindowE2eAnyManagerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Openbox") : std::string("NoManager");
                         });

bool Drawn(const Shot& s) {
  return std::any_of(s.pixels.begin(), s.pixels.end(), [](Rgb p) { return !(p == kBlack); });
}
bool ShowsPicture(const Shot& s) { return !FindColour(s, kGreen, kSameColour).empty(); }
bool ShowsWholeSquare(const Shot& s) {
  const Frame f = FrameOf(s);
  const Box red = FindColour(s, kRed, kNearColour);
  const Box sprite = FindColour(s, kWhite, kNearColour);
  const bool clear_of_sprite = sprite.empty() || red.x1 + 4 < sprite.x0 || red.y1 + 4 < sprite.y0;
  return !red.empty() && red.x0 > f.x && red.y0 > f.y && red.x1 < f.x + f.w - 1 && red.y1 < f.y + f.h - 1 &&
         clear_of_sprite;
}

TEST_P(WindowE2eAnyManagerTest, TheWindowOpensByDefaultAndShowsADemoPictureInItsOwnColours) {
  const std::filesystem::path demo = std::filesystem::path(PCXVIEW_ASSET_DIR) / "plasma.pcx";
  ASSERT_TRUE(std::filesystem::exists(demo)) << "the demo pictures are built with the tests";
  std::filesystem::copy_file(demo, dir_.path() / "plasma.pcx");
  std::filesystem::copy_file(std::filesystem::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx", dir_.path() / "F1_Aide.pcx",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<uint8_t> file;
  ASSERT_TRUE(pcxtool::ReadFile((dir_.path() / "plasma.pcx").string(), file));
  ASSERT_GT(file.size(), 769u);
  std::vector<Rgb> palette;
  for (size_t i = file.size() - 768; i < file.size(); i += 3) palette.push_back(Shown({file[i], file[i + 1], file[i + 2]}));

  Start({"plasma.pcx"});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << viewer_->StandardError();
  int width = 0, height = 0;
  ASSERT_TRUE(server_->Geometry(window, width, height));
  EXPECT_EQ(width, 960);  // 3 x 320x240: the largest that leaves a tenth of 1280x1024
  EXPECT_EQ(height, 720);
  const Shot shot = WaitForShot(window, [&](const Shot& s) { return ShareOf(s, FrameOf(s), palette) > 0.98; });
  std::set<uint32_t> distinct;
  for (const Rgb& p : shot.pixels) distinct.insert((p.r << 16) | (p.g << 8) | p.b);
  EXPECT_GT(ShareOf(shot, FrameOf(shot), palette), 0.98) << Keep(shot, "demo");
  EXPECT_GT(distinct.size(), 50u);

  NeedXdotool();
  ASSERT_TRUE(Keys(window, {"key", "Escape"}));
  EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
}

struct GeometryCase {
  const char* label;
  int width, height;  // 0: as it opened
  int frame_x, frame_y;
  double scale_x, scale_y;  // screen pixels per picture pixel
};

// What is wrong with a shot of the fixture in a window of this case; empty when
// nothing is.
std::string GeometryProblems(const Shot& s, const GeometryCase& c) {
  if (c.width && (s.width != c.width || s.height != c.height)) return "not resized yet";
  const Frame f = FrameOf(s);
  if (f.x != c.frame_x || f.y != c.frame_y) return "frame at " + std::to_string(f.x) + "," + std::to_string(f.y);
  auto near = [](double actual, double expected) { return std::abs(actual - expected) <= 3; };
  // The sprite stands still in the bottom-right corner, from picture pixel 303,191 to 318,198.
  const Box sprite = FindColour(s, kWhite, kNearColour);
  if (sprite.empty()) return "no sprite";
  if (!near(sprite.x0, f.x + 303 * c.scale_x) || !near(sprite.x1 + 1, f.x + 319 * c.scale_x) ||
      !near(sprite.y0, f.y + 191 * c.scale_y) || !near(sprite.y1 + 1, f.y + 199 * c.scale_y)) {
    return "sprite at " + std::to_string(sprite.x0) + "," + std::to_string(sprite.y0) + " to " +
           std::to_string(sprite.x1) + "," + std::to_string(sprite.y1);
  }
  if (!ShowsWholeSquare(s)) return "the square is not wholly in view";
  const Box red = FindColour(s, kRed, kNearColour);
  if (!near(red.width(), kSquareSize * c.scale_x) || !near(red.height(), kSquareSize * c.scale_y)) {
    return "square of " + std::to_string(red.width()) + "x" + std::to_string(red.height());
  }
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const bool inside = x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h;
      if (!inside && !(s.at(x, y) == kBlack)) return "bar not black at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  // Inside: only the picture's colours (edges between them are blends).
  if (ShareOf(s, f, {kNavy, kGreen, kRed, kWhite}) < 0.97) return "colours that are not the picture's";
  if (FindColour(s, kNavy, kSameColour).empty()) return "no background (the darkest colour)";
  return "";
}

// Both ways of scaling: on the CPU to the window surface (chosen without a GPU,
// as on Xvfb) and through SDL's renderer (chosen with one).
TEST_P(WindowE2eAnyManagerTest, PicturePixelsAreShownAt4To3AndLetterboxedInAnyWindowShape) {
  const GeometryCase cases[] = {
      {"960x720, as it opened", 0, 0, 0, 0, 3.0, 3.6},
      {"1200x600: bars left and right", 1200, 600, 200, 0, 2.5, 3.0},
      {"640x800: bars above and below", 640, 800, 0, 160, 2.0, 2.4},
  };
  for (const char* scaling : {"surface", "renderer"}) {
    SCOPED_TRACE(std::string("scaling through the ") + scaling);
    Start({"motif.pcx"}, {{"PCXVIEW_SCALING", scaling}});
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << viewer_->StandardError();
    for (const GeometryCase& c : cases) {
      SCOPED_TRACE(c.label);
      if (c.width) server_->Resize(window, c.width, c.height);
      const Shot shot = WaitForShot(window, [&](const Shot& s) { return GeometryProblems(s, c).empty(); });
      EXPECT_EQ(GeometryProblems(shot, c), "") << Keep(shot, std::string("geometry_") + scaling);
    }
    server_->RequestClose(window);
    EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
  }
}

// Without a window manager (as on this Xvfb of 1280x1024) F11 makes the window
// cover the screen and puts it back. Toggles never queue up behind each other:
// 500 of them, then Esc, end the program at once.
TEST_F(WindowE2eTest, WithoutAWindowManagerFullscreenFillsTheScreenAndTogglesNeverPileUp) {
  NeedXdotool();
  Start({"motif.pcx"});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << viewer_->StandardError();
  const GeometryCase cases[] = {
      {"fullscreen", 1280, 1024, 0, 32, 4.0, 4.8},
      {"windowed again", 960, 720, 0, 0, 3.0, 3.6},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Keys(window, {"key", "F11"}));
    const Shot shot = WaitForShot(window, [&](const Shot& s) { return GeometryProblems(s, c).empty(); });
    EXPECT_EQ(GeometryProblems(shot, c), "") << Keep(shot, "fullscreen");
  }
  // xdotool's own pace (12 ms): press and release of one key at the same moment
  // would be taken for the key's auto-repeat, which toggles nothing.
  std::vector<std::string> presses{"key"};
  presses.insert(presses.end(), 500, "F11");
  presses.push_back("Escape");
  ASSERT_TRUE(Keys(window, presses));
  EXPECT_EQ(viewer_->WaitForExit(1s), std::optional<int>(0)) << "not ended within a second of the Esc";
}

bool ShowsHelpPage(const Shot& s) {
  return FindColour(s, kGreen, kNearColour).empty() && FindColour(s, kRed, kNearColour).empty() &&
         !FindColour(s, kWhite, kSameColour).empty() && !FindColour(s, kNavy, kSameColour).empty();
}

TEST_P(WindowE2eAnyManagerTest, F1ShowsTheStillHelpPageAndAnyKeyGoesBack) {
  NeedXdotool();
  Start({"motif.pcx"});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << viewer_->StandardError();
  ASSERT_TRUE(ShowsPicture(WaitForShot(window, ShowsPicture)));

  ASSERT_TRUE(Keys(window, {"key", "F1"}));
  const Shot help = WaitForShot(window, ShowsHelpPage);
  ASSERT_TRUE(ShowsHelpPage(help)) << Keep(help, "help");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(server_->Capture(window) == help) << "the help page stands still";

  // The window's own keys do not reach the program: the page stays.
  ASSERT_TRUE(FullscreenAndBack(window, "F11", "alt+Return"));
  EXPECT_TRUE(ShowsHelpPage(server_->Capture(window))) << Keep(server_->Capture(window), "after_toggles");

  ASSERT_TRUE(Keys(window, {"key", "x"}));
  const Shot back = WaitForShot(window, ShowsPicture);
  EXPECT_TRUE(ShowsPicture(back)) << Keep(back, "back");
  ASSERT_TRUE(Keys(window, {"key", "Escape"}));
  EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
}

TEST_P(WindowE2eAnyManagerTest, TheMotionIsSmoothAndSpaceReseedsIt) {
  NeedXdotool();
  Start({"motif.pcx"});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << viewer_->StandardError();
  ASSERT_TRUE(ShowsPicture(WaitForShot(window, ShowsPicture)));

  // One picture pixel a frame (70 a second) in each axis: between two looks the
  // picture moves at most that far, give or take the filtered edges; a re-seed
  // puts it anywhere in 0..149, so of a few presses one must jump further.
  auto distance = [](Offset a, Offset b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); };
  auto drift = [](const Shot& a, const Shot& b) {
    return 70.0 * std::chrono::duration<double>(b.taken - a.taken).count() + 3;
  };
  const Shot first = server_->Capture(window);
  std::this_thread::sleep_for(50ms);
  const Shot second = server_->Capture(window);
  const std::optional<Offset> before = PictureOffset(first), still = PictureOffset(second);
  ASSERT_TRUE(before && still);
  EXPECT_LE(distance(*before, *still), drift(first, second)) << "without a key";

  int jumps = 0;
  for (int press = 0; press < 8 && jumps == 0; ++press) {
    const Shot base = server_->Capture(window);
    const std::optional<Offset> from = PictureOffset(base);
    ASSERT_TRUE(from);
    ASSERT_TRUE(Keys(window, {"key", "space"}));
    for (auto until = base.taken + 500ms; jumps == 0 && std::chrono::steady_clock::now() < until;) {
      const Shot now = server_->Capture(window);
      const std::optional<Offset> to = PictureOffset(now);
      ASSERT_TRUE(to);
      jumps += distance(*from, *to) > drift(base, now);
    }
  }
  EXPECT_GT(jumps, 0);
  ASSERT_TRUE(Keys(window, {"key", "Escape"}));
  EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
}

// The final text screen of the program run in process on `arguments` in `dir`, as
// the headless front end's shot draws it.
frontends::RgbImage FinalTextScreen(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                                    bool blink_on, int& exit_code) {
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  platform::MachineConfig config;
  config.arguments_utf8 = arguments;
  testsupport::ResetAll(config);
  exit_code = testsupport::RunAsProgram([] { viewer::ProgramMain(); });
  const frontends::RgbImage text = frontends::RenderText(blink_on);
  std::filesystem::current_path(here);
  return text;
}

// The same screen scaled as the window scales it to a window of width x height.
Shot ExpectedScreen(const std::filesystem::path& dir, const std::vector<std::string>& arguments, bool blink_on,
                    int width, int height, int& exit_code) {
  const frontends::RgbImage text = FinalTextScreen(dir, arguments, blink_on, exit_code);
  std::vector<uint32_t> source(static_cast<size_t>(text.width) * text.height);
  for (size_t i = 0; i < source.size(); ++i) {
    source[i] = 0xFF000000u | (text.rgb[3 * i] << 16) | (text.rgb[3 * i + 1] << 8) | text.rgb[3 * i + 2];
  }
  const frontends::Rect dest = frontends::AspectRect(width, height);
  const frontends::Size scaled = frontends::ScaledSize(text.width, text.height, dest, 0);
  const frontends::AxisMap xs = frontends::SharpAxis(text.width, scaled.w / text.width, dest.w);
  const frontends::AxisMap ys = frontends::SharpAxis(text.height, scaled.h / text.height, dest.h);
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xFF000000u);
  frontends::ScaleSharp(source.data(), text.width, text.height, xs, ys, {0, 0, dest.w, dest.h},
                        out.data() + static_cast<size_t>(dest.y) * width + dest.x, width);
  Shot shot;
  shot.width = width;
  shot.height = height;
  for (uint32_t p : out) {
    shot.pixels.push_back({static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
  }
  return shot;
}

// The report of a missing picture stays in the window, in its colours and with
// its blinking cursor, until a key or the close button; the exit code is still
// the program's, and the report still goes to standard error. The window's own
// keys work meanwhile without ending it.
TEST_P(WindowE2eAnyManagerTest, AReportStaysInTheWindowUntilAKeyThenEndsWithTheProgramsCode) {
  struct Case {
    const char* label;
    std::vector<std::string> window_keys;  // before the end
    const char* end;                       // a key for xdotool, or "close"
  };
  const Case cases[] = {
      {"a key ends it", {}, "x"},
      {"the close button ends it", {}, "close"},
      {"fullscreen and back first, then a key", {"F11", "alt+Return"}, "space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    Start({"absent.pcx"});
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << viewer_->StandardError();
    int width = 0, height = 0;
    ASSERT_TRUE(server_->Geometry(window, width, height));
    int in_process_code = -1;
    const Shot cursor_on = ExpectedScreen(dir_.path(), {"absent.pcx"}, true, width, height, in_process_code);
    const Shot cursor_off = ExpectedScreen(dir_.path(), {"absent.pcx"}, false, width, height, in_process_code);
    ASSERT_EQ(in_process_code, 2);
    ASSERT_FALSE(cursor_on == cursor_off) << "the cursor must show in one phase";
    for (const Shot* expected : {&cursor_on, &cursor_off}) {
      const Shot shot = WaitForShot(window, [&](const Shot& s) { return s == *expected; });
      EXPECT_TRUE(shot == *expected) << Keep(shot, expected == &cursor_on ? "report_cursor_on" : "report_cursor_off")
                                     << Keep(*expected, "report_expected");
    }
    // Fullscreen and back: the same screen as before.
    if (!c.window_keys.empty()) {
      ASSERT_TRUE(FullscreenAndBack(window, c.window_keys[0], c.window_keys[1]));
      EXPECT_TRUE(server_->WindowExists(window)) << "the window's own keys do not end it";
      const Shot back = WaitForShot(window, [&](const Shot& s) { return s == cursor_on || s == cursor_off; });
      EXPECT_TRUE(back == cursor_on || back == cursor_off) << Keep(back, "after_toggles");
    }
    if (std::string(c.end) == "close") {
      server_->RequestClose(window);
    } else {
      ASSERT_TRUE(Keys(window, {"key", c.end}));
    }
    EXPECT_EQ(ExitCode(), 2);
    const std::string report = viewer_->StandardError();
    EXPECT_NE(report.find("Erreur lors de "), std::string::npos) << report;
    EXPECT_NE(report.find("Fichier introuvable."), std::string::npos) << report;
    EXPECT_NE(report.find("absent.pcx"), std::string::npos) << report;
    EXPECT_EQ(report.find("pcxview: window:"), std::string::npos) << "the window opened: " << report;
  }
}

bool SameImage(const frontends::RgbImage& a, const frontends::RgbImage& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// The one file that appears in `folder` within a few seconds; empty when none does.
std::filesystem::path NewFile(const std::filesystem::path& folder) {
  for (const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(30ms)) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) return entry.path();
  }
  return {};
}

// Ctrl+F5 saves what is shown at the program's own resolution, the very pixels of
// the headless shot; the program never sees the key: the help page and the report,
// which any key of the program's leaves, stay. A folder that takes no file is
// said in the same way, and the program goes on.
TEST_P(WindowE2eAnyManagerTest, CtrlF5SavesWhatIsShownAtTheProgramsOwnResolutionAndTheProgramNeverSeesIt) {
  NeedXdotool();
  const std::map<std::string, std::string> time{{"PCXVIEW_TIME", "12:00:00.00"}};
  std::map<std::string, std::string> headless = time;
  headless["PCXVIEW_DISPLAY"] = "headless";
  headless["PCXVIEW_SCRIPT"] = "F1 wait:2 shot:help.png Esc wait:1 Esc";
  Viewer shot_taker(dir_.path().string(), {"motif.pcx"}, server_->name(), headless);
  ASSERT_EQ(shot_taker.WaitForExit(kExitTimeout), 0) << shot_taker.StandardError();
  frontends::RgbImage help;
  std::string error;
  ASSERT_TRUE(testsupport::ReadStoredPng(dir_.File("help.png"), help, error)) << error;
  ASSERT_EQ(help.width, 320);
  int code = 0;
  const frontends::RgbImage report_on = FinalTextScreen(dir_.path(), {"absent.pcx"}, true, code);
  const frontends::RgbImage report_off = FinalTextScreen(dir_.path(), {"absent.pcx"}, false, code);
  ASSERT_EQ(report_on.width, 720);

  const std::string shots = dir_.File("shots\x1B[0m");
  ASSERT_TRUE(std::filesystem::create_directory(shots));
  struct Case {
    const char* label;
    const char* picture;
    const char* first_key;  // before the shot; nullptr: none
    std::string folder;
    std::vector<const frontends::RgbImage*> expected;  // any of them; none: the shot cannot be saved
    const char* end_key;
    int exit_code;
  };
  const Case cases[] = {
      {"the help page", "motif.pcx", "F1", shots, {&help}, "Escape", 0},
      {"a report, in the text mode", "absent.pcx", nullptr, shots, {&report_on, &report_off}, "x", 2},
      // Nobody, not even root, makes a file there.
      {"a folder that takes no file", "absent.pcx", nullptr, "/proc/self", {}, "x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(shots)) std::filesystem::remove(entry, ignored);
    std::map<std::string, std::string> env = time;
    env["XDG_PICTURES_DIR"] = c.folder;
    Start({c.picture}, env);
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << viewer_->StandardError();
    ASSERT_TRUE(Drawn(WaitForShot(window, Drawn)));
    if (c.first_key) {
      ASSERT_TRUE(Keys(window, {"key", c.first_key}));
      ASSERT_TRUE(ShowsHelpPage(WaitForShot(window, ShowsHelpPage)));
    }
    // A report is on standard error before the window goes on showing it.
    for (const auto until = std::chrono::steady_clock::now() + kShowTimeout;
         c.exit_code != 0 && viewer_->StandardError().find("absent.pcx") == std::string::npos &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(30ms);
    }
    const std::string report = viewer_->StandardError();
    const Shot before = server_->Capture(window);
    ASSERT_TRUE(Keys(window, {"key", "ctrl+F5"}));

    const std::string said = c.expected.empty() ? "cannot save the screenshot " : "screenshot saved to ";
    std::string title;
    for (const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
         title.find(said) == std::string::npos && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(30ms)) {
      title = server_->Title(window);
    }
    EXPECT_EQ(title.rfind("pcxview \xE2\x80\x94 " + said, 0), 0u) << title;
    const std::string all = viewer_->StandardError();
    ASSERT_EQ(all.rfind(report, 0), 0u) << all;
    const std::string err = all.substr(report.size());
    if (c.expected.empty()) {
      EXPECT_EQ(err.rfind("pcxview: window: cannot save the screenshot /proc/self/pcxview-", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      const std::filesystem::path file = NewFile(shots);
      ASSERT_FALSE(file.empty()) << err;
      const std::string name = file.filename().string();
      EXPECT_TRUE(name.size() == 27 && name.rfind("pcxview-", 0) == 0 && name.substr(16, 1) == "-" &&
                  name.substr(23) == ".png")
          << name;
      EXPECT_EQ(err, "pcxview: window: screenshot saved to " + dir_.path().string() + "/shots\\x1B[0m/" + name + "\n");
      frontends::RgbImage saved;
      ASSERT_TRUE(testsupport::ReadStoredPng(file.string(), saved, error)) << error;
      bool equal = false;
      for (const frontends::RgbImage* expected : c.expected) equal = equal || SameImage(saved, *expected);
      EXPECT_TRUE(equal) << saved.width << "x" << saved.height;
    }
    // The program did not see the key: what it showed is still shown, once the
    // window has taken later keys and drawn frames since.
    ASSERT_TRUE(FullscreenAndBack(window, "F11", "F11"));
    EXPECT_TRUE(server_->WindowExists(window));
    if (c.first_key) {
      EXPECT_TRUE(ShowsHelpPage(server_->Capture(window))) << Keep(server_->Capture(window), "after_shot");
    } else {
      const Shot after = WaitForShot(window, [&](const Shot& s) { return s == before; });
      EXPECT_TRUE(after == before) << Keep(after, "after_shot");
    }
    ASSERT_TRUE(Keys(window, {"key", c.end_key}));
    if (c.exit_code == 0) {
      ASSERT_TRUE(ShowsPicture(WaitForShot(window, ShowsPicture)));
      ASSERT_TRUE(Keys(window, {"key", "Escape"}));
    }
    EXPECT_EQ(ExitCode(), c.exit_code) << viewer_->StandardError();
  }
}

// Another client destroys the window (xdotool windowclose calls XDestroyWindow):
// the program ends as if its window had been closed, saying nothing.
TEST_P(WindowE2eAnyManagerTest, AWindowDestroyedByAnotherClientEndsTheProgramQuietly) {
  NeedXdotool();
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
    bool unmapped_first = false;
  };
  const Case cases[] = {
      {"while the picture moves", {"motif.pcx"}, {}},
      {"through the renderer", {"motif.pcx"}, {{"PCXVIEW_SCALING", "renderer"}}},
      {"at the prompt", {}, {}},
      // Nothing is drawn on the still page, so only the DestroyNotify tells, and it
      // comes alone: the one event that ends a wait.
      {"unmapped first, on the still help page", {"motif.pcx"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(c.arguments, c.env);
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << viewer_->StandardError();
    ASSERT_TRUE(Drawn(WaitForShot(window, Drawn)));
    if (c.unmapped_first) {
      ASSERT_TRUE(Keys(window, {"key", "F1"}));
      ASSERT_TRUE(ShowsHelpPage(WaitForShot(window, ShowsHelpPage)));
      ASSERT_TRUE(XdoTool(server_->name(), {"windowunmap", std::to_string(window)}));
      for (const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
           server_->Viewable(window) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
      }
      ASSERT_FALSE(server_->Viewable(window));
    }
    ASSERT_TRUE(XdoTool(server_->name(), {"windowclose", std::to_string(window)}));
    EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
    EXPECT_EQ(viewer_->StandardError(), "");
  }
}

// The X server goes away under a running window: one line of ours, the host
// failure code (or, once a report is shown, the program's own code), no hang,
// and the terminal it was started from left as it was.
TEST_P(WindowE2eAnyManagerTest, WhenTheXServerGoesAwayTheProgramSaysSoAndEndsWithTheHostFailureCode) {
  struct Case {
    const char* label;
    const char* picture;
    int exit_code;
  };
  const Case cases[] = {
      {"while the picture moves", "motif.pcx", frontends::kHostFailureExitCode},
      {"while a report is shown", "absent.pcx", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!server_) server_ = std::make_unique<XServer>(Options());
    ASSERT_TRUE(server_->ok()) << server_->error();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal, &before), 0);

    viewer_ = std::make_unique<Viewer>(dir_.path().string(), std::vector<std::string>{c.picture}, server_->name(),
                                       std::map<std::string, std::string>{}, terminal);
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << viewer_->StandardError();
    ASSERT_TRUE(Drawn(WaitForShot(window, Drawn)));
    // A report is on standard error before the window goes on showing it.
    for (auto until = std::chrono::steady_clock::now() + kShowTimeout;
         c.exit_code != frontends::kHostFailureExitCode && viewer_->StandardError().find("absent.pcx") == std::string::npos &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(30ms);
    }
    const std::string report = viewer_->StandardError();
    server_->Kill();
    server_.reset();
    EXPECT_EQ(ExitCode(), c.exit_code);
    EXPECT_EQ(viewer_->StandardError(), report + "pcxview: window: the X server went away\n");

    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    close(terminal);
    close(master);
  }
}

// The server puts the client out (xdotool windowkill, as xkill, calls XKillClient)
// while it goes on running: the line names the window's closing, not a server
// gone, with the same codes.
TEST_P(WindowE2eAnyManagerTest, AClientTheXServerPutsOutSaysTheWindowWasClosedByTheXServer) {
  NeedXdotool();
  struct Case {
    const char* label;
    const char* picture;
    int exit_code;
  };
  const Case cases[] = {
      {"while the picture moves", "motif.pcx", frontends::kHostFailureExitCode},
      {"while a report is shown", "absent.pcx", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start({c.picture});
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << viewer_->StandardError();
    ASSERT_TRUE(Drawn(WaitForShot(window, Drawn)));
    for (auto until = std::chrono::steady_clock::now() + kShowTimeout;
         c.exit_code != frontends::kHostFailureExitCode && viewer_->StandardError().find("absent.pcx") == std::string::npos &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(30ms);
    }
    const std::string report = viewer_->StandardError();
    ASSERT_TRUE(XdoTool(server_->name(), {"windowkill", std::to_string(window)}));
    EXPECT_EQ(ExitCode(), c.exit_code);
    EXPECT_EQ(viewer_->StandardError(), report + "pcxview: window: the window was closed by the X server\n");
  }
}

// Fullscreen, the pointer is hidden over the picture and the help page, as DOSBox
// hides it; windowed, or over the prompt, it shows.
TEST_P(WindowE2eAnyManagerTest, FullscreenThePointerIsHiddenOverThePictureAndTheHelpPageOnly) {
  NeedXdotool();
  struct Step {
    const char* label;
    const char* key;  // pressed before looking; nullptr: none
    bool hidden;
  };
  const Step steps[] = {
      {"the prompt, windowed", nullptr, false},
      {"the prompt, fullscreen", "F11", false},
      {"the picture, fullscreen", "Return", true},
      {"the help page, fullscreen", "F1", true},
      {"the help page, windowed", "alt+Return", false},
      {"the picture, windowed", "x", false},
      {"the picture, fullscreen again", "F11", true},
  };
  Start({});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << viewer_->StandardError();
  ASSERT_TRUE(Drawn(WaitForShot(window, Drawn)));
  ASSERT_TRUE(Keys(window, {"type", "--delay", "40", "motif"}));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    if (step.key) {
      ASSERT_TRUE(Keys(window, {"key", step.key}));
    }
    server_->PointAt(window);
    bool hidden = !step.hidden;
    for (auto until = std::chrono::steady_clock::now() + 3s;
         hidden != step.hidden && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(30ms);
      hidden = server_->PointerHidden();
    }
    EXPECT_EQ(hidden, step.hidden);
  }
  ASSERT_TRUE(Keys(window, {"key", "Escape"}));
  EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
}

TEST_P(WindowE2eAnyManagerTest, ThePromptTakesANameTypedInTheWindowAccentsIncluded) {
  NeedXdotool();
  ASSERT_TRUE(testsupport::WritePcx(dir_.File("t\xC3\xA9st.pcx"), FixturePicture()));
  // On a key of its own before the window opens: xdotool would otherwise change
  // the keyboard's map for it and back, and a client that reads the map a little
  // late (under load) finds no é there.
  ASSERT_TRUE(server_->MapKeysym("eacute"));
  Start({});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << viewer_->StandardError();
  const Shot prompt = WaitForShot(window, Drawn);
  ASSERT_TRUE(Drawn(prompt)) << Keep(prompt, "prompt") << viewer_->StandardError();
  EXPECT_FALSE(ShowsPicture(prompt));

  ASSERT_TRUE(Keys(window, {"type", "--delay", "40", "t\xC3\xA9st"}));
  ASSERT_TRUE(Keys(window, {"key", "Return"}));
  const Shot shot = WaitForShot(window, ShowsPicture);
  EXPECT_TRUE(ShowsPicture(shot)) << Keep(shot, "picture") << viewer_->StandardError();
  ASSERT_TRUE(Keys(window, {"key", "Escape"}));
  EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
}

// Paced by the display's blank (forced here: Xvfb has none), waits for a key still
// show what the program drew: the prompt, the help page.
TEST_P(WindowE2eAnyManagerTest, PacedByTheDisplaysBlankThePromptAndTheHelpPageStillShow) {
  NeedXdotool();
  Start({}, {{"PCXVIEW_PACING", "vsync"}});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << viewer_->StandardError();
  ASSERT_TRUE(Drawn(WaitForShot(window, Drawn)));
  ASSERT_TRUE(Keys(window, {"type", "--delay", "40", "motif"}));
  ASSERT_TRUE(Keys(window, {"key", "Return"}));
  const Shot picture = WaitForShot(window, ShowsPicture);
  ASSERT_TRUE(ShowsPicture(picture)) << Keep(picture, "picture");
  ASSERT_TRUE(Keys(window, {"key", "F1"}));
  const Shot help = WaitForShot(window, ShowsHelpPage);
  EXPECT_TRUE(ShowsHelpPage(help)) << Keep(help, "help");
  ASSERT_TRUE(Keys(window, {"key", "Escape"}));
  EXPECT_TRUE(ShowsPicture(WaitForShot(window, ShowsPicture)));
  ASSERT_TRUE(Keys(window, {"key", "Escape"}));
  EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
}

TEST_P(WindowE2eAnyManagerTest, TheCloseButtonEndsTheProgramWithExitCode0AtAnyPoint) {
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"while the picture moves", {"motif.pcx"}, {}},
      {"on the help page", {"motif.pcx"}, {"F1"}},
      {"at the prompt", {}, {}},
      {"at the prompt with a name half typed", {}, {"m", "o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.keys.empty() && !OnPath("xdotool")) continue;
    Start(c.arguments);
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << viewer_->StandardError();
    ASSERT_TRUE(Drawn(WaitForShot(window, Drawn)));
    // The server hands the keys over before the close message sent after them;
    // the help page is seen shown first.
    for (const std::string& key : c.keys) ASSERT_TRUE(Keys(window, {"key", key}));
    if (!c.keys.empty() && c.keys[0] == "F1") {
      ASSERT_TRUE(ShowsHelpPage(WaitForShot(window, ShowsHelpPage)));
    }
    server_->RequestClose(window);
    EXPECT_EQ(ExitCode(), 0) << viewer_->StandardError();
    EXPECT_FALSE(server_->WindowExists(window));
  }
}

TEST_P(WindowE2eAnyManagerTest, AWindowThatCannotOpenSaysWhyAndTheNextFrontEndRuns) {
  Start({"motif.pcx"}, {{"SDL_VIDEODRIVER", "no-such-driver"}});
  // Without a terminal the next is headless, which ends as a closed window does.
  EXPECT_EQ(ExitCode(), 0);
  const std::string err = viewer_->StandardError();
  EXPECT_EQ(err.rfind("pcxview: window: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace windowtest
