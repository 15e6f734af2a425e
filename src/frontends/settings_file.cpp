/*
 * Reads a bounded settings file in one call, telling an absent file from an unreadable one through
 * the result's reason text.
 */
#include "frontends/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frontends {

SettingsText ReadSettingsFile(const std::string& path, size_t most_bytes) {
  SettingsText result;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR, where a parent in the path is not a folder, counts as absent too, so no reason is
    // given.
    if (errno != ENOENT && errno != ENOTDIR) result.why = std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    result.why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    result.why = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
  } else {
    // A longer file is cut at the limit without an error: with most_bytes 4096, a 5000-byte file
    // yields its first 4096.
    result.text.resize(most_bytes);
    size_t got = 0;
    while (got < most_bytes) {
      const ssize_t n = read(fd, result.text.data() + got, most_bytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.why = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    result.text.resize(got);
    // An empty file still counts as found; a read error drops the bytes already read.
    result.found = result.why.empty();
    if (!result.found) result.text.clear();
  }
  close(fd);
  return result;
}

}  // namespace frontends
