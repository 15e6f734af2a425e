#include "imagefiles/pcx.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// Copies the literal bytes (below C0h) at the start of in, at most `room` of them,
// eight at a time: the first byte of the eight that starts a run is found from the
// word's bits, not byte by byte.
uint32_t CopyLiterals(const uint8_t* in, uint32_t available, uint8_t* out, uint32_t room) {
  constexpr uint64_t kTopBits = 0x8080808080808080u;
  const uint32_t ready = std::min(available, room);
  uint32_t n = 0;
  for (uint64_t word; n + 8 <= ready; n += 8) {
    std::memcpy(&word, in + n, 8);
    const uint64_t run_starts = word & (word << 1) & kTopBits;  // both top bits set: C0h and above
    if (run_starts == 0) {
      std::memcpy(out + n, &word, 8);
      continue;
    }
    if constexpr (std::endian::native != std::endian::little) break;
    const auto literals = static_cast<uint32_t>(std::countr_zero(run_starts) / 8);
    std::memcpy(out + n, in + n, literals);
    return n + literals;
  }
  for (; n < ready && in[n] < kRunMarker; ++n) out[n] = in[n];
  return n;
}

// Decodes from the bytes that lie ready in the reader's block, taken as NextByte
// would hand them out: never the block's last byte, whose call fetches the next
// block, so a run whose value would be that byte is left to NextByte. Returns the
// new position.
uint32_t DecodeReadyBytes(uint8_t* line, uint32_t position, uint32_t line_length) {
  const uint32_t ready = BytesBeforeRefill();
  const uint8_t* in = PeekBytes();
  uint32_t n = 0;
  while (position < line_length && n < ready) {
    const uint8_t b = in[n];
    if (b < kRunMarker) {
      const uint32_t copied = CopyLiterals(in + n, ready - n, line + position, line_length - position);
      n += copied;
      position += copied;
      continue;
    }
    if (n + 1 >= ready) break;
    const uint32_t count = b & kRunCountMask;
    std::memset(line + position, in[n + 1], count);
    position += count;
    n += 2;
  }
  SkipBytes(n);
  return position;
}

// Decodes one row into PcxLineBuffer. A run is never carried into the next row:
// what it writes past line_length (at most 62 bytes) is dropped.
void DecodeLine(uint32_t line_length) {
  uint8_t* line = PcxReader.PcxLineBuffer;
  uint32_t position = 0;
  while (position < line_length) {
    if (BufferedReader.ReadAtEnd) {  // past the data every byte is a pixel of colour 0
      std::memset(line + position, 0, line_length - position);
      break;
    }
    position = DecodeReadyBytes(line, position, line_length);
    if (position >= line_length) break;
    // At the block's end: one byte or one run through NextByte, which fetches on.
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
void DecodeRows(uint8_t* destination, uint32_t width, uint32_t height) {
  const uint32_t line_length = width + (width & 1);
  for (uint32_t row = 0; row < height; ++row) {
    if (BufferedReader.ReadAtEnd) {  // the data has ended: every row left is colour 0
      std::memset(destination + size_t{row} * width, 0, size_t{height - row} * width);
      break;
    }
    DecodeLine(line_length);
    std::memcpy(destination + size_t{row} * width, PcxReader.PcxLineBuffer, width);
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
  static_assert(kPcxPaletteBytes % 8 == 0 && kFileToDacShift == 2);
  for (uint32_t i = 0; i < kPcxPaletteBytes; i += 8) {  // each byte shifted right by 2, eight at once
    uint64_t word;
    std::memcpy(&word, palette + i, 8);
    word = (word >> kFileToDacShift) & 0x3F3F3F3F3F3F3F3Full;
    std::memcpy(palette + i, &word, 8);
  }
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
