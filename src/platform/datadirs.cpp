#include "platform/datadirs.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

std::vector<std::string> g_data_directories;

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

void AddOnce(std::vector<std::string>& list, const std::string& directory) {
  if (directory.empty()) return;
  for (const std::string& known : list) {
    if (known == directory) return;
  }
  list.push_back(directory);
}

}  // namespace

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string self(path, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> DefaultDataDirectories(const std::string& exe_to_data, const std::string& installed) {
  std::vector<std::string> list;
  if (const char* chosen = std::getenv("PCXVIEW_DATA_DIR")) {
    AddOnce(list, chosen);
    return list;
  }
  const std::string exe_dir = ExecutableDirectory();
  if (!exe_dir.empty() && !exe_to_data.empty()) {
    AddOnce(list, std::filesystem::path(Join(exe_dir, exe_to_data)).lexically_normal().string());
  }
  AddOnce(list, installed);
  if (!exe_dir.empty()) AddOnce(list, Join(exe_dir, "assets"));
  return list;
}

void SetDataDirectories(const std::vector<std::string>& directories) { g_data_directories = directories; }

std::vector<std::string> DataFileCandidates(const std::string& host_path) {
  if (host_path.empty() || host_path == "." || host_path == ".." || host_path.find('/') != std::string::npos) {
    return {};
  }
  std::vector<std::string> candidates;
  for (const std::string& directory : g_data_directories) candidates.push_back(Join(directory, host_path));
  return candidates;
}

}  // namespace platform
