#pragma once
// PNG files of RGB and RGBA images. Where the build has zlib the pixels are
// deflated; a build without it (the WebAssembly page) writes stored deflate
// blocks, which need nothing beyond the checksums below.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

struct RgbImage;

bool WritePng(const std::string& path, const RgbImage& image);
// The same with an alpha channel: width x height x 4 bytes.
bool WritePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

enum class PngPacking {
  Deflated,  // compressed by zlib; stored in a build without it
  Stored,    // uncompressed deflate blocks, whatever the build has
};
// Whether this build compresses what is asked to be Deflated.
bool PngDeflates();

// The bytes of a PNG of 8-bit pixels with `channels` 3 (RGB) or 4 (RGBA), rows back
// to back; empty when zlib fails (out of memory).
std::vector<uint8_t> EncodePng(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                               PngPacking packing = PngPacking::Deflated);

// The checksums the format asks for: CRC-32 (of each chunk) and Adler-32 (of the
// zlib stream's data), continued from a previous value.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

}  // namespace frontends
