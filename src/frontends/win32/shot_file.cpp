// Writing the files of a shot on Windows, with the promises of shot_file.h as
// Windows can keep them: a name not in use is created exclusively and removed
// when it cannot be written whole; a file is replaced whole from a temporary
// beside it (MoveFileEx, as rename() of the C runtime never replaces); a folder,
// a read-only file and a DOS device name are refused; several files go in
// together or not at all. A link is followed by Windows itself.
#include "frontends/shot_file.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/host_os.h"
#include "platform/win32/utf16.h"

namespace frontends {
namespace {

using platform::win32::Widen;

struct Target {
  const ShotFile* file = nullptr;
  bool exists = false;
  std::string temporary;  // the new file, written beside its name
  std::string backup;     // the file it replaces, moved aside until all are in
  bool placed = false;
};

bool Fail(ShotFileError& error, const ShotFile& file, const std::string& why) {
  error = {file.path, why};
  return false;
}

bool FailErrno(ShotFileError& error, const ShotFile& file, int code) { return Fail(error, file, std::strerror(code)); }

bool WriteAll(HANDLE handle, const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(handle, bytes.data() + done, ask, &n, nullptr) || n == 0) {
      errno = platform::win32::ErrnoOf(GetLastError());
      return false;
    }
    done += n;
  }
  return true;
}

// Creates `path` exclusively and writes it whole, or removes it: 0, or an errno value.
int CreateAndWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = platform::os::CreateNewFile(path);
  if (fd < 0) return errno;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  bool ok = WriteAll(handle, bytes);
  int error = ok ? 0 : errno;
  if (_close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) platform::os::RemoveFile(path);
  return error;
}

// A name of this process's own beside `path`.
std::string NameBeside(const std::string& path, const char* what) {
  static unsigned count = 0;
  return path + "." + std::to_string(platform::os::ProcessId()) + "-" + what + std::to_string(count++);
}

int CreateTemporary(Target& target) {
  for (int tries = 0; tries < 100; ++tries) {
    target.temporary = NameBeside(target.file->path, "");
    const int error = CreateAndWrite(target.temporary, target.file->bytes);
    if (error != EEXIST) {
      if (error != 0) target.temporary.clear();
      return error;
    }
  }
  target.temporary.clear();
  return EEXIST;
}

bool Move(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), 0) != 0;
}

std::wstring Folded(const std::string& path) {
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  std::transform(wide.begin(), wide.end(), wide.begin(), [](wchar_t c) { return std::towlower(c); });
  return wide;
}

}  // namespace

int WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) { return CreateAndWrite(path, bytes); }

bool WriteShotFiles(const std::vector<ShotFile>& files, ShotFileError& error) {
  std::vector<Target> targets(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    Target& target = targets[i];
    target.file = &files[i];
    if (files[i].bytes.empty()) return Fail(error, files[i], "its content could not be made (out of memory)");
    const DWORD attributes = GetFileAttributesW(Widen(files[i].path).c_str());
    target.exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (target.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FailErrno(error, files[i], EISDIR);
    if (target.exists && (attributes & FILE_ATTRIBUTE_READONLY)) return FailErrno(error, files[i], EACCES);
    for (size_t j = 0; j < i; ++j) {
      if (Folded(files[i].path) == Folded(files[j].path)) {
        return Fail(error, files[i], "it is the same file as " + files[j].path);
      }
    }
  }
  if (targets.size() == 1 && !targets[0].exists) {
    if (const int code = CreateAndWrite(files[0].path, files[0].bytes); code != 0) {
      return FailErrno(error, files[0], code);
    }
    return true;
  }
  // Every file is written in full before any goes in.
  const auto undo = [&] {
    for (Target& target : targets) {
      if (target.placed) platform::os::RemoveFile(target.file->path);
      if (!target.backup.empty()) Move(target.backup, target.file->path);
      if (!target.temporary.empty() && !target.placed) platform::os::RemoveFile(target.temporary);
    }
  };
  for (Target& target : targets) {
    if (const int code = CreateTemporary(target); code != 0) {
      undo();
      return FailErrno(error, *target.file, code);
    }
  }
  for (Target& target : targets) {
    if (target.exists) {
      target.backup = NameBeside(target.file->path, "old");
      if (!Move(target.file->path, target.backup)) {
        const int code = platform::win32::ErrnoOf(GetLastError());
        target.backup.clear();
        undo();
        return FailErrno(error, *target.file, code);
      }
    }
    if (!Move(target.temporary, target.file->path)) {
      const int code = platform::win32::ErrnoOf(GetLastError());
      undo();
      return FailErrno(error, *target.file, code);
    }
    target.placed = true;
  }
  for (const Target& target : targets) {
    if (!target.backup.empty()) platform::os::RemoveFile(target.backup);
  }
  return true;
}

}  // namespace frontends
