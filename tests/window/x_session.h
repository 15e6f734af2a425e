#pragma once
// End-to-end aids for the window front end: a private Xvfb server, the real
// pcxview binary started on it, and what a user does to the window (look at it,
// type with xdotool, resize it, press its close button) — without a window manager.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace windowtest {

// Whether `program` can be found on PATH.
bool OnPath(const std::string& program);

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
int Distance(Rgb a, Rgb b);  // largest component difference

struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  std::chrono::steady_clock::time_point taken{};
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Shot& other) const {
    return width == other.width && height == other.height && pixels == other.pixels;
  }
};
// Writes a binary PPM beside the test log, for a failing comparison.
void SaveShot(const Shot& shot, const std::string& path);

// The screen of an Xvfb, sized for the windows of its tests, and the window
// manager run on it: none, or Debian's openbox (a reparenting manager that makes
// windows fullscreen through _NET_WM_STATE).
struct XServerOptions {
  int width = 1280, height = 1024;
  bool openbox = false;
  // An Xauthority file whose cookies the server alone accepts (-auth); none: any
  // client is let in. This side connects with XAUTHORITY as it is set.
  std::string authority;
};

// An Xvfb (24 bits deep) on a display number it picks itself.
class XServer {
 public:
  explicit XServer(const XServerOptions& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return display_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }  // ":N"

  // Whether the window manager asked for has started and announced itself.
  bool managed() const { return manager_pid_ > 0; }

  // The top-level window titled `title` (the client's own, inside a manager's
  // frame), once it is viewable.
  std::optional<unsigned long> WaitForWindow(const std::string& title, std::chrono::milliseconds timeout);
  bool WindowExists(unsigned long window);
  std::string Title(unsigned long window);  // as UTF-8
  bool Geometry(unsigned long window, int& width, int& height);
  // Where the window is on the screen, whoever its parent.
  bool Place(unsigned long window, int& x, int& y);
  bool Viewable(unsigned long window);
  // Gives a spare key the keysym named (e.g. "eacute"), so that xdotool types it
  // without changing the keyboard's map under the clients' feet.
  bool MapKeysym(const std::string& name);
  // The screen's size as the server has it now (a mode change would show here).
  void ScreenSize(int& width, int& height);
  void* display() const { return display_; }  // Display*
  Shot Capture(unsigned long window);
  void Resize(unsigned long window, int width, int height);  // moves it to 0,0 too
  void Focus(unsigned long window);
  // What a window manager sends when the close button is pressed.
  void RequestClose(unsigned long window);
  // Moves the pointer to the window's middle.
  void PointAt(unsigned long window);
  // Whether the pointer's cursor, where it is now, shows no pixel.
  bool PointerHidden();
  // The server ends at once (SIGKILL), as when it crashes or a forwarding drops;
  // this side's connection is closed first.
  void Kill();

 private:
  void StartOpenbox();

  pid_t pid_ = -1;
  pid_t manager_pid_ = -1;
  void* display_ = nullptr;  // Display*
  std::string manager_dir_;
  std::string name_;
  std::string error_;
};

// The real binary, started in `directory` on the given X display with the window
// front end chosen by default (no PCXVIEW_DISPLAY). Its standard input and output
// are /dev/null, or the terminal `terminal_fd` when one is given.
class Viewer {
 public:
  Viewer(const std::string& directory, const std::vector<std::string>& arguments, const std::string& display,
         const std::map<std::string, std::string>& env = {}, int terminal_fd = -1);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // The exit code, or nullopt when it has not ended in time (it is then killed).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  std::string StandardError() const;

 private:
  pid_t pid_ = -1;
  std::string stderr_path_;
};

// Runs xdotool with these arguments on `display`; true when it succeeded.
bool XdoTool(const std::string& display, const std::vector<std::string>& arguments);

}  // namespace windowtest
