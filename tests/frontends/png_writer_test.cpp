// The PNG writer's checksums, which the test PNG reader does not check: the
// format's check values, and long inputs of every length modulo four against the
// checksums taken a byte at a time from their definitions.
#include "frontends/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t BytewiseCrc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

uint32_t BytewiseAdler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (const uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(PngChecksumsTest, CheckValuesOfTheFormats) {
  const std::vector<uint8_t> digits = Bytes("123456789");
  EXPECT_EQ(frontends::Crc32(digits.data(), digits.size()), 0xCBF43926u);
  const std::vector<uint8_t> word = Bytes("Wikipedia");
  EXPECT_EQ(frontends::Adler32(word.data(), word.size()), 0x11E60398u);
  EXPECT_EQ(frontends::Crc32(nullptr, 0), 0u);
  EXPECT_EQ(frontends::Adler32(nullptr, 0), 1u);
}

TEST(PngChecksumsTest, LongInputsMatchTheBytewiseDefinitions) {
  std::mt19937 rng(5);
  for (const size_t size : {size_t{1}, size_t{7}, size_t{5552}, size_t{5553}, size_t{100001}, size_t{864402}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data(size);
    // All 0xFF makes the sums grow fastest; the rest is noise.
    for (size_t i = 0; i < size; ++i) data[i] = i < size / 2 ? 0xFF : static_cast<uint8_t>(rng());
    EXPECT_EQ(frontends::Crc32(data.data(), data.size()), BytewiseCrc32(data));
    EXPECT_EQ(frontends::Adler32(data.data(), data.size()), BytewiseAdler32(data));
    // Continued in two pieces.
    const size_t half = size / 3;
    EXPECT_EQ(frontends::Crc32(data.data() + half, size - half, frontends::Crc32(data.data(), half)),
              BytewiseCrc32(data));
    EXPECT_EQ(frontends::Adler32(data.data() + half, size - half, frontends::Adler32(data.data(), half)),
              BytewiseAdler32(data));
  }
}

}  // namespace
