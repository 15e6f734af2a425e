/*
 * Reads a file into memory up to a byte limit, checking path attributes first and the opened
 * handle second. A path that does not exist returns early with no reason set, while other failures
 * put one in `why`.
 */
#include "frontends/settings_file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/utf16.h"

namespace frontends {

// A disk file opened through its handle, which says what it is: a device (CON,
// a pipe's name) is refused before anything is read from it.
SettingsText ReadSettingsFile(const std::string& path, size_t most_bytes) {
  SettingsText result;
  const std::wstring wide = platform::win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      result.why = std::strerror(platform::win32::ErrnoOf(error));
    }
    return result;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    result.why = "it is a folder";
    return result;
  }
  // Sharing read, write and delete lets the open succeed while another program holds the file open
  // for writing.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.why = std::strerror(platform::win32::ErrnoOf(GetLastError()));
    return result;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result.why = "it is not a regular file";
  } else {
    // The buffer starts at the full limit and is cut to the bytes received after the loop; a
    // longer file gives only its first `most_bytes` bytes.
    result.text.resize(most_bytes);
    size_t got = 0;
    while (got < most_bytes) {
      DWORD n = 0;
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(most_bytes - got, 1u << 20));
      if (!ReadFile(file, result.text.data() + got, ask, &n, nullptr)) {
        result.why = std::strerror(platform::win32::ErrnoOf(GetLastError()));
        break;
      }
      // A successful read of zero bytes is the end of the file.
      if (n == 0) break;
      got += n;
    }
    result.text.resize(got);
    // An empty file still counts as found; a read that fails midway drops its partial text.
    result.found = result.why.empty();
    if (!result.found) result.text.clear();
  }
  CloseHandle(file);
  return result;
}

}  // namespace frontends
