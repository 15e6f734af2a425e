#pragma once

#include <cstddef>
#include <string>

namespace frontends {

// A small file read for settings (a terminfo entry, user-dirs.dirs). `found` is
// false when there is no such file, or when it cannot be read; then `why` says
// what is wrong with it, empty for a file that is simply not there.
struct SettingsText {
  bool found = false;
  std::string text;
  std::string why;
};

// Reads at most `most_bytes` of `path`. It never waits: the file is opened without
// blocking and refused unless it is a regular file, so a FIFO or a device put where
// a setting lives cannot hang the program.
SettingsText ReadSettingsFile(const std::string& path, size_t most_bytes);

}  // namespace frontends
