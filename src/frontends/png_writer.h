#pragma once
// PNG files of indexed, RGB and RGBA images. Where the build has libdeflate the
// pixels are deflated; a build without it (the WebAssembly page) writes stored
// deflate blocks, which need nothing beyond the checksums below.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

struct IndexedImage;
struct RgbImage;

// The files are written as a redirection writes them (fopen "wb"); false, with
// errno saying why, when any byte fails to reach the file, the close included.
// What the display shows (a shot): its indices and palette, colour type 3.
bool WritePng(const std::string& path, const IndexedImage& image);
// The indices an image of the display keeps, so the file is the same as the
// display's shot; RGB for any other image.
bool WritePng(const std::string& path, const RgbImage& image);
// The same with an alpha channel: width x height x 4 bytes.
bool WritePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

enum class PngPacking {
  Deflated,  // compressed where the build has libdeflate; stored without it
  Stored,    // uncompressed deflate blocks, whatever the build has
};
// Whether this build compresses what is asked to be Deflated.
bool PngDeflates();

// The bytes of a PNG of 8-bit pixels with `channels` 3 (RGB) or 4 (RGBA), rows back
// to back; empty when the compressor fails (out of memory).
std::vector<uint8_t> EncodePng(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                               PngPacking packing = PngPacking::Deflated);
// An indexed PNG (8 bits per index, PLTE of the image's palette); empty as above,
// or when the palette is empty or holds more than 256 entries.
std::vector<uint8_t> EncodePng(const IndexedImage& image, PngPacking packing = PngPacking::Deflated);
// The bytes WritePng writes for an RGB image (its indices where it keeps them).
std::vector<uint8_t> EncodePng(const RgbImage& image);
// The same of width x height indices held elsewhere (the display's own plane, read
// where it is rather than copied first): the bytes EncodePng gives an IndexedImage
// of these indices and palette.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& palette, const uint8_t* index,
                               PngPacking packing = PngPacking::Deflated);

// The checksums the format asks for: CRC-32 (of each chunk) and Adler-32 (of the
// zlib stream's data), continued from a previous value.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

}  // namespace frontends
