#include "frontends/window/window_screenshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/png_writer.h"
#include "frontends/settings_file.h"
#include "frontends/shot_file.h"

namespace frontends {
namespace {

constexpr char kPicturesKey[] = "XDG_PICTURES_DIR=";
// user-dirs.dirs is a dozen lines; what is past this is not read.
constexpr size_t kMostUserDirsBytes = 64 * 1024;
// Names tried for one second before giving up: far more than anyone can press.
constexpr int kNamesPerSecond = 1000;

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

// A shell word as the file writes it: in double quotes, a backslash keeps the
// character after it.
std::string Unquote(std::string_view value) {
  if (value.empty() || value.front() != '"') return std::string(value.substr(0, value.find_first_of(" \t\r")));
  std::string out;
  for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? path : ".";
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string PicturesEntry(std::string_view user_dirs, const std::string& home) {
  std::string entry;
  while (!user_dirs.empty()) {
    const size_t end = user_dirs.find('\n');
    std::string_view line = user_dirs.substr(0, end);
    user_dirs = end == std::string_view::npos ? std::string_view() : user_dirs.substr(end + 1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with(kPicturesKey)) continue;
    const std::string value = Unquote(line.substr(std::strlen(kPicturesKey)));
    // As a shell would read it, the last one counts.
    if (value.starts_with("$HOME") && !home.empty() && (value.size() == 5 || value[5] == '/')) {
      entry = home + value.substr(5);
    } else if (value.starts_with("/")) {
      entry = value;
    } else {
      entry.clear();
    }
  }
  if (WithoutTrailingSlashes(entry) == WithoutTrailingSlashes(home)) return "";
  return entry;
}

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

std::string ScreenshotName(const std::tm& local, int n) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = std::string("pcxview-") + stamp;
  if (n > 0) name += '-' + std::to_string(n);
  return name + ".png";
}

SavedShot SaveScreenshot(const RgbImage& image, const std::string& folder, const std::tm& local) {
  const std::vector<uint8_t> bytes = EncodePng(image);
  if (bytes.empty()) return {false, Join(folder, ScreenshotName(local, 0)), std::strerror(ENOMEM)};
  for (int n = 0; n < kNamesPerSecond; ++n) {
    const std::string path = Join(folder, ScreenshotName(local, n));
    // Creating the file claims the name: a file of that name is never written
    // over, and one that cannot be written whole is removed.
    const int error = WriteNewFile(path, bytes);
    if (error == EEXIST) continue;
    if (error != 0) return {false, path, std::strerror(error)};
    return {true, path, ""};
  }
  return {false, Join(folder, ScreenshotName(local, 0)), "every name for this second is taken"};
}

}  // namespace frontends
