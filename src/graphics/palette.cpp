/*
 * Loads entries into the VGA DAC and finds its brightest or darkest colour by reading all 256
 * entries back through the ports. Both searches share one loop and differ in their starting sum
 * and comparison. Brightness is the unweighted sum of red, green and blue.
 */
#include "graphics/palette.h"

#include "platform/ports.h"

namespace graphics {
namespace {

// Visits 0, 255, 254, ..., 1 and keeps the last entry that ties the best sum, so a
// tie goes to the lowest non-zero index.
template <typename Better>
uint8_t SearchColour(uint8_t start_sum, Better better) {
  platform::Out8(platform::kPortDacPixelMask, 0xFF);
  uint8_t best_index = 0;
  uint8_t best_sum = start_sum;
  for (uint16_t k = 256; k >= 1; --k) {
    // 256 narrows to 0, which is why entry 0 comes first.
    const auto entry = static_cast<uint8_t>(k);
    platform::Out8(platform::kPortDacReadIndex, entry);
    const uint8_t red = platform::In8(platform::kPortDacData);
    const uint8_t green = platform::In8(platform::kPortDacData);
    const uint8_t blue = platform::In8(platform::kPortDacData);
    // Three 6-bit components add up to 189 at most, so the sum fits a byte.
    const auto sum = static_cast<uint8_t>(red + green + blue);
    if (better(sum, best_sum)) {
      best_index = entry;
      best_sum = sum;
    }
  }
  return best_index;
}

}  // namespace

void LoadPalette(const uint8_t* data, uint8_t first, uint16_t count) {
  platform::Out8(platform::kPortDacPixelMask, 0xFF);
  platform::Out8(platform::kPortDacWriteIndex, first);
  // The DAC moves to the next entry after each third byte, so one index write serves the whole
  // block.
  platform::OutBlock8(platform::kPortDacData, data, static_cast<uint16_t>(3 * count));
}

uint8_t BrightestColor() {
  return SearchColour(0, [](uint8_t sum, uint8_t best) { return sum >= best; });
}

uint8_t DarkestColor() {
  return SearchColour(255, [](uint8_t sum, uint8_t best) { return sum <= best; });
}

}  // namespace graphics
