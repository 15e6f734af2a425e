#include "imagefiles/pcx.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors/errorreport.h"
#include "graphics/palette.h"
#include "imagefiles/bufferedreader.h"
#include "imagefiles/fileopen.h"
#include "platform/cp437.h"

namespace imagefiles {

PcxReaderState PcxReader = {};

namespace {

constexpr uint8_t kManufacturerZsoft = 10;
constexpr uint8_t kVersionWithPalette = 5;
constexpr uint8_t kEncodingRle = 1;
constexpr uint8_t kRequiredBits = 8;
constexpr uint8_t kRunMarker = 0xC0;  // this byte and above start a run
constexpr uint8_t kRunCountMask = 0x3F;
constexpr uint8_t kFileToDacShift = 2;  // 8-bit file components to 6-bit DAC ones
constexpr uint16_t kPaletteEntries = 256;
static_assert(kPcxLineBufferBytes >= kPcxPaletteBytes, "the palette is read into the line buffer");

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

PcxHeader ParseHeader(const uint8_t* raw) {
  PcxHeader h;
  h.Manufacturer = raw[0];
  h.Version = raw[1];
  h.Encoding = raw[2];
  h.BitsPerPixel = raw[3];
  h.Xmin = Le16(raw + 4);
  h.Ymin = Le16(raw + 6);
  h.Xmax = Le16(raw + 8);
  h.Ymax = Le16(raw + 10);
  h.HDpi = Le16(raw + 12);
  h.VDpi = Le16(raw + 14);
  std::memcpy(h.Colormap, raw + 16, sizeof h.Colormap);
  h.Reserved = raw[64];
  h.NPlanes = raw[65];
  h.BytesPerLine = Le16(raw + 66);
  h.PaletteInfo = Le16(raw + 68);
  h.HscreenSize = Le16(raw + 70);
  h.VscreenSize = Le16(raw + 72);
  std::memcpy(h.Filler, raw + 74, sizeof h.Filler);
  return h;
}

// Opens the file (name gets its default extension) and reads the header; ImageFile
// is left open just past it.
void OpenAndReadHeader(std::string& name, const std::string& context) {
  platform::DosFile& file = BufferedReader.ImageFile;
  CheckFileError(OpenForReading(file, platform::kFileModeReadOnly, name, "pcx"), context, name);
  uint8_t raw[kPcxHeaderBytes];
  platform::BlockRead(file, raw, kPcxHeaderBytes);
  PcxReader.Header = ParseHeader(raw);
}

// Taken modulo 256, so 4 x 2 and 8 x 33 count as 8 as well.
uint8_t CombinedBits(const PcxHeader& h) { return static_cast<uint8_t>(h.BitsPerPixel * h.NPlanes); }

uint64_t PixelCount(const PcxHeader& h) { return (uint64_t{h.Xmax} + 1) * (uint64_t{h.Ymax} + 1); }

void CheckHeader(const PcxHeader& h, uint32_t destination_size, const std::string& context) {
  using platform::Utf8ToCp437;
  if (h.Manufacturer != kManufacturerZsoft)
    errors::ReportError(context, "Cette image n'est pas au format Zsoft Paintbrush (.pcx)");
  if (h.Version != kVersionWithPalette)
    errors::ReportError(context, Utf8ToCp437("Version de l'image non supportée (demandée : 3.0)"));
  if (h.Encoding != kEncodingRle) errors::ReportError(context, "Compression inconnu");
  if (CombinedBits(h) != kRequiredBits)
    errors::ReportError(context, Utf8ToCp437("Une image en 8 bits/pixel est demandée"));
  // Also refused when it would not fit the caller's buffer.
  const uint64_t pixels = PixelCount(h);
  if (pixels > kPcxMaxPixels || pixels > destination_size)
    errors::ReportError(context, "L'image doit avoir une taille de 320x200 ou 256x256 pixels");
}

// The decoder works on the part of the reader's block that NextByte would hand out
// without a fill (all but the block's last byte), from local copies of the
// reader's state: a store through uint8_t* may alias anything, so with the state
// in memory every stored pixel would reload it. Only the block's last byte goes
// through NextByte, whose fill then fetches the next block exactly when it would
// byte by byte.

constexpr uint32_t kWindow = 64;  // input bytes whose run markers are found at once
constexpr uint32_t kUnit = 16;    // bytes moved per store
constexpr uint32_t kWindowReach = kWindow + 2 * kUnit;  // a literal copy may read past the window
static_assert(kPcxDecodeSlack >= 4 * kUnit, "a run of 63 is stored as four units");

// Bit i set when p[i] is C0h or above, for the 64 bytes at p.
uint64_t HighBytes(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i marker = _mm_set1_epi8(static_cast<char>(kRunMarker));
  uint64_t mask = 0;
  for (uint32_t i = 0; i < kWindow / kUnit; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * kUnit));
    const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(x, marker), marker);
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(high))} << (i * kUnit);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (uint32_t i = 0; i < kWindow; ++i) mask |= uint64_t{p[i] >= kRunMarker} << i;
  return mask;
#endif
}

// Copies count (at most 64) bytes in whole units, two at least: up to 31 bytes
// more are read and written. Most stretches fit in two units, so the loop is rare.
void CopyUnits(uint8_t* __restrict out, const uint8_t* __restrict in, uint32_t count) {
  std::memcpy(out, in, 2 * kUnit);
  for (uint32_t i = 2 * kUnit; i < count; i += kUnit) std::memcpy(out + i, in + i, kUnit);
}

// Stores count (at most 63) bytes of value in whole units, two at least: up to 32
// bytes more.
void FillUnits(uint8_t* out, uint8_t value, uint32_t count) {
  const uint64_t eight = value * 0x0101010101010101u;
  uint64_t unit[4] = {eight, eight, eight, eight};
  std::memcpy(out, unit, sizeof unit);
  if (count > 2 * kUnit) std::memcpy(out + 2 * kUnit, unit, sizeof unit);
}

// Decodes from the ready bytes at in while the line is not done; only whole runs
// are taken. Bytes past the line's current position may be written with anything:
// the rest of the line overwrites them, and what lies past the line's end is
// dropped. Returns the number of bytes taken; position moves on.
uint32_t DecodeReady(const uint8_t* __restrict in, uint32_t ready, uint8_t* __restrict line, uint32_t& position_io,
                     uint32_t line_length) {
  uint32_t pos = position_io, used = 0;
  // Windows of 64 bytes: the run markers are the high bytes met from the start of
  // a stretch of literals, so a run's value byte, high or not, is stepped over.
  while (pos < line_length && used + kWindowReach <= ready) {
    const uint8_t* window = in + used;
    const uint64_t high = HighBytes(window);
    uint32_t k = 0;
    for (;;) {
      const uint64_t ahead = k < kWindow ? high >> k : 0;
      const uint32_t literals = ahead ? static_cast<uint32_t>(__builtin_ctzll(ahead)) : kWindow - k;
      if (literals >= line_length - pos) {  // the line ends within these literals
        const uint32_t rest = line_length - pos;
        CopyUnits(line + pos, window + k, rest);
        position_io = line_length;
        return used + k + rest;
      }
      CopyUnits(line + pos, window + k, literals);
      pos += literals;
      k += literals;
      if (!ahead || k + 1 >= kWindow) break;  // no marker, or its value is in the next window
      FillUnits(line + pos, window[k + 1], window[k] & kRunCountMask);
      pos += window[k] & kRunCountMask;
      k += 2;
      if (pos >= line_length) {
        position_io = pos;
        return used + k;
      }
    }
    used += k;
  }
  // Near the end of the ready bytes: one token at a time.
  while (pos < line_length && used < ready) {
    const uint8_t b = in[used];
    if (b < kRunMarker) {
      line[pos++] = b;
      ++used;
      continue;
    }
    if (used + 2 > ready) break;
    FillUnits(line + pos, in[used + 1], b & kRunCountMask);
    pos += b & kRunCountMask;
    used += 2;
  }
  position_io = pos;
  return used;
}

// Decodes one row into line. A run is never carried into the next row: what it
// writes past line_length (at most 62 bytes) is dropped.
void DecodeLine(uint8_t* line, uint32_t line_length) {
  uint32_t position = 0;
  while (position < line_length) {
    if (BufferedReader.ReadAtEnd) {  // past the data every byte is a pixel of colour 0
      std::memset(line + position, 0, line_length - position);
      break;
    }
    SkipBytes(DecodeReady(PeekBytes(), BytesBeforeRefill(), line, position, line_length));
    if (position >= line_length) break;
    // The block's last byte, or a run whose value lies past it.
    const uint8_t b = NextByte();
    if (b >= kRunMarker) {
      const uint32_t count = b & kRunCountMask;
      const uint8_t value = NextByte();
      std::memset(line + position, value, count);
      position += count;
    } else {
      line[position++] = b;
    }
  }
}

// Rows of width bytes, back to back; an odd width's pad byte is decoded and dropped.
// A row is decoded in place when what the decoder may write past its end still
// lies in the destination: the next row overwrites it. The last rows go through
// PcxLineBuffer.
void DecodeRows(uint8_t* destination, uint32_t width, uint32_t height) {
  const uint32_t line_length = width + (width & 1);
  const size_t size = size_t{width} * height;
  for (uint32_t row = 0; row < height; ++row) {
    uint8_t* out = destination + size_t{row} * width;
    if (size_t{row} * width + line_length + kPcxDecodeSlack <= size) {
      DecodeLine(out, line_length);
    } else {
      DecodeLine(PcxReader.PcxLineBuffer, line_length);
      std::memcpy(out, PcxReader.PcxLineBuffer, width);
    }
  }
}

// The palette is the last 768 bytes wherever the decoder stopped, but never taken
// from the header: a file under 896 bytes has none, and its read comes up short.
void LoadPaletteFromEnd(int32_t file_size) {
  platform::DosFile& file = BufferedReader.ImageFile;
  const int32_t palette_start = std::max<int32_t>(file_size - static_cast<int32_t>(kPcxPaletteBytes),
                                                  static_cast<int32_t>(kPcxHeaderBytes));
  platform::Seek(file, palette_start);
  uint8_t* palette = PcxReader.PcxLineBuffer;
  platform::BlockRead(file, palette, kPcxPaletteBytes);
  for (uint32_t i = 0; i < kPcxPaletteBytes; ++i) palette[i] = static_cast<uint8_t>(palette[i] >> kFileToDacShift);
  graphics::LoadPalette(palette, 0, kPaletteEntries);
}

// The bytes of the buffer that lie inside the machine's memory.
uint32_t UsableSize(platform::FarPtr destination, uint32_t destination_size) {
  return std::min(destination_size, platform::kMemoryBytes - destination.Linear());
}

}  // namespace

void ReadPcxDimensions(std::string name, uint16_t& width, uint16_t& height, uint8_t& bitsPerPixel) {
  OpenAndReadHeader(name, "la lecture des dimensions d'une image PCX");
  platform::CloseFile(BufferedReader.ImageFile);
  const PcxHeader& h = PcxReader.Header;
  const uint8_t combined = CombinedBits(h);
  const bool usable = h.Manufacturer == kManufacturerZsoft && h.Version == kVersionWithPalette &&
                      h.Encoding == kEncodingRle && combined == kRequiredBits;
  width = usable ? static_cast<uint16_t>(h.Xmax + 1) : 0;
  height = usable ? static_cast<uint16_t>(h.Ymax + 1) : 0;
  bitsPerPixel = static_cast<uint8_t>(h.NPlanes * combined);
}

void LoadPcx(platform::FarPtr destination, uint32_t destination_size, std::string name) {
  OpenAndReadHeader(name, "chargement d'une image PCX");
  const PcxHeader& h = PcxReader.Header;
  CheckHeader(h, UsableSize(destination, destination_size), "l'affichage de l'image PCX '" + name + "'");
  platform::DosFile& file = BufferedReader.ImageFile;
  const int32_t file_size = platform::FileSize(file);
  BeginBufferedRead(file_size - static_cast<int32_t>(kPcxPaletteBytes));
  DecodeRows(platform::LinearPtr(destination), uint32_t{h.Xmax} + 1, uint32_t{h.Ymax} + 1);
  LoadPaletteFromEnd(file_size);
  platform::CloseFile(file);
  EndBufferedRead();
}

}  // namespace imagefiles
