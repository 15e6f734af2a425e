/*
 * Checks the help page, first its text tables and then the picture and key handling of
 * ShowHelpScreen. The page takes its two colours from Viewer.Brightest and Viewer.Darkest, is
 * drawn into the back buffer, copied to the screen and left there until a key arrives. The
 * expected text and pixels come from a separate model in the test support code. A key must
 * therefore be queued or scripted before each call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/bitmaptext.h"
#include "graphics/vga.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "support/glyph_model.h"
#include "support/machine.h"
#include "support/pixel_compare.h"
#include "viewer/helpscreen.h"
#include "viewer/viewer.h"

namespace {

using testsupport::Cp;
using viewer::Viewer;

// The expected rows are kept in UTF-8 and pass through Cp to become code page 437 bytes. The row
// counts are asserted first because the loops index both tables by the expected size.
TEST(HelpTablesTest, HoldTheirRowsAsCodePage437BytesOfTheStatedLengths) {
  const testsupport::HelpPageText text = testsupport::HelpPageRowsUtf8();
  ASSERT_EQ(viewer::HelpBanner.size(), text.banner.size());
  ASSERT_EQ(viewer::HelpKeyTable.size(), text.key_table.size());
  for (size_t i = 0; i < text.banner.size(); ++i) {
    SCOPED_TRACE("banner row " + std::to_string(i));
    EXPECT_EQ(viewer::HelpBanner[i].size(), 40u);
    EXPECT_EQ(std::string(viewer::HelpBanner[i]), Cp(text.banner[i].c_str()));
  }
  for (size_t i = 0; i < text.key_table.size(); ++i) {
    SCOPED_TRACE("key table row " + std::to_string(i));
    EXPECT_EQ(viewer::HelpKeyTable[i].size(), 39u);
    EXPECT_EQ(std::string(viewer::HelpKeyTable[i]), Cp(text.key_table[i].c_str()));
  }
  EXPECT_EQ(viewer::HelpFooter.size(), 40u);
  EXPECT_EQ(std::string(viewer::HelpFooter), Cp(text.footer[0].c_str()));
  // The drawing characters are the font's own bytes, not a fallback.
  EXPECT_EQ(viewer::HelpBanner[0][4], '\xB0');
  EXPECT_EQ(viewer::HelpKeyTable[6][0], '\xC0');
}

class HelpScreenTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    graphics::InitBitmapText();
    graphics::InitGraphics();
    Viewer.BackBuffer = platform::GetMem(graphics::kFrameBufferBytes);
    graphics::SetDrawTarget(Viewer.BackBuffer);
    graphics::SetGraphicsMode();
    // What the last frame left behind: none of it may show through.
    for (uint16_t i = 0; i < graphics::kFrameBufferBytes; ++i) {
      platform::Poke8(Viewer.BackBuffer + i, static_cast<uint8_t>(i * 7));
    }
  }

  // Returns a copy, so a picture taken here does not change with later drawing.
  static std::vector<uint8_t> Screen() {
    const uint8_t* s = platform::GraphicsPlane();
    return {s, s + graphics::kFrameBufferBytes};
  }
  static std::vector<uint8_t> BackBuffer() {
    std::vector<uint8_t> pixels(graphics::kFrameBufferBytes);
    platform::CopyOut(pixels.data(), Viewer.BackBuffer, graphics::kFrameBufferBytes);
    return pixels;
  }
};

TEST_F(HelpScreenTest, ThePageMatchesTheGlyphsPixelForPixel) {
  struct Colours {
    const char* label;
    uint8_t brightest, darkest;
  };
  // The second case uses colour 0 as the bright one, so code that took index 0 to mean background
  // would fail. Only the first case starts from the fixture's noise; the others draw over the page
  // before them.
  for (const Colours c : {Colours{"bright F0h on dark 10h", 0xF0, 0x10}, Colours{"bright 0 on dark FFh", 0, 0xFF},
                          Colours{"one colour when brightest is darkest", 5, 5}}) {
    SCOPED_TRACE(c.label);
    Viewer.Brightest = c.brightest;
    Viewer.Darkest = c.darkest;
    // The key is queued beforehand, so the call finds it at once and returns.
    platform::PushKey('x', 0x2D);
    viewer::ShowHelpScreen();
    EXPECT_TRUE(testsupport::SameIndexFrame(Screen(), testsupport::ExpectedHelpPage(c.brightest, c.darkest), c.label));
    // Equal buffers show that the page went through the back buffer and was not drawn straight to
    // the screen.
    EXPECT_TRUE(testsupport::SameIndexFrame(BackBuffer(), Screen(), std::string(c.label) + " back buffer"));
  }
}

// Needs no glyph model: with one colour for ink and ground, each pixel must be 0x42, and a
// leftover from the last frame would stand out.
TEST_F(HelpScreenTest, WithBrightestEqualToDarkestThePageIsOneColour) {
  Viewer.Brightest = Viewer.Darkest = 0x42;
  platform::PushKey('x', 0x2D);
  viewer::ShowHelpScreen();
  EXPECT_EQ(Screen(), std::vector<uint8_t>(graphics::kFrameBufferBytes, 0x42));
}

TEST_F(HelpScreenTest, IsShownWithoutWaitingForARetraceAndConsumesExactlyOneKey) {
  Viewer.Brightest = 0x20;
  Viewer.Darkest = 0x30;
  platform::PushKey(0x1B, 0x01);  // Esc only closes the page
  platform::PushKey(' ', 0x39);
  const uint64_t before_ns = platform::ElapsedNs();
  viewer::ShowHelpScreen();
  // The emulated clock has not moved at all, so the call waited neither for a retrace nor for a
  // key.
  EXPECT_EQ(platform::ElapsedNs(), before_ns);
  EXPECT_EQ(platform::RefreshesShown(), 0u);
  EXPECT_EQ(platform::KeysWaiting(), 1u);
  // The page keeps its key to itself; had it stored Esc here, the viewer could act on it
  // afterwards.
  EXPECT_EQ(Viewer.LastKey, 0);
  EXPECT_EQ(Screen()[0], 0x20);  // the banner's bright band
}

TEST_F(HelpScreenTest, WaitsForAKeyWithThePageOnTheScreen) {
  Viewer.Brightest = 0x20;
  Viewer.Darkest = 0x30;
  testsupport::ScriptedHost host;
  // The key comes at the third refresh, so the page has to be complete by the first and still be
  // there at the third.
  host.keys = {{3, 'q', 0x10}};
  std::vector<uint64_t> refreshes_showing_page;
  const std::vector<uint8_t> page = testsupport::ExpectedHelpPage(0x20, 0x30);
  host.on_refresh = [&](uint64_t r) {
    if (Screen() == page) refreshes_showing_page.push_back(r);
  };
  testsupport::InstallScriptedHost(host);
  viewer::ShowHelpScreen();
  EXPECT_EQ(refreshes_showing_page, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(platform::KeysWaiting(), 0u);
}

}  // namespace
