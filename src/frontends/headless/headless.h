#pragma once
// The headless front end: no display, keys from a script, screens captured on
// request. PCXVIEW_SCRIPT holds space-separated tokens, consumed in order at the
// display's refreshes:
//   Esc Enter Space Tab Backspace F1..F10 Up Down Left Right Home End PgUp PgDn
//   Ins Del      queue that key
//   type:TEXT    queue each character of TEXT (UTF-8 in, code page 437 out)
//   wait:N       let N refreshes pass before the next token
//   shot:F.png   once the program has taken every key queued before it, write
//                what the display shows (and, in text mode, F.txt); the name
//                must end in .png (in any case)
// When the script is used up and no key is left waiting, the program ends as a
// closed window does (exit code 0).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frontends {

struct ScriptToken {
  enum class Kind { Key, Wait, Shot };
  Kind kind = Kind::Key;
  uint8_t character = 0;
  uint8_t scan_code = 0;
  uint32_t count = 0;  // Wait
  std::string path;    // Shot
};

// false with a message naming the bad token.
bool ParseScript(std::string_view script, std::vector<ScriptToken>& tokens, std::string& error);

// Starts a headless session on the given tokens (used by open and by tests).
void StartHeadlessScript(std::vector<ScriptToken> tokens);

}  // namespace frontends
