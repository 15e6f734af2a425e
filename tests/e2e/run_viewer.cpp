/*
 * Runs the viewer binary as a child process in a test's directory and reports its exit code or
 * signal and what it wrote. The parent builds the arguments and environment before forking; the
 * child redirects its streams, applies the options and execs, while the parent waits and then
 * collects the two capture files. Those files have fixed names inside the directory, so runs
 * sharing a directory must follow one another.
 */
#include "run_viewer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

// Settings of the program itself are dropped from the inherited environment, so a variable set in
// the developer's shell cannot change a test. The two defaults are added only where `env` does not
// name them.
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

// The pointers lead into the strings' own buffers: `strings` must stay alive and unchanged until
// execve, which needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct User {
  uid_t uid = 0;
  gid_t gid = 0;
  bool found = false;
};

// The ids are copied out because getpwnam's entry may be overwritten by a later call.
User Nobody() {
  const passwd* entry = getpwnam("nobody");
  if (!entry) return {};
  return {entry->pw_uid, entry->pw_gid, true};
}

// The build tree may be where nobody cannot reach (a home folder): nobody runs a
// copy of the binary from a folder of its own, made once and removed at the end.
class BinaryCopy {
 public:
  BinaryCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pcxview-nobody-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    // Set before the copy is tried, so the destructor removes the folder even when copying fails.
    folder_ = pattern;
    std::error_code error;
    const std::filesystem::path copy = std::filesystem::path(folder_) / "pcxview";
    std::filesystem::copy_file(PCXVIEW_BINARY, copy, error);
    // mkdtemp makes the folder with mode 0700, which would keep nobody out.
    std::filesystem::permissions(folder_, std::filesystem::perms(0755), error);
    std::filesystem::permissions(copy, std::filesystem::perms(0755), error);
    if (!error) path_ = copy.string();
  }
  ~BinaryCopy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

// The copy is made on the first call, in the parent. Forked children leave by execve or _exit,
// neither of which runs static destructors, so only the parent removes it.
const std::string& NobodysBinary() {
  static const BinaryCopy copy;
  return copy.path();
}

[[noreturn]] void RunChild(const std::string& directory, const std::string& stdout_path, const std::string& stderr_path,
                           const RunOptions& options, const User& user, std::vector<char*>& argv,
                           std::vector<char*>& envp) {
  const std::string& out_path = options.standard_output_path.empty() ? stdout_path : options.standard_output_path;
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = open("/dev/null", O_RDWR);
  // The capture files are opened before the change of directory and of user, so their paths
  // resolve as the caller gave them and nobody needs no right to create them.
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
    // With its one reader closed, a write to the pipe raises SIGPIPE, or fails with EPIPE if that
    // signal is ignored.
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
  }
  if (options.standard_error == RunOptions::Stderr::BrokenPipe) {
    int ends[2];
    if (pipe(ends) != 0) _exit(127);
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    // An ignored signal stays ignored across execve; this gives the binary the default action
    // whatever the test runner had set.
    signal(SIGPIPE, SIG_DFL);
  }
  if (options.max_file_bytes >= 0) {
    // A write past the limit then fails with EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    // The limit also holds for the capture files. With 4096, a file can grow to 4096 bytes and no
    // further.
    const rlimit limit{static_cast<rlim_t>(options.max_file_bytes), static_cast<rlim_t>(options.max_file_bytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (options.as_nobody) {
    // Groups go first: once the user id is no longer root's, the process may not change them.
    if (!user.found || setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
        setresuid(user.uid, user.uid, user.uid) != 0) {
      _exit(127);
    }
  }
  // A pending alarm survives execve, so it times the viewer itself.
  alarm(kTimeoutSeconds);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// A file that cannot be opened gives empty text. Removing it keeps the captures out of tests that
// list the directory.
std::string TakeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  return text;
}

}  // namespace

RunResult RunViewer(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env, const RunOptions& options) {
  std::vector<std::string> args{options.as_nobody ? NobodysBinary() : std::string(PCXVIEW_BINARY)};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = ChildEnvironment(env);
  std::vector<char*> argv = Pointers(args), envp = Pointers(environment);
  const std::string stdout_path = directory + "/.stdout", stderr_path = directory + "/.stderr";
  RunResult result;
  const User user = options.as_nobody ? Nobody() : User{};
  const pid_t pid = fork();
  if (pid == 0) RunChild(directory, stdout_path, stderr_path, options, user, argv, envp);
  int status = 0;
  // If the fork or the wait fails, the result keeps its defaults.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.standard_output = TakeFile(stdout_path);
  result.standard_error = TakeFile(stderr_path);
  return result;
}

bool CanRunAsNobody() {
  if (geteuid() != 0 || !Nobody().found || NobodysBinary().empty()) return false;
  // The copy and the temporary folder the tests work in must be reachable by nobody.
  const User user = Nobody();
  const std::string binary = NobodysBinary(), temporary = std::filesystem::temp_directory_path().string();
  const pid_t pid = fork();
  // Giving up root cannot be undone, so a child tries it and answers by its exit code.
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
        setresuid(user.uid, user.uid, user.uid) != 0) {
      _exit(1);
    }
    // access checks the real user id, which setresuid has changed too.
    _exit(access(binary.c_str(), X_OK) == 0 && access(temporary.c_str(), W_OK | X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

::testing::AssertionResult CopyAssetSprite(const std::string& directory) {
  const std::filesystem::path sprite = std::filesystem::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx";
  std::error_code error;
  // copy_file without an overwrite option fails if the sprite is already there.
  std::filesystem::copy_file(sprite, std::filesystem::path(directory) / "F1_Aide.pcx", error);
  if (error) return ::testing::AssertionFailure() << sprite << ": " << error.message() << " (build pcxview_assets)";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
