// A display server that takes the connection but never answers (stopped,
// deadlocked, or no display server at all), and a remote DISPLAY whose host name
// cannot be looked up in time, cost at most the probe's half second: one line
// says why, and the next front end (headless here) runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <optional>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/display_probe.h"
#include "frontends/frontends.h"
#include "support/fixture_pictures.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The probe's bound and what a start of the headless front end costs beside it.
constexpr auto kFallbackBound = 1s;

std::string Quote(const std::string& s) { return testsupport::ShellQuote(s); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A socket that listens and never accepts: the kernel completes connections up
// to the backlog, so a client connects and then waits for an answer that never comes.
class Listener {
 public:
  Listener() = default;
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // On the abstract local socket of an X display number that no server uses.
  bool OnLocalXDisplay(std::string& display) {
    for (int number = 7000 + getpid() % 1000; number < 9000; ++number) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      if (access(path.c_str(), F_OK) == 0) continue;
      if (Bind(path, true)) {
        display = ':' + std::to_string(number);
        return true;
      }
    }
    return false;
  }

  // On the TCP port of an X display of the loopback address.
  bool OnTcpXDisplay(std::string& display) {
    for (int number = 1000 + getpid() % 1000; number < 3000; ++number) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(6000 + number));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0) {
        display = "127.0.0.1:" + std::to_string(number);
        return true;
      }
      close(fd_);
      fd_ = -1;
    }
    return false;
  }

  // On the TCP port of an X display of the IPv6 loopback address, when there is one.
  bool OnTcp6XDisplay(std::string& display) {
    for (int number = 1000 + getpid() % 1000; number < 3000; ++number) {
      fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(static_cast<uint16_t>(6000 + number));
      address.sin6_addr = in6addr_loopback;
      if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0) {
        display = "[::1]:" + std::to_string(number);
        return true;
      }
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
    }
    return false;
  }

  bool OnPath(const std::string& path) { return Bind(path, false); }

  int fd() const { return fd_; }

 private:
  bool Bind(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 16) == 0) return true;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }

  int fd_ = -1;
};


// What a fake server sends for each connection: its pieces in turn, a pause
// after each, then it keeps the connection open (stalls) or closes it.
struct Piece {
  std::string bytes;
  std::chrono::milliseconds pause{0};
};

// The X server's answers to the connection set-up (little-endian, as asked).
std::string Little16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string XSuccess() { return std::string("\x01\x00", 2) + Little16(11) + Little16(0) + Little16(8) + std::string(32, '\0'); }
std::string XRefusal(const std::string& reason) {
  const std::string padded = reason + std::string((4 - reason.size() % 4) % 4, '\0');
  return std::string(1, '\0') + static_cast<char>(reason.size()) + Little16(11) + Little16(0) +
         Little16(static_cast<unsigned>(padded.size() / 4)) + padded;
}
// The compositor's answers to wl_display.sync with callback 2, in the host's order.
std::string Words(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), sizeof w);
  return out;
}
std::string WaylandDone() { return Words({2, 12u << 16, 7}) + Words({1, 12u << 16 | 1, 2}); }
std::string WaylandError(const std::string& message) {
  std::string text = message + '\0';
  const uint32_t length = static_cast<uint32_t>(text.size());
  text.append((4 - text.size() % 4) % 4, '\0');
  return Words({1, static_cast<uint32_t>(20 + text.size()) << 16, 1, 3, length}) + text;
}

std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  // Never by chance the first byte of an X answer (0 to 2).
  bytes[0] = '\x9C';
  return bytes;
}

// Answers each connection on `listener` with `pieces` (or, when `answer` is
// given, with what it makes of the client's first message) until it goes. The
// first messages are kept.
class FakeServer {
 public:
  FakeServer(Listener& listener, std::vector<Piece> pieces, bool stall,
             std::function<std::vector<Piece>(const std::string&)> answer = nullptr)
      : listener_(listener), thread_([this, pieces, stall, answer] { Serve(pieces, stall, answer); }) {}
  ~FakeServer() {
    shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
    for (int fd : open_) close(fd);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve(const std::vector<Piece>& pieces, bool stall, const std::function<std::vector<Piece>(const std::string&)>& answer) {
    for (;;) {
      const int client = accept(listener_.fd(), nullptr, nullptr);
      if (client < 0) return;
      // The client's first message, as much as came in a moment.
      std::string request;
      pollfd p{client, POLLIN, 0};
      while (poll(&p, 1, request.empty() ? 1000 : 20) == 1) {
        char buffer[512];
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      for (const Piece& piece : answer ? answer(request) : pieces) {
        (void)!send(client, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(piece.pause);
      }
      if (stall) {
        open_.push_back(client);
      } else {
        close(client);
      }
    }
  }

  Listener& listener_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> open_;
  std::thread thread_;
};

class DisplayProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("motif.pcx"), testsupport::MakeTestPicture()));
  }

  // Runs pcxview on motif.pcx with only `env` naming a display, standard input
  // from /dev/null (so headless follows the window), inside `wrapper` when given
  // (a shell word list that runs the quoted command after it). The exit code;
  // standard error and the time taken are kept. SDL and the libraries it loads
  // keep some memory to the end of the process on purpose.
  int Run(const std::string& env, const std::string& wrapper = "", const std::string& program = PCXVIEW_BINARY) {
    const std::string command = "cd " + Quote(dir_.path().string()) +
                                " && exec timeout 10 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u PCXVIEW_DISPLAY "
                                "-u PCXVIEW_SCRIPT \"ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                                "XDG_RUNTIME_DIR=" +
                                Quote(dir_.path().string()) + " " + env + " " + Quote(program) +
                                " motif.pcx </dev/null 2>" + Quote(dir_.File("err"));
    const auto start = Clock::now();
    const int status = testsupport::RunCommand(wrapper.empty() ? command : wrapper + " " + Quote(command)).status;
    elapsed_ = Clock::now() - start;
    errors_ = ReadFile(dir_.File("err"));
    return status;
  }

  testsupport::TempDir dir_;
  Clock::duration elapsed_{};
  std::string errors_;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST_F(DisplayProbeTest, AServerThatTakesTheConnectionAndNeverAnswersIsNoDisplay) {
  Listener x_local, x_tcp, compositor;
  std::string local_display, tcp_display;
  ASSERT_TRUE(x_local.OnLocalXDisplay(local_display));
  ASSERT_TRUE(x_tcp.OnTcpXDisplay(tcp_display));
  ASSERT_TRUE(compositor.OnPath(dir_.File("wayland-silent")));
  struct Case {
    std::string env;
    std::string line;
  };
  const std::string within = " took the connection but did not answer within 500 ms";
  const Case cases[] = {
      {"DISPLAY=" + local_display,
       "pcxview: window: no display (the X server at DISPLAY=" + local_display + within + ")\n"},
      {"DISPLAY=" + tcp_display, "pcxview: window: no display (the X server at DISPLAY=" + tcp_display + within + ")\n"},
      {"WAYLAND_DISPLAY=wayland-silent",
       "pcxview: window: no display (the compositor at WAYLAND_DISPLAY=wayland-silent" + within + ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    EXPECT_EQ(Run(c.env), 0);
    EXPECT_EQ(errors_, c.line);
    EXPECT_LT(elapsed_, kFallbackBound) << Seconds(elapsed_) << " s";
  }
}

// Only the first connection is answered (with a whole Success); later ones are
// closed at once. pcxview's probe takes the answer, and pcxview-window, told so,
// goes straight to SDL, whose own connection is then closed: the line is SDL's,
// not a second probe's.
TEST_F(DisplayProbeTest, TheDisplayIsProbedOncePerStart) {
  Listener server;
  std::string display;
  ASSERT_TRUE(server.OnLocalXDisplay(display));
  std::atomic<int> connections = 0;
  {
    FakeServer serve(server, {}, false, [&](const std::string&) {
      return connections++ == 0 ? std::vector<Piece>{{XSuccess()}} : std::vector<Piece>{};
    });
    EXPECT_EQ(Run("SDL_VIDEODRIVER=x11 DISPLAY=" + display), 0);
  }
  EXPECT_EQ(errors_.rfind("pcxview: window: ", 0), 0u) << errors_;
  EXPECT_EQ(errors_.find("no display"), std::string::npos) << errors_;
  EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 1) << errors_;
  EXPECT_GE(connections.load(), 2) << "SDL connected after the probe";
}

// A server that answers half and stalls, or sends what is no answer of its
// protocol, costs the probe's half second at most; one that refuses the client
// (a wrong Xauthority) is named as that, in one line with its own reason.
TEST_F(DisplayProbeTest, AReplyThatStallsHalfwayIsJunkOrARefusalFallsBackWithinASecond) {
  struct Case {
    std::string label;
    enum Where { kAbstract, kSocketFile, kTcp, kCompositor } where;
    std::vector<Piece> pieces;
    std::string line;  // with @ for the display's name
  };
  const std::string partly = " began to answer but did not finish within 500 ms)\n";
  const Case cases[] = {
      {"one byte, abstract socket", Case::kAbstract, {{"\x01"}}, "no display (the X server at DISPLAY=@" + partly},
      {"one byte, socket file", Case::kSocketFile, {{"\x01"}}, "no display (the X server at DISPLAY=@" + partly},
      {"one byte, TCP", Case::kTcp, {{"\x01"}}, "no display (the X server at DISPLAY=@" + partly},
      {"all but the last byte", Case::kAbstract, {{XSuccess().substr(0, 39)}}, "no display (the X server at DISPLAY=@" + partly},
      {"100 KB of random bytes", Case::kAbstract, {{RandomBytes(100000)}},
       "no display (what answers at DISPLAY=@ does not speak the X protocol)\n"},
      {"an X answer of another protocol version", Case::kTcp, {{std::string("\x01\x00\x0A\x00\x00\x00\x08\x00", 8) + std::string(32, '\0')}},
       "no display (what answers at DISPLAY=@ does not speak the X protocol)\n"},
      {"an answer of no kind the X protocol has", Case::kAbstract,
       {{std::string("\x03\x00\x0B\x00\x00\x00\x08\x00", 8) + std::string(32, '\0')}},
       "no display (what answers at DISPLAY=@ does not speak the X protocol)\n"},
      {"refused", Case::kAbstract, {{XRefusal("No protocol specified\n")}},
       "the X server refused the connection: No protocol specified (DISPLAY=@)\n"},
      {"refused with a control sequence", Case::kTcp, {{XRefusal("Go \x1b[2Jaway\n")}},
       "the X server refused the connection: Go \\x1B[2Jaway (DISPLAY=@)\n"},
      {"the compositor's first half", Case::kCompositor, {{WaylandDone().substr(0, 8)}},
       "no display (the compositor at WAYLAND_DISPLAY=@" + partly},
      {"the compositor's junk", Case::kCompositor, {{RandomBytes(100000)}},
       "no display (what answers at WAYLAND_DISPLAY=@ does not speak the Wayland protocol)\n"},
      {"an event for an object the probe never made", Case::kCompositor, {{Words({3, 12u << 16, 0})}},
       "no display (what answers at WAYLAND_DISPLAY=@ does not speak the Wayland protocol)\n"},
      {"the compositor's error", Case::kCompositor, {{WaylandError("no \x07more clients")}},
       "the compositor refused the connection: no \\x07more clients (WAYLAND_DISPLAY=@)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Listener listener;
    std::string name, env;
    switch (c.where) {
      case Case::kAbstract: ASSERT_TRUE(listener.OnLocalXDisplay(name)); env = "DISPLAY=" + name; break;
      case Case::kTcp: ASSERT_TRUE(listener.OnTcpXDisplay(name)); env = "DISPLAY=" + name; break;
      case Case::kSocketFile:
        std::remove(dir_.File("X0").c_str());
        ASSERT_TRUE(listener.OnPath(dir_.File("X0")));
        name = dir_.File("X0") + ":0";
        env = "DISPLAY=" + Quote(name);
        break;
      case Case::kCompositor:
        std::remove(dir_.File("wayland-half").c_str());
        ASSERT_TRUE(listener.OnPath(dir_.File("wayland-half")));
        name = "wayland-half";
        env = "WAYLAND_DISPLAY=" + name;
        break;
    }
    FakeServer server(listener, c.pieces, true);
    EXPECT_EQ(Run(env), 0);
    std::string line = "pcxview: window: " + c.line;
    line.replace(line.find('@'), 1, name);
    EXPECT_EQ(errors_, line);
    EXPECT_LT(elapsed_, kFallbackBound) << Seconds(elapsed_) << " s";
  }
}


// Sets (or, for nullopt, unsets) variables for one case; what the test program
// had comes back after.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
      Set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Only these name a display for the probe; every case starts from none of them.
std::map<std::string, std::optional<std::string>> NoDisplay() {
  return {{"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},       {"SDL_VIDEODRIVER", std::nullopt},
          {"XAUTHORITY", "/nonexistent/xauth"}, {"PCXVIEW_PROBED_DISPLAY", std::nullopt}};
}

// A whole reply in three pieces, a little apart.
std::vector<Piece> InPieces(const std::string& reply) {
  using std::chrono::milliseconds;
  return {{reply.substr(0, 1), milliseconds(20)}, {reply.substr(1, 6), milliseconds(20)}, {reply.substr(7)}};
}

// Every form DISPLAY and WAYLAND_DISPLAY take reaches the server it names, and
// a whole answer that comes in pieces is a whole answer.
TEST_F(DisplayProbeTest, EachFormOfTheDisplaysNameReachesItsServer) {
  Listener abstract, tcp, tcp6, launchd, launchd_whole, compositor, compositor_default;
  std::string local, tcp_display, tcp6_display;
  ASSERT_TRUE(abstract.OnLocalXDisplay(local));
  ASSERT_TRUE(tcp.OnTcpXDisplay(tcp_display));
  const bool ipv6 = tcp6.OnTcp6XDisplay(tcp6_display);
  std::filesystem::create_directories(dir_.File("launch-x"));
  std::filesystem::create_directories(dir_.File("run"));
  std::filesystem::create_directories(dir_.File("empty"));
  ASSERT_TRUE(launchd.OnPath(dir_.File("launch-x/org.x")));
  ASSERT_TRUE(launchd_whole.OnPath(dir_.File("launch-x/org.y:0")));
  ASSERT_TRUE(compositor.OnPath(dir_.File("wayland-abs")));
  ASSERT_TRUE(compositor_default.OnPath(dir_.File("run/wayland-0")));
  std::vector<std::unique_ptr<FakeServer>> servers;
  for (Listener* x : {&abstract, &tcp, &tcp6, &launchd, &launchd_whole}) {
    if (x->fd() >= 0) servers.push_back(std::make_unique<FakeServer>(*x, InPieces(XSuccess()), true));
  }
  for (Listener* w : {&compositor, &compositor_default}) {
    servers.push_back(std::make_unique<FakeServer>(*w, InPieces(WaylandDone()), true));
  }
  const std::string number = local.substr(1);
  const std::string tcp_number = tcp_display.substr(tcp_display.rfind(':') + 1);
  // Past the last port: 6000 + this wraps round to the listener's port.
  const std::string wrapping = std::to_string(65536 - 6000 + 6000 + std::stoi(tcp_number));
  struct Case {
    std::string label;
    std::map<std::string, std::optional<std::string>> env;
    bool reachable;
    std::string why_not;
  };
  const std::string run = dir_.File("run");
  const std::vector<Case> cases = {
      {"the local socket", {{"DISPLAY", local}}, true, ""},
      {"unix:N", {{"DISPLAY", "unix:" + number}}, true, ""},
      {"unix/host:N is the local socket whatever the host", {{"DISPLAY", "unix/elsewhere.invalid:" + number}}, true, ""},
      {"with a screen", {{"DISPLAY", local + ".0"}}, true, ""},
      {"TCP", {{"DISPLAY", tcp_display}}, true, ""},
      {"tcp/host:N", {{"DISPLAY", "tcp/" + tcp_display}}, true, ""},
      {"a protocol that is neither", {{"DISPLAY", "decnet/" + tcp_display}}, false,
       "no display (no X server answers at DISPLAY=decnet/" + tcp_display + ")"},
      {"a number past the last TCP port", {{"DISPLAY", "127.0.0.1:" + wrapping}}, false,
       "no display (no X server answers at DISPLAY=127.0.0.1:" + wrapping + ")"},
      {"a socket's path", {{"DISPLAY", dir_.File("launch-x/org.x") + ":0"}}, true, ""},
      {"a socket's path that ends in the number", {{"DISPLAY", dir_.File("launch-x/org.y:0")}}, true, ""},
      {"a compositor by absolute path", {{"WAYLAND_DISPLAY", dir_.File("wayland-abs")}, {"XDG_RUNTIME_DIR", run}}, true, ""},
      {"a compositor by name without XDG_RUNTIME_DIR",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", ""}},
       false,
       "no display (WAYLAND_DISPLAY=wayland-0 names no path and XDG_RUNTIME_DIR is not set)"},
      {"wayland-0 when SDL is told to use Wayland", {{"SDL_VIDEODRIVER", "wayland"}, {"XDG_RUNTIME_DIR", run}}, true, ""},
      {"no wayland-0 unless SDL is told so", {{"XDG_RUNTIME_DIR", run}}, false,
       "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      {"wayland-0 where there is none", {{"SDL_VIDEODRIVER", "wayland"}, {"XDG_RUNTIME_DIR", dir_.File("empty")}}, false,
       "no display (no compositor answers at WAYLAND_DISPLAY=wayland-0)"},
  };
  std::vector<Case> all = cases;
  if (ipv6) all.push_back({"[::1]:N", {{"DISPLAY", tcp6_display}}, true, ""});
  for (const Case& c : all) {
    SCOPED_TRACE(c.label);
    auto env = NoDisplay();
    for (const auto& [name, value] : c.env) env[name] = value;
    ScopedEnvironment scoped(env);
    std::string why_not;
    const auto start = Clock::now();
    EXPECT_EQ(frontends::DisplayReachable(why_not), c.reachable) << why_not;
    EXPECT_EQ(why_not, c.why_not);
    EXPECT_LT(Clock::now() - start, kFallbackBound);
  }
}

// An Xauthority entry: family, address, display number, name, data.
std::string XauthEntry(uint16_t family, const std::string& address, const std::string& number,
                       const std::string& name, const std::string& data) {
  auto counted = [](const std::string& s) {
    return std::string{static_cast<char>(s.size() >> 8), static_cast<char>(s.size() & 0xFF)} + s;
  };
  return std::string{static_cast<char>(family >> 8), static_cast<char>(family & 0xFF)} + counted(address) +
         counted(number) + counted(name) + counted(data);
}

// The probe shows the server the cookie Xlib would show (from XAUTHORITY or
// ~/.Xauthority, for this host and display number), so that a refusal it meets
// is the one the window would meet.
TEST_F(DisplayProbeTest, TheProbeShowsTheCookieXlibWouldAndTrustsOnlyTheRefusalOfThatOne) {
  Listener abstract, tcp;
  std::string local, tcp_display;
  ASSERT_TRUE(abstract.OnLocalXDisplay(local));
  ASSERT_TRUE(tcp.OnTcpXDisplay(tcp_display));
  const std::string good(16, '\x5A');
  const auto answer = [&](const std::string& request) {
    return std::vector<Piece>{{request.find(good) != std::string::npos ? XSuccess() : XRefusal("No protocol specified\n")}};
  };
  Listener path;
  ASSERT_TRUE(path.OnPath(dir_.File("org.x")));
  FakeServer x_local(abstract, {}, false, answer), x_tcp(tcp, {}, false, answer), x_path(path, {}, false, answer);
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string number = local.substr(1), tcp_number = tcp_display.substr(tcp_display.rfind(':') + 1);
  const std::string magic = "MIT-MAGIC-COOKIE-1";
  constexpr uint16_t kLocal = 256, kWild = 65535;
  struct Case {
    std::string label;
    std::string display;
    std::string file;
    bool in_home;
    bool reachable;
  };
  const Case cases[] = {
      {"this host and number", local, XauthEntry(kLocal, host, number, magic, good), false, true},
      {"in ~/.Xauthority", local, XauthEntry(kLocal, host, number, magic, good), true, true},
      {"another number's first", local,
       XauthEntry(kLocal, host, "1" + number, magic, std::string(16, 'x')) + XauthEntry(kLocal, host, number, magic, good),
       false, true},
      {"only another number's", local, XauthEntry(kLocal, host, "1" + number, magic, good), false, false},
      {"only another host's", local, XauthEntry(kLocal, std::string(host) + "x", number, magic, good), false, false},
      {"any host, any number", local, XauthEntry(kWild, "", "", magic, good), false, true},
      {"a cookie the probe cannot show", local, XauthEntry(kLocal, host, number, "XDM-AUTHORIZATION-1", good), false, true},
      {"none", local, "", false, false},
      {"the loopback address is this host", tcp_display, XauthEntry(kLocal, host, tcp_number, magic, good), false, true},
      {"a socket's path, with the number after it", dir_.File("org.x") + ":5",
       XauthEntry(kLocal, host, "4", magic, std::string(16, 'x')) + XauthEntry(kLocal, host, "5", magic, good), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::create_directories(dir_.File("home"));
    std::ofstream(dir_.File(c.in_home ? "home/.Xauthority" : "xauth"), std::ios::binary) << c.file;
    auto env = NoDisplay();
    env["DISPLAY"] = c.display;
    env["HOME"] = dir_.File("home");
    env["XAUTHORITY"] = c.in_home ? std::nullopt : std::optional<std::string>(dir_.File("xauth"));
    ScopedEnvironment scoped(env);
    std::string why_not;
    EXPECT_EQ(frontends::DisplayReachable(why_not), c.reachable);
    if (!c.reachable) {
      EXPECT_EQ(why_not, "the X server refused the connection: No protocol specified (DISPLAY=" + c.display + ")");
    }
    std::filesystem::remove(dir_.File("home/.Xauthority"));
    std::filesystem::remove(dir_.File("xauth"));
  }
}

// A real X server that lets in only clients with its cookie: the probe shows it
// the cookie of XAUTHORITY, so the right one opens the window and a wrong one
// or none is the server's refusal, in one line with its reason.
TEST_F(DisplayProbeTest, ARealServerThatRefusesTheClientsCookieIsOneLine) {
  if (!windowtest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  constexpr uint16_t kWild = 65535;
  const std::string magic = "MIT-MAGIC-COOKIE-1";
  std::ofstream(dir_.File("good"), std::ios::binary) << XauthEntry(kWild, "", "", magic, std::string(16, '\x11'));
  std::ofstream(dir_.File("wrong"), std::ios::binary) << XauthEntry(kWild, "", "", magic, std::string(16, '\x22'));
  windowtest::XServerOptions options;
  options.width = 640;
  options.height = 480;
  options.authority = dir_.File("good");
  std::unique_ptr<windowtest::XServer> server;
  {
    ScopedEnvironment scoped({{"XAUTHORITY", dir_.File("good")}});
    server = std::make_unique<windowtest::XServer>(options);
  }
  ASSERT_TRUE(server->ok()) << server->error();
  struct Case {
    const char* label;
    std::string authority;
    std::string line;  // empty: the window opens
  };
  const Case cases[] = {
      {"the server's cookie", dir_.File("good"), ""},
      {"another cookie", dir_.File("wrong"),
       "pcxview: window: the X server refused the connection: Invalid MIT-MAGIC-COOKIE-1 key (DISPLAY=" +
           server->name() + ")\n"},
      {"no cookie", dir_.File("none"),
       "pcxview: window: the X server refused the connection: Authorization required, but no authorization "
       "protocol specified (DISPLAY=" + server->name() +
           ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.line.empty()) {
      auto env = NoDisplay();
      env["DISPLAY"] = server->name();
      env["XAUTHORITY"] = c.authority;
      ScopedEnvironment scoped(env);
      std::string why_not;
      EXPECT_TRUE(frontends::DisplayReachable(why_not)) << why_not;
      continue;
    }
    EXPECT_EQ(Run("DISPLAY=" + server->name() + " XAUTHORITY=" + Quote(c.authority)), 0);
    EXPECT_EQ(errors_, c.line);
    EXPECT_LT(elapsed_, kFallbackBound) << Seconds(elapsed_) << " s";
  }
}

// pcxview-window trusts pcxview's probe only for the display it was made for;
// the mark is gone once read.
TEST(DisplayProbeMarkTest, TheMarkCountsOnlyForTheDisplayItWasMadeFor) {
  struct Case {
    std::string label;
    std::map<std::string, std::optional<std::string>> changed;
    bool trusted;
  };
  const Case cases[] = {
      {"the same display", {}, true},
      {"another DISPLAY", {{"DISPLAY", ":2"}}, false},
      {"DISPLAY unset", {{"DISPLAY", std::nullopt}}, false},
      {"another WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", "wayland-2"}}, false},
      {"another SDL_VIDEODRIVER", {{"SDL_VIDEODRIVER", "wayland"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnvironment scoped({{"DISPLAY", ":1"},
                              {"WAYLAND_DISPLAY", "wayland-1"},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"PCXVIEW_PROBED_DISPLAY", std::nullopt}});
    frontends::PassDisplayProbe();
    ScopedEnvironment changed(c.changed);
    EXPECT_EQ(frontends::TakeDisplayProbe(), c.trusted);
    EXPECT_EQ(std::getenv("PCXVIEW_PROBED_DISPLAY"), nullptr);
    EXPECT_FALSE(frontends::TakeDisplayProbe()) << "a mark read twice";
  }
  // A mark another display left.
  ScopedEnvironment scoped({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt},
                            {"PCXVIEW_PROBED_DISPLAY", "DISPLAY=:3\nWAYLAND_DISPLAY=\nSDL_VIDEODRIVER="}});
  EXPECT_FALSE(frontends::TakeDisplayProbe());
}

// The window asked for by name, and pcxview-window started by hand (it asks
// itself), meet a half answer in the same half second: one line, then no usable
// front end (64), or the next one.
TEST_F(DisplayProbeTest, AHalfAnswerCostsHalfASecondHoweverTheWindowIsAskedFor) {
  Listener listener;
  std::string display;
  ASSERT_TRUE(listener.OnLocalXDisplay(display));
  FakeServer server(listener, {{"\x01"}}, true);
  const std::string line =
      "pcxview: window: no display (the X server at DISPLAY=" + display + " began to answer but did not finish within 500 ms)\n";
  const std::string window_program = (std::filesystem::path(PCXVIEW_BINARY).parent_path() / "pcxview-window").string();
  struct Case {
    const char* label;
    std::string env, program;
    int exit_code;
  };
  const Case cases[] = {
      {"PCXVIEW_DISPLAY=window", "PCXVIEW_DISPLAY=window DISPLAY=" + display, PCXVIEW_BINARY, 64},
      {"pcxview-window by hand", "DISPLAY=" + display, window_program, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!std::filesystem::exists(c.program)) GTEST_SKIP() << c.program << " is not built";
    EXPECT_EQ(Run(c.env, "", c.program), c.exit_code);
    EXPECT_EQ(errors_.substr(0, line.size()), line);
    EXPECT_LT(elapsed_, kFallbackBound) << Seconds(elapsed_) << " s";
  }
}

// A host name whose DNS server never answers (in a network namespace of its own,
// the name server's address is routed to nowhere): the look-up is abandoned at the
// probe's deadline. One whose name server says at once that there is no such
// name (none listens on the namespace's loopback) is not known.
TEST_F(DisplayProbeTest, AHostNameThatCannotBeLookedUpIsNoDisplay) {
  if (std::system("command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unshare or ip is not installed";
  }
  struct Case {
    const char* label;
    const char* resolv_conf;
    const char* line;
  };
  const Case cases[] = {
      {"a name server that never answers", "nameserver 10.9.9.2\noptions timeout:5 attempts:2\n",
       "pcxview: window: no display (the host of DISPLAY=nowhere.invalid:0 was not found within 500 ms)\n"},
      {"a name server that is not there", "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n",
       "pcxview: window: no display (the host of DISPLAY=nowhere.invalid:0 is not known)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(dir_.File("resolv.conf")) << c.resolv_conf;
    // No hosts file either: the name server alone says what the name is.
    std::ofstream(dir_.File("hosts")) << "";
    const std::string isolate =
        "unshare -rmn sh -c " + Quote("ip link set lo up && ip route add 10.9.9.0/24 dev lo && mount --bind " +
                                      Quote(dir_.File("resolv.conf")) + " /etc/resolv.conf && mount --bind " +
                                      Quote(dir_.File("hosts")) + " /etc/hosts || exit 77; eval \"$0\"");
    if (testsupport::RunCommand(isolate + " true").status != 0) {
      GTEST_SKIP() << "no network namespace can be made here";
    }
    EXPECT_EQ(Run("DISPLAY=nowhere.invalid:0", isolate), 0);
    EXPECT_EQ(errors_, c.line);
    EXPECT_LT(elapsed_, kFallbackBound) << Seconds(elapsed_) << " s";
  }
}

}  // namespace
