#pragma once
// Code page 437, the PC's character set, to and from Unicode. Inside the virtual PC
// every text is CP437 bytes; UTF-8 exists only where text crosses to the host.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph of a CP437 byte as Unicode (0 as a space, 01h-1Fh and 7Fh as the PC's
// graphic symbols: a text screen shows every byte as its glyph).
char32_t Cp437ToUnicode(uint8_t byte);
// -1 when the code point has no CP437 byte. ASCII control characters map to
// themselves; the PC's graphic symbols for 01h-1Fh are accepted as well.
int UnicodeToCp437(char32_t code_point);

std::string Cp437ToUtf8(std::string_view cp437);
// A character outside the code page (or a malformed sequence) becomes `missing`.
std::string Utf8ToCp437(std::string_view utf8, char missing = '?');
// Calls fn(code_point) for each character of a UTF-8 text; malformed bytes give
// U+FFFD.
template <typename Fn>
void ForEachCodePoint(std::string_view utf8, Fn fn);

void AppendUtf8(std::string& out, char32_t code_point);
// Decodes one character at utf8[pos], advancing pos; U+FFFD for a malformed byte.
char32_t DecodeUtf8(std::string_view utf8, size_t& pos);

template <typename Fn>
void ForEachCodePoint(std::string_view utf8, Fn fn) {
  size_t pos = 0;
  while (pos < utf8.size()) fn(DecodeUtf8(utf8, pos));
}

}  // namespace platform
