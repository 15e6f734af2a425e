#pragma once
// Terminal input to keyboard BIOS pairs. A VT terminal sends a key as one byte, a
// UTF-8 character or an escape sequence, and a read may end in the middle of one;
// the decoder keeps the unfinished part until more bytes come or its time runs out.
// Accepted: the xterm, VT220, rxvt and Linux console forms of the function, cursor
// and editing keys (modifier parameters are ignored: Ctrl+Up is Up; a sequence
// with intermediate bytes is no key), control bytes, Alt+letter and Alt+digit as
// ESC + key, UTF-8 text in code page 437.
// The terminal's answers come in among the keys and are never keys: control
// strings (DCS, APC, OSC, SOS, PM, up to their ST or BEL) and the CSI sequences no
// key sends are taken out whole and handed over in their 7-bit form. The C1
// controls (80h-9Fh, outside UTF-8 characters) stand for ESC and a letter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frontends {

// What may be ESC and a key stands for that after this long: a lone ESC (Esc),
// ESC [ and ESC O (Alt+[, Alt+O), ESC P, ESC _, ESC ] ... (Alt+P, Alt+_, Alt+]),
// alone or followed by a lone ESC, and a key's sequence after ESC O or ESC [ [
// cut short.
inline constexpr uint64_t kEscTimeoutMs = 50;
// What may be an answer, past its introducer (ESC and a letter, or its C1 byte),
// waits this long for each next byte: a CSI sequence (a window report has no
// private marker) and a control string. Later, it is dropped and what comes after
// it is keys again; the end of a control string dropped so, should it still come
// alone, is dropped too.
inline constexpr uint64_t kAnswerGapMs = 150;
// The control strings dropped unfinished whose late ends are still dropped: more
// than the start-up asks for.
inline constexpr size_t kMostDroppedAnswers = 8;

struct BiosKey {
  uint8_t character = 0;
  uint8_t scan_code = 0;
  bool operator==(const BiosKey&) const = default;
};

// Inside a sequence or control string too long to be kept: its rest is skipped.
enum class Skipping : uint8_t { None, Sequence, String };

struct KeyDecoder {
  std::string pending;              // the start of a sequence still being received
  uint64_t pending_since_ms = 0;    // when its last byte came
  uint64_t pending_wait_ms = kEscTimeoutMs;  // how long it waits for the next one
  Skipping skipping = Skipping::None;
  uint8_t awaiting_ends = 0;        // control strings dropped unfinished, up to kMostDroppedAnswers
  size_t pending_scanned = 0;       // how much of an answer pending was read through
};

// Decodes bytes read at now_ms, appending the keys they complete to out and, when
// answers is given, the answers among them.
void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, uint64_t now_ms, std::vector<BiosKey>& out,
                std::vector<std::string>* answers = nullptr);
// Settles a pending sequence whose time is up: a lone ESC becomes Esc, an answer
// cut short is dropped.
void DecodeTimeOut(KeyDecoder& decoder, uint64_t now_ms, std::vector<BiosKey>& out);
// Milliseconds until DecodeTimeOut would settle something; -1 when nothing waits.
int64_t MsUntilTimeOut(const KeyDecoder& decoder, uint64_t now_ms);

}  // namespace frontends
