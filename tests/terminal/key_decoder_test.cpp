// Terminal bytes to keyboard BIOS pairs: every common form of each key, sequences
// split across reads, the lone Esc time-out, control bytes and UTF-8 text; the
// terminal's answers among them, never keys, and the keys that begin as they do.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontends/terminal/terminal_keys.h"

namespace {

using frontends::BiosKey;
using frontends::kAnswerGapMs;
using frontends::DecodeKeys;
using frontends::DecodeTimeOut;
using frontends::KeyDecoder;
using frontends::kEscTimeoutMs;
using frontends::MsUntilTimeOut;

// The BIOS pairs of the keys under test (character, scan code).
constexpr BiosKey kEsc{0x1B, 0x01};
constexpr BiosKey kEnter{0x0D, 0x1C};
constexpr BiosKey kBackspace{0x08, 0x0E};
constexpr BiosKey kTab{0x09, 0x0F};
constexpr BiosKey kF1{0, 0x3B}, kF2{0, 0x3C}, kF3{0, 0x3D}, kF4{0, 0x3E}, kF5{0, 0x3F};
constexpr BiosKey kF6{0, 0x40}, kF7{0, 0x41}, kF8{0, 0x42}, kF9{0, 0x43}, kF10{0, 0x44};
constexpr BiosKey kHome{0, 0x47}, kUp{0, 0x48}, kPgUp{0, 0x49}, kLeft{0, 0x4B}, kRight{0, 0x4D};
constexpr BiosKey kEnd{0, 0x4F}, kDown{0, 0x50}, kPgDn{0, 0x51}, kIns{0, 0x52}, kDel{0, 0x53};
// Letters to put around an answer: a byte of it that leaked out as a key would show between them,
// and an answer that ran on too far would swallow the b.
constexpr BiosKey kA{'a', 0x1E}, kB{'b', 0x30};

// Writes pairs for failure messages, so kEsc reads "(1Bh,01h) ". An empty list becomes "(none)",
// which keeps a missing key visible in the message.
std::string Describe(const std::vector<BiosKey>& keys) {
  std::string out;
  // A pair of byte values takes ten characters and the terminator, so 16 is enough.
  char text[16];
  for (const BiosKey& k : keys) {
    std::snprintf(text, sizeof text, "(%02Xh,%02Xh) ", k.character, k.scan_code);
    out += text;
  }
  return out.empty() ? "(none)" : out;
}

// Spells out terminal bytes for traces, so that a failing case does not send raw escape sequences
// to the screen the tests run on. The bytes of F5, 1Bh and then [15~, come out as "ESC [ 1 5 ~ ".
std::string Printable(const std::string& bytes) {
  std::string out;
  // Taken as unsigned because a plain char may be signed: C3h would then be negative, and would
  // reach the %02X below as FFFFFFC3h instead of C3h.
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      char text[8];
      std::snprintf(text, sizeof text, "%02Xh ", c);
      out += text;
    } else {
      out += static_cast<char>(c);
      out += ' ';
    }
  }
  return out;
}

// Decodes one read and lets the Esc time-out pass, as a terminal session would.
std::vector<BiosKey> DecodeAll(const std::string& bytes) {
  // A new decoder for each call, so that nothing left pending by one case can change the next.
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  DecodeKeys(decoder, bytes, 1000, keys);
  // Without this step a lone ESC would stay pending and give no key. The clock is an argument, so
  // the time-out passes without any real waiting; it is due at exactly kEscTimeoutMs after the
  // read.
  DecodeTimeOut(decoder, 1000 + kEscTimeoutMs, keys);
  return keys;
}

// One row of a table: a label for the trace, the bytes of a single read and the keys they must
// give. The bytes are a std::string because one case holds a NUL, and an empty expected list means
// that the bytes must be swallowed without a key.
struct SequenceCase {
  const char* key;
  std::string bytes;
  std::vector<BiosKey> expected;
};

void ExpectDecodes(const std::vector<SequenceCase>& cases) {
  for (const SequenceCase& c : cases) {
    // The trace names the row, since all the tables share the EXPECT_EQ below. That check does not
    // stop the test, so one run reports every failing row.
    SCOPED_TRACE(std::string(c.key) + ": " + Printable(c.bytes));
    const std::vector<BiosKey> keys = DecodeAll(c.bytes);
    EXPECT_EQ(keys, c.expected) << Describe(keys);
  }
}

// Shift and Ctrl are dropped, since the expected pair is that of the plain key. In ESC [ 15;5~ the
// number 15 picks F5 and the 5 after the semicolon is the modifier. The numbers are not
// consecutive: F5 is 15 but F6 is 17, so a key cannot be found by adding to the number of F1. rxvt
// marks a modifier by the last byte instead, ^ or $ in place of the tilde.
TEST(TerminalKeyDecoderTest, FunctionKeysDecodeFromEveryCommonForm) {
  ExpectDecodes({
      {"F1 xterm", "\x1bOP", {kF1}},
      {"F2 xterm", "\x1bOQ", {kF2}},
      {"F3 xterm", "\x1bOR", {kF3}},
      {"F4 xterm", "\x1bOS", {kF4}},
      {"F1 VT220", "\x1b[11~", {kF1}},
      {"F2 VT220", "\x1b[12~", {kF2}},
      {"F3 VT220", "\x1b[13~", {kF3}},
      {"F4 VT220", "\x1b[14~", {kF4}},
      {"F1 console", "\x1b[[A", {kF1}},
      {"F2 console", "\x1b[[B", {kF2}},
      {"F3 console", "\x1b[[C", {kF3}},
      {"F4 console", "\x1b[[D", {kF4}},
      {"F5 console", "\x1b[[E", {kF5}},
      {"F5", "\x1b[15~", {kF5}},
      {"F6", "\x1b[17~", {kF6}},
      {"F7", "\x1b[18~", {kF7}},
      {"F8", "\x1b[19~", {kF8}},
      {"F9", "\x1b[20~", {kF9}},
      {"F10", "\x1b[21~", {kF10}},
      {"Shift+F1 xterm", "\x1b[1;2P", {kF1}},
      {"Ctrl+F1 old xterm", "\x1bO5P", {kF1}},
      {"Ctrl+F5", "\x1b[15;5~", {kF5}},
      {"Ctrl+F1 rxvt", "\x1b[11^", {kF1}},
      {"Shift+F10 rxvt", "\x1b[21$", {kF10}},
  });
}

// Home and End each have four forms here, and all must give one pair. Shift+Tab keeps the scan
// code of Tab, 0Fh, but has character 0, which is how a program tells the two apart. The keypad 7
// carries its digit as the character, unlike Home, whose scan code it shares.
TEST(TerminalKeyDecoderTest, CursorAndEditingKeysDecodeFromEveryCommonForm) {
  ExpectDecodes({
      {"Up", "\x1b[A", {kUp}},
      {"Down", "\x1b[B", {kDown}},
      {"Right", "\x1b[C", {kRight}},
      {"Left", "\x1b[D", {kLeft}},
      {"Up application", "\x1bOA", {kUp}},
      {"Down application", "\x1bOB", {kDown}},
      {"Right application", "\x1bOC", {kRight}},
      {"Left application", "\x1bOD", {kLeft}},
      {"Home xterm", "\x1b[H", {kHome}},
      {"Home application", "\x1bOH", {kHome}},
      {"Home VT220", "\x1b[1~", {kHome}},
      {"Home rxvt", "\x1b[7~", {kHome}},
      {"End xterm", "\x1b[F", {kEnd}},
      {"End application", "\x1bOF", {kEnd}},
      {"End VT220", "\x1b[4~", {kEnd}},
      {"End rxvt", "\x1b[8~", {kEnd}},
      {"Ins", "\x1b[2~", {kIns}},
      {"Del", "\x1b[3~", {kDel}},
      {"PgUp", "\x1b[5~", {kPgUp}},
      {"PgDn", "\x1b[6~", {kPgDn}},
      {"Shift+Tab", "\x1b[Z", {BiosKey{0, 0x0F}}},
      {"keypad Enter", "\x1bOM", {kEnter}},
      {"keypad 7", "\x1bOw", {BiosKey{'7', 0x47}}},
  });
}

// The modifier follows a semicolon in the xterm forms, so a cursor key gets a leading 1 only to
// hold its place: ESC [ 1;5A is Up with modifier 5. The rxvt forms have no number and use a
// lower-case last letter, ESC [ a for ESC [ A.
TEST(TerminalKeyDecoderTest, ModifiedKeysDecodeAsThePlainKey) {
  ExpectDecodes({
      {"Ctrl+Up", "\x1b[1;5A", {kUp}},
      {"Shift+Left", "\x1b[1;2D", {kLeft}},
      {"Alt+Right", "\x1b[1;3C", {kRight}},
      {"Ctrl+Home", "\x1b[1;5H", {kHome}},
      {"Shift+End", "\x1b[1;2F", {kEnd}},
      {"Ctrl+Del", "\x1b[3;5~", {kDel}},
      {"Shift+PgDn", "\x1b[6;2~", {kPgDn}},
      {"Shift+Up rxvt", "\x1b[a", {kUp}},
      {"Ctrl+Left rxvt", "\x1bOd", {kLeft}},
  });
}

// CR and LF both give Enter, and 7Fh and 08h both give Backspace. A Ctrl letter keeps the scan
// code of its letter: Ctrl+A is (01h, 1Eh) and a is ('a', 1Eh). The NUL is built with
// std::string(1, '\0') because a literal "\0" would convert to an empty string.
TEST(TerminalKeyDecoderTest, ControlBytesDecodeAsThePcKeysThatTypeThem) {
  ExpectDecodes({
      {"Enter CR", "\r", {kEnter}},
      {"Enter LF", "\n", {kEnter}},
      {"Backspace DEL", "\x7f", {kBackspace}},
      {"Backspace BS", "\x08", {kBackspace}},
      {"Tab", "\t", {kTab}},
      {"Ctrl+A", "\x01", {BiosKey{0x01, 0x1E}}},
      {"Ctrl+C", "\x03", {BiosKey{0x03, 0x2E}}},
      {"Ctrl+Z", "\x1a", {BiosKey{0x1A, 0x2C}}},
      {"Ctrl+@", std::string(1, '\0'), {BiosKey{0x00, 0x03}}},
      {"Ctrl+\\", "\x1c", {BiosKey{0x1C, 0x2B}}},
      {"Space", " ", {BiosKey{0x20, 0x39}}},
      {"letters", "aZ", {BiosKey{'a', 0x1E}, BiosKey{'Z', 0x2C}}},
  });
}

// The range stops at 7Eh because 7Fh is Backspace. The counter is an int, which also lets it be
// compared with the character and printed as a number in the trace.
TEST(TerminalKeyDecoderTest, EveryPrintableAsciiByteIsThatCharacterWithAScanCode) {
  for (int byte = 0x20; byte <= 0x7E; ++byte) {
    SCOPED_TRACE(byte);
    const std::vector<BiosKey> keys = DecodeAll(std::string(1, static_cast<char>(byte)));
    // Fatal, unlike the checks below it, because they read keys[0], which does not exist when the
    // list is empty.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].character, byte);
    EXPECT_NE(keys[0].scan_code, 0);
  }
}

// Text beyond ASCII comes with scan code 0 and its code page 437 character: C3h A9h is U+00E9,
// which is 82h there. A character with no place in that page vanishes whole, and the letters
// around it stay. E9h opens a three-byte character, but x cannot continue it, so the E9h is
// dropped and x is still typed. The literal before "b" is split because b is a hex digit and would
// join the \xac escape.
TEST(TerminalKeyDecoderTest, Utf8TextDecodesToCodePage437AndDropsOtherCharacters) {
  ExpectDecodes({
      {"e acute", "\xc3\xa9", {BiosKey{0x82, 0}}},
      {"e grave", "\xc3\xa8", {BiosKey{0x8A, 0}}},
      {"a grave", "\xc3\xa0", {BiosKey{0x85, 0}}},
      {"box drawing", "\xe2\x94\x80", {BiosKey{0xC4, 0}}},
      {"euro sign (not in code page 437)", "\xe2\x82\xac", {}},
      {"emoji (not in code page 437)", "\xf0\x9f\x98\x80", {}},
      {"dropped between letters", "a\xe2\x82\xac" "b", {BiosKey{'a', 0x1E}, BiosKey{'b', 0x30}}},
      {"stray continuation byte", "\x80x", {BiosKey{'x', 0x2D}}},
      {"Latin-1 byte", "\xe9x", {BiosKey{'x', 0x2D}}},
  });
}

// Alt gives character 0 with the scan code of the letter, whatever its case; the digits have codes
// of their own, from 78h for 1 to 81h for 0. ESC before a space or another ESC is the Esc key by
// itself, so ESC ESC [ A is Esc and then Up, the second ESC opening the sequence.
TEST(TerminalKeyDecoderTest, AltWithALetterOrDigitDecodesAsThePcReportsIt) {
  ExpectDecodes({
      {"Alt+a", "\x1b" "a", {BiosKey{0, 0x1E}}},
      {"Alt+X", "\x1bX", {BiosKey{0, 0x2D}}},
      {"Alt+1", "\x1b" "1", {BiosKey{0, 0x78}}},
      {"Alt+0", "\x1b" "0", {BiosKey{0, 0x81}}},
      {"Esc then space", "\x1b ", {kEsc, BiosKey{0x20, 0x39}}},
      {"Esc Esc", "\x1b\x1b", {kEsc, kEsc}},
      {"Esc then Up", "\x1b\x1b[A", {kEsc, kUp}},
  });
}

// Each sequence must end at its own last byte and take nothing more: in x ESC O P y the P
// completes F1 and the y is a letter again.
TEST(TerminalKeyDecoderTest, SeveralKeysInOneReadDecodeInOrder) {
  ExpectDecodes({
      {"name then Enter", "ab\r", {BiosKey{'a', 0x1E}, BiosKey{'b', 0x30}, kEnter}},
      {"arrows", "\x1b[A\x1b[B\x1bOC", {kUp, kDown, kRight}},
      {"F1 between letters", "x\x1bOPy", {BiosKey{'x', 0x2D}, kF1, BiosKey{'y', 0x15}}},
  });
}

// An unknown sequence must be consumed up to its last byte. Were only the ESC dropped, ESC [ 99~
// would type [99~ into the program.
TEST(TerminalKeyDecoderTest, UnknownSequencesDecodeToNothing) {
  ExpectDecodes({
      {"F11 (not reported by the BIOS)", "\x1b[23~", {}},
      {"focus in", "\x1b[I", {}},
      {"unknown number", "\x1b[99~", {}},
      {"then a key", "\x1b[99~q", {BiosKey{'q', 0x10}}},
  });
}

// No key has intermediate bytes (20h-2Fh) before its final one, but rxvt's $
// ending: a CSI sequence with them is no key, the rest of one too long to keep is
// skipped over them, and after ESC O they are no part of a sequence.
TEST(TerminalKeyDecoderTest, ACsiSequenceWithIntermediateBytesIsNoKey) {
  ExpectDecodes({
      {"a space before the final", "a\x1b[2 qb", {kA, kB}},
      {"a space before an arrow's letter", "\x1b[1 A", {}},
      {"an intermediate at once", "\x1b[ Ab", {kB}},
      {"two intermediates", "\x1b[1!\"pb", {kB}},
      {"rxvt's Shift+Ins still ends at $", "\x1b[2$", {kIns}},
      {"$ with no number before it", "\x1b[$xb", {kB}},
      {"skipped past the longest key", "\x1b[" + std::string(40, '1') + " $q" "b", {kB}},
      {"after ESC O", "\x1bO P", {BiosKey{0, 0x18}, BiosKey{' ', 0x39}, BiosKey{'P', 0x19}}},
  });
}

// The longest key sequence is kept and decoded; one byte more is dropped whole.
TEST(TerminalKeyDecoderTest, TheLongestSequenceIsAKeyAndOneByteMoreIsNone) {
  const std::string longest = "\x1b[" + std::string(29, '1') + "A";
  ASSERT_EQ(longest.size(), 32u);
  ExpectDecodes({
      {"32 bytes", longest, {kUp}},
      {"33 bytes", "\x1b[" + std::string(30, '1') + "Ab", {kB}},
  });
  // Split at every byte, each read soon after the last.
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  uint64_t now_ms = 1000;
  for (const char c : longest + "\x1b[" + std::string(30, '1') + "Ab") DecodeKeys(decoder, std::string(1, c), now_ms++, keys);
  EXPECT_EQ(keys, (std::vector<BiosKey>{kUp, kB})) << Describe(keys);
}

// A sequence that never ends (junk pasted after ESC [) is not kept whole: what
// waits stays short however much comes, and a real key after it still decodes.
TEST(TerminalKeyDecoderTest, AnEndlessSequenceIsDroppedAndTheNextKeyDecodes) {
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  DecodeKeys(decoder, "\x1b[", 1000, keys);
  for (int read = 0; read < 1000; ++read) {
    DecodeKeys(decoder, std::string(64, ';'), 1000, keys);
    ASSERT_LE(decoder.pending.size(), 64u) << "after read " << read;
  }
  DecodeKeys(decoder, "m\x1b[A", 1000, keys);
  EXPECT_EQ(keys, std::vector<BiosKey>{kUp}) << Describe(keys);
  // Cut off with no final byte at all: after a quiet spell, typing is typing.
  keys.clear();
  DecodeKeys(decoder, "\x1b[" + std::string(100, '1'), 2000, keys);
  DecodeKeys(decoder, "q", 2000 + kAnswerGapMs, keys);
  EXPECT_EQ(keys, (std::vector<BiosKey>{BiosKey{'q', 0x10}})) << Describe(keys);
}

struct SplitCase {
  const char* key;
  std::string first;
  std::string second;
  std::vector<BiosKey> expected;
};

// The cut falls at a different place in each row: after ESC, inside a number, after a semicolon,
// or between the bytes of a UTF-8 character. The first part must wait, yet a complete key before
// the cut, as in the last row, must still come out once and first.
TEST(TerminalKeyDecoderTest, SequencesSplitAcrossTwoReadsDecodeWhole) {
  const std::vector<SplitCase> cases = {
      {"F1 after ESC", "\x1b", "OP", {kF1}},
      {"F1 after ESC O", "\x1bO", "P", {kF1}},
      {"F5 inside its number", "\x1b[1", "5~", {kF5}},
      {"Del before its tilde", "\x1b[3", "~", {kDel}},
      {"console F2 after ESC [ [", "\x1b[[", "B", {kF2}},
      {"Ctrl+Up inside the modifier", "\x1b[1;", "5A", {kUp}},
      {"e acute between its bytes", "\xc3", "\xa9", {BiosKey{0x82, 0}}},
      {"box drawing between its bytes", "\xe2\x94", "\x80", {BiosKey{0xC4, 0}}},
      {"letter then the start of Up", "a\x1b[", "A", {BiosKey{'a', 0x1E}, kUp}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + Printable(c.first) + "| " + Printable(c.second));
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    DecodeKeys(decoder, c.first, 1000, keys);
    // Only 10 ms after the first read, so this call must leave the pending bytes alone. A session
    // may well ask for the time-out between two halves of a sequence.
    DecodeTimeOut(decoder, 1010, keys);
    DecodeKeys(decoder, c.second, 1020, keys);
    EXPECT_EQ(keys, c.expected) << Describe(keys);
    // -1 means that no time-out is due.
    EXPECT_EQ(MsUntilTimeOut(decoder, 1020), -1) << "nothing may stay pending";
  }
}

TEST(TerminalKeyDecoderTest, ALoneEscIsEscOnlyAfterTheTimeOut) {
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  DecodeKeys(decoder, "\x1b", 1000, keys);
  EXPECT_TRUE(keys.empty());
  // The whole wait remains at the moment the byte arrives; one millisecond before the end 1
  // remains, and the key comes at exactly kEscTimeoutMs, not one later.
  EXPECT_EQ(MsUntilTimeOut(decoder, 1000), static_cast<int64_t>(kEscTimeoutMs));
  DecodeTimeOut(decoder, 1000 + kEscTimeoutMs - 1, keys);
  EXPECT_TRUE(keys.empty()) << Describe(keys);
  EXPECT_EQ(MsUntilTimeOut(decoder, 1000 + kEscTimeoutMs - 1), 1);
  DecodeTimeOut(decoder, 1000 + kEscTimeoutMs, keys);
  EXPECT_EQ(keys, std::vector<BiosKey>{kEsc}) << Describe(keys);
  EXPECT_EQ(MsUntilTimeOut(decoder, 1000 + kEscTimeoutMs), -1);
}

// Each kind of unfinished input waits its own time after its last byte, and not
// a millisecond longer: what may be Esc and a key the Esc time-out, what may be
// an answer the answer gap.
TEST(TerminalKeyDecoderTest, ATimeOutSettlesWhatWasCutShortAtExactlyItsLimit) {
  const struct {
    const char* what;
    std::string bytes;
    uint64_t wait_ms;
    std::vector<BiosKey> expected;
  } cases[] = {
      {"a lone ESC is Esc", "\x1b", kEscTimeoutMs, {kEsc}},
      {"ESC [ alone is Esc then [", "\x1b[", kEscTimeoutMs, {kEsc, BiosKey{'[', 0x1A}}},
      {"ESC O alone is Alt+O", "\x1bO", kEscTimeoutMs, {BiosKey{0, 0x18}}},
      {"ESC P alone is Alt+Shift+P", "\x1bP", kEscTimeoutMs, {BiosKey{0, 0x19}}},
      {"ESC [ [ is dropped", "\x1b[[", kEscTimeoutMs, {}},
      {"an ESC O stub with a parameter is dropped", "\x1bO5", kEscTimeoutMs, {}},
      {"half a UTF-8 character is dropped", "\xe2\x94", kEscTimeoutMs, {}},
      {"a CSI stub with parameters may be a window report", "\x1b[1;5", kAnswerGapMs, {}},
      {"a CSI stub with a private marker", "\x1b[?6", kAnswerGapMs, {}},
      {"a lone 8-bit CSI", "\x9b", kAnswerGapMs, {}},
      {"an 8-bit CSI stub", "\x9b" "6;16", kAnswerGapMs, {}},
      {"a control string's body", "\x1bP>|x", kAnswerGapMs, {}},
      // Its ESC may as well be Esc pressed just after it.
      {"a control string's body up to its ESC", "\x1bP>|x\x1b", kAnswerGapMs, {kEsc}},
      {"a lone 8-bit DCS", "\x90", kAnswerGapMs, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Printable(c.bytes));
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    DecodeKeys(decoder, c.bytes, 1000, keys);
    EXPECT_TRUE(keys.empty()) << "before the time-out: " << Describe(keys);
    EXPECT_EQ(MsUntilTimeOut(decoder, 1000), static_cast<int64_t>(c.wait_ms));
    DecodeTimeOut(decoder, 1000 + c.wait_ms - 1, keys);
    EXPECT_TRUE(keys.empty()) << "a millisecond before: " << Describe(keys);
    EXPECT_EQ(MsUntilTimeOut(decoder, 1000 + c.wait_ms - 1), 1);
    DecodeTimeOut(decoder, 1000 + c.wait_ms, keys);
    EXPECT_EQ(keys, c.expected) << Describe(keys);
    EXPECT_EQ(MsUntilTimeOut(decoder, 1000 + c.wait_ms), -1);
  }
}

// The rest of what was too long to keep is skipped while it keeps coming; a byte
// an answer gap after the last is typed again.
TEST(TerminalKeyDecoderTest, WhatIsSkippedEndsAfterExactlyTheAnswerGap) {
  const struct {
    const char* what;
    std::string opening;
  } cases[] = {
      {"a sequence past the longest key", "\x1b[" + std::string(40, '1')},
      {"an answer's sequence past the longest answer", "\x1b[?" + std::string(1100, '1')},
      {"a control string past the longest answer", "\x1bP" + std::string(1100, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const uint64_t after : {kAnswerGapMs - 1, kAnswerGapMs}) {
      SCOPED_TRACE(after);
      KeyDecoder decoder;
      std::vector<BiosKey> keys;
      DecodeKeys(decoder, c.opening, 1000, keys);
      DecodeTimeOut(decoder, 1000 + after, keys);
      // q ends a sequence and is part of a string: only after the gap is it typed.
      DecodeKeys(decoder, "q", 1000 + after, keys);
      const bool typed = after >= kAnswerGapMs;
      const std::vector<BiosKey> expected = typed ? std::vector<BiosKey>{BiosKey{'q', 0x10}} : std::vector<BiosKey>{};
      EXPECT_EQ(keys, expected) << Describe(keys);
    }
  }
}

// No gap between reads is longer than 40 ms, but the sequence takes 80 ms in all. Each read has to
// restart the wait, or a slow line would break Ctrl+Up into pieces.
TEST(TerminalKeyDecoderTest, TheTimeOutCountsFromTheLastByteReceived) {
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  DecodeKeys(decoder, "\x1b[1", 1000, keys);
  DecodeKeys(decoder, ";5", 1040, keys);
  DecodeTimeOut(decoder, 1060, keys);
  DecodeKeys(decoder, "A", 1080, keys);
  EXPECT_EQ(keys, std::vector<BiosKey>{kUp}) << Describe(keys);
}

// Decodes one read, keeping the answers, and lets every time-out pass.
std::vector<BiosKey> DecodeAll(const std::string& bytes, std::vector<std::string>& answers) {
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  // The answers go to the last argument, which the other tests leave out when they look only at
  // keys.
  DecodeKeys(decoder, bytes, 1000, keys, &answers);
  // An unfinished answer is kept for kAnswerGapMs and not kEscTimeoutMs, so this is the wait after
  // which nothing may be left pending.
  DecodeTimeOut(decoder, 1000 + kAnswerGapMs, keys);
  EXPECT_TRUE(decoder.pending.empty());
  return keys;
}

// Each answer between two typed letters: the letters, and the answer in its 7-bit
// form, whatever form it came in.
TEST(TerminalKeyDecoderTest, AnswersAreNeverKeys) {
  const struct {
    const char* what;
    std::string bytes;
    std::string answer;
  } cases[] = {
      {"device attributes", "\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28;29c", ""},
      {"secondary device attributes", "\x1b[>41;390;0c", ""},
      {"cell size", "\x1b[6;16;8t", ""},
      {"text area", "\x1b[4;400;640t", ""},
      {"XTSMGRAPHICS colours", "\x1b[?1;0;256S", ""},
      {"XTSMGRAPHICS size", "\x1b[?2;0;1000;1000S", ""},
      {"mode report", "\x1b[?2026;2$y", ""},
      {"SGR mouse report", "\x1b[<0;10;5M", ""},
      {"the shortest device attributes", "\x1b[?c", ""},
      {"an empty control string", "\x1bP\x1b\\", ""},
      {"kitty graphics", "\x1b_Gi=31;OK\x1b\\", ""},
      {"XTVERSION", "\x1bP>|XTerm(390)\x1b\\", ""},
      {"XTGETTCAP", "\x1bP1+r524742=38\x1b\\", ""},
      {"DECRQSS", "\x1bP1$r0;48:2::1:2:3m\x1b\\", ""},
      {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {"SOS", "\x1bXanything\x1b\\", ""},
      {"PM", "\x1b^anything\x1b\\", ""},
      {"a string with UTF-8 text", "\x1bP>|f\xc3\xb6\xc3\x9c(1)\x1b\\", ""},
      {"8-bit device attributes", "\x9b?64;4c", "\x1b[?64;4c"},
      {"8-bit cell size", "\x9b" "6;16;8t", "\x1b[6;16;8t"},
      {"8-bit XTVERSION", "\x90>|XTerm(390)\x9c", "\x1bP>|XTerm(390)\x1b\\"},
      {"8-bit kitty graphics", "\x9fGi=31;OK\x9c", "\x1b_Gi=31;OK\x1b\\"},
      {"8-bit OSC", "\x9d" "11;rgb:0/0/0\x9c", "\x1b]11;rgb:0/0/0\x1b\\"},
      {"8-bit ST after a UTF-8 character ending in 9Ch", "\x90>|\xc3\x9c\x9c", "\x1bP>|\xc3\x9c\x1b\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Printable(c.bytes));
    std::vector<std::string> answers;
    const std::vector<BiosKey> keys = DecodeAll("a" + c.bytes + "b", answers);
    EXPECT_EQ(keys, (std::vector<BiosKey>{kA, kB})) << Describe(keys);
    const std::string expected = c.answer.empty() ? c.bytes : c.answer;
    EXPECT_EQ(answers, std::vector<std::string>{expected});
  }
}

// Keys that begin as an answer does: the Alt keys of the letters that open a
// control string (a terminal sends its answer at once, a key alone), and the
// function keys whose xterm forms end as XTSMGRAPHICS or a window report do.
TEST(TerminalKeyDecoderTest, KeysThatBeginAsAnAnswerDoesAreStillKeys) {
  constexpr BiosKey kAltP{0, 0x19}, kAltX{0, 0x2D};
  ExpectDecodes({
      {"Alt+_", "\x1b_", {kEsc, BiosKey{'_', 0x0C}}},
      {"Alt+\\", "\x1b\\", {kEsc, BiosKey{'\\', 0x2B}}},
      {"Alt+]", "\x1b]", {kEsc, BiosKey{']', 0x1B}}},
      {"Alt+^", "\x1b^", {kEsc, BiosKey{'^', 0x07}}},
      {"Alt+P", "\x1bp", {kAltP}},
      {"Alt+Shift+P", "\x1bP", {kAltP}},
      {"Alt+Shift+X", "\x1bX", {kAltX}},
      {"Alt+Shift+P then Esc", "\x1bP\x1b", {kAltP, kEsc}},
      {"Shift+F4 xterm", "\x1b[1;2S", {kF4}},
      {"Ctrl+F4 xterm", "\x1b[1;5S", {kF4}},
      {"Shift+F3 xterm", "\x1b[1;2R", {kF3}},
      {"Shift+F1 xterm", "\x1b[1;2P", {kF1}},
      {"Shift+Right rxvt", "\x1b[c", {kRight}},
      {"keypad 4 application", "\x1bOt", {BiosKey{'4', 0x4B}}},
      {"Shift+PgDn", "\x1b[6;2~", {kPgDn}},
      {"Up in 8-bit form", "\x9b" "A", {kUp}},
      {"F1 in 8-bit form", "\x8fP", {kF1}},
  });
  // Alt+Shift+P, and a key a moment later.
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  DecodeKeys(decoder, "\x1bP", 1000, keys);
  // This settles ESC P as a key. Without it the a that follows would be read as the body of a
  // control string.
  DecodeTimeOut(decoder, 1000 + kEscTimeoutMs, keys);
  DecodeKeys(decoder, "a", 1000 + kEscTimeoutMs + 10, keys);
  EXPECT_EQ(keys, (std::vector<BiosKey>{kAltP, kA})) << Describe(keys);
}

// In a UTF-8 terminal 80h-9Fh are C1 controls where no character is, and a
// character's continuation bytes inside one.
TEST(TerminalKeyDecoderTest, C1BytesAreControlsOutsideUtf8Characters) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<BiosKey> keys;
    size_t answers;
  } cases[] = {
      {"U with diaeresis ends in 9Ch", "a\xc3\x9c" "b", {kA, BiosKey{0x9A, 0}, kB}, 0},
      {"O with diaeresis ends in 96h", "\xc3\x96", {BiosKey{0x99, 0}}, 0},
      {"9Bh after a lead byte it cannot follow", "\xe0\x9b?64;4cb", {kB}, 1},
      {"9Bh after a character cut short", "\xe2\x9b?64;4cb", {kB}, 1},
      {"a C1 control alone is no key", "a\x84\x9c" "b", {kA, kB}, 0},
      {"a stray continuation byte", "\xa9" "b", {kB}, 0},
      // The bounds of a lead byte's second byte: outside them the lead is no
      // character, and a C1 control after it is one.
      {"C0h lead (overlong)", "\xc0\x9b?64;4cb", {kB}, 1},
      {"C1h lead (overlong)", "\xc1\x9b?64;4cb", {kB}, 1},
      {"C2h lead takes 9Bh", "\xc2\x9b?b", {BiosKey{'?', 0x35}, kB}, 0},
      {"DFh lead takes 9Bh", "\xdf\x9b?b", {BiosKey{'?', 0x35}, kB}, 0},
      {"EFh lead takes two", "\xef\xbf\x9b?b", {BiosKey{'?', 0x35}, kB}, 0},
      {"F4h with 8Fh takes three", "\xf4\x8f\xbf\x9b?b", {BiosKey{'?', 0x35}, kB}, 0},
      {"E0h with 80h (overlong)", "\xe0\x80\x9b?64;4cb", {kB}, 1},
      {"E0h with 9Fh (overlong)", "\xe0\x9f\x9c" "b", {kB}, 1},
      {"E0h with A0h takes 9Bh", "\xe0\xa0\x9b?b", {BiosKey{'?', 0x35}, kB}, 0},
      {"EDh with A0h (a surrogate)", "\xed\xa0\x9b?64;4cb", {kB}, 1},
      {"EDh with BFh (a surrogate)", "\xed\xbf\x9b?64;4cb", {kB}, 1},
      {"EDh with 9Fh takes 9Bh", "\xed\x9f\x9b?b", {BiosKey{'?', 0x35}, kB}, 0},
      {"F0h with 8Fh (overlong)", "\xf0\x8f\x80\x9b?64;4cb", {kB}, 1},
      {"F4h with A0h (past 10FFFFh)", "\xf4\xa0\x80\x9b?64;4cb", {kB}, 1},
      {"F5h lead", "\xf5\x80\x80\x9b?64;4cb", {kB}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Printable(c.bytes));
    std::vector<std::string> answers;
    const std::vector<BiosKey> keys = DecodeAll(c.bytes, answers);
    EXPECT_EQ(keys, c.keys) << Describe(keys);
    EXPECT_EQ(answers.size(), c.answers);
  }
}

// An unfinished control string, 7-bit or 8-bit, ends with either form of ST:
// within the answer gap it is an answer; after it the string was dropped, and its
// late ST is dropped too, and Alt+\ typed after that is a key again.
TEST(TerminalKeyDecoderTest, AnUnfinishedControlStringEndsWithEitherFormOfItsTerminator) {
  const std::string openings[] = {"\x1bP>|xterm", "\x90>|xterm", "\x1b_Gi=31;OK", "\x9f" "Gi=31;OK", "\x1b]11;rgb:0"};
  const std::string kAltBackslash = "\x1b\\";
  for (const std::string& opening : openings) {
    for (const std::string terminator : {"\x1b\\", "\x9c"}) {
      SCOPED_TRACE(Printable(opening) + "| " + Printable(terminator));
      KeyDecoder decoder;
      std::vector<BiosKey> keys;
      std::vector<std::string> answers;
      DecodeKeys(decoder, "a" + opening, 1000, keys, &answers);
      DecodeTimeOut(decoder, 1100, keys);
      DecodeKeys(decoder, terminator + "b", 1100, keys, &answers);
      EXPECT_EQ(keys, (std::vector<BiosKey>{kA, kB})) << Describe(keys);
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].substr(answers[0].size() - 2), "\x1b\\");
      // Dropped: its terminator alone is nothing, the Alt+\ after it Esc and \.
      answers.clear();
      keys.clear();
      DecodeKeys(decoder, opening, 2000, keys, &answers);
      DecodeTimeOut(decoder, 2000 + kAnswerGapMs, keys);
      DecodeKeys(decoder, terminator, 3000, keys, &answers);
      DecodeKeys(decoder, kAltBackslash, 4000, keys, &answers);
      EXPECT_EQ(keys, (std::vector<BiosKey>{kEsc, BiosKey{'\\', 0x2B}})) << Describe(keys);
      EXPECT_TRUE(answers.empty());
    }
  }
}

// Each answer dropped unfinished has its own late end dropped, up to a bound.
TEST(TerminalKeyDecoderTest, TheLateEndsOfSeveralDroppedAnswersAreEachDropped) {
  const BiosKey kBackslash{'\\', 0x2B};
  const struct {
    const char* what;
    std::vector<std::string> openings;
    std::vector<std::string> ends;
  } cases[] = {
      {"two, ended in 7-bit form", {"\x1bP>|xterm(1)", "\x1b_Gi=31;O"}, {"\x1b\\", "\x1b\\"}},
      {"two, ended in 8-bit form and 7-bit form", {"\x90>|xt", "\x1bP1+r52"}, {"\x9c", "\x1b\\"}},
      {"two, the ends in one read", {"\x1bP>|xterm(1)", "\x9f" "G"}, {"\x1b\\\x1b\\"}},
      {"one too long to keep, one dropped", {"\x1bP" + std::string(2000, 'x'), "\x1b]11;"}, {"\x1b\\", "\x1b\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    uint64_t now_ms = 1000;
    for (const std::string& opening : c.openings) {
      DecodeKeys(decoder, opening, now_ms, keys);
      now_ms += kAnswerGapMs;
      DecodeTimeOut(decoder, now_ms, keys);
      now_ms += 1000;
    }
    for (const std::string& end : c.ends) {
      DecodeKeys(decoder, end, now_ms, keys);
      now_ms += 1000;
    }
    EXPECT_TRUE(keys.empty()) << "an end typed: " << Describe(keys);
    DecodeKeys(decoder, "\x1b\\", now_ms, keys);
    EXPECT_EQ(keys, (std::vector<BiosKey>{kEsc, kBackslash})) << "Alt+\\ after them: " << Describe(keys);
  }
  // More dropped than the bound: as many ends as the bound are dropped, no more.
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  uint64_t now_ms = 1000;
  for (size_t i = 0; i < frontends::kMostDroppedAnswers + 3; ++i) {
    DecodeKeys(decoder, "\x1bP>|x", now_ms, keys);
    now_ms += kAnswerGapMs;
    DecodeTimeOut(decoder, now_ms, keys);
  }
  for (size_t i = 0; i < frontends::kMostDroppedAnswers; ++i) DecodeKeys(decoder, "\x1b\\", now_ms += 1000, keys);
  EXPECT_TRUE(keys.empty()) << Describe(keys);
  DecodeKeys(decoder, "\x1b\\", now_ms += 1000, keys);
  EXPECT_EQ(keys, (std::vector<BiosKey>{kEsc, kBackslash})) << Describe(keys);
  // One too long to keep, whose read ended at an ESC: that ESC is Esc, as after a
  // shorter one, and the string's late end is still dropped.
  KeyDecoder skipping;
  keys.clear();
  DecodeKeys(skipping, "\x1bP" + std::string(2000, 'x') + "\x1b", 1000, keys);
  DecodeTimeOut(skipping, 1000 + kAnswerGapMs, keys);
  DecodeKeys(skipping, "\x1b\\", 3000, keys);
  EXPECT_EQ(keys, std::vector<BiosKey>{kEsc}) << Describe(keys);
}

// An answer that never ends is dropped kAnswerGapMs after its last byte: what is
// typed then is keys, Esc included; its end, should it come alone later, is not
// Alt+\ (once).
TEST(TerminalKeyDecoderTest, AnAnswerThatNeverEndsIsDroppedAndTheKeysAfterItAreTyped) {
  // Strings and bracket sequences, in 7-bit and 8-bit form, and one body of 3000 bytes, since a
  // long answer has to be dropped just as a short one is.
  const std::string openings[] = {"\x1bP>|xterm(1)", "\x1b_Gi=31;O", "\x1b]11;rgb:0", "\x90>|xt", "\x9fG",
                                 "\x1b[?64;", "\x9b?6", "\x1bP" + std::string(3000, 'x')};
  for (const std::string& opening : openings) {
    SCOPED_TRACE(Printable(opening.substr(0, 16)));
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    std::vector<std::string> answers;
    DecodeKeys(decoder, opening, 1000, keys, &answers);
    // Still its body this long after.
    const uint64_t later = 1000 + kAnswerGapMs - 1;
    DecodeTimeOut(decoder, later, keys);
    // A digit, because it continues a bracket sequence as well as a string; a letter would end ESC
    // [ ?64; and complete it. It arrives one millisecond before the drop and restarts the wait, so
    // the drop is counted from here and not from the opening.
    DecodeKeys(decoder, "1", later, keys, &answers);
    EXPECT_TRUE(keys.empty()) << Describe(keys);
    const uint64_t dropped = later + kAnswerGapMs;
    DecodeTimeOut(decoder, dropped, keys);
    DecodeKeys(decoder, "ab", dropped + 5, keys, &answers);
    // Esc typed after the drop is an ordinary lone ESC again and needs its own, separate time-out.
    DecodeKeys(decoder, "\x1b", dropped + 10, keys, &answers);
    DecodeTimeOut(decoder, dropped + 10 + kEscTimeoutMs, keys);
    EXPECT_EQ(keys, (std::vector<BiosKey>{kA, kB, kEsc})) << Describe(keys);
    // A dropped answer is not handed over in part.
    EXPECT_TRUE(answers.empty());
  }
  // The end of a string dropped unfinished: dropped too, then Alt+\ is a key again.
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  DecodeKeys(decoder, "\x1bP>|S", 1000, keys);
  DecodeTimeOut(decoder, 1000 + kAnswerGapMs, keys);
  DecodeKeys(decoder, "T\x1b\\", 5000, keys);
  DecodeKeys(decoder, "\x1b\\", 6000, keys);
  EXPECT_EQ(keys, (std::vector<BiosKey>{BiosKey{'T', 0x14}, kEsc, BiosKey{'\\', 0x2B}})) << Describe(keys);
}

}  // namespace
