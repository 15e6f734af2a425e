/*
 * Checks the icon drawing at two levels. The IconTest cases call the library directly and measure
 * the returned pixels against the help sprite, a stored hash, a small SVG painter and a safe
 * circle. The IconToolTest cases run the asset tool through a shell and compare the files it
 * writes with what those same library calls return, so they rely on the first group for whether
 * the picture itself is right. Both groups draw with one ROM font. Tool tests write into temporary
 * folders, and pixel comparisons of PNG files need ImageMagick's convert, without which only the
 * exit status and, in one test, the header are checked.
 */
#include "pcxtool/icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "frontends/png_writer.h"
#include "pcxtool/canvas.h"
#include "pcxtool/pcx_writer.h"
#include "pcxtool/pictures.h"
#include "platform/rom_fonts.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using pcxtool::RgbaImage;

const uint8_t* Font() { return platform::kRomFont8x8; }

// Equality takes in alpha, so a clear pixel equals {0, 0, 0, 0} only when its colour bytes are
// zero as well.
struct Pixel {
  uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

// Rows are packed at four bytes a pixel: in a 64-pixel icon, (3, 2) starts at byte (2 * 64 + 3) *
// 4 = 524. A place outside the icon reads as clear instead of failing, and the rim check below
// depends on that when it looks past the edges.
Pixel At(const RgbaImage& icon, int x, int y) {
  if (x < 0 || y < 0 || x >= icon.width || y >= icon.height) return {0, 0, 0, 0};
  const uint8_t* p = &icon.rgba[(static_cast<size_t>(y) * icon.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Turns a palette index into the pixel an icon should hold: three palette bytes with full alpha,
// or all zeros for the index that means clear. The index is promoted to int before the
// multiplication, so 255 * 3 = 765 does not wrap.
Pixel SpriteColour(const pcxtool::Picture& sprite, uint8_t index) {
  if (index == pcxtool::kSpriteClear) return {0, 0, 0, 0};
  return {sprite.palette[index * 3], sprite.palette[index * 3 + 1], sprite.palette[index * 3 + 2], 255};
}

// 8-connected groups of pixels equal to `colour`.
int Groups(const RgbaImage& icon, Pixel colour) {
  // A pixel is marked when it is put on the list, not when it is taken off, so none is queued
  // twice and the fill ends.
  std::vector<bool> seen(static_cast<size_t>(icon.width) * icon.height, false);
  int groups = 0;
  for (int start = 0; start < icon.width * icon.height; ++start) {
    if (seen[start] || !(At(icon, start % icon.width, start / icon.width) == colour)) continue;
    ++groups;
    std::vector<int> todo{start};
    seen[start] = true;
    while (!todo.empty()) {
      const int at = todo.back();
      todo.pop_back();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = at % icon.width + dx, y = at / icon.width + dy;
          // Has to come before the index is computed: column -1 of a row would otherwise turn into
          // the last column of the row above and join groups that do not touch.
          if (x < 0 || y < 0 || x >= icon.width || y >= icon.height) continue;
          const int next = y * icon.width + x;
          if (!seen[next] && At(icon, x, y) == colour) {
            seen[next] = true;
            todo.push_back(next);
          }
        }
      }
    }
  }
  return groups;
}

// At every size: a square of the sprite's bright and dark on clear, the cap centred
// and filling most of the width, its bright outline and the two letters of its
// legend apart from each other, and a dark rim between every bright pixel and the
// clear around it, so that it reads on light and dark panels alike. (A whole factor
// leaves up to 25 columns unused: 77 pixels hold the cap at twice its size only.)
TEST(IconTest, EverySizeIsTheCapInTheSpritesColoursWithALegendApartFromItsOutline) {
  const pcxtool::Picture sprite = pcxtool::MakeHelpSprite(Font());
  const Pixel bright = SpriteColour(sprite, pcxtool::kSpriteBright), dark = SpriteColour(sprite, pcxtool::kSpriteDark);
  // 25 and 26, and 51 and 52, lie on either side of the sizes where the cap's 26 columns fit once
  // and twice.
  for (int size : {16, 17, 20, 24, 25, 26, 32, 40, 43, 48, 51, 52, 64, 77, 100, 128, 192, 256, 512, 1024}) {
    SCOPED_TRACE(size);
    const RgbaImage icon = pcxtool::MakeIcon(Font(), size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    ASSERT_EQ(icon.rgba.size(), static_cast<size_t>(size) * size * 4);
    // The box starts inside out, so the first drawn pixel sets all four sides. If nothing is
    // drawn, right stays -1, which is caught before the box is measured.
    int left = size, right = -1, top = size, bottom = -1;
    bool rimmed = true;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const Pixel p = At(icon, x, y);
        // The doubled parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        ASSERT_TRUE((p == Pixel{0, 0, 0, 0} || p == bright || p == dark)) << "at " << x << "," << y;
        if (p.a == 0) continue;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        if (!(p == bright)) continue;
        for (int dy = -1; dy <= 1; ++dy) {
          // A bright pixel on the icon's border fails too, since its neighbours outside read as
          // alpha 0.
          for (int dx = -1; dx <= 1; ++dx) rimmed = rimmed && At(icon, x + dx, y + dy).a == 255;
        }
      }
    }
    EXPECT_TRUE(rimmed) << "a bright pixel touches the clear or the edge";
    ASSERT_GE(right, 0) << "nothing drawn";
    const int width = right - left + 1, height = bottom - top + 1;
    // Compares the left and right margins. An odd remainder cannot be halved, so one pixel of
    // difference is allowed: a 52-pixel cap in 77 pixels has margins of 12 and 13.
    EXPECT_LE(std::abs(left - (size - 1 - right)), 1) << "centred across";
    EXPECT_LE(std::abs(top - (size - 1 - bottom)), 1) << "centred down";
    // In whole numbers to avoid rounding. Size 77 is the tight case: 52 * 3 = 156 against 154,
    // where a cap one pixel narrower would give 153 and fail.
    EXPECT_GE(width * 3, size * 2) << "the cap fills at least two thirds of the width";
    EXPECT_LT(height, width) << "a key cap is wider than high";
    // Diagonal contact counts as touching in Groups, so letters that met the outline at just a
    // corner would lower the count.
    EXPECT_EQ(Groups(icon, bright), 3) << "outline, F and 1, none touching another";
  }
}

// From 52 pixels, twice the cap's 26 columns, the icon is the sprite's own cap
// enlarged by the largest whole factor that fits, in the middle.
TEST(IconTest, FromFiftyTwoPixelsUpTheCapIsTheSpritesEnlargedByAWholeFactor) {
  const pcxtool::Picture sprite = pcxtool::MakeHelpSprite(Font());
  const struct {
    int size, factor;
  } rows[] = {{52, 2}, {64, 2}, {77, 2}, {78, 3}, {128, 4}, {192, 7}, {256, 9}, {512, 19}, {1024, 39}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    const RgbaImage icon = pcxtool::MakeIcon(Font(), row.size);
    ASSERT_EQ(icon.width, row.size);
    // The cap is 26 by 19 sprite pixels. At size 64 and factor 2 it covers 52 by 38, which puts
    // its corner at (6, 13). When the remainder is odd, the division leaves the extra pixel on the
    // right or at the bottom.
    const int left = (row.size - 26 * row.factor) / 2, top = (row.size - 19 * row.factor) / 2;
    int differing = 0;
    for (int y = 0; y < row.size; ++y) {
      for (int x = 0; x < row.size; ++x) {
        const int sx = x - left, sy = y - top;
        // Tested before the division by the factor, because -1 / 2 is 0 in C++ and a pixel just
        // left of the cap would be compared with the sprite's first column.
        const bool inside = sx >= 0 && sy >= 0 && sx < 26 * row.factor && sy < 19 * row.factor;
        const Pixel expected =
            inside ? SpriteColour(sprite, pcxtool::At(sprite, sx / row.factor, sy / row.factor)) : Pixel{0, 0, 0, 0};
        // Mismatches are counted, so a wrong picture gives one failure with a total instead of one
        // per pixel.
        differing += !(At(icon, x, y) == expected);
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// The 64-pixel icon (the window's, and the tool's without a size) keeps its bytes.
TEST(IconTest, TheSixtyFourPixelIconIsTheDefaultAndKeepsItsBytes) {
  const RgbaImage icon = pcxtool::MakeIcon(Font());
  EXPECT_EQ(icon.rgba, pcxtool::MakeIcon(Font(), 64).rgba);
  uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  // The multiplication wraps modulo 2^64, as unsigned arithmetic does and FNV expects. The hash
  // depends on every byte and on their order, so any intended change to the 64-pixel picture needs
  // a new constant below.
  for (uint8_t byte : icon.rgba) hash = (hash ^ byte) * 0x100000001B3u;
  EXPECT_EQ(hash, 15467696748468246741u) << "the icon the window and the menus have shown so far";
}

// 15 and 1025 are one step beyond the smallest and largest sizes drawn in the first test. A
// refused size is reported by an empty image with zero width and height, which callers can test
// for.
TEST(IconTest, ASizeOutsideTheRangeGivesNoImage) {
  for (int size : {-64, 0, 15, 1025, 4096}) {
    SCOPED_TRACE(size);
    const RgbaImage icon = pcxtool::MakeIcon(Font(), size);
    EXPECT_EQ(icon.width, 0);
    EXPECT_EQ(icon.height, 0);
    EXPECT_TRUE(icon.rgba.empty());
  }
}

// The SVG's rectangles, filled in one after the other on a clear 64-pixel square,
// give the 64-pixel icon; the document is nothing but the header, the rectangles
// and the end.
TEST(IconTest, TheScalableIconDrawnAtSixtyFourPixelsIsTheSixtyFourPixelIcon) {
  const std::string svg = pcxtool::MakeIconSvg(Font());
  const std::regex header(
      "<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?>\n"
      "<svg xmlns=\"http://www\\.w3\\.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\""
      " shape-rendering=\"crispEdges\">\n");
  std::smatch head;
  // match_continuous ties the match to the first character. Without it, text before the header
  // would be skipped unnoticed, and adding the header's length to the beginning would give the
  // wrong place.
  ASSERT_TRUE(std::regex_search(svg, head, header, std::regex_constants::match_continuous)) << svg.substr(0, 200);
  const std::regex rect(
      "<rect x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" height=\"(\\d+)\" fill=\"#([0-9a-f]{6})\"/>\n");
  RgbaImage drawn{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0)};
  auto at = svg.cbegin() + head.length();
  int rects = 0;
  // Each match must start exactly where the last one ended. Anything that is not a rectangle stops
  // the loop and is left in the remainder, which then differs from the closing tag.
  for (std::smatch m; std::regex_search(at, svg.cend(), m, rect, std::regex_constants::match_continuous);
       at = m[0].second) {
    ++rects;
    const int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);
    const unsigned long rgb = std::stoul(m[5], nullptr, 16);
    // These two checks guard the writes below: x = 60 with w = 4 reaches 64 and passes, while w =
    // 5 would run into the next row or past the buffer.
    ASSERT_LE(x + w, 64);
    ASSERT_LE(y + h, 64);
    for (int row = y; row < y + h; ++row) {
      for (int column = x; column < x + w; ++column) {
        uint8_t* p = &drawn.rgba[(static_cast<size_t>(row) * 64 + column) * 4];
        // The casts keep the low eight bits: ff8000 gives 255, 128 and 0. Later rectangles replace
        // earlier ones outright, which matches SVG's painting order for opaque fills.
        p[0] = static_cast<uint8_t>(rgb >> 16), p[1] = static_cast<uint8_t>(rgb >> 8), p[2] = static_cast<uint8_t>(rgb);
        p[3] = 255;
      }
    }
  }
  EXPECT_EQ(std::string(at, svg.cend()), "</svg>\n");
  EXPECT_GT(rects, 10);
  // Compared inside EXPECT_TRUE so that a failure does not print two arrays of 16384 bytes.
  EXPECT_TRUE(drawn.rgba == pcxtool::MakeIcon(Font()).rgba) << "the rectangles draw another picture";
}

// The home screen's icons: opaque, the cap's pixels over the background; the
// maskable one keeps every pixel of its cap within the circle of 40% of the
// size around the centre, which every mask shape leaves.
TEST(IconTest, TheHomeScreenIconsAreOpaqueAndTheMaskableOneKeepsTheCapInTheSafeCircle) {
  const Pixel background{pcxtool::kHomeIconBackground[0], pcxtool::kHomeIconBackground[1],
                         pcxtool::kHomeIconBackground[2], 255};
  for (int size : {48, 192, 512}) {
    SCOPED_TRACE(size);
    const RgbaImage clear = pcxtool::MakeIcon(Font(), size);
    const RgbaImage opaque = pcxtool::MakeHomeIcon(Font(), size, pcxtool::HomeIcon::kOpaque);
    ASSERT_EQ(opaque.width, size);
    ASSERT_EQ(opaque.height, size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // The expected icon is built from the clear one of the same size, so the opaque kind may
        // change nothing but the clear pixels.
        const Pixel want = At(clear, x, y).a != 0 ? At(clear, x, y) : background;
        ASSERT_EQ(At(opaque, x, y), want) << x << "," << y;
      }
    }
    const RgbaImage maskable = pcxtool::MakeHomeIcon(Font(), size, pcxtool::HomeIcon::kMaskable);
    ASSERT_EQ(maskable.width, size);
    int left = size, right = -1;
    double farthest = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const Pixel p = At(maskable, x, y);
        ASSERT_EQ(p.a, 255);
        // Whatever is not exactly the background colour counts as cap here; a cap pixel of that
        // very colour would go unmeasured.
        if (p == background) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        // The corner of the pixel farthest from the centre.
        const double dx = std::max(std::abs(x - size / 2.0), std::abs(x + 1 - size / 2.0));
        // Both edges of the pixel are measured because the farther one depends on the side: at
        // size 48, column 10 lies 14 from the centre by its left edge, column 30 lies 7 by its
        // right. The limit there is 48 * 0.4 = 19.2.
        const double dy = std::max(std::abs(y - size / 2.0), std::abs(y + 1 - size / 2.0));
        farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy));
      }
    }
    EXPECT_LE(farthest, size * 0.4) << "the cap leaves the safe circle";
    // As large as the circle allows it to be: half the icon's width at least.
    EXPECT_GE(right - left + 1, size / 2);
  }
  EXPECT_TRUE(pcxtool::MakeHomeIcon(Font(), 8, pcxtool::HomeIcon::kOpaque).rgba.empty());
}

// Runs the tool with each word quoted separately, so an empty word or one with a leading space
// arrives as its own argument. The redirection is added unquoted for the shell to act on; it
// brings standard error into the returned text, where the usage message is looked for.
std::string RunTool(const std::vector<std::string>& words, int& status) {
  std::string command = testsupport::ShellQuote(PCXVIEW_MAKE_ASSETS);
  for (const std::string& word : words) {
    command += ' ';
    command += testsupport::ShellQuote(word);
  }
  command += " 2>&1";
  const testsupport::CommandResult result = testsupport::RunCommand(command);
  status = result.status;
  return result.output;
}

// Reads four bytes with the highest first, as PNG stores numbers: 00 00 01 00 is 256. Each byte is
// widened before its shift, as a plain byte would become a signed int and could reach the sign
// bit. The caller must make sure that four bytes are there.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The tool writes the icon at the size asked, as an RGBA PNG of MakeIcon's pixels
// (read back by ImageMagick, so any valid PNG the writer makes will do).
TEST(IconToolTest, WritesThePngAtTheSizeAskedAndSixtyFourWithoutOne) {
  const testsupport::TempDir dir;
  const bool have_convert = testsupport::RunCommand("command -v convert").status == 0;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string path = (dir.path() / ("icon" + std::to_string(size) + ".png")).string();
    int status = -1;
    const std::string said = RunTool({"--icon", path, std::to_string(size)}, status);
    ASSERT_EQ(status, 0) << said;
    std::vector<uint8_t> file;
    ASSERT_TRUE(pcxtool::ReadFile(path, file));
    // 33 bytes are the 8-byte PNG signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. The fixed positions read below all lie within them.
    ASSERT_GE(file.size(), 33u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
    EXPECT_EQ(Be32(file, 16), static_cast<uint32_t>(size));
    EXPECT_EQ(Be32(file, 20), static_cast<uint32_t>(size));
    EXPECT_EQ(file[24], 8) << "bits per channel";
    EXPECT_EQ(file[25], 6) << "RGBA";
    if (!have_convert) continue;
    // The png: prefix settles the input format regardless of the file's name, and rgba:- sends
    // bare bytes to standard output, at depth 8 one for each channel, in the layout MakeIcon uses.
    const testsupport::CommandResult pixels =
        testsupport::RunCommand("convert " + testsupport::ShellQuote("png:" + path) + " -depth 8 rgba:-");
    ASSERT_EQ(pixels.status, 0);
    const std::vector<uint8_t> read(pixels.output.begin(), pixels.output.end());
    EXPECT_TRUE(read == pcxtool::MakeIcon(Font(), size).rgba) << "the file's pixels differ";
  }
  const std::string unsized = (dir.path() / "unsized.png").string();
  int status = -1;
  RunTool({"--icon", unsized}, status);
  ASSERT_EQ(status, 0);
  std::vector<uint8_t> default_bytes, sized_bytes;
  ASSERT_TRUE(pcxtool::ReadFile(unsized, default_bytes));
  // Needs the file the loop above wrote for size 64 in the same folder.
  ASSERT_TRUE(pcxtool::ReadFile((dir.path() / "icon64.png").string(), sized_bytes));
  EXPECT_EQ(default_bytes, sized_bytes);
}

TEST(IconToolTest, WritesTheScalableIconWithSvg) {
  const testsupport::TempDir dir;
  const std::string path = (dir.path() / "icon.svg").string();
  int status = -1;
  const std::string said = RunTool({"--svg", path}, status);
  ASSERT_EQ(status, 0) << said;
  std::vector<uint8_t> file;
  ASSERT_TRUE(pcxtool::ReadFile(path, file));
  EXPECT_EQ(std::string(file.begin(), file.end()), pcxtool::MakeIconSvg(Font()));
  for (const char* option : {"--svg", "--icon"}) {
    SCOPED_TRACE(option);
    // A fresh folder for each option, since the outer one already holds icon.svg and could not be
    // expected empty. The command changes into it first, so the tool's path has to hold from any
    // folder.
    const testsupport::TempDir cwd;
    const testsupport::CommandResult alone = testsupport::RunCommand(
        "cd " + testsupport::ShellQuote(cwd.path().string()) + " && " + testsupport::ShellQuote(PCXVIEW_MAKE_ASSETS) +
        " " + option + " 2>&1");
    EXPECT_EQ(alone.status, 2) << "no file named: " << alone.output;
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "took the option for a folder";
  }
}

// The Windows icon: an icon directory of six PNG images (16 to 256 pixels, 256
// written as 0), each entry's size and offset pointing at the PNG of MakeIcon's
// pixels at that size, back to back after the directory.
TEST(IconToolTest, WritesTheWindowsIconWithIcoAsADirectoryOfPngs) {
  const testsupport::TempDir dir;
  const std::string path = (dir.path() / "pcxview.ico").string();
  int status = -1;
  const std::string said = RunTool({"--ico", path}, status);
  ASSERT_EQ(status, 0) << said;
  std::vector<uint8_t> file;
  ASSERT_TRUE(pcxtool::ReadFile(path, file));
  // Reads a little-endian number by starting at its last byte: 2C 01 gives 1, then 256 + 44 = 300.
  // The at() call throws on a truncated file, which fails the test instead of reading past the
  // end.
  const auto le = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | file.at(at + static_cast<size_t>(i));
    return value;
  };
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(le(0, 2), 0u) << "reserved";
  EXPECT_EQ(le(2, 2), 1u) << "an icon";
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  ASSERT_EQ(le(4, 2), std::size(sizes));
  // The first image must follow the 6-byte header and six 16-byte entries, at byte 102.
  size_t next = 6 + 16 * std::size(sizes);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    const size_t entry = 6 + 16 * i;
    EXPECT_EQ(file.at(entry), sizes[i] & 0xFF);
    EXPECT_EQ(file.at(entry + 1), sizes[i] & 0xFF);
    EXPECT_EQ(le(entry + 6, 2), 32u) << "bits per pixel";
    const uint32_t bytes = le(entry + 8, 4), offset = le(entry + 12, 4);
    EXPECT_EQ(offset, next);
    // Added as size_t so that two large 32-bit values cannot wrap on a 64-bit build and pass. It
    // must hold before the iterators below are formed.
    ASSERT_LE(size_t{offset} + bytes, file.size());
    const RgbaImage icon = pcxtool::MakeIcon(Font(), sizes[i]);
    const std::vector<uint8_t> png = frontends::EncodePng(icon.width, icon.height, 4, icon.rgba);
    // Stricter than the PNG test: the encoded bytes must match, not just the pixels, so the tool
    // has to encode exactly as EncodePng does here. The form with four iterators also compares the
    // lengths.
    EXPECT_TRUE(std::equal(file.begin() + offset, file.begin() + offset + bytes, png.begin(), png.end()))
        << "not the PNG of the icon at this size";
    next = size_t{offset} + bytes;
  }
  // Nothing may follow the last image.
  EXPECT_EQ(next, file.size());
}

TEST(IconToolTest, ASizeThatIsNotAWholeNumberInRangeIsAUsageErrorAndWritesNothing) {
  const testsupport::TempDir dir;
  const std::string path = (dir.path() / "icon.png").string();
  // Besides sizes out of range, these are spellings that a lenient number parser takes: a sign, a
  // leading space, a valid start followed by other text, and a value too large for 32 bits. One
  // path serves every row, so a file written by any of them would be noticed.
  for (const char* size : {"15", "1025", "0", "-32", "+32", "32px", " 32", "3.2e1", "", "99999999999"}) {
    SCOPED_TRACE(size);
    int status = -1;
    const std::string said = RunTool({"--icon", path, size}, status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("usage:"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  int status = -1;
  // The size itself is valid here and in the next call, so only the surplus word can cause the
  // refusal.
  RunTool({"--icon", path, "32", "extra"}, status);
  EXPECT_EQ(status, 2) << "one size at most";
  RunTool({"--icon", path, "32", "--opaque", "--maskable"}, status);
  EXPECT_EQ(status, 2) << "one kind at most";
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IconToolTest, WritesTheHomeScreenIconsOpaqueOrMaskable) {
  const testsupport::TempDir dir;
  const bool have_convert = testsupport::RunCommand("command -v convert").status == 0;
  for (const auto& [option, kind] : {std::pair{"--opaque", pcxtool::HomeIcon::kOpaque},
                                     std::pair{"--maskable", pcxtool::HomeIcon::kMaskable}}) {
    SCOPED_TRACE(option);
    // Skipping the two dashes names the files opaque.png and maskable.png, so neither run can pass
    // on the other's output.
    const std::string path = (dir.path() / (std::string(option + 2) + ".png")).string();
    int status = -1;
    const std::string said = RunTool({"--icon", path, "192", option}, status);
    ASSERT_EQ(status, 0) << said;
    if (!have_convert) continue;
    const testsupport::CommandResult pixels =
        testsupport::RunCommand("convert " + testsupport::ShellQuote("png:" + path) + " -depth 8 rgba:-");
    ASSERT_EQ(pixels.status, 0);
    const std::vector<uint8_t> read(pixels.output.begin(), pixels.output.end());
    EXPECT_TRUE(read == pcxtool::MakeHomeIcon(Font(), 192, kind).rgba) << "the file's pixels differ";
  }
}

}  // namespace
