/*
 * Checks the VGA drawing primitives and the palette routines on an emulated machine whose memory,
 * ports and clock the tests read directly. The primitives draw into the buffer that SetDrawTarget
 * last named. The fixture names a heap buffer full of 0xEE, so a test sees where a write landed by
 * finding that filler changed or intact. PresentFrame then carries the buffer to the screen plane.
 * The palette tests load colours through the DAC ports or LoadPalette and ask for the brightest
 * and darkest index.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/palette.h"
#include "graphics/vga.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/ports.h"
#include "support/machine.h"

namespace {

using platform::FarPtr;
using testsupport::MachineTest;

class PrimitivesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    graphics::InitGraphics();
    target_ = platform::GetMem(graphics::kFrameBufferBytes);
    source_ = platform::GetMem(graphics::kFrameBufferBytes);
    // Neighbouring bytes differ by 7, so a copy that starts at the wrong source offset is caught:
    // source_ + 5 holds 5 * 7 + 1 = 36.
    for (uint16_t i = 0; i < 1000; ++i) platform::Poke8(source_ + i, static_cast<uint8_t>(i * 7 + 1));
    platform::FillFar(target_, 0xEE, graphics::kFrameBufferBytes);
    graphics::SetDrawTarget(target_);
  }
  FarPtr target_, source_;
};

TEST_F(PrimitivesTest, CopySpanCopiesExactlyCountBytesAtTheOffset) {
  for (uint16_t count : {0, 3, 7, 320}) {
    SCOPED_TRACE(count);
    // Refilled each round, or the bytes of a shorter span would still be there when the next count
    // is checked.
    platform::FillFar(target_, 0xEE, graphics::kFrameBufferBytes);
    graphics::CopySpan(100, count, source_ + 5);
    // The window of 330 runs ten bytes past the longest span, so an overrun shows as a lost 0xEE;
    // with count 0 the whole window must stay filler.
    for (uint16_t i = 0; i < 330; ++i) {
      const uint8_t want = i < count ? platform::Peek8(source_ + (5 + i)) : 0xEE;
      ASSERT_EQ(platform::Peek8(target_ + (100 + i)), want) << "byte " << i;
    }
    EXPECT_EQ(platform::Peek8(target_ + 99), 0xEE);
  }
}

TEST_F(PrimitivesTest, PutPixelReachesTheFirstAndTheLastPixel) {
  graphics::PutPixel(0, 1);
  graphics::PutPixel(63999, 2);
  EXPECT_EQ(platform::Peek8(target_), 1);
  EXPECT_EQ(platform::Peek8(target_ + 63999), 2);
  EXPECT_EQ(platform::Peek8(target_ + 1), 0xEE);
}

TEST_F(PrimitivesTest, ClearBufferFillsItsArgumentAndNotTheDrawTarget) {
  graphics::ClearBuffer(source_, 0xAB);
  for (uint32_t i = 0; i < graphics::kFrameBufferBytes; ++i) ASSERT_EQ(platform::Peek8(source_ + i), 0xAB);
  EXPECT_EQ(platform::Peek8(target_ + 12345), 0xEE);
}

TEST_F(PrimitivesTest, PresentFrameCopiesTheTargetToTheScreen) {
  graphics::SetGraphicsMode();
  graphics::PutPixel(63999, 42);
  graphics::PresentFrame();
  EXPECT_EQ(platform::GraphicsPlane()[63999], 42);
  EXPECT_EQ(platform::GraphicsPlane()[0], 0xEE);
  EXPECT_EQ(platform::GraphicsPlane()[64000], 0);  // only the visible picture
}

TEST_F(PrimitivesTest, PresentFrameDoesNothingWhenTheTargetIsInTheScreenSegment) {
  graphics::SetGraphicsMode();
  platform::Poke8(platform::kGraphicsMemory + 10, 5);
  // Any offset in segment A000h counts as the screen, even one that is not 0.
  graphics::SetDrawTarget(FarPtr{platform::kGraphicsSegment, 10});
  // If the copy were made, it would read from offset 10 and bring the 5 to offset 0, so a 0 there
  // shows that nothing moved.
  graphics::PresentFrame();
  EXPECT_EQ(platform::Peek8(platform::kGraphicsMemory), 0);
  EXPECT_EQ(platform::Peek8(platform::kGraphicsMemory + 10), 5);
}

TEST_F(PrimitivesTest, OffsetsPastTheSegmentEndWrapInsideIt) {
  graphics::SetDrawTarget(FarPtr{0x5000, 0xFFF0});
  // 0xFFF0 + 0x20 is 0x10010, and only the low 16 bits are kept as the offset, which gives 0x0010
  // in the same segment.
  graphics::PutPixel(0x20, 9);
  EXPECT_EQ(platform::Peek8(FarPtr{0x5000, 0x0010}), 9);
  // The span starts at 0xFFF0 + 0x0C = 0xFFFC, so four bytes end the segment and the other four
  // land at offsets 0 to 3.
  graphics::CopySpan(0x0C, 8, source_);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(platform::Peek8(FarPtr{0x5000, uint16_t(0xFFFC + i)}), platform::Peek8(source_ + i));
  // This is where the eighth byte, 7 * 7 + 1 = 50, would go if the carry ran on into the next 64
  // KB.
  EXPECT_EQ(platform::Peek8(FarPtr{0x6000, 0x0003}), 0);
}

TEST_F(PrimitivesTest, WaitVerticalRetraceDuringARetraceReturnsAtTheStartOfTheNext) {
  // Step into a retrace the way a program would.
  graphics::WaitVerticalRetrace();
  const uint64_t first = platform::ElapsedNs();
  ASSERT_TRUE(platform::In8(platform::kPortInputStatus1) & platform::kStatusRetrace);
  // The clock already stands inside a retrace, so this call has to let that one end and catch the
  // next start, one whole frame later.
  graphics::WaitVerticalRetrace();
  const uint64_t second = platform::ElapsedNs();
  // At 70 frames a second the period is about 14,285,714 ns; the margin allows 1,000 ns either
  // way.
  EXPECT_NEAR(static_cast<double>(second - first), 1e9 / 70, 1000);
  EXPECT_TRUE(platform::In8(platform::kPortInputStatus1) & platform::kStatusRetrace);
}

TEST_F(PrimitivesTest, ModeSwitchesClearTheMemoryTheySelect) {
  graphics::SetGraphicsMode();
  platform::Poke8(platform::kGraphicsMemory + 5, 1);
  graphics::SetGraphicsMode();
  EXPECT_EQ(platform::Peek8(platform::kGraphicsMemory + 5), 0);
  graphics::SetTextMode();
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  EXPECT_EQ(testsupport::CellAttr(0, 0), 0x07);
}

using PaletteTest = MachineTest;

// The index goes out first because the DAC hands the three data writes that follow to that entry
// as red, green and blue.
void SetEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  platform::Out8(platform::kPortDacWriteIndex, index);
  platform::Out8(platform::kPortDacData, r);
  platform::Out8(platform::kPortDacData, g);
  platform::Out8(platform::kPortDacData, b);
}

void FillAll(uint8_t r, uint8_t g, uint8_t b) {
  for (int i = 0; i < 256; ++i) SetEntry(static_cast<uint8_t>(i), r, g, b);
}

// Entries compare by the sum of their components, and among 1 to 255 the lowest index wins a tie.
// Entry 0 is chosen only when it beats all the others outright: with 0 and 200 both at 63 the
// brightest is 200, and with all entries equal both answers are 1.
TEST_F(PaletteTest, ExtremesFollowTheTieRules) {
  struct Row {
    const char* name;
    std::function<void()> paint;
    int brightest, darkest;
  } rows[] = {
      {"5 and 9 share the largest sum", [] { FillAll(10, 10, 10); SetEntry(5, 40, 40, 40); SetEntry(9, 60, 30, 30); SetEntry(200, 1, 1, 1); }, 5, 200},
      {"only 0 has the largest sum", [] { FillAll(10, 10, 10); SetEntry(0, 63, 63, 63); SetEntry(3, 0, 0, 1); }, 0, 3},
      {"0 and 200 share it", [] { FillAll(10, 10, 10); SetEntry(0, 63, 0, 0); SetEntry(200, 0, 63, 0); }, 200, 1},
      {"all equal", [] { FillAll(0, 0, 0); }, 1, 1},
      {"black 0 and white 255", [] { FillAll(20, 20, 20); SetEntry(0, 0, 0, 0); SetEntry(255, 63, 63, 63); }, 255, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.paint();
    EXPECT_EQ(graphics::BrightestColor(), row.brightest);
    EXPECT_EQ(graphics::DarkestColor(), row.darkest);
  }
}

TEST_F(PaletteTest, LoadPaletteWritesFromItsFirstEntryAndSetsTheMask) {
  platform::Out8(platform::kPortDacPixelMask, 0x0F);
  std::vector<uint8_t> data(3 * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  // The bytes 1 to 12 fill entries 254, 255, 0 and 1 in turn, so entry 0 starts with 7 and entry 1
  // ends with 12. The mask was set to 0x0F above so that 0xFF can only come from this call.
  graphics::LoadPalette(data.data(), 254, 4);
  EXPECT_EQ(platform::Dac().pixel_mask, 0xFF);
  EXPECT_EQ(platform::Dac().rgb[254][0], 1);
  EXPECT_EQ(platform::Dac().rgb[255][2], 6);
  EXPECT_EQ(platform::Dac().rgb[0][0], 7);  // the index wrapped
  EXPECT_EQ(platform::Dac().rgb[1][2], 12);
}

TEST_F(PaletteTest, AFullLoadIsSeenByTheNextSearch) {
  std::vector<uint8_t> data(768, 30);
  // Entry 77 sums to 0 and entry 99 to 63 + 30 + 30 = 123, against 90 for the rest.
  data[3 * 77 + 1] = 0;
  data[3 * 77 + 0] = 0;
  data[3 * 77 + 2] = 0;
  data[3 * 99 + 0] = 63;
  graphics::LoadPalette(data.data(), 0, 256);
  EXPECT_EQ(graphics::DarkestColor(), 77);
  EXPECT_EQ(graphics::BrightestColor(), 99);
}

}  // namespace
