#pragma once
// What the tests make of the host that differs between POSIX and Windows: names
// that are not regular files, who may read what, the environment.
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

#ifdef _WIN32
namespace testsupport {
inline constexpr bool kWindowsHost = true;
// A folder of Windows holds no FIFO: false.
inline bool MakeFifo(const std::string&) { return false; }
// A name in a folder that is not a regular file and would block a reader: the NUL
// device, which Windows opens under that name in any folder.
inline std::string MakeBlockingName(const TempDir& dir) { return dir.File("NUL"); }
// The C runtime has no file mode that keeps its owner from reading.
inline bool ReadsEveryFile() { return true; }
// Sets the variable (an empty value too) or, with nullptr, removes it.
inline void SetEnv(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
// No file size limit stands for a full disk on Windows.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(long) {}
  bool ok() const { return false; }
};
}  // namespace testsupport
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
namespace testsupport {
inline constexpr bool kWindowsHost = false;
inline bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }
// A FIFO without a writer.
inline std::string MakeBlockingName(const TempDir& dir) {
  const std::string path = dir.File("fifo");
  return MakeFifo(path) ? path : "";
}
inline bool ReadsEveryFile() { return geteuid() == 0; }
inline void SetEnv(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}
// Lowers this process's file size limit for the life of a test, as a full disk
// would stop a write (EFBIG rather than ENOSPC).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(long bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool ok_ = false;
};

}  // namespace testsupport
#endif
