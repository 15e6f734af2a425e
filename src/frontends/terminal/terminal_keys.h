#pragma once
// Terminal input to keyboard BIOS pairs. A VT terminal sends a key as one byte, a
// UTF-8 character or an escape sequence, and a read may end in the middle of one;
// the decoder keeps the unfinished part until more bytes come or its time runs out.
// Accepted: the xterm, VT220, rxvt and Linux console forms of the function, cursor
// and editing keys (modifier parameters are ignored: Ctrl+Up is Up), control bytes,
// Alt+letter and Alt+digit as ESC + key, UTF-8 text in code page 437.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frontends {

// A lone ESC (or an escape sequence cut short) stands for itself after this long.
inline constexpr uint64_t kEscTimeoutMs = 50;

struct BiosKey {
  uint8_t character = 0;
  uint8_t scan_code = 0;
  bool operator==(const BiosKey&) const = default;
};

struct KeyDecoder {
  std::string pending;          // the start of a sequence still being received
  uint64_t pending_since_ms = 0;  // when its last byte came
  bool discarding = false;        // inside a sequence too long to be a key
};

// Decodes bytes read at now_ms, appending the keys they complete to out.
void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, uint64_t now_ms, std::vector<BiosKey>& out);
// Settles a pending sequence whose time is up: a lone ESC becomes Esc.
void DecodeTimeOut(KeyDecoder& decoder, uint64_t now_ms, std::vector<BiosKey>& out);
// Milliseconds until DecodeTimeOut would settle something; -1 when nothing waits.
int64_t MsUntilTimeOut(const KeyDecoder& decoder, uint64_t now_ms);

}  // namespace frontends
