// A display server that takes the connection but never answers (stopped,
// deadlocked, or no display server at all), and a remote DISPLAY whose host name
// cannot be looked up in time, cost at most the probe's half second: one line
// says why, and the next front end (headless here) runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_pictures.h"
#include "support/shell.h"
#include "support/temp_dir.h"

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
  int Run(const std::string& env, const std::string& wrapper = "") {
    const std::string command = "cd " + Quote(dir_.path().string()) +
                                " && exec timeout 10 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u PCXVIEW_DISPLAY "
                                "-u PCXVIEW_SCRIPT \"ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                                "XDG_RUNTIME_DIR=" +
                                Quote(dir_.path().string()) + " " + env + " " + Quote(PCXVIEW_BINARY) +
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

// Only the first connection is answered (with a refusal, which still is an X
// server answering); later ones are closed at once. pcxview's probe takes the
// answer, and pcxview-window, told so, goes straight to SDL, whose own connection
// is then closed: the line is SDL's, not a second probe's.
TEST_F(DisplayProbeTest, TheDisplayIsProbedOncePerStart) {
  Listener server;
  std::string display;
  ASSERT_TRUE(server.OnLocalXDisplay(display));
  std::atomic<int> connections = 0;
  std::thread serve([&] {
    for (;;) {
      const int client = accept(server.fd(), nullptr, nullptr);
      if (client < 0) return;
      if (connections++ == 0) {
        char request[12];
        if (recv(client, request, sizeof request, MSG_WAITALL) == sizeof request) {
          // Failed, a 4-byte reason, protocol 11.0, one more 4-byte unit: "nope".
          const char refusal[12] = {0, 4, 11, 0, 0, 0, 1, 0, 'n', 'o', 'p', 'e'};
          (void)!send(client, refusal, sizeof refusal, MSG_NOSIGNAL);
        }
      }
      close(client);
    }
  });
  EXPECT_EQ(Run("SDL_VIDEODRIVER=x11 DISPLAY=" + display), 0);
  shutdown(server.fd(), SHUT_RDWR);
  serve.join();
  EXPECT_EQ(errors_.rfind("pcxview: window: ", 0), 0u) << errors_;
  EXPECT_EQ(errors_.find("no display"), std::string::npos) << errors_;
  EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 1) << errors_;
  EXPECT_GE(connections.load(), 2) << "SDL connected after the probe";
}

// A host name whose DNS server never answers (in a network namespace of its own,
// the name server's address is routed to nowhere): the look-up is abandoned at the
// probe's deadline.
TEST_F(DisplayProbeTest, AHostNameThatCannotBeLookedUpInTimeIsNoDisplay) {
  if (std::system("command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unshare or ip is not installed";
  }
  std::ofstream(dir_.File("resolv.conf")) << "nameserver 10.9.9.2\noptions timeout:5 attempts:2\n";
  const std::string isolate = "unshare -rmn sh -c " +
                              Quote("ip link set lo up && ip route add 10.9.9.0/24 dev lo && mount --bind " +
                                    Quote(dir_.File("resolv.conf")) + " /etc/resolv.conf || exit 77; eval \"$0\"");
  if (testsupport::RunCommand(isolate + " true").status != 0) {
    GTEST_SKIP() << "no network namespace can be made here";
  }
  EXPECT_EQ(Run("DISPLAY=nowhere.invalid:0", isolate), 0);
  EXPECT_EQ(errors_, "pcxview: window: no display (the host of DISPLAY=nowhere.invalid:0 was not found within 500 ms)\n");
  EXPECT_LT(elapsed_, kFallbackBound) << Seconds(elapsed_) << " s";
}

}  // namespace
