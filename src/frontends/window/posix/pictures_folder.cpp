// Where the window's screenshots go on a POSIX desktop: the XDG pictures folder.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "frontends/window/window_screenshot.h"

namespace frontends {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? path : ".";
}

}  // namespace

std::string ScreenshotFolder() {
  const std::string pictures = Env("XDG_PICTURES_DIR");
  if (IsFolder(pictures)) return pictures;
  const std::string home = Env("HOME");
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  if (!config.empty()) {
    const std::string entry = PicturesEntry(ReadText(config + "/user-dirs.dirs"), home);
    if (IsFolder(entry)) return entry;
  }
  return CurrentDirectory();
}

}  // namespace frontends
