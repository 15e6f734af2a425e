/*
 * Runs the processes of an end-to-end window test and acts on them as a user would. An XServer
 * forks Xvfb, learns its display number through a pipe, connects to it and may then start openbox;
 * its name() is what a Viewer or XdoTool call takes as its display. WaitForWindow turns a title
 * into the window id that the other requests take, all over the one Xlib connection in display_.
 * Children are forked, have their streams redirected, exec, and are reaped with waitpid; a pid of
 * -1 means there is nothing left to signal. Kill ends the connection, so no window request may
 * follow it.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace windowtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// In milliseconds. It limits each single wait for a byte from Xvfb, and the whole wait for
// openbox.
constexpr int kXvfbStartTimeoutMs = 15000;

// The header holds the connection as void* and so needs no Xlib include; this gives it its type
// back.
Display* Dpy(void* d) { return static_cast<Display*>(d); }

// Builds the null-terminated array the exec calls want. The pointers lead into `strings`, which
// must outlive the array and stay unchanged until the exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In a child: it goes when the test program goes, however that ends.
void DieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// For a forked child only, as a failure ends the process. Without a path, standard error goes to
// /dev/null as well.
void RedirectStandardStreams(const char* stderr_path, int terminal_fd = -1) {
  const int null = open("/dev/null", O_RDWR);
  const int err = stderr_path ? open(stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : null;
  // _exit rather than exit: the child must not run the parent's exit handlers or flush its copied
  // stdio buffers.
  if (null < 0 || err < 0) _exit(127);
  const int in_out = terminal_fd >= 0 ? terminal_fd : null;
  dup2(in_out, STDIN_FILENO);
  dup2(in_out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The test's environment without what would pick another display, front end or
// leak check for the child.
std::vector<std::string> ChildEnvironment(const std::string& display, const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  std::string asan = "detect_leaks=0";
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (StartsWith(entry, "ASAN_OPTIONS=")) {
      // 13 is the length of "ASAN_OPTIONS=". The test's own options stay and ours goes last, where
      // it overrides an earlier one: "detect_leaks=1" becomes "detect_leaks=1:detect_leaks=0".
      asan = entry.substr(13) + ":detect_leaks=0";
      continue;
    }
    // Dropped here, a PCXVIEW_ or SDL_ setting reaches the child only when the caller names it in
    // `env`.
    if (StartsWith(entry, "PCXVIEW_") || StartsWith(entry, "DISPLAY=") || StartsWith(entry, "WAYLAND_DISPLAY=") ||
        StartsWith(entry, "SDL_")) {
      continue;
    }
    out.push_back(entry);
  }
  // Mesa, SDL and Xlib keep some memory to the end of the process on purpose.
  out.push_back("ASAN_OPTIONS=" + asan);
  out.push_back("DISPLAY=" + display);
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

std::optional<int> ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Exit codes run from 0 to 255, so -1 cannot be mistaken for one.
  return -1;  // ended by a signal
}

// The position of the mask's lowest set bit: 0xFF0000 gives 16, 0xFF gives 0. The test for a zero
// mask keeps the loop from running forever.
int MaskShift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The window's name as UTF-8: WM_NAME may be UTF8_STRING, which XFetchName
// does not read, so the EWMH name comes first.
std::string WindowName(Display* d, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    // The length is counted in 32-bit units, so at most 4096 bytes of a name are read. With format
    // 8, `count` is a number of bytes.
    if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8) {
      name.assign(reinterpret_cast<const char*>(data), count);
    }
    // Xlib may hand over a buffer even when the property is not usable, so it is freed on both
    // paths. Clearing the pointer keeps the second round from seeing the freed one.
    if (data) XFree(data);
    data = nullptr;
    if (!name.empty()) break;
  }
  return name;
}

}  // namespace

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  // An empty entry means the current folder, as in a shell. "<=" lets the last one count: for
  // "/bin:" the second round starts at 5, the string's size, and tries "./program".
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

int Distance(Rgb a, Rgb b) {
  // The components are promoted to int, so a difference may be negative before abs. (10, 20, 30)
  // and (13, 15, 30) are 5 apart.
  const int dr = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
  return std::max(dr, std::max(dg, db));
}

void SaveShot(const Shot& shot, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
  // A uint8_t goes to the stream as one raw character, not as digits, which is what P6 wants after
  // its header.
  for (const Rgb& p : shot.pixels) out << p.r << p.g << p.b;
}

// --- XServer -----------------------------------------------------------------------

namespace {

// The manager's settings, its own: no keys or buttons bound (the system's rc.xml
// binds some), one desktop, new windows focused.
constexpr char kOpenboxSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

// A property of 32-bit items, as Xlib hands them over (longs).
std::vector<unsigned long> Items(Display* d, Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    // Xlib stores each 32-bit item in an unsigned long, even where that has 64 bits, so the data
    // must be stepped through as longs. They are copied out before the buffer is freed.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

// The manager has started once it names its check window and supports fullscreen.
bool ManagerAnnounced(Display* d) {
  const auto check = Items(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty()) return false;
  const auto supported = Items(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM);
  const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  return std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
}

}  // namespace

// Nothing is thrown: a failed step leaves its reason in error_, and display_ stays null until the
// connection stands.
XServer::XServer(const XServerOptions& options) {
  if (!OnPath("Xvfb")) {
    error_ = "Xvfb is not installed";
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // The child keeps only the write end, which stays open across the exec and is passed to Xvfb
    // by number.
    close(fds[0]);
    DieWithParent();
    RedirectStandardStreams(nullptr);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    if (!options.authority.empty()) args.insert(args.end(), {"-auth", options.authority});
    std::vector<char*> argv = Pointers(args);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With this copy closed, Xvfb holds the only write end. Should it die early, the read below
  // meets end of file at once instead of waiting out the timeout.
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads up to the newline, one byte at a time: "99\n" gives the number "99" and the name ":99".
  while (poll(&p, 1, kXvfbStartTimeoutMs) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return;
  }
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) error_ = "cannot connect to Xvfb on " + name_;
  // Windows come and go under our feet (SDL makes its window again for OpenGL);
  // a request about one that has gone fails instead of ending the test program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (display_ && options.openbox) StartOpenbox();
}

// Needs the open connection, through which it watches for the manager's announcement. If openbox
// is not installed or has no folder, the connection stays open and error_ says why; managed() is
// then false.
void XServer::StartOpenbox() {
  if (!OnPath("openbox")) {
    error_ = "openbox is not installed";
    return;
  }
  // mkdtemp writes the real name over the X's in place, so the string must be modifiable and holds
  // the folder's path afterwards.
  std::string folder = (std::filesystem::temp_directory_path() / "pcxview-openbox-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    error_ = "no folder for openbox";
    return;
  }
  manager_dir_ = folder;
  const std::string settings = manager_dir_ + "/rc.xml";
  // The unnamed stream is closed at the end of this statement, so the settings are on disk before
  // openbox is forked.
  std::ofstream(settings) << kOpenboxSettings;
  manager_pid_ = fork();
  if (manager_pid_ == 0) {
    DieWithParent();
    RedirectStandardStreams(nullptr);
    setenv("DISPLAY", name_.c_str(), 1);
    // Nothing of the user's own settings or session.
    setenv("HOME", manager_dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", manager_dir_.c_str(), 1);
    unsetenv("SESSION_MANAGER");
    execlp("openbox", "openbox", "--sm-disable", "--config-file", settings.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (const auto deadline = Clock::now() + std::chrono::milliseconds(kXvfbStartTimeoutMs); Clock::now() < deadline;
       std::this_thread::sleep_for(kPollInterval)) {
    if (ManagerAnnounced(Dpy(display_))) return;
  }
  error_ = "openbox did not start";
  // A manager that never announced itself takes the connection with it, so ok() turns false. Xvfb
  // itself is left for the destructor, and the pid of -1 keeps that from signalling a process
  // already reaped.
  kill(manager_pid_, SIGKILL);
  waitpid(manager_pid_, nullptr, 0);
  manager_pid_ = -1;
  XCloseDisplay(Dpy(display_));
  display_ = nullptr;
}

// The order matters: the manager ends while its server still runs, its folder goes once it no
// longer uses it, and our connection closes before the server is stopped.
XServer::~XServer() {
  if (manager_pid_ > 0) {
    kill(manager_pid_, SIGTERM);
    waitpid(manager_pid_, nullptr, 0);
  }
  if (!manager_dir_.empty()) std::filesystem::remove_all(manager_dir_);
  if (display_) XCloseDisplay(Dpy(display_));
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

namespace {

// The viewable window named `title` among the children of `parent`, or inside
// them (a manager's frames), up to `depth` levels down.
std::optional<Window> FindNamed(Display* d, Window parent, const std::string& title, int depth) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, parent, &root_return, &parent_return, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // The title may go on to name the picture: "pcxview — NAME".
    const std::string name = WindowName(d, children[i]);
    // The space after the title keeps longer words out: "pcxview" matches "pcxview — A" but not
    // "pcxviewer".
    const bool named = title == name || name.rfind(title + " ", 0) == 0;
    if (named && XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) {
      found = children[i];
    } else if (depth > 0) {
      // Also reached when the name fits but the window is not viewable; its children may still
      // hold the one wanted.
      found = FindNamed(d, children[i], title, depth - 1);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<unsigned long> XServer::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  Display* d = Dpy(display_);
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // The tree is searched afresh each time, as the window may be replaced while we wait. Depth 2
    // covers the root's children, their children and one level more.
    if (const std::optional<Window> found = FindNamed(d, DefaultRootWindow(d), title, 2)) return *found;
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

bool XServer::WindowExists(unsigned long window) {
  XWindowAttributes attributes;
  XSync(Dpy(display_), False);
  return XGetWindowAttributes(Dpy(display_), window, &attributes) != 0;
}

bool XServer::Place(unsigned long window, int& x, int& y) {
  Display* d = Dpy(display_);
  Window child = None;
  // Translates the window's own corner (0, 0) into root coordinates, so a frame's offset is
  // included.
  return XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) != 0;
}

bool XServer::Viewable(unsigned long window) {
  XWindowAttributes attributes;
  // IsViewable asks that the ancestors are mapped too, so a window inside an unmapped frame does
  // not count.
  return XGetWindowAttributes(Dpy(display_), window, &attributes) && attributes.map_state == IsViewable;
}

bool XServer::MapKeysym(const std::string& name) {
  Display* d = Dpy(display_);
  const KeySym symbol = XStringToKeysym(name.c_str());
  int lowest = 0, highest = 0, per_code = 0;
  XDisplayKeycodes(d, &lowest, &highest);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lowest), highest - lowest + 1, &per_code);
  if (symbol == NoSymbol || !map) return false;
  bool done = false;
  for (int code = highest; code >= lowest && !done; --code) {
    bool spare = true;
    // The map is one flat table with `per_code` entries for each key. With lowest 8 and 7 entries
    // a key, code 10 owns entries 14 to 20; a key is spare when all of its entries are NoSymbol.
    for (int i = 0; i < per_code; ++i) spare = spare && map[(code - lowest) * per_code + i] == NoSymbol;
    if (!spare) continue;
    // Set for both the plain and the shifted key, so Shift makes no difference.
    KeySym symbols[2] = {symbol, symbol};
    XChangeKeyboardMapping(d, code, 2, symbols, 1);
    XSync(d, False);
    done = true;
  }
  XFree(map);
  return done;
}

void XServer::ScreenSize(int& width, int& height) {
  Display* d = Dpy(display_);
  // Asks the server for the root window, as Xlib's own screen size dates from the connection.
  // Zeroed first, so a failed request gives 0 by 0.
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, DefaultRootWindow(d), &attributes);
  width = attributes.width;
  height = attributes.height;
}

std::string XServer::Title(unsigned long window) { return WindowName(Dpy(display_), window); }

bool XServer::Geometry(unsigned long window, int& width, int& height) {
  XWindowAttributes attributes;
  // On failure `width` and `height` are left as they were.
  if (!XGetWindowAttributes(Dpy(display_), window, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

// An empty Shot, 0 by 0, means no capture. XGetImage also fails for a window that is not viewable
// or lies partly off the screen.
Shot XServer::Capture(unsigned long window) {
  Shot shot;
  int width = 0, height = 0;
  if (!Geometry(window, width, height)) return shot;
  // The window may change size between the two requests; that capture is lost.
  XImage* image = XGetImage(Dpy(display_), window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.taken = Clock::now();
  shot.width = width;
  shot.height = height;
  shot.pixels.resize(static_cast<size_t>(width) * height);
  const int rs = MaskShift(image->red_mask), gs = MaskShift(image->green_mask), bs = MaskShift(image->blue_mask);
  // The usual 32-bit little-endian layout is read directly (XGetPixel is slow).
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by bytes_per_line, which may include padding after the last pixel.
    const auto* row = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < width; ++x) {
      unsigned long p = 0;
      if (direct) {
        const uint8_t* q = row + x * 4;
        // Bytes 40 80 C0 00 (hex) make 0x00C08040; with a red mask of 0xFF0000 and shift 16, red
        // is 0xC0. The top byte is widened first, as shifting it by 24 as an int could reach the
        // sign bit.
        p = q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<unsigned long>(q[3]) << 24);
      } else {
        p = XGetPixel(image, x, y);
      }
      shot.pixels[static_cast<size_t>(y) * width + x] = {static_cast<uint8_t>((p & image->red_mask) >> rs),
                                                         static_cast<uint8_t>((p & image->green_mask) >> gs),
                                                         static_cast<uint8_t>((p & image->blue_mask) >> bs)};
    }
  }
  XDestroyImage(image);
  return shot;
}

void XServer::Resize(unsigned long window, int width, int height) {
  // At the screen's corner, so that the whole window stays on screen to be captured.
  XMoveResizeWindow(Dpy(display_), window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Waits until the server has handled the request, not until the client has redrawn; a caller
  // must still wait for the new picture.
  XSync(Dpy(display_), False);
}

void XServer::Focus(unsigned long window) {
  // The window must be viewable, or the server refuses. Should it go away later, the focus reverts
  // to following the pointer.
  XSetInputFocus(Dpy(display_), window, RevertToPointerRoot, CurrentTime);
  XSync(Dpy(display_), False);
}

void XServer::RequestClose(unsigned long window) {
  Display* d = Dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window. The server
  // closes nothing itself; the client decides what to do.
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
}

void XServer::PointAt(unsigned long window) {
  int width = 0, height = 0;
  if (!Geometry(window, width, height)) return;
  // No source window is given, so the pointer moves wherever it was. In a 640 by 480 window it
  // lands on 320, 240.
  XWarpPointer(Dpy(display_), None, window, 0, 0, 0, 0, width / 2, height / 2);
  XSync(Dpy(display_), False);
}

bool XServer::PointerHidden() {
  XFixesCursorImage* image = XFixesGetCursorImage(Dpy(display_));
  if (!image) return false;
  bool hidden = true;
  // Pixels are ARGB with alpha in the top byte of 32: 0xFF000000 is opaque black and counts as
  // visible.
  for (int i = 0; i < image->width * image->height; ++i) hidden = hidden && (image->pixels[i] >> 24) == 0;
  XFree(image);
  return hidden;
}

void XServer::Kill() {
  // Closed first because Xlib ends the whole program when it finds its connection broken. A second
  // Kill, or the destructor after it, finds nothing left to close or signal here.
  if (display_) XCloseDisplay(Dpy(display_));
  display_ = nullptr;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// --- Viewer -------------------------------------------------------------------------

Viewer::Viewer(const std::string& directory, const std::vector<std::string>& arguments, const std::string& display,
               const std::map<std::string, std::string>& env, int terminal_fd) {
  // The arguments and environment are built before the fork, so the child has little to do before
  // its exec. `directory` should be absolute: the child opens stderr_path_ after its chdir, while
  // StandardError reads it from the parent's folder.
  std::vector<std::string> args{PCXVIEW_BINARY};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = ChildEnvironment(display, env);
  std::vector<char*> argv = Pointers(args), envp = Pointers(environment);
  stderr_path_ = directory + "/.stderr";
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    DieWithParent();
    RedirectStandardStreams(stderr_path_.c_str(), terminal_fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

Viewer::~Viewer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Can give an answer once: the process is reaped either way, and later calls return nullopt at
// once. A process ended by a signal of its own gives -1, not nullopt.
std::optional<int> Viewer::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The system may reuse a reaped pid, so it is forgotten before the destructor could signal
      // it.
      pid_ = -1;
      return ExitCodeOf(status);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return std::nullopt;
}

std::string Viewer::StandardError() const {
  // May be called while the viewer runs, giving what it has written so far; a file that cannot be
  // opened gives an empty string.
  std::ifstream in(stderr_path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool XdoTool(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> args{"xdotool"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = ChildEnvironment(display, {});
  std::vector<char*> argv = Pointers(args), envp = Pointers(environment);
  const pid_t pid = fork();
  if (pid == 0) {
    RedirectStandardStreams(nullptr);
    execvpe("xdotool", argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // Waits without a time limit. If xdotool cannot be started, the child's 127 makes the result
  // false.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace windowtest
