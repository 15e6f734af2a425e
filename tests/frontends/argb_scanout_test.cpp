// The 32-bit scan-out of the window and the web page: text cells, cursor, DAC colours, and the 4:3 geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/render.h"
#include "frontends/argb_scanout.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "support/machine.h"

namespace frontends {
namespace {

// The top byte is a fixed FF, so expected colours are opaque: the bytes 00, 00, AA give
// 0xFF0000AA.
uint32_t Argb(const uint8_t rgb[3]) { return 0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]; }
// The low four bits of an attribute pick one of sixteen foreground colours, while Bg below takes
// just bits 4 to 6, because bit 7 means blinking. Attribute F1h is therefore entry 1 on entry 7,
// and 8Fh is entry 15 on entry 0.
uint32_t Fg(uint8_t attr) { return Argb(kTextColours[attr & 0x0F]); }
uint32_t Bg(uint8_t attr) { return Argb(kTextColours[(attr >> 4) & 0x07]); }

// A text screen of blanks in attribute 07h with the cursor hidden.
struct Screen {
  // Two bytes a cell, the character first and its attribute after it, so cell n sits at bytes 2n
  // and 2n + 1.
  std::vector<uint8_t> cells = std::vector<uint8_t>(kTextCells * 2, 0);
  // 2000 is one past the last of the 80 x 25 cells, and a start of 20h has the hide bit set. The
  // cursor is thus off for two reasons, and a test that wants one has to set the place and both
  // registers.
  uint16_t cursor_location = 2000;
  uint8_t start = 0x20, end = 0;
  Screen() {
    for (int i = 0; i < kTextCells; ++i) {
      cells[i * 2] = ' ';
      cells[i * 2 + 1] = 0x07;
    }
  }
  void Put(int cell, uint8_t ch, uint8_t attr) {
    cells[cell * 2] = ch;
    cells[cell * 2 + 1] = attr;
  }
  // Each call draws the whole screen into a new buffer of zeros. No text colour is 0, since all
  // have an alpha of FF, so a pixel that DrawText leaves out fails against either Fg or Bg. The
  // refresh number selects the blink phases.
  std::vector<uint32_t> Draw(uint64_t refresh = 0) const {
    std::vector<uint32_t> out(static_cast<size_t>(kTextWidth) * kTextHeight, 0);
    DrawText(MakeTextView(cells.data(), cursor_location, start, end, refresh), out.data(), kTextWidth);
    return out;
  }
};

// Cells are 9 dots wide and 16 high: cell 81 is row 1, column 1, and starts at pixel (9, 16). An x
// of 8 is the ninth column, which the 8-dot font has no bit for.
uint32_t Dot(const std::vector<uint32_t>& pixels, int cell, int x, int y) {
  const int x0 = (cell % kTextColumns) * 9, y0 = (cell / kTextColumns) * 16;
  return pixels[static_cast<size_t>(y0 + y) * kTextWidth + x0 + x];
}

class WindowTextTest : public testsupport::MachineTest {};

TEST_F(WindowTextTest, EveryGlyphShowsItsFontRowsAndOnlyLineCharactersFillTheNinthColumn) {
  constexpr uint8_t kAttr = 0x1E;  // yellow on blue
  Screen screen;
  // Character n goes into cell n, so the code serves as the cell number, the font index and the
  // label of a failure below.
  for (int ch = 0; ch < 256; ++ch) screen.Put(ch, static_cast<uint8_t>(ch), kAttr);
  const std::vector<uint32_t> pixels = screen.Draw();
  const uint8_t* font = platform::RomFont8x16();
  for (int ch = 0; ch < 256; ++ch) {
    SCOPED_TRACE("character " + std::to_string(ch));
    const bool line_character = ch >= 0xC0 && ch <= 0xDF;
    // Wrong dots are counted and checked once per character, so a bad glyph gives one failure
    // instead of up to 144.
    int mismatches = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The font holds 16 bytes a character, one a row, with the leftmost dot in bit 7: x = 0
        // shifts by 7 and x = 7 by 0.
        const bool ink = (font[ch * 16 + y] >> (7 - x)) & 1;
        mismatches += Dot(pixels, ch, x, y) != (ink ? Fg(kAttr) : Bg(kAttr));
      }
      // For C0h to DFh the ninth dot repeats the eighth, bit 0 of the row; for other characters it
      // is background even when bit 0 is set.
      const bool ninth_ink = line_character && ((font[ch * 16 + y] & 1) != 0);
      mismatches += Dot(pixels, ch, 8, y) != (ninth_ink ? Fg(kAttr) : Bg(kAttr));
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(WindowTextTest, AHorizontalLineJoinsAcrossCellsButAShadeDoesNot) {
  Screen screen;
  screen.Put(0, 0xC4, 0x0F);  // ─
  screen.Put(1, 0xC4, 0x0F);
  screen.Put(80, 0xDB, 0x0F);  // █, the last line character
  screen.Put(160, 0xB2, 0x0F);  // ▓, a shade outside C0h-DFh
  const std::vector<uint32_t> pixels = screen.Draw();
  // The row the line sits on is searched for in the picture, not assumed. The -1 stays if no row
  // is inked, and the ASSERT then ends the test before it could serve as a row index.
  int line_row = -1;
  for (int y = 0; y < 16 && line_row < 0; ++y) {
    if (Dot(pixels, 0, 0, y) == Fg(0x0F)) line_row = y;
  }
  ASSERT_GE(line_row, 0);
  for (int x = 0; x < 9; ++x) EXPECT_EQ(Dot(pixels, 0, x, line_row), Fg(0x0F)) << "dot " << x;
  EXPECT_EQ(Dot(pixels, 80, 8, 8), Fg(0x0F));
  for (int y = 0; y < 16; ++y) EXPECT_EQ(Dot(pixels, 160, 8, y), Bg(0x0F)) << "row " << y;
}

TEST_F(WindowTextTest, AttributesGiveTheSixteenColoursAndAnEightColourBackground) {
  struct Case {
    uint8_t attr;
    uint32_t fg, bg;
  };
  // The colours are written out as numbers, not taken through Fg and Bg, so a wrong entry in
  // kTextColours shows here. F1h checks that bit 7 does not brighten the background: it stays
  // 0xFFAAAAAA, entry 7.
  const Case cases[] = {
      {0x07, 0xFFAAAAAA, 0xFF000000}, {0x0A, 0xFF55FF55, 0xFF000000}, {0x0C, 0xFFFF5555, 0xFF000000},
      {0x0D, 0xFFFF55FF, 0xFF000000}, {0x0E, 0xFFFFFF55, 0xFF000000}, {0x0F, 0xFFFFFFFF, 0xFF000000},
      {0x1E, 0xFFFFFF55, 0xFF0000AA}, {0x3F, 0xFFFFFFFF, 0xFF00AAAA}, {0x4E, 0xFFFFFF55, 0xFFAA0000},
      {0x60, 0xFF000000, 0xFFAA5500}, {0xF1, 0xFF0000AA, 0xFFAAAAAA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("attribute " + std::to_string(c.attr));
    Screen screen;
    screen.Put(0, 0xDB, c.attr);  // full block: every dot ink
    screen.Put(1, ' ', c.attr);
    const std::vector<uint32_t> pixels = screen.Draw();
    EXPECT_EQ(Dot(pixels, 0, 3, 3), c.fg);
    EXPECT_EQ(Dot(pixels, 1, 3, 3), c.bg);
  }
}

TEST_F(WindowTextTest, BlinkingCharactersShowFor16RefreshesAndHideFor16) {
  Screen screen;
  screen.Put(0, 0xDB, 0x8F);
  // The numbers lie on both sides of each turn: 15 / 16 is 0 (shown), 16 / 16 and 31 / 16 are 1
  // (hidden), 32 / 16 is 2 (shown again). Hidden means the cell is all background, here black,
  // because bit 7 is not part of the background colour.
  for (uint64_t refresh : {0, 15, 16, 31, 32}) {
    SCOPED_TRACE("refresh " + std::to_string(refresh));
    const bool shown = (refresh / 16) % 2 == 0;
    EXPECT_EQ(Dot(screen.Draw(refresh), 0, 4, 4), shown ? Fg(0x0F) : Bg(0x0F));
  }
}

TEST(WindowCursorTest, TheCrtcRegistersGiveTheCursorsScanLines) {
  struct Case {
    const char* label;
    uint8_t start, end;
    CursorRows expected;
  };
  // Bits 0 to 4 of each register are the scan line: an end of 6Fh is 0Fh once bits 5 and 6 are
  // dropped, and 1Fh is 31, cut to 15. Hidden cursors are expected to report rows 0 and 0 as well,
  // not what the registers held.
  const Case cases[] = {
      {"underline of the normal cursor", 0x0E, 0x0F, {true, 14, 15}},
      {"full block of insert mode", 0x00, 0x0F, {true, 0, 15}},
      {"one line", 0x07, 0x07, {true, 7, 7}},
      {"end past the cell stops at its last line", 0x0C, 0x1F, {true, 12, 15}},
      {"bit 5 of the start register hides it", 0x20, 0x0F, {false, 0, 0}},
      {"start after end hides it", 0x0F, 0x0E, {false, 0, 0}},
      {"start below the cell hides it", 0x10, 0x12, {false, 0, 0}},
      {"skew bits of the end register are ignored", 0x0E, 0x6F, {true, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CursorRows rows = CursorRowsOf(c.start, c.end);
    EXPECT_EQ(rows.shown, c.expected.shown);
    EXPECT_EQ(rows.first, c.expected.first);
    EXPECT_EQ(rows.last, c.expected.last);
  }
}

TEST_F(WindowTextTest, TheCursorFillsItsScanLinesInTheCellsColourAndBlinksEvery8Refreshes) {
  Screen screen;
  // Row 2, column 5: a place off both the first row and the first column, so a mix-up of the two
  // would move the cursor.
  const int cell = 2 * 80 + 5;
  screen.Put(cell, ' ', 0x1E);
  screen.cursor_location = cell;
  screen.start = 0x0E;
  screen.end = 0x0F;
  // The cursor turns twice as fast as blinking text: 0 and 7 are in its shown phase, 8 and 15 in
  // its hidden one, and 16 starts over.
  for (uint64_t refresh : {0, 7, 8, 15, 16}) {
    SCOPED_TRACE("refresh " + std::to_string(refresh));
    const bool on = (refresh / 8) % 2 == 0;
    const std::vector<uint32_t> pixels = screen.Draw(refresh);
    for (int y = 0; y < 16; ++y) {
      // The ninth column is checked like the others, so the cursor's bar has to span the full 9
      // dots of the cell, whatever its character.
      const bool cursor_line = on && y >= 14;
      for (int x = 0; x < 9; ++x) {
        ASSERT_EQ(Dot(pixels, cell, x, y), cursor_line ? Fg(0x1E) : Bg(0x1E)) << "dot " << x << " row " << y;
      }
    }
    // Row 15 is a cursor line, so a bar running past the cell's right edge would show in the first
    // dot of the next cell.
    EXPECT_EQ(Dot(pixels, cell + 1, 0, 15), Bg(0x07));
  }
}

TEST_F(WindowTextTest, ACursorAtTheEndPositionShowsNowhere) {
  Screen screen;
  // The registers ask for a full block and refresh 0 is in the shown phase, so the place alone can
  // keep the cursor off the screen.
  screen.start = 0x00;
  screen.end = 0x0F;
  screen.cursor_location = 2000;
  Screen blank;
  EXPECT_EQ(screen.Draw(0), blank.Draw(0));
}

TEST(WindowTextViewTest, AnUnchangedScreenWithoutCursorOrBlinkLooksTheSameAtEveryRefresh) {
  // The same byte fills characters and attributes. As an attribute, 07h has bit 7 clear, so
  // nothing on this screen blinks.
  std::vector<uint8_t> cells(kTextCells * 2, 0x07);
  const TextView first = MakeTextView(cells.data(), 2000, 0x0E, 0x0F, 0);
  // Refreshes 1 to 39 cross several turns of both the 8-refresh and the 16-refresh phase, none of
  // which may reach the view when nothing depends on it.
  for (uint64_t refresh = 1; refresh < 40; ++refresh) {
    SCOPED_TRACE("refresh " + std::to_string(refresh));
    EXPECT_TRUE(MakeTextView(cells.data(), 2000, 0x0E, 0x0F, refresh) == first);
    // Cell 100 is on the screen, but the start register hides the cursor. The view must equal one
    // whose cursor is off the screen, so a hidden cursor's place may not count in the comparison.
    EXPECT_TRUE(MakeTextView(cells.data(), 100, 0x20, 0x0F, refresh) == first);
  }
}

TEST(WindowTextViewTest, AVisibleCursorChangesThePictureOnlyWhenItsPhaseTurns) {
  std::vector<uint8_t> cells(kTextCells * 2, 0x07);
  int changes = 0;
  TextView previous = MakeTextView(cells.data(), 5, 0x0E, 0x0F, 0);
  // The loop runs through 32 itself, so the phase turns at 8, 16, 24 and 32: four changes.
  for (uint64_t refresh = 1; refresh <= 32; ++refresh) {
    const TextView view = MakeTextView(cells.data(), 5, 0x0E, 0x0F, refresh);
    if (!(view == previous)) {
      ++changes;
      EXPECT_EQ(refresh % 8, 0u) << "refresh " << refresh;
    }
    previous = view;
  }
  EXPECT_EQ(changes, 4);
}

TEST(WindowTextViewTest, AnyChangedCellOrCursorPlaceIsAChange) {
  std::vector<uint8_t> cells(kTextCells * 2, 0x07);
  const TextView base = MakeTextView(cells.data(), 5, 0x0E, 0x0F, 0);
  EXPECT_FALSE(MakeTextView(cells.data(), 6, 0x0E, 0x0F, 0) == base);
  // Same cell, other scan lines: the cursor's shape counts as well as its place.
  EXPECT_FALSE(MakeTextView(cells.data(), 5, 0x00, 0x0F, 0) == base);
  // Byte 3999 is the attribute of the last cell, 1999. The view in base was made before this
  // write, so the two can differ only if base keeps the cells as they were.
  cells[3999] = 0x0F;
  EXPECT_FALSE(MakeTextView(cells.data(), 5, 0x0E, 0x0F, 0) == base);
}

TEST(WindowGraphicsTest, PixelsGoThroughTheDacWithItsPixelMaskAndWidenedComponents) {
  platform::DacState dac;
  // The three components follow different rules, so swapped channels show: entry 10 holds 10, 5
  // and 53.
  for (int i = 0; i < 256; ++i) {
    dac.rgb[i][0] = static_cast<uint8_t>(i & 0x3F);
    dac.rgb[i][1] = static_cast<uint8_t>((i >> 1) & 0x3F);
    dac.rgb[i][2] = static_cast<uint8_t>(63 - (i & 0x3F));
  }
  for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x0F}}) {
    SCOPED_TRACE("pixel mask " + std::to_string(mask));
    dac.pixel_mask = mask;
    const PixelLut lut = DacLut(dac);
    for (int i = 0; i < 256; ++i) {
      // The mask is applied to the pixel value before the lookup: with 0Fh, value 4Dh takes its
      // colour from entry 0Dh, and the table's 256 entries repeat every 16.
      const uint8_t* e = dac.rgb[i & mask];
      const uint32_t expected = 0xFF000000u | (platform::Widen6(e[0]) << 16) | (platform::Widen6(e[1]) << 8) |
                                platform::Widen6(e[2]);
      ASSERT_EQ(lut[i], expected) << "index " << i;
    }
  }
  // Even an untouched DAC state gives opaque black for entry 0, not 0.
  EXPECT_EQ(DacLut(platform::DacState{}).at(0), 0xFF000000u);
}

// 6-bit DAC levels reach 8 bits as (v << 2) | (v >> 4): 0 stays black, 63 is
// full white, and every step in between is 4 or 5 levels.
TEST(WindowGraphicsTest, DacLevelsWidenToEightBitsWithTheirTopBitsRepeated) {
  // The pairs sit on both sides of each point where v >> 4 goes up: 15 gives 60 | 0 = 60 and 16
  // gives 64 | 1 = 65, a step of 5 where the others are 4.
  const struct {
    uint8_t six, eight;
  } levels[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {31, 125}, {32, 130}, {47, 190}, {48, 195}, {62, 251}, {63, 255}};
  for (const auto& level : levels) {
    platform::DacState dac;
    dac.rgb[9][0] = level.six;
    dac.rgb[9][1] = static_cast<uint8_t>(level.six | 0x40);  // the two unused bits are no part of the level
    dac.rgb[9][2] = level.six;
    const uint32_t e = level.eight;
    EXPECT_EQ(DacLut(dac)[9], 0xFF000000u | e << 16 | e << 8 | e) << "level " << int{level.six};
  }
}

TEST(WindowGraphicsTest, ThePlaneIsConvertedRowByRowIntoAPitchedBuffer) {
  std::vector<uint8_t> plane(kGraphicsBytes);
  // The i / 320 term keeps rows apart: each starts 193 above the one before it, modulo 256, so a
  // row read from the wrong place gives other values.
  for (int i = 0; i < kGraphicsBytes; ++i) plane[i] = static_cast<uint8_t>(i * 7 + i / 320);
  PixelLut lut;
  // The low byte is 3i modulo 256, different for each i, so no two entries are equal and a wrong
  // index cannot pass unnoticed.
  for (int i = 0; i < 256; ++i) lut[i] = 0xFF000000u | (static_cast<uint32_t>(i) * 0x010203u);
  // Ten pixels wider than the picture: the columns from 320 on must keep their filler, which shows
  // that the pitch moves the output on by a row without being filled.
  constexpr int kPitch = 330;
  std::vector<uint32_t> out(static_cast<size_t>(kPitch) * kGraphicsHeight, 0x12345678u);
  ConvertGraphics(plane.data(), lut, out.data(), kPitch);
  int mismatches = 0;
  for (int y = 0; y < kGraphicsHeight; ++y) {
    for (int x = 0; x < kPitch; ++x) {
      const uint32_t expected = x < kGraphicsWidth ? lut[plane[y * 320 + x]] : 0x12345678u;
      mismatches += out[static_cast<size_t>(y) * kPitch + x] != expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class WindowShownGraphicsTest : public testsupport::MachineTest {
 protected:
  // It remembers what was last converted from one refresh to the next. Googletest builds a new
  // fixture for each test, so each starts with a state that has had no refresh.
  ShownGraphics shown_;
};

// A refresh converts the plane again only when a pixel or the DAC changed since,
// or when forced; each time from the display as it is then.
TEST_F(WindowShownGraphicsTest, ThePlaneIsConvertedAgainOnlyWhenItOrTheDacChanged) {
  // Its top byte is 12h where converted pixels have FFh, so no conversion can produce this value.
  constexpr uint32_t kUntouched = 0x12345678u;
  std::vector<uint32_t> out(kGraphicsBytes, kUntouched);
  // Reads the DAC and the plane when it is called, so each comparison is with the display as it
  // stands at that step.
  auto expected = [] {
    const PixelLut lut = DacLut(platform::Dac());
    std::vector<uint32_t> pixels(kGraphicsBytes);
    for (int i = 0; i < kGraphicsBytes; ++i) pixels[i] = lut[platform::GraphicsPlane()[i]];
    return pixels;
  };
  // The buffer is refilled before each refresh. After a false result it must still be all filler,
  // and after a true one every pixel has to have been written anew.
  auto update = [&](bool force) {
    std::fill(out.begin(), out.end(), kUntouched);
    return UpdateShownGraphics(shown_, force, out.data(), kGraphicsWidth);
  };
  auto untouched = [&] { return std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == kUntouched; }); };
  // The pixels are 201 bytes apart, so many rows get different values; the largest offset, 319 *
  // 201 = 64119, still fits the 16-bit cast.
  for (int i = 0; i < 320; ++i) platform::Poke8({0xA000, static_cast<uint16_t>(i * 201)}, static_cast<uint8_t>(i));

  ASSERT_TRUE(update(false)) << "the first refresh";
  EXPECT_EQ(out, expected());
  EXPECT_FALSE(update(false)) << "nothing changed";
  EXPECT_TRUE(untouched());

  // 63999 is the last pixel of the 320 x 200 plane. Its value 77 ties it to the DAC entry changed
  // next, so that change must show in out.back().
  platform::Poke8({0xA000, 63999}, 77);
  ASSERT_TRUE(update(false)) << "a pixel changed";
  EXPECT_EQ(out, expected());
  EXPECT_FALSE(update(false));

  // Entry 77 (now the last pixel) becomes pure blue.
  platform::Out8(platform::kPortDacWriteIndex, 77);
  // The data port takes red, green and blue in turn for the entry selected before it. The 63
  // widens to 255, which makes the entry 0xFF0000FF.
  for (uint8_t component : {0, 0, 63}) platform::Out8(platform::kPortDacData, component);
  ASSERT_TRUE(update(false)) << "the DAC changed";
  EXPECT_EQ(out.back(), 0xFF0000FFu);
  EXPECT_EQ(out, expected());
  EXPECT_FALSE(update(false));

  ASSERT_TRUE(update(true)) << "forced";
  EXPECT_EQ(out, expected());
}

// A state not yet valid is no promise, whatever its fields hold: the first
// refresh takes the DAC even when the generation it holds is the display's.
TEST_F(WindowShownGraphicsTest, AStateNotYetValidTakesTheDacWhateverItHolds) {
  platform::Out8(platform::kPortDacWriteIndex, 0);
  for (uint8_t component : {63, 32, 0}) platform::Out8(platform::kPortDacData, component);
  // The generation and the plane are both made to match the display, so a comparison of them would
  // find nothing to do; only the state's not being valid can cause the conversion.
  shown_.dac_generation = platform::DacGeneration();
  std::memcpy(shown_.plane.data(), platform::GraphicsPlane(), kGraphicsBytes);
  std::vector<uint32_t> out(kGraphicsBytes, 0);
  ASSERT_TRUE(UpdateShownGraphics(shown_, false, out.data(), kGraphicsWidth));
  // Finds the first pixel of value 0, which the test needs the plane to have, and checks the
  // colour written there: 63, 32, 0 widen to FFh, 82h, 00h.
  EXPECT_EQ(out[static_cast<size_t>(std::find(platform::GraphicsPlane(), platform::GraphicsPlane() + kGraphicsBytes,
                                              uint8_t{0}) - platform::GraphicsPlane())],
            0xFFFF8200u);
  EXPECT_EQ(shown_.lut, DacLut(platform::Dac()));
}

TEST_F(WindowShownGraphicsTest, TheFrontEndsPixelFormatIsAppliedToEveryDacColour) {
  platform::Poke8({0xA000, 0}, 77);
  platform::Out8(platform::kPortDacWriteIndex, 77);
  for (uint8_t component : {63, 0, 0}) platform::Out8(platform::kPortDacData, component);
  std::vector<uint32_t> out(kGraphicsBytes, 0);
  // ARGB to ABGR, as a canvas takes its bytes.
  const auto swap = [](uint32_t argb) { return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16); };
  // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
  ASSERT_TRUE(UpdateShownGraphics(shown_, false, out.data(), kGraphicsWidth, +swap));
  // Pure red is 0xFFFF0000 as ARGB; with red and blue exchanged it is 0xFF0000FF.
  EXPECT_EQ(out[0], 0xFF0000FFu);
  const PixelLut argb = DacLut(platform::Dac());
  // The table kept in the state is already in the front end's format, so pixels are looked up
  // without a further conversion.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(shown_.lut[i], swap(argb[i])) << "index " << i;
}

TEST(WindowGeometryTest, ThePictureIsTheLargestCentred4To3Rectangle) {
  struct Case {
    int w, h;
    Rect expected;
  };
  // The tighter side sets the size and the rest is halved: at 1366x768 the height allows 1024
  // across, leaving (1366 - 1024) / 2 = 171 on the left. An odd pixel rounds down, so 641x480
  // starts at 0. An empty window gives an empty rectangle.
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},   {1200, 600, {200, 0, 800, 600}}, {800, 900, {0, 150, 800, 600}},
      {1366, 768, {171, 0, 1024, 768}}, {3840, 2160, {480, 0, 2880, 2160}}, {641, 480, {0, 0, 640, 480}},
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(AspectRect(c.w, c.h), c.expected);
  }
}

TEST(WindowGeometryTest, TheNearestStageUsesTheNextWholeFactorWithinTheLimits) {
  struct Case {
    const char* label;
    int w, h;
    Rect dest;
    int max_texture;
    Size expected;
  };
  // Each axis rounds its own factor up, within 1 to 8: 960 / 320 is 3 and 720 / 200 = 3.6 becomes
  // 4, giving 960x800. With a limit of 2048, 320 fits 6 times (1920) while 200 stays at 8 (1600).
  // A limit of 0 sets no bound.
  const Case cases[] = {
      {"graphics at 960x720", 320, 200, {0, 0, 960, 720}, 0, {960, 800}},
      {"text at 960x720", 720, 400, {0, 0, 960, 720}, 0, {1440, 800}},
      {"graphics at its own size", 320, 200, {0, 0, 320, 200}, 0, {320, 200}},
      {"graphics in a tiny window", 320, 200, {0, 0, 100, 75}, 0, {320, 200}},
      {"graphics on a 4K screen stops at 8", 320, 200, {480, 0, 2880, 2160}, 0, {2560, 1600}},
      {"a small texture limit", 320, 200, {480, 0, 2880, 2160}, 2048, {1920, 1600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ScaledSize(c.w, c.h, c.dest, c.max_texture), c.expected);
  }
}

// The reference for the CPU scaler: the picture upscaled by whole factors, then
// sampled linearly at each destination pixel's centre with edges clamped.
std::vector<uint32_t> ReferenceSharp(const std::vector<uint32_t>& src, int w, int h, int fx, int fy, int dw, int dh) {
  const int uw = w * fx, uh = h * fy;
  // The upscaled picture is never built: a coordinate in it is clamped and divided by its factor
  // to find the source pixel. With a factor of 3, texels 0 to 2 are pixel 0 and texel 3 is pixel
  // 1.
  auto texel = [&](int u, int v) {
    u = std::clamp(u, 0, uw - 1), v = std::clamp(v, 0, uh - 1);
    return src[static_cast<size_t>(v / fy) * w + u / fx];
  };
  std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      // The 0.5s go from pixel index to centre and back. For 5 pixels upscaled by 3 and shown on
      // 13, x = 2 gives 2.5 * 15 / 13 - 0.5 = 2.38: 62% of texel 2 and 38% of texel 3. The lower
      // bound of 0 keeps the weights from going negative at the first pixels and makes the cast
      // below a floor.
      const double u = std::max(0.0, (x + 0.5) * uw / dw - 0.5), v = std::max(0.0, (y + 0.5) * uh / dh - 0.5);
      const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
      const double au = u - u0, av = v - v0;
      uint32_t pixel = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        auto c = [&](int uu, int vv) { return (texel(uu, vv) >> shift) & 0xFF; };
        const double top = c(u0, v0) * (1 - au) + c(u0 + 1, v0) * au;
        const double bottom = c(u0, v0 + 1) * (1 - au) + c(u0 + 1, v0 + 1) * au;
        // Adding 0.5 rounds to the nearest level. Alpha is not blended; it is FF from the start.
        pixel |= static_cast<uint32_t>(top * (1 - av) + bottom * av + 0.5) << shift;
      }
      out[static_cast<size_t>(y) * dw + x] = pixel;
    }
  }
  return out;
}

int LargestChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  // The bytes become int before the subtraction, since an unsigned difference would wrap instead
  // of going negative.
  for (int shift : {0, 8, 16, 24}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

TEST(WindowCpuScalingTest, MatchesWholeFactorNearestThenLinearFiltering) {
  struct Case {
    const char* label;
    int w, h, fx, fy, dw, dh;
  };
  const Case cases[] = {
      {"shrinking a 3x and 4x upscale", 5, 4, 3, 4, 13, 14},
      {"the picture at 960x720 (3x, 4x)", 32, 20, 3, 4, 96, 72},
      {"a whole multiple is pure blocks", 4, 3, 2, 2, 8, 6},
      {"its own size is a copy", 4, 3, 1, 1, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint32_t> src(static_cast<size_t>(c.w) * c.h);
    // Scattered but repeatable colours: neighbours differ in all channels, so a sample from the
    // wrong pixel moves the result far beyond the tolerance below.
    for (size_t i = 0; i < src.size(); ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x2F1B37u % 0xFFFFFFu);
    // The two axes are mapped separately, each from its source size, whole factor and destination
    // size, and ScaleSharp combines them.
    const AxisMap xs = SharpAxis(c.w, c.fx, c.dw), ys = SharpAxis(c.h, c.fy, c.dh);
    std::vector<uint32_t> out(static_cast<size_t>(c.dw) * c.dh, 0);
    ScaleSharp(src.data(), c.w, c.h, xs, ys, {0, 0, c.dw, c.dh}, out.data(), c.dw);
    const std::vector<uint32_t> expected = ReferenceSharp(src, c.w, c.h, c.fx, c.fy, c.dw, c.dh);
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, LargestChannelDifference(out[i], expected[i]));
    // Two levels a channel leave room for a scaler that rounds its weights differently from the
    // doubles of the reference.
    EXPECT_LE(worst, 2);
    // When the destination is exactly the upscaled size, each centre falls on a texel with a
    // weight of 0 for its neighbour, so nothing is rounded and the result has to be exact.
    if (c.dw == c.w * c.fx && c.dh == c.h * c.fy) {
      EXPECT_EQ(worst, 0);
    }
  }
}

TEST(WindowCpuScalingTest, OnlyTheRegionAskedForIsWritten) {
  // With one colour throughout, blending must return that same colour whatever the weights, so a
  // pixel shows just whether it was written.
  const std::vector<uint32_t> src(20 * 10, 0xFF123456u);
  const AxisMap xs = SharpAxis(20, 3, 50), ys = SharpAxis(10, 4, 36);
  std::vector<uint32_t> out(50 * 36, 0);
  const Rect region{7, 5, 11, 9};
  ScaleSharp(src.data(), 20, 10, xs, ys, region, out.data(), 50);
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 50; ++x) {
      // The region's far edges are exclusive: 7 + 11 = 18 and 5 + 9 = 14 are the first column and
      // row left alone.
      const bool inside = x >= 7 && x < 18 && y >= 5 && y < 14;
      ASSERT_EQ(out[y * 50 + x], inside ? 0xFF123456u : 0u) << "x " << x << " y " << y;
    }
  }
}

// A damaged region is scaled to exactly the pixels the whole picture has there,
// wherever it starts among rows that repeat or blend.
TEST(WindowCpuScalingTest, ARegionIsExactlyThatPartOfTheWholeScaling) {
  constexpr int w = 32, h = 20, dw = 96, dh = 72;
  std::vector<uint32_t> src(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x2F1B37u % 0xFFFFFFu);
  // Across, 32 * 3 is exactly 96, so columns are copied; down, 80 rows go onto 72. Destination
  // rows 0 to 2 lie within source row 0, and row 3 is at 3.5 * 80 / 72 - 0.5 = 3.39, a blend of
  // source rows 0 and 1.
  const AxisMap xs = SharpAxis(w, 3, dw), ys = SharpAxis(h, 4, dh);
  std::vector<uint32_t> whole(static_cast<size_t>(dw) * dh, 0);
  ScaleSharp(src.data(), w, h, xs, ys, {0, 0, dw, dh}, whole.data(), dw);
  const Rect regions[] = {
      {0, 1, dw, 1},   // one row inside a run of equal rows
      {5, 3, 17, 9},   // starts on a blended row
      {40, 2, 1, 30},  // one column
      {90, 60, 6, 12}, // the last rows and columns (the next row is clamped)
      {0, 0, dw, dh},
  };
  for (const Rect& r : regions) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
    std::vector<uint32_t> part(static_cast<size_t>(dw) * dh, 0);
    ScaleSharp(src.data(), w, h, xs, ys, r, part.data(), dw);
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        // The part is written at its place in a full-size buffer, not at the origin, so both
        // results are compared at the same coordinates.
        ASSERT_EQ(part[y * dw + x], inside ? whole[y * dw + x] : 0u) << "x " << x << " y " << y;
      }
    }
  }
}

TEST(WindowTextViewTest, TheDamageIsTheChangedCellsAndTheCursorsOldAndNewPlaces) {
  std::vector<uint8_t> cells(kTextCells * 2, 0x07);
  const TextView base = MakeTextView(cells.data(), 2000, 0x0E, 0x0F, 0);
  struct Case {
    const char* label;
    std::vector<int> changed_cells;
    uint16_t cursor;
    uint64_t refresh;
    Rect expected;
  };
  // Cells 81 and 85 are columns 1 to 5 of row 1, so 5 * 9 = 45 dots across. Cell 245 is in row 3,
  // and damage over several rows widens to the full 720 dots, from row 1 through row 3: 48 lines.
  // In its off phase a cursor's move still counts, though no dot changes.
  const Case cases[] = {
      {"nothing", {}, 2000, 0, {}},
      {"one cell", {81}, 2000, 0, {9, 16, 9, 16}},
      {"two cells of a row", {81, 85}, 2000, 0, {9, 16, 45, 16}},
      {"cells of two rows: those whole rows", {81, 245}, 2000, 0, {0, 16, 720, 48}},
      {"the cursor appears", {}, 82, 0, {18, 16, 9, 16}},
      {"the cursor placed in its off phase: its cell all the same", {}, 82, 8, {18, 16, 9, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> changed = cells;
    for (int cell : c.changed_cells) changed[cell * 2] = 'x';
    const TextView after = MakeTextView(changed.data(), c.cursor, 0x0E, 0x0F, c.refresh);
    EXPECT_EQ(TextDamage(base, after), c.expected);
  }
  // Between refreshes 7 and 8 the cursor goes from shown to hidden while cells and place stay the
  // same; cell 5 starts at dot 45.
  const TextView blink_before = MakeTextView(cells.data(), 5, 0x0E, 0x0F, 7);
  const TextView blink_after = MakeTextView(cells.data(), 5, 0x0E, 0x0F, 8);
  EXPECT_EQ(TextDamage(blink_before, blink_after), (Rect{45, 0, 9, 16})) << "a blink redraws the cursor's cell";
  // Sets the blink bit of cell 0 alone. Refreshes 0 and 16 are in opposite text phases, and the
  // damage is then the whole screen, not the one cell.
  cells[1] = 0x87;
  EXPECT_EQ(TextDamage(MakeTextView(cells.data(), 2000, 0, 0, 0), MakeTextView(cells.data(), 2000, 0, 0, 16)),
            (Rect{0, 0, 720, 400}))
      << "blinking characters may stand anywhere";
}

TEST(WindowCpuScalingTest, DamageReachesTheDestinationPixelsWithAMarginForTheFilter) {
  const Rect dest{0, 0, 960, 720};
  // Scaled by 4/3 and 1.8, the cell covers 12 to 24 across and 28.8 to 57.6 down. Rounding
  // outwards and adding 2 pixels on each side gives 10 to 26 and 26 to 60. The next two cases cut
  // that margin off at the edges of the destination, and no damage stays empty.
  EXPECT_EQ(DestDamage({9, 16, 9, 16}, 720, 400, dest), (Rect{10, 26, 16, 34}));
  EXPECT_EQ(DestDamage({0, 0, 9, 16}, 720, 400, dest), (Rect{0, 0, 14, 31}));
  EXPECT_EQ(DestDamage({711, 384, 9, 16}, 720, 400, dest), (Rect{946, 689, 14, 31}));
  EXPECT_EQ(DestDamage({}, 720, 400, dest), Rect{});
}

class WindowRedrawTest : public testsupport::MachineTest {};

// A text area draws exactly the cells it meets: one pixel at a cell's corner
// draws that cell alone, the cells it only touches stay as they were.
TEST(WindowTextViewTest, AnAreaDrawsTheCellsItMeetsAndNoneItOnlyTouches) {
  const struct {
    Rect area;
    std::vector<int> cells;  // the cells drawn
  } cases[] = {
      {{9, 16, 1, 1}, {81}},                 // the first pixel of cell 81
      {{8, 15, 1, 1}, {0}},                  // the last pixel of cell 0
      {{8, 15, 2, 2}, {0, 1, 80, 81}},       // across the corner the four share
      {{9, 0, 9, 16}, {1}},                  // cell 1 exactly
      {{719, 399, 1, 1}, {kTextCells - 1}},  // the screen's last pixel
      {{0, 0, 0, 16}, {}},                   // empty
  };
  std::vector<uint8_t> cells(kTextCells * 2);
  for (int i = 0; i < kTextCells; ++i) cells[i * 2] = 0xDB, cells[i * 2 + 1] = 0x0F;  // full blocks, every dot lit
  // The cursor is kept off the screen, so the lit dots come from the cells alone.
  const TextView view = MakeTextView(cells.data(), 2000, 0x20, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.area.x << "," << c.area.y << " " << c.area.w << "x" << c.area.h);
    std::vector<uint32_t> out(static_cast<size_t>(kTextWidth) * kTextHeight, 0);
    DrawText(view, out.data(), kTextWidth, &c.area);
    std::vector<int> drawn;
    for (int cell = 0; cell < kTextCells; ++cell) {
      // Only the cell's first dot is looked at. For the area {8, 15, 1, 1} that dot is outside the
      // area itself, so finding it lit shows that a cell is drawn whole once any part of it is
      // met.
      const size_t x = static_cast<size_t>(cell % kTextColumns) * 9, y = static_cast<size_t>(cell / kTextColumns) * 16;
      if (out[y * kTextWidth + x] != 0) drawn.push_back(cell);
    }
    EXPECT_EQ(drawn, c.cells);
  }
}

// Redrawing only the damage gives the same window as redrawing everything.
TEST_F(WindowRedrawTest, APartialRedrawEqualsAFullOne) {
  const Rect dest{0, 0, 960, 720};
  const AxisMap xs = SharpAxis(kTextWidth, 2, dest.w), ys = SharpAxis(kTextHeight, 2, dest.h);
  auto scale = [&](const std::vector<uint32_t>& text, const Rect& region, std::vector<uint32_t>& canvas) {
    ScaleSharp(text.data(), kTextWidth, kTextHeight, xs, ys, region, canvas.data(), dest.w);
  };
  std::vector<uint8_t> cells(kTextCells * 2);
  for (int i = 0; i < kTextCells; ++i) cells[i * 2] = static_cast<uint8_t>('A' + i % 26), cells[i * 2 + 1] = 0x1E;
  // The two views differ in a character (cell 1234), an attribute (cell 1237) and the cursor,
  // which goes from row 1 to row 15 and becomes a full block. The damage therefore runs over rows
  // 1 to 15 at full width.
  const TextView before = MakeTextView(cells.data(), 100, 0x0E, 0x0F, 0);
  cells[2 * 1234] = 0xC4;
  cells[2 * 1237 + 1] = 0x4E;
  const TextView after = MakeTextView(cells.data(), 1236, 0x00, 0x0F, 0);

  std::vector<uint32_t> text(static_cast<size_t>(kTextWidth) * kTextHeight), full_text = text;
  std::vector<uint32_t> canvas(static_cast<size_t>(dest.w) * dest.h), full = canvas;
  // The text buffer and the canvas must hold the complete old picture first, since the partial
  // redraw leaves everything outside the damage as it was.
  DrawText(before, text.data(), kTextWidth);
  scale(text, {0, 0, dest.w, dest.h}, canvas);
  const Rect damage = TextDamage(before, after);
  // The text is redrawn before it is scaled, because the scaler reads this buffer. The same damage
  // serves twice: in text dots here, and mapped to window pixels by DestDamage for the next step.
  DrawText(after, text.data(), kTextWidth, &damage);
  scale(text, DestDamage(damage, kTextWidth, kTextHeight, dest), canvas);

  DrawText(after, full_text.data(), kTextWidth);
  scale(full_text, {0, 0, dest.w, dest.h}, full);
  // The two stages are compared separately: a difference here means the text damage was too small,
  // one in the canvas alone that its mapping to the window was.
  EXPECT_TRUE(text == full_text);
  EXPECT_TRUE(canvas == full);
}

TEST(WindowGeometryTest, TheFirstWindowIsTheLargestMultipleOf320x240LeavingATenthFree) {
  struct Case {
    int w, h, expected;
  };
  // Nine tenths of each side must hold the multiple: of 1920x1080, 1728 / 320 = 5.4 and 972 / 240
  // = 4.05, so the height decides on 4. A screen too small for one multiple still gets 1.
  const Case cases[] = {{1280, 1024, 3}, {1920, 1080, 4}, {2560, 1440, 5}, {3840, 2160, 8}, {640, 480, 1},
                        {300, 200, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(WindowScale(c.w, c.h), c.expected);
  }
}

}  // namespace
}  // namespace frontends
