/*
 * Converts text between the machine's one-byte characters and the host's UTF-8, a character at a
 * time, through a single glyph table. Outgoing bytes index kGlyphs and the result is encoded by
 * AppendUtf8; incoming UTF-8 is decoded to code points, and UnicodeToCp437 searches the same table
 * for the byte. No state is kept between calls.
 */
#include "platform/cp437.h"

#include <array>

namespace platform {
namespace {

// IBM code page 437 as its glyphs, one row of 16 bytes a line (source: the IBM PC
// character set as Unicode maps it; 00h is shown as a blank).
constexpr char32_t kGlyphs[256] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',
};

}  // namespace

// FFh becomes a no-break space rather than the table's plain one, so it converts back to FFh. Byte
// 0 does not survive a round trip: its blank comes back as 20h.
char32_t Cp437ToUnicode(uint8_t byte) { return byte == 0xFF ? U'\u00A0' : kGlyphs[byte]; }

int UnicodeToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp == U'\u00A0') return 0xFF;
  // The plain space in the table's last entry cannot match here, since ASCII has already returned.
  for (int b = 0x80; b < 0x100; ++b) {
    if (kGlyphs[b] == cp) return b;
  }
  // The symbol U+263A gives 01h, the same byte as the control character U+0001.
  for (int b = 1; b < 0x20; ++b) {
    if (kGlyphs[b] == cp) return b;
  }
  // 7Fh lies outside both searched ranges, so its glyph needs a test of its own.
  if (cp == U'⌂') return 0x7F;
  if (cp == U'β') return 0xE1;  // ß's slot doubles as beta
  return -1;
}

// Uses the shortest form that holds the value: U+00E9 is below 800h and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The caller must pass pos below s.size(), as the lead byte is read unchecked. Each call consumes
// at least that byte, so ForEachCodePoint's loop ends on malformed text too.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  const auto lead = static_cast<uint8_t>(s[pos++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return U'\uFFFD';
  }
  for (int i = 0; i < extra; ++i) {
    // The byte that breaks a sequence is not consumed and starts the next character: E2 41 gives
    // U+FFFD, then A.
    if (pos >= s.size() || (static_cast<uint8_t>(s[pos]) & 0xC0) != 0x80) return U'\uFFFD';
    cp = (cp << 6) | (static_cast<uint8_t>(s[pos++]) & 0x3F);
  }
  // Smallest value for each count of extra bytes, which rejects overlong forms: C0 80 decodes to
  // 0, below 80h. Surrogates and values past 10FFFFh are rejected with them.
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return U'\uFFFD';
  return cp;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  // Only a starting size: a block glyph such as U+2588 takes three bytes.
  out.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp437(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());  // never more bytes than the UTF-8 has
  ForEachCodePoint(utf8, [&](char32_t cp) {
    // U+FFFD is not in the table, so malformed input ends up as missing too.
    const int b = UnicodeToCp437(cp);
    out += b < 0 ? missing : static_cast<char>(b);
  });
  return out;
}

}  // namespace platform
