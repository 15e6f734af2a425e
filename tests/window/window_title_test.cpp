// The window carries the desktop icon made from the help sprite, and its title
// names the picture once one is shown: "pcxview" at the prompt, then
// "pcxview — NAME" with the name of the file opened.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pcxtool/icon.h"
#include "platform/rom_fonts.h"
#include "support/temp_dir.h"
#include "x_session.h"

// Xlib's macros (None, Bool, ...) clash with other headers: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace windowtest {
namespace {

using namespace std::chrono_literals;

// A property of `window` as 8-bit or 32-bit items; nullopt when it is not set.
template <typename Item>
std::optional<std::vector<Item>> Property(Display* d, Window window, const char* name, Atom type) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1L << 20, False, type, &actual_type, &format,
                         &count, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::vector<Item> items;
  for (unsigned long i = 0; i < count; ++i) {
    // Xlib hands 32-bit items over as longs, sign-extended.
    items.push_back(format == 32 ? static_cast<Item>(static_cast<uint32_t>(reinterpret_cast<const long*>(data)[i]))
                                 : static_cast<Item>(data[i]));
  }
  XFree(data);
  return items;
}

std::string Title(Display* d, Window window) {
  const auto bytes = Property<char>(d, window, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string WaitForTitle(Display* d, Window window, const std::string& wanted) {
  std::string title;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    title = Title(d, window);
    if (title == wanted) break;
    std::this_thread::sleep_for(30ms);
  }
  return title;
}

TEST(WindowTitleTest, TheIconIsTheInstalledOneAndTheTitleNamesThePictureOnceShown) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  XServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const testsupport::TempDir dir;
  for (const char* name : {"plasma.pcx", "F1_Aide.pcx"}) {
    std::filesystem::copy_file(std::filesystem::path(PCXVIEW_ASSET_DIR) / name, dir.path() / name);
  }
  Viewer viewer(dir.path().string(), {}, server.name(), {{"PCXVIEW_DATA_DIR", ""}});
  const std::optional<unsigned long> window = server.WaitForWindow("pcxview", 60s);
  ASSERT_TRUE(window) << viewer.StandardError();
  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);

  EXPECT_EQ(Title(d, *window), "pcxview") << "at the prompt";
  const pcxtool::RgbaImage icon = pcxtool::MakeIcon(platform::kRomFont8x8);
  std::vector<unsigned long> expected{static_cast<unsigned long>(icon.width), static_cast<unsigned long>(icon.height)};
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    const uint8_t* p = &icon.rgba[i];
    expected.push_back((static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
  }
  // The icon is set just after the window is made: it may come a little after.
  std::optional<std::vector<unsigned long>> shown_icon;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    shown_icon = Property<unsigned long>(d, *window, "_NET_WM_ICON", XA_CARDINAL);
    if (shown_icon && *shown_icon == expected) break;
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(shown_icon) << "no icon";
  EXPECT_TRUE(*shown_icon == expected) << "the icon differs from the installed one (" << shown_icon->size()
                                       << " items)";

  // A name typed without its extension: the title shows the file opened.
  server.Focus(*window);
  ASSERT_TRUE(XdoTool(server.name(), {"type", "--delay", "20", "plasma"}));
  ASSERT_TRUE(XdoTool(server.name(), {"key", "Return"}));
  EXPECT_EQ(WaitForTitle(d, *window, "pcxview \xE2\x80\x94 plasma.pcx"), "pcxview \xE2\x80\x94 plasma.pcx");
  ASSERT_TRUE(XdoTool(server.name(), {"key", "Escape"}));
  EXPECT_EQ(viewer.WaitForExit(30s), 0) << viewer.StandardError();
  XCloseDisplay(d);
}

// Docks match the window to the desktop entry by its class (StartupWMClass).
TEST(WindowTitleTest, TheWindowsClassIsTheDesktopEntrysPcxview) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  XServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const testsupport::TempDir dir;
  Viewer viewer(dir.path().string(), {}, server.name());
  const std::optional<unsigned long> window = server.WaitForWindow("pcxview", 60s);
  ASSERT_TRUE(window) << viewer.StandardError();
  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(d, *window, &hint), 0);
  EXPECT_STREQ(hint.res_name, "pcxview");
  EXPECT_STREQ(hint.res_class, "pcxview");
  XFree(hint.res_name);
  XFree(hint.res_class);
  server.RequestClose(*window);
  EXPECT_EQ(viewer.WaitForExit(30s), 0) << viewer.StandardError();
  XCloseDisplay(d);
}

// A name from the command line is opened as the host spelled it, bytes that are
// not UTF-8 and control characters included; the title shows them escaped.
TEST(WindowTitleTest, ANameThatIsNotUtf8TextIsShownEscapedInTheTitle) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  XServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const testsupport::TempDir dir;
  const std::string name = "caf\xE9\x1B[1m.pcx";
  std::filesystem::copy_file(std::filesystem::path(PCXVIEW_ASSET_DIR) / "plasma.pcx", dir.path() / name);
  std::filesystem::copy_file(std::filesystem::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx", dir.path() / "F1_Aide.pcx");
  Viewer viewer(dir.path().string(), {name}, server.name(), {{"PCXVIEW_DATA_DIR", ""}});
  const std::optional<unsigned long> window = server.WaitForWindow("pcxview", 60s);
  ASSERT_TRUE(window) << viewer.StandardError();
  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);
  const std::string wanted = "pcxview \xE2\x80\x94 caf\\xE9\\x1B[1m.pcx";
  EXPECT_EQ(WaitForTitle(d, *window, wanted), wanted);
  server.RequestClose(*window);
  EXPECT_EQ(viewer.WaitForExit(30s), 0) << viewer.StandardError();
  XCloseDisplay(d);
}

}  // namespace
}  // namespace windowtest
