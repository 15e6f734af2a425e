// The VESA BIOS extension of the virtual video BIOS, driven through INT 10h as the
// program drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/vbe.h"
#include "support/machine.h"

namespace {

using platform::FarPtr;

// A caller's buffer in free memory, away from every area the machine uses.
constexpr FarPtr kBlock{0x2000, 0x0010};
// Differs from 00h, so a reserved byte that the BIOS clears can be told from one it does not
// write.
constexpr uint8_t kUntouched = 0xAA;

// CX carries the mode number that 4F01h asks about. Each call passes kBlock in ES:DI, so a stray
// write shows in the fill pattern. BX keeps its default, which is why tests can expect 0 when a
// function does not set it.
platform::Registers CallVbe(uint16_t ax, uint16_t cx = 0) {
  platform::Registers regs;
  regs.ax = ax;
  regs.cx = cx;
  regs.es = kBlock.segment;
  regs.di = kBlock.offset;
  platform::Intr(0x10, regs);
  return regs;
}

uint16_t BlockWord(uint32_t offset) { return platform::Peek16(kBlock + offset); }
uint8_t BlockByte(uint32_t offset) { return platform::Peek8(kBlock + offset); }

// A far pointer is stored offset first, segment second: the words FFFEh, 9000h at p give
// 9000:FFFE.
FarPtr FarAt(FarPtr p) { return FarPtr{platform::Peek16(p + 2), platform::Peek16(p)}; }

std::string AsciiAt(FarPtr p) {
  std::string text;
  for (uint8_t ch; (ch = platform::Peek8(p)) != 0; p = p + 1) text += static_cast<char>(ch);
  return text;
}

// Takes a fixed count because the four-byte signature has no terminator of its own.
std::string BytesAt(FarPtr p, uint32_t count) {
  std::string bytes(count, '\0');
  platform::CopyOut(bytes.data(), p, count);
  return bytes;
}

// Returns the entries without the end marker. A list that lacks one is given up after 1001
// entries, so a test sees a size over 1000 rather than a loop that runs on.
std::vector<uint16_t> ListAt(FarPtr p) {
  std::vector<uint16_t> modes;
  for (uint16_t mode; (mode = platform::Peek16(p)) != platform::kVbeModeListEnd; p = p + 2) {
    modes.push_back(mode);
    if (modes.size() > 1000) break;
  }
  return modes;
}

class VbeBiosTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // 300h bytes cover the 512-byte VBE 2.0 block and 256 bytes behind it, so a write past the end
    // shows. The fill follows the base set-up, so nothing done there can overwrite the pattern.
    platform::FillFar(kBlock, kUntouched, 0x300);
  }
};

TEST_F(VbeBiosTest, DefaultControllerInfoIsVbe2WithItsModeListInTheVideoRom) {
  const platform::Registers regs = CallVbe(0x4F00);
  EXPECT_EQ(regs.ax, platform::kVbeSuccess);
  EXPECT_EQ(BytesAt(kBlock, 4), "VESA");
  EXPECT_EQ(BlockByte(0x04), 0x00);  // minor
  EXPECT_EQ(BlockByte(0x05), 0x02);  // major
  EXPECT_EQ(FarAt(kBlock + 0x0E), (FarPtr{platform::kVideoRomSegment, platform::kRomModeListOffset}));
  EXPECT_EQ(BlockWord(0x12), 16);  // 1 MiB in 64 KiB blocks
  EXPECT_EQ(AsciiAt(FarAt(kBlock + 0x06)), "pcxview virtual VGA");
  const std::vector<uint16_t> modes = ListAt(FarAt(kBlock + 0x0E));
  EXPECT_FALSE(modes.empty());
  EXPECT_LT(modes.size(), 1000u) << "no end marker";
}

TEST_F(VbeBiosTest, ControllerInfoFillsTheVbe2BlockOnlyWhenTheCallerAsksForIt) {
  CallVbe(0x4F00);
  EXPECT_EQ(BlockByte(0xFF), 0x00);
  EXPECT_EQ(BlockByte(0x100), kUntouched) << "a plain request gets the 256-byte block";
  EXPECT_EQ(BlockWord(0x16), 0) << "no VBE 2.0 fields";

  // The request has to be written again because the plain call replaced the signature with VESA.
  // That call left the pattern from 100h on, so the zeros found there next come from this one
  // alone.
  platform::CopyIn(kBlock, "VBE2", 4);
  CallVbe(0x4F00);
  EXPECT_EQ(BytesAt(kBlock, 4), "VESA");
  EXPECT_EQ(BlockByte(0x100), 0x00);
  EXPECT_EQ(BlockByte(0x1FF), 0x00);
  EXPECT_EQ(BlockByte(0x200), kUntouched);
  EXPECT_EQ(AsciiAt(FarAt(kBlock + 0x16)), "pcxview");
}

TEST_F(VbeBiosTest, AVbe1AdapterIgnoresTheVbe2Request) {
  platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
  adapter.version_major = 1;
  adapter.version_minor = 2;
  platform::SetVbeAdapter(adapter);
  platform::CopyIn(kBlock, "VBE2", 4);
  CallVbe(0x4F00);
  // The minor version is the low byte at 04h and the major the high byte at 05h, so 1.2 reads as
  // 0102h.
  EXPECT_EQ(BlockWord(0x04), 0x0102);
  EXPECT_EQ(BlockByte(0x100), kUntouched);
}

TEST_F(VbeBiosTest, EveryListedDefaultModeHasItsInformationAndOneIs320x200x8) {
  CallVbe(0x4F00);
  int found = 0;
  // ListAt has copied the list before the first pass, so the loop may overwrite the block that
  // held the pointer to it.
  for (uint16_t mode : ListAt(FarAt(kBlock + 0x0E))) {
    SCOPED_TRACE(mode);
    // Without a fresh fill the byte at FFh would still be 0 from the mode before, and the check on
    // it would prove nothing.
    platform::FillFar(kBlock, kUntouched, 256);
    ASSERT_EQ(CallVbe(0x4F01, mode).ax, platform::kVbeSuccess);
    EXPECT_NE(BlockWord(0x00) & platform::kModeSupported, 0);
    EXPECT_EQ(BlockByte(0x02), 0x07) << "window A exists, readable, writable";
    EXPECT_NE(BlockWord(0x04), 0) << "granularity";
    // Width times bits per pixel over 8: 320 pixels of 8 bits give 320 bytes, with no padding at
    // the end of a line.
    EXPECT_EQ(BlockWord(0x10), BlockWord(0x12) * BlockByte(0x19) / 8) << "bytes per scan line";
    EXPECT_EQ(BlockByte(0x1E), 1);
    EXPECT_EQ(BlockByte(0xFF), 0x00) << "the whole block is written";
    if (BlockWord(0x12) == 320 && BlockWord(0x14) == 200 && BlockByte(0x19) == 8) {
      ++found;
      EXPECT_EQ(mode, platform::kDefaultMode320x200x8);
      EXPECT_EQ(BlockByte(0x1B), platform::kMemoryModelPackedPixel);
      EXPECT_EQ(BlockWord(0x08), 0xA000) << "window A segment";
    }
  }
  EXPECT_EQ(found, 1);
}

TEST_F(VbeBiosTest, ModeInformationPutsEachFieldAtItsOffset) {
  platform::VbeModeInfo mode;
  // The values differ from one another, so a field written at another's offset shows up. Bit 0 of
  // 1234h is clear, which marks the mode as unsupported, yet the call must still succeed and
  // return the attributes as given.
  mode.number = 0x0123;
  mode.attributes = 0x1234;
  mode.win_a_attributes = 0x05;
  mode.win_b_attributes = 0x03;
  mode.win_granularity_kb = 0x0004;
  mode.win_size_kb = 0x0020;
  mode.win_a_segment = 0xA000;
  mode.win_b_segment = 0xB000;
  mode.bytes_per_scan_line = 0x0321;
  mode.x_resolution = 0x0456;
  mode.y_resolution = 0x0789;
  mode.x_char_size = 0x0B;
  mode.y_char_size = 0x0C;
  mode.planes = 0x0D;
  mode.bits_per_pixel = 0x0E;
  mode.banks = 0x0F;
  mode.memory_model = 0x10;
  mode.bank_size_kb = 0x11;
  mode.image_pages = 0x12;
  platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
  adapter.modes = {mode};
  platform::SetVbeAdapter(adapter);

  ASSERT_EQ(CallVbe(0x4F01, 0x0123).ax, platform::kVbeSuccess);
  const uint16_t words[][2] = {{0x00, 0x1234}, {0x04, 0x0004}, {0x06, 0x0020}, {0x08, 0xA000},
                               {0x0A, 0xB000}, {0x10, 0x0321}, {0x12, 0x0456}, {0x14, 0x0789}};
  for (const auto& [offset, value] : words) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(BlockWord(offset), value);
  }
  EXPECT_EQ(BlockByte(0x02), 0x05);
  EXPECT_EQ(BlockByte(0x03), 0x03);
  // The single-byte fields from 16h to 1Dh were given the consecutive values 0Bh to 12h. Offset
  // 19h, for instance, must hold 19h - 16h + 0Bh = 0Eh, the bits per pixel.
  for (uint32_t offset = 0x16; offset <= 0x1D; ++offset) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(BlockByte(offset), offset - 0x16 + 0x0B);
  }
}

TEST_F(VbeBiosTest, AnUnknownModeFailsAndWritesNothing) {
  // 4150h is the default mode 150h with bit 14 set: the lookup takes the number whole and strips
  // no flag bits.
  for (uint16_t mode : {uint16_t{0x0000}, uint16_t{0x0003}, uint16_t{0x4150}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(CallVbe(0x4F01, mode).ax, platform::kVbeFailed);
    EXPECT_EQ(BlockByte(0x00), kUntouched);
  }
}

TEST_F(VbeBiosTest, EachFunctionAnswersWithItsConfiguredStatusAndFillsOnlyOnSuccess) {
  struct Case {
    uint16_t function;
    // No value means that the function leaves AX as the caller set it.
    std::optional<uint16_t> status;
    uint16_t expected_ax;
  };
  // A status of 0000h is not success either, so the buffer must stay untouched there too. With no
  // status the function number itself comes back in AX.
  const Case cases[] = {
      {0x4F00, platform::kVbeFailed, 0x014F},       {0x4F00, 0x0000, 0x0000},
      {0x4F00, std::nullopt, 0x4F00},               {0x4F01, platform::kVbeInvalidInMode, 0x034F},
      {0x4F01, std::nullopt, 0x4F01},               {0x4F03, platform::kVbeNotSupported, 0x024F},
      {0x4F03, std::nullopt, 0x4F03},               {0x4F03, 0x054F, 0x054F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.function << " -> " << c.expected_ax);
    // SetUp runs once per test, not per case. The fill and the adapter come after the reset, which
    // brings back the default adapter.
    testsupport::ResetAll();
    platform::FillFar(kBlock, kUntouched, 512);
    platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
    if (c.function == 0x4F00) adapter.info_status = c.status;
    if (c.function == 0x4F01) adapter.mode_info_status = c.status;
    if (c.function == 0x4F03) adapter.current_mode_status = c.status;
    platform::SetVbeAdapter(adapter);
    const platform::Registers regs = CallVbe(c.function, platform::kDefaultMode320x200x8);
    EXPECT_EQ(regs.ax, c.expected_ax);
    EXPECT_EQ(BlockByte(0x00), kUntouched);
    EXPECT_EQ(regs.bx, 0) << "no current mode given";
  }
}

TEST_F(VbeBiosTest, CurrentModeIsTheConfiguredOneOrElseTheBiosVideoMode) {
  // No current mode is configured yet, so 4F03h falls back to the BIOS video mode, which is 3 at
  // this point.
  platform::Registers regs = CallVbe(0x4F03);
  EXPECT_EQ(regs.ax, platform::kVbeSuccess);
  EXPECT_EQ(regs.bx, 0x0003);

  regs = platform::Registers{};
  // Function 00h of INT 10h with AL = 13h sets mode 13h, and 4F03h must follow it.
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  EXPECT_EQ(CallVbe(0x4F03).bx, 0x0013);

  platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
  // The configured mode takes precedence over mode 13h, still set in the BIOS, and comes back with
  // its two top bits; removing them is left to the caller.
  adapter.current_mode = 0xC103;
  platform::SetVbeAdapter(adapter);
  EXPECT_EQ(CallVbe(0x4F03).bx, 0xC103);
}

TEST_F(VbeBiosTest, TheModeListIsWrittenAtItsPointerWrappingInsideTheSegment) {
  platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
  // Only one word fits before the end of the segment. The second entry goes to FFFEh + 2 = 0000h
  // of the same segment and the end marker to 0002h.
  adapter.mode_list_ptr = FarPtr{0x9000, 0xFFFE};
  adapter.mode_list = {0x0101, 0x0103, platform::kVbeModeListEnd};
  platform::SetVbeAdapter(adapter);
  CallVbe(0x4F00);
  EXPECT_EQ(FarAt(kBlock + 0x0E), adapter.mode_list_ptr);
  EXPECT_EQ(platform::Peek16(FarPtr{0x9000, 0xFFFE}), 0x0101);
  EXPECT_EQ(platform::Peek16(FarPtr{0x9000, 0x0000}), 0x0103);
  EXPECT_EQ(platform::Peek16(FarPtr{0x9000, 0x0002}), platform::kVbeModeListEnd);
  EXPECT_EQ(platform::Peek16(FarPtr{0xA000, 0x0FFE}), 0) << "nothing past the segment's end";
}

TEST_F(VbeBiosTest, FunctionsItDoesNotModelLeaveTheRegistersAlone) {
  for (uint16_t ax : {uint16_t{0x4F02}, uint16_t{0x4F05}, uint16_t{0x4F0A}}) {
    SCOPED_TRACE(ax);
    const platform::Registers regs = CallVbe(ax, 0x0150);
    // AX unchanged is how a caller recognises a missing function, since a supported one returns
    // 4Fh in AL.
    EXPECT_EQ(regs.ax, ax);
    EXPECT_EQ(regs.bx, 0);
    EXPECT_EQ(BlockByte(0x00), kUntouched);
  }
}

TEST_F(VbeBiosTest, AMachineResetBringsBackTheDefaultAdapter) {
  // Version and status both differ from the default adapter, so the checks after the reset would
  // fail if this one survived it.
  platform::VbeAdapter adapter;
  adapter.version_major = 1;
  adapter.info_status = std::nullopt;
  platform::SetVbeAdapter(adapter);
  testsupport::ResetAll();
  EXPECT_EQ(CallVbe(0x4F00).ax, platform::kVbeSuccess);
  EXPECT_EQ(BlockByte(0x05), 2);
  std::vector<uint16_t> expected = platform::DefaultVbeAdapter().mode_list;
  expected.pop_back();  // the end marker
  EXPECT_EQ(ListAt(FarAt(kBlock + 0x0E)), expected);
}

}  // namespace
