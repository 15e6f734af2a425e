#pragma once
// The window's keyboard: SDL key and text events turned into the pairs
// (character, scan code) the PC keyboard BIOS would queue for the same keys.
// Pure functions over one record, so they are testable without a window.
//
// Characters come from text input, so a layout's own characters (é on a French
// keyboard) arrive as typed; keys that make no text (Esc, Enter, F1, arrows, Ctrl
// and Alt combinations) come from the key-down. A key-down that yields a pair
// swallows the text of the same key, so nothing is queued twice.
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace frontends {

struct BiosKey {
  uint8_t character = 0;
  uint8_t scan_code = 0;
  bool operator==(const BiosKey&) const = default;
};

struct KeyboardState {
  uint8_t alt_code = 0;        // Alt + keypad digits typed so far, mod 256
  bool drop_text = false;      // the last key-down made its own pair
  uint8_t text_scan_code = 0;  // PC scan code of the key whose text is expected
  // The key held down whose press was the window's own (F11, Enter of Alt+Enter,
  // F5 of Ctrl+F5): its repeats stay the window's, even once Alt or Ctrl is let go.
  SDL_Scancode window_key = SDL_SCANCODE_UNKNOWN;
};

struct KeyDownEvent {
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  SDL_Keycode keycode = SDLK_UNKNOWN;
  uint16_t modifiers = 0;  // SDL_Keymod bits
  bool repeat = false;     // the key's auto-repeat, while it is held
};

struct KeyOutcome {
  std::vector<BiosKey> keys;
  // Alt+Enter or F11: the front end's, not the program's; a held key toggles once.
  bool toggle_fullscreen = false;
  bool screenshot = false;  // Ctrl+F5 (as in DOSBox): the front end's too, once per press
};

KeyOutcome OnKeyDown(KeyboardState& state, const KeyDownEvent& event);
std::vector<BiosKey> OnKeyUp(KeyboardState& state, SDL_Scancode scancode);
std::vector<BiosKey> OnTextInput(KeyboardState& state, std::string_view utf8);

// PC scan code set 1 of a physical key; 0 for a key the PC keyboard lacks.
uint8_t PcScanCode(SDL_Scancode scancode);

}  // namespace frontends
