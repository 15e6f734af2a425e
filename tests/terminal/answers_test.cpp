// The terminal's answers to the start-up queries as they come in among the keys:
// taken out whole by the key decoder, however the reads split them, and read for
// what the terminal can do; the keys around them stay keys.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/key_names.h"
#include "frontends/terminal/terminal_answers.h"
#include "frontends/terminal/terminal_keys.h"

namespace {

using frontends::BiosKey;
using frontends::KeyDecoder;
using frontends::kAnswerGapMs;
using frontends::TerminalAnswers;

constexpr uint64_t kStartMs = 1000;
constexpr BiosKey kEsc{0x1B, 0x01};
constexpr BiosKey kUp{0, 0x48};

BiosKey Typed(char c) { return BiosKey{static_cast<uint8_t>(c), frontends::ScanCodeOfCharacter(static_cast<uint8_t>(c))}; }

struct Decoded {
  std::vector<BiosKey> keys;
  std::vector<std::string> answers;
  TerminalAnswers said;
};

// The reads gap_ms apart through one decoder, every time-out let pass at the end,
// and the answers read.
Decoded Decode(const std::vector<std::string>& reads, uint64_t gap_ms = 0) {
  KeyDecoder decoder;
  Decoded d;
  uint64_t now_ms = kStartMs;
  for (const std::string& read : reads) {
    frontends::DecodeTimeOut(decoder, now_ms, d.keys);
    frontends::DecodeKeys(decoder, read, now_ms, d.keys, &d.answers);
    now_ms += gap_ms;
  }
  frontends::DecodeTimeOut(decoder, now_ms + kAnswerGapMs, d.keys);
  EXPECT_TRUE(decoder.pending.empty());
  for (const std::string& answer : d.answers) frontends::TakeAnswer(answer, d.said);
  return d;
}

Decoded Decode(const std::string& input) { return Decode(std::vector<std::string>{input}); }

TEST(TerminalAnswersTest, WhatTheTerminalSaysIsTakenFromItsAnswersAndTypedKeysStayKeys) {
  const struct {
    std::string input;
    bool done, sixel, kitty, true_colour;
    int cell_width, cell_height;
    std::vector<BiosKey> keys;
  } cases[] = {
      {"\x1b[?63;1;2;4;6;9;15;16;22;28;29c", true, true, false, false, 0, 0, {}},  // xterm -ti vt340
      {"\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;22c", true, false, true, false, 10, 20, {}},  // kitty
      {"\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},
      {"\x1bP1+r524742=38\x1b\\\x1b[?1;2c", true, false, false, true, 0, 0, {}},
      {"\x1bP0+r524742\x1b\\\x1b[?1;2c", true, false, false, false, 0, 0, {}},
      {"\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2c", true, false, false, true, 0, 0, {}},  // xterm, direct colour
      {"\x1bP1$r0;48;5;16m\x1b\\\x1b[?64;1;2c", true, false, false, false, 0, 0, {}},     // the colour became an index
      {"\x1bP1$r0;48;2;1;2;3m\x1b\\\x1b[?1c", true, false, false, true, 0, 0, {}},   // kept, in the semicolon form
      {"\x1bP1$r48:2:1:2:3m\x1b\\\x1b[?1c", true, false, false, true, 0, 0, {}},     // kept, colons without a space
      {"\x1bP1$r0;48;2;1;2;30m\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}}, // another colour
      {"\x1bP1$r0;48;2;1;2;3;4m\x1b\\\x1b[?1c", true, false, false, true, 0, 0, {}}, // another attribute after it
      {"\x1bP1$r0;148;2;1;2;3m\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}}, // not 48
      {"\x1bP1$r0;38;2;1;2;3m\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}},  // the foreground's
      {"\x1bP1$r0;48:2::1:2:30m\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}},
      {"\x1bP1$r0;48;2;1;2;34\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}},  // no final m
      {"\x1bP0$r48;2;1;2;3m\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}},    // a refusal
      {"\x1bP1+r5463\x1b\\\x1b[?1c", true, false, false, true, 0, 0, {}},             // XTGETTCAP: Tc
      {"\x1bP1+r5463=\x1b\\\x1b[?1c", true, false, false, true, 0, 0, {}},
      {"\x1bP1+r524742=38;5463\x1b\\\x1b[?1c", true, false, false, true, 0, 0, {}},
      {"\x1bP0+r5463\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}},            // not known
      {"\x1bP1+r636F6C6F7273=5463\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}},  // colors, a value of 5463
      {"\x1bP1+r54632E\x1b\\\x1b[?1c", true, false, false, false, 0, 0, {}},          // another name
      {"\x1b_Gi=32;OK\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},          // kitty: another image
      {"\x1b_Gi=310;OK\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},
      {"\x1b_Gi=3;OK\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},
      {"\x1b_Gi=31\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},             // without OK
      {"\x1b_Gi=31;\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},
      {"\x1b_Gi=31;OKAY\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},
      {"\x1b_Gi=31;EINVAL:not OK\x1b\\\x1b[?62c", true, false, false, false, 0, 0, {}},
      {"\x1b_Gi=31,p=2;OK\x1b\\\x1b[?62c", true, false, true, false, 0, 0, {}},       // with other keys
      {"\x1b[?c", true, false, false, false, 0, 0, {}},                                    // the shortest answer
      {"a\x1b[A\x1b[?64;4c b", true, true, false, false, 0, 0, {Typed('a'), kUp, Typed(' '), Typed('b')}},
      {"\x1b[\x1b[?64;4c", true, true, false, false, 0, 0, {kEsc, Typed('[')}},  // Alt+[ just before
      {"\x1b[6;16;8t\x1b[?6", false, false, false, false, 8, 16, {}},  // cut short: dropped, not typed
      {"", false, false, false, false, 0, 0, {}},
      {"\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[?63;4c", true, true, false, false, 0, 0, {}},  // XTSMGRAPHICS
      // The 8-bit forms say the same.
      {"\x9f" "Gi=31;OK\x9c\x9b" "6;20;10t\x9b?62;22c", true, false, true, false, 10, 20, {}},
      {"\x90" "1$r0;48:2::1:2:3m\x9c\x9b?64;4c", true, true, false, true, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const Decoded d = Decode(c.input);
    EXPECT_EQ(d.said.answered, c.done);
    EXPECT_EQ(d.said.sixel, c.sixel);
    EXPECT_EQ(d.said.kitty, c.kitty);
    EXPECT_EQ(d.said.true_colour, c.true_colour);
    EXPECT_EQ(d.said.cell_width, c.cell_width);
    EXPECT_EQ(d.said.cell_height, c.cell_height);
    EXPECT_EQ(d.keys, c.keys);
  }
  // XTVERSION: tmux by name, whatever its version; other terminals are not taken
  // for it. The secondary device attributes: tmux or GNU screen by their kind.
  const struct {
    std::string input;
    bool tmux, screen;
  } versions[] = {
      {"\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", true, false},
      {"\x1bP>|tmux next-3.5\x1b\\\x1b[?1;2c", true, false},
      {"\x90>|tmux 3.4\x9c\x9b?1;2c", true, false},
      {"\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2c", false, false},
      {"\x1bP>|tmuxlike 1\x1b\\\x1b[?1;2c", false, false},
      {"\x1bP1+rtmux \x1b\\\x1b[?1;2c", false, false},
      {"\x1b[>84;0;0c\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", true, false},
      {"\x1b[>84;0;0c\x1b[?1;2c", true, false},           // a tmux older than its XTVERSION answer
      {"\x1b[>83;40900;0c\x1b[?1;2c", false, true},       // screen 4.9
      {"\x1b[>41;390;0c\x1bP>|XTerm(390)\x1b\\\x1b[?64;4c", false, false},
      {"\x1b[>1;4000;39c\x1b[?62;c", false, false},       // kitty
      {"\x1b[>0;10;1c\x1b[?61;6;7;22;23;24;28;32;42c", false, false},
      {"\x1b[?83;84c", false, false},                     // the primary ones do not name it
      {"\x9b>84;0;0c\x9b?1;2c", true, false},              // the secondary ones alone, 8-bit
      {"\x1b[>84c\x1b[?1;2c", true, false},
      {"\x1b[>83c\x1b[?1;2c", false, true},
      {"\x1b[>0;84;0c\x1b[?1;2c", false, false},          // 84 not as the kind
      {"\x1b[>840;0;0c\x1b[?1;2c", false, false},
  };
  for (const auto& c : versions) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const Decoded d = Decode(c.input);
    EXPECT_TRUE(d.said.answered);
    EXPECT_EQ(d.said.tmux, c.tmux);
    EXPECT_EQ(d.said.screen, c.screen);
    EXPECT_TRUE(d.keys.empty());
  }
  // The secondary device attributes alone do not end a round: the primary ones,
  // asked after them, are still to come.
  EXPECT_FALSE(Decode("\x1b[>83;40900;0c").said.answered);
  const Decoded d = Decode("\x1b[?2;0;1000;800S");
  EXPECT_EQ(d.said.sixel_width, 1000);
  EXPECT_EQ(d.said.sixel_height, 800);
  const Decoded text_area = Decode("\x1b[4;400;640t");
  EXPECT_EQ(text_area.said.text_width, 640);
  EXPECT_EQ(text_area.said.text_height, 400);
  // The shortest answers, what is shorter than any, and what is not quite one
  // (no ESC, no ST, no marker, a number too many, an error status), taken in directly.
  for (const std::string_view tiny : {"", "\x1b", "\x1b[", "\x1b[c", "\x1bP", "\x1b_\x1b\\", "\x1bP\x1b\\", "x[?c",
                                     "\x1bP>|tmux 3.3a", "\x1b[=84;0;0c", "\x1b[6;16;8;9t", "\x1b[?2;1;1000;800S"}) {
    TerminalAnswers said;
    frontends::TakeAnswer(tiny, said);
    EXPECT_EQ(said, TerminalAnswers{}) << testing::PrintToString(std::string(tiny));
  }
  TerminalAnswers shortest;
  frontends::TakeAnswer("\x1b[?c", shortest);
  EXPECT_TRUE(shortest.answered);
  // A garbled size stops at a bound instead of overflowing (longer than a key, the
  // decoder drops it: the parser is asked directly).
  TerminalAnswers garbled;
  frontends::TakeAnswer("\x1b[6;99999999999999999999;4294967296t", garbled);
  EXPECT_EQ(garbled.cell_width, 1 << 20);
  EXPECT_EQ(garbled.cell_height, 1 << 20);
}

// What xterm, kitty, tmux and foot answer to all the queries, between two keys.
const std::string kAllAnswers[] = {
    "x\x1bP1+r524742=38\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1bP>|XTerm(390)\x1b\\"
    "\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28;29c"
    "y",
    "x\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;500;800t\x1bP1+r524742=38\x1b\\\x1bP1$r48:2:1:2:3m\x1b\\"
    "\x1bP>|kitty(0.39.1)\x1b\\\x1b[?62;c"
    "y",
    "x\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2;4c"
    "y",
    "x\x1b[6;22;11t\x1b[4;660;880t\x1bP1+r524742=38\x1b\\\x1bP1$r48:2::1:2:3m\x1b\\\x1b[?1;0;256S\x1b[?2;0;4096;4096S"
    "\x1bP>|foot(1.16.2)\x1b\\\x1b[?62;4;22c"
    "y",
    "x\x9b" "6;16;8t\x90" "1+r524742=38\x9c\x90>|XTerm(390)\x9c\x9b?64;4c"
    "y",
};

// However a slow link cuts the answers, they are the same answers and no key.
TEST(TerminalAnswersTest, AnswersSplitAcrossReadsAnywhereAreTheSameAnswers) {
  for (const std::string& all : kAllAnswers) {
    SCOPED_TRACE(testing::PrintToString(all));
    const Decoded whole = Decode(all);
    ASSERT_EQ(whole.keys, (std::vector<BiosKey>{Typed('x'), Typed('y')}));
    ASSERT_TRUE(whole.said.answered);
    for (size_t cut = 1; cut < all.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Decoded split = Decode({all.substr(0, cut), all.substr(cut)}, 30);
      EXPECT_EQ(split.keys, whole.keys);
      EXPECT_EQ(split.answers, whole.answers);
    }
    // A byte every 40 ms.
    std::vector<std::string> bytes;
    for (const char c : all) bytes.emplace_back(1, c);
    const Decoded slow = Decode(bytes, 40);
    EXPECT_EQ(slow.keys, whole.keys);
    EXPECT_EQ(slow.answers, whole.answers);
  }
}

// Every shape of answer the start-up may get, in 7-bit form.
const std::string kAnswerShapes[] = {
    "\x1b[6;16;8t",                  // cell size
    "\x1b[4;400;640t",               // text area
    "\x1b[?64;1;2;4c",               // device attributes
    "\x1b[>84;0;0c",                 // secondary device attributes
    "\x1b[?2;0;1000;1000S",          // XTSMGRAPHICS
    "\x1b[?2026;2$y",                // a mode report
    "\x1bP>|XTerm(390)\x1b\\",       // XTVERSION
    "\x1bP1+r524742=38\x1b\\",       // XTGETTCAP
    "\x1bP1$r0;48:2::1:2:3m\x1b\\",  // DECRQSS
    "\x1b_Gi=31;OK\x1b\\",           // kitty graphics
    "\x1b]11;rgb:0/0/0\x1b\\",       // OSC
};

// The pieces one after the other (GCC 12 warns wrongly of overlaps in some
// operator+ chains).
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

// The same answer with C1 controls: ESC x is x + 40h, ESC \ is 9Ch.
std::string EightBit(const std::string& answer) {
  std::string out(1, static_cast<char>(answer[1] + 0x40));
  out += answer.substr(2);
  if (out.size() >= 2 && out.substr(out.size() - 2) == "\x1b\\") out.replace(out.size() - 2, 2, "\x9c");
  return out;
}

// A terminal far away, or busy, may pause inside an answer: at the prompt, a pause
// of 100 ms anywhere after its introducer (ESC and a letter, or its C1 byte) is
// still within the answer gap, and the name typed after it is the name. A pause
// of the whole gap drops the answer: what follows is typed.
TEST(TerminalAnswersTest, APauseInsideAnAnswerShorterThanTheGapKeepsItWhole) {
  static_assert(kAnswerGapMs > 100);
  const std::vector<BiosKey> name = {Typed('x'), Typed('a'), Typed('b'), Typed('c'), Typed('d')};
  for (const std::string& answer : kAnswerShapes) {
    for (const bool eight_bit : {false, true}) {
      const std::string sent = eight_bit ? EightBit(answer) : answer;
      const std::string_view view = sent;
      SCOPED_TRACE(testing::PrintToString(sent));
      // After ESC and its letter, ESC P alone may still be Alt+Shift+P.
      for (size_t cut = eight_bit ? 1 : 3; cut < sent.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Decoded d = Decode({Joined({"x", view.substr(0, cut)}), Joined({view.substr(cut), "abcd"})}, 100);
        EXPECT_EQ(d.keys, name);
        EXPECT_EQ(d.answers, std::vector<std::string>{answer});
      }
    }
  }
  // The whole gap: the cell size's tail is typed, as at the prompt before.
  const Decoded late = Decode({"x\x1b[6", ";16;8tabcd"}, kAnswerGapMs);
  EXPECT_TRUE(late.answers.empty());
  std::vector<BiosKey> typed;
  for (const char c : std::string("x;16;8tabcd")) typed.push_back(Typed(c));
  EXPECT_EQ(late.keys, typed);
}

// The longest answer is one however it comes; one byte more is none.
TEST(TerminalAnswersTest, TheLongestAnswerIsOneWholeOrSplit) {
  for (const size_t size : {frontends::kLongestAnswer, frontends::kLongestAnswer + 1}) {
    const std::string answer = Joined({"\x1b[?", std::string(size - 5, '1'), "4c"});
    for (const size_t cut : {size_t{0}, size_t{3}, size / 2, size - 1}) {
      SCOPED_TRACE(testing::Message() << "device attributes of " << size << " bytes, cut at " << cut);
      const std::string_view view = answer;
      const Decoded d = cut == 0 ? Decode(Joined({"a", view, "b"}))
                                 : Decode({Joined({"a", view.substr(0, cut)}), Joined({view.substr(cut), "b"})}, 10);
      EXPECT_EQ(d.keys, (std::vector<BiosKey>{Typed('a'), Typed('b')}));
      EXPECT_EQ(d.answers.size(), size <= frontends::kLongestAnswer ? 1u : 0u);
    }
  }
  for (const size_t body : {frontends::kLongestAnswer, frontends::kLongestAnswer + 1}) {
    const std::string answer = Joined({"\x1bP>|", std::string(body - 2, 'x'), "\x1b\\"});
    for (const size_t cut : {size_t{0}, size_t{3}, body / 2, body + 1, body + 2, body + 3}) {
      SCOPED_TRACE(testing::Message() << body << " bytes, cut at " << cut);
      const std::string_view view = answer;
      const Decoded d = cut == 0 ? Decode(Joined({"a", view, "b"}))
                                 : Decode({Joined({"a", view.substr(0, cut)}), Joined({view.substr(cut), "b"})}, 10);
      EXPECT_EQ(d.keys, (std::vector<BiosKey>{Typed('a'), Typed('b')}));
      EXPECT_EQ(d.answers.size(), body <= frontends::kLongestAnswer ? 1u : 0u);
    }
  }
}

TEST(TerminalAnswersTest, AnAnswerThatRunsOnIsNotKeptWhole) {
  // A control string with no end, read piece by piece: what is held stays small,
  // what follows is still its body, and its end, split across reads, ends it.
  for (const std::string opening : {"\x1bP", "\x1b_", "\x90"}) {
    SCOPED_TRACE(testing::PrintToString(opening));
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    std::vector<std::string> answers;
    frontends::DecodeKeys(decoder, "k" + opening, kStartMs, keys, &answers);
    for (int i = 0; i < 1000; ++i) {
      frontends::DecodeKeys(decoder, std::string(4000, 'x'), kStartMs + i, keys, &answers);
      ASSERT_LE(decoder.pending.size(), frontends::kLongestAnswer + 4);
    }
    frontends::DecodeKeys(decoder, "xx\x1b", kStartMs + 1000, keys, &answers);
    frontends::DecodeKeys(decoder, "\\y\x1b[?1;4c", kStartMs + 1001, keys, &answers);
    EXPECT_EQ(keys, (std::vector<BiosKey>{Typed('k'), Typed('y')}));
    TerminalAnswers said;
    for (const std::string& answer : answers) frontends::TakeAnswer(answer, said);
    EXPECT_EQ(answers.size(), 1u) << "the string too long to be an answer is none";
    EXPECT_TRUE(said.sixel);
  }
  // Device attributes whose parameters never end are no answer, and no key.
  const Decoded d = Decode({"\x1b[?" + std::string(5000, '1'), "cq"});
  EXPECT_FALSE(d.said.answered);
  EXPECT_EQ(d.keys, std::vector<BiosKey>{Typed('q')});
}

}  // namespace
