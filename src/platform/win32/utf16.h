#pragma once
// UTF-8 inside the program, UTF-16 at the edge of the Windows calls.
#include <string>
#include <string_view>

namespace platform::win32 {

// Malformed UTF-8 becomes U+FFFD, which no file name on disk holds.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// errno's value for a Windows error code (GetLastError).
int ErrnoOf(unsigned long windows_error);

}  // namespace platform::win32
