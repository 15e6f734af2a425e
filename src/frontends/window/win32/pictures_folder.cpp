// Where the window's screenshots go on Windows: the user's Pictures folder.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "frontends/window/window_screenshot.h"
#include "platform/win32/utf16.h"

namespace frontends {
namespace {

std::string WithSlashes(std::wstring path) {
  std::string utf8 = platform::win32::Narrow(path);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return utf8;
}

}  // namespace

// Pictures, wherever the user moved it; else the current folder. Nothing is read
// that could be worth a notice.
std::string ScreenshotFolder(std::string& notice) {
  notice.clear();
  PWSTR pictures = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &pictures) == S_OK) {
    const std::wstring path = pictures;
    CoTaskMemFree(pictures);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return WithSlashes(path);
  } else if (pictures) {
    CoTaskMemFree(pictures);
  }
  std::wstring current(MAX_PATH, L'\0');
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
  if (n == 0 || n >= current.size()) return ".";
  current.resize(n);
  return WithSlashes(current);
}

std::string ScreenshotFolder() {
  std::string notice;
  return ScreenshotFolder(notice);
}

}  // namespace frontends
