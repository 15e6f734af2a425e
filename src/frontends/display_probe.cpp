#include "frontends/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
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
#include "frontends/settings_file.h"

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
enum class Answer { Yes, Refused, Junk, Partial, Silent, SlowHost, UnknownHost, None };

// What the probe learnt; `reason` is the server's own text for a refusal.
struct Outcome {
  Answer answer = Answer::None;
  std::string reason;
};

Outcome Better(Outcome a, Outcome b) { return b.answer < a.answer ? b : a; }

// Where a reply stands: whole (`answer` set), or `need` bytes in all are wanted
// before it can be judged further.
struct Verdict {
  Outcome outcome;
  size_t need = 0;
};
using Judge = Verdict (*)(const std::string& bytes);

// Waits for `events` on fd until the deadline; true when they (or a hang-up) came.
bool WaitFor(int fd, short events, ProbeClock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ProbeClock::now()).count();
    const int ready = poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready >= 0 || errno != EINTR) return ready == 1;
  }
}

// Connects, sends the client's first message and reads the server's first reply
// whole, as `judge` measures it: a server that takes connections but is stuck
// (stopped, deadlocked, a listener that is no display server), or that answers
// half and stalls, would keep SDL waiting with no end. Never more is read than
// the reply needs, so a server that floods the socket costs nothing more.
Outcome Ask(int family, const sockaddr* address, socklen_t length, const std::string& greeting, Judge judge,
            ProbeClock::time_point deadline) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {};
  bool connected = connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    int error = 0;
    socklen_t size = sizeof error;
    connected = WaitFor(fd, POLLOUT, deadline) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  Outcome outcome;
  if (connected && send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(greeting.size())) {
    std::string reply;
    for (;;) {
      const Verdict verdict = judge(reply);
      if (verdict.need <= reply.size()) {
        outcome = verdict.outcome;
        break;
      }
      if (!WaitFor(fd, POLLIN, deadline)) {
        outcome.answer = reply.empty() ? Answer::Silent : Answer::Partial;
        break;
      }
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, verdict.need - reply.size()), MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      // Closed before a whole reply: nothing that can be shown on.
      if (n <= 0) break;
      reply.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return outcome;
}

Outcome AskUnix(const std::string& path, bool abstract, const std::string& greeting, Judge judge,
                ProbeClock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return Ask(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, greeting, judge, deadline);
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

// --- X11 -------------------------------------------------------------------------

// A little-endian 16-bit number of a reply.
unsigned Word16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<unsigned>(static_cast<uint8_t>(b[at + 1])) << 8;
}

// The server's text as a line: the padding and line ends it came with taken off.
std::string ReasonText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The reply to the connection set-up: 8 bytes, the last two of which count the
// 4-byte units that follow. Success, Failed (its reason's length in byte 1) and
// Authenticate are the only kinds; a Success or Failed names protocol 11.
Verdict JudgeXSetup(const std::string& b) {
  constexpr size_t kHeader = 8;
  if (b.empty()) return {{}, 1};
  const auto kind = static_cast<uint8_t>(b[0]);
  if (kind > 2) return {{Answer::Junk, {}}, 0};
  if (b.size() < kHeader) return {{}, kHeader};
  const size_t extra = 4 * size_t{Word16(b, 6)};
  const size_t reason_length = static_cast<uint8_t>(b[1]);
  if (kind != 2 && Word16(b, 2) != 11) return {{Answer::Junk, {}}, 0};
  // A Success carries at least its own 32-byte block; a Failed's reason fits in what follows.
  if ((kind == 1 && extra < 32) || (kind == 0 && reason_length > extra)) return {{Answer::Junk, {}}, 0};
  if (b.size() < kHeader + extra) return {{}, kHeader + extra};
  if (kind == 1) return {{Answer::Yes, {}}, 0};
  const std::string reason = kind == 0 ? b.substr(kHeader, reason_length) : b.substr(kHeader, extra);
  return {{Answer::Refused, ReasonText(reason)}, 0};
}

// The one cookie the probe can show the server: what libXau would pick for this
// connection, when it is an MIT-MAGIC-COOKIE-1. `unusable` is set when another
// kind of authorisation would be shown by Xlib instead: the server's refusal of
// the probe then says nothing about the real client.
struct Cookie {
  std::string name, data;
  bool unusable = false;
};

std::string XauthorityPath() {
  const std::string named = Env("XAUTHORITY");
  if (!named.empty()) return named;
  const std::string home = Env("HOME");
  return home.empty() ? "" : home + "/.Xauthority";
}

// Entries are family (16 bits, big-endian), then address, display number, name
// and data, each a 16-bit big-endian length and its bytes.
Cookie FindCookie(uint16_t family, const std::string& address, const std::string& number) {
  constexpr uint16_t kFamilyWild = 65535;
  constexpr char kMagicCookie[] = "MIT-MAGIC-COOKIE-1";
  Cookie cookie;
  const std::string path = XauthorityPath();
  if (path.empty()) return cookie;
  const SettingsText file = ReadSettingsFile(path, 1 << 20);
  const std::string& t = file.text;
  size_t at = 0;
  auto field16 = [&](unsigned& value) {
    if (at + 2 > t.size()) return false;
    value = static_cast<unsigned>(static_cast<uint8_t>(t[at])) << 8 | static_cast<uint8_t>(t[at + 1]);
    at += 2;
    return true;
  };
  auto counted = [&](std::string& value) {
    unsigned length = 0;
    if (!field16(length) || at + length > t.size()) return false;
    value = t.substr(at, length);
    at += length;
    return true;
  };
  for (;;) {
    unsigned entry_family = 0;
    std::string entry_address, entry_number, name, data;
    if (!field16(entry_family) || !counted(entry_address) || !counted(entry_number) || !counted(name) ||
        !counted(data)) {
      break;
    }
    const bool address_fits = entry_family == kFamilyWild || (entry_family == family && entry_address == address);
    const bool number_fits = entry_number.empty() || entry_number == number;
    if (!address_fits || !number_fits) continue;
    if (name != kMagicCookie) {
      cookie.unusable = true;
      continue;
    }
    cookie.name = name;
    cookie.data = data;
    cookie.unusable = false;
    break;
  }
  return cookie;
}

constexpr uint16_t kFamilyInternet = 0, kFamilyInternet6 = 6, kFamilyLocal = 256;

std::string HostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The cookie Xlib shows a server at this address: a local socket, and the
// loopback addresses, are "this host" by name.
Cookie CookieFor(const sockaddr* address, const std::string& number) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) return FindCookie(kFamilyLocal, HostName(), number);
    return FindCookie(kFamilyInternet, std::string(reinterpret_cast<const char*>(&in->sin_addr), 4), number);
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return FindCookie(kFamilyLocal, HostName(), number);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      return FindCookie(kFamilyInternet, std::string(reinterpret_cast<const char*>(&in6->sin6_addr) + 12, 4), number);
    }
    return FindCookie(kFamilyInternet6, std::string(reinterpret_cast<const char*>(&in6->sin6_addr), 16), number);
  }
  return FindCookie(kFamilyLocal, HostName(), number);
}

// The X11 connection set-up request, little-endian, protocol 11.0, with the
// cookie Xlib would send.
std::string XSetupRequest(const Cookie& cookie) {
  auto padded = [](std::string s) { return s.append((4 - s.size() % 4) % 4, '\0'); };
  std::string request = {'l', 0, 11, 0, 0, 0};
  for (const size_t length : {cookie.name.size(), cookie.data.size()}) {
    request += static_cast<char>(length & 0xFF);
    request += static_cast<char>(length >> 8);
  }
  request.append(2, '\0');
  return request + padded(cookie.name) + padded(cookie.data);
}

// A refusal of a probe that could not show what Xlib will show is no refusal of ours.
Outcome Trusted(Outcome outcome, const Cookie& cookie) {
  if (outcome.answer == Answer::Refused && cookie.unusable) outcome.answer = Answer::Yes;
  return outcome;
}

Outcome AskXUnix(const std::string& path, bool abstract, const std::string& number, ProbeClock::time_point deadline) {
  const sockaddr local{AF_UNIX, {}};
  const Cookie cookie = CookieFor(&local, number);
  return Trusted(AskUnix(path, abstract, XSetupRequest(cookie), &JudgeXSetup, deadline), cookie);
}

Outcome AskXTcp(const std::string& host, unsigned number, ProbeClock::time_point deadline) {
  std::vector<Address> addresses;
  const Answer found = Resolve(host, 6000 + static_cast<int>(number), deadline, addresses);
  if (found != Answer::Yes) return {found, {}};
  Outcome outcome;
  for (const Address& a : addresses) {
    const auto* address = reinterpret_cast<const sockaddr*>(&a.storage);
    const Cookie cookie = CookieFor(address, std::to_string(number));
    outcome = Better(outcome, Trusted(Ask(a.family, address, a.length, XSetupRequest(cookie), &JudgeXSetup, deadline), cookie));
    if (outcome.answer == Answer::Yes) break;
  }
  return outcome;
}

// DISPLAY is [protocol/][host]:number[.screen]. The protocol or host "unix", and
// an empty host, are the local socket; a path (as macOS's launchd sets it) is the
// socket itself.
Outcome AskXServer(const std::string& display) {
  const auto deadline = ProbeClock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
  const size_t colon = display.rfind(':');
  if (!display.empty() && display[0] == '/') {
    // The number after the path, as Xlib reads it for the cookie.
    std::string digits = colon == std::string::npos ? "" : display.substr(colon + 1);
    digits = digits.substr(0, digits.find('.'));
    const Outcome outcome = AskXUnix(display.substr(0, colon), false, digits, deadline);
    return outcome.answer == Answer::Yes ? outcome : Better(outcome, AskXUnix(display, false, digits, deadline));
  }
  if (colon == std::string::npos) return {};
  std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  // Beyond this no TCP port is left for the display; an X server's number is far smaller.
  constexpr unsigned kLargestNumber = 65535 - 6000;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (end == rest.data() || error != std::errc() || number > kLargestNumber) return {};
  std::string protocol;
  if (const size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  if (protocol == "unix" || host.empty() || host == "unix") {
    // Where every X server listens locally: a fixed name of the X11 protocol.
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string digits = std::to_string(number);
    const Outcome outcome = AskXUnix(path, true, digits, deadline);
    return outcome.answer == Answer::Yes ? outcome : Better(outcome, AskXUnix(path, false, digits, deadline));
  }
  if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") return {};
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return AskXTcp(host, number, deadline);
}

// --- Wayland ---------------------------------------------------------------------

// wl_display.sync (object 1, request 0, 12 bytes) with new callback id 2, in the
// host's byte order: the compositor answers with the callback's done event.
std::string WaylandSyncRequest() {
  const uint32_t words[3] = {1, 12u << 16, 2};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

uint32_t HostWord(const std::string& b, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, b.data() + at, sizeof word);
  return word;
}

// Events of 8 bytes of header (object, then size << 16 | opcode) and arguments,
// a multiple of 4 bytes in all. Before the callback's done (object 2, event 0,
// one number) only the display's own events can come: error (0), delete_id (1).
Verdict JudgeWaylandSync(const std::string& b) {
  constexpr size_t kHeader = 8, kLongest = 4096;
  size_t at = 0;
  for (;;) {
    if (b.size() < at + kHeader) return {{}, at + kHeader};
    const uint32_t object = HostWord(b, at);
    const size_t size = HostWord(b, at + 4) >> 16;
    const unsigned opcode = HostWord(b, at + 4) & 0xFFFF;
    if (size < kHeader || size % 4 != 0 || size > kLongest || at + size > kLongest) return {{Answer::Junk, {}}, 0};
    const bool known = (object == 2 && opcode == 0 && size == 12) || (object == 1 && opcode <= 1);
    if (!known) return {{Answer::Junk, {}}, 0};
    if (b.size() < at + size) return {{}, at + size};
    if (object == 2) return {{Answer::Yes, {}}, 0};
    if (opcode == 0) {
      // The error's object, code and message (a length with its NUL, then the bytes).
      const std::string message = size >= 20 ? b.substr(at + 20, std::min<size_t>(HostWord(b, at + 16), size - 20)) : "";
      return {{Answer::Refused, ReasonText(message)}, 0};
    }
    at += size;
  }
}

Outcome AskCompositor(const std::string& name) {
  const auto deadline = ProbeClock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
  if (!name.empty() && name[0] == '/') return AskUnix(name, false, WaylandSyncRequest(), &JudgeWaylandSync, deadline);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  if (runtime.empty()) return {Answer::UnknownHost, {}};
  return AskUnix(runtime + "/" + name, false, WaylandSyncRequest(), &JudgeWaylandSync, deadline);
}

const std::string kWithin = " within " + std::to_string(kProbeTimeoutMs) + " ms";

std::string WhyNotX(const Outcome& outcome, const std::string& display) {
  const std::string named = "DISPLAY=" + display;
  switch (outcome.answer) {
    case Answer::Refused: return "the X server refused the connection: " + outcome.reason + " (" + named + ")";
    case Answer::Junk: return "what answers at " + named + " does not speak the X protocol";
    case Answer::Partial: return "the X server at " + named + " began to answer but did not finish" + kWithin;
    case Answer::Silent: return "the X server at " + named + " took the connection but did not answer" + kWithin;
    case Answer::SlowHost: return "the host of " + named + " was not found" + kWithin;
    case Answer::UnknownHost: return "the host of " + named + " is not known";
    default: return "no X server answers at " + named;
  }
}

std::string WhyNotWayland(const Outcome& outcome, const std::string& name) {
  const std::string named = "WAYLAND_DISPLAY=" + name;
  switch (outcome.answer) {
    case Answer::Refused: return "the compositor refused the connection: " + outcome.reason + " (" + named + ")";
    case Answer::Junk: return "what answers at " + named + " does not speak the Wayland protocol";
    case Answer::Partial: return "the compositor at " + named + " began to answer but did not finish" + kWithin;
    case Answer::Silent: return "the compositor at " + named + " took the connection but did not answer" + kWithin;
    case Answer::UnknownHost: return named + " names no path and XDG_RUNTIME_DIR is not set";
    default: return "no compositor answers at " + named;
  }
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
  std::vector<std::string> reasons;
  bool refused = false;
  if ((any || driver == "x11") && !x11.empty()) {
    const Outcome outcome = AskXServer(x11);
    if (outcome.answer == Answer::Yes) return true;
    refused = refused || outcome.answer == Answer::Refused;
    reasons.push_back(WhyNotX(outcome, x11));
  }
  if ((any || driver == "wayland") && !wayland.empty()) {
    const Outcome outcome = AskCompositor(wayland);
    if (outcome.answer == Answer::Yes) return true;
    refused = refused || outcome.answer == Answer::Refused;
    reasons.push_back(WhyNotWayland(outcome, wayland));
  }
  if (reasons.empty()) {
    reasons.push_back(driver.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                     : "SDL_VIDEODRIVER=" + driver + " but " +
                                           (driver == "x11" ? "DISPLAY" : "WAYLAND_DISPLAY") + " is not set");
  }
  // A server that refused us is there: its refusal, alone, is the whole story.
  if (refused && reasons.size() == 1) {
    why_not = reasons[0];
    return false;
  }
  why_not = "no display (";
  for (size_t i = 0; i < reasons.size(); ++i) why_not += (i ? ", " : "") + reasons[i];
  why_not += ")";
  return false;
}

bool XServerAnswers(const std::string& display) {
  const Answer answer = AskXServer(display).answer;
  return answer == Answer::Yes || answer == Answer::Refused;
}

void PassDisplayProbe() { setenv(kProbedVariable, DisplayKey().c_str(), 1); }

bool TakeDisplayProbe() {
  const std::string mark = Env(kProbedVariable);
  unsetenv(kProbedVariable);
  return !mark.empty() && mark == DisplayKey();
}

}  // namespace frontends
