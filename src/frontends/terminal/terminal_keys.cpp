#include "frontends/terminal/terminal_keys.h"

#include "frontends/headless/headless.h"
#include "platform/cp437.h"

namespace frontends {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr size_t kLongestSequence = 32;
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

bool IsParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

// Length of the ESC [ or ESC O sequence at the start of s; 0 while unfinished.
// A byte that cannot belong to it ends it early, with no final (no key), and so
// does reaching kLongestSequence: no key is that long, and an endless one (a
// paste of junk) would otherwise be kept, and read again, with every read.
size_t SequenceLength(std::string_view s) {
  if (s.size() < 3) return 0;
  if (s[1] == '[' && s[2] == '[') return s.size() < 4 ? 0 : 4;
  for (size_t i = 2; i < s.size(); ++i) {
    if (i >= kLongestSequence) return i;
    const auto c = static_cast<uint8_t>(s[i]);
    if (c == '$' && i > 2 && s[1] == '[') return i + 1;  // rxvt's Shift+key form
    if (IsFinal(c)) return i + 1;
    if (!IsParameter(c) && !(IsIntermediate(c) && s[1] == '[')) return i;
  }
  return 0;
}

int LeadingNumber(std::string_view params) {
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9' || n > 1000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

void AppendKeyOfSequence(std::string_view seq, std::vector<BiosKey>& out) {
  const char final = seq.back();
  BiosKey key;
  if (seq.size() == 4 && seq[1] == '[' && seq[2] == '[') {
    if (Find(kConsoleKeys, final, key)) out.push_back(key);
    return;
  }
  if (seq[1] == '[' && (final == '~' || final == '^' || final == '$' || final == '@')) {
    const int number = LeadingNumber(seq.substr(2));
    for (const NumberKey& row : kNumberKeys) {
      if (row.number == number) out.push_back(row.key);
    }
    return;
  }
  if (Find(kFinalKeys, final, key)) out.push_back(key);
}

// ESC + a key that starts no sequence: Alt+letter and Alt+digit as the BIOS
// reports them, anything else as Esc followed by that key.
size_t DecodeAlt(std::string_view s, std::vector<BiosKey>& out) {
  const auto c = static_cast<uint8_t>(s[1]);
  BiosKey key;
  if (IsLetter(c)) {
    out.push_back(BiosKey{0, ScanCodeOfCharacter(c)});
    return 2;
  }
  if (Find(kAltDigitKeys, static_cast<char>(c), key)) {
    out.push_back(key);
    return 2;
  }
  out.push_back(kEscKey);
  return 1;
}

// 0: more bytes are needed (never when settling).
size_t DecodeEscape(std::string_view s, bool settle, std::vector<BiosKey>& out) {
  if (s.size() == 1) {
    if (!settle) return 0;
    out.push_back(kEscKey);
    return 1;
  }
  if (s[1] == kEscByte) {
    out.push_back(kEscKey);
    return 1;
  }
  if (s[1] != '[' && s[1] != 'O') return DecodeAlt(s, out);
  const size_t length = SequenceLength(s);
  if (length > 0) {
    AppendKeyOfSequence(s.substr(0, length), out);
    return length;
  }
  if (!settle) return 0;
  // Cut short: ESC [ or ESC O alone was Alt+[ or Alt+O; a longer stub is dropped.
  return s.size() == 2 ? DecodeAlt(s, out) : s.size();
}

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A character outside code page 437, or a malformed byte, gives no key.
size_t DecodeUtf8Character(std::string_view s, bool settle, std::vector<BiosKey>& out) {
  const size_t need = Utf8Length(static_cast<uint8_t>(s[0]));
  if (need == 0) return 1;
  for (size_t i = 1; i < need && i < s.size(); ++i) {
    if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 1;
  }
  if (s.size() < need) return settle ? s.size() : 0;
  size_t pos = 0;
  const char32_t cp = platform::DecodeUtf8(s.substr(0, need), pos);
  const int byte = cp == U'\uFFFD' ? -1 : platform::UnicodeToCp437(cp);
  // Typed text has no key of the PC's layout behind it: no scan code.
  if (byte >= 0) out.push_back(BiosKey{static_cast<uint8_t>(byte), 0});
  return need;
}

size_t DecodeOne(std::string_view s, bool settle, std::vector<BiosKey>& out) {
  const auto b = static_cast<uint8_t>(s[0]);
  if (b == kEscByte) return DecodeEscape(s, settle, out);
  if (b >= 0x80) return DecodeUtf8Character(s, settle, out);
  out.push_back(KeyOfByte(b));
  return 1;
}

// A sequence cut off at kLongestSequence: its parameters run on.
bool CutOff(std::string_view sequence) {
  return sequence.size() >= kLongestSequence && static_cast<uint8_t>(sequence[0]) == kEscByte &&
         !IsFinal(static_cast<uint8_t>(sequence.back()));
}

// The rest of a cut-off sequence, up to and with its final byte, gives no key.
size_t SkipRestOfSequence(KeyDecoder& decoder, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (IsParameter(c) || IsIntermediate(c)) continue;
    decoder.discarding = false;
    return IsFinal(c) ? i + 1 : i;
  }
  return s.size();
}

void DecodeBuffer(KeyDecoder& decoder, std::string_view buffer, bool settle, std::vector<BiosKey>& out) {
  size_t pos = 0;
  while (pos < buffer.size()) {
    if (decoder.discarding) {
      pos += SkipRestOfSequence(decoder, buffer.substr(pos));
      continue;
    }
    const size_t used = DecodeOne(buffer.substr(pos), settle, out);
    if (used == 0) {
      decoder.pending = std::string(buffer.substr(pos));
      return;
    }
    if (CutOff(buffer.substr(pos, used))) decoder.discarding = true;
    pos += used;
  }
}

}  // namespace

void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, uint64_t now_ms, std::vector<BiosKey>& out) {
  if (bytes.empty()) return;
  // Keys typed after a quiet spell are keys again, whatever came before.
  if (decoder.discarding && now_ms >= decoder.pending_since_ms + kEscTimeoutMs) decoder.discarding = false;
  std::string buffer = std::move(decoder.pending);
  buffer.append(bytes);
  decoder.pending.clear();
  DecodeBuffer(decoder, buffer, false, out);
  decoder.pending_since_ms = now_ms;
}

void DecodeTimeOut(KeyDecoder& decoder, uint64_t now_ms, std::vector<BiosKey>& out) {
  if (MsUntilTimeOut(decoder, now_ms) != 0) return;
  const std::string buffer = std::move(decoder.pending);
  decoder.pending.clear();
  DecodeBuffer(decoder, buffer, true, out);
}

int64_t MsUntilTimeOut(const KeyDecoder& decoder, uint64_t now_ms) {
  if (decoder.pending.empty()) return -1;
  const uint64_t waited = now_ms > decoder.pending_since_ms ? now_ms - decoder.pending_since_ms : 0;
  return waited >= kEscTimeoutMs ? 0 : static_cast<int64_t>(kEscTimeoutMs - waited);
}

}  // namespace frontends
