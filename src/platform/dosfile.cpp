#include "platform/dosfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/datadirs.h"
#include "platform/host_os.h"
#include "platform/runtime.h"

namespace platform {
namespace {

constexpr uint16_t kFirstFileHandle = 5;  // 0-4 are the standard devices
constexpr uint16_t kHandleCount = 20;     // the size of a DOS process's handle table
constexpr uint8_t kAccessMask = 0x07;     // FileMode bits 0-2; the sharing bits are ignored
constexpr int64_t kMaxFileBytes = INT32_MAX;  // sizes and positions are LongInt

struct HandleEntry {
  bool open = false;
  int host_fd = 0;
  // The host file's offset as our reads and seeks left it, so that asking for it
  // costs no system call; -1 after a failure, when only the host knows.
  int64_t position = 0;
  // The size when opened, as DOS keeps it with the open file: the program writes
  // nothing, so asking for it again costs no system call.
  int64_t size = 0;
  bool served = false;  // the bytes come from memory (ServeFromMemory), not host_fd
};

// The one host path whose bytes are served from memory; empty: none.
struct ServedFile {
  std::string path;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};
ServedFile g_served;

struct DosFileState {
  uint8_t FileMode = kDefaultFileMode;
  uint16_t InOutRes = 0;
  HandleEntry handles[kHandleCount] = {};
  std::string last_opened;  // host path
  int64_t last_opened_size = 0;
};

DosFileState g_files = {};

struct ErrnoCode {
  int host_errno;
  uint16_t dos_code;
};

// Host errno values and the number the same failure gives under DOS (INT 21h error
// codes; the runtime's critical-error numbers, 150 + the critical error code).
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, kIoFileNotFound},
    {ENOTDIR, kIoPathNotFound},
    {ENAMETOOLONG, kIoPathNotFound},
    {ELOOP, kIoPathNotFound},
    {EMFILE, kIoTooManyOpenFiles},
    {ENFILE, kIoTooManyOpenFiles},
    {EACCES, kIoAccessDenied},
    {EPERM, kIoAccessDenied},
    {EISDIR, kIoAccessDenied},
    {ENOMEM, kIoNotEnoughMemory},
    {ENXIO, kIoDriveNotReady},
    {ENODEV, kIoDriveNotReady},
    {EBUSY, kIoDriveNotReady},
#ifdef ENOMEDIUM
    {ENOMEDIUM, kIoDriveNotReady},
#endif
    {EIO, kIoHardwareFailure},
};

uint16_t DosCodeOf(int host_errno) {
  for (const ErrnoCode& row : kErrnoCodes) {
    if (row.host_errno == host_errno) return row.dos_code;
  }
  return kIoHardwareFailure;
}

bool Pending() { return g_files.InOutRes != 0; }

void Fail(uint16_t code) {
  if (g_files.InOutRes == 0) g_files.InOutRes = code;
}

void Finish(IoCheck check) {
  if (check == IoCheck::Off || g_files.InOutRes == 0) return;
  const uint16_t code = g_files.InOutRes;
  g_files.InOutRes = 0;
  RunError(static_cast<uint8_t>(code));
}

bool IsOpen(const DosFile& file) {
  const bool open_mode = file.Mode == kFmInOut || file.Mode == kFmInput;
  return open_mode && file.Handle < kHandleCount && g_files.handles[file.Handle].open;
}

// The handle entry of an open record, or nullptr (I/O result 103).
HandleEntry* OpenEntry(const DosFile& file) {
  if (IsOpen(file)) return &g_files.handles[file.Handle];
  Fail(kIoFileNotOpen);
  return nullptr;
}

// ---- Names ----

std::string HostPath(const std::string& cp437_name) {
  std::string utf8 = HostFileName(cp437_name.substr(0, cp437_name.find('\0')));
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return utf8;
}

// Case folding of the letters a DOS name can hold: ASCII and the Latin-1 letters
// that code page 437 has in both cases.
char32_t FoldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= U'\u00C0' && c <= U'\u00DE' && c != U'\u00D7') return c + 0x20;
  return c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (FoldCase(DecodeUtf8(a, i)) != FoldCase(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

// The first entry of directory (in byte order, so the choice does not depend on
// the directory's order) whose name matches component ignoring case; "" if none.
std::string FindIgnoringCase(const std::string& directory, const std::string& component) {
  std::vector<std::string> names;
  if (!os::ListDirectory(directory, names)) return {};
  std::string best;
  for (const std::string& name : names) {
    if (SameIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  }
  return best;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::string& prefix, const std::string& name) {
  if (prefix.empty()) return name;
  return prefix.back() == '/' ? prefix + name : prefix + "/" + name;
}

// Spells path as the host has it, matching each missing component ignoring case.
// 0, or 2 when the last component is missing and 3 when a directory is.
uint16_t ResolveIgnoringCase(const std::string& path, std::string& resolved) {
  const std::vector<std::string> parts = Components(path);
  if (parts.empty()) return kIoFileNotFound;
  std::string prefix = path.front() == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string candidate = Join(prefix, parts[i]);
    if (const int status = os::PathStatus(candidate); status != 0) {
      if (status != ENOENT) return DosCodeOf(status);
      const std::string match = FindIgnoringCase(prefix, parts[i]);
      if (match.empty()) return last ? kIoFileNotFound : kIoPathNotFound;
      candidate = Join(prefix, match);
    }
    prefix = candidate;
  }
  resolved = path.back() == '/' ? prefix + "/" : prefix;
  return 0;
}

// ---- Opening ----

// A device or a pipe is never opened, so naming one cannot block or disturb it.
uint16_t OpenRegular(const std::string& path, int& fd) {
  if (const int error = os::OpenRegularFile(path, kMaxFileBytes, fd, g_files.last_opened_size)) {
    return DosCodeOf(error);
  }
  return 0;
}

uint16_t OpenPath(const std::string& path, int& fd) {
  uint16_t code = OpenRegular(path, fd);
  std::string resolved = path;
  if (code == kIoFileNotFound || code == kIoPathNotFound) {
    code = ResolveIgnoringCase(path, resolved);
    if (code == 0) code = OpenRegular(resolved, fd);
  }
  if (code == 0) g_files.last_opened = resolved;
  return code;
}

// A name the current directory lacks is looked for in the data folders; when none
// has it either, the failure is the current directory's.
uint16_t OpenHostFile(const std::string& cp437_name, int& fd, bool& served) {
  const std::string path = HostPath(cp437_name);
  served = !g_served.path.empty() && path == g_served.path;
  if (served) {
    g_files.last_opened = path;
    g_files.last_opened_size = static_cast<int64_t>(std::min<size_t>(g_served.size, kMaxFileBytes));
    return 0;
  }
  const uint16_t code = OpenPath(path, fd);
  if (code != kIoFileNotFound) return code;
  for (const std::string& elsewhere : DataFileCandidates(path)) {
    if (OpenPath(elsewhere, fd) == 0) return 0;
  }
  return code;
}

int FreeHandle() {
  for (uint16_t h = kFirstFileHandle; h < kHandleCount; ++h) {
    if (!g_files.handles[h].open) return h;
  }
  return -1;
}

void CloseHandle(DosFile& file) {
  HandleEntry& entry = g_files.handles[file.Handle];
  const int result = entry.served ? 0 : close(entry.host_fd);
  entry = {};
  file.Mode = kFmClosed;
  if (result != 0 && errno != EINTR) Fail(DosCodeOf(errno));
}

void OpenRecord(DosFile& file, uint16_t record_size) {
  if ((g_files.FileMode & kAccessMask) != kFileModeReadOnly) return Fail(kIoInvalidAccessCode);
  const int handle = FreeHandle();
  if (handle < 0) return Fail(kIoTooManyOpenFiles);
  int fd = -1;
  bool served = false;
  const uint16_t code = OpenHostFile(file.Name, fd, served);
  if (code != 0) return Fail(code);
  g_files.handles[handle] = HandleEntry{true, fd, 0, g_files.last_opened_size, served};
  file.Handle = static_cast<uint16_t>(handle);
  file.Mode = kFmInOut;
  file.RecSize = record_size == 0 ? 1 : record_size;
}

// ---- Reading ----

// Reads until count bytes or the end of the file; the number read, or -1.
int64_t ReadFully(int fd, uint8_t* destination, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = read(fd, destination + done, count - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t ReadServed(int64_t position, uint8_t* destination, size_t count) {
  const size_t at = static_cast<size_t>(position);
  if (at >= g_served.size) return 0;
  const size_t got = std::min(count, g_served.size - at);
  std::memcpy(destination, g_served.bytes + at, got);
  return static_cast<int64_t>(got);
}

}  // namespace

// Assigning an open record closes it first, so no handle is lost.
void AssignFile(DosFile& file, const std::string& name) {
  if (IsOpen(file)) CloseHandle(file);
  file = DosFile{};
  file.Mode = kFmClosed;
  file.Name = name;
}

void SetFileMode(uint8_t mode) { g_files.FileMode = mode; }
uint8_t FileMode() { return g_files.FileMode; }

void ResetFile(DosFile& file, uint16_t record_size, IoCheck check) {
  if (!Pending()) {
    if (IsOpen(file)) CloseHandle(file);
    if (!Pending()) OpenRecord(file, record_size);
  }
  Finish(check);
}

void BlockRead(DosFile& file, uint8_t* destination, uint16_t count, IoCheck check) {
  if (!Pending()) {
    if (HandleEntry* entry = OpenEntry(file)) {
      const size_t bytes = size_t{count} * file.RecSize;
      int64_t& position = entry->position;
      const int64_t got =
          entry->served ? ReadServed(position, destination, bytes) : ReadFully(entry->host_fd, destination, bytes);
      position = got < 0 || position < 0 ? -1 : position + got;
      if (got < 0) Fail(DosCodeOf(errno));
      else if (static_cast<size_t>(got) < bytes) Fail(kIoReadPastEnd);
    }
  }
  Finish(check);
}

int32_t FileSize(DosFile& file, IoCheck check) {
  int32_t records = 0;
  if (HandleEntry* entry = Pending() ? nullptr : OpenEntry(file)) {
    records = static_cast<int32_t>(std::min<int64_t>(entry->size, kMaxFileBytes) / file.RecSize);
  }
  Finish(check);
  return records;
}

int32_t FilePos(DosFile& file, IoCheck check) {
  int32_t records = 0;
  if (!Pending()) {
    const HandleEntry* entry = OpenEntry(file);
    const int64_t known = entry ? entry->position : -1;
    const off_t at = !entry ? 0 : known >= 0 ? known : lseek(entry->host_fd, 0, SEEK_CUR);
    if (at < 0) Fail(DosCodeOf(errno));
    else if (entry) records = static_cast<int32_t>(std::min<int64_t>(at, kMaxFileBytes) / file.RecSize);
  }
  Finish(check);
  return records;
}

void Seek(DosFile& file, int32_t position, IoCheck check) {
  if (!Pending()) {
    HandleEntry* entry = OpenEntry(file);
    const auto bytes = static_cast<off_t>(uint64_t{static_cast<uint32_t>(position)} * file.RecSize);
    if (entry) {
      int64_t& known = entry->position;
      // Served bytes are read from wherever the position says. A seek to where the
      // file already is moves nothing and cannot fail.
      if (entry->served) {
        known = bytes;
      } else if (known != bytes) {
        const off_t at = lseek(entry->host_fd, bytes, SEEK_SET);
        known = at < 0 ? -1 : at;
        if (at < 0) Fail(DosCodeOf(errno));
      }
    }
  }
  Finish(check);
}

void CloseFile(DosFile& file, IoCheck check) {
  if (!Pending() && OpenEntry(file)) CloseHandle(file);
  Finish(check);
}

uint16_t IOResult() {
  const uint16_t code = g_files.InOutRes;
  g_files.InOutRes = 0;
  return code;
}

std::string LastOpenedFileName() {
  const std::string& path = g_files.last_opened;
  return path.substr(path.rfind('/') + 1);
}

uint16_t HandlesInUse() {
  return static_cast<uint16_t>(std::count_if(std::begin(g_files.handles), std::end(g_files.handles),
                                             [](const HandleEntry& entry) { return entry.open; }));
}

void ResetFiles() {
  for (HandleEntry& entry : g_files.handles) {
    if (entry.open && !entry.served) close(entry.host_fd);
  }
  g_files = {};
}

void ServeFromMemory(std::string host_path, const uint8_t* bytes, size_t size) {
  g_served = ServedFile{std::move(host_path), bytes, size};
}

}  // namespace platform
