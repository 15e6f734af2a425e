/*
 * Works out which data folders apply, thins that list for display, and turns a bare file name into
 * the paths to try in them. DataDirectoriesFor builds the list in order of preference;
 * SetDataDirectories puts a list in the one global here, which DataFileCandidates reads, so before
 * that call there are no candidates. DataDirectoriesToShow works on the list it is passed, not on
 * the global.
 */
#include "platform/datadirs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/host_os.h"

namespace platform {
namespace {

std::vector<std::string> g_data_directories;

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Paths are UTF-8 on every host: a std::filesystem::path made from a narrow string
// would read it in the C runtime's code page on Windows, and '/' parts them.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  // The generic form parts folders with '/' on every host, which Join and the searches for '/'
  // rely on.
  const std::u8string utf8 = path.generic_u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Two spellings of one path ("data", "data/", "./data"): the same folder, even where
// the host cannot tell a folder's identity (wine).
bool SameSpelling(const std::string& a, const std::string& b) {
  // Normalising drops "./" but keeps a final slash, so "data/" and "./data" agree only once it is
  // stripped; the size test keeps the root "/" whole.
  auto normal = [](const std::string& path) {
    std::string text = Utf8Of(PathOf(path).lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  return normal(a) == normal(b);
}

// Compares exact text, so "data" and "data/" both stay. An empty entry must not get in: Join would
// turn it into the current directory.
void AddOnce(std::vector<std::string>& list, const std::string& directory) {
  if (directory.empty()) return;
  for (const std::string& known : list) {
    if (known == directory) return;
  }
  list.push_back(directory);
}

}  // namespace

std::string ExecutableDirectory() {
  const std::string self = os::ExecutablePath();
  const size_t slash = self.rfind('/');
  // "/usr/bin/pcxview" gives "/usr/bin"; for "/pcxview" the slash itself is kept, since "" would
  // mean unknown.
  return slash == std::string::npos ? std::string() : self.substr(0, slash == 0 ? 1 : slash);
}

bool DataDirectoryChosen() { return std::getenv("PCXVIEW_DATA_DIR") != nullptr; }

std::vector<std::string> DefaultDataDirectories(const std::string& exe_to_data, const std::string& installed) {
  return DataDirectoriesFor(ExecutableDirectory(), exe_to_data, installed);
}

std::vector<std::string> DataDirectoriesFor(const std::string& exe_dir, const std::string& exe_to_data,
                                            const std::string& installed) {
  std::vector<std::string> list;
  if (const char* chosen = std::getenv("PCXVIEW_DATA_DIR")) {
    AddOnce(list, chosen);
    return list;
  }
  if (!exe_dir.empty() && !exe_to_data.empty()) {
    // Folds ".." as text: "/usr/bin" with "../share/x" becomes "/usr/share/x", so AddOnce can drop
    // an `installed` spelled the same.
    AddOnce(list, Utf8Of(PathOf(Join(exe_dir, exe_to_data)).lexically_normal()));
  }
  AddOnce(list, installed);
  // An installed program's folder (bin, libexec) never holds the pictures; a build
  // tree makes them in its assets folder.
  std::error_code ignored;
  // With an error code passed, a failed check counts as no build tree instead of throwing.
  if (!exe_dir.empty() && std::filesystem::is_regular_file(PathOf(Join(exe_dir, "CMakeCache.txt")), ignored)) {
    AddOnce(list, Join(exe_dir, "assets"));
  }
  return list;
}

std::vector<ShownDataDirectory> DataDirectoriesToShow(const std::vector<std::string>& directories, bool chosen) {
  std::vector<ShownDataDirectory> shown;
  std::vector<std::string> existing;
  for (const std::string& directory : directories) {
    std::error_code error;
    const bool exists = std::filesystem::exists(PathOf(directory), error);
    if (!exists || !std::filesystem::is_directory(PathOf(directory), error)) {
      if (chosen) shown.push_back({directory, exists ? "not a folder" : "missing"});
      continue;
    }
    const bool seen = std::any_of(existing.begin(), existing.end(), [&](const std::string& earlier) {
      std::error_code unknown;
      // Spelling is compared first; if the identity check fails, it yields false and the folder is
      // listed again.
      return SameSpelling(earlier, directory) || std::filesystem::equivalent(PathOf(earlier), PathOf(directory), unknown);
    });
    if (seen) continue;
    existing.push_back(directory);
    shown.push_back({directory, nullptr});
  }
  return shown;
}

void SetDataDirectories(const std::vector<std::string>& directories) { g_data_directories = directories; }

std::vector<std::string> DataFileCandidates(const std::string& host_path) {
  if (host_path.empty() || host_path == "." || host_path == ".." || host_path.find('/') != std::string::npos) {
    return {};
  }
  std::vector<std::string> candidates;
  // Existence is not checked here; OpenHostFile tries these in order and stops at the first that
  // opens.
  for (const std::string& directory : g_data_directories) candidates.push_back(Join(directory, host_path));
  return candidates;
}

}  // namespace platform
