/*
 * Checks the emulated video hardware, the video and keyboard BIOS and the retrace clock from a
 * program's side. Tests write ports or call Intr with filled registers, then compare the palette,
 * video memory, BIOS data area or returned registers with what a PC would show. Order matters at
 * the ports: an index goes out before its data, and the palette's index and component then advance
 * by themselves. The clock tests do nothing but poll the status port between their time marks, so
 * polling alone has to carry them from one retrace to the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "support/machine.h"

namespace {

using platform::FarPtr;
using testsupport::MachineTest;

using DacPortTest = MachineTest;
using BiosTest = MachineTest;
using ClockTest = MachineTest;

// A byte stored in AX leaves AH at 0, the BIOS function that sets a mode. AL is the mode number,
// and its bit 7 asks for the memory to be kept.
void SetMode(uint8_t mode) {
  platform::Registers r;
  r.ax = mode;
  platform::Intr(0x10, r);
}

TEST_F(DacPortTest, WritesAutoIncrementAcrossEntriesAndReadBack) {
  platform::Out8(platform::kPortDacWriteIndex, 254);
  const uint8_t values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (uint8_t v : values) platform::Out8(platform::kPortDacData, v);
  // Three components per entry: 254, 255, then the index wraps to 0.
  EXPECT_EQ(platform::Dac().rgb[254][2], 3);
  EXPECT_EQ(platform::Dac().rgb[255][0], 4);
  EXPECT_EQ(platform::Dac().rgb[0][2], 9);
  // The port reads back the entry that comes next: 7, 8 and 9 completed entry 0, so it is 1.
  EXPECT_EQ(platform::In8(platform::kPortDacWriteIndex), 1);

  // Reading starts from an index port of its own and wraps in the same way: entry 255 gives 4, 5,
  // 6 and entry 0 gives 7, 8, 9.
  platform::Out8(platform::kPortDacReadIndex, 255);
  uint8_t back[6];
  for (uint8_t& b : back) b = platform::In8(platform::kPortDacData);
  EXPECT_EQ((std::vector<uint8_t>(back, back + 6)), (std::vector<uint8_t>{4, 5, 6, 7, 8, 9}));
}

TEST_F(DacPortTest, ComponentsKeepSixBitsAndTheMaskIsStored) {
  platform::Out8(platform::kPortDacWriteIndex, 10);
  platform::Out8(platform::kPortDacData, 0xFF);
  EXPECT_EQ(platform::Dac().rgb[10][0], 63);
  platform::Out8(platform::kPortDacPixelMask, 0x0F);
  EXPECT_EQ(platform::In8(platform::kPortDacPixelMask), 0x0F);
  // Widening repeats the top two bits at the bottom: 32 becomes 128 + 2 = 130, and 63 becomes 252
  // + 3 = 255. A plain shift would stop at 252, short of full brightness.
  for (int v = 0; v < 64; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(platform::Widen6(static_cast<uint8_t>(v)), (v << 2) | (v >> 4));
  }
  EXPECT_EQ(platform::Widen6(63), 255);
}

// A block output to the data port is the same as its bytes written one by one,
// from any index and component, across the wrap from 255 to 0.
TEST_F(DacPortTest, ABlockOutputEqualsItsBytesOneByOne) {
  std::vector<uint8_t> data(2000);
  // Many of these bytes are above 63, so the cut to six bits is compared as well.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  const struct {
    uint8_t index;
    int components_first;  // written one by one before the block
    uint32_t count;
  } cases[] = {{0, 0, 768}, {250, 0, 30}, {200, 1, 200}, {7, 2, 1}, {255, 0, 4}, {9, 0, 2000}, {100, 1, 0}};
  // The cases start inside an entry, cross the wrap, go round the 768-byte palette more than once,
  // and send nothing. From entry 9, 2000 bytes are 666 entries and two components, so both ways
  // must stop in entry 163 with one component to come.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << int(c.index) << "+" << c.components_first << ", " << c.count);
    std::array<platform::DacState, 2> after;
    for (int way = 0; way < 2; ++way) {
      // Each way starts from a fresh machine; otherwise the block's run would find the first run's
      // colours in place, and a byte it missed would not show.
      testsupport::ResetAll();
      platform::Out8(platform::kPortDacWriteIndex, c.index);
      for (int k = 0; k < c.components_first; ++k) platform::Out8(platform::kPortDacData, 0xEE);
      if (way == 0) {
        for (uint32_t i = 0; i < c.count; ++i) platform::Out8(platform::kPortDacData, data[i]);
      } else {
        platform::OutBlock8(platform::kPortDacData, data.data(), c.count);
      }
      after[way] = platform::Dac();
    }
    EXPECT_EQ(std::memcmp(after[0].rgb, after[1].rgb, sizeof after[0].rgb), 0);
    EXPECT_EQ(after[0].write_index, after[1].write_index);
    EXPECT_EQ(after[0].write_component, after[1].write_component);
  }
}

TEST_F(DacPortTest, SettingAnIndexRestartsTheComponentCount) {
  platform::Out8(platform::kPortDacWriteIndex, 3);
  platform::Out8(platform::kPortDacData, 11);
  // The 11 moved on to the second component. Setting the index again, even to the same entry, goes
  // back to the first, so 22 replaces 11 instead of landing beside it.
  platform::Out8(platform::kPortDacWriteIndex, 3);
  platform::Out8(platform::kPortDacData, 22);
  EXPECT_EQ(platform::Dac().rgb[3][0], 22);
}

TEST_F(BiosTest, CrtControllerRegistersTakeIndexAndDataInOneWordOutput) {
  // The low byte goes to the index port and the high byte to the data port after it: register 0Ah
  // gets 0Eh. The cursor's place is split over two registers, 07h and D0h, together 07D0h or 2000.
  platform::Out16(platform::kPortCrtcIndex, 0x0E0A);
  platform::Out16(platform::kPortCrtcIndex, 0x0F0B);
  platform::Out16(platform::kPortCrtcIndex, 0x070E);
  platform::Out16(platform::kPortCrtcIndex, 0xD00F);
  EXPECT_EQ(platform::CursorStartLine(), 0x0E);
  EXPECT_EQ(platform::CursorEndLine(), 0x0F);
  EXPECT_EQ(platform::CursorLocation(), 2000);
}

TEST_F(BiosTest, SettingAModeClearsItsMemoryAndResetsTheCursor) {
  // Leftover values go in first, so the zeros found later can only come from setting the mode.
  platform::Poke8(FarPtr{platform::kBdaSegment, platform::kBdaCursorColumn}, 33);
  platform::Poke8(FarPtr{platform::kBdaSegment, platform::kBdaCursorRow}, 7);
  platform::FillFar(platform::kGraphicsMemory, 0x55, 0x10000);
  SetMode(0x13);
  EXPECT_EQ(platform::CurrentVideoMode(), 0x13);
  EXPECT_EQ(platform::Peek8(FarPtr{platform::kBdaSegment, platform::kBdaVideoMode}), 0x13);
  EXPECT_EQ(platform::Peek8(platform::kGraphicsMemory + 63999), 0);
  EXPECT_EQ(testsupport::BdaCursorColumn(), 0);
  EXPECT_EQ(testsupport::BdaCursorRow(), 0);

  // All 32 KB of text memory (every page) become grey blanks, and not a byte more.
  const uint8_t* text = platform::LinearPtr(platform::kTextMemory);
  // The fill runs one byte past the 32 KB; that last byte must still be 41h at the end, which
  // shows where the clearing stops.
  std::memset(platform::LinearPtr(platform::kTextMemory), 0x41, 0x8001);
  SetMode(0x03);
  EXPECT_EQ(platform::CurrentVideoMode(), 0x03);
  // 4000h cells of a character and an attribute make 8000h bytes.
  for (uint32_t cell = 0; cell < 0x4000; ++cell) {
    ASSERT_EQ(text[2 * cell], ' ') << cell;
    ASSERT_EQ(text[2 * cell + 1], 0x07) << cell;
  }
  EXPECT_EQ(text[0x8000], 0x41);
  EXPECT_EQ(platform::CursorLocation(), 0);
}

TEST_F(BiosTest, ModeNumberBitSevenKeepsTheMemory) {
  SetMode(0x13);
  platform::Poke8(platform::kGraphicsMemory + 100, 9);
  // 93h is mode 13h with bit 7 set.
  SetMode(0x93);
  EXPECT_EQ(platform::Peek8(platform::kGraphicsMemory + 100), 9);
}

TEST_F(BiosTest, FontInformationPointsAtTheRomFonts) {
  platform::Registers r;
  r.ax = 0x1130;
  // BH = 3 asks for the 8x8 font; its address comes back in ES:BP.
  r.bx = 0x0300;
  platform::Intr(0x10, r);
  const FarPtr font8{r.es, r.bp};
  EXPECT_EQ(font8.segment, platform::kVideoRomSegment);
  // Glyph 1 of the 8x8 table is the smiling face the BIOS font starts with.
  const uint8_t smiley[8] = {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E};
  // Each glyph takes eight bytes, one per row, so glyph 1 starts at offset 8.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(platform::Peek8(font8 + (8 + i)), smiley[i]);
  // 'A' has ink in its rows.
  int ink = 0;
  // The comparison is made before the addition, so this counts rows with a pixel set, not pixels.
  for (int i = 0; i < 8; ++i) ink += platform::Peek8(font8 + (8 * 'A' + i)) != 0;
  EXPECT_GE(ink, 6);
}

TEST_F(BiosTest, TheKeyboardBiosHandsOutKeysInOrderAndReportsThroughTheZeroFlag) {
  platform::Registers r;
  // AH = 01h only looks: with no key waiting it returns at once with the zero flag set, where AH =
  // 00h would wait.
  r.ax = 0x0100;
  platform::Intr(0x16, r);
  EXPECT_TRUE(r.zero_flag);
  platform::PushKey('a', 0x1E);
  // A key without a character has 0 in AL and only its scan code in AH, so F1 is read as 3B00h.
  platform::PushKey(0, 0x3B);
  r.ax = 0x0100;
  platform::Intr(0x16, r);
  EXPECT_FALSE(r.zero_flag);
  EXPECT_EQ(r.ax, 0x1E61);
  EXPECT_EQ(platform::KeysWaiting(), 2u);  // status leaves the key there
  r.ax = 0x0000;
  platform::Intr(0x16, r);
  EXPECT_EQ(r.ax, 0x1E61);
  r.ax = 0x0000;
  platform::Intr(0x16, r);
  EXPECT_EQ(r.ax, 0x3B00);
}

TEST_F(BiosTest, TheKeyQueueHoldsFifteenKeysAndDropsOneTypedIntoAFullQueue) {
  for (uint8_t i = 0; i < 15; ++i) EXPECT_TRUE(platform::PushKey(static_cast<uint8_t>('a' + i), 0));
  EXPECT_FALSE(platform::PushKey('z', 0));
  EXPECT_EQ(platform::KeysWaiting(), 15u);
  platform::Registers r;
  platform::Intr(0x16, r);  // AH = 00h takes 'a' and makes room for one
  EXPECT_EQ(r.al(), 'a');
  EXPECT_TRUE(platform::PushKey('y', 0));
  // 'y' took the one place that was free, so the queue is full again.
  EXPECT_FALSE(platform::PushKey('z', 0));
  std::string order;
  while (platform::KeysWaiting() > 0) {
    r.ax = 0;
    platform::Intr(0x16, r);
    order += static_cast<char>(r.al());
  }
  // The 14 keys left after 'a', then 'y'; both refused 'z' keys left no trace.
  EXPECT_EQ(order, "bcdefghijklmnoy");
}

TEST_F(BiosTest, WaitingForAKeyThatNoHostCanTypeEndsTheProgramWithZero) {
  const int code = testsupport::RunAsProgram([] {
    platform::Registers r;
    platform::Intr(0x16, r);
    // Reached only if Intr comes back; the wait has to leave the program by unwinding instead.
    ADD_FAILURE() << "the wait returned";
  });
  EXPECT_EQ(code, 0);
}

// Reads 3DAh until bit 3 changes, as a polling program does.
uint8_t PollUntilChange() {
  const uint8_t first = platform::In8(platform::kPortInputStatus1) & platform::kStatusRetrace;
  // The loop has no limit of its own: it ends when the bit changes or when a close request unwinds
  // out of the read. Two calls in a row starting outside a retrace go through a whole one, its
  // start and then its end.
  for (;;) {
    const uint8_t now = platform::In8(platform::kPortInputStatus1) & platform::kStatusRetrace;
    if (now != first) return now;
  }
}

TEST_F(ClockTest, TheVirtualClockShowsOneShortRetracePerRefreshAt70Hz) {
  const uint64_t t0 = platform::ElapsedNs();
  EXPECT_EQ(PollUntilChange(), platform::kStatusRetrace);  // the machine starts after a retrace
  const uint64_t retrace_start = platform::ElapsedNs();
  EXPECT_EQ(PollUntilChange(), 0);
  const uint64_t retrace_end = platform::ElapsedNs();
  EXPECT_EQ(PollUntilChange(), platform::kStatusRetrace);
  const uint64_t next_start = platform::ElapsedNs();
  // A 70 Hz period is 14,285,714 ns, met here to within a microsecond. The retrace must take less
  // than a tenth of it, about 1.4 ms.
  EXPECT_NEAR(static_cast<double>(next_start - retrace_start), 1e9 / 70, 1000);
  EXPECT_LT(retrace_end - retrace_start, (next_start - retrace_start) / 10);
  EXPECT_GT(retrace_start, t0);
}

TEST_F(ClockTest, TheHostIsCalledOnceAtTheEndOfEachRetrace) {
  testsupport::ScriptedHost host;
  host.close_at = 1000;
  std::vector<uint8_t> status_at_refresh;  // one entry per call
  host.on_refresh = [&](uint64_t) { status_at_refresh.push_back(0); };
  testsupport::InstallScriptedHost(host);
  // Each pass polls to the start of a retrace and then to its end, so five passes must bring five
  // calls.
  for (int i = 0; i < 5; ++i) {
    PollUntilChange();
    PollUntilChange();
  }
  EXPECT_EQ(status_at_refresh.size(), 5u);
  EXPECT_EQ(platform::RefreshesShown(), status_at_refresh.size());
}

TEST_F(ClockTest, ACloseRequestEndsTheProgramAtItsNextWaitWithZero) {
  // The request is made before the program runs and must hold until its first wait; polling the
  // status port counts as one.
  platform::RequestClose();
  EXPECT_EQ(testsupport::RunAsProgram([] { PollUntilChange(); }), 0);
}

}  // namespace
