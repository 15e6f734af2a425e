// The window started with standard error closed (2>&-): pcxview puts the stream on
// /dev/null before it connects, so the X connection never takes its number and
// the "screenshot saved" lines of Ctrl+F5 go nowhere instead of into the X stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_pictures.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "x_session.h"

extern char** environ;

namespace windowtest {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 20s;
constexpr auto kEventTimeout = 10s;

// The real binary on `display` in `directory`, standard input and output on
// /dev/null and standard error closed; the test's own PCXVIEW_, SDL_ and display
// variables are left out, as for the other window tests.
pid_t StartWithStandardErrorClosed(const std::string& directory, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& env) {
  std::vector<std::string> args{PCXVIEW_BINARY};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment;
  std::string asan = "detect_leaks=0";
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = entry.substr(13) + ":detect_leaks=0";
    } else if (entry.rfind("PCXVIEW_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
               entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("SDL_", 0) != 0) {
      environment.push_back(entry);
    }
  }
  environment.push_back("ASAN_OPTIONS=" + asan);
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : environment) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(STDERR_FILENO);
    // Nothing but the standard streams is handed down.
    if (null > STDERR_FILENO) close(null);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The exit code, or nullopt when the process has not ended in time (it is then killed).
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  for (const auto deadline = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) files.push_back(entry.path());
  return files;
}

TEST(ClosedStreamsTest, WithStandardErrorClosedThreeCtrlF5GiveThreeShotsAndEscEndsTheRun) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  XServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WritePcx(dir.File("pic.pcx"), testsupport::MakeTestPicture()));
  const pcxtool::Picture sprite = testsupport::MakeSpritePicture(16, 8, std::vector<uint8_t>(16 * 8, 15));
  ASSERT_TRUE(testsupport::WritePcx(dir.File("F1_Aide.pcx"), sprite));
  const std::filesystem::path shots = dir.path() / "shots";
  ASSERT_TRUE(std::filesystem::create_directory(shots));

  const pid_t pid = StartWithStandardErrorClosed(
      dir.path().string(), {"pic.pcx"},
      {{"DISPLAY", server.name()}, {"XDG_PICTURES_DIR", shots.string()}, {"PCXVIEW_TIME", "12:00:00.00"}});
  ASSERT_GT(pid, 0);
  std::optional<unsigned long> window;
  for (const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
       std::chrono::steady_clock::now() < deadline && !(window && server.Capture(*window).width > 0);
       std::this_thread::sleep_for(30ms)) {
    window = server.WaitForWindow("pcxview", kStartTimeout);
  }
  ASSERT_TRUE(window) << "no window";
  for (size_t taken = 1; taken <= 3; ++taken) {
    SCOPED_TRACE("Ctrl+F5 number " + std::to_string(taken));
    server.Focus(*window);
    ASSERT_TRUE(XdoTool(server.name(), {"key", "ctrl+F5"}));
    // Each shot is there before the next key: none can stand for another.
    for (const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
         FilesIn(shots).size() < taken && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(30ms)) {
    }
    ASSERT_EQ(FilesIn(shots).size(), taken);
  }
  server.Focus(*window);
  ASSERT_TRUE(XdoTool(server.name(), {"key", "Escape"}));
  EXPECT_EQ(WaitForExit(pid, kEventTimeout), std::optional<int>(0));
  for (const std::filesystem::path& file : FilesIn(shots)) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(file.extension(), ".png");
    frontends::RgbImage image;
    std::string error;
    ASSERT_TRUE(testsupport::ReadStoredPng(file.string(), image, error)) << error;
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
  }
}

}  // namespace
}  // namespace windowtest
