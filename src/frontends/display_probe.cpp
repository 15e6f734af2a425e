#include "frontends/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/frontends.h"

namespace frontends {
namespace {

// A display server that is named but gone (a stale DISPLAY, a dead compositor,
// dropped ssh forwarding) or that takes the connection and never answers must not
// cost more than this before the next front end.
constexpr int kProbeTimeoutMs = 500;
constexpr char kProbedVariable[] = "PCXVIEW_PROBED_DISPLAY";

using ProbeClock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// How a display server met the probe, best first.
enum class Answer { Yes, Silent, SlowHost, UnknownHost, None };

Answer Better(Answer a, Answer b) { return std::min(a, b); }

// Waits for `events` on fd until the deadline; true when they (or a hang-up) came.
bool WaitFor(int fd, short events, ProbeClock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ProbeClock::now()).count();
    const int ready = poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready >= 0 || errno != EINTR) return ready == 1;
  }
}

// Connects, sends the client's first message and waits for the first byte back:
// a server that takes connections but is stuck (stopped, deadlocked, a listener
// that is no display server) would keep SDL waiting with no end.
Answer Ask(int family, const sockaddr* address, socklen_t length, const std::string& greeting,
           ProbeClock::time_point deadline) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Answer::None;
  bool connected = connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    int error = 0;
    socklen_t size = sizeof error;
    connected = WaitFor(fd, POLLOUT, deadline) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  Answer answer = Answer::None;
  if (connected && send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(greeting.size())) {
    char first = 0;
    if (!WaitFor(fd, POLLIN, deadline)) {
      answer = Answer::Silent;
    } else if (recv(fd, &first, 1, MSG_DONTWAIT) == 1) {
      answer = Answer::Yes;
    }
  }
  close(fd);
  return answer;
}

Answer AskUnix(const std::string& path, bool abstract, const std::string& greeting, ProbeClock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return Answer::None;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return Ask(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, greeting, deadline);
}

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = 0;
};

void Collect(const addrinfo* found, std::vector<Address>& out) {
  for (const addrinfo* a = found; a; a = a->ai_next) {
    Address address;
    address.length = std::min<socklen_t>(a->ai_addrlen, sizeof address.storage);
    std::memcpy(&address.storage, a->ai_addr, address.length);
    address.family = a->ai_family;
    out.push_back(address);
  }
}

// A name is looked up in a child process: getaddrinfo may wait many seconds on a
// DNS server and cannot be interrupted, so at the deadline the child is killed and
// nothing of the look-up is left running in this process (no thread, no socket).
// Numeric addresses need no look-up.
Answer Resolve(const std::string& host, int port, ProbeClock::time_point deadline, std::vector<Address>& out) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
    Collect(found, out);
    freeaddrinfo(found);
    return Answer::Yes;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Answer::UnknownHost;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    hints.ai_flags = 0;
    std::vector<Address> addresses;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) Collect(found, addresses);
    for (const Address& a : addresses) {
      if (write(fds[1], &a, sizeof a) != static_cast<ssize_t>(sizeof a)) break;
    }
    _exit(0);
  }
  close(fds[1]);
  std::string bytes;
  bool complete = false;
  while (child > 0 && WaitFor(fds[0], POLLIN, deadline)) {
    char buffer[1024];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (child < 0) return Answer::UnknownHost;
  if (!complete) kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!complete) return Answer::SlowHost;
  for (size_t at = 0; at + sizeof(Address) <= bytes.size(); at += sizeof(Address)) {
    Address a;
    std::memcpy(&a, bytes.data() + at, sizeof a);
    out.push_back(a);
  }
  return out.empty() ? Answer::UnknownHost : Answer::Yes;
}

Answer AskTcp(const std::string& host, int port, const std::string& greeting, ProbeClock::time_point deadline) {
  std::vector<Address> addresses;
  const Answer found = Resolve(host, port, deadline, addresses);
  if (found != Answer::Yes) return found;
  Answer answer = Answer::None;
  for (const Address& a : addresses) {
    answer = Better(answer, Ask(a.family, reinterpret_cast<const sockaddr*>(&a.storage), a.length, greeting, deadline));
    if (answer == Answer::Yes) break;
  }
  return answer;
}

// The X11 connection set-up request without authorisation, little-endian,
// protocol 11.0. The server answers it with Success, Failed or Authenticate: any
// of them is a server that answers.
std::string XSetupRequest() {
  const uint8_t request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(request), sizeof request);
}

// DISPLAY is [host]:number[.screen]; "unix:N" and an empty host are the local socket,
// a path (as macOS's launchd sets it) is the socket itself.
Answer AskXServer(const std::string& display) {
  const auto deadline = ProbeClock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
  const std::string greeting = XSetupRequest();
  const size_t colon = display.rfind(':');
  if (!display.empty() && display[0] == '/') {
    const Answer answer = AskUnix(display.substr(0, colon), false, greeting, deadline);
    return answer == Answer::Yes ? answer : Better(answer, AskUnix(display, false, greeting, deadline));
  }
  if (colon == std::string::npos) return Answer::None;
  std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  // Beyond this no TCP port is left for the display; an X server's number is far smaller.
  constexpr unsigned kLargestNumber = 65535 - 6000;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (end == rest.data() || error != std::errc() || number > kLargestNumber) return Answer::None;
  if (host.starts_with("unix/")) host = host.substr(5);
  if (host.empty() || host == "unix") {
    // Where every X server listens locally: a fixed name of the X11 protocol.
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const Answer answer = AskUnix(path, true, greeting, deadline);
    return answer == Answer::Yes ? answer : Better(answer, AskUnix(path, false, greeting, deadline));
  }
  if (host.starts_with("tcp/")) host = host.substr(4);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return AskTcp(host, 6000 + static_cast<int>(number), greeting, deadline);
}

// wl_display.sync (object 1, request 0, 12 bytes) with new callback id 2, in the
// host's byte order: the compositor answers with the callback's done event.
std::string WaylandSyncRequest() {
  const uint32_t words[3] = {1, 12u << 16, 2};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

Answer AskCompositor(const std::string& name) {
  const auto deadline = ProbeClock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
  if (!name.empty() && name[0] == '/') return AskUnix(name, false, WaylandSyncRequest(), deadline);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  if (runtime.empty()) return Answer::None;
  return AskUnix(runtime + "/" + name, false, WaylandSyncRequest(), deadline);
}

const std::string kWithin = " within " + std::to_string(kProbeTimeoutMs) + " ms";

std::string WhyNotX(Answer answer, const std::string& display) {
  const std::string named = "DISPLAY=" + display;
  switch (answer) {
    case Answer::Silent: return "the X server at " + named + " took the connection but did not answer" + kWithin;
    case Answer::SlowHost: return "the host of " + named + " was not found" + kWithin;
    case Answer::UnknownHost: return "the host of " + named + " is not known";
    default: return "no X server answers at " + named;
  }
}

std::string WhyNotWayland(Answer answer, const std::string& name) {
  const std::string named = "WAYLAND_DISPLAY=" + name;
  if (answer == Answer::Silent) return "the compositor at " + named + " took the connection but did not answer" + kWithin;
  return "no compositor answers at " + named;
}

// The display an environment names, as the mark records it.
std::string DisplayKey() {
  return "DISPLAY=" + Env("DISPLAY") + "\nWAYLAND_DISPLAY=" + Env("WAYLAND_DISPLAY") + "\nSDL_VIDEODRIVER=" +
         Env("SDL_VIDEODRIVER");
}

}  // namespace

bool WindowPreferred() {
  return !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty() || !Env("SDL_VIDEODRIVER").empty();
}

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
  if (!any && driver != "x11" && driver != "wayland") return true;
  std::string reasons;
  auto add = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : ", ") + reason; };
  if ((any || driver == "x11") && !x11.empty()) {
    const Answer answer = AskXServer(x11);
    if (answer == Answer::Yes) return true;
    add(WhyNotX(answer, x11));
  }
  if ((any || driver == "wayland") && !wayland.empty()) {
    const Answer answer = AskCompositor(wayland);
    if (answer == Answer::Yes) return true;
    add(WhyNotWayland(answer, wayland));
  }
  if (reasons.empty()) {
    add(driver.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                       : "SDL_VIDEODRIVER=" + driver + " but " + (driver == "x11" ? "DISPLAY" : "WAYLAND_DISPLAY") +
                             " is not set");
  }
  why_not = "no display (" + reasons + ")";
  return false;
}

void PassDisplayProbe() { setenv(kProbedVariable, DisplayKey().c_str(), 1); }

bool TakeDisplayProbe() {
  const std::string mark = Env(kProbedVariable);
  unsetenv(kProbedVariable);
  return !mark.empty() && mark == DisplayKey();
}

}  // namespace frontends
