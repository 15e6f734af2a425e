#pragma once
// Where the file layer looks, after the current directory, for a file named
// without a directory part: the program's data folders (the installed one, then
// the build tree's). So the help sprite and the demo pictures are found wherever
// pcxview is started from, while a file of the current directory always wins.
#include <string>
#include <vector>

namespace platform {

// The data folders of a program whose executable lies at `exe_to_data` (a path
// relative to the executable's folder) from its installed data folder, which is
// `installed` when not moved. PCXVIEW_DATA_DIR, when set, replaces them all
// (set and empty: none). Otherwise: the installed folder found from the
// executable's place, `installed` if that differs, then `assets` beside the
// executable (a build tree).
std::vector<std::string> DefaultDataDirectories(const std::string& exe_to_data, const std::string& installed);

// The folder of the running executable (from /proc/self/exe); "" when unknown.
std::string ExecutableDirectory();

// The folders in force (the machine's reset sets them; none by default).
void SetDataDirectories(const std::vector<std::string>& directories);

// The host paths to try, in order, for `host_path` when the current directory has
// no such file: none when the name has a directory part, or is "." or "..".
std::vector<std::string> DataFileCandidates(const std::string& host_path);

}  // namespace platform
