#pragma once
// The web page's keyboard: DOM keyboard events turned into the pairs (character,
// scan code) the PC keyboard BIOS would queue for the same keys. Pure functions
// over one record, so they are testable without a browser.
//
// A key that makes a character gives it from KeyboardEvent.key, converted to code
// page 437 (é on any layout is 82h), with the scan code of the physical key
// (KeyboardEvent.code); the other keys (Esc, Enter, F1, arrows, Ctrl and Alt
// combinations) are mapped from KeyboardEvent.code.
#include <cstdint>
#include <string_view>
#include <vector>

namespace frontends {

struct WebKey {
  uint8_t character = 0;
  uint8_t scan_code = 0;
  bool operator==(const WebKey&) const = default;
};

struct WebKeyEvent {
  std::string_view key;   // KeyboardEvent.key, UTF-8
  std::string_view code;  // KeyboardEvent.code
  bool shift = false, ctrl = false, alt = false, meta = false;
  bool alt_graph = false;  // getModifierState("AltGraph")
  bool num_lock = false;   // getModifierState("NumLock")
};

struct WebKeyboard {
  uint8_t alt_code = 0;  // Alt + keypad digits typed so far, mod 256
  bool alt_digits = false;
};

// Which keys toggle full screen and which the browser keeps is the page's to
// say (page.js), in the event's handler: the program may be suspended then.
struct WebKeyOutcome {
  std::vector<WebKey> keys;
};

WebKeyOutcome OnWebKeyDown(WebKeyboard& state, const WebKeyEvent& event);
// Releasing Alt after keypad digits types the character of that code.
std::vector<WebKey> OnWebKeyUp(WebKeyboard& state, std::string_view code);

// PC scan code set 1 of a physical key (KeyboardEvent.code); 0 for one the PC
// keyboard lacks.
uint8_t PcScanCodeOfCode(std::string_view code);

}  // namespace frontends
