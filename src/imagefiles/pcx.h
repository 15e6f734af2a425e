#pragma once
// PCX pictures: version 5, 8 bits per pixel, run-length encoded, 256-colour palette
// in the last 768 bytes of the file.
#include <cstdint>
#include <string>

#include "platform/memory.h"

namespace imagefiles {

inline constexpr uint32_t kPcxHeaderBytes = 128;
inline constexpr uint32_t kPcxPaletteBytes = 768;
inline constexpr uint32_t kPcxMaxPixels = 65536;
inline constexpr uint32_t kPcxRunOverrun = 62;  // a run of 63 begun at a line's last byte
// The decoder stores whole 16-byte units: it may write up to this far past a line's
// end (the run overrun included).
inline constexpr uint32_t kPcxDecodeSlack = 128;
static_assert(kPcxDecodeSlack >= kPcxRunOverrun);
// The longest decoded line (W = 65,536) and the decoder's slack; the palette fits too.
inline constexpr uint32_t kPcxLineBufferBytes = kPcxMaxPixels + kPcxDecodeSlack;

// The first 128 bytes of the file; 16-bit fields are little-endian in the file.
struct PcxHeader {
  uint8_t Manufacturer = 0;
  uint8_t Version = 0;
  uint8_t Encoding = 0;
  uint8_t BitsPerPixel = 0;
  uint16_t Xmin = 0, Ymin = 0, Xmax = 0, Ymax = 0;
  uint16_t HDpi = 0, VDpi = 0;
  uint8_t Colormap[48] = {};
  uint8_t Reserved = 0;
  uint8_t NPlanes = 0;
  uint16_t BytesPerLine = 0;
  uint16_t PaletteInfo = 0;
  uint16_t HscreenSize = 0, VscreenSize = 0;
  uint8_t Filler[54] = {};
};

struct PcxReaderState {
  PcxHeader Header;  // the header last read
  uint8_t PcxLineBuffer[kPcxLineBufferBytes] = {};
};
extern PcxReaderState PcxReader;

// Opens the file (".pcx" added when the name has none) and reads its header:
// width and height 0 when it is not a usable PCX. Names are CP437.
void ReadPcxDimensions(std::string name, uint16_t& width, uint16_t& height, uint8_t& bitsPerPixel);
// Decodes the whole picture into destination (W bytes per row) and loads its
// palette into the DAC. A picture of more than destination_size bytes is refused
// like one of more than 65,536 pixels. Every problem ends the program.
void LoadPcx(platform::FarPtr destination, uint32_t destination_size, std::string name);

}  // namespace imagefiles
