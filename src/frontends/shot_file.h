#pragma once
// Writing the files of a headless shot without harming what their names hold.
//
// - A symbolic link is followed (a chain of them too): its target is written as a
//   file of that name would be, and the link stays.
// - A name not in use is created (exclusively) and removed again when it cannot be
//   written whole.
// - A regular file is replaced whole: the new file is written under a temporary
//   name beside it and takes its place once complete. One the user may not write
//   is refused, as a redirection would refuse it.
// - A FIFO or a device is written into, as `convert` or a shell redirection would.
//   Two files (a text shot) cannot be written into those all or nothing, so a pair
//   naming one is refused before anything is written.
// - A folder is refused.
// Several files go in together: when one cannot be written, every name keeps what
// it held. Nothing but this module's own temporary and new files and the regular
// files it replaces is ever removed.
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

struct ShotFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

struct ShotFileError {
  std::string path;  // as given, of the file that could not be written
  std::string why;   // the system's reason (strerror) or ours
};

// Writes every file or, failing that, none; false with the first file that could
// not be written and why.
bool WriteShotFiles(const std::vector<ShotFile>& files, ShotFileError& error);

// Creates `path` (O_EXCL: never a name in use, nor through a link) and writes it
// whole, or removes it again. 0, else the system's error: EEXIST when the name is
// taken.
int WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace frontends
