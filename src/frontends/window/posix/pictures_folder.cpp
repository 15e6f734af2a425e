// Where the window's screenshots go on a POSIX desktop: the XDG pictures folder.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontends/frontends.h"
#include "frontends/settings_file.h"
#include "frontends/window/window_screenshot.h"

namespace frontends {
namespace {

// user-dirs.dirs is a dozen lines; what is past this is not read.
constexpr size_t kMostUserDirsBytes = 64 * 1024;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A folder a screenshot may go to: an absolute path (a relative one would depend
// on where pcxview was started) to an existing folder that is not the home folder.
bool IsPicturesFolder(const std::string& path, const std::string& home) {
  struct stat info {};
  if (path.empty() || path.front() != '/' || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  struct stat home_info {};
  return home.empty() || stat(home.c_str(), &home_info) != 0 || home_info.st_dev != info.st_dev ||
         home_info.st_ino != info.st_ino;
}

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? path : ".";
}

}  // namespace

std::string ScreenshotFolder(std::string& notice) {
  notice.clear();
  const std::string home = Env("HOME");
  const std::string pictures = Env("XDG_PICTURES_DIR");
  if (IsPicturesFolder(pictures, home)) return pictures;
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  if (!config.empty()) {
    const std::string path = config + "/user-dirs.dirs";
    const SettingsText user_dirs = ReadSettingsFile(path, kMostUserDirsBytes);
    if (!user_dirs.why.empty()) notice = "pcxview: window: " + Printable(path) + " not read: " + user_dirs.why;
    const std::string entry = PicturesEntry(user_dirs.text, home);
    if (IsPicturesFolder(entry, home)) return entry;
  }
  return CurrentDirectory();
}

std::string ScreenshotFolder() {
  std::string notice;
  std::string folder = ScreenshotFolder(notice);
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
  return folder;
}

}  // namespace frontends
