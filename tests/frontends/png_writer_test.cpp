// The PNG writer: its own checksums (used where the build has no libdeflate)
// against the format's check values and the checksums taken a byte at a time from
// their definitions; its files, indexed and RGB, deflated and stored, read back
// through zlib with every checksum checked.
#include "frontends/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "frontends/render.h"
#include "pcxtool/pictures.h"
#include "support/special_files.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace {

// Divides bit by bit, lowest bit first, so the polynomial is in its reflected form. The register
// starts at all ones and is inverted at the end, which gives 0 for empty input.
uint32_t BytewiseCrc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// Reduces both sums after every byte, so they never come near 32 bits. 65521 is the largest prime
// below 65536; a starts at 1, so empty input gives 1.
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
  // A null pointer with length 0 is valid input and gives the value from which a checksum is
  // started.
  EXPECT_EQ(frontends::Crc32(nullptr, 0), 0u);
  EXPECT_EQ(frontends::Adler32(nullptr, 0), 1u);
}

TEST(PngChecksumsTest, LongInputsMatchTheBytewiseDefinitions) {
  std::mt19937 rng(5);
  // 5552 is the largest number of bytes whose Adler-32 sums are sure to fit in 32 bits without a
  // reduction. 5553 is the first size that needs another one on the way.
  for (const size_t size : {size_t{1}, size_t{7}, size_t{5552}, size_t{5553}, size_t{100001}, size_t{864402}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data(size);
    // All 0xFF makes the sums grow fastest; the rest is noise.
    for (size_t i = 0; i < size; ++i) data[i] = i < size / 2 ? 0xFF : static_cast<uint8_t>(rng());
    EXPECT_EQ(frontends::Crc32(data.data(), data.size()), BytewiseCrc32(data));
    EXPECT_EQ(frontends::Adler32(data.data(), data.size()), BytewiseAdler32(data));
    // Continued in two pieces.
    const size_t half = size / 3;
    // The checksum of the first piece is handed in as the start for the second, and the result
    // must equal that of the whole. For size 1 the first piece is empty, which tests continuing
    // from the starting value.
    EXPECT_EQ(frontends::Crc32(data.data() + half, size - half, frontends::Crc32(data.data(), half)),
              BytewiseCrc32(data));
    EXPECT_EQ(frontends::Adler32(data.data() + half, size - half, frontends::Adler32(data.data(), half)),
              BytewiseAdler32(data));
  }
}

// The sums are reduced every 5,552 bytes, the most after which the second sum still
// fits in 32 bits from the largest sums there are (65,520 each) and bytes of 0xFF:
// one byte more and it wraps.
TEST(PngChecksumsTest, TheLongestRunFromTheLargestSumsDoesNotWrap) {
  constexpr uint32_t kLargest = (65520u << 16) | 65520u;
  for (const size_t size : {size_t{5552}, size_t{5553}, size_t{2 * 5552 + 1}, size_t{65535}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> ones(size, 0xFF);
    uint32_t a = 65520, b = 65520;
    for (const uint8_t byte : ones) {
      a = (a + byte) % 65521;
      b = (b + a) % 65521;
    }
    EXPECT_EQ(frontends::Adler32(ones.data(), ones.size(), kLargest), (b << 16) | a);
  }
}

struct Image {
  const char* label;
  int width, height, channels;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> Plasma() {
  const pcxtool::Picture plasma = pcxtool::MakePlasma();
  std::vector<uint8_t> rgb;
  // Palette entries are three bytes each, so index 2 copies bytes 6 to 8.
  for (const uint8_t index : plasma.pixels) rgb.insert(rgb.end(), &plasma.palette[index * 3u], &plasma.palette[index * 3u + 3]);
  return rgb;
}

std::vector<uint8_t> Noise(size_t size) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Stored, 320x200 RGB takes three blocks (961 bytes a row), 720x400 fourteen: the
// checksum is carried from block to block.
std::vector<Image> Images() {
  // Each row has a filter byte before its pixels: 200 * 961 = 192200 bytes need three stored
  // blocks of at most 65535, and 400 * 2161 = 864400 need fourteen. The plasma has to stay first,
  // because later tests take it with front().
  return {
      {"the plasma, 320x200 RGB", 320, 200, 3, Plasma()},
      {"noise, 720x400 RGB", 720, 400, 3, Noise(720 * 400 * 3)},
      {"one colour, 720x400 RGB", 720, 400, 3, std::vector<uint8_t>(720 * 400 * 3, 0xAA)},
      {"noise with alpha, 64x64 RGBA", 64, 64, 4, Noise(64 * 64 * 4)},
      {"one pixel", 1, 1, 3, {1, 2, 3}},
  };
}

TEST(PngWriterTest, DeflatedAndStoredFilesReadBackAsTheirPixels) {
  for (const Image& image : Images()) {
    for (const auto packing : {frontends::PngPacking::Deflated, frontends::PngPacking::Stored}) {
      SCOPED_TRACE(std::string(image.label) + (packing == frontends::PngPacking::Stored ? ", stored" : ", deflated"));
      const std::vector<uint8_t> file =
          frontends::EncodePng(image.width, image.height, image.channels, image.pixels, packing);
      testsupport::PngPixels decoded;
      std::string error;
      ASSERT_TRUE(testsupport::DecodePng(file, decoded, error)) << error;
      EXPECT_EQ(decoded.width, image.width);
      EXPECT_EQ(decoded.height, image.height);
      EXPECT_EQ(decoded.channels, image.channels);
      // EXPECT_TRUE on the comparison keeps a failure from printing the contents of both vectors.
      EXPECT_TRUE(decoded.pixels == image.pixels) << "the pixels differ";
    }
  }
}

struct Indexed {
  const char* label;
  frontends::IndexedImage image;
};

frontends::IndexedImage PlasmaIndexed() {
  const pcxtool::Picture plasma = pcxtool::MakePlasma();
  return {320, 200, std::vector<uint8_t>(plasma.palette.begin(), plasma.palette.begin() + 256 * 3), plasma.pixels};
}

// Indices and colours chosen so that a swapped component, an entry off by one or
// two equal entries merged would show.
std::vector<Indexed> IndexedImages() {
  std::vector<uint8_t> ramp(256 * 3);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 7 + i / 3);
  std::vector<uint8_t> text_cells(720 * 400);
  // Changes with the text row, every 16 lines, and adds 3 in the ninth dot of each cell, where i %
  // 9 is 8. As 720 is a multiple of 9, the pattern lines up in every row; the remainder keeps it
  // within the 16 entries.
  for (size_t i = 0; i < text_cells.size(); ++i) text_cells[i] = (i / 720 / 16 + i % 9 / 8 * 3) % 16;
  const std::vector<uint8_t> text_colours(&frontends::kTextColours[0][0],
                                          &frontends::kTextColours[0][0] + sizeof frontends::kTextColours);
  // Entries 1 and 3 are the same colour, as a picture's palette may have them.
  const std::vector<uint8_t> twins = {10, 20, 30, 200, 100, 50, 0, 0, 0, 200, 100, 50};
  std::vector<uint8_t> twin_indices(64 * 3);
  // Runs through all four entries, and each row of 64 starts one entry later than the row above,
  // so exchanged rows would show.
  for (size_t i = 0; i < twin_indices.size(); ++i) twin_indices[i] = static_cast<uint8_t>((i * 5 + i / 64) % 4);
  std::vector<uint8_t> noise = Noise(320 * 200);
  // The order matters: two tests below take the image with the equal entries as number 3.
  return {
      {"the plasma, 320x200 of 256 entries", PlasmaIndexed()},
      {"noise, 320x200 of 256 entries", {320, 200, ramp, noise}},
      {"text cells, 720x400 of 16 entries", {720, 400, text_colours, text_cells}},
      {"two equal entries, 64x3", {64, 3, twins, twin_indices}},
      {"one pixel of a one-entry palette", {1, 1, {9, 8, 7}, {0}}},
  };
}

// Looks up the colour of each index, giving the RGB pixels that the reader should produce from an
// indexed file.
std::vector<uint8_t> Colours(const frontends::IndexedImage& image) {
  std::vector<uint8_t> rgb;
  for (const uint8_t i : image.index) rgb.insert(rgb.end(), &image.palette[i * 3u], &image.palette[i * 3u + 3]);
  return rgb;
}

TEST(PngWriterTest, IndexedFilesReadBackAsTheirPaletteAndIndices) {
  for (const Indexed& c : IndexedImages()) {
    for (const auto packing : {frontends::PngPacking::Deflated, frontends::PngPacking::Stored}) {
      SCOPED_TRACE(std::string(c.label) + (packing == frontends::PngPacking::Stored ? ", stored" : ", deflated"));
      const std::vector<uint8_t> file = frontends::EncodePng(c.image, packing);
      testsupport::PngPixels decoded;
      std::string error;
      ASSERT_TRUE(testsupport::DecodePng(file, decoded, error)) << error;
      EXPECT_EQ(decoded.width, c.image.width);
      EXPECT_EQ(decoded.height, c.image.height);
      EXPECT_EQ(decoded.palette, c.image.palette);
      // The colours alone would not show entries 1 and 3 of the twins being exchanged, so the
      // indices are compared too.
      EXPECT_TRUE(decoded.index == c.image.index) << "the indices differ";
      EXPECT_TRUE(decoded.pixels == Colours(c.image)) << "the colours differ";
    }
  }
}

TEST(PngWriterTest, AnIndexedImageThePngCannotHoldIsRefused) {
  // A palette must hold 1 to 256 whole entries, and each index must have one. In the last case six
  // bytes make two entries, so index 2 is the first without a colour. A refusal is an empty
  // vector, not an exception.
  const struct {
    const char* label;
    frontends::IndexedImage image;
  } cases[] = {
      {"no palette", {2, 1, {}, {0, 0}}},
      {"257 entries", {2, 1, std::vector<uint8_t>(257 * 3), {0, 0}}},
      {"a palette of a partial entry", {2, 1, {1, 2, 3, 4}, {0, 0}}},
      {"an index beyond the palette", {2, 1, {1, 2, 3, 4, 5, 6}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(frontends::EncodePng(c.image).empty());
  }
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The window saves an RGB image of the display: its file is the display's shot.
TEST(PngWriterTest, AnImageOfTheDisplayIsWrittenAsItsIndicesAndAnyOtherAsRgb) {
  testsupport::TempDir dir;
  const frontends::IndexedImage display = IndexedImages()[3].image;
  const frontends::RgbImage shown = frontends::ToRgb(display);
  ASSERT_TRUE(frontends::WritePng(dir.File("shown.png"), shown));
  // The files are equal byte for byte, so ToRgb must have kept the palette and indices with the
  // RGB pixels.
  EXPECT_EQ(FileBytes(dir.File("shown.png")), frontends::EncodePng(display));

  // The same size and colours, but built from these three members alone. WritePng then writes
  // plain RGB and does not work out a palette from the colours.
  const frontends::RgbImage other{shown.width, shown.height, shown.rgb};
  ASSERT_TRUE(frontends::WritePng(dir.File("other.png"), other));
  testsupport::PngPixels decoded;
  std::string error;
  ASSERT_TRUE(testsupport::DecodePng(FileBytes(dir.File("other.png")), decoded, error)) << error;
  EXPECT_TRUE(decoded.palette.empty());
  EXPECT_EQ(decoded.channels, 3);
  EXPECT_EQ(decoded.pixels, shown.rgb);
}

TEST(PngWriterTest, ADeflatedPictureTakesAtMostAThirdOfItsRawSize) {
  if (!frontends::PngDeflates()) GTEST_SKIP() << "built without libdeflate";
  const Image plasma = Images().front();
  // The raw size includes the filter byte of each row: 961 * 200 = 192200, so the limit is 64066
  // bytes.
  const size_t raw = (static_cast<size_t>(plasma.width) * 3 + 1) * static_cast<size_t>(plasma.height);
  const std::vector<uint8_t> file = frontends::EncodePng(plasma.width, plasma.height, 3, plasma.pixels);
  EXPECT_LE(file.size(), raw / 3);
  // Held to the same limit as the RGB file. The indices with their filter bytes are 64200 bytes
  // before packing, so even here the data must shrink.
  EXPECT_LE(frontends::EncodePng(PlasmaIndexed()).size(), raw / 3) << "indexed";
  const std::vector<uint8_t> flat(720 * 400 * 3, 0x55);
  EXPECT_LE(frontends::EncodePng(720, 400, 3, flat).size(), flat.size() / 100) << "one colour is a run";
}

// Where a file was damaged: the reader must see each of the writer's checksums.
TEST(PngWriterTest, TheReaderRefusesAFileWhoseChecksumsDoNotMatch) {
  const Image image = Images().front();
  for (const auto packing : {frontends::PngPacking::Deflated, frontends::PngPacking::Stored}) {
    const std::vector<uint8_t> file = frontends::EncodePng(image.width, image.height, 3, image.pixels, packing);
    // The file ends with the IDAT chunk's Adler-32 and CRC, then the 12 bytes of IEND.
    const size_t iend = file.size() - 12, idat_crc = iend - 4, adler = idat_crc - 4;
    struct Damage {
      const char* label;
      size_t at;
      const char* reason;
    } damages[] = {
        {"the zlib stream's Adler-32", adler, "incorrect data check"},
        {"a pixel", adler - 100, "IDAT chunk: wrong CRC"},
        {"the IDAT chunk's CRC", idat_crc, "IDAT chunk: wrong CRC"},
        {"the IHDR chunk's size", 18, "IHDR chunk: wrong CRC"},
    };
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(d.label) + (packing == frontends::PngPacking::Stored ? ", stored" : ", deflated"));
      std::vector<uint8_t> damaged = file;
      damaged[d.at] ^= 0x01;
      if (d.at == adler) {
        // A new CRC over the damaged stream, so that only the Adler-32 is wrong.
        const size_t idat = 8 + 25;
        // A chunk's CRC covers its type and data but not its length field, so it starts 4 bytes
        // into the chunk.
        const uint32_t crc = frontends::Crc32(&damaged[idat + 4], idat_crc - idat - 4);
        // PNG stores its numbers with the highest byte first.
        for (int i = 0; i < 4; ++i) damaged[idat_crc + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
      }
      testsupport::PngPixels decoded;
      std::string error;
      EXPECT_FALSE(testsupport::DecodePng(damaged, decoded, error));
      EXPECT_NE(error.find(d.reason), std::string::npos) << error;
    }
  }
}

// Rewrites a chunk's CRC after its contents were changed. The chunk offset points at the length
// field and length counts the data bytes only, so the CRC runs over length + 4 bytes, type
// included, and is stored right after the data.
void PutCrc(std::vector<uint8_t>& file, size_t chunk, size_t length) {
  const uint32_t crc = frontends::Crc32(&file[chunk + 4], length + 4);
  for (int i = 0; i < 4; ++i) file[chunk + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// PLTE follows IHDR: 4 entries at bytes 41 to 52, its CRC after them.
TEST(PngWriterTest, TheReaderRefusesADamagedPaletteAndAnIndexBeyondIt) {
  const frontends::IndexedImage twins = IndexedImages()[3].image;
  ASSERT_EQ(twins.palette.size(), 12u);
  const std::vector<uint8_t> file = frontends::EncodePng(twins);
  const size_t plte = 33;
  ASSERT_EQ(std::string(file.begin() + plte + 4, file.begin() + plte + 8), "PLTE");

  std::vector<uint8_t> damaged = file;
  // The green component of entry 1. The CRC is left as it was, so the reader must refuse the chunk
  // on that alone.
  damaged[plte + 8 + 4] ^= 0x10;
  testsupport::PngPixels decoded;
  std::string error;
  EXPECT_FALSE(testsupport::DecodePng(damaged, decoded, error));
  EXPECT_EQ(error, "PLTE chunk: wrong CRC");

  // Three entries, with a CRC that matches: index 3 has no colour.
  std::vector<uint8_t> shortened = file;
  // Removes the fourth entry, data bytes 9 to 11. The length field must then say 9, and the CRC is
  // written last, at the place where the shorter data now ends.
  shortened.erase(shortened.begin() + plte + 8 + 9, shortened.begin() + plte + 8 + 12);
  shortened[plte + 3] = 9;
  PutCrc(shortened, plte, 9);
  EXPECT_FALSE(testsupport::DecodePng(shortened, decoded, error));
  // The message must come from the index check, since the shortened palette is a valid chunk of
  // three entries.
  EXPECT_EQ(error, "index 3 beyond the palette");
}

}  // namespace


namespace {

// One row of indices whose first 5,553 bytes of zlib data (the filter byte and
// 5,552 indices) leave both sums at 65,520, followed by 5,553 indices of 0xFF: a
// run one byte longer than 5,552, started there, wraps the second sum.
frontends::IndexedImage WorstCaseRow() {
  constexpr uint32_t kPrefix = 5552, kBase = 65521;
  // count[w]: the value of the index whose weight in the second sum is w (the
  // index at x has weight kPrefix - x).
  std::vector<uint32_t> count(kPrefix + 1, 0);
  for (uint32_t w = 2; w <= 257; ++w) count[w] = 255;
  count[1] = 65519 - 256 * 255;  // the first sum: 1 + 65,519
  uint64_t weighted = 0;
  for (uint32_t w = 1; w <= kPrefix; ++w) weighted += uint64_t{w} * count[w];
  // The second sum is kPrefix + 1 (the start's 1 at each byte) plus the weighted
  // indices; units moved from weight 257 to higher ones make up what is missing.
  uint64_t missing = (65520 + kBase * 2 - (kPrefix + 1 + weighted) % kBase) % kBase;
  while (missing > 0) {
    const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(missing, kPrefix - 257));
    --count[257];
    ++count[257 + step];
    missing -= step;
  }
  frontends::IndexedImage image{static_cast<int>(2 * kPrefix + 1), 1, std::vector<uint8_t>(256 * 3), {}};
  for (uint32_t x = 0; x < kPrefix; ++x) image.index.push_back(static_cast<uint8_t>(count[kPrefix - x]));
  image.index.resize(2 * kPrefix + 1, 0xFF);
  for (size_t i = 0; i < image.palette.size(); ++i) image.palette[i] = static_cast<uint8_t>(i);
  return image;
}

TEST(PngWriterTest, AStoredShotWhoseSumsReachTheirLargestAtARunsEndReadsBack) {
  const frontends::IndexedImage row = WorstCaseRow();
  // The premise: the zlib data's sums after its first 5,553 bytes.
  uint32_t a = 1, b = 0;
  a = (a + 0) % 65521;  // the row's filter byte
  b = (b + a) % 65521;
  for (size_t x = 0; x < 5552; ++x) {
    ASSERT_LE(row.index[x], 255);
    a = (a + row.index[x]) % 65521;
    b = (b + a) % 65521;
  }
  ASSERT_EQ(a, 65520u);
  ASSERT_EQ(b, 65520u);
  const std::vector<uint8_t> file = frontends::EncodePng(row, frontends::PngPacking::Stored);
  testsupport::PngPixels decoded;
  std::string error;
  ASSERT_TRUE(testsupport::DecodePng(file, decoded, error)) << error;
  EXPECT_TRUE(decoded.index == row.index);
}

// Indexed rows go as their difference from the row above: rows that each add one
// to the row above, over noise no row repeats, come to almost nothing.
TEST(PngWriterTest, IndexedRowsThatStepFromTheRowAboveDeflateToAlmostNothing) {
  if (!frontends::PngDeflates()) GTEST_SKIP() << "built without libdeflate";
  std::vector<uint8_t> palette(256 * 3);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i / 3);
  const std::vector<uint8_t> noise = Noise(320);
  frontends::IndexedImage steps{320, 200, palette, {}};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) steps.index.push_back(static_cast<uint8_t>(noise[static_cast<size_t>(x)] + y));
  }
  const std::vector<uint8_t> file = frontends::EncodePng(steps);
  // The palette is 780 bytes of the file; unfiltered, the indices alone take 60 KB.
  EXPECT_LE(file.size(), 2000u);
  testsupport::PngPixels decoded;
  std::string error;
  ASSERT_TRUE(testsupport::DecodePng(file, decoded, error)) << error;
  EXPECT_TRUE(decoded.index == steps.index);
}

// A full disk may show only when the file is closed (a small file's bytes wait in
// its buffer until then): the write is a failure, with the system's reason.
TEST(PngWriterTest, AFileTheDiskCannotTakeIsAFailureEvenWhenOnlyItsCloseFails) {
  if (testsupport::kWindowsHost) GTEST_SKIP() << "Windows has no full device (/dev/full)";
  const struct {
    const char* label;
    frontends::IndexedImage image;
  } cases[] = {
      {"one pixel, seen only at the close", {1, 1, {9, 8, 7}, {0}}},
      {"the plasma, seen at the writes", PlasmaIndexed()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    errno = 0;
    EXPECT_FALSE(frontends::WritePng("/dev/full", c.image));
    EXPECT_EQ(errno, ENOSPC);
  }
}

}  // namespace
