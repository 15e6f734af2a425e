// The real binary on a terminal whose TERM says it cannot place the cursor: the
// terminal front end says so, and the headless run that follows says why nothing
// is shown without claiming that standard input and output are not terminals.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture_pictures.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

struct PtyRun {
  int exit_code = -1;
  std::string output;  // everything written to the terminal
};

// pcxview pic.pcx on a new pseudo-terminal (its standard input, output and error),
// no display named, TERM set to `term`.
PtyRun RunOnPty(const std::string& directory, const std::string& term) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool dropped = entry.rfind("PCXVIEW_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
                         entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
                         entry.rfind("TERM=", 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  env.push_back("TERM=" + term);
  env.push_back("PCXVIEW_DATA_DIR=");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = PCXVIEW_BINARY, picture = "pic.pcx";
  char* argv[] = {program.data(), picture.data(), nullptr};

  PtyRun run;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    alarm(60);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (char buffer[4096]; std::chrono::steady_clock::now() < until;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child and its terminal are gone
    run.output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  close(master);
  return run;
}

TEST(DumbTerminalTest, TermDumbOnARealTerminalSaysWhyTheTerminalIsNotUsed) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WritePcx(dir.File("pic.pcx"), testsupport::MakeTestPicture()));
  ASSERT_TRUE(testsupport::WritePcx(dir.File("F1_Aide.pcx"),
                                    testsupport::MakeSpritePicture(16, 8, std::vector<uint8_t>(16 * 8, 15))));
  const PtyRun run = RunOnPty(dir.path().string(), "dumb");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "pcxview: terminal: TERM=dumb: a terminal of that type cannot place the cursor (TERM names the "
            "terminal's type)\r\n"
            "pcxview: headless: nothing is shown: there is no display and the terminal cannot be used "
            "(PCXVIEW_DISPLAY chooses a front end)\r\n");
}

}  // namespace
