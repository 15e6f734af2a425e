// The window under a real window manager (Debian's openbox, on Xvfb) and under
// one that says it cannot make windows fullscreen: fullscreen is the desktop's
// (the screen keeps its mode) and leaving it puts the window back as it was; what
// the manager announces on the root window is read as the 32-bit items it is; X
// errors are tolerated, and said once, escaped.
#include <gtest/gtest.h>
// After gtest, whose names Xlib's None would clash with.
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/window/window_x11.h"
#include "support/fixture_pictures.h"
#include "support/temp_dir.h"
#include "x_session.h"

// Xlib's own (Xlibint.h, whose macros clash with the standard headers): the
// function that gives an extension's errors their text.
extern "C" char* (*XESetErrorString(Display*, int, char* (*)(Display*, int, XExtCodes*, char*, int)))(Display*, int,
                                                                                             XExtCodes*, char*, int);

namespace windowtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The screens here: the window takes 2 x 320x240 of this one (3 x would leave
// less than a tenth), with room left for a frame.
const XServerOptions kManaged{1024, 900, true, ""};
const XServerOptions kUnmanaged{1024, 900, false, ""};

// Sets a property of 32-bit items (windows, atoms) as a manager would.
void SetItems(Display* d, Window window, const char* name, Atom type, const std::vector<long>& items) {
  XChangeProperty(d, window, XInternAtom(d, name, False), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

// What a manager that started puts on the root window: its check window, which
// names itself, and the hints it supports; `fullscreen` among them or not, last
// of many so that each item must be read at its own place.
Window AnnounceManager(Display* d, bool fullscreen) {
  const Window root = DefaultRootWindow(d);
  const Window check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  SetItems(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {static_cast<long>(check)});
  SetItems(d, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {static_cast<long>(check)});
  std::vector<long> supported;
  for (int i = 0; i < 60; ++i) {
    supported.push_back(static_cast<long>(XInternAtom(d, ("_PCXVIEW_TEST_HINT_" + std::to_string(i)).c_str(), False)));
  }
  if (fullscreen) supported.push_back(static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)));
  SetItems(d, root, "_NET_SUPPORTED", XA_ATOM, supported);
  XSync(d, False);
  return check;
}

void ForgetManager(Display* d) {
  XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
  XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False));
  XSync(d, False);
}

TEST(WindowManagerTest, TheManagersAnnouncementIsReadAsThirtyTwoBitItems) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  XServer server(kUnmanaged);
  ASSERT_TRUE(server.ok()) << server.error();
  auto* d = static_cast<Display*>(server.display());
  struct Case {
    const char* label;
    void (*set_up)(Display*);
    bool managed;
  };
  const Case cases[] = {
      {"no manager", [](Display*) {}, false},
      {"a manager that makes windows fullscreen", [](Display* x) { AnnounceManager(x, true); }, true},
      {"a manager that does not", [](Display* x) { AnnounceManager(x, false); }, false},
      {"a manager that ended (its check window is gone)",
       [](Display* x) {
         XDestroyWindow(x, AnnounceManager(x, true));
         XSync(x, False);
       },
       false},
      {"a check window that names another",
       [](Display* x) {
         const Window check = AnnounceManager(x, true);
         SetItems(x, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {static_cast<long>(DefaultRootWindow(x))});
         XSync(x, False);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ForgetManager(d);
    c.set_up(d);
    EXPECT_EQ(frontends::ManagerMakesWindowsFullscreen(d), c.managed);
  }

  XServer managed(kManaged);
  if (!managed.ok() && !OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(managed.ok()) << managed.error();
  EXPECT_TRUE(frontends::ManagerMakesWindowsFullscreen(managed.display())) << "openbox";
}

// Standard error of this process, kept in a file while it lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStandardError() { Restore(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  std::string Text() {
    Restore();
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// An extension's name for an error code of its own, with a control sequence in it.
char* ExtensionErrorText(Display*, int code, XExtCodes*, char* buffer, int size) {
  if (code == 250) std::snprintf(buffer, static_cast<size_t>(size), "Bad\x1b[2Jthing");
  return buffer;
}

// The window's handlers meet real errors of the server: one about a window that
// is gone already is nobody's business; any other is said once, however often
// it comes, and the server's text is escaped.
TEST(WindowManagerTest, XErrorsAreToleratedSaidOnceAndEscaped) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  XServer server(kUnmanaged);
  ASSERT_TRUE(server.ok()) << server.error();
  const testsupport::TempDir dir;
  auto* d = static_cast<Display*>(server.display());
  const XErrorHandler before = XSetErrorHandler(nullptr);
  const XIOErrorHandler io_before = XSetIOErrorHandler(nullptr);
  XSetErrorHandler(before);

  struct Case {
    const char* label;
    void (*cause)(Display*);  // run twice
    std::string said;
  };
  const Case cases[] = {
      {"a window already gone",
       [](Display* x) {
         const Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 8, 8, 0, 0, 0);
         XDestroyWindow(x, gone);
         XMapWindow(x, gone);
         XSync(x, False);
       },
       ""},
      {"a name the server does not have",
       [](Display* x) {
         char* name = XGetAtomName(x, static_cast<Atom>(0x7FFFFFF));
         if (name) XFree(name);
         XSync(x, False);
       },
       "pcxview: window: X error BadAtom (invalid Atom parameter) (request 17.0), carrying on\n"},
      {"an extension's error with a control sequence in its text",
       [](Display* x) {
         XErrorEvent error{};
         error.type = 0;
         error.display = x;
         error.error_code = 250;
         error.request_code = 140;
         error.minor_code = 3;
         const XErrorHandler ours = XSetErrorHandler(nullptr);
         XSetErrorHandler(ours);
         ours(x, &error);
       },
       "pcxview: window: X error Bad\\x1B[2Jthing (request 140.3), carrying on\n"},
  };
  XExtCodes* codes = XAddExtension(d);
  ASSERT_NE(codes, nullptr);
  XESetErrorString(d, codes->extension, &ExtensionErrorText);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    frontends::InstallXHandlers();
    CapturedStandardError captured(dir.File("err"));
    c.cause(d);
    c.cause(d);
    EXPECT_EQ(captured.Text(), c.said);
  }
  XSetErrorHandler(before);
  XSetIOErrorHandler(io_before);
}

// --- The viewer under a manager ----------------------------------------------------

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

std::string Describe(const Placement& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + "+" + std::to_string(p.x) + "+" +
         std::to_string(p.y);
}

class ManagedWindowTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    if (GetParam() && !OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    server_ = std::make_unique<XServer>(GetParam() ? kManaged : kUnmanaged);
    ASSERT_TRUE(server_->ok()) << server_->error();
    // Without openbox: a manager that says it is there but cannot make windows fullscreen.
    if (!GetParam()) AnnounceManager(static_cast<Display*>(server_->display()), false);
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("motif.pcx"), testsupport::MakeTestPicture()));
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("F1_Aide.pcx"), testsupport::MakeSpritePicture(
                                                                    16, 8, std::vector<uint8_t>(16 * 8, 15))));
  }

  Placement Where(unsigned long window) {
    Placement p;
    server_->Geometry(window, p.width, p.height);
    server_->Place(window, p.x, p.y);
    return p;
  }

  // Polls the window's placement until `done` holds (or a generous ceiling); the last one.
  template <typename Done>
  Placement WaitForPlacement(unsigned long window, Done done, std::chrono::milliseconds ceiling = 30s) {
    Placement p = Where(window);
    for (const auto deadline = Clock::now() + ceiling; !done(p) && Clock::now() < deadline;) {
      std::this_thread::sleep_for(20ms);
      p = Where(window);
    }
    return p;
  }

  bool Keys(unsigned long window, const std::vector<std::string>& arguments) {
    server_->Focus(window);
    return XdoTool(server_->name(), arguments);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<XServer> server_;
};

// Captures until two looks a moment apart are the same drawn screen.
Shot StillScreen(XServer& server, unsigned long window) {
  Shot last = server.Capture(window);
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    Shot now = server.Capture(window);
    const bool drawn = std::any_of(now.pixels.begin(), now.pixels.end(), [](Rgb p) { return !(p == Rgb{}); });
    if (drawn && now == last) return now;
    last = std::move(now);
  }
  return {};
}

// Fullscreen on and off, by each of its keys and by a held key: the window covers
// the screen at the screen's own mode, and comes back to the size and place it
// had, drawn as before (the still help page, pixel for pixel).
TEST_P(ManagedWindowTest, FullscreenAndBackReturnsTheWindowToItsSizeAndPlace) {
  auto* d = static_cast<Display*>(server_->display());
  // The server repeats a held key after 200 ms, 25 times a second.
  ASSERT_TRUE(XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 200, 40));
  XSync(d, False);
  Viewer viewer(dir_.path().string(), {"motif.pcx"}, server_->name());
  const std::optional<unsigned long> found = server_->WaitForWindow("pcxview", 60s);
  ASSERT_TRUE(found) << viewer.StandardError();
  const unsigned long window = *found;
  int screen_width = 0, screen_height = 0;
  server_->ScreenSize(screen_width, screen_height);
  ASSERT_EQ(screen_width, kManaged.width);
  const Placement full{0, 0, screen_width, screen_height};
  ASSERT_TRUE(Keys(window, {"key", "F1"}));
  const Shot still = StillScreen(*server_, window);
  ASSERT_EQ(still.width, 640) << "no still help page in a window of 640x480";
  ASSERT_EQ(still.height, 480);
  const Placement windowed = Where(window);
  struct Case {
    const char* label;
    const char* on;
    const char* off;
    bool held;  // `on` held down a while, repeating
  };
  const Case cases[] = {
      {"F11", "F11", "F11", false},
      {"Alt+Enter", "alt+Return", "alt+Return", false},
      {"one of each", "F11", "alt+Return", false},
      {"a held F11", "F11", "F11", true},
      {"a held Alt+Enter", "alt+Return", "F11", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Placement p;
    if (c.held) {
      // Its repeats toggle nothing: the window goes fullscreen once and stays.
      ASSERT_TRUE(Keys(window, {"keydown", c.on}));
      int changes = 0;
      bool was_full = false;
      for (const auto until = Clock::now() + 1s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        const bool is_full = Where(window) == full;
        changes += is_full != was_full;
        was_full = is_full;
      }
      ASSERT_TRUE(Keys(window, {"keyup", c.on}));
      p = WaitForPlacement(window, [&](const Placement& q) { return q == full; });
      EXPECT_LE(changes, 1) << "the repeats toggled";
    } else {
      ASSERT_TRUE(Keys(window, {"key", c.on}));
      p = WaitForPlacement(window, [&](const Placement& q) { return q == full; });
    }
    EXPECT_EQ(Describe(p), Describe(full));
    int width = 0, height = 0;
    server_->ScreenSize(width, height);
    EXPECT_EQ(width, screen_width) << "the screen's mode changed";
    EXPECT_EQ(height, screen_height) << "the screen's mode changed";
    ASSERT_TRUE(Keys(window, {"key", c.off}));
    p = WaitForPlacement(window, [&](const Placement& q) { return q == windowed; });
    EXPECT_EQ(Describe(p), Describe(windowed));
    Shot back = server_->Capture(window);
    for (const auto deadline = Clock::now() + 30s; !(back == still) && Clock::now() < deadline;) {
      std::this_thread::sleep_for(20ms);
      back = server_->Capture(window);
    }
    EXPECT_TRUE(back == still) << "drawn otherwise after fullscreen, " << back.width << "x" << back.height;
  }
  server_->RequestClose(window);
  EXPECT_EQ(viewer.WaitForExit(30s), std::optional<int>(0)) << viewer.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Managers, ManagedWindowTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Openbox") : std::string("ManagerWithoutFullscreen");
                         });

}  // namespace
}  // namespace windowtest
