#include "support/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kZlibHeaderBytes = 2;

bool Fail(std::string& error, const char* why) {
  error = why;
  return false;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Concatenates the IDAT chunks and reads the size from IHDR.
bool SplitChunks(const std::vector<uint8_t>& file, frontends::RgbImage& image, std::vector<uint8_t>& z,
                 std::string& error) {
  size_t pos = sizeof kSignature;
  while (pos + 12 <= file.size()) {
    const uint32_t length = Be32(file, pos);
    const std::string type(file.begin() + static_cast<long>(pos + 4), file.begin() + static_cast<long>(pos + 8));
    if (pos + 12 + length > file.size()) break;
    const auto data = file.begin() + static_cast<long>(pos + 8);
    if (type == "IHDR") {
      image.width = static_cast<int>(Be32(file, pos + 8));
      image.height = static_cast<int>(Be32(file, pos + 12));
      if (file[pos + 16] != 8 || file[pos + 17] != 2) return Fail(error, "not 8-bit RGB");
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + length);
    } else if (type == "IEND") {
      return true;
    }
    pos += 12 + length;
  }
  error = "no IEND chunk";
  return false;
}

bool InflateStored(const std::vector<uint8_t>& z, std::vector<uint8_t>& raw, std::string& error) {
  size_t pos = kZlibHeaderBytes;
  for (bool last = false; !last;) {
    if (pos + 5 > z.size()) return Fail(error, "truncated deflate stream");
    last = z[pos] & 1;
    if ((z[pos] >> 1) != 0) return Fail(error, "compressed deflate block");
    const size_t n = z[pos + 1] | (z[pos + 2] << 8);
    pos += 5;
    if (pos + n > z.size()) return Fail(error, "truncated stored block");
    raw.insert(raw.end(), z.begin() + static_cast<long>(pos), z.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  return true;
}

bool Unfilter(const std::vector<uint8_t>& raw, frontends::RgbImage& image, std::string& error) {
  const size_t stride = static_cast<size_t>(image.width) * 3;
  if (raw.size() != (stride + 1) * static_cast<size_t>(image.height)) return Fail(error, "wrong data size");
  image.rgb.clear();
  for (size_t row = 0; row < static_cast<size_t>(image.height); ++row) {
    const size_t at = row * (stride + 1);
    if (raw[at] != 0) return Fail(error, "row filter other than 0");
    image.rgb.insert(image.rgb.end(), raw.begin() + static_cast<long>(at + 1),
                     raw.begin() + static_cast<long>(at + 1 + stride));
  }
  return true;
}

}  // namespace

bool ReadStoredPng(const std::string& path, frontends::RgbImage& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin())) {
    error = path + ": not a PNG";
    return false;
  }
  std::vector<uint8_t> z, raw;
  image = {};
  if (!SplitChunks(file, image, z, error) || !InflateStored(z, raw, error) || !Unfilter(raw, image, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace testsupport
