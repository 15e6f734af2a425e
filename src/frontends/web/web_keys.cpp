/*
 * Turns browser key events into the character and scan code pairs of the PC BIOS. A key press is
 * tried against a fixed order of cases: Alt with keypad digits, keys with table rows of their own,
 * Alt combinations, Ctrl combinations, and last the character the browser names. The tables are
 * constant; the one thing that lasts between calls is the caller's WebKeyboard, where the press
 * handler gathers an Alt code and the release handler delivers it. Both handlers must therefore
 * get the same record, and events in the order they happened.
 */
#include "frontends/web/web_keys.h"


#include "platform/cp437.h"

namespace frontends {
namespace {

// Serves two tables: in kPcScanCodes `pc` is the key's own scan code, in kAltTopRow the one
// reported while Alt is held.
struct ScanRow {
  std::string_view code;
  uint8_t pc;
};

// KeyboardEvent.code (the physical key) to IBM PC scan code set 1.
constexpr ScanRow kPcScanCodes[] = {
    {"Escape", 0x01},      {"Digit1", 0x02},      {"Digit2", 0x03},       {"Digit3", 0x04},
    {"Digit4", 0x05},      {"Digit5", 0x06},      {"Digit6", 0x07},       {"Digit7", 0x08},
    {"Digit8", 0x09},      {"Digit9", 0x0A},      {"Digit0", 0x0B},       {"Minus", 0x0C},
    {"Equal", 0x0D},       {"Backspace", 0x0E},   {"Tab", 0x0F},          {"KeyQ", 0x10},
    {"KeyW", 0x11},        {"KeyE", 0x12},        {"KeyR", 0x13},         {"KeyT", 0x14},
    {"KeyY", 0x15},        {"KeyU", 0x16},        {"KeyI", 0x17},         {"KeyO", 0x18},
    {"KeyP", 0x19},        {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C},
    {"ControlLeft", 0x1D}, {"KeyA", 0x1E},        {"KeyS", 0x1F},         {"KeyD", 0x20},
    {"KeyF", 0x21},        {"KeyG", 0x22},        {"KeyH", 0x23},         {"KeyJ", 0x24},
    {"KeyK", 0x25},        {"KeyL", 0x26},        {"Semicolon", 0x27},    {"Quote", 0x28},
    {"Backquote", 0x29},   {"ShiftLeft", 0x2A},   {"Backslash", 0x2B},    {"KeyZ", 0x2C},
    {"KeyX", 0x2D},        {"KeyC", 0x2E},        {"KeyV", 0x2F},         {"KeyB", 0x30},
    {"KeyN", 0x31},        {"KeyM", 0x32},        {"Comma", 0x33},        {"Period", 0x34},
    {"Slash", 0x35},       {"ShiftRight", 0x36},  {"NumpadMultiply", 0x37}, {"AltLeft", 0x38},
    {"Space", 0x39},       {"CapsLock", 0x3A},    {"F1", 0x3B},           {"F2", 0x3C},
    {"F3", 0x3D},          {"F4", 0x3E},          {"F5", 0x3F},           {"F6", 0x40},
    {"F7", 0x41},          {"F8", 0x42},          {"F9", 0x43},           {"F10", 0x44},
    {"NumLock", 0x45},     {"ScrollLock", 0x46},  {"Numpad7", 0x47},      {"Numpad8", 0x48},
    {"Numpad9", 0x49},     {"NumpadSubtract", 0x4A}, {"Numpad4", 0x4B},   {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},     {"NumpadAdd", 0x4E},   {"Numpad1", 0x4F},      {"Numpad2", 0x50},
    {"Numpad3", 0x51},     {"Numpad0", 0x52},     {"NumpadDecimal", 0x53}, {"IntlBackslash", 0x56},
    {"F11", 0x57},         {"F12", 0x58},         {"NumpadEnter", 0x1C},  {"ControlRight", 0x1D},
    {"NumpadDivide", 0x35}, {"AltRight", 0x38},   {"Home", 0x47},         {"ArrowUp", 0x48},
    {"PageUp", 0x49},      {"ArrowLeft", 0x4B},   {"ArrowRight", 0x4D},   {"End", 0x4F},
    {"ArrowDown", 0x50},   {"PageDown", 0x51},    {"Insert", 0x52},       {"Delete", 0x53},
};

// Marks a combination that queues nothing; as it is the pair (0, 0), a table row cannot ask for
// that pair to be sent.
constexpr WebKey kNone{};
// Character 0 tells the reader that the key has no character and the scan code alone identifies
// it.
constexpr WebKey Scan(uint8_t scan_code) { return {0x00, scan_code}; }

// One key's result for each modifier state; PairForModifiers picks a single column.
struct PairRow {
  std::string_view code;
  WebKey normal, shift, ctrl, alt;
};

// Keys the BIOS reports by themselves, as INT 16h function 00h of the IBM PC AT
// BIOS returns them (codes of the enhanced keyboard only are dropped: kNone).
constexpr PairRow kKeyPairs[] = {
    {"Escape", {0x1B, 0x01}, {0x1B, 0x01}, {0x1B, 0x01}, kNone},
    {"Enter", {0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, kNone},
    {"NumpadEnter", {0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, kNone},
    {"Backspace", {0x08, 0x0E}, {0x08, 0x0E}, {0x7F, 0x0E}, kNone},
    {"Tab", {0x09, 0x0F}, Scan(0x0F), kNone, kNone},
    {"F1", Scan(0x3B), Scan(0x54), Scan(0x5E), Scan(0x68)},
    {"F2", Scan(0x3C), Scan(0x55), Scan(0x5F), Scan(0x69)},
    {"F3", Scan(0x3D), Scan(0x56), Scan(0x60), Scan(0x6A)},
    {"F4", Scan(0x3E), Scan(0x57), Scan(0x61), Scan(0x6B)},
    {"F5", Scan(0x3F), Scan(0x58), Scan(0x62), Scan(0x6C)},
    {"F6", Scan(0x40), Scan(0x59), Scan(0x63), Scan(0x6D)},
    {"F7", Scan(0x41), Scan(0x5A), Scan(0x64), Scan(0x6E)},
    {"F8", Scan(0x42), Scan(0x5B), Scan(0x65), Scan(0x6F)},
    {"F9", Scan(0x43), Scan(0x5C), Scan(0x66), Scan(0x70)},
    {"F10", Scan(0x44), Scan(0x5D), Scan(0x67), Scan(0x71)},
    {"Home", Scan(0x47), Scan(0x47), Scan(0x77), kNone},
    {"ArrowUp", Scan(0x48), Scan(0x48), kNone, kNone},
    {"PageUp", Scan(0x49), Scan(0x49), Scan(0x84), kNone},
    {"ArrowLeft", Scan(0x4B), Scan(0x4B), Scan(0x73), kNone},
    {"ArrowRight", Scan(0x4D), Scan(0x4D), Scan(0x74), kNone},
    {"End", Scan(0x4F), Scan(0x4F), Scan(0x75), kNone},
    {"ArrowDown", Scan(0x50), Scan(0x50), kNone, kNone},
    {"PageDown", Scan(0x51), Scan(0x51), Scan(0x76), kNone},
    {"Insert", Scan(0x52), Scan(0x52), kNone, kNone},
    {"Delete", Scan(0x53), Scan(0x53), kNone, kNone},
};

// The keypad's editing keys while Num Lock (inverted by Shift) does not make
// them digits; same source. Keypad 5 gives nothing there.
constexpr PairRow kKeypadPairs[] = {
    {"Numpad7", Scan(0x47), Scan(0x47), Scan(0x77), kNone},
    {"Numpad8", Scan(0x48), Scan(0x48), kNone, kNone},
    {"Numpad9", Scan(0x49), Scan(0x49), Scan(0x84), kNone},
    {"Numpad4", Scan(0x4B), Scan(0x4B), Scan(0x73), kNone},
    {"Numpad5", kNone, kNone, kNone, kNone},
    {"Numpad6", Scan(0x4D), Scan(0x4D), Scan(0x74), kNone},
    {"Numpad1", Scan(0x4F), Scan(0x4F), Scan(0x75), kNone},
    {"Numpad2", Scan(0x50), Scan(0x50), kNone, kNone},
    {"Numpad3", Scan(0x51), Scan(0x51), Scan(0x76), kNone},
    {"Numpad0", Scan(0x52), Scan(0x52), kNone, kNone},
    {"NumpadDecimal", Scan(0x53), Scan(0x53), kNone, kNone},
};

// Ctrl + a key that the BIOS turns into a control character, by physical key
// (letters are computed: Ctrl+A = 01h ... Ctrl+Z = 1Ah).
struct ControlRow {
  std::string_view code;
  uint8_t character;
};
// Only the character is stored; the scan code comes from kPcScanCodes, so Ctrl+Digit6 gives (1Eh,
// 07h). Digit2's character 0 is still a real key, since its scan code 03h goes with it.
constexpr ControlRow kControlCharacters[] = {
    {"BracketLeft", 0x1B}, {"Backslash", 0x1C}, {"BracketRight", 0x1D}, {"Digit6", 0x1E},
    {"Minus", 0x1F},       {"Digit2", 0x00},    {"Space", 0x20},
};

// Alt + the top row's digits and - = report scan codes of their own.
constexpr ScanRow kAltTopRow[] = {
    {"Digit1", 0x78}, {"Digit2", 0x79}, {"Digit3", 0x7A}, {"Digit4", 0x7B}, {"Digit5", 0x7C}, {"Digit6", 0x7D},
    {"Digit7", 0x7E}, {"Digit8", 0x7F}, {"Digit9", 0x80}, {"Digit0", 0x81}, {"Minus", 0x82},  {"Equal", 0x83},
};

// Linear search of a table whose rows have a `code`; the first match wins. The pointer leads into
// the table itself, and is null when the code is not there.
template <typename Row, size_t N>
const Row* Find(const Row (&rows)[N], std::string_view code) {
  for (const Row& row : rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// The length test matters: OnWebKeyDown reads code[3] as the letter once this holds.
bool IsLetterCode(std::string_view code) { return code.size() == 4 && code.starts_with("Key"); }

int KeypadDigit(std::string_view code) {
  // The size is tested before code[6] is read. "Numpad7" gives 7, while "NumpadAdd", with nine
  // characters, gives -1.
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') return code[6] - '0';
  return -1;
}

// Alt outranks Ctrl and Ctrl outranks Shift, so Ctrl+Shift+F1 gives the Ctrl code 5Eh.
WebKey PairForModifiers(const PairRow& row, const WebKeyEvent& e) {
  if (e.alt) return row.alt;
  if (e.ctrl) return row.ctrl;
  if (e.shift) return row.shift;
  return row.normal;
}

// The one character KeyboardEvent.key names; -1 for a key name ("Enter",
// "Dead", "Unidentified") or a character outside code page 437.
int Cp437OfKey(std::string_view key) {
  if (key.empty()) return -1;
  size_t pos = 0;
  const char32_t code_point = platform::DecodeUtf8(key, pos);
  // The decoder moves `pos` past one character; anything left over means a key name. "Enter"
  // leaves four bytes after its E.
  if (pos != key.size()) return -1;
  return platform::UnicodeToCp437(code_point);
}

}  // namespace

// Keys that share a code cannot be told apart by it: Enter and NumpadEnter both give 1Ch.
uint8_t PcScanCodeOfCode(std::string_view code) {
  const ScanRow* row = Find(kPcScanCodes, code);
  return row ? row->pc : 0;
}

WebKeyOutcome OnWebKeyDown(WebKeyboard& state, const WebKeyEvent& e) {
  WebKeyOutcome out;
  if (e.meta) return out;  // the system's shortcuts
  // AltGr arrives as Ctrl+Alt on some systems: its characters are plain characters.
  const bool ctrl = e.ctrl && !e.alt_graph;
  const bool alt = e.alt && !e.alt_graph;
  const int digit = KeypadDigit(e.code);
  // Comes before the table lookups, so with Alt held keypad digits build a code whatever Num Lock
  // says.
  if (alt && digit >= 0) {
    // The cast keeps the value mod 256 at each digit: 1, 3, 0 gives 130, and 3, 0, 0 gives 300,
    // kept as 44.
    state.alt_code = static_cast<uint8_t>(state.alt_code * 10 + digit);
    state.alt_digits = true;
    return out;
  }
  // Another key pressed with Alt, or Alt itself going down, discards the digits so far.
  if (alt) state.alt_code = 0, state.alt_digits = false;
  // The copy carries the modifiers with AltGr taken out, so PairForModifiers does not take AltGr
  // for Ctrl or Alt.
  WebKeyEvent plain = e;
  plain.ctrl = ctrl;
  plain.alt = alt;
  const PairRow* row = Find(kKeyPairs, e.code);
  // Equal flags mean editing keys: Num Lock off without Shift, or on with Shift. Otherwise the
  // digit is typed further down from its character.
  if (!row && e.num_lock == e.shift) row = Find(kKeypadPairs, e.code);
  if (row) {
    const WebKey key = PairForModifiers(*row, plain);
    if (!(key == kNone)) out.keys.push_back(key);
    // Returns even when the row held kNone, so that Ctrl+Tab, for one, is not tried as something
    // else.
    return out;
  }
  const uint8_t scan = PcScanCodeOfCode(e.code);
  if (alt) {
    if (IsLetterCode(e.code)) {
      out.keys.push_back(Scan(scan));
    } else if (const ScanRow* top = Find(kAltTopRow, e.code)) {
      out.keys.push_back(Scan(top->pc));
    }
    // Alt with a key in neither group queues nothing, rather than typing its plain character.
    return out;
  }
  if (ctrl) {
    if (IsLetterCode(e.code)) {
      // KeyC gives 'C' - 'A' + 1 = 3, queued with its scan code 2Eh.
      out.keys.push_back({static_cast<uint8_t>(e.code[3] - 'A' + 1), scan});
    } else if (const ControlRow* control = Find(kControlCharacters, e.code)) {
      out.keys.push_back({control->character, scan});
    }
    return out;
  }
  // One character: typed when the code page has it (NUL is no key), else dropped.
  const int byte = Cp437OfKey(e.key);
  // A physical key missing from the scan table still types its character, with scan code 0.
  if (byte > 0) out.keys.push_back({static_cast<uint8_t>(byte), scan});
  return out;
}

std::vector<WebKey> OnWebKeyUp(WebKeyboard& state, std::string_view code) {
  std::vector<WebKey> keys;
  if ((code == "AltLeft" || code == "AltRight") && state.alt_digits) {
    // Alt with 1, 3, 0 arrives as (82h, 0); scan code 0 because no single key made it.
    keys.push_back({state.alt_code, 0});
  }
  // Cleared after the push, which needs the value, and on release of either Alt, so the next code
  // starts from zero.
  if (code == "AltLeft" || code == "AltRight") state.alt_code = 0, state.alt_digits = false;
  return keys;
}

}  // namespace frontends
