#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "viewer_fixture.h"

namespace {

using viewer::Viewer;
using viewertest::ViewerTest;

class MainLoopTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    Viewer.PosX = Viewer.PosY = 10;
    Viewer.VelX = Viewer.VelY = 1;
  }
};

TEST_F(MainLoopTest, WithoutKeysEveryPassDrawsAFrameAndLastKeyStaysZero) {
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.PosX, 15);
  EXPECT_EQ(Viewer.LastKey, 0);
}

TEST_F(MainLoopTest, AKeyOtherThanTheThreeIsStoredAndOtherwiseIgnored) {
  platform::PushKey('x', 0x2D);
  EXPECT_TRUE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.LastKey, 'x');
  EXPECT_EQ(Viewer.PosX, 11);
  EXPECT_TRUE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.LastKey, 'x');
}

TEST_F(MainLoopTest, SpaceReseedsAndTheSamePassStillMovesOneStep) {
  // From a place no re-seed can give, one step of the old motion would stay far off.
  Viewer.PosX = Viewer.PosY = -100;
  platform::PushKey(' ', 0x39);
  EXPECT_TRUE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.LastKey, console::KeySpace);
  // The re-seed puts the picture in 0..149 and the frame moves it one step.
  EXPECT_GE(Viewer.PosX, -1);
  EXPECT_LE(Viewer.PosX, 150);
  EXPECT_GE(Viewer.PosY, -1);
  EXPECT_LE(Viewer.PosY, 150);
}

TEST_F(MainLoopTest, KeysTypedAheadAreHandledOnePerPassInOrder) {
  platform::PushKey('a', 0x1E);
  platform::PushKey('b', 0x30);
  platform::PushKey(0x1B, 0x01);
  EXPECT_TRUE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.LastKey, 'a');
  EXPECT_TRUE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.LastKey, 'b');
  EXPECT_FALSE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.LastKey, console::KeyEsc);
  EXPECT_EQ(Viewer.PosX, 13);
}

TEST_F(MainLoopTest, ThePassThatReadsEscStillDrawsAndPresentsItsFrame) {
  platform::PushKey(0x1B, 0x01);
  const uint8_t before = platform::GraphicsPlane()[0];
  EXPECT_FALSE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.PosX, 11);
  EXPECT_NE(platform::GraphicsPlane()[0], before);  // Darkest now fills the top-left corner
  EXPECT_EQ(platform::GraphicsPlane()[0], Viewer.Darkest);
}

TEST_F(MainLoopTest, ACharacterKeyOfCodeBBhOpensTheHelpScreenLikeF1) {
  platform::PushKey(0xBB, 0x00);  // Alt+187 on the keypad
  platform::PushKey(0x1B, 0x01);  // closes the help screen, and only that
  EXPECT_TRUE(viewer::RunMainLoopPass());
  EXPECT_EQ(Viewer.LastKey, console::KeyF1);
  EXPECT_EQ(platform::KeysWaiting(), 0u);
  EXPECT_EQ(Viewer.PosX, 11);  // the motion went on one step after the help screen
}

TEST_F(MainLoopTest, ShutDownReturnsToTextModeAndGivesTheBuffersBack) {
  const uint32_t before = platform::MemAvail();
  viewer::ShutDownViewer();
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  EXPECT_EQ(platform::MemAvail(), before + 64000 + 64000 + Viewer.SpritePixelCount);
  EXPECT_EQ(platform::MaxAvail(), platform::HeapSize());  // all three released whole
}

TEST_F(MainLoopTest, TheLoopEndsOnlyAtEsc) {
  platform::PushKey(' ', 0x39);
  platform::PushKey('q', 0x10);
  platform::PushKey(0x1B, 0x01);
  viewer::RunMainLoop();
  EXPECT_EQ(Viewer.LastKey, console::KeyEsc);
  EXPECT_EQ(platform::KeysWaiting(), 0u);
}

// A pasted text or a held key outruns the loop, which reads one key per frame: the
// queue keeps what the BIOS keeps, so an Esc typed after the burst waits behind at
// most that many keys, not behind the whole burst.
TEST_F(MainLoopTest, EscTypedAfterABurstOfTenThousandKeysEndsTheLoopWithinASecond) {
  constexpr uint64_t kBurstAt = 1, kEscAt = 2, kRefreshesPerSecond = 70;
  bool esc_queued = false;
  testsupport::ScriptedHost host;
  host.close_at = kEscAt + 100'000;
  host.on_refresh = [&](uint64_t refresh) {
    if (refresh == kBurstAt) {
      for (int i = 0; i < 10'000; ++i) platform::PushKey('x', 0x2D);
    }
    if (refresh == kEscAt) esc_queued = platform::PushKey(0x1B, 0x01);
  };
  testsupport::InstallScriptedHost(host);
  EXPECT_EQ(testsupport::RunAsProgram([] { viewer::RunMainLoop(); }), 0);
  EXPECT_TRUE(esc_queued);
  EXPECT_EQ(Viewer.LastKey, console::KeyEsc);
  EXPECT_LE(testsupport::RefreshIndex(), kEscAt + kRefreshesPerSecond);
}

struct KeyRow {
  uint8_t character, scan;
  console::KeyCode code;
};

TEST(KeyboardTest, CharacterKeysGiveTheirCodeAndOthersTheirScanCodeWithBit7) {
  const KeyRow rows[] = {
      {0x20, 0x39, console::KeySpace}, {0x1B, 0x01, console::KeyEsc},  {0x0D, 0x1C, console::KeyEnter},
      {0x08, 0x0E, console::KeyBackspace}, {0x09, 0x0F, console::KeyTab}, {0x00, 0x3B, console::KeyF1},
      {0x00, 0x44, console::KeyF10},   {0x00, 0x53, console::KeyDel},  {0x00, 0x47, console::KeyHome},
      {0x08, 0x23, 0x08 /* Ctrl+H */}, {0x82, 0x12, 0x82 /* é */},    {0xBB, 0x00, console::KeyF1 /* Alt+187 */},
      {0x00, 0x84, 0x84 /* Ctrl+PgUp keeps bit 7 */},
  };
  testsupport::ResetAll();
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(row.character) << "/" << int(row.scan));
    EXPECT_FALSE(console::KeyPressed());
    platform::PushKey(row.character, row.scan);
    EXPECT_TRUE(console::KeyPressed());
    EXPECT_EQ(console::ReadKey(), row.code);
  }
  EXPECT_FALSE(console::KeyPressed());
}

}  // namespace
