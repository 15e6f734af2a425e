#pragma once
// PNG files of RGB images, with stored (uncompressed) deflate blocks: no library
// needed. The checksums go a word at a time, so a shot costs little beside the
// frame it shows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

struct RgbImage;

bool WritePng(const std::string& path, const RgbImage& image);
// The same with an alpha channel: width x height x 4 bytes.
bool WritePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// The checksums the format asks for: CRC-32 (of each chunk) and Adler-32 (of the
// zlib stream's data), continued from a previous value.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

}  // namespace frontends
