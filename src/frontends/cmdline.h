#pragma once
// pcxview's own options, read before the program starts: --help, -h and --version
// print and end; "--" makes what follows file names whatever they look like. Every
// other argument is passed to the program, which takes the first as its file name.
#include <optional>
#include <string>
#include <vector>

namespace frontends {

struct CommandLineInfo {
  const char* version;                      // printed by --version
  std::vector<std::string> data_directories;  // named by --help
};

// The program's arguments (argv[1..] without the options), or the exit code when
// an option was answered on standard output.
std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLineInfo& info,
                                   std::vector<std::string>& arguments);

}  // namespace frontends
