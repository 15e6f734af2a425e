// Terminal input, split into reads at places the input chooses and spaced in time,
// through the key decoder: it must never crash, and what it keeps waiting for more
// bytes must stay short, however the bytes run on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frontends/terminal/terminal_answers.h"
#include "frontends/terminal/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  frontends::KeyDecoder decoder;
  std::vector<frontends::BiosKey> keys;
  uint64_t now_ms = 0;
  size_t pos = 0;
  while (pos < size) {
    // One control byte: the read's length (1-16) and the milliseconds before it.
    const uint8_t control = data[pos++];
    const size_t length = std::min<size_t>(1 + (control & 0x0F), size - pos);
    now_ms += (control >> 4) * 8;
    frontends::DecodeTimeOut(decoder, now_ms, keys);
    frontends::DecodeKeys(decoder, std::string_view(reinterpret_cast<const char*>(data + pos), length), now_ms, keys);
    pos += length;
    // At most an answer's longest is kept (a key's sequence is far shorter).
    if (decoder.pending.size() > frontends::kLongestAnswer + 8) __builtin_trap();
  }
  // The longest time-out (an answer's) settles everything.
  frontends::DecodeTimeOut(decoder, now_ms + frontends::kAnswerGapMs, keys);
  if (!decoder.pending.empty()) __builtin_trap();
  return 0;
}
