#include "frontends/shot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>  // renameat2, rename
#include <cstring>
#include <string>
#include <vector>

namespace frontends {
namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMostLinks = 40;

enum class Kind { Missing, Regular, Special };

struct Target {
  const ShotFile* file = nullptr;
  std::string path;       // after symbolic links
  Kind kind = Kind::Missing;
  mode_t mode = 0;        // of what is there
  std::string temporary;  // written beside `path`, not yet in its place
  dev_t device = 0;       // of what is there, then of the file this module wrote
  ino_t inode = 0;
  bool swapped = false;   // in place; `temporary` now holds the file it replaced
  bool placed = false;    // in place of no file, or renamed over one
  int error = 0;          // why WriteNew failed
};

bool Fail(ShotFileError& error, const ShotFile& file, const std::string& why) {
  error = {file.path, why};
  return false;
}

bool FailErrno(ShotFileError& error, const ShotFile& file, int code) {
  return Fail(error, file, std::strerror(code));
}

// Follows symbolic links from `path` to what they name, as the kernel would when
// opening it: a relative link is read from the folder that holds it.
int Resolve(const std::string& path, Target& target) {
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) return errno;
      target.path = at;
      target.kind = Kind::Missing;
      return 0;
    }
    if (!S_ISLNK(info.st_mode)) {
      target.path = at;
      target.mode = info.st_mode;
      target.device = info.st_dev;
      target.inode = info.st_ino;
      target.kind = S_ISREG(info.st_mode) ? Kind::Regular : Kind::Special;
      return 0;
    }
    if (links == kMostLinks) return ELOOP;
    char link[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), link, sizeof link);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    if (static_cast<size_t>(n) == sizeof link) return ENAMETOOLONG;
    const std::string to(link, static_cast<size_t>(n));
    const size_t slash = at.rfind('/');
    at = to.front() == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
  }
}

const char* KindOfSpecial(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes and closes fd, keeping the first error in errno: a full disk may show
// only at the close.
bool WriteAndClose(int fd, const std::vector<uint8_t>& bytes, Target* target) {
  bool ok = WriteAll(fd, bytes);
  int error = ok ? 0 : errno;
  struct stat info {};
  if (target && fstat(fd, &info) == 0) {
    target->device = info.st_dev;
    target->inode = info.st_ino;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  errno = error;
  return ok;
}

// Where it is ours still (the same file this module wrote), removes it.
void RemoveOurs(const std::string& path, const Target& target) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == target.device &&
      info.st_ino == target.inode) {
    unlink(path.c_str());
  }
}

// A name of this process's own beside the target, created with O_EXCL so that it is
// never another's file, its mode what the umask leaves of 0666 as for any file the
// user makes.
int CreateTemporary(Target& target) {
  static unsigned count = 0;
  for (int tries = 0; tries < 100; ++tries) {
    target.temporary = target.path + "." + std::to_string(getpid()) + "-" + std::to_string(count++);
    const int fd = open(target.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool RenameUnsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

// A file that is there already is swapped out and then removed rather than
// renamed over: ext4 writes a file renamed over another out to the disk at once,
// which costs a shot more than making it. The swap also lets a pair be put back
// as it was when its second file cannot go in.
int PutInPlace(Target& target) {
#ifdef RENAME_EXCHANGE
  if (target.kind == Kind::Regular) {
    if (renameat2(AT_FDCWD, target.temporary.c_str(), AT_FDCWD, target.path.c_str(), RENAME_EXCHANGE) == 0) {
      // What came out must be the regular file that was checked: anything else put
      // there since is swapped back and left alone.
      struct stat info {};
      if (lstat(target.temporary.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        target.swapped = true;
        return 0;
      }
      renameat2(AT_FDCWD, target.temporary.c_str(), AT_FDCWD, target.path.c_str(), RENAME_EXCHANGE);
      return EEXIST;
    }
    if (!RenameUnsupported(errno)) return errno;
  } else {
    if (renameat2(AT_FDCWD, target.temporary.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) == 0) {
      target.placed = true;
      return 0;
    }
    if (!RenameUnsupported(errno)) return errno;
  }
#endif
  // A file system without those: the new file is renamed over the old one.
  if (std::rename(target.temporary.c_str(), target.path.c_str()) != 0) return errno;
  target.placed = true;
  return 0;
}

// Puts back what was there before a file of a pair went in.
void TakeOutOfPlace(Target& target) {
#ifdef RENAME_EXCHANGE
  if (target.swapped &&
      renameat2(AT_FDCWD, target.temporary.c_str(), AT_FDCWD, target.path.c_str(), RENAME_EXCHANGE) == 0) {
    target.swapped = false;
    RemoveOurs(target.temporary, target);
    return;
  }
#endif
  if (target.placed && target.kind == Kind::Missing) RemoveOurs(target.path, target);
}

// Into a FIFO or a device, as a redirection writes: opened (a FIFO waits for its
// reader) and written, nothing created or removed.
bool WriteInto(const Target& target, ShotFileError& error) {
  const int fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FailErrno(error, *target.file, errno);
  if (!WriteAndClose(fd, target.file->bytes, nullptr)) return FailErrno(error, *target.file, errno);
  return true;
}

// A file of a name not yet taken is made under that name at once, saving the
// rename: O_EXCL makes sure no other file is written over, and one that cannot be
// written whole is removed.
bool WriteNew(Target& target, ShotFileError& error) {
  const int fd = open(target.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    target.error = errno;
    return FailErrno(error, *target.file, target.error);
  }
  if (WriteAndClose(fd, target.file->bytes, &target)) return true;
  target.error = errno;
  RemoveOurs(target.path, target);
  return FailErrno(error, *target.file, target.error);
}

}  // namespace

int WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const ShotFile file{path, bytes};
  Target target;
  target.file = &file;
  target.path = path;
  ShotFileError error;
  if (WriteNew(target, error)) return 0;
  return target.error;
}

bool WriteShotFiles(const std::vector<ShotFile>& files, ShotFileError& error) {
  std::vector<Target> targets(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    Target& target = targets[i];
    target.file = &files[i];
    if (files[i].bytes.empty()) return Fail(error, files[i], "its content could not be made (out of memory)");
    if (const int code = Resolve(files[i].path, target); code != 0) return FailErrno(error, files[i], code);
    if (S_ISDIR(target.mode)) return FailErrno(error, files[i], EISDIR);
    for (size_t j = 0; j < i; ++j) {
      const Target& other = targets[j];
      const bool same = target.kind == Kind::Missing || other.kind == Kind::Missing
                            ? target.path == other.path
                            : target.device == other.device && target.inode == other.inode;
      if (same) return Fail(error, files[i], "it is the same file as " + files[j].path);
    }
    if (target.kind == Kind::Special && files.size() > 1) {
      return Fail(error, files[i], std::string(KindOfSpecial(target.mode)) + ", and a text shot's two files go only to files");
    }
    // Replacing needs only the folder's permission: the file's own is asked, as
    // writing into it would.
    if (target.kind == Kind::Regular && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
      return FailErrno(error, files[i], errno);
    }
  }
  if (targets.size() == 1 && targets[0].kind == Kind::Special) return WriteInto(targets[0], error);
  if (targets.size() == 1 && targets[0].kind == Kind::Missing) return WriteNew(targets[0], error);

  // Every file is written in full before any goes in.
  const auto remove_temporaries = [&] {
    for (Target& target : targets) {
      if (!target.temporary.empty() && !target.swapped && !target.placed) RemoveOurs(target.temporary, target);
    }
  };
  for (Target& target : targets) {
    const int fd = CreateTemporary(target);
    if (fd < 0 || !WriteAndClose(fd, target.file->bytes, &target)) {
      const int code = errno;
      if (fd >= 0) RemoveOurs(target.temporary, target);
      target.temporary.clear();
      remove_temporaries();
      return FailErrno(error, *target.file, code);
    }
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    if (const int code = PutInPlace(targets[i]); code != 0) {
      for (size_t j = 0; j < i; ++j) TakeOutOfPlace(targets[j]);
      remove_temporaries();
      return FailErrno(error, *targets[i].file, code);
    }
  }
  // The files replaced, each checked to be a regular file when it came out.
  for (Target& target : targets) {
    if (target.swapped) unlink(target.temporary.c_str());
  }
  return true;
}

}  // namespace frontends
