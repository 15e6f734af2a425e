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
constexpr uint32_t kWindowReach = kWindow + kUnit;  // a literal copy may read past the window
static_assert(kPcxDecodeSlack >= kWindow + kUnit, "the literals of a window and a unit of a run");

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

constexpr uint64_t kLastByte = uint64_t{1} << (kWindow - 1);
constexpr uint32_t kWord = 8;  // the fast path's store: most literal stretches and runs fit one
constexpr uint64_t kEveryByte = 0x0101010101010101u;

// Of the high bytes (bit i for byte i) of a window that begins at a token, those
// that start runs. In a stretch of consecutive high bytes the first is a marker,
// the next its value, the next a marker again: the markers are the stretch's
// bytes at even distances from its start. Adding a stretch's first bit to the
// mask clears the whole stretch (the carry stops at the low byte after it), which
// picks out the stretches that begin at even and at odd places without a loop.
uint64_t RunMarkers(uint64_t high) {
  constexpr uint64_t kEven = 0x5555555555555555u;
  const uint64_t starts = high & ~(high << 1);
  const uint64_t from_even = high & ~(high + (starts & kEven));
  const uint64_t from_odd = high & ~(high + (starts & ~kEven));
  return (from_even & kEven) | (from_odd & ~kEven);
}

#if defined(__SSE2__)
using Unit = __m128i;
Unit LoadUnit(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void StoreUnit(uint8_t* p, Unit u) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), u); }
#else
struct Unit {
  uint64_t half[2];
};
Unit LoadUnit(const uint8_t* p) {
  Unit u;
  std::memcpy(&u, p, kUnit);
  return u;
}
void StoreUnit(uint8_t* p, Unit u) { std::memcpy(p, &u, kUnit); }
#endif

// Copies count (at most 64) bytes in whole units: up to 15 bytes more are read
// and written. Most stretches are a few bytes long, so one unit is the usual case.
void CopyUnits(uint8_t* __restrict out, const uint8_t* __restrict in, uint32_t count) {
  StoreUnit(out, LoadUnit(in));
  for (uint32_t done = kUnit; done < count; done += kUnit) StoreUnit(out + done, LoadUnit(in + done));
}

// A unit of each byte value, so that a run's unit is one load, not a broadcast.
struct RunUnitTable {
  alignas(16) uint8_t unit[256][kUnit];
};
constexpr RunUnitTable MakeRunUnits() {
  RunUnitTable table{};
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t i = 0; i < kUnit; ++i) table.unit[v][i] = static_cast<uint8_t>(v);
  }
  return table;
}
constexpr RunUnitTable kRunUnits = MakeRunUnits();
Unit RunUnit(uint8_t value) { return LoadUnit(kRunUnits.unit[value]); }

// Stores a run (at most 63 bytes) as the 64 bytes of four units, whatever its
// count: a loop's exit would be mispredicted whenever the run length changes.
void FillRun(uint8_t* out, uint8_t value) {
  static_assert(kRunCountMask < 4 * kUnit && kPcxDecodeSlack >= 4 * kUnit,
                "four units of a run begun before a row's end fit the slack");
  const Unit unit = RunUnit(value);
  StoreUnit(out, unit);
  StoreUnit(out + kUnit, unit);
  StoreUnit(out + 2 * kUnit, unit);
  StoreUnit(out + 3 * kUnit, unit);
}

// Where the decoder writes: the current row, from position on, and how many rows
// may follow it back to back in the same memory (an even width's rows in place).
// A row is done when out reaches its end; a run is never carried into the next
// row: what it writes past the row's end is dropped (the next row overwrites it).
struct RowCursor {
  uint8_t* out;       // the next pixel
  uint8_t* row_end;   // the end of the current row
  uint32_t more_rows; // rows after the current one that may still be decoded
  uint32_t row_length;

  // After literals that took out to (or past) the row's end: on into the rows after
  // it, as far as the literals reach. False when the current row ends and none may
  // follow: out is then the end of that row.
  bool PassRowEnds() {
    while (out >= row_end) {
      if (more_rows == 0) {
        out = row_end;
        return false;
      }
      row_end += row_length;
      --more_rows;
    }
    return true;
  }
  // After a run that reached the row's end: the row ends there.
  bool EndRunAtRowEnd() {
    out = row_end;
    if (more_rows == 0) return false;
    row_end += row_length;
    --more_rows;
    return true;
  }
};

// Decodes from the ready bytes at in while rows are left; only whole runs are
// taken. Bytes past the current position may be written with anything (up to
// kPcxDecodeSlack past the current row's end): later pixels overwrite them, and
// what lies past the last row's end is dropped. Returns the number of bytes taken.
uint32_t DecodeReady(const uint8_t* __restrict in, uint32_t ready, RowCursor& cursor) {
  uint8_t* out = cursor.out;
  const uint8_t* at = in;
  // Windows of 64 bytes, each begun at a token. All the window's run markers are
  // found at once, and the runs are then taken marker by marker.
  while (at + kWindowReach <= in + ready) {
    const uint8_t* const window = at;
    const uint8_t* const window_last = window + kWindow - 1;
    // The last byte is left to the next window: a run begun there has its value
    // in it. The loop ends with the markers, so that its test is the mask's own.
    uint64_t left = RunMarkers(HighBytes(window)) & ~kLastByte;
    const uint8_t* literals_from = window;
    while (left != 0) {
      const uint8_t* const marker = window + static_cast<uint64_t>(__builtin_ctzll(left));
      left &= left - 1;
      // The usual token pair, literals and a run of at most a word each, takes one
      // store each and one branch for both; what they write past the row's end
      // stays within the slack (out is before the end, the literals fewer than 64).
      const size_t literals = static_cast<size_t>(marker - literals_from);
      const size_t count = marker[0] & kRunCountMask;
      uint8_t* run_out = out + literals;
      uint64_t word;
      std::memcpy(&word, literals_from, kWord);
      std::memcpy(out, &word, kWord);
      const uint64_t run_word = marker[1] * kEveryByte;
      std::memcpy(run_out, &run_word, kWord);
      uint8_t* next = run_out + count;
      if ((((literals | count) > kWord) | (next >= cursor.row_end)) != 0) {
        if (literals <= kWord && next < cursor.row_end) {
          FillRun(run_out, marker[1]);  // a long run within the row, its literals stored
        } else {
          CopyUnits(out, literals_from, static_cast<uint32_t>(literals));
          if (run_out >= cursor.row_end) {  // the row ends within these literals
            cursor.out = run_out;
            if (!cursor.PassRowEnds()) return static_cast<uint32_t>(literals_from + (cursor.out - out) - in);
            next = run_out + count;
          }
          FillRun(run_out, marker[1]);
          if (next >= cursor.row_end) {
            const bool more = cursor.EndRunAtRowEnd();
            if (!more) return static_cast<uint32_t>(marker + 2 - in);
            next = cursor.out;
          }
        }
      }
      out = next;
      literals_from = marker + 2;
    }
    // The literals after the last marker, up to the last byte.
    if (literals_from < window_last) {
      const auto literals = static_cast<uint32_t>(window_last - literals_from);
      CopyUnits(out, literals_from, literals);
      cursor.out = out + literals;
      if (!cursor.PassRowEnds()) return static_cast<uint32_t>(literals_from + (cursor.out - out) - in);
      out = cursor.out;
      literals_from = window_last;
    }
    at = literals_from;
  }
  cursor.out = out;
  uint32_t used = static_cast<uint32_t>(at - in);
  // Near the end of the ready bytes: one token at a time, to the current row's end.
  while (cursor.out < cursor.row_end && used < ready) {
    const uint8_t b = in[used];
    if (b < kRunMarker) {
      *cursor.out++ = b;
      ++used;
      continue;
    }
    if (used + 2 > ready) break;
    FillRun(cursor.out, in[used + 1]);
    cursor.out += b & kRunCountMask;
    used += 2;
  }
  return used;
}

// Decodes the row at line and, while they follow, up to more_rows rows after it,
// back to back. Returns the number of rows done.
uint32_t DecodeLines(uint8_t* line, uint32_t line_length, uint32_t more_rows) {
  RowCursor cursor{line, line + line_length, more_rows, line_length};
  for (;;) {
    if (cursor.out >= cursor.row_end) {  // a row is done: on to the next, if any
      if (!cursor.EndRunAtRowEnd()) break;
      continue;
    }
    if (BufferedReader.ReadAtEnd) {  // past the data every byte is a pixel of colour 0
      std::memset(cursor.out, 0, static_cast<size_t>(cursor.row_end - cursor.out));
      cursor.out = cursor.row_end;
      break;
    }
    SkipBytes(DecodeReady(PeekBytes(), BytesBeforeRefill(), cursor));
    if (cursor.out >= cursor.row_end) continue;
    // The block's last byte, or a run whose value lies past it.
    const uint8_t b = NextByte();
    if (b >= kRunMarker) {
      const uint32_t count = b & kRunCountMask;
      const uint8_t value = NextByte();
      std::memset(cursor.out, value, count);
      cursor.out += count;
    } else {
      *cursor.out++ = b;
    }
  }
  return static_cast<uint32_t>((cursor.row_end - line) / line_length);
}

// Rows of width bytes, back to back; an odd width's pad byte is decoded and dropped.
// Rows are decoded in place while what the decoder may write past them still lies
// in the destination: later rows overwrite it. An even width's rows are decoded
// back to back; an odd width's one by one, each pad byte overwritten by the next
// row. The last rows go through PcxLineBuffer. Once the data is used up, the rows
// left are 0 at once.
void DecodeRows(uint8_t* destination, uint32_t width, uint32_t height) {
  const uint32_t line_length = width + (width & 1);
  const size_t size = size_t{width} * height;
  // Rows below this one may be decoded in place.
  const size_t in_place = size >= line_length + kPcxDecodeSlack
                              ? std::min<size_t>(height, (size - line_length - kPcxDecodeSlack) / width + 1)
                              : 0;
  for (uint32_t row = 0; row < height;) {
    uint8_t* out = destination + size_t{row} * width;
    if (BufferedReader.ReadAtEnd) {
      std::memset(out, 0, size - size_t{row} * width);
      return;
    }
    if (row < in_place) {
      const uint32_t more_rows = line_length == width ? static_cast<uint32_t>(in_place - row - 1) : 0;
      row += DecodeLines(out, line_length, more_rows);
    } else {
      DecodeLines(PcxReader.PcxLineBuffer, line_length, 0);
      std::memcpy(out, PcxReader.PcxLineBuffer, width);
      ++row;
    }
  }
}

// The palette is the last 768 bytes wherever the decoder stopped, but never taken
// from the header: a file under 896 bytes has none, and its read comes up short.
void LoadPaletteFromEnd(int32_t file_size) {
  platform::DosFile& file = BufferedReader.ImageFile;
  const int32_t palette_start = std::max<int32_t>(file_size - static_cast<int32_t>(kPcxPaletteBytes),
                                                  static_cast<int32_t>(kPcxHeaderBytes));
  uint8_t* palette = PcxReader.PcxLineBuffer;
  if (const uint8_t* along = AlongBytes()) {  // read with the last block, from palette_start
    std::memcpy(palette, along, kPcxPaletteBytes);
  } else {
    platform::Seek(file, palette_start);
    platform::BlockRead(file, palette, kPcxPaletteBytes);
  }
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
  BeginBufferedRead(file_size - static_cast<int32_t>(kPcxPaletteBytes), kPcxPaletteBytes);
  DecodeRows(platform::LinearPtr(destination), uint32_t{h.Xmax} + 1, uint32_t{h.Ymax} + 1);
  LoadPaletteFromEnd(file_size);
  platform::CloseFile(file);
  EndBufferedRead();
}

}  // namespace imagefiles
