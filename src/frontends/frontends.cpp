#include "frontends/frontends.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/memory.h"

namespace frontends {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A display server that is named but gone (a stale DISPLAY, a dead compositor,
// dropped ssh forwarding) must not cost more than this before the next front end.
constexpr int kConnectTimeoutMs = 500;

using ProbeClock = std::chrono::steady_clock;

// Whether something accepts a connection at this address before the deadline,
// which every address tried for one display shares.
bool Accepts(int family, const sockaddr* address, socklen_t length, ProbeClock::time_point deadline) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, address, length) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ProbeClock::now()).count();
      ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    ok = ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  close(fd);
  return ok;
}

bool AcceptsOnUnixSocket(const std::string& path, bool abstract, ProbeClock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return Accepts(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

bool AcceptsOnTcp(const std::string& host, int port, ProbeClock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) ok = Accepts(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
  freeaddrinfo(found);
  return ok;
}

// DISPLAY is [host]:number[.screen]; "unix:N" and an empty host are the local socket,
// a path (as macOS's launchd sets it) is the socket itself.
bool XServerAnswers(const std::string& display) {
  const auto deadline = ProbeClock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  if (!display.empty() && display[0] == '/') {
    const size_t colon = display.rfind(':');
    return AcceptsOnUnixSocket(display.substr(0, colon), false, deadline) ||
           AcceptsOnUnixSocket(display, false, deadline);
  }
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  // Beyond this no TCP port is left for the display; an X server's number is far smaller.
  constexpr unsigned kLargestNumber = 65535 - 6000;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (end == rest.data() || error != std::errc() || number > kLargestNumber) return false;
  if (host.starts_with("unix/")) host = host.substr(5);
  if (host.empty() || host == "unix") {
    // Where every X server listens locally: a fixed name of the X11 protocol.
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return AcceptsOnUnixSocket(path, true, deadline) || AcceptsOnUnixSocket(path, false, deadline);
  }
  if (host.starts_with("tcp/")) host = host.substr(4);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return AcceptsOnTcp(host, 6000 + static_cast<int>(number), deadline);
}

bool WaylandAnswers(const std::string& name) {
  const auto deadline = ProbeClock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  if (!name.empty() && name[0] == '/') return AcceptsOnUnixSocket(name, false, deadline);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && AcceptsOnUnixSocket(runtime + "/" + name, false, deadline);
}

// A display is named when one of these is set; only then is the window tried.
bool DisplayNamed() {
  return !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty() || !Env("SDL_VIDEODRIVER").empty();
}

// ANSI colour numbers of the 16 text colours (the PC orders red and blue the other way).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendSgr(std::string& out, uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsiOfPc[fg & 7]) + ";" +
         std::to_string(40 + kAnsiOfPc[bg]) + "m";
}

std::vector<std::string> g_command_line;

}  // namespace

void RememberCommandLine(int argc, char** argv) { g_command_line.assign(argv, argv + argc); }
const std::vector<std::string>& CommandLine() { return g_command_line; }

const FrontEnd* FindFrontEnd(const FrontEndList& available, std::string_view name) {
  for (const FrontEnd* f : available) {
    if (name == f->name) return f;
  }
  return nullptr;
}

FrontEndList SelectFrontEnds(const FrontEndList& available) {
  FrontEndList order;
  const char* chosen = std::getenv("PCXVIEW_DISPLAY");
  if (chosen && *chosen) {
    if (const FrontEnd* f = FindFrontEnd(available, chosen)) order.push_back(f);
    return order;
  }
  if (const FrontEnd* f = FindFrontEnd(available, "web")) order.push_back(f);
  const bool tty = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (DisplayNamed()) {
    if (const FrontEnd* f = FindFrontEnd(available, "window")) order.push_back(f);
  }
  if (tty) {
    if (const FrontEnd* f = FindFrontEnd(available, "terminal")) order.push_back(f);
  }
  if (const FrontEnd* f = FindFrontEnd(available, "headless")) order.push_back(f);
  return order;
}

bool IsInvisibleVideoDriver(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

bool DisplayReachable(std::string& why_not) {
  const std::string driver = Env("SDL_VIDEODRIVER");
  const std::string x11 = Env("DISPLAY");
  // libwayland's own default, when SDL is told to use Wayland without a name.
  std::string wayland = Env("WAYLAND_DISPLAY");
  if (wayland.empty() && driver == "wayland") wayland = "wayland-0";
  if (IsInvisibleVideoDriver(driver)) {
    why_not = "no display (SDL_VIDEODRIVER=" + driver + " shows nothing)";
    return false;
  }
  // Another driver chosen by the user (kmsdrm, a list of several) is SDL's to try.
  const bool any = driver.empty();
  if ((any || driver == "x11") && !x11.empty() && XServerAnswers(x11)) return true;
  if ((any || driver == "wayland") && !wayland.empty() && WaylandAnswers(wayland)) return true;
  if (!any && driver != "x11" && driver != "wayland") return true;
  why_not = "no display (";
  if ((any || driver == "x11") && !x11.empty()) why_not += "no X server answers at DISPLAY=" + x11;
  if ((any || driver == "wayland") && !wayland.empty()) {
    if (why_not.back() != '(') why_not += ", ";
    why_not += "no compositor answers at WAYLAND_DISPLAY=" + wayland;
  }
  if (why_not.back() == '(') {
    why_not += driver.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                              : "SDL_VIDEODRIVER=" + driver + " but " + (driver == "x11" ? "DISPLAY" : "WAYLAND_DISPLAY") +
                                    " is not set";
  }
  why_not += ")";
  return false;
}

std::string WhyNothingIsShown(const FrontEnd& chosen, const FrontEndList& refused) {
  if (std::string_view(chosen.name) != "headless" || !Env("PCXVIEW_DISPLAY").empty()) return "";
  if (!Env("PCXVIEW_SCRIPT").empty() || !isatty(STDERR_FILENO)) return "";
  // The terminal is tried only where standard input and output are both one; its
  // own line above said why it could not start.
  const bool terminal_refused = std::any_of(refused.begin(), refused.end(), [](const FrontEnd* f) {
    return std::string_view(f->name) == "terminal";
  });
  return std::string("nothing is shown: there is no display and ") +
         (terminal_refused ? "the terminal cannot be used" : "standard input and output are not both a terminal") +
         " (PCXVIEW_DISPLAY chooses a front end)";
}

namespace {

struct Setting {
  const char* name;
  std::vector<std::string_view> values;  // where the front end reads it
};

// terminal_graphics.cpp (ChooseProtocol), window.cpp (Scaling, ChoosePacing).
const Setting kSettings[] = {
    {"PCXVIEW_TERMINAL_GRAPHICS", {"kitty", "sixel", "blocks"}},
    {"PCXVIEW_SCALING", {"renderer", "surface"}},
    {"PCXVIEW_PACING", {"vsync", "timer"}},
};

}  // namespace

bool CheckSettings(std::string& error) {
  for (const Setting& setting : kSettings) {
    const std::string value = Env(setting.name);
    if (value.empty() || std::find(setting.values.begin(), setting.values.end(), value) != setting.values.end()) {
      continue;
    }
    error = std::string(setting.name) + ": '" + Printable(value) + "' is not one of ";
    for (size_t i = 0; i < setting.values.size(); ++i) {
      error += (i == 0 ? "" : i + 1 == setting.values.size() ? " or " : ", ") + std::string(setting.values[i]);
    }
    return false;
  }
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = platform::DecodeUtf8(text, pos);
    const bool malformed = c == U'\uFFFD' && text.substr(start, pos - start) != "\xEF\xBF\xBD";
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !malformed) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    for (size_t i = start; i < pos; ++i) {
      constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<uint8_t>(text[i]);
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
    }
  }
  return out;
}

std::string FinalScreenText(bool colour, bool up_to_cursor) {
  const uint8_t* cells = platform::TextCells();
  int last = -1;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const uint8_t ch = cells[(row * 80 + col) * 2];
      if (ch != ' ' && ch != 0) last = row;
    }
  }
  if (up_to_cursor) last = std::max(last, std::min<int>(platform::CursorLocation() / 80, 25) - 1);
  std::string out;
  for (int row = 0; row <= last; ++row) {
    int end = 80;
    while (end > 0 && (cells[(row * 80 + end - 1) * 2] == ' ' || cells[(row * 80 + end - 1) * 2] == 0)) --end;
    int current_attr = -1;
    for (int col = 0; col < end; ++col) {
      const uint8_t ch = cells[(row * 80 + col) * 2];
      const uint8_t attr = cells[(row * 80 + col) * 2 + 1];
      if (colour && attr != current_attr) {
        AppendSgr(out, attr);
        current_attr = attr;
      }
      out += platform::Cp437ToUtf8(std::string(1, static_cast<char>(ch)));
    }
    if (colour && current_attr >= 0) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace frontends
