#include "frontends/window/window_screenshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/png_writer.h"
#include "frontends/shot_file.h"

namespace frontends {
namespace {

constexpr char kPicturesKey[] = "XDG_PICTURES_DIR=";
// Names tried for one second before giving up: far more than anyone can press.
constexpr int kNamesPerSecond = 1000;

// A shell word as the file writes it: in double quotes, a backslash keeps the
// character after it.
std::string Unquote(std::string_view value) {
  // Without an opening quote the value ends at the first blank or carriage return, and backslashes
  // stay as they are.
  if (value.empty() || value.front() != '"') return std::string(value.substr(0, value.find_first_of(" \t\r")));
  std::string out;
  for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    // Inside quotes, a\"b gives a"b. A backslash that is the very last character has nothing to
    // keep and is copied itself.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

// A lone "/" stays, since stripping it would turn the root into an empty path.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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
    // On a blank line the search returns npos; the minimum turns that into the line's length,
    // because removing more than the view holds is undefined.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with(kPicturesKey)) continue;
    const std::string value = Unquote(line.substr(std::strlen(kPicturesKey)));
    // As a shell would read it, the last one counts.
    if (value.starts_with("$HOME") && !home.empty() && (value.size() == 5 || value[5] == '/')) {
      // With home /home/me, $HOME/Images becomes /home/me/Images; $HOMEX/Images fails the test on
      // the sixth character.
      entry = home + value.substr(5);
    } else if (value.starts_with("/")) {
      entry = value;
    } else {
      // A relative value, or $HOME with no home known, also cancels a valid entry from an earlier
      // line.
      entry.clear();
    }
  }
  // Slashes are stripped for the comparison, so "$HOME/" counts as the home folder too.
  if (WithoutTrailingSlashes(entry) == WithoutTrailingSlashes(home)) return "";
  return entry;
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
