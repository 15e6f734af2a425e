/*
 * Turns the display state into 32-bit pixels and fits them to a destination. Graphics go through a
 * 256-entry colour table, rebuilt when the DAC changes, while text is first captured as a
 * TextView, so that two views can be compared and just the differing cells redrawn. The scaling
 * half works out a 4:3 rectangle, a whole upscale factor and one map per axis, which ScaleSharp
 * then applies. Pitches are counted in pixels, not bytes, throughout.
 */
#include "frontends/argb_scanout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "frontends/render.h"

namespace frontends {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint8_t kCursorDisable = 0x20;
constexpr uint8_t kScanLineMask = 0x1F;
constexpr uint8_t kBlinkBit = 0x80;

constexpr uint32_t Argb(uint8_t r, uint8_t g, uint8_t b) {
  return kOpaque | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

uint32_t TextColour(int index) {
  const uint8_t* c = kTextColours[index];
  return Argb(c[0], c[1], c[2]);
}

// Cells are character and attribute pairs, so the odd bytes are the ones tested.
bool AnyBlinkingCell(const uint8_t* cells) {
  for (int i = 0; i < kTextCells; ++i) {
    if (cells[i * 2 + 1] & kBlinkBit) return true;
  }
  return false;
}

void DrawCell(uint8_t ch, uint8_t attr, bool blink_on, const CursorRows* cursor, uint32_t* out,
              int pitch_pixels) {
  uint8_t dots[kTextCellHeight][kTextCellWidth];
  GlyphDots(ch, dots);
  const uint32_t fg = TextColour(attr & 0x0F);
  // Bit 7 is the blink flag, which leaves three bits for the background: attribute 0x9E is colour
  // 14 on colour 1, blinking.
  const uint32_t bg = TextColour((attr >> 4) & 0x07);
  const bool hidden = (attr & kBlinkBit) && !blink_on;
  for (int y = 0; y < kTextCellHeight; ++y) {
    const bool cursor_line = cursor && y >= cursor->first && y <= cursor->last;
    uint32_t* row = out + y * pitch_pixels;
    for (int x = 0; x < kTextCellWidth; ++x) {
      // The condition groups as (cursor_line || (dot && !hidden)) ? fg : bg, so the cursor lines
      // stay solid even while a blinking character is in its off phase.
      row[x] = cursor_line || (dots[y][x] && !hidden) ? fg : bg;
    }
  }
}

}  // namespace

PixelLut DacLut(const platform::DacState& dac) {
  PixelLut lut{};
  for (int i = 0; i < 256; ++i) {
    // The mask applies to the index, not the colour: with a mask of 0x0F, pixel 0x13 shows entry
    // 3.
    const uint8_t* entry = dac.rgb[i & dac.pixel_mask];
    lut[i] = Argb(platform::Widen6(entry[0]), platform::Widen6(entry[1]), platform::Widen6(entry[2]));
  }
  return lut;
}

void ConvertGraphics(const uint8_t* plane, const PixelLut& lut, uint32_t* out, int pitch_pixels) {
  for (int y = 0; y < kGraphicsHeight; ++y) {
    const uint8_t* src = plane + y * kGraphicsWidth;
    uint32_t* dst = out + y * pitch_pixels;
    for (int x = 0; x < kGraphicsWidth; ++x) dst[x] = lut[src[x]];
  }
}

// The DAC and the plane are checked apart, so a palette change alone rebuilds the table without
// copying the plane. The table is kept while the generation stands, even under force; a caller
// that switches to another to_pixel must clear shown.valid first.
bool UpdateShownGraphics(ShownGraphics& shown, bool force, uint32_t* out, int pitch_pixels,
                         uint32_t (*to_pixel)(uint32_t argb)) {
  const uint8_t* plane = platform::GraphicsPlane();
  const bool dac_changed = !shown.valid || platform::DacGeneration() != shown.dac_generation;
  const bool pixels_changed = !shown.valid || std::memcmp(plane, shown.plane.data(), kGraphicsBytes) != 0;
  if (!force && !dac_changed && !pixels_changed) return false;
  if (dac_changed) {
    shown.lut = DacLut(platform::Dac());
    if (to_pixel) {
      for (uint32_t& entry : shown.lut) entry = to_pixel(entry);
    }
    shown.dac_generation = platform::DacGeneration();
  }
  if (pixels_changed) std::memcpy(shown.plane.data(), plane, kGraphicsBytes);
  shown.valid = true;
  // Converts from the saved copy, so what is drawn is exactly what the next call compares against.
  ConvertGraphics(shown.plane.data(), shown.lut, out, pitch_pixels);
  return true;
}

CursorRows CursorRowsOf(uint8_t start_register, uint8_t end_register) {
  CursorRows rows;
  rows.first = start_register & kScanLineMask;
  rows.last = std::min<int>(end_register & kScanLineMask, kTextCellHeight - 1);
  rows.shown = !(start_register & kCursorDisable) && rows.first <= (end_register & kScanLineMask) &&
               rows.first < kTextCellHeight;
  // Hidden cursors all get the same rows, whatever the registers held, so they compare equal.
  if (!rows.shown) rows.first = rows.last = 0;
  return rows;
}

bool TextView::operator==(const TextView& other) const {
  return cursor_location == other.cursor_location && cursor.shown == other.cursor.shown &&
         cursor.first == other.cursor.first && cursor.last == other.cursor.last &&
         cursor_phase_on == other.cursor_phase_on && blink_phase_on == other.blink_phase_on &&
         std::memcmp(cells.data(), other.cells.data(), cells.size()) == 0;
}

TextView MakeTextView(const uint8_t* cells, uint16_t cursor_location, uint8_t start_register,
                      uint8_t end_register, uint64_t refresh_index) {
  TextView view;
  std::memcpy(view.cells.data(), cells, view.cells.size());
  view.cursor = CursorRowsOf(start_register, end_register);
  // A location past the last cell hides the cursor, which also keeps TextDamage from touching a
  // cell off the screen.
  if (cursor_location >= kTextCells) view.cursor = {};
  // Zeroed while hidden, so that moving an invisible cursor does not count as a change.
  view.cursor_location = view.cursor.shown ? cursor_location : 0;
  // Refreshes 0 to 7 show the cursor and 8 to 15 hide it; the character phase below works alike in
  // steps of 16.
  view.cursor_phase_on = view.cursor.shown && (refresh_index / kCursorBlinkRefreshes) % 2 == 0;
  view.blink_phase_on = AnyBlinkingCell(cells) && (refresh_index / kCharacterBlinkRefreshes) % 2 == 0;
  return view;
}

void DrawText(const TextView& view, uint32_t* out, int pitch_pixels, const Rect* area) {
  const bool cursor_visible = view.cursor.shown && view.cursor_phase_on;
  for (int cell = 0; cell < kTextCells; ++cell) {
    const int x0 = (cell % kTextColumns) * kTextCellWidth;
    const int y0 = (cell / kTextColumns) * kTextCellHeight;
    // Edges are half-open, so a cell that merely touches the area is skipped. A cell that overlaps
    // it is drawn whole, and pixels just outside the area may be written too.
    if (area && (x0 + kTextCellWidth <= area->x || x0 >= area->x + area->w || y0 + kTextCellHeight <= area->y ||
                 y0 >= area->y + area->h)) {
      continue;
    }
    const CursorRows* cursor = cursor_visible && cell == view.cursor_location ? &view.cursor : nullptr;
    DrawCell(view.cells[cell * 2], view.cells[cell * 2 + 1], view.blink_phase_on, cursor,
             out + y0 * pitch_pixels + x0, pitch_pixels);
  }
}

// For 1920x1080, 1920*3 exceeds 1080*4, so the height limits: 1440x1080 at x = 240. An empty
// window gives an empty rectangle. The products are 64-bit so that large sizes cannot overflow.
Rect AspectRect(int width, int height) {
  Rect r;
  if (width <= 0 || height <= 0) return r;
  if (static_cast<int64_t>(width) * kAspectHeight > static_cast<int64_t>(height) * kAspectWidth) {
    r.h = height;
    r.w = static_cast<int>(static_cast<int64_t>(height) * kAspectWidth / kAspectHeight);
  } else {
    r.w = width;
    r.h = static_cast<int>(static_cast<int64_t>(width) * kAspectHeight / kAspectWidth);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

int UpscaleFactor(int source_size, int dest_size, int max_factor) {
  if (source_size <= 0 || dest_size <= 0) return 1;
  // Rounds up: 320 pixels shown on 1440 need factor 5, as 4 would leave the linear stage
  // enlarging. The inner max keeps the upper bound from falling below 1, which std::clamp
  // requires.
  return std::clamp((dest_size + source_size - 1) / source_size, 1, std::max(1, max_factor));
}

Size ScaledSize(int source_width, int source_height, const Rect& dest, int max_texture_size) {
  const int limit = max_texture_size > 0 ? max_texture_size : kMaxUpscale * std::max(source_width, source_height);
  const int fx = UpscaleFactor(source_width, dest.w, std::min(kMaxUpscale, limit / source_width));
  const int fy = UpscaleFactor(source_height, dest.h, std::min(kMaxUpscale, limit / source_height));
  return {source_width * fx, source_height * fy};
}

AxisMap SharpAxis(int source_size, int factor, int dest_size) {
  AxisMap map;
  map.first.resize(static_cast<size_t>(std::max(dest_size, 0)));
  map.weight.resize(map.first.size());
  const int upscaled = source_size * factor;
  for (int d = 0; d < dest_size; ++d) {
    // Centre of destination pixel d on the upscaled picture, in its texels.
    const double u = std::max(0.0, (d + 0.5) * upscaled / dest_size - 0.5);
    // Source 2, factor 2, destination 3: the centres fall at texels 0.17, 1.5 and 2.83. The first
    // and last lie between two copies of one source pixel and stay pure; the middle one straddles
    // pixels 0 and 1 and gets weight 128.
    const int texel = std::min(static_cast<int>(u), upscaled - 1);
    const int a = texel / factor;
    const int b = std::min(texel + 1, upscaled - 1) / factor;
    map.first[d] = a;
    // Rounding can reach 256, meaning the next pixel alone, which is why the weight does not fit
    // in 8 bits.
    map.weight[d] = a == b ? 0 : static_cast<uint16_t>((u - texel) * 256.0 + 0.5);
  }
  return map;
}

namespace {

// a and b mixed with w/256 of b, two channels at a time.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  if (w == 0) return a;
  // Red and blue sit 16 bits apart, and the weights add up to 256, so each product stays within
  // its own 16 bits and neither channel spills into the other.
  const uint32_t rb = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * (256 - w) + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return kOpaque | rb | g;
}

}  // namespace

void ScaleSharp(const uint32_t* pixels, int width, int height, const AxisMap& xs, const AxisMap& ys,
                const Rect& region, uint32_t* out, int pitch_pixels) {
  if (region.w <= 0 || region.h <= 0) return;
  // Each source row is scaled across once, into one of two rows kept by parity
  // (a destination row needs a row and the next); a destination row that maps
  // like the one above it is a copy of it.
  static std::vector<uint32_t> across;
  // The buffer is static and reused by later calls, so two calls must not run at the same time.
  across.resize(2 * static_cast<size_t>(region.w));
  // Starts empty on each call, because rows left from an earlier picture or region would be wrong
  // here.
  int held[2] = {-1, -1};
  auto scaled_row = [&](int row) -> const uint32_t* {
    // Neighbouring rows differ in parity, so fetching row + 1 never overwrites the row that the
    // caller still holds.
    uint32_t* line = across.data() + static_cast<size_t>(row & 1) * region.w;
    if (held[row & 1] == row) return line;
    held[row & 1] = row;
    const uint32_t* src = pixels + static_cast<std::ptrdiff_t>(row) * width;
    for (int x = region.x; x < region.x + region.w; ++x) {
      const int col = xs.first[x];
      line[x - region.x] = Mix(src[col], src[std::min(col + 1, width - 1)], xs.weight[x]);
    }
    return line;
  };
  const size_t row_bytes = static_cast<size_t>(region.w) * sizeof(uint32_t);
  for (int y = region.y; y < region.y + region.h; ++y) {
    // out is the destination's origin, so the region's offset is added here; both maps must reach
    // the region's far edges.
    uint32_t* dst = out + static_cast<std::ptrdiff_t>(y) * pitch_pixels + region.x;
    const int row = ys.first[y];
    const uint32_t wy = ys.weight[y];
    // The first row of the region is excluded, since the row above it was not written by this
    // call.
    if (y > region.y && row == ys.first[y - 1] && wy == ys.weight[y - 1]) {
      std::memcpy(dst, dst - pitch_pixels, row_bytes);
      continue;
    }
    const uint32_t* a = scaled_row(row);
    if (wy == 0) {
      std::memcpy(dst, a, row_bytes);
      continue;
    }
    // On the last source row this is the same row again, served from the buffer.
    const uint32_t* b = scaled_row(std::min(row + 1, height - 1));
    for (int x = 0; x < region.w; ++x) dst[x] = Mix(a[x], b[x], wy);
  }
}

Rect TextDamage(const TextView& before, const TextView& after) {
  // A phase flip can alter blinking cells anywhere, so the whole picture is returned without
  // looking for them.
  if (before.blink_phase_on != after.blink_phase_on) return {0, 0, kTextWidth, kTextHeight};
  int first = kTextCells, last = -1;
  auto touch = [&](int cell) {
    first = std::min(first, cell);
    last = std::max(last, cell);
  };
  for (int cell = 0; cell < kTextCells; ++cell) {
    if (std::memcmp(&before.cells[cell * 2], &after.cells[cell * 2], 2) != 0) touch(cell);
  }
  const bool cursor_same = before.cursor_location == after.cursor_location &&
                           before.cursor.shown == after.cursor.shown && before.cursor.first == after.cursor.first &&
                           before.cursor.last == after.cursor.last && before.cursor_phase_on == after.cursor_phase_on;
  // Both the old and the new cell are touched: one has to lose the cursor, the other to gain it.
  if (!cursor_same) {
    if (before.cursor.shown) touch(before.cursor_location);
    if (after.cursor.shown) touch(after.cursor_location);
  }
  if (last < 0) return {};
  const int first_row = first / kTextColumns, last_row = last / kTextColumns;
  // Changes on several rows widen to full rows. Within one row the span stays tight: cells 85 and
  // 90 give x = 45, y = 16, 54 wide, 16 high.
  if (first_row != last_row) {
    return {0, first_row * kTextCellHeight, kTextWidth, (last_row - first_row + 1) * kTextCellHeight};
  }
  const int x0 = (first % kTextColumns) * kTextCellWidth;
  return {x0, first_row * kTextCellHeight, (last - first + 1) * kTextCellWidth, kTextCellHeight};
}

// The near edges round down and the far edges up, then the margin is added. Text pixels {45, 16,
// 54, 16} of 720x400 on 1440x1080 become {88, 41, 112, 48}.
Rect DestDamage(const Rect& source, int source_width, int source_height, const Rect& dest) {
  if (source.w <= 0 || source.h <= 0 || dest.w <= 0 || dest.h <= 0) return {};
  constexpr int kFilterMargin = 2;
  const int x0 = std::max(0, static_cast<int>(int64_t{source.x} * dest.w / source_width) - kFilterMargin);
  const int y0 = std::max(0, static_cast<int>(int64_t{source.y} * dest.h / source_height) - kFilterMargin);
  const int x1 = std::min(
      dest.w, static_cast<int>((int64_t{source.x + source.w} * dest.w + source_width - 1) / source_width) + kFilterMargin);
  const int y1 = std::min(dest.h, static_cast<int>((int64_t{source.y + source.h} * dest.h + source_height - 1) /
                                                   source_height) +
                                      kFilterMargin);
  return {x0, y0, x1 - x0, y1 - y0};
}

int WindowScale(int usable_width, int usable_height) {
  constexpr int kBaseWidth = 320, kBaseHeight = 240;
  const int by_width = usable_width * 9 / 10 / kBaseWidth;
  const int by_height = usable_height * 9 / 10 / kBaseHeight;
  // A usable 1920x1080 allows 5 across and 4 down, so the window scale is 4.
  return std::max(1, std::min(by_width, by_height));
}

}  // namespace frontends
