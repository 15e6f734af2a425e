/*
 * Turns SDL key and text events into the character and scan code pairs of the PC BIOS. A key-down
 * runs through a chain of tests where the first match ends the work: the window's own keys,
 * modifiers, Alt with keypad digits, the pair tables, then Ctrl and Alt combinations. A key that
 * falls through them all leaves its scan code in the KeyboardState and lets the following text
 * event supply the character. Key-up finishes an Alt keypad code and ends the window's claim on a
 * key. The handlers share that one state, so they need the same record and events in order of
 * arrival.
 */
#include "frontends/window/window_keys.h"

#include "platform/cp437.h"

namespace frontends {
namespace {

// Several SDL keys may share one PC code: Enter and keypad Enter both give 1Ch, and Home gives the
// 47h of keypad 7.
struct ScanRow {
  SDL_Scancode scancode;
  uint8_t pc;
};

// SDL scancodes (USB HID keyboard usages) to IBM PC scan code set 1.
constexpr ScanRow kPcScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},            {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},            {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},            {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},            {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},          {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},            {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},            {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},            {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},        {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},            {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},            {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},            {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},            {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},        {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},            {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},            {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},            {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},            {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},       {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},       {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},         {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},     {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},           {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},           {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},           {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},           {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},          {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},   {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},         {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},     {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},         {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},      {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},         {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},         {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},          {SDL_SCANCODE_KP_ENTER, 0x1C},
    {SDL_SCANCODE_RCTRL, 0x1D},        {SDL_SCANCODE_KP_DIVIDE, 0x35},
    {SDL_SCANCODE_RALT, 0x38},         {SDL_SCANCODE_HOME, 0x47},
    {SDL_SCANCODE_UP, 0x48},           {SDL_SCANCODE_PAGEUP, 0x49},
    {SDL_SCANCODE_LEFT, 0x4B},         {SDL_SCANCODE_RIGHT, 0x4D},
    {SDL_SCANCODE_END, 0x4F},          {SDL_SCANCODE_DOWN, 0x50},
    {SDL_SCANCODE_PAGEDOWN, 0x51},     {SDL_SCANCODE_INSERT, 0x52},
    {SDL_SCANCODE_DELETE, 0x53},
};

// The all-zero pair means "nothing to report" and is filtered out before queuing, so it can stand
// in any column of the tables below.
constexpr BiosKey kNone{};
constexpr BiosKey Scan(uint8_t scan_code) { return {0x00, scan_code}; }

// A row claims its key under every modifier: a kNone column still swallows the key rather than
// passing it on to the text path.
struct PairRow {
  SDL_Scancode scancode;
  // The table rows are positional, so this order must match their columns.
  BiosKey normal, shift, ctrl, alt;
};

// Keys the BIOS reports by themselves, as INT 16h function 00h of the IBM PC AT
// BIOS returns them (codes of the enhanced keyboard only are dropped by that
// function, hence kNone).
constexpr PairRow kKeyPairs[] = {
    {SDL_SCANCODE_ESCAPE, {0x1B, 0x01}, {0x1B, 0x01}, {0x1B, 0x01}, kNone},
    {SDL_SCANCODE_RETURN, {0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, kNone},
    {SDL_SCANCODE_KP_ENTER, {0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, kNone},
    {SDL_SCANCODE_BACKSPACE, {0x08, 0x0E}, {0x08, 0x0E}, {0x7F, 0x0E}, kNone},
    {SDL_SCANCODE_TAB, {0x09, 0x0F}, Scan(0x0F), kNone, kNone},
    {SDL_SCANCODE_F1, Scan(0x3B), Scan(0x54), Scan(0x5E), Scan(0x68)},
    {SDL_SCANCODE_F2, Scan(0x3C), Scan(0x55), Scan(0x5F), Scan(0x69)},
    {SDL_SCANCODE_F3, Scan(0x3D), Scan(0x56), Scan(0x60), Scan(0x6A)},
    {SDL_SCANCODE_F4, Scan(0x3E), Scan(0x57), Scan(0x61), Scan(0x6B)},
    {SDL_SCANCODE_F5, Scan(0x3F), Scan(0x58), Scan(0x62), Scan(0x6C)},
    {SDL_SCANCODE_F6, Scan(0x40), Scan(0x59), Scan(0x63), Scan(0x6D)},
    {SDL_SCANCODE_F7, Scan(0x41), Scan(0x5A), Scan(0x64), Scan(0x6E)},
    {SDL_SCANCODE_F8, Scan(0x42), Scan(0x5B), Scan(0x65), Scan(0x6F)},
    {SDL_SCANCODE_F9, Scan(0x43), Scan(0x5C), Scan(0x66), Scan(0x70)},
    {SDL_SCANCODE_F10, Scan(0x44), Scan(0x5D), Scan(0x67), Scan(0x71)},
    {SDL_SCANCODE_HOME, Scan(0x47), Scan(0x47), Scan(0x77), kNone},
    {SDL_SCANCODE_UP, Scan(0x48), Scan(0x48), kNone, kNone},
    {SDL_SCANCODE_PAGEUP, Scan(0x49), Scan(0x49), Scan(0x84), kNone},
    {SDL_SCANCODE_LEFT, Scan(0x4B), Scan(0x4B), Scan(0x73), kNone},
    {SDL_SCANCODE_RIGHT, Scan(0x4D), Scan(0x4D), Scan(0x74), kNone},
    {SDL_SCANCODE_END, Scan(0x4F), Scan(0x4F), Scan(0x75), kNone},
    {SDL_SCANCODE_DOWN, Scan(0x50), Scan(0x50), kNone, kNone},
    {SDL_SCANCODE_PAGEDOWN, Scan(0x51), Scan(0x51), Scan(0x76), kNone},
    {SDL_SCANCODE_INSERT, Scan(0x52), Scan(0x52), kNone, kNone},
    {SDL_SCANCODE_DELETE, Scan(0x53), Scan(0x53), kNone, kNone},
};

// The keypad's editing keys, when Num Lock (inverted by Shift) does not make them
// digits; same source. Keypad 5 gives nothing there.
constexpr PairRow kKeypadPairs[] = {
    {SDL_SCANCODE_KP_7, Scan(0x47), Scan(0x47), Scan(0x77), kNone},
    {SDL_SCANCODE_KP_8, Scan(0x48), Scan(0x48), kNone, kNone},
    {SDL_SCANCODE_KP_9, Scan(0x49), Scan(0x49), Scan(0x84), kNone},
    {SDL_SCANCODE_KP_4, Scan(0x4B), Scan(0x4B), Scan(0x73), kNone},
    {SDL_SCANCODE_KP_5, kNone, kNone, kNone, kNone},
    {SDL_SCANCODE_KP_6, Scan(0x4D), Scan(0x4D), Scan(0x74), kNone},
    {SDL_SCANCODE_KP_1, Scan(0x4F), Scan(0x4F), Scan(0x75), kNone},
    {SDL_SCANCODE_KP_2, Scan(0x50), Scan(0x50), kNone, kNone},
    {SDL_SCANCODE_KP_3, Scan(0x51), Scan(0x51), Scan(0x76), kNone},
    {SDL_SCANCODE_KP_0, Scan(0x52), Scan(0x52), kNone, kNone},
    {SDL_SCANCODE_KP_PERIOD, Scan(0x53), Scan(0x53), kNone, kNone},
};

// Matched by keycode, so the character follows the active layout, while the scan code still comes
// from the physical key.
struct ControlRow {
  SDL_Keycode keycode;
  uint8_t character;
};

// Ctrl + a key that the BIOS turns into a control character (letters are computed:
// Ctrl+A = 01h ... Ctrl+Z = 1Ah); same source.
constexpr ControlRow kControlCharacters[] = {
    {SDLK_LEFTBRACKET, 0x1B}, {SDLK_BACKSLASH, 0x1C}, {SDLK_RIGHTBRACKET, 0x1D},
    {SDLK_6, 0x1E},           {SDLK_MINUS, 0x1F},     {SDLK_2, 0x00},
    {SDLK_SPACE, 0x20},
};

// Matched by physical position, so a layout that puts other characters on the top row reports the
// same codes.
struct AltDigitRow {
  SDL_Scancode scancode;
  uint8_t scan_code;
};

// Alt + the top row's digits and - = report scan codes of their own; same source.
constexpr AltDigitRow kAltTopRow[] = {
    {SDL_SCANCODE_1, 0x78}, {SDL_SCANCODE_2, 0x79}, {SDL_SCANCODE_3, 0x7A},     {SDL_SCANCODE_4, 0x7B},
    {SDL_SCANCODE_5, 0x7C}, {SDL_SCANCODE_6, 0x7D}, {SDL_SCANCODE_7, 0x7E},     {SDL_SCANCODE_8, 0x7F},
    {SDL_SCANCODE_9, 0x80}, {SDL_SCANCODE_0, 0x81}, {SDL_SCANCODE_MINUS, 0x82}, {SDL_SCANCODE_EQUALS, 0x83},
};

struct DigitRow {
  SDL_Scancode scancode;
  uint8_t digit;
};

// A table rather than a subtraction, because SDL numbers keypad 0 after keypad 9.
constexpr DigitRow kKeypadDigits[] = {
    {SDL_SCANCODE_KP_0, 0}, {SDL_SCANCODE_KP_1, 1}, {SDL_SCANCODE_KP_2, 2}, {SDL_SCANCODE_KP_3, 3},
    {SDL_SCANCODE_KP_4, 4}, {SDL_SCANCODE_KP_5, 5}, {SDL_SCANCODE_KP_6, 6}, {SDL_SCANCODE_KP_7, 7},
    {SDL_SCANCODE_KP_8, 8}, {SDL_SCANCODE_KP_9, 9},
};

// The range test relies on SDL numbering the left and right Ctrl, Shift, Alt and GUI keys
// consecutively.
bool IsModifierKey(SDL_Scancode sc) {
  return (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) || sc == SDL_SCANCODE_CAPSLOCK ||
         sc == SDL_SCANCODE_NUMLOCKCLEAR || sc == SDL_SCANCODE_SCROLLLOCK || sc == SDL_SCANCODE_MODE;
}

// F11 counts with any modifiers, Enter only with either Alt.
bool IsFullscreenToggle(const KeyDownEvent& e) {
  const bool enter = e.scancode == SDL_SCANCODE_RETURN || e.scancode == SDL_SCANCODE_KP_ENTER;
  return e.scancode == SDL_SCANCODE_F11 || (enter && (e.modifiers & KMOD_ALT));
}

bool IsScreenshotKey(const KeyDownEvent& e) {
  // With Alt also held the key goes on to the pair table, where Ctrl+Alt+F5 gives the Alt code
  // 6Ch.
  return e.scancode == SDL_SCANCODE_F5 && (e.modifiers & KMOD_CTRL) && !(e.modifiers & KMOD_ALT);
}

int KeypadDigit(SDL_Scancode sc) {
  for (const DigitRow& row : kKeypadDigits) {
    if (row.scancode == sc) return row.digit;
  }
  return -1;
}

// The result points into the table passed in, so it lives as long as that table; null means the
// key has no row.
const PairRow* FindRow(const PairRow* rows, size_t count, SDL_Scancode sc) {
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].scancode == sc) return &rows[i];
  }
  return nullptr;
}

// The row of a key that reports a pair by itself; keypad keys only while they are
// editing keys (Num Lock off, or on with Shift held).
const PairRow* PairRowFor(const KeyDownEvent& e) {
  if (const PairRow* row = FindRow(kKeyPairs, std::size(kKeyPairs), e.scancode)) return row;
  // Both masks are reduced to bool first, since their bits differ and the raw values would compare
  // unequal even with both held.
  const bool num_lock = e.modifiers & KMOD_NUM;
  const bool shift = e.modifiers & KMOD_SHIFT;
  // Equal states mean editing keys. Num Lock on without Shift, or off with Shift, leaves the
  // keypad to text input, so keypad 7 then gives a digit instead of Home.
  if (num_lock != shift) return nullptr;
  return FindRow(kKeypadPairs, std::size(kKeypadPairs), e.scancode);
}

// Alt outranks Ctrl and Ctrl outranks Shift, so Ctrl+Alt+F1 gives 68h, not 5Eh. Either Alt key
// counts here.
BiosKey PairForModifiers(const PairRow& row, uint16_t modifiers) {
  if (modifiers & KMOD_ALT) return row.alt;
  if (modifiers & KMOD_CTRL) return row.ctrl;
  if (modifiers & KMOD_SHIFT) return row.shift;
  return row.normal;
}

// Ctrl + key as the BIOS reports it; false when the BIOS gives nothing for it.
bool ControlPair(const KeyDownEvent& e, BiosKey& key) {
  const uint8_t scan = PcScanCode(e.scancode);
  if (e.keycode >= SDLK_a && e.keycode <= SDLK_z) {
    // Ctrl+C, for example, is 'c' - 'a' + 1 = 03h; on a US keyboard its pair is 03h, 2Eh.
    key = {static_cast<uint8_t>(e.keycode - SDLK_a + 1), scan};
    return true;
  }
  for (const ControlRow& row : kControlCharacters) {
    if (row.keycode == e.keycode) {
      key = {row.character, scan};
      return true;
    }
  }
  return false;
}

// Left Alt + letter or top-row key: character 0 and a scan code.
bool AltPair(const KeyDownEvent& e, BiosKey& key) {
  // SDL numbers the letter keys consecutively from A to Z, but PC codes follow the keyboard rows,
  // hence the lookup: the Q position gives 10h.
  if (e.scancode >= SDL_SCANCODE_A && e.scancode <= SDL_SCANCODE_Z) {
    key = Scan(PcScanCode(e.scancode));
    return true;
  }
  for (const AltDigitRow& row : kAltTopRow) {
    if (row.scancode == e.scancode) {
      key = Scan(row.scan_code);
      return true;
    }
  }
  return false;
}

// Alt + keypad digits: the BIOS builds the code as digits come, and forgets it
// when Alt goes with another key.
bool TakeAltKeypadDigit(KeyboardState& state, const KeyDownEvent& e) {
  if (!(e.modifiers & KMOD_ALT)) return false;
  const int digit = KeypadDigit(e.scancode);
  if (digit < 0) {
    // False lets the key still make its own pair: Alt, 6, F1 forgets the 6 and reports 68h.
    state.alt_code = 0;
    return false;
  }
  // The cast wraps at 256: digits 6, 5 build 65, and 3, 0, 0 build 300, kept as 44.
  state.alt_code = static_cast<uint8_t>(state.alt_code * 10 + digit);
  return true;
}

}  // namespace

uint8_t PcScanCode(SDL_Scancode scancode) {
  for (const ScanRow& row : kPcScanCodes) {
    if (row.scancode == scancode) return row.pc;
  }
  return 0;
}

KeyOutcome OnKeyDown(KeyboardState& state, const KeyDownEvent& event) {
  KeyOutcome out;
  // Text is dropped unless the last step below is reached, so each early return also swallows the
  // text of its key.
  state.drop_text = true;
  state.text_scan_code = PcScanCode(event.scancode);
  // The window's own keys act on the press: their repeats, while held, do nothing
  // and reach no program, whatever modifiers are let go meanwhile.
  if (event.repeat && event.scancode == state.window_key) return out;
  // A press of another key, or a fresh press of the same one, ends the earlier claim.
  state.window_key = SDL_SCANCODE_UNKNOWN;
  if (IsFullscreenToggle(event)) {
    // A repeat can arrive here unclaimed, as when Enter is already held and Alt joins it: the
    // window then claims the key but does not toggle.
    out.toggle_fullscreen = !event.repeat;
    state.window_key = event.scancode;
    return out;
  }
  if (IsScreenshotKey(event)) {
    out.screenshot = !event.repeat;
    state.window_key = event.scancode;
    return out;
  }
  // Must come before the keypad test: Shift pressed halfway through an Alt code would otherwise
  // reset it.
  if (IsModifierKey(event.scancode)) return out;
  // Must come before the pair tables, whose Alt columns for the keypad would swallow the digits.
  if (TakeAltKeypadDigit(state, event)) return out;
  if (const PairRow* row = PairRowFor(event)) {
    const BiosKey key = PairForModifiers(*row, event.modifiers);
    // An empty column queues nothing, yet the return below still keeps the key's text out.
    if (key != kNone) out.keys.push_back(key);
    return out;
  }
  const bool ctrl = event.modifiers & KMOD_CTRL;
  const bool left_alt = event.modifiers & KMOD_LALT;
  // Right Alt with Ctrl is AltGr on some systems: its text is the layout's.
  const bool alt_gr = event.modifiers & KMOD_RALT;
  BiosKey key;
  if (ctrl && !alt_gr) {
    // Ctrl with left Alt reports nothing from here, and its text stays dropped.
    if (!left_alt && ControlPair(event, key)) out.keys.push_back(key);
    return out;
  }
  if (left_alt) {
    if (AltPair(event, key)) out.keys.push_back(key);
    return out;
  }
  // Plain and shifted characters get here, as do those typed with right Alt alone or with Ctrl and
  // right Alt.
  state.drop_text = false;
  return out;
}

std::vector<BiosKey> OnKeyUp(KeyboardState& state, SDL_Scancode scancode) {
  std::vector<BiosKey> keys;
  // Without this the stale claim would outlive the press it was made for.
  if (scancode == state.window_key) state.window_key = SDL_SCANCODE_UNKNOWN;
  if (scancode != SDL_SCANCODE_LALT && scancode != SDL_SCANCODE_RALT) return keys;
  // Code 0 (Alt+0, Alt+256) gives nothing, as on the PC.
  if (state.alt_code != 0) keys.push_back({state.alt_code, 0x00});
  // With both Alt keys held, the first release reports the code and the second finds 0 and adds
  // nothing.
  state.alt_code = 0;
  return keys;
}

std::vector<BiosKey> OnTextInput(KeyboardState& state, std::string_view utf8) {
  std::vector<BiosKey> keys;
  if (state.drop_text) return keys;
  platform::ForEachCodePoint(utf8, [&](char32_t code_point) {
    const int byte = platform::UnicodeToCp437(code_point);
    // This leaves only the lambda, so one character without a usable byte does not stop those
    // after it.
    if (byte <= 0) return;
    keys.push_back({static_cast<uint8_t>(byte), state.text_scan_code});
    // One key press has one scan code: if the key at 1Eh yields "ab", the pairs are 61h, 1Eh and
    // 62h, 00h. A skipped character does not use it up.
    state.text_scan_code = 0;
  });
  return keys;
}

}  // namespace frontends
