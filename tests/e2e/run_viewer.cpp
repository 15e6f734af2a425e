#include "run_viewer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace e2e {
namespace {

// A run that takes longer has hung: the child is stopped by SIGALRM.
constexpr unsigned kTimeoutSeconds = 120;

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("PCXVIEW_", 0) != 0) out.emplace_back(*e);
  }
  if (!env.count("PCXVIEW_DISPLAY")) out.emplace_back("PCXVIEW_DISPLAY=headless");
  // Only the run's own directory holds files, unless the test names a data folder.
  if (!env.count("PCXVIEW_DATA_DIR")) out.emplace_back("PCXVIEW_DATA_DIR=");
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void RunChild(const std::string& directory, const std::string& stdout_path, const std::string& stderr_path,
                           const RunOptions& options, std::vector<char*>& argv, std::vector<char*>& envp) {
  const std::string& out_path = options.standard_output_path.empty() ? stdout_path : options.standard_output_path;
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = open("/dev/null", O_RDWR);
  if (out < 0 || err < 0 || null < 0 || chdir(directory.c_str()) != 0) _exit(127);
  dup2(null, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (options.standard_error == RunOptions::Stderr::Closed) close(STDERR_FILENO);
  if (options.standard_input_closed) close(STDIN_FILENO);
  if (options.standard_output_closed) close(STDOUT_FILENO);
  if (options.standard_output_broken_pipe) {
    int ends[2];
    if (pipe(ends) != 0) _exit(127);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
  }
  if (options.standard_error == RunOptions::Stderr::BrokenPipe) {
    int ends[2];
    if (pipe(ends) != 0) _exit(127);
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
  }
  if (options.max_file_bytes >= 0) {
    // A write past the limit then fails with EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.max_file_bytes), static_cast<rlim_t>(options.max_file_bytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  alarm(kTimeoutSeconds);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

std::string TakeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  return text;
}

}  // namespace

RunResult RunViewer(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env, const RunOptions& options) {
  std::vector<std::string> args{PCXVIEW_BINARY};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = ChildEnvironment(env);
  std::vector<char*> argv = Pointers(args), envp = Pointers(environment);
  const std::string stdout_path = directory + "/.stdout", stderr_path = directory + "/.stderr";
  RunResult result;
  const pid_t pid = fork();
  if (pid == 0) RunChild(directory, stdout_path, stderr_path, options, argv, envp);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.standard_output = TakeFile(stdout_path);
  result.standard_error = TakeFile(stderr_path);
  return result;
}

::testing::AssertionResult CopyAssetSprite(const std::string& directory) {
  const std::filesystem::path sprite = std::filesystem::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx";
  std::error_code error;
  std::filesystem::copy_file(sprite, std::filesystem::path(directory) / "F1_Aide.pcx", error);
  if (error) return ::testing::AssertionFailure() << sprite << ": " << error.message() << " (build pcxview_assets)";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
