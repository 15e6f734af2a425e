/*
 * Builds the pictures the tests feed to the program and writes them as PCX files. Colours are set
 * in the display's 6-bit units and stored as 8-bit palette bytes; Dac6 reverses that, so a test
 * can compare a picture's palette with the DAC. Both makers fill all 256 palette entries, and the
 * header fields are chosen only when the file is written.
 */
#include "support/fixture_pictures.h"

namespace testsupport {
namespace {

void SetEntry(pcxtool::Picture& picture, int index, uint8_t r6, uint8_t g6, uint8_t b6) {
  // Dac6 undoes this shift exactly: 63 is stored as 252 and read back as 63.
  picture.palette[3 * index] = static_cast<uint8_t>(r6 << 2);
  picture.palette[3 * index + 1] = static_cast<uint8_t>(g6 << 2);
  picture.palette[3 * index + 2] = static_cast<uint8_t>(b6 << 2);
}

}  // namespace

pcxtool::Picture MakeTestPicture() {
  pcxtool::Picture picture{320, 200, std::vector<uint8_t>(64000), {}};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // A hash, not a pattern: no shifted copy of the picture matches it.
      const uint32_t h = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
      picture.pixels[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>((h ^ (h >> 13)) * 2654435761u >> 24);
    }
  }
  // Sums 40..84 in 6-bit units, one colour per entry; then the two extremes.
  for (int i = 0; i < 256; ++i) {
    // Remainder and quotient together identify i, which keeps the colours distinct: entry 255 gets
    // 10 + 15, 10 + 6 and 20.
    SetEntry(picture, i, static_cast<uint8_t>(10 + i % 40), static_cast<uint8_t>(10 + i / 40), 20);
  }
  // The extremes come after the loop, which would overwrite them.
  SetEntry(picture, kTestBrightest, 63, 63, 63);
  SetEntry(picture, kTestDarkest, 0, 0, 0);
  return picture;
}

pcxtool::Picture MakeSpritePicture(uint32_t width, uint32_t height, std::vector<uint8_t> pixels) {
  pcxtool::Picture picture{width, height, std::move(pixels), {}};
  // Pixels that are given are used as they stand, so they must number width * height.
  if (picture.pixels.empty()) {
    constexpr uint8_t kPattern[3] = {0, 15, 8};
    picture.pixels.resize(size_t{width} * height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = kPattern[i % 3];
  }
  // A palette the recolouring must ignore: 15 black, 0 and 8 white.
  for (int i = 0; i < 256; ++i) SetEntry(picture, i, 63, 63, 63);
  SetEntry(picture, 15, 0, 0, 0);
  return picture;
}

uint8_t Dac6(const pcxtool::Picture& picture, uint8_t index, int component) {
  return static_cast<uint8_t>(picture.palette[3 * index + component] >> 2);
}

bool WritePcx(const std::string& path, const pcxtool::Picture& picture, const pcxtool::HeaderFields& fields) {
  return pcxtool::WriteFile(path, pcxtool::EncodePcx(picture, fields));
}

}  // namespace testsupport
