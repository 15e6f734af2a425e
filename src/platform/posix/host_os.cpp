#include "platform/host_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

namespace platform::os {

// Looks before it opens: a device or a pipe is never opened, so naming one cannot
// block or disturb it; the descriptor is checked to be the file that was looked at.
int OpenRegularFile(const std::string& path, int64_t most_bytes, int& fd, int64_t& size) {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) return errno;
  if (!S_ISREG(named.st_mode) || named.st_size > most_bytes) return EACCES;
  fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    close(fd);
    return EACCES;
  }
  size = opened.st_size;
  return 0;
}

int PathStatus(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? 0 : errno;
}

bool ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return true;
}

// Its mode what the umask leaves of 0666, as for any file the user makes.
int CreateNewFile(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int ReplaceWith(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }

int RemoveFile(const std::string& path) { return unlink(path.c_str()); }

int WriteFailure(int c_errno) { return c_errno; }

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n <= 0 ? std::string() : std::string(path, static_cast<size_t>(n));
}

long ProcessId() { return static_cast<long>(getpid()); }

bool LocalTime(std::time_t when, std::tm& local) { return localtime_r(&when, &local) != nullptr; }

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool OpenClosedStandardStreams(bool (&closed)[3]) {
  for (int fd = 0; fd < 3; ++fd) {
    closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    // The lowest free number: this one, as those below it are open.
    if (closed[fd] && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

void PrepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform::os
