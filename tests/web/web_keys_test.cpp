// The page's keyboard: DOM key events to the BIOS pairs the PC would queue.
#include "frontends/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frontends {
namespace {

// Everything defaults to false, so a case names just the modifiers it holds down; designated
// initialisers must keep this order of fields.
struct Mods {
  bool shift = false, ctrl = false, alt = false, meta = false, alt_graph = false, num_lock = false;
};

// Presses one key on a fresh keyboard, so no state, such as digits typed with Alt, carries over
// from one case to the next.
WebKeyOutcome Down(std::string_view key, std::string_view code, Mods m = {}) {
  WebKeyboard state;
  return OnWebKeyDown(state, {key, code, m.shift, m.ctrl, m.alt, m.meta, m.alt_graph, m.num_lock});
}

// The expected keys are pairs of character and scan code, in that order; an empty list means the
// program gets nothing.
struct Case {
  const char* name;
  std::string_view key, code;
  Mods mods;
  std::vector<WebKey> keys;
};

// The character follows the layout while the scan code follows the physical key: é is 0x82 in code
// page 437 from either key, with scan 0x03 on the 2 and 0x12 on the E. Keys without a character,
// such as F1 and the arrows, give 0 and are told apart by scan code alone.
TEST(WebKeys, EventsGiveTheBiosPairs) {
  // Ctrl keeps the low five bits of the character, so h (0x68) becomes 0x08 and [ (0x5B) becomes
  // 0x1B. Alt clears the character, and on the 1 it also changes the scan code, from 0x02 to 0x78.
  // AltGr arrives with ctrl and alt set too, yet has to give its plain character.
  const Case cases[] = {
      {"letter", "a", "KeyA", {}, {{'a', 0x1E}}},
      {"shifted letter", "A", "KeyA", {.shift = true}, {{'A', 0x1E}}},
      {"é on a French layout (key of the 2)", "é", "Digit2", {}, {{0x82, 0x03}}},
      {"é from any key", "é", "KeyE", {}, {{0x82, 0x12}}},
      {"a French layout's a (key of the Q)", "a", "KeyQ", {}, {{'a', 0x10}}},
      {"AltGr character", "@", "Digit0", {.ctrl = true, .alt = true, .alt_graph = true}, {{'@', 0x0B}}},
      {"space", " ", "Space", {}, {{0x20, 0x39}}},
      {"Esc", "Escape", "Escape", {}, {{0x1B, 0x01}}},
      {"Enter", "Enter", "Enter", {}, {{0x0D, 0x1C}}},
      {"keypad Enter", "Enter", "NumpadEnter", {}, {{0x0D, 0x1C}}},
      {"Backspace", "Backspace", "Backspace", {}, {{0x08, 0x0E}}},
      {"Tab", "Tab", "Tab", {}, {{0x09, 0x0F}}},
      {"Shift+Tab", "Tab", "Tab", {.shift = true}, {{0x00, 0x0F}}},
      {"F1", "F1", "F1", {}, {{0x00, 0x3B}}},
      {"F10", "F10", "F10", {}, {{0x00, 0x44}}},
      {"Shift+F1", "F1", "F1", {.shift = true}, {{0x00, 0x54}}},
      {"Home", "Home", "Home", {}, {{0x00, 0x47}}},
      {"End", "End", "End", {}, {{0x00, 0x4F}}},
      {"PgUp", "PageUp", "PageUp", {}, {{0x00, 0x49}}},
      {"PgDn", "PageDown", "PageDown", {}, {{0x00, 0x51}}},
      {"Ins", "Insert", "Insert", {}, {{0x00, 0x52}}},
      {"Del", "Delete", "Delete", {}, {{0x00, 0x53}}},
      {"Up", "ArrowUp", "ArrowUp", {}, {{0x00, 0x48}}},
      {"Down", "ArrowDown", "ArrowDown", {}, {{0x00, 0x50}}},
      {"Left", "ArrowLeft", "ArrowLeft", {}, {{0x00, 0x4B}}},
      {"Right", "ArrowRight", "ArrowRight", {}, {{0x00, 0x4D}}},
      {"keypad 8 without Num Lock", "ArrowUp", "Numpad8", {}, {{0x00, 0x48}}},
      {"keypad 8 with Num Lock", "8", "Numpad8", {.num_lock = true}, {{'8', 0x48}}},
      {"Ctrl+H", "h", "KeyH", {.ctrl = true}, {{0x08, 0x23}}},
      {"Ctrl+[", "[", "BracketLeft", {.ctrl = true}, {{0x1B, 0x1A}}},
      {"Alt+X", "x", "KeyX", {.alt = true}, {{0x00, 0x2D}}},
      {"Alt+1", "1", "Digit1", {.alt = true}, {{0x00, 0x78}}},
      {"a character outside code page 437", "€", "KeyE", {}, {}},
      {"a dead key", "Dead", "BracketLeft", {}, {}},
      {"a modifier alone", "Shift", "ShiftLeft", {.shift = true}, {}},
      {"Meta+letter is the system's", "a", "KeyA", {.meta = true}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Down(c.key, c.code, c.mods).keys, c.keys) << c.name;
  }
}

// Enter without Alt does queue a pair, as the table above shows, so Alt is what takes both Enter
// keys away from the program.
TEST(WebKeys, FullscreenKeysAreThePagesAndGiveTheProgramNothing) {
  EXPECT_TRUE(Down("F11", "F11").keys.empty());
  EXPECT_TRUE(Down("Enter", "Enter", {.alt = true}).keys.empty());
  EXPECT_TRUE(Down("Enter", "NumpadEnter", {.alt = true}).keys.empty());
}

TEST(WebKeys, AltAndKeypadDigitsTypeACharacterByItsCode) {
  struct DigitsCase {
    std::vector<const char*> digits;
    uint8_t character;
  };
  // The digits build a decimal number, 1, 13, 130, and the low byte of it is typed: 300 gives 44.
  for (const DigitsCase& c : {DigitsCase{{"Numpad1", "Numpad3", "Numpad0"}, 130},
                              DigitsCase{{"Numpad1", "Numpad8", "Numpad7"}, 0xBB},
                              DigitsCase{{"Numpad3", "Numpad0", "Numpad0"}, 300 % 256}}) {
    // One keyboard serves the whole sequence, because the number has to last from the first digit
    // to the release of Alt.
    WebKeyboard state;
    for (const char* digit : c.digits) {
      const WebKeyOutcome outcome = OnWebKeyDown(state, {"", digit, false, false, true, false, false, true});
      // Digits must be held back while Alt is down, or the program would receive them as well as
      // the finished character.
      EXPECT_TRUE(outcome.keys.empty());
    }
    EXPECT_EQ(OnWebKeyUp(state, "AltLeft"), (std::vector<WebKey>{{c.character, 0}}));
    EXPECT_TRUE(OnWebKeyUp(state, "AltLeft").empty()) << "the code is typed once";
  }
  WebKeyboard state;
  EXPECT_TRUE(OnWebKeyUp(state, "AltLeft").empty()) << "Alt alone types nothing";
}

TEST(WebKeys, ScanCodesFollowThePhysicalKey) {
  // Only the physical code is passed in, so layout and modifiers cannot matter here; a code the
  // function does not know gives 0.
  const std::pair<const char*, uint8_t> rows[] = {{"Escape", 0x01}, {"Digit1", 0x02}, {"KeyQ", 0x10}, {"KeyA", 0x1E},
                                                  {"KeyZ", 0x2C}, {"Space", 0x39}, {"F1", 0x3B}, {"Delete", 0x53},
                                                  {"Unknown", 0x00}};
  for (const auto& [code, scan] : rows) EXPECT_EQ(PcScanCodeOfCode(code), scan) << code;
}

}  // namespace
}  // namespace frontends
