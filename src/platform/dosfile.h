#pragma once
// The DOS runtime's files on host files.

namespace platform {

// Closes every file the program left open.
void ResetFiles();

}  // namespace platform
