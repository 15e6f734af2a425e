#pragma once
// The application icon, made from the help sprite: its "F1" key cap on a clear
// square. From 52 pixels up it is the sprite's own cap enlarged by the largest whole
// factor that fits; below that the cap is drawn again at the icon's size, one-pixel
// lines, the letters as large as the face allows, and at the smallest sizes in a
// small hand-drawn "F1" the 8x8 font has no room for.
#include <cstdint>
#include <string>
#include <vector>

namespace pcxtool {

inline constexpr int kIconSize = 64;  // the window's icon and the tool's default
inline constexpr int kMinIconSize = 16;
inline constexpr int kMaxIconSize = 1024;

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4, row-major, alpha 0 or 255
};

// A size x size icon; an empty image for a size outside kMinIconSize..kMaxIconSize.
RgbaImage MakeIcon(const uint8_t* font8x8, int size = kIconSize);

// A phone's home screen wants its icons opaque, and one it may cut to its own
// shape ("maskable"): the cap then lies within the central circle of 40% of the
// size that every such shape keeps. Both on kHomeIconBackground.
enum class HomeIcon { kOpaque, kMaskable };
inline constexpr uint8_t kHomeIconBackground[3] = {0x00, 0x00, 0xAA};  // the text screen's blue
RgbaImage MakeHomeIcon(const uint8_t* font8x8, int size, HomeIcon kind);

// The 64-pixel icon as an SVG document: a rectangle for each run of a colour along
// a row (rows alike share theirs), drawn with crisp edges. It is the theme's
// scalable icon; drawn at 64 pixels it gives MakeIcon's pixels.
std::string MakeIconSvg(const uint8_t* font8x8);

}  // namespace pcxtool
