// Decoding the run-length rows and reading the palette, on small hand-built files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imagefiles/pcx.h"
#include "imagefiles_fixture.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/memory.h"
#include "support/machine.h"
#include "support/plain_pcx_decode.h"

namespace {

using imagefiles_test::Bytes;
using imagefiles_test::DacHolds;
using imagefiles_test::HeaderFor;
using imagefiles_test::ImageFilesTest;
using imagefiles_test::TestPalette;
using testsupport::Cp;

constexpr uint8_t kUntouched = 0xEE;
constexpr int kRunTimeErrorReadPastEnd = 100;

struct DecodeCase {
  const char* label;
  uint32_t width, height;
  std::vector<uint8_t> data;  // the encoded rows, followed by the marker 0Ch and the palette
  std::vector<uint8_t> expected;
};

const DecodeCase kDecodeCases[] = {
    {"runs and literals", 4, 2, {0xC3, 0x07, 0x05, 0x01, 0xC2, 0x09, 0xC1, 0xC5},
     {0x07, 0x07, 0x07, 0x05, 0x01, 0x09, 0x09, 0xC5}},
    {"C0h is a run of none: it and its value are consumed", 2, 1, {0xC0, 0x55, 0x03, 0xC0, 0xC0, 0x04},
     {0x03, 0x04}},
    {"a run of 63 at a line's last byte: 62 dropped, the next line starts fresh", 4, 2,
     {0x01, 0x02, 0x03, 0xFF, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}},
    {"a run across the line end ends the line", 4, 2, {0xC6, 0x21, 0xC2, 0x22, 0x23, 0x24},
     {0x21, 0x21, 0x21, 0x21, 0x22, 0x22, 0x23, 0x24}},
    {"an odd width's pad byte is decoded and dropped", 3, 2, {0x01, 0x02, 0x03, 0x99, 0x04, 0xC2, 0x05, 0x98},
     {0x01, 0x02, 0x03, 0x04, 0x05, 0x05}},
    {"a pad byte within a run is dropped with it", 3, 2, {0xC4, 0x06, 0xC4, 0x07},
     {0x06, 0x06, 0x06, 0x07, 0x07, 0x07}},
    {"data that ends early decodes as colour 0, the marker byte first", 4, 3, {0x11, 0xC2, 0x12},
     {0x11, 0x12, 0x12, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST_F(ImageFilesTest, RowsDecodeFromRunsAndLiteralsIntoRowsOfTheirWidth) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.label);
    testsupport::ResetAll();
    Write("ROWS.PCX", pcxtool::AssemblePcx(HeaderFor(c.width, c.height), c.data, TestPalette()));
    const platform::FarPtr destination = GuardedBuffer(static_cast<uint32_t>(c.expected.size()), kUntouched);
    ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, static_cast<uint32_t>(c.expected.size()), "ROWS.PCX"); }), 0);
    EXPECT_EQ(Bytes(platform::LinearPtr(destination), c.expected.size()), c.expected);
    EXPECT_TRUE(GuardIntact());
    EXPECT_TRUE(DacHolds(TestPalette()));
  }
}

// Literals are taken eight at a time: a run must be found wherever it stands among
// them, at each of the eight places and after a whole number of words.
TEST_F(ImageFilesTest, ARunIsFoundAtEveryPlaceInAStretchOfLiterals) {
  std::vector<uint8_t> data, expected;
  for (uint8_t literals = 0; literals <= 17; ++literals) {
    for (uint8_t i = 0; i < literals; ++i) {
      data.push_back(static_cast<uint8_t>(0xBF - i));  // the largest literal values, next to C0h
      expected.push_back(static_cast<uint8_t>(0xBF - i));
    }
    const uint8_t run = static_cast<uint8_t>(0xC0 + literals % 4);
    data.insert(data.end(), {run, literals});
    expected.insert(expected.end(), run & 0x3F, literals);
  }
  if (expected.size() % 2) data.push_back(0), expected.push_back(0);
  const auto width = static_cast<uint32_t>(expected.size());
  Write("WORDS.pcx", pcxtool::AssemblePcx(HeaderFor(width, 1), data, TestPalette()));
  const platform::FarPtr destination = GuardedBuffer(width, kUntouched);
  ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, width, "WORDS"); }), 0);
  EXPECT_EQ(Bytes(platform::LinearPtr(destination), width), expected);
  EXPECT_TRUE(GuardIntact());
}

TEST_F(ImageFilesTest, APictureDecodesTheSameWhateverTheSizeOfTheReadersBlocks) {
  // Literal stretches, runs, runs across line ends and C0h, so block ends fall on
  // every kind of byte.
  pcxtool::Picture picture{66, 40, std::vector<uint8_t>(66 * 40), TestPalette()};
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const size_t x = i % 66, y = i / 66;
    picture.pixels[i] = static_cast<uint8_t>((x + y) % 7 == 0 ? 0xC0 + y : (x / 9 % 2 ? 0x20 : x * 3 + y));
  }
  const std::vector<uint8_t> file = pcxtool::EncodePcx(picture);
  Write("BLOCKS.pcx", file);
  for (const uint32_t free_bytes : {256u, 257u, 263u, 1000u, 70000u}) {
    SCOPED_TRACE("free memory " + std::to_string(free_bytes));
    ResetWithHeap(free_bytes + static_cast<uint32_t>(picture.pixels.size()) + 256);
    const platform::FarPtr destination = GuardedBuffer(static_cast<uint32_t>(picture.pixels.size()));
    ASSERT_EQ(platform::MemAvail(), free_bytes);
    ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, 66 * 40, "BLOCKS"); }), 0);
    EXPECT_EQ(Bytes(platform::LinearPtr(destination), picture.pixels.size()), picture.pixels);
    EXPECT_TRUE(DacHolds(TestPalette()));
  }
}

// Random rows against the plain decoder: literals, runs of every count (C0h too),
// high bytes as run values and stretches of high bytes, so run markers fall on
// every place of the decoder's windows, at row ends and across the reader's
// blocks; data cut short or followed by garbage; widths odd and even, narrow and wide.
std::vector<uint8_t> RandomRows(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> data;
  while (data.size() < size) {
    switch (rng() % 6) {
      case 0:  // a stretch of literals
        for (uint32_t n = rng() % 80; n > 0; --n) data.push_back(static_cast<uint8_t>(rng() % 0xC0));
        break;
      case 1:  // short runs, often of high values
        data.push_back(static_cast<uint8_t>(0xC0 + rng() % 4));
        data.push_back(static_cast<uint8_t>(rng() % 2 ? 0xC0 + rng() % 64 : rng()));
        break;
      case 2:  // long runs
        data.push_back(static_cast<uint8_t>(0xE0 + rng() % 32));
        data.push_back(static_cast<uint8_t>(rng()));
        break;
      case 3:  // a stretch of high bytes: markers and values alternate
        for (uint32_t n = rng() % 40; n > 0; --n) data.push_back(static_cast<uint8_t>(0xC0 + rng() % 64));
        break;
      default:  // anything
        for (uint32_t n = rng() % 20; n > 0; --n) data.push_back(static_cast<uint8_t>(rng()));
        break;
    }
  }
  data.resize(size);
  return data;
}

TEST_F(ImageFilesTest, RandomRowsDecodeAsThePlainDecoderDecodesThem) {
  struct Shape {
    uint32_t width, height;
  };
  const Shape shapes[] = {{320, 200}, {1, 7}, {2, 3}, {63, 40}, {97, 31}, {200, 11}, {2047, 9}, {65536, 1}};
  std::mt19937 rng(20261223);
  for (const Shape& shape : shapes) {
    for (const double fullness : {0.3, 0.9, 1.4}) {  // of the bytes an average row takes
      for (const uint32_t free_bytes : {256u, 1000u, 70000u}) {
        const uint32_t pixels = shape.width * shape.height;
        const auto size = static_cast<size_t>(fullness * pixels * 0.6) + rng() % 7;
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + ", " +
                     std::to_string(size) + " data bytes, " + std::to_string(free_bytes) + " bytes free");
        const std::vector<uint8_t> file =
            pcxtool::AssemblePcx(HeaderFor(shape.width, shape.height), RandomRows(rng, size), TestPalette());
        Write("RANDOM.PCX", file);
        ResetWithHeap(free_bytes + pixels + 256);
        const platform::FarPtr destination = GuardedBuffer(pixels, kUntouched);
        ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, pixels, "RANDOM"); }), 0);
        ASSERT_EQ(Bytes(platform::LinearPtr(destination), pixels),
                  testsupport::PlainPcxDecode(file, shape.width, shape.height));
        EXPECT_TRUE(GuardIntact());
        EXPECT_TRUE(DacHolds(TestPalette()));
      }
    }
  }
}

TEST_F(ImageFilesTest, TheWidestLineTakesItsFullRunOverrun) {
  // 65,535 bytes, then a run of 63 from the last one: the line buffer's whole capacity.
  std::vector<uint8_t> data;
  for (int i = 0; i < 1040; ++i) data.insert(data.end(), {0xFF, static_cast<uint8_t>(i)});  // 65,520 bytes
  for (int i = 0; i < 15; ++i) data.push_back(0x30);
  data.insert(data.end(), {0xFF, 0x77});
  Write("WIDE.pcx", pcxtool::AssemblePcx(HeaderFor(65536, 1), data, TestPalette()));
  const platform::FarPtr destination = GuardedBuffer(65536, kUntouched);
  ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, 65536, "WIDE"); }), 0);
  const uint8_t* pixels = platform::LinearPtr(destination);
  EXPECT_EQ(pixels[62], 0);
  EXPECT_EQ(pixels[63], 1);
  EXPECT_EQ(pixels[65519], static_cast<uint8_t>(1039));
  EXPECT_EQ(pixels[65534], 0x30);
  EXPECT_EQ(pixels[65535], 0x77);
  EXPECT_TRUE(GuardIntact());
}

TEST_F(ImageFilesTest, AFileOfHeaderAndPaletteOnlyGivesAllZeroPixelsAndItsPalette) {
  const std::vector<uint8_t> file = pcxtool::AssemblePcx(HeaderFor(320, 200), {}, TestPalette(), false);
  ASSERT_EQ(file.size(), 896u);
  Write("EMPTY.pcx", file);
  const platform::FarPtr destination = GuardedBuffer(64000, kUntouched);
  ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, 64000, "EMPTY"); }), 0);
  EXPECT_EQ(Bytes(platform::LinearPtr(destination), 64000), std::vector<uint8_t>(64000, 0));
  EXPECT_TRUE(DacHolds(TestPalette()));
  EXPECT_TRUE(GuardIntact());
}

TEST_F(ImageFilesTest, FilesTooShortForHeaderOrPaletteEndWithRunTimeError100) {
  const std::vector<uint8_t> full = pcxtool::AssemblePcx(HeaderFor(320, 200), {}, TestPalette(), false);
  for (const size_t size : {size_t{895}, size_t{768}, size_t{767}, size_t{300}, size_t{128}, size_t{127}, size_t{0}}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    testsupport::ResetAll();
    Write("SHORT.pcx", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)));
    const platform::DacState dac_before = platform::Dac();
    const platform::FarPtr destination = GuardedBuffer(64000);
    EXPECT_EQ(Run([&] { imagefiles::LoadPcx(destination, 64000, "SHORT"); }), kRunTimeErrorReadPastEnd);
    EXPECT_EQ(std::memcmp(platform::Dac().rgb, dac_before.rgb, sizeof dac_before.rgb), 0) << "no palette is loaded";
    EXPECT_TRUE(GuardIntact());
    if (size < 128) {
      uint16_t width = 0, height = 0;
      uint8_t bits = 0;
      EXPECT_EQ(Run([&] { imagefiles::ReadPcxDimensions("SHORT", width, height, bits); }), kRunTimeErrorReadPastEnd);
    }
  }
}

// Bytes after the last row that the decoder never reaches: unless the reader's
// buffer takes the whole data region, the decoder stops inside an earlier block
// than the last, and the palette is still the file's last 768 bytes.
TEST_F(ImageFilesTest, ThePaletteComesFromTheLastBytesEvenWithGarbageBeforeIt) {
  pcxtool::Picture picture{320, 200, std::vector<uint8_t>(64000), TestPalette()};
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(i / 320 + i % 320 / 40);
  const std::vector<uint8_t> encoded = pcxtool::EncodePcx(picture);
  const std::vector<uint8_t> rows(encoded.begin() + 128, encoded.end() - 769);
  struct Case {
    const char* label;
    uint32_t width, height;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> pixels;
    size_t file_size;
    std::optional<uint32_t> free_bytes;  // the reader's buffer; none: the default memory
  };
  const Case cases[] = {
      // The buffer (1,000 bytes) is far smaller than the data region, so the decoder
      // stops inside the first block, 4,000 bytes before the palette.
      {"4x1, a 1,000-byte buffer", 4, 1, {0x41, 0x42, 0x43, 0x44}, {0x41, 0x42, 0x43, 0x44}, 5897, 1000},
      {"320x200, a 1,000-byte buffer", 320, 200, rows, picture.pixels, 90000, 1000},
      // At the default memory the buffer is 65,535 bytes: a data region one byte
      // longer leaves the decoder in the first block, one byte before the palette.
      {"320x200, one byte more than a block at the default memory", 320, 200, rows, picture.pixels, 66432, {}},
      {"320x200, a data region as long as a block at the default memory", 320, 200, rows, picture.pixels, 66431, {}},
      {"320x200, 90,000 bytes at the default memory", 320, 200, rows, picture.pixels, 90000, {}},
  };
  ASSERT_LT(rows.size(), 65535u) << "the rows end inside the first block";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> data = c.rows;
    while (data.size() < c.file_size - 128 - 769) data.push_back(static_cast<uint8_t>(0xC9 + data.size() * 37));
    const std::vector<uint8_t> file = pcxtool::AssemblePcx(HeaderFor(c.width, c.height), data, TestPalette());
    ASSERT_EQ(file.size(), c.file_size);
    Write("NOISY.pcx", file);
    const auto pixels = static_cast<uint32_t>(c.pixels.size());
    if (c.free_bytes) {
      ResetWithHeap(pixels + 256 + *c.free_bytes);
    } else {
      testsupport::ResetAll();
    }
    const platform::FarPtr destination = GuardedBuffer(pixels);
    const uint32_t free_before = platform::MemAvail();
    if (c.free_bytes) {
      ASSERT_EQ(free_before, *c.free_bytes);
    }
    ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, pixels, "NOISY"); }), 0);
    EXPECT_EQ(Bytes(platform::LinearPtr(destination), pixels), c.pixels);
    EXPECT_TRUE(DacHolds(TestPalette()));
    EXPECT_EQ(platform::MemAvail(), free_before) << "the read buffer is given back";
  }
}

TEST_F(ImageFilesTest, APictureLargerThanItsDestinationIsRefusedWithoutWritingIt) {
  // The probe saw 320x200 and the buffer was sized for it; then the file changed.
  Write("PHOTO.pcx", pcxtool::AssemblePcx(HeaderFor(320, 200), {}, TestPalette(), false));
  uint16_t width = 0, height = 0;
  uint8_t bits = 0;
  ASSERT_EQ(Run([&] { imagefiles::ReadPcxDimensions("PHOTO", width, height, bits); }), 0);
  ASSERT_EQ(uint32_t{width} * height, 64000u);
  const platform::FarPtr destination = GuardedBuffer(uint32_t{width} * height, kUntouched);

  std::vector<uint8_t> rows;
  for (int r = 0; r < 204; ++r) {
    for (int run = 0; run < 5; ++run) rows.insert(rows.end(), {0xFF, 0x11});  // 5 x 63 + 5 = 320
    rows.insert(rows.end(), {0xC5, 0x11});
  }
  Write("PHOTO.pcx", pcxtool::AssemblePcx(HeaderFor(320, 204), rows, TestPalette()));  // 65,280 pixels
  EXPECT_EQ(Run([&] { imagefiles::LoadPcx(destination, 64000, "PHOTO"); }), 1);
  imagefiles_test::ExpectReport("l'affichage de l'image PCX 'PHOTO.pcx'",
                                "L'image doit avoir une taille de 320x200 ou 256x256 pixels");
  EXPECT_EQ(Bytes(platform::LinearPtr(destination), 64000), std::vector<uint8_t>(64000, kUntouched));
  EXPECT_TRUE(GuardIntact());
}

// FFFF:FFF0 is 32 bytes before the end of the machine's memory: a destination
// there takes 32 pixels and no more, whatever size its caller gives.
TEST_F(ImageFilesTest, ADestinationAtTheEndOfMemoryTakesNoMorePixelsThanRemain) {
  const platform::FarPtr destination{0xFFFF, 0xFFF0};
  ASSERT_EQ(platform::kMemoryBytes - destination.Linear(), 32u);
  std::fill_n(platform::LinearPtr(destination), 32, kUntouched);
  Write("FITS.pcx", pcxtool::AssemblePcx(HeaderFor(4, 8), std::vector<uint8_t>(32, 0x05), TestPalette()));
  ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, 64, "FITS"); }), 0);
  EXPECT_EQ(Bytes(platform::LinearPtr(destination), 32), std::vector<uint8_t>(32, 0x05));

  std::fill_n(platform::LinearPtr(destination), 32, kUntouched);
  Write("LONGER.pcx", pcxtool::AssemblePcx(HeaderFor(4, 9), std::vector<uint8_t>(36, 0x05), TestPalette()));
  EXPECT_EQ(Run([&] { imagefiles::LoadPcx(destination, 64, "LONGER"); }), 1);
  imagefiles_test::ExpectReport("l'affichage de l'image PCX 'LONGER.pcx'",
                                "L'image doit avoir une taille de 320x200 ou 256x256 pixels");
  EXPECT_EQ(Bytes(platform::LinearPtr(destination), 32), std::vector<uint8_t>(32, kUntouched));
}

TEST_F(ImageFilesTest, TheLoaderClosesItsFileAndGivesItsBufferBack) {
  Write("A.pcx", pcxtool::AssemblePcx(HeaderFor(2, 1), {0x01, 0x02}, TestPalette()));
  const platform::FarPtr destination = GuardedBuffer(2);
  const uint32_t free_before = platform::MemAvail();
  // More loads than the DOS handle table has handles: each one closes its file.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, 2, "A"); }), 0);
  EXPECT_EQ(platform::MemAvail(), free_before);
}

}  // namespace
