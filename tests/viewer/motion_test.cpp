/*
 * Checks how the viewer moves its picture, composes a frame and seeds the motion from the clock.
 * The MotionTest cases put a position and velocity into the global Viewer, call DrawFrame, then
 * read back that state, the screen bytes or both. DrawFrame steps before it draws, so a test that
 * wants a given placement starts one step short of it. The ReseedTest cases use no fixture: they
 * call ResetAll with a time of day and then ReseedMotion, in that order, because the clock decides
 * the result.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <tuple>

#include "platform/display.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer_fixture.h"

namespace {

using viewer::Viewer;
using viewertest::ViewerTest;

using MotionTest = ViewerTest;

// A velocity flips only at a bound and only when it points outward, and the step then uses the new
// velocity: 150 with +1 shows 149 with -1. The row of 150 with -1 covers the other half, since a
// flip on position alone would send it to 151.
TEST_F(MotionTest, TheBounceTurnsBeforeTheMoveAtBothBounds) {
  struct Row {
    int16_t pos;
    int8_t vel;
    int16_t shown;
    int8_t vel_after;
  } rows[] = {
      {149, 1, 150, 1}, {150, 1, 149, -1}, {-149, -1, -150, -1}, {-150, -1, -149, 1}, {0, -1, -1, -1}, {150, -1, 149, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.pos << " moving " << int(row.vel));
    // Each row runs once per axis while the other axis starts at 0 with +1, far from its bounds,
    // so only the axis under test can turn.
    for (int axis = 0; axis < 2; ++axis) {
      Viewer.PosX = axis == 0 ? row.pos : 0;
      Viewer.PosY = axis == 1 ? row.pos : 0;
      Viewer.VelX = axis == 0 ? row.vel : 1;
      Viewer.VelY = axis == 1 ? row.vel : 1;
      viewer::DrawFrame();
      EXPECT_EQ(axis == 0 ? Viewer.PosX : Viewer.PosY, row.shown);
      EXPECT_EQ(axis == 0 ? Viewer.VelX : Viewer.VelY, row.vel_after);
    }
  }
}

TEST_F(MotionTest, TheComposedFrameShowsThePictureAtItsOffsetOverTheDarkestColour) {
  // Positions after the step of DrawFrame: the worked placements.
  const std::tuple<int16_t, int16_t> placements[] = {{0, 0}, {10, -20}, {-30, 40}, {150, 150}, {-150, -150}};
  for (auto [px, py] : placements) {
    SCOPED_TRACE(testing::Message() << "at " << px << ", " << py);
    Viewer.PosX = static_cast<int16_t>(px - 1);
    Viewer.PosY = static_cast<int16_t>(py - 1);
    Viewer.VelX = 1;
    Viewer.VelY = 1;
    // The usual start one below would be -151, outside the range, so this placement is reached
    // from -149 moving down.
    if (px == -150) {
      Viewer.PosX = Viewer.PosY = -149;
      Viewer.VelX = Viewer.VelY = -1;
    }
    viewer::DrawFrame();
    ASSERT_EQ(Viewer.PosX, px);
    ASSERT_EQ(Viewer.PosY, py);
    EXPECT_TRUE(testsupport::SameIndexFrame(Screen(), ExpectedFrame(px, py), "placement"));
  }
}

// The picture's bytes run from 1 to 200 and the sprite's are 0xE0 and 0xF0, so a Darkest of 0xD0
// (208) could only come from uncovered background.
TEST_F(MotionTest, AtTheOriginNoBackgroundShows) {
  Viewer.PosX = Viewer.PosY = -1;
  Viewer.VelX = Viewer.VelY = 1;
  viewer::DrawFrame();
  const auto screen = Screen();
  for (uint8_t p : screen) ASSERT_NE(p, Viewer.Darkest);
}

TEST_F(MotionTest, TheSpriteLeavesItsTransparentPixelsAlone) {
  Viewer.PosX = Viewer.PosY = -1;
  Viewer.VelX = Viewer.VelY = 1;
  viewer::DrawFrame();
  const auto screen = Screen();
  // The fixture's 4 by 3 sprite sits at 319 - 4 = 315 and 199 - 3 = 196, so it covers columns 315
  // to 318 and rows 196 to 198.
  const int x = Viewer.SpriteX, y = Viewer.SpriteY;
  EXPECT_EQ(x, 315);
  EXPECT_EQ(y, 196);
  EXPECT_EQ(screen[y * 320 + x], viewertest::PicturePixel(x, y));  // index 0: the picture shows
  EXPECT_EQ(screen[y * 320 + x + 1], 0xF0);
  EXPECT_EQ(screen[(y + 1) * 320 + x], 0xE0);
  EXPECT_EQ(screen[(y + 2) * 320 + x + 2], 0xF0);
  EXPECT_EQ(screen[199 * 320 + 319], viewertest::PicturePixel(319, 199));  // one pixel clear of the corner
}

TEST_F(MotionTest, ADarkestOfZeroHidesTheSpritesDarkPixels) {
  // After recolouring, dark sprite pixels hold Darkest; when that is 0 they are transparent.
  viewer::ViewerState& v = Viewer;
  v.Darkest = 0;
  SetSprite(2, 1, {0, 0xF0});
  // The background is 0 here too, so the sprite has to lie over the picture for a skipped pixel to
  // differ from a drawn 0. Its first pixel is at (317, 198), over picture pixel (169, 50), whose
  // value is 158.
  v.PosX = v.PosY = 149;
  v.VelX = v.VelY = -1;
  viewer::DrawFrame();  // at (148, 148): the sprite lies over the picture
  const auto screen = Screen();
  EXPECT_EQ(screen[v.SpriteY * 320 + v.SpriteX], viewertest::PicturePixel(v.SpriteX - 148, v.SpriteY - 148));
  EXPECT_EQ(screen[v.SpriteY * 320 + v.SpriteX + 1], 0xF0);
}

// A buffer whose bytes run past the end of its segment wraps to the segment's
// start, as far pointers do: the picture, the sprite and the back buffer alike.
TEST_F(MotionTest, BuffersThatCrossTheirSegmentsEndWrapInsideIt) {
  viewer::ViewerState& v = Viewer;
  struct Case {
    const char* label;
    platform::FarPtr* buffer;
    uint16_t offset;
    uint32_t size;
  };
  // Each offset puts the segment's end inside the buffer: the picture has its last 2560 bytes
  // wrapped, the 12-byte sprite splits 6 and 6, and the back buffer wraps after 32768 bytes.
  const Case cases[] = {
      {"the picture", &v.PictureBuffer, 0x1000, 64000},
      {"the sprite", &v.SpriteBuffer, 0xFFFA, v.SpritePixelCount},
      {"the back buffer", &v.BackBuffer, 0x8000, 64000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A whole segment inside one heap block.
    constexpr uint32_t kBlockBytes = 0x10000 + 16;
    const platform::FarPtr block = platform::GetMem(kBlockBytes);
    // One segment up is 16 bytes further on, which the block's 16 extra bytes pay for, so bytes
    // that wrap to offset 0 still land in this block.
    const platform::FarPtr moved{static_cast<uint16_t>(block.segment + 1), c.offset};
    const platform::FarPtr original = *c.buffer;
    for (uint32_t i = 0; i < c.size; ++i) platform::Poke8(moved + i, platform::Peek8(original + i));
    *c.buffer = moved;
    graphics::SetDrawTarget(v.BackBuffer);
    for (auto [px, py] : {std::pair{0, 0}, std::pair{10, -20}, std::pair{-30, 40}}) {
      SCOPED_TRACE(testing::Message() << "at " << px << ", " << py);
      v.PosX = static_cast<int16_t>(px - 1);
      v.PosY = static_cast<int16_t>(py - 1);
      v.VelX = v.VelY = 1;
      viewer::DrawFrame();
      EXPECT_TRUE(testsupport::SameIndexFrame(Screen(), ExpectedFrame(px, py), c.label));
    }
    *c.buffer = original;
    // The pointer and the draw target go back to the original before the block is freed, so the
    // next case does not draw through freed memory.
    graphics::SetDrawTarget(v.BackBuffer);
    platform::FreeMem(block, kBlockBytes);
  }
}

// On one axis the picture takes 300 steps each way between -150 and 150, so position and velocity
// together return after 600. From 37 moving up that is 113 steps to 150, 300 down and 187 up
// again.
TEST_F(MotionTest, TheMotionRepeatsEvery600Frames) {
  Viewer.PosX = 37;
  Viewer.PosY = -120;
  Viewer.VelX = 1;
  Viewer.VelY = -1;
  const auto start = std::make_tuple(Viewer.PosX, Viewer.PosY, Viewer.VelX, Viewer.VelY);
  for (int i = 0; i < 600; ++i) {
    viewer::DrawFrame();
    ASSERT_LE(std::abs(Viewer.PosX), 150);
    ASSERT_LE(std::abs(Viewer.PosY), 150);
    if (i < 599) {
      ASSERT_NE(std::make_tuple(Viewer.PosX, Viewer.PosY, Viewer.VelX, Viewer.VelY), start) << i;
    }
  }
  EXPECT_EQ(std::make_tuple(Viewer.PosX, Viewer.PosY, Viewer.VelX, Viewer.VelY), start);
}

TEST_F(MotionTest, EachDrawnFrameIsShownByTheNextRefresh) {
  testsupport::ScriptedHost host;
  host.close_at = 100;
  std::vector<uint8_t> first_pixel_at_refresh;
  host.on_refresh = [&](uint64_t) { first_pixel_at_refresh.push_back(platform::GraphicsPlane()[0]); };
  testsupport::InstallScriptedHost(host);
  Viewer.PosX = Viewer.PosY = 0;
  Viewer.VelX = Viewer.VelY = 1;
  // The fifth frame has no refresh yet when the loop ends, hence four recorded bytes for five
  // calls.
  for (int i = 0; i < 5; ++i) viewer::DrawFrame();
  // Frame k (the picture at k, k) is what refresh k shows: Darkest at the corner.
  ASSERT_EQ(first_pixel_at_refresh.size(), 4u);
  // A picture still at (0, 0) would give PicturePixel(0, 0) = 1 instead.
  for (uint8_t p : first_pixel_at_refresh) EXPECT_EQ(p, Viewer.Darkest);
  EXPECT_EQ(testsupport::RefreshIndex(), 4u);
}

TEST(ReseedTest, ReseedingGivesAStartInsideTheRangesWithUnitVelocities) {
  std::set<std::pair<int, int>> directions;
  platform::MachineConfig config;
  for (int h = 0; h < 200; ++h) {
    config.time_of_day = platform::TimeOfDay{static_cast<uint8_t>(h % 24), static_cast<uint8_t>(h % 60),
                                             static_cast<uint8_t>(h * 7 % 60), static_cast<uint8_t>(h % 100)};
    testsupport::ResetAll(config);
    viewer::ReseedMotion();
    ASSERT_GE(Viewer.PosX, 0);
    ASSERT_LE(Viewer.PosX, 149);
    ASSERT_GE(Viewer.PosY, 0);
    ASSERT_LE(Viewer.PosY, 149);
    ASSERT_EQ(std::abs(Viewer.VelX), 1);
    ASSERT_EQ(std::abs(Viewer.VelY), 1);
    directions.insert({Viewer.VelX, Viewer.VelY});
  }
  // Both signs must turn up on both axes, in all four combinations, over the 200 clock settings.
  EXPECT_EQ(directions.size(), 4u);
}

// Six draws in this order: x, y, then each velocity's size (always 1) and sign. The
// size draws use up a number each, so the signs come from the fourth and sixth.
TEST(ReseedTest, TheSixDrawsGiveBothPositionsAndBothVelocities) {
  struct Row {
    platform::TimeOfDay time;
  } rows[] = {{{12, 34, 56, 78}}, {{9, 15, 30, 45}}, {{0, 0, 0, 1}}, {{23, 59, 59, 99}}};
  for (const Row& row : rows) {
    const platform::TimeOfDay& t = row.time;
    SCOPED_TRACE(testing::Message() << int(t.hour) << ":" << int(t.minute) << ":" << int(t.second) << "." << int(t.hundredths));
    // The hour fills the top byte and the hundredths the lowest: 12:34:56.78 gives 0x0C22384E.
    uint32_t seed = (uint32_t{t.hour} << 24) | (uint32_t{t.minute} << 16) | (uint32_t{t.second} << 8) | t.hundredths;
    // Steps the seed modulo 2^32, then scales it to 0..n-1 by keeping the high half of the
    // product. From seed 1 the first two draws of 150 give 4 and 129.
    auto draw = [&seed](uint32_t n) {
      seed = seed * 134775813u + 1u;
      return static_cast<int>((uint64_t{seed} * n) >> 32);
    };
    // Declarators in one declaration are evaluated left to right, so x surely takes the first
    // number and y the second.
    const int x = draw(150), y = draw(150);
    int vx = draw(1) + 1;
    if (draw(2) == 0) vx = -vx;
    int vy = draw(1) + 1;
    if (draw(2) == 0) vy = -vy;

    platform::MachineConfig config;
    config.time_of_day = t;
    testsupport::ResetAll(config);
    viewer::ReseedMotion();
    EXPECT_EQ(std::make_tuple(int{Viewer.PosX}, int{Viewer.PosY}, int{Viewer.VelX}, int{Viewer.VelY}),
              std::make_tuple(x, y, vx, vy));
  }
}

TEST(ReseedTest, TheSameTimeOfDayGivesTheSameMotion) {
  platform::MachineConfig config;
  config.time_of_day = platform::TimeOfDay{9, 15, 30, 45};
  testsupport::ResetAll(config);
  viewer::ReseedMotion();
  const auto first = std::make_tuple(Viewer.PosX, Viewer.PosY, Viewer.VelX, Viewer.VelY);
  // Overwrites the position (x was 48 by the draw rule above), so the second reseed has to write
  // it again to match.
  Viewer.PosX = Viewer.PosY = 0;
  viewer::ReseedMotion();  // no time has passed on the virtual clock
  EXPECT_EQ(std::make_tuple(Viewer.PosX, Viewer.PosY, Viewer.VelX, Viewer.VelY), first);

  testsupport::ResetAll(config);
  viewer::ReseedMotion();
  EXPECT_EQ(std::make_tuple(Viewer.PosX, Viewer.PosY, Viewer.VelX, Viewer.VelY), first);

  // One hundredth more adds 134775813 to the first stepped seed, which moves x from 48 to 52.
  config.time_of_day = platform::TimeOfDay{9, 15, 30, 46};
  testsupport::ResetAll(config);
  viewer::ReseedMotion();
  EXPECT_NE(std::make_tuple(Viewer.PosX, Viewer.PosY, Viewer.VelX, Viewer.VelY), first);
}

}  // namespace
