#pragma once
// The numbers of pcxview's settings (PCXVIEW_HEAP_BYTES, PCXVIEW_TIME, a script's
// wait:N), read whole: a value that does not fit is refused, never wrapped.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace frontends {

// `text` when it is decimal digits alone (no sign, blank or other character) of a
// value from 0 to `most`; nullopt otherwise, however many digits it has.
inline std::optional<uint64_t> SettingNumber(std::string_view text, uint64_t most) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value > most) return std::nullopt;
  return value;
}

}  // namespace frontends
