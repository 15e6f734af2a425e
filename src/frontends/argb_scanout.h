#pragma once
// Scan-out to 32-bit pixels for the window and the web page: the display state as
// pixels (ARGB8888), what decides whether a refresh changed the picture (and
// where), the geometry of a 4:3 picture in a window of any shape, and the
// two-stage scaling done on the CPU when no GPU draws. Pure functions, but for
// UpdateShownGraphics, which reads the display.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace frontends {

inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr int kGraphicsBytes = kGraphicsWidth * kGraphicsHeight;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextCells = kTextColumns * kTextRows;
inline constexpr int kTextWidth = kTextColumns * 9;   // 9-dot cells
inline constexpr int kTextHeight = kTextRows * 16;    // 16 scan lines
// The VGA blinks the cursor every 16 refreshes and blinking characters every 32.
inline constexpr uint64_t kCursorBlinkRefreshes = 8;
inline constexpr uint64_t kCharacterBlinkRefreshes = 16;
// Displayed aspect ratio of both modes (a 4:3 monitor).
inline constexpr int kAspectWidth = 4;
inline constexpr int kAspectHeight = 3;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

using PixelLut = std::array<uint32_t, 256>;

// Pixel index -> ARGB8888 through the DAC and its pixel mask.
PixelLut DacLut(const platform::DacState& dac);
// The 320x200 plane through lut into out (pitch in pixels).
void ConvertGraphics(const uint8_t* plane, const PixelLut& lut, uint32_t* out, int pitch_pixels);

// What the graphics picture on show was made from, so that a refresh that changed
// nothing converts nothing.
struct ShownGraphics {
  bool valid = false;
  uint32_t dac_generation = 0;
  PixelLut lut{};  // the DAC in the front end's pixel format
  std::array<uint8_t, kGraphicsBytes> plane{};
};
// When the display's plane or DAC changed since `shown` took them (or `force`),
// takes them anew and converts the plane into out (pitch in pixels); false when
// nothing was converted. `to_pixel`, when given, turns each ARGB8888 colour of the
// DAC into the front end's format.
bool UpdateShownGraphics(ShownGraphics& shown, bool force, uint32_t* out, int pitch_pixels,
                         uint32_t (*to_pixel)(uint32_t argb) = nullptr);

// The cursor's scan lines in a cell from the CRT controller's start and end
// registers: hidden by bit 5 of the start register or when start > end.
struct CursorRows {
  bool shown = false;
  int first = 0;
  int last = 0;
};
CursorRows CursorRowsOf(uint8_t start_register, uint8_t end_register);

// Everything the text picture depends on. Blink phases that cannot show (no
// visible cursor, no blinking cell) are kept off, so an unchanged screen compares
// equal from one refresh to the next.
struct TextView {
  std::array<uint8_t, kTextCells * 2> cells{};
  uint16_t cursor_location = 0;
  CursorRows cursor;
  bool cursor_phase_on = false;
  bool blink_phase_on = false;
  bool operator==(const TextView& other) const;
};
TextView MakeTextView(const uint8_t* cells, uint16_t cursor_location, uint8_t start_register,
                      uint8_t end_register, uint64_t refresh_index);
// 720x400 pixels into out (pitch in pixels); only the cells that meet `area` (in
// text pixels) when one is given.
void DrawText(const TextView& view, uint32_t* out, int pitch_pixels, const Rect* area = nullptr);

// The largest 4:3 rectangle centred in width x height (letterbox or pillarbox).
Rect AspectRect(int width, int height);
// Whole factor for the nearest-neighbour stage: enough that the linear stage only
// shrinks, at most max_factor.
int UpscaleFactor(int source_size, int dest_size, int max_factor);
// The whole-factor upscale of a source_width x source_height picture for dest,
// each factor at most kMaxUpscale and the result within max_texture_size (0: no
// limit known).
inline constexpr int kMaxUpscale = 8;
struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};
Size ScaledSize(int source_width, int source_height, const Rect& dest, int max_texture_size);
// The same two stages (whole-factor nearest, then linear) done on our side, for a
// display without a GPU: per destination coordinate, the source pixel and the
// weight (0..256) of the next one, as linear filtering of the upscaled picture
// gives them (edges clamped).
struct AxisMap {
  std::vector<int32_t> first;
  std::vector<uint16_t> weight;
};
AxisMap SharpAxis(int source_size, int factor, int dest_size);
// Scales the region (in destination coordinates) of width x height pixels through
// the two maps; out is the destination's top-left pixel.
void ScaleSharp(const uint32_t* pixels, int width, int height, const AxisMap& xs, const AxisMap& ys,
                const Rect& region, uint32_t* out, int pitch_pixels);
// The text pixels (720x400) that differ between two views; empty when none do.
Rect TextDamage(const TextView& before, const TextView& after);
// The destination pixels that a source rectangle reaches through the scaling,
// widened for the filter and kept inside the destination (relative to its origin).
Rect DestDamage(const Rect& source, int source_width, int source_height, const Rect& dest);

// Start-up window: the largest whole multiple of 320x240 that leaves a tenth of
// the usable desktop free, at least 1.
int WindowScale(int usable_width, int usable_height);

}  // namespace frontends
