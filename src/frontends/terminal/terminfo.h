#pragma once
// The few facts pcxview takes from the terminal's terminfo entry, read from the
// compiled file itself (no curses library).
#include <string>
#include <string_view>
#include <vector>

namespace frontends {

// The extended boolean capabilities (the user-defined ones, such as Tc and RGB)
// that a compiled terminfo entry sets; empty when the entry is not one or has none.
std::vector<std::string> ExtendedBooleans(std::string_view entry);

// The compiled entry for `term`, looked for where curses looks: TERMINFO,
// ~/.terminfo, TERMINFO_DIRS, then the system folders. Empty when none. An entry
// that is not a regular file, or cannot be read, is passed over without waiting;
// `refused`, when given and empty, gets the first such one: "path: why".
std::string FindTerminfo(const char* term, std::string* refused = nullptr);

// Whether the entry says the terminal takes 24-bit colour: Tc (tmux's) or RGB.
bool TerminfoTrueColour(std::string_view entry);

}  // namespace frontends
