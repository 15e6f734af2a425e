#include "frontends/terminal/terminal_keys.h"

#include <algorithm>
#include <utility>

#include "frontends/key_names.h"
#include "frontends/terminal/terminal_answers.h"
#include "platform/cp437.h"

namespace frontends {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr uint8_t kBelByte = 0x07;
constexpr uint8_t kC1First = 0x80;
constexpr uint8_t kC1Last = 0x9F;
constexpr uint8_t kC1StringTerminator = 0x9C;
// No key's sequence is longer; an answer's may be (up to kLongestAnswer).
constexpr size_t kLongestSequence = 32;
constexpr size_t kUnfinished = std::string_view::npos;
constexpr uint8_t kDelByte = 0x7F;
constexpr BiosKey kEscKey{0x1B, 0x01};
constexpr BiosKey kBackspaceKey{0x08, 0x0E};
constexpr BiosKey kEnterKey{0x0D, 0x1C};
constexpr BiosKey kTabKey{0x09, 0x0F};

struct FinalKey {
  char final;
  BiosKey key;
};

struct NumberKey {
  int number;
  BiosKey key;
};

// Sequences ending in a letter after ESC [ or ESC O, any parameters ignored
// (xterm ctlseqs "PC-Style Function Keys", VT220 application keypad, rxvt's
// lower-case shifted arrows). Pairs: keyboard BIOS INT 16h AH=00h.
constexpr FinalKey kFinalKeys[] = {
    {'A', {0x00, 0x48}},  // Up
    {'B', {0x00, 0x50}},  // Down
    {'C', {0x00, 0x4D}},  // Right
    {'D', {0x00, 0x4B}},  // Left
    {'a', {0x00, 0x48}},  // rxvt Shift/Ctrl+Up
    {'b', {0x00, 0x50}},  // rxvt Shift/Ctrl+Down
    {'c', {0x00, 0x4D}},  // rxvt Shift/Ctrl+Right
    {'d', {0x00, 0x4B}},  // rxvt Shift/Ctrl+Left
    {'H', {0x00, 0x47}},  // Home
    {'F', {0x00, 0x4F}},  // End
    {'P', {0x00, 0x3B}},  // F1
    {'Q', {0x00, 0x3C}},  // F2
    {'R', {0x00, 0x3D}},  // F3
    {'S', {0x00, 0x3E}},  // F4
    {'Z', {0x00, 0x0F}},  // Shift+Tab
    {'M', {0x0D, 0x1C}},  // keypad Enter
    {'j', {0x2A, 0x37}},  // keypad *
    {'k', {0x2B, 0x4E}},  // keypad +
    {'m', {0x2D, 0x4A}},  // keypad -
    {'n', {0x2E, 0x53}},  // keypad .
    {'o', {0x2F, 0x35}},  // keypad /
    {'p', {0x30, 0x52}},  // keypad 0
    {'q', {0x31, 0x4F}},  // keypad 1
    {'r', {0x32, 0x50}},  // keypad 2
    {'s', {0x33, 0x51}},  // keypad 3
    {'t', {0x34, 0x4B}},  // keypad 4
    {'u', {0x35, 0x4C}},  // keypad 5
    {'v', {0x36, 0x4D}},  // keypad 6
    {'w', {0x37, 0x47}},  // keypad 7
    {'x', {0x38, 0x48}},  // keypad 8
    {'y', {0x39, 0x49}},  // keypad 9
};

// ESC [ n ~ (VT220, xterm, Linux console; rxvt ends them in ^ $ @ when modified).
// F11 and F12 are absent: INT 16h AH=00h does not report them.
constexpr NumberKey kNumberKeys[] = {
    {1, {0x00, 0x47}},   // Home (Linux console, VT220 Find)
    {2, {0x00, 0x52}},   // Ins
    {3, {0x00, 0x53}},   // Del
    {4, {0x00, 0x4F}},   // End (Linux console, VT220 Select)
    {5, {0x00, 0x49}},   // PgUp
    {6, {0x00, 0x51}},   // PgDn
    {7, {0x00, 0x47}},   // Home (rxvt)
    {8, {0x00, 0x4F}},   // End (rxvt)
    {11, {0x00, 0x3B}},  // F1
    {12, {0x00, 0x3C}},  // F2
    {13, {0x00, 0x3D}},  // F3
    {14, {0x00, 0x3E}},  // F4
    {15, {0x00, 0x3F}},  // F5
    {17, {0x00, 0x40}},  // F6
    {18, {0x00, 0x41}},  // F7
    {19, {0x00, 0x42}},  // F8
    {20, {0x00, 0x43}},  // F9
    {21, {0x00, 0x44}},  // F10
};

// ESC [ [ A..E: F1..F5 on the Linux console.
constexpr FinalKey kConsoleKeys[] = {
    {'A', {0x00, 0x3B}},  // F1
    {'B', {0x00, 0x3C}},  // F2
    {'C', {0x00, 0x3D}},  // F3
    {'D', {0x00, 0x3E}},  // F4
    {'E', {0x00, 0x3F}},  // F5
};

// Alt + the top row's digits, minus and equals: scan codes 78h..83h with no
// character (IBM PC/AT BIOS).
constexpr FinalKey kAltDigitKeys[] = {
    {'1', {0x00, 0x78}},
    {'2', {0x00, 0x79}},
    {'3', {0x00, 0x7A}},
    {'4', {0x00, 0x7B}},
    {'5', {0x00, 0x7C}},
    {'6', {0x00, 0x7D}},
    {'7', {0x00, 0x7E}},
    {'8', {0x00, 0x7F}},
    {'9', {0x00, 0x80}},
    {'0', {0x00, 0x81}},
    {'-', {0x00, 0x82}},
    {'=', {0x00, 0x83}},
};

template <typename Table>
bool Find(const Table& table, char final, BiosKey& key) {
  for (const FinalKey& row : table) {
    if (row.final == final) {
      key = row.key;
      return true;
    }
  }
  return false;
}

uint8_t Byte(char c) { return static_cast<uint8_t>(c); }
bool IsParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The letter after ESC that opens a control string: DCS, SOS, OSC, PM, APC.
bool IsStringKind(char c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; }

// What comes out of the bytes: keys, and the answers when they are wanted.
struct Output {
  std::vector<BiosKey>& keys;
  std::vector<std::string>* answers;

  void Answer(char kind, std::string_view body, std::string_view end) const {
    if (!answers) return;
    std::string& answer = answers->emplace_back("\x1b");
    answer += kind;
    answer.append(body);
    answer.append(end);
  }
};

// One more control string dropped unfinished, whose end may still come.
void AwaitEnd(KeyDecoder& decoder) {
  if (decoder.awaiting_ends < kMostDroppedAnswers) ++decoder.awaiting_ends;
}

// The end of such a string came alone: true when one was awaited.
bool TakeEnd(KeyDecoder& decoder) {
  if (decoder.awaiting_ends == 0) return false;
  --decoder.awaiting_ends;
  return true;
}

// Asks for more bytes, within wait_ms of the last; an answer that has `scanned`
// bytes read through goes on from there, not read again with each read.
size_t Wait(KeyDecoder& decoder, uint64_t wait_ms, size_t scanned = 0) {
  decoder.pending_wait_ms = wait_ms;
  decoder.pending_scanned = scanned;
  return 0;
}

// Where reading a sequence from `from` goes on: where it stopped when it was
// pending (only the first sequence of a buffer can be, and only once).
size_t Resume(KeyDecoder& decoder, size_t from) { return std::max(from, std::exchange(decoder.pending_scanned, 0)); }

BiosKey KeyOfByte(uint8_t b) {
  switch (b) {
    case kDelByte:
    case 0x08: return kBackspaceKey;
    case 0x0D:
    case 0x0A: return kEnterKey;
    case 0x09: return kTabKey;
    case kEscByte: return kEscKey;
    default: break;
  }
  // Ctrl+letter gives the letter's scan code with the control character.
  const uint8_t typed = b < 0x20 ? static_cast<uint8_t>(b | 0x40) : b;
  return BiosKey{b, ScanCodeOfCharacter(typed)};
}

// The length of the UTF-8 character at the start of s: 0 when its bytes are not
// one (no overlong form, surrogate or code point past 10FFFFh), kUnfinished when s
// ends inside it.
size_t Utf8CharLength(std::string_view s) {
  const uint8_t lead = Byte(s[0]);
  size_t need = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return kUnfinished;
    const uint8_t c = Byte(s[i]);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
  }
  return need;
}

void AppendNumberKey(std::string_view params, std::vector<BiosKey>& out) {
  int number = 0;
  for (char c : params) {
    if (c < '0' || c > '9' || number > 1000) break;
    number = number * 10 + (c - '0');
  }
  for (const NumberKey& row : kNumberKeys) {
    if (row.number == number) out.push_back(row.key);
  }
}

// A whole ESC [ or ESC O sequence: a key, an answer, or nothing. No key has
// intermediate bytes (but rxvt's $, taken before).
void FinishSequence(char kind, std::string_view params, char final, const Output& out) {
  const char end[] = {final, '\0'};
  if (kind == '[' && IsCsiAnswer(params, final)) {
    out.Answer('[', params, end);
  } else if (std::any_of(params.begin(), params.end(), [](char c) { return IsIntermediate(Byte(c)); })) {
    return;
  } else if (kind == '[' && (final == '~' || final == '^' || final == '@')) {
    AppendNumberKey(params, out.keys);
  } else if (BiosKey key; Find(kFinalKeys, final, key)) {
    out.keys.push_back(key);
  }
}

// ESC + a key that starts no sequence: Alt+letter and Alt+digit as the BIOS
// reports them, anything else as Esc followed by that key.
size_t DecodeAlt(std::string_view s, const Output& out) {
  const auto c = Byte(s[1]);
  BiosKey key;
  if (IsLetter(c)) {
    out.keys.push_back(BiosKey{0, ScanCodeOfCharacter(c)});
    return 2;
  }
  if (Find(kAltDigitKeys, static_cast<char>(c), key)) {
    out.keys.push_back(key);
    return 2;
  }
  out.keys.push_back(kEscKey);
  return 1;
}

// ESC [ or ESC O (`intro` bytes: ESC and `kind`, or its C1 byte) up to its final
// byte. A byte that cannot belong to it ends it early, with no final (no key), and
// so does reaching its longest: no key is longer than kLongestSequence, and an
// endless one (a paste of junk) would otherwise be kept, and read again, with
// every read; the rest is skipped. A CSI sequence may be an answer until its
// final byte (a window report has no private marker): it waits the answer gap for
// each byte, but for ESC [ alone, which may be Alt+[.
size_t DecodeControlSequence(KeyDecoder& decoder, std::string_view s, size_t intro, char kind, bool settle,
                             const Output& out) {
  const bool csi = kind == '[';
  if (s.size() == intro) {
    if (!settle) return Wait(decoder, csi && intro == 1 ? kAnswerGapMs : kEscTimeoutMs);
    return intro == 1 ? 1 : DecodeAlt(s, out);  // ESC [ alone was Alt+[, ESC O Alt+O
  }
  if (csi && s[intro] == '[') {  // ESC [ [ A..E: F1..F5 on the Linux console
    if (s.size() < intro + 2) return settle ? s.size() : Wait(decoder, kEscTimeoutMs);
    if (BiosKey key; Find(kConsoleKeys, s[intro + 1], key)) out.keys.push_back(key);
    return intro + 2;
  }
  const bool answer = csi && IsPrivateMarker(s[intro]);
  const size_t longest = answer ? kLongestAnswer : kLongestSequence;
  for (size_t i = Resume(decoder, intro); i < s.size(); ++i) {
    if (i >= longest) {
      decoder.skipping = Skipping::Sequence;
      return i;
    }
    const uint8_t c = Byte(s[i]);
    if (c == '$' && i > intro && csi && !answer) {  // rxvt's Shift+key form
      AppendNumberKey(s.substr(intro, i - intro), out.keys);
      return i + 1;
    }
    if (IsFinal(c)) {
      FinishSequence(kind, s.substr(intro, i - intro), static_cast<char>(c), out);
      return i + 1;
    }
    if (!IsParameter(c) && !(IsIntermediate(c) && csi)) return i == intro && intro == 2 ? DecodeAlt(s, out) : i;  // ESC [ cut short at once: Alt+[
  }
  if (!settle) return Wait(decoder, csi ? kAnswerGapMs : kEscTimeoutMs, s.size());
  return s.size();  // a stub cut short: dropped
}

enum class BodyEnd { Terminated, Aborted, Unfinished };
struct Body {
  BodyEnd end;
  size_t end_at;  // its terminator, the ESC that aborts it, or what is unfinished
  size_t next;    // where decoding goes on
};

// A control string's body from `from`, up to ST (ESC \ or 9Ch) or BEL; an ESC with
// anything else after it aborts the string, as in a VT. UTF-8 characters are taken
// whole, so that a continuation byte 9Ch is not taken for ST.
Body ScanBody(std::string_view s, size_t from) {
  size_t i = from;
  while (i < s.size()) {
    const uint8_t c = Byte(s[i]);
    if (c == kEscByte) {
      if (i + 1 == s.size()) return {BodyEnd::Unfinished, i, i};
      if (s[i + 1] == '\\') return {BodyEnd::Terminated, i, i + 2};
      return {BodyEnd::Aborted, i, i};
    }
    if (c == kBelByte || c == kC1StringTerminator) return {BodyEnd::Terminated, i, i + 1};
    const size_t length = Utf8CharLength(s.substr(i));
    if (length == kUnfinished) return {BodyEnd::Unfinished, i, i};
    i += std::max<size_t>(length, 1);
  }
  return {BodyEnd::Unfinished, i, i};
}

// A control string from its introducer (`intro` bytes: ESC and `kind`, or its C1
// byte). ESC P with nothing after it in time is Alt+P: a terminal sends its answer
// in one piece, or at least without pausing.
size_t DecodeString(KeyDecoder& decoder, std::string_view s, size_t intro, char kind, bool settle,
                    const Output& out) {
  const bool alt = intro == 2;  // it may be ESC + a key
  if (s.size() == intro) {
    if (!settle) return Wait(decoder, alt ? kEscTimeoutMs : kAnswerGapMs);
    return alt ? DecodeAlt(s, out) : 1;
  }
  const Body body = ScanBody(s, Resume(decoder, intro));
  if (body.end == BodyEnd::Terminated) {
    if (body.end_at - intro <= kLongestAnswer) out.Answer(kind, s.substr(intro, body.end_at - intro), "\x1b\\");
    return body.next;
  }
  // Alt+P and then another key's ESC.
  if (body.end_at == intro && alt) {
    if (body.end == BodyEnd::Aborted || settle) return DecodeAlt(s, out);
    return Wait(decoder, kEscTimeoutMs);
  }
  if (body.end == BodyEnd::Aborted) return body.end_at;
  if (settle) {
    AwaitEnd(decoder);
    return body.next;
  }
  if (body.next - intro > kLongestAnswer) {
    decoder.skipping = Skipping::String;
    return body.next;
  }
  return Wait(decoder, kAnswerGapMs, body.next);
}

// The rest of a control string too long to keep, up to and with its end.
size_t SkipRestOfString(KeyDecoder& decoder, std::string_view s, bool settle) {
  const Body body = ScanBody(s, 0);
  if (body.end == BodyEnd::Unfinished && !settle) return body.next == 0 ? Wait(decoder, kAnswerGapMs) : body.next;
  decoder.skipping = Skipping::None;
  if (body.end == BodyEnd::Unfinished) AwaitEnd(decoder);
  return body.next;
}

// The rest of a sequence cut off at its longest, up to and with its final byte.
size_t SkipRestOfSequence(KeyDecoder& decoder, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = Byte(s[i]);
    if (IsParameter(c) || IsIntermediate(c)) continue;
    decoder.skipping = Skipping::None;
    return IsFinal(c) ? i + 1 : i;
  }
  return s.size();
}

// 0: more bytes are needed (never when settling).
size_t DecodeEscape(KeyDecoder& decoder, std::string_view s, bool settle, const Output& out) {
  if (s.size() == 1) {
    if (!settle) return Wait(decoder, kEscTimeoutMs);
    out.keys.push_back(kEscKey);
    return 1;
  }
  const char next = s[1];
  if (Byte(next) == kEscByte) {
    out.keys.push_back(kEscKey);
    return 1;
  }
  if (next == '[' || next == 'O') return DecodeControlSequence(decoder, s, 2, next, settle, out);
  if (IsStringKind(next)) return DecodeString(decoder, s, 2, next, settle, out);
  if (next == '\\' && TakeEnd(decoder)) return 2;  // the end of an answer dropped unfinished
  return DecodeAlt(s, out);
}

// 80h-9Fh where no UTF-8 character is: a C1 control, the same as ESC and the
// byte less 40h. Alone it is no key.
size_t DecodeC1(KeyDecoder& decoder, std::string_view s, bool settle, const Output& out) {
  const char kind = static_cast<char>(Byte(s[0]) - 0x40);
  if (kind == '[' || kind == 'O') return DecodeControlSequence(decoder, s, 1, kind, settle, out);
  if (IsStringKind(kind)) return DecodeString(decoder, s, 1, kind, settle, out);
  if (Byte(s[0]) == kC1StringTerminator) TakeEnd(decoder);
  return 1;
}

// A character outside code page 437, or a malformed byte, gives no key.
size_t DecodeUtf8Character(KeyDecoder& decoder, std::string_view s, bool settle, const Output& out) {
  const size_t need = Utf8CharLength(s);
  if (need == 0) return 1;
  if (need == kUnfinished) return settle ? s.size() : Wait(decoder, kEscTimeoutMs);
  size_t pos = 0;
  const char32_t cp = platform::DecodeUtf8(s.substr(0, need), pos);
  const int byte = cp == U'\uFFFD' ? -1 : platform::UnicodeToCp437(cp);
  // Typed text has no key of the PC's layout behind it: no scan code.
  if (byte >= 0) out.keys.push_back(BiosKey{static_cast<uint8_t>(byte), 0});
  return need;
}

size_t DecodeOne(KeyDecoder& decoder, std::string_view s, bool settle, const Output& out) {
  const uint8_t b = Byte(s[0]);
  if (b == kEscByte) return DecodeEscape(decoder, s, settle, out);
  if (b >= kC1First && b <= kC1Last) return DecodeC1(decoder, s, settle, out);
  if (b >= 0x80) return DecodeUtf8Character(decoder, s, settle, out);
  out.keys.push_back(KeyOfByte(b));
  return 1;
}

void DecodeBuffer(KeyDecoder& decoder, std::string_view buffer, bool settle, const Output& out) {
  size_t pos = 0;
  while (pos < buffer.size()) {
    if (pos > 0) decoder.pending_scanned = 0;
    const std::string_view rest = buffer.substr(pos);
    const Skipping before = decoder.skipping;
    size_t used = 0;
    switch (decoder.skipping) {
      case Skipping::Sequence: used = SkipRestOfSequence(decoder, rest); break;
      case Skipping::String: used = SkipRestOfString(decoder, rest, settle); break;
      case Skipping::None: used = DecodeOne(decoder, rest, settle, out); break;
    }
    if (used == 0 && decoder.skipping == before) {
      decoder.pending = std::string(rest);
      return;
    }
    pos += used;
  }
}

}  // namespace

void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, uint64_t now_ms, std::vector<BiosKey>& out,
                std::vector<std::string>* answers) {
  if (bytes.empty()) return;
  // Keys typed after a quiet spell are keys again, whatever came before: what is
  // skipped is past the longest key, and may be an answer.
  if (decoder.skipping != Skipping::None && now_ms >= decoder.pending_since_ms + kAnswerGapMs) {
    if (decoder.skipping == Skipping::String) AwaitEnd(decoder);
    decoder.skipping = Skipping::None;
  }
  std::string buffer = std::move(decoder.pending);
  buffer.append(bytes);
  decoder.pending.clear();
  DecodeBuffer(decoder, buffer, false, Output{out, answers});
  decoder.pending_since_ms = now_ms;
}

void DecodeTimeOut(KeyDecoder& decoder, uint64_t now_ms, std::vector<BiosKey>& out) {
  if (MsUntilTimeOut(decoder, now_ms) != 0) return;
  const std::string buffer = std::move(decoder.pending);
  decoder.pending.clear();
  DecodeBuffer(decoder, buffer, true, Output{out, nullptr});
}

int64_t MsUntilTimeOut(const KeyDecoder& decoder, uint64_t now_ms) {
  if (decoder.pending.empty()) return -1;
  const uint64_t waited = now_ms > decoder.pending_since_ms ? now_ms - decoder.pending_since_ms : 0;
  return waited >= decoder.pending_wait_ms ? 0 : static_cast<int64_t>(decoder.pending_wait_ms - waited);
}

}  // namespace frontends
