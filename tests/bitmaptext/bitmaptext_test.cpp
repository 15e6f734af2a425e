/*
 * Tests the drawing of 8x8 text by comparing whole frames of pixels. The fixture points the draw
 * target at a heap buffer filled with a marker value; a test draws into it, and Target copies it
 * out to be compared with a frame that Expected paints from a list of lines and positions. Because
 * every pixel is compared, ink outside the expected cells fails as surely as missing ink. Other
 * tests cover the font pointer, solid blocks, screen memory, start columns without room and
 * wrapping at the segment's end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/bitmaptext.h"
#include "graphics/vga.h"
#include "platform/bios.h"
#include "platform/heap.h"
#include "platform/memory.h"
#include "platform/rom_fonts.h"
#include "support/glyph_model.h"
#include "support/machine.h"
#include "support/pixel_compare.h"

namespace {

// Differs from both ink and background, so a pixel that was never written can be told from a
// painted one.
constexpr uint8_t kUntouched = 0xA5;
constexpr uint8_t kInk = 0x3C;
constexpr uint8_t kBackground = 0xC3;

// x and y are the pixel position of the first cell's top left corner, not a text column and row.
struct Line {
  std::string text;
  int x;
  int y;
};

struct LayoutCase {
  const char* label;
  int16_t x;
  int16_t y;
  std::string text;
  std::vector<Line> lines;  // where each line must land
};

// The alphabet repeats every 26 characters, so a line broken at the wrong place nearly always
// starts with another letter and shows up in the comparison.
std::string Letters(int count, char first = 'A') {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

class BitmapTextTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    graphics::InitBitmapText();
    target_ = platform::GetMem(graphics::kFrameBufferBytes);
    graphics::SetDrawTarget(target_);
    platform::FillFar(target_, kUntouched, graphics::kFrameBufferBytes);
  }

  std::vector<uint8_t> Target() const {
    std::vector<uint8_t> pixels(graphics::kFrameBufferBytes);
    platform::CopyOut(pixels.data(), target_, graphics::kFrameBufferBytes);
    return pixels;
  }

  // In transparent mode no background is passed, so the pixels around a glyph's ink must keep the
  // marker value.
  static std::vector<uint8_t> Expected(const std::vector<Line>& lines, bool opaque) {
    std::vector<uint8_t> frame(testsupport::kFramePixels, kUntouched);
    for (const Line& line : lines) {
      testsupport::PaintCells(frame, line.x, line.y, line.text, kInk,
                              opaque ? std::optional<uint8_t>(kBackground) : std::nullopt);
    }
    return frame;
  }

  platform::FarPtr target_;
};

TEST_F(BitmapTextTest, TheFontPointerComesFromTheVideoBiosAndHoldsAll256Glyphs) {
  platform::Registers regs;
  regs.ax = 0x1130;
  regs.bx = 0x0300;
  platform::Intr(0x10, regs);
  // The same font request is made here directly, and the address it returns in ES:BP must be the
  // one that InitBitmapText stored.
  EXPECT_EQ(graphics::BitmapText.RomFont8x8, (platform::FarPtr{regs.es, regs.bp}));
  // 256 glyphs of 8 bytes each make 2048 bytes.
  std::vector<uint8_t> table(2048);
  platform::CopyOut(table.data(), graphics::BitmapText.RomFont8x8, 2048);
  EXPECT_EQ(table, std::vector<uint8_t>(platform::kRomFont8x8, platform::kRomFont8x8 + 2048));
}

TEST_F(BitmapTextTest, LinesBreakCentreAndTakeTheirDefaultPlaceInBothModes) {
  const std::string w19 = Letters(19), w21 = Letters(21, 'a'), w39 = Letters(39), w40 = Letters(40);
  const std::string w36 = Letters(36, 'a'), w9 = Letters(9, 'k');
  // Six words of 39 letters, each with a space after it, make 240 characters, and the last 15
  // bring the text to 255.
  const std::string seven_lines = w39 + " " + w39 + " " + w39 + " " + w39 + " " + w39 + " " + w39 + " " + Letters(15);
  const std::string w256 = Letters(256);
  std::vector<Line> first_255;  // six full lines, then 15 characters: the 256th is never drawn
  for (int i = 0; i < 7; ++i) first_255.push_back({w256.substr(40 * i, i < 6 ? 40 : 15), 0, 8 * i});
  // In these cases x -1 centres each line on its own: 19 characters are 152 pixels wide and start
  // at (320 - 152) / 2 = 84. With y -1 as well, the expected heights fit 100 - 4 * (length / 40)
  // in whole numbers: 96 for 40 or 41 characters, 92 for 80 and 76 for 255.
  const std::vector<LayoutCase> cases = {
      {"40 characters at x 0 fill one row", 0, 10, w40, {{w40, 0, 10}}},
      {"39 characters centred start at column 4", -1, 80, w39, {{w39, 4, 80}}},
      {"the only space at position 20 breaks 41 characters", -1, 50, w19 + " " + w21, {{w19, 84, 50}, {w21, 76, 58}}},
      {"a space after 40 letters is dropped", -1, 30, w40 + " WXYZ", {{w40, 0, 30}, {"WXYZ", 144, 38}}},
      {"a space that ends the text after a full line is dropped too", 0, 30, w40 + " ", {{w40, 0, 30}}},
      {"a space at position 41 is not a break",
       -1,
       20,
       std::string("abc ") + w36 + " " + w9,
       {{"abc", 148, 20}, {w36, 16, 28}, {w9, 124, 36}}},
      {"a leading space alone is cut at the width limit",
       -1,
       0,
       std::string(" ") + Letters(45),
       {{std::string(" ") + Letters(39), 0, 0}, {Letters(6, 'N'), 136, 8}}},
      {"x 0 breaks at the last space that fits", 5, 0, std::string("abc def ghi ") + w39,
       {{"abc def ghi", 5, 0}, {w39, 5, 8}}},
      {"x 312 leaves room for one character a line", 312, 0, "AB", {{"A", 312, 0}, {"B", 312, 8}}},
      {"default height of 40 centred characters is 96", -1, -1, w40, {{w40, 0, 96}}},
      {"default height of 41 centred characters is 96", -1, -1, Letters(41), {{w40, 0, 96}, {"O", 156, 104}}},
      {"default height of 80 centred characters is 92", -1, -1, w39 + " " + w40, {{w39, 4, 92}, {w40, 0, 100}}},
      {"default height of 255 centred characters is 76",
       -1,
       -1,
       seven_lines,
       {{w39, 4, 76}, {w39, 4, 84}, {w39, 4, 92}, {w39, 4, 100}, {w39, 4, 108}, {w39, 4, 116}, {Letters(15), 100, 124}}},
      {"default height at x 0 is 96 whatever the length", 0, -1, w39 + " " + w40, {{w39, 0, 96}, {w40, 0, 104}}},
      {"only the first 255 characters are drawn", 0, 0, w256, first_255},
      {"an empty text draws nothing", -1, -1, "", {}},
  };
  // The last height case depends on this exact length, so a change to the words above must stop
  // the test here.
  ASSERT_EQ(seven_lines.size(), 255u);
  for (const LayoutCase& c : cases) {
    for (const bool opaque : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (opaque ? " (opaque)" : " (transparent)"));
      // Each mode starts from a fresh marker fill, or the ink of the case before would count as
      // stray pixels.
      platform::FillFar(target_, kUntouched, graphics::kFrameBufferBytes);
      if (opaque) {
        graphics::DrawTextOpaque(c.x, c.y, c.text, kInk, kBackground);
      } else {
        graphics::DrawTextTransparent(c.x, c.y, c.text, kInk);
      }
      EXPECT_TRUE(testsupport::SameIndexFrame(Target(), Expected(c.lines, opaque), c.label));
    }
  }
}

TEST_F(BitmapTextTest, OpaqueTextWithInkEqualToBackgroundPaintsSolidBlocks) {
  graphics::DrawTextOpaque(8, 16, "A\xB3 ", 7, 7);
  const std::vector<uint8_t> pixels = Target();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Three cells from x 8 cover columns 8 to 31, and one row of cells from y 16 covers 16 to
      // 23.
      const bool in_block = x >= 8 && x < 32 && y >= 16 && y < 24;
      ASSERT_EQ(pixels[static_cast<size_t>(y * 320 + x)], in_block ? 7 : kUntouched) << "x " << x << " y " << y;
    }
  }
}

TEST_F(BitmapTextTest, DrawingGoesToTheDrawTargetOnly) {
  graphics::DrawTextOpaque(0, 0, Letters(40), kInk, kBackground);
  const uint8_t* screen = platform::LinearPtr(platform::kGraphicsMemory);
  EXPECT_EQ(std::vector<uint8_t>(screen, screen + 64000), std::vector<uint8_t>(64000, 0));
}

TEST_F(BitmapTextTest, AStartColumnWithNoRoomForOneCellDrawsNothingInsteadOfNeverEnding) {
  // 313 is the first column where an 8-pixel cell would pass the right edge, since 312 + 8 is
  // exactly 320.
  for (const int16_t x : {313, 320, 400}) {
    SCOPED_TRACE(x);
    graphics::DrawTextOpaque(x, 0, "AB", kInk, kBackground);
    graphics::DrawTextTransparent(x, 0, "AB", kInk);
    // With no lines to paint, the expected frame is all marker, so the opaque flag has no effect
    // here.
    EXPECT_TRUE(testsupport::SameIndexFrame(Target(), Expected({}, true), "no room"));
  }
}

TEST_F(BitmapTextTest, PixelsWrapInsideTheDrawTargetsSegment) {
  // A target whose last rows lie past offset FFFFh: they land at the segment's start.
  const platform::FarPtr target{0x2000, 0x8000};
  graphics::SetDrawTarget(target);
  graphics::DrawTextOpaque(0, 192, "\xDB", kInk, kBackground);  // full block
  // Row 192 is 61440 bytes into the target; 32768 + 61440 - 65536 gives offset 28672, or 7000h.
  const uint32_t wrapped = uint32_t{0x8000} + 192 * 320 - 0x10000;
  for (uint16_t r = 0; r < 8; ++r) {
    for (uint16_t d = 0; d < 8; ++d) {
      const auto offset = static_cast<uint16_t>(wrapped + r * 320 + d);
      ASSERT_EQ(platform::Peek8(platform::FarPtr{0x2000, offset}), kInk) << "row " << r << " dot " << d;
    }
  }
  // 3000h:7000h is where the first pixel would land if the offset carried into the next 64 KB
  // instead of wrapping, so it must still be 0.
  EXPECT_EQ(platform::Peek8(platform::FarPtr{0x3000, static_cast<uint16_t>(wrapped)}), 0);
}

}  // namespace
