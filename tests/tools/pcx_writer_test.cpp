/*
 * Pins down the bytes the PCX writer makes, from the runs of a single line through the header and
 * whole files to plain reading and writing on disk. Short results are spelled out in the tests.
 * Longer or scrambled input is encoded and given to the strict decoder, which has to return the
 * same bytes, so a test does not need a second encoder to know the answer. DataRegion cuts the
 * rows out of a finished file, and works only on files that have the marker.
 */
#include "pcxtool/pcx_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "strict_pcx.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The output vector starts empty, so the result holds the bytes of this one line only.
Bytes Encoded(const Bytes& line) {
  Bytes out;
  pcxtool::EncodeLine(line.data(), static_cast<uint32_t>(line.size()), out);
  return out;
}

// The round brackets ask for `count` copies; braces would ask for a list of two elements.
Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The data region of a file the writer made: between the header and the marker.
Bytes DataRegion(const Bytes& file) { return Bytes(file.begin() + 128, file.end() - 769); }

// A run is a count byte, C0h plus 1 to 63, and then the value. A byte from C0h up can therefore
// not stand alone, as it would be read as a count: 127 bytes of C5h become 63 + 63 + 1, and the
// last still needs its C1h.
TEST(EncodeLineTest, WritesEachKindOfRunAsTheFormatAsks) {
  struct Row {
    const char* what;
    Bytes line;
    Bytes encoded;
  } rows[] = {
      {"a low byte stands for itself", {0x05}, {0x05}},
      {"BFh is the highest byte that stands for itself", {0xBF}, {0xBF}},
      {"C0h needs a run of one", {0xC0}, {0xC1, 0xC0}},
      {"FFh needs a run of one", {0xFF}, {0xC1, 0xFF}},
      {"two equal bytes make a run", {0x05, 0x05}, {0xC2, 0x05}},
      {"63 is the longest run", Repeat(63, 7), {0xFF, 0x07}},
      {"a 64th byte starts a new literal", Repeat(64, 7), {0xFF, 0x07, 0x07}},
      {"126 high bytes are two full runs", Repeat(126, 0xC5), {0xFF, 0xC5, 0xFF, 0xC5}},
      {"127 high bytes end with a run of one", Repeat(127, 0xC5), {0xFF, 0xC5, 0xFF, 0xC5, 0xC1, 0xC5}},
      {"runs and literals mix", {1, 2, 2, 3, 0xD0, 0xD0}, {0x01, 0xC2, 0x02, 0x03, 0xC2, 0xD0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Encoded(r.line), r.encoded);
  }
}

// Lines with long runs, short runs and many bytes of C0h and above.
Bytes ScrambledLine(uint32_t seed, size_t length) {
  Bytes line;
  uint32_t state = seed;
  while (line.size() < length) {
    // Unsigned arithmetic wraps in a defined way, so a seed gives the same line on every machine.
    state = state * 1664525u + 1013904223u;
    // The top four bits give 0 to 15, and six of those values divide by 3. These steps make a run
    // of 1 to 150 bytes, long enough to pass the limit of 63 twice; the others add a single byte.
    const size_t run = (state >> 28) % 3 == 0 ? (state >> 8) % 150 + 1 : 1;
    // The last run is cut to what is left, so the line has exactly the length asked for.
    line.insert(line.end(), std::min(run, length - line.size()), static_cast<uint8_t>(state >> 16));
  }
  return line;
}

TEST(EncodeLineTest, AnyLineDecodesBackExactlyWithinItsLength) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    SCOPED_TRACE(seed);
    // The lengths go from 1 to 1 + 199 * 7 = 1394, odd and even in turn.
    const Bytes line = ScrambledLine(seed, 1 + seed * 7);
    const Bytes data = Encoded(line);
    size_t at = 0;
    Bytes decoded;
    std::string why;
    ASSERT_TRUE(strictpcx::DecodeLine(data, at, static_cast<uint32_t>(line.size()), decoded, why)) << why;
    EXPECT_EQ(decoded, line);
    // The decoder stops once the line is full, so surplus bytes from the encoder would show only
    // here.
    EXPECT_EQ(at, data.size()) << "bytes left after the line";
  }
}

TEST(EncodePcxTest, EachRowIsEncodedOnItsOwnEvenWhenRowsContinueTheSameColour) {
  pcxtool::Picture picture;
  picture.width = 50;
  picture.height = 4;
  picture.pixels.assign(200, 7);
  // An encoder that ran on across rows would write 200 equal pixels as runs of 63, 63, 63 and 11.
  // Kept apart, each row is F2h (C0h + 50) and 07h.
  const Bytes row = {0xC0 | 50, 0x07};
  EXPECT_EQ(DataRegion(pcxtool::EncodePcx(picture)), Join({row, row, row, row}));
}

TEST(EncodePcxTest, AnOddWidthIsPaddedToAnEvenLineWithZero) {
  for (uint32_t width : {1u, 3u, 201u}) {
    SCOPED_TRACE(width);
    pcxtool::Picture picture;
    picture.width = width;
    picture.height = 3;
    // Counting up from C7h makes the first bytes ones that need a run of one, and no two
    // neighbours are equal.
    for (uint32_t i = 0; i < width * 3; ++i) picture.pixels.push_back(static_cast<uint8_t>(0xC7 + i));
    strictpcx::Decoded d;
    std::string why;
    ASSERT_TRUE(strictpcx::Decode(pcxtool::EncodePcx(picture), d, why)) << why;
    EXPECT_EQ(d.line_length, width + 1);
    // `lines` still has the pad, so a row takes width + 1 bytes: at width 3 the pad of row 1 is
    // byte 1 * 4 + 3 = 7.
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(d.lines[y * (width + 1) + width], 0) << "row " << y;
    EXPECT_EQ(d.pixels, picture.pixels);
  }
}

TEST(EncodePcxTest, TheHeaderDescribesThePicture) {
  pcxtool::Picture picture;
  picture.width = 201;
  picture.height = 50;
  picture.pixels.assign(201 * 50, 1);
  const Bytes file = pcxtool::EncodePcx(picture);
  // Xmax and Ymax name the last column and row, one less than the size, and BytesPerLine is 201
  // rounded up to even.
  struct Field {
    const char* name;
    size_t offset, size;
    uint16_t value;
  } fields[] = {{"Manufacturer", 0, 1, 10},  {"Version", 1, 1, 5}, {"Encoding", 2, 1, 1},
                {"BitsPerPixel", 3, 1, 8},   {"Xmin", 4, 2, 0},    {"Ymin", 6, 2, 0},
                {"Xmax", 8, 2, 200},         {"Ymax", 10, 2, 49},  {"NPlanes", 65, 1, 1},
                {"BytesPerLine", 66, 2, 202}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    // A one-byte field is read alone, since Read16 would mix in the byte that follows it.
    EXPECT_EQ(f.size == 1 ? file[f.offset] : strictpcx::Read16(file, f.offset), f.value);
  }
}

TEST(EncodeHeaderTest, EveryFieldSitsAtItsOffsetLittleEndianAndTheRestIsZero) {
  pcxtool::HeaderFields h;
  // No two bytes among the fields are alike, so a swapped field or byte order shows: xmin 2221h
  // must give 21h at offset 4 and 22h at offset 5.
  h.manufacturer = 0x11;
  h.version = 0x12;
  h.encoding = 0x13;
  h.bits_per_pixel = 0x14;
  h.xmin = 0x2221;
  h.ymin = 0x2423;
  h.xmax = 0x2625;
  h.ymax = 0x2827;
  h.hdpi = 0x2A29;
  h.vdpi = 0x2C2B;
  h.nplanes = 0x15;
  h.bytes_per_line = 0x2E2D;
  h.palette_info = 0x302F;
  const Bytes header = pcxtool::EncodeHeader(h);
  ASSERT_EQ(header.size(), 128u);
  // Offsets not listed below stay 0 here, so a stray byte anywhere in the header fails the
  // comparison.
  Bytes expected(128, 0);
  const std::pair<size_t, uint8_t> set[] = {
      {0, 0x11},  {1, 0x12},  {2, 0x13},  {3, 0x14},  {4, 0x21},  {5, 0x22},  {6, 0x23},
      {7, 0x24},  {8, 0x25},  {9, 0x26},  {10, 0x27}, {11, 0x28}, {12, 0x29}, {13, 0x2A},
      {14, 0x2B}, {15, 0x2C}, {65, 0x15}, {66, 0x2D}, {67, 0x2E}, {68, 0x2F}, {69, 0x30}};
  for (const auto& [offset, value] : set) expected[offset] = value;
  EXPECT_EQ(header, expected);
}

TEST(EncodePcxTest, OverriddenSizeFieldsAreWrittenAsGiven) {
  pcxtool::Picture picture;
  picture.width = 4;
  picture.height = 2;
  picture.pixels.assign(8, 3);
  pcxtool::HeaderFields h;
  // The 4 x 2 picture would itself give 3, 1 and 4 for these fields, so a value taken from the
  // picture cannot pass for the one given.
  h.xmax = 319;
  h.ymax = 204;
  h.bytes_per_line = 9;
  h.override_xmax = h.override_ymax = h.override_bytes_per_line = true;
  const Bytes file = pcxtool::EncodePcx(picture, h);
  EXPECT_EQ(strictpcx::Read16(file, 8), 319);
  EXPECT_EQ(strictpcx::Read16(file, 10), 204);
  EXPECT_EQ(strictpcx::Read16(file, 66), 9);
  EXPECT_EQ(DataRegion(file), Join({{0xC4, 0x03}, {0xC4, 0x03}})) << "the rows still follow the picture";
}

TEST(AssemblePcxTest, TheFileEndsWithTheMarkerAndThePaletteOrThePaletteAlone) {
  std::array<uint8_t, 768> palette;
  // 7 is odd, so the bytes run through all 256 values before they repeat, and a palette shifted by
  // a few bytes does not match.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7 + 3);
  const Bytes data = {0x0C, 0xC3, 0x0C};  // 0Ch inside the data is only data
  for (bool with_marker : {true, false}) {
    SCOPED_TRACE(with_marker);
    const Bytes file = pcxtool::AssemblePcx({}, data, palette, with_marker);
    Bytes expected = pcxtool::EncodeHeader({});
    expected.insert(expected.end(), data.begin(), data.end());
    if (with_marker) expected.push_back(0x0C);
    expected.insert(expected.end(), palette.begin(), palette.end());
    EXPECT_EQ(file, expected);
  }
}

TEST(PcxFilesTest, WhatIsWrittenIsReadBackByteForByte) {
  const testsupport::TempDir dir;
  const std::string path = dir.File("bytes.bin");
  Bytes bytes;
  // The second term moves the pattern on by one after every 256 bytes, so a block lost or written
  // twice shows. All byte values occur, zero and line ends among them.
  for (size_t i = 0; i < 200'000; ++i) bytes.push_back(static_cast<uint8_t>(i * 31 + i / 256));
  ASSERT_TRUE(pcxtool::WriteFile(path, bytes));
  // Filled beforehand, so the test passes only if ReadFile replaces the old content and does not
  // add to it.
  Bytes back = {1, 2, 3};
  ASSERT_TRUE(pcxtool::ReadFile(path, back));
  // Removed before the checks, because the last one reads the same path and expects a failure.
  std::filesystem::remove(path);
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(pcxtool::ReadFile(path, back)) << "the file is gone";
}

}  // namespace
