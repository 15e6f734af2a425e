#pragma once
// A fresh directory under the system's temporary directory, removed with its content
// at the end of the test; optionally the current directory while it lives.
#include <filesystem>
#include <random>
#include <string>

namespace testsupport {

class TempDir {
 public:
  // A name nobody holds, claimed by creating it (create_directory fails on one
  // that is there), as mkdtemp does and wherever the tests run.
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
      const std::filesystem::path candidate = base / ("pcxview-test-" + std::to_string(random() % 1000000000));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
  }
  ~TempDir() {
    if (!previous_.empty()) std::filesystem::current_path(previous_);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // UTF-8 in and out on every host (a narrow path means the ANSI code page to
  // the C runtime of Windows).
  std::string File(const std::string& name) const {
    const std::u8string joined = (path_ / std::u8string(name.begin(), name.end())).u8string();
    return std::string(joined.begin(), joined.end());
  }
  // Makes it the current directory until it goes.
  void Enter() {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace testsupport
