#include "x_session.h"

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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace windowtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kXvfbStartTimeoutMs = 15000;

Display* Dpy(void* d) { return static_cast<Display*>(d); }

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In a child: it goes when the test program goes, however that ends.
void DieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

void RedirectStandardStreams(const char* stderr_path, int terminal_fd = -1) {
  const int null = open("/dev/null", O_RDWR);
  const int err = stderr_path ? open(stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : null;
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
      asan = entry.substr(13) + ":detect_leaks=0";
      continue;
    }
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
  return -1;  // ended by a signal
}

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
    if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8) {
      name.assign(reinterpret_cast<const char*>(data), count);
    }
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
  const int dr = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
  return std::max(dr, std::max(dg, db));
}

void SaveShot(const Shot& shot, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
  for (const Rgb& p : shot.pixels) out << p.r << p.g << p.b;
}

// --- XServer -----------------------------------------------------------------------

XServer::XServer(int width, int height) {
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
    close(fds[0]);
    DieWithParent();
    RedirectStandardStreams(nullptr);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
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
}

XServer::~XServer() {
  if (display_) XCloseDisplay(Dpy(display_));
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<unsigned long> XServer::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  Display* d = Dpy(display_);
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent_return, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // The title may go on to name the picture: "pcxview — NAME".
        const std::string name = WindowName(d, children[i]);
        const bool named = title == name || name.rfind(title + " ", 0) == 0;
        if (named && XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) {
          const Window found = children[i];
          XFree(children);
          return found;
        }
      }
      if (children) XFree(children);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

bool XServer::WindowExists(unsigned long window) {
  XWindowAttributes attributes;
  XSync(Dpy(display_), False);
  return XGetWindowAttributes(Dpy(display_), window, &attributes) != 0;
}

std::string XServer::Title(unsigned long window) { return WindowName(Dpy(display_), window); }

bool XServer::Geometry(unsigned long window, int& width, int& height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(Dpy(display_), window, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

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
    const auto* row = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < width; ++x) {
      unsigned long p = 0;
      if (direct) {
        const uint8_t* q = row + x * 4;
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
  XSync(Dpy(display_), False);
}

void XServer::Focus(unsigned long window) {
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
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
}

void XServer::PointAt(unsigned long window) {
  int width = 0, height = 0;
  if (!Geometry(window, width, height)) return;
  XWarpPointer(Dpy(display_), None, window, 0, 0, 0, 0, width / 2, height / 2);
  XSync(Dpy(display_), False);
}

bool XServer::PointerHidden() {
  XFixesCursorImage* image = XFixesGetCursorImage(Dpy(display_));
  if (!image) return false;
  bool hidden = true;
  for (int i = 0; i < image->width * image->height; ++i) hidden = hidden && (image->pixels[i] >> 24) == 0;
  XFree(image);
  return hidden;
}

void XServer::Kill() {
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

std::optional<int> Viewer::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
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
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace windowtest
