#pragma once
// Shell commands for tests that drive the real binary through tmux, an installed
// tree or a whole pipeline.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

// `text` as one single-quoted shell word.
inline std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct CommandResult {
  int status = -1;  // the exit code, or -1 when the command did not exit
  std::string output;
};

// Runs `command` with sh and collects its standard output.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

}  // namespace testsupport
