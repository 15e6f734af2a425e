#pragma once
// Where the file layer looks, after the current directory, for a file named
// without a directory part: the program's data folders (the installed one, then
// the build tree's). So the help sprite and the demo pictures are found wherever
// pcxview is started from, while a file of the current directory always wins.
#include <string>
#include <vector>

namespace platform {

// Whether PCXVIEW_DATA_DIR is set: then it alone is the data folder (set and
// empty: none).
bool DataDirectoryChosen();

// The data folders of a program whose executable lies at `exe_to_data` (a path
// relative to the executable's folder) from its installed data folder, which is
// `installed` when not moved. PCXVIEW_DATA_DIR, when set, replaces them all.
// Otherwise: the installed folder found from the executable's place, `installed`
// if that differs, then, when the executable's folder is a build tree (CMake's
// cache beside it), `assets` there.
std::vector<std::string> DefaultDataDirectories(const std::string& exe_to_data, const std::string& installed);
// The same for an executable in `exe_dir` ("" when unknown).
std::vector<std::string> DataDirectoriesFor(const std::string& exe_dir, const std::string& exe_to_data,
                                            const std::string& installed);

// The folder of the running executable (from /proc/self/exe); "" when unknown.
std::string ExecutableDirectory();

// What pcxview --help shows of the folders in force: each that exists, once (a
// folder reached by two paths shows as the first), and a folder the user chose
// that is missing or not a folder, marked so.
struct ShownDataDirectory {
  std::string path;
  const char* problem = nullptr;  // "missing", "not a folder", or nullptr
};
std::vector<ShownDataDirectory> DataDirectoriesToShow(const std::vector<std::string>& directories, bool chosen);

// The folders in force (the machine's reset sets them; none by default).
void SetDataDirectories(const std::vector<std::string>& directories);

// The host paths to try, in order, for `host_path` when the current directory has
// no such file: none when the name has a directory part, or is "." or "..".
std::vector<std::string> DataFileCandidates(const std::string& host_path);

}  // namespace platform
