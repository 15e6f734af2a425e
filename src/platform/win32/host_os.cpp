#include "platform/host_os.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include "platform/win32/utf16.h"

namespace platform::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

int ErrnoOf(unsigned long windows_error) {
  switch (windows_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:  // '?', '*', ':' or '|' in a name: no file can have it
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_READY:
      return ENXIO;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace platform::win32

namespace platform::os {
namespace {

using win32::ErrnoOf;
using win32::Narrow;
using win32::Widen;

// A DOS device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), with
// or without an extension and trailing blanks: Windows opens the device for it in
// any folder. No file can have such a name there, so none is looked for.
bool IsDeviceName(std::wstring_view component) {
  component = component.substr(0, component.find(L'.'));
  while (!component.empty() && (component.back() == L' ' || component.back() == L':')) component.remove_suffix(1);
  std::wstring upper(component);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return std::towupper(c); });
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" || upper == L"CONIN$" ||
      upper == L"CONOUT$") {
    return true;
  }
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    const wchar_t n = upper[3];
    return (n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3';
  }
  return false;
}

// 0, or ENOENT when the last component is a device name, ENOTDIR when a folder's is.
int DeviceNameStatus(const std::wstring& path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find_first_of(L"/\\", start), path.size());
    if (end > start && IsDeviceName(std::wstring_view(path).substr(start, end - start))) {
      return end == path.size() ? ENOENT : ENOTDIR;
    }
    start = end + 1;
  }
  return 0;
}

// Windows says "path not found" both for a missing folder and for a file named
// as a folder; POSIX tells them apart (ENOENT, ENOTDIR), and so does the DOS
// number each becomes once the folders are looked at.
int ErrnoFor(const std::wstring& path, DWORD error) {
  if (error != ERROR_PATH_NOT_FOUND) return ErrnoOf(error);
  for (size_t end = path.find_last_of(L"/\\"); end != std::wstring::npos && end > 0;
       end = path.find_last_of(L"/\\", end - 1)) {
    const DWORD attributes = GetFileAttributesW(path.substr(0, end).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? ENOENT : ENOTDIR;
  }
  return ENOENT;
}

int Fail(const std::wstring& path, DWORD error) {
  errno = ErrnoFor(path, error);
  return -1;
}

}  // namespace

// Whether the folder spells the file's own name as `path` does: Windows opens a
// name in any case, but the program finds a name that differs in case itself (as
// DOS did, and as on a POSIX host), so that it knows the name as the folder has it.
bool SpelledAsOnDisk(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  const std::wstring_view name = std::wstring_view(path).substr(slash == std::wstring::npos ? 0 : slash + 1);
  // A drive ("C:"), the folder itself or its parent: nothing is spelled there.
  if (name.empty() || name == L"." || name == L".." || (name.size() == 2 && name[1] == L':')) return true;
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW(path.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return true;  // nothing to tell: take it as named
  FindClose(find);
  // Windows drops the dots and blanks that end a name ("plasma." is "plasma"), as DOS did.
  std::wstring_view asked = name;
  while (asked.size() > 1 && (asked.back() == L'.' || asked.back() == L' ')) asked.remove_suffix(1);
  return asked == entry.cFileName || asked == entry.cAlternateFileName;
}

// A disk file opened through its handle, which says what it is, so that nothing
// needs to be looked at before: a device, a pipe and a folder are refused.
int OpenRegularFile(const std::string& path, int64_t most_bytes, int& fd, int64_t& size) {
  const std::wstring wide = Widen(path);
  if (const int device = DeviceNameStatus(wide)) return device;
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrnoFor(wide, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  const int64_t bytes = (int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (!regular || bytes > most_bytes) {
    CloseHandle(handle);
    return EACCES;
  }
  if (!SpelledAsOnDisk(wide)) {
    CloseHandle(handle);
    return ENOENT;
  }
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return EMFILE;
  }
  size = bytes;
  return 0;
}

int PathStatus(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (const int device = DeviceNameStatus(wide)) return device;
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return ErrnoFor(wide, GetLastError());
  return SpelledAsOnDisk(wide) ? 0 : ENOENT;
}

bool ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  const std::wstring pattern = Widen(directory.empty() ? "." : directory) + L"\\*";
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return true;
}

int CreateNewFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (DeviceNameStatus(wide) != 0) {
    errno = EACCES;
    return -1;
  }
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(wide, GetLastError());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(wide.c_str());
    errno = EMFILE;
  }
  return fd;
}

// rename() of the C runtime never replaces a file; MoveFileEx does.
int ReplaceWith(const std::string& from, const std::string& to) {
  const std::wstring target = Widen(to);
  if (DeviceNameStatus(target) != 0) {
    errno = EACCES;
    return -1;
  }
  return MoveFileExW(Widen(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : Fail(target, GetLastError());
}

int RemoveFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  return DeleteFileW(wide.c_str()) ? 0 : Fail(wide, GetLastError());
}

int WriteFailure(int c_errno) {
  switch (GetLastError()) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return c_errno;
  }
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::string utf8 = Narrow(path);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return utf8;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool LocalTime(std::time_t when, std::tm& local) { return localtime_s(&local, &when) == 0; }

// A console is what GetConsoleMode accepts: isatty() is true for NUL too.
bool IsTerminal(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A process started without a standard handle has no descriptor of that number.
bool OpenClosedStandardStreams(bool (&closed)[3]) {
  for (int fd = 0; fd < 3; ++fd) {
    closed[fd] = _get_osfhandle(fd) < 0;
    if (!closed[fd]) continue;
    const int null = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null < 0) return false;
    if (null != fd && (_dup2(null, fd) != 0 || _close(null) != 0)) return false;
  }
  return true;
}

namespace {

struct ConsoleOutput {
  bool changed = false;
  UINT code_page = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
};
ConsoleOutput g_console_output;

void RestoreConsoleOutput() {
  if (!g_console_output.changed) return;
  SetConsoleOutputCP(g_console_output.code_page);
  SetConsoleMode(g_console_output.handle, g_console_output.mode);
  g_console_output.changed = false;
}

}  // namespace

// The C runtime opens the standard streams in text mode, which would put a CR
// before each LF of what the program writes. What goes to a console (the report
// on standard error, --help) is UTF-8 with colour escapes: the console reads it
// so until the program ends, then has its code page and modes back.
void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  for (const DWORD which : {STD_ERROR_HANDLE, STD_OUTPUT_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) continue;
    g_console_output = {true, GetConsoleOutputCP(), handle, mode};
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    std::atexit(&RestoreConsoleOutput);
    break;
  }
}

}  // namespace platform::os
