// The window's keyboard: SDL events in, the keyboard BIOS's pairs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/window/window_keys.h"

namespace frontends {
namespace {

// One key-down and the exact list of pairs it must return. An empty list is a check in its own
// right: the event must produce nothing by itself, either because the key's text follows as a
// separate event or because the key has no pair at all.
struct KeyDownCase {
  const char* label;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  uint16_t modifiers;
  std::vector<BiosKey> expected;
};

// Keeps only the pairs of the outcome, so tables that use it say nothing about fullscreen or
// screenshot requests; tests of those call OnKeyDown themselves.
std::vector<BiosKey> Press(KeyboardState& state, const KeyDownCase& c) {
  return OnKeyDown(state, {c.scancode, c.keycode, c.modifiers}).keys;
}

TEST(WindowKeysTest, KeysWithoutTextGiveTheBiosPairsOfThePc) {
  // Each pair is {character, scan code}, with character 0 for keys that have none. Modifiers can
  // change either half: F1 is 00/3B, with Shift 00/54, with Ctrl 00/5E, with Alt 00/68, while Ctrl
  // turns Enter's 0D into 0A and keeps 1C. On the AZERTY row the character comes from the keycode
  // (a gives 01) and the scan code from the position (the Q place gives 10), so the two must not
  // be derived from one field.
  const KeyDownCase cases[] = {
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, {{0x1B, 0x01}}},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, {{0x0D, 0x1C}}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, {{0x0D, 0x1C}}},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, {{0x08, 0x0E}}},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, {{0x09, 0x0F}}},
      {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, {{0x00, 0x0F}}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, {{0x00, 0x3B}}},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, {{0x00, 0x44}}},
      {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_RSHIFT, {{0x00, 0x54}}},
      {"Ctrl+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL, {{0x00, 0x5E}}},
      {"Alt+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT, {{0x00, 0x68}}},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, {{0x00, 0x48}}},
      {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, {{0x00, 0x50}}},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, {{0x00, 0x4B}}},
      {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, {{0x00, 0x4D}}},
      {"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, {{0x00, 0x47}}},
      {"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, {{0x00, 0x4F}}},
      {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, {{0x00, 0x49}}},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, {{0x00, 0x51}}},
      {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, {{0x00, 0x52}}},
      {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, {{0x00, 0x53}}},
      {"Ctrl+PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_RCTRL, {{0x00, 0x84}}},
      {"Ctrl+Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL, {{0x00, 0x77}}},
      {"Ctrl+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, {{0x0A, 0x1C}}},
      {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL, {{0x7F, 0x0E}}},
      {"Ctrl+Up, which only the enhanced BIOS function knows", SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL, {}},
      {"F12, dropped by the BIOS function the program calls", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, {}},
      {"keypad 7 with Num Lock off is Home", SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NONE, {{0x00, 0x47}}},
      {"keypad . with Num Lock off is Del", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NONE, {{0x00, 0x53}}},
      {"keypad 8 with Num Lock and Shift is Up", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT,
       {{0x00, 0x48}}},
      {"keypad 8 with Num Lock types its digit as text", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, {}},
      {"a letter types as text", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, {}},
      {"Space types as text", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, {}},
      {"Shift alone gives nothing", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, {}},
      {"Ctrl+H is Backspace's character", SDL_SCANCODE_H, SDLK_h, KMOD_LCTRL, {{0x08, 0x23}}},
      {"Ctrl+M is Enter's character", SDL_SCANCODE_M, SDLK_m, KMOD_LCTRL, {{0x0D, 0x32}}},
      {"Ctrl+[ is Esc's character", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_RCTRL, {{0x1B, 0x1A}}},
      {"Ctrl+A on an AZERTY layout follows the letter", SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL, {{0x01, 0x10}}},
      {"Ctrl+Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_LCTRL, {{0x20, 0x39}}},
      {"Alt+X", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, {{0x00, 0x2D}}},
      {"Alt+1 on the top row", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, {{0x00, 0x78}}},
      {"Alt+=", SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LALT, {{0x00, 0x83}}},
  };
  for (const KeyDownCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh state for each row, since OnKeyDown remembers things between events and one row's
    // key must not influence the next.
    KeyboardState state;
    EXPECT_EQ(Press(state, c), c.expected);
  }
}

TEST(WindowKeysTest, FullscreenTogglesBelongToTheWindowAndReachNoProgram) {
  const KeyDownCase cases[] = {
      {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, {}},
      {"AltGr+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT, {}},
      {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_LALT, {}},
      {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, {}},
  };
  for (const KeyDownCase& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardState state;
    const KeyOutcome outcome = OnKeyDown(state, {c.scancode, c.keycode, c.modifiers});
    EXPECT_TRUE(outcome.toggle_fullscreen);
    EXPECT_TRUE(outcome.keys.empty());
    // The Enter key may still deliver its text after the toggle. The state has to remember that
    // the key-down was consumed, or a stray carriage return would reach the program.
    EXPECT_TRUE(OnTextInput(state, "\r").empty());
  }
  KeyboardState state;
  // The counterpart to the table: Enter without Alt must leave the fullscreen request unset, so a
  // toggle on every Enter would fail here.
  EXPECT_FALSE(OnKeyDown(state, {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE}).toggle_fullscreen);
}

// A held F11, Alt+Enter or Ctrl+F5 acts on its press alone: the key's repeats
// reach neither the window nor the program.
TEST(WindowKeysTest, AHeldWindowKeyActsOnceAndItsRepeatsReachNoProgram) {
  struct Case {
    const char* label;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t modifiers;
    // Picks which of the two window actions the row expects: true for the screenshot, false for
    // the fullscreen toggle.
    bool screenshot;
  };
  const Case cases[] = {
      {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, false},
      {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, false},
      {"Ctrl+F5", SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardState state;
    const KeyOutcome press = OnKeyDown(state, {c.scancode, c.keycode, c.modifiers, false});
    // Exactly one action may be set on the press, so the toggle is expected precisely when the
    // screenshot is not.
    EXPECT_EQ(press.toggle_fullscreen, !c.screenshot);
    EXPECT_EQ(press.screenshot, c.screenshot);
    for (int i = 0; i < 3; ++i) {
      // Same key and modifiers as the press; only the last field, the repeat flag, differs.
      // Several repeats in a row check that swallowing one does not clear the memory of the press.
      const KeyOutcome repeat = OnKeyDown(state, {c.scancode, c.keycode, c.modifiers, true});
      EXPECT_FALSE(repeat.toggle_fullscreen);
      EXPECT_FALSE(repeat.screenshot);
      EXPECT_TRUE(repeat.keys.empty());
    }
    EXPECT_TRUE(OnKeyUp(state, c.scancode).empty());
  }
}

// Alt or Ctrl let go while Enter or F5 is still held: the repeats that follow
// are the window key's still, not an Enter or F5 for the program; once the key is
// up, a new press is the program's again.
TEST(WindowKeysTest, TheRepeatsOfAWindowKeyStayTheWindowsWhenItsModifierIsLetGo) {
  struct Case {
    const char* label;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t modifiers;
    SDL_Scancode modifier;
    BiosKey plain;  // the key's own pair, without the modifier
  };
  const Case cases[] = {
      {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, SDL_SCANCODE_LALT, {0x0D, 0x1C}},
      {"Ctrl+F5", SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL, SDL_SCANCODE_LCTRL, {0x00, 0x3F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardState state;
    const KeyOutcome press = OnKeyDown(state, {c.scancode, c.keycode, c.modifiers, false});
    EXPECT_TRUE(press.toggle_fullscreen || press.screenshot);
    // The modifier goes up first while the main key stays down. For Alt this is also the moment a
    // keypad code would be typed, and with no digits entered it must give nothing.
    EXPECT_TRUE(OnKeyUp(state, c.modifier).empty());
    // With no modifier left, this event looks just like a plain Enter or F5 and would give 0D/1C
    // or 00/3F. Only the remembered press and the repeat flag tell it apart.
    const KeyOutcome repeat = OnKeyDown(state, {c.scancode, c.keycode, KMOD_NONE, true});
    EXPECT_TRUE(repeat.keys.empty());
    EXPECT_FALSE(repeat.toggle_fullscreen || repeat.screenshot);
    EXPECT_TRUE(OnTextInput(state, "\r").empty());
    // The release of the key itself ends the window's claim on it; the release of the modifier
    // above did not.
    EXPECT_TRUE(OnKeyUp(state, c.scancode).empty());
    // A first press rather than a repeat, without modifiers, so it must yield the plain pair and
    // not be swallowed by what the state kept from earlier.
    const KeyOutcome again = OnKeyDown(state, {c.scancode, c.keycode, KMOD_NONE, false});
    EXPECT_EQ(again.keys, std::vector<BiosKey>{c.plain});
  }
}

TEST(WindowKeysTest, CtrlF5TakesAScreenshotAndReachesNoProgram) {
  struct Case {
    const char* label;
    uint16_t modifiers;
    bool screenshot;
    std::vector<BiosKey> keys;
  };
  // Ctrl decides, with or without Shift. The other rows make sure F5 keeps its place in the
  // function key ranges: four after F1 in each, so 3B + 4 = 3F plain, 54 + 4 = 58 with Shift and
  // 68 + 4 = 6C with Alt.
  const Case cases[] = {
      {"Ctrl+F5", KMOD_LCTRL, true, {}},
      {"right Ctrl+F5", KMOD_RCTRL, true, {}},
      {"Ctrl+Shift+F5", KMOD_LCTRL | KMOD_LSHIFT, true, {}},
      {"F5", KMOD_NONE, false, {{0x00, 0x3F}}},
      {"Shift+F5", KMOD_LSHIFT, false, {{0x00, 0x58}}},
      {"Alt+F5", KMOD_LALT, false, {{0x00, 0x6C}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardState state;
    const KeyOutcome outcome = OnKeyDown(state, {SDL_SCANCODE_F5, SDLK_F5, c.modifiers});
    EXPECT_EQ(outcome.screenshot, c.screenshot);
    EXPECT_FALSE(outcome.toggle_fullscreen);
    EXPECT_EQ(outcome.keys, c.keys);
  }
}

struct TextCase {
  const char* label;
  SDL_Scancode scancode;  // the key-down before the text
  SDL_Keycode keycode;
  uint16_t modifiers;
  const char* utf8;
  std::vector<BiosKey> expected;  // from the key-down and the text together
};

TEST(WindowKeysTest, TypedTextBecomesCodePage437WithTheKeysScanCode) {
  // The character comes from the text and the scan code from the key-down before it: C3 A9 is é,
  // 82 in the code page, and the 2 key adds 03. Right Alt must not count as a plain Alt here, or £
  // would be lost to an Alt pair, whereas left Alt+X makes its pair at once and its text is
  // dropped. The literal before "e" is split because a hex escape would otherwise take the e as
  // another digit.
  const TextCase cases[] = {
      {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "a", {{'a', 0x1E}}},
      {"Shift+a", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, "A", {{'A', 0x1E}}},
      {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, " ", {{0x20, 0x39}}},
      {"é on a French layout's 2 key", SDL_SCANCODE_2, SDLK_2, KMOD_NONE, "\xC3\xA9", {{0x82, 0x03}}},
      {"è", SDL_SCANCODE_7, SDLK_7, KMOD_NONE, "\xC3\xA8", {{0x8A, 0x08}}},
      {"à", SDL_SCANCODE_0, SDLK_0, KMOD_NONE, "\xC3\xA0", {{0x85, 0x0B}}},
      {"£ with AltGr", SDL_SCANCODE_RIGHTBRACKET, SDLK_DOLLAR, KMOD_RALT, "\xC2\xA3", {{0x9C, 0x1B}}},
      {"keypad digit with Num Lock", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, "1", {{'1', 0x4F}}},
      {"a character outside the code page is dropped", SDL_SCANCODE_E, SDLK_e, KMOD_NONE, "\xE2\x82\xAC", {}},
      {"of two characters only the known one is kept", SDL_SCANCODE_E, SDLK_e, KMOD_NONE, "\xE2\x82\xAC" "e",
       {{'e', 0x12}}},
      {"the text of a key that made its own pair is not queued again", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, "x",
       {{0x00, 0x2D}}},
      {"Ctrl+letter text is not queued twice", SDL_SCANCODE_H, SDLK_h, KMOD_LCTRL, "h", {{0x08, 0x23}}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardState state;
    // Key-down first, then text, as SDL sends them. Joining both results shows a key queued twice
    // as well as one not queued at all.
    std::vector<BiosKey> all = OnKeyDown(state, {c.scancode, c.keycode, c.modifiers}).keys;
    for (const BiosKey& k : OnTextInput(state, c.utf8)) all.push_back(k);
    EXPECT_EQ(all, c.expected);
  }
}

TEST(WindowKeysTest, TextWithoutAKeyDownStillArrives) {
  KeyboardState state;
  // With no key-down to take a scan code from, the character is kept and the scan code is 0.
  EXPECT_EQ(OnTextInput(state, "\xC3\xA9"), (std::vector<BiosKey>{{0x82, 0x00}}));
}

TEST(WindowKeysTest, HeldKeysRepeatAsTheirEventsRepeat) {
  KeyboardState state;
  std::vector<BiosKey> queued;
  // Each round is one key-down with its text and must add one pair, made by the text and not by
  // the key-down. No key-up comes between rounds, as with a held key.
  for (int i = 0; i < 3; ++i) {
    for (const BiosKey& k : OnKeyDown(state, {SDL_SCANCODE_A, SDLK_a, KMOD_NONE}).keys) queued.push_back(k);
    for (const BiosKey& k : OnTextInput(state, "a")) queued.push_back(k);
  }
  // Left has no text, so here the key-down alone adds the pair each time, even though A was never
  // released.
  for (int i = 0; i < 2; ++i) {
    for (const BiosKey& k : OnKeyDown(state, {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE}).keys) queued.push_back(k);
  }
  EXPECT_EQ(queued, (std::vector<BiosKey>{{'a', 0x1E}, {'a', 0x1E}, {'a', 0x1E}, {0x00, 0x4B}, {0x00, 0x4B}}));
}

struct AltCodeCase {
  const char* label;
  std::vector<SDL_Scancode> digits;
  // Either KMOD_NONE or KMOD_NUM; it is combined with the Alt modifier and also decides whether
  // the digits send text.
  uint16_t num_lock;
  std::vector<BiosKey> expected;
};

// Indexed by digit, so kKp[7] is keypad 7. A table is needed because SDL numbers keypad 0 after
// keypad 9, which rules out adding the digit to SDL_SCANCODE_KP_0.
constexpr SDL_Scancode kKp[10] = {SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3,
                                  SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7,
                                  SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9};

// Holds Alt, types the digits on the keypad (with their text when Num Lock is on),
// lets Alt go; returns everything queued.
std::vector<BiosKey> TypeAltCode(KeyboardState& state, const std::vector<SDL_Scancode>& digits, uint16_t num_lock,
                                 SDL_Scancode alt = SDL_SCANCODE_LALT) {
  const uint16_t alt_mod = alt == SDL_SCANCODE_LALT ? KMOD_LALT : KMOD_RALT;
  std::vector<BiosKey> queued;
  // Gathers the pairs of every step, not just the final release, so a digit that leaks out early,
  // say as Home for keypad 7, makes the comparison fail.
  auto add = [&](const std::vector<BiosKey>& keys) { queued.insert(queued.end(), keys.begin(), keys.end()); };
  add(OnKeyDown(state, {alt, SDLK_LALT, static_cast<uint16_t>(alt_mod | num_lock)}).keys);
  for (SDL_Scancode d : digits) {
    // Every digit is sent with the keycode of keypad 0, so the right code can only come from the
    // scancode.
    add(OnKeyDown(state, {d, SDLK_KP_0, static_cast<uint16_t>(alt_mod | num_lock)}).keys);
    if (num_lock) {
      // Finds the digit by searching the table backwards. The search has no bound, so every entry
      // of digits must be one of the kKp scancodes.
      int digit = 0;
      while (kKp[digit] != d) ++digit;
      add(OnTextInput(state, std::string(1, static_cast<char>('0' + digit))));
    }
    // Releasing a digit must neither type the code nor clear it; only Alt's release finishes it.
    add(OnKeyUp(state, d));
  }
  add(OnKeyUp(state, alt));
  return queued;
}

TEST(WindowKeysTest, AltAndKeypadDigitsTypeTheCharacterOfThatCodeWhenAltIsReleased) {
  // The digits build a decimal number whose low byte becomes the character, with scan code 0. So 1
  // 8 7 is 187 or BB, 1 3 0 is 130 or 82, and 3 2 1 is 321 - 256 = 65 or 41. A result of 0 queues
  // nothing, whether typed as 0 or reached by 256 wrapping round.
  const AltCodeCase cases[] = {
      {"Alt+1 8 7 is BBh, read as F1", {kKp[1], kKp[8], kKp[7]}, KMOD_NONE, {{0xBB, 0x00}}},
      {"Alt+1 3 0 is é", {kKp[1], kKp[3], kKp[0]}, KMOD_NONE, {{0x82, 0x00}}},
      {"with Num Lock on the digits' text is not typed", {kKp[6], kKp[5]}, KMOD_NUM, {{'A', 0x00}}},
      {"the code is kept modulo 256", {kKp[3], kKp[2], kKp[1]}, KMOD_NONE, {{0x41, 0x00}}},
      {"leading zeros do not count", {kKp[0], kKp[0], kKp[6], kKp[5]}, KMOD_NONE, {{'A', 0x00}}},
      {"code 0 types nothing", {kKp[0]}, KMOD_NONE, {}},
      {"256 is 0 and types nothing", {kKp[2], kKp[5], kKp[6]}, KMOD_NUM, {}},
      {"Alt alone types nothing", {}, KMOD_NONE, {}},
  };
  for (const AltCodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardState state;
    EXPECT_EQ(TypeAltCode(state, c.digits, c.num_lock), c.expected);
  }
}

TEST(WindowKeysTest, RightAltTypesCodesToo) {
  KeyboardState state;
  // Right Alt lets text through when used as AltGr, yet must still collect keypad digits: 6 6 is
  // 66, the letter B.
  EXPECT_EQ(TypeAltCode(state, {kKp[6], kKp[6]}, KMOD_NONE, SDL_SCANCODE_RALT), (std::vector<BiosKey>{{'B', 0}}));
}

TEST(WindowKeysTest, AnotherKeyWhileAltIsHeldForgetsTheDigitsTyped) {
  KeyboardState state;
  OnKeyDown(state, {SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT});
  OnKeyDown(state, {kKp[6], SDLK_KP_6, KMOD_LALT});
  // X drops the 6 typed before it, so only 6 7 counts and gives 67, the letter C. Had the first 6
  // stayed, 667 modulo 256 would give 155 instead.
  OnKeyDown(state, {SDL_SCANCODE_X, SDLK_x, KMOD_LALT});
  OnKeyDown(state, {kKp[6], SDLK_KP_6, KMOD_LALT});
  OnKeyDown(state, {kKp[7], SDLK_KP_7, KMOD_LALT});
  EXPECT_EQ(OnKeyUp(state, SDL_SCANCODE_LALT), (std::vector<BiosKey>{{'C', 0}}));
}

TEST(WindowKeysTest, AnAltCodeIsTypedOnceOnly) {
  KeyboardState state;
  EXPECT_EQ(TypeAltCode(state, {kKp[6], kKp[5]}, KMOD_NONE), (std::vector<BiosKey>{{'A', 0}}));
  // The same state is used again on purpose: the first release must have cleared the code, or this
  // one would type a second A.
  EXPECT_TRUE(OnKeyUp(state, SDL_SCANCODE_LALT).empty());
}

// Pairs an SDL scancode with the PC scan code expected for it, 0 meaning the key has none.
struct ScanCase {
  SDL_Scancode scancode;
  uint8_t pc;
};

TEST(WindowKeysTest, PhysicalKeysHaveThePcScanCodesOfTheirPlace) {
  // The lookup goes by position only, with no keycode or modifiers involved. Keypad 7 and 0
  // therefore carry 47 and 52, the same codes that Home and Ins give in the key-down table.
  const ScanCase cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_M, 0x32},      {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_F1, 0x3B},
      {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_KP_7, 0x47},   {SDL_SCANCODE_KP_0, 0x52},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_APPLICATION, 0x00},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE("SDL scancode " + std::to_string(c.scancode));
    EXPECT_EQ(PcScanCode(c.scancode), c.pc);
  }
}

}  // namespace
}  // namespace frontends
