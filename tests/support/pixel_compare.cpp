/*
 * Compares two pictures and, on a mismatch, reports how many pixels differ and where the first one
 * is. Both comparisons check the size before reading a pixel, count over the whole picture, and
 * write two PNG files only when pixels differ. Index frames are turned into grey RGB images for
 * those files, so both kinds share KeepBesideLog.
 */
#include "support/pixel_compare.h"

#include <cctype>
#include <sstream>

namespace testsupport {
namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;

// Indices shown as grey levels: enough to see where two frames part.
frontends::RgbImage GreyOfIndices(const std::vector<uint8_t>& indices) {
  frontends::RgbImage image{kFrameWidth, kFrameHeight, {}};
  // The same value three times gives grey: index 200 becomes 200, 200, 200. The image is declared
  // 320x200, so 64000 indices are expected.
  for (uint8_t index : indices) image.rgb.insert(image.rgb.end(), {index, index, index});
  return image;
}

std::string FileSafe(const std::string& label) {
  std::string name = label;
  for (char& c : name) {
    // A label such as "top/left 1" becomes top_left_1. The cast is needed because isalnum accepts
    // no negative values other than EOF.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  }
  return name;
}

void KeepBesideLog(const frontends::RgbImage& actual, const frontends::RgbImage& expected, const std::string& label) {
  // The name has no directory part, so the files go to the working directory.
  const std::string base = FileSafe(label);
  frontends::WritePng(base + ".actual.png", actual);
  frontends::WritePng(base + ".expected.png", expected);
}

}  // namespace

::testing::AssertionResult SameRgbImage(const frontends::RgbImage& actual, const frontends::RgbImage& expected,
                                        const std::string& label) {
  // The loop below indexes actual by the size of expected, so unequal sizes have to end here.
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << label << ": " << actual.width << "x" << actual.height << " instead of "
                                         << expected.width << "x" << expected.height;
  }
  size_t differing = 0, first = 0;
  for (size_t i = 0; i * 3 < expected.rgb.size(); ++i) {
    const bool same = actual.rgb[3 * i] == expected.rgb[3 * i] && actual.rgb[3 * i + 1] == expected.rgb[3 * i + 1] &&
                      actual.rgb[3 * i + 2] == expected.rgb[3 * i + 2];
    // The count goes up only for a differing pixel, and just the first one finds it still 0, so
    // first is set once.
    if (!same && differing++ == 0) first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  KeepBesideLog(actual, expected, label);
  std::ostringstream out;
  // The position counts pixels, not bytes: in a picture 320 wide, 1000 is x 40, y 3.
  out << label << ": " << differing << " pixels differ; first at x " << first % static_cast<size_t>(expected.width)
      << " y " << first / static_cast<size_t>(expected.width) << ": rgb(" << int(actual.rgb[3 * first]) << ","
      << int(actual.rgb[3 * first + 1]) << "," << int(actual.rgb[3 * first + 2]) << ") instead of rgb("
      << int(expected.rgb[3 * first]) << "," << int(expected.rgb[3 * first + 1]) << ","
      << int(expected.rgb[3 * first + 2]) << ")";
  return ::testing::AssertionFailure() << out.str();
}

::testing::AssertionResult SameIndexFrame(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                          const std::string& label) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << label << ": " << actual.size() << " pixels instead of " << expected.size();
  }
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // One element is one pixel here, so the position needs no factor of 3.
    if (actual[i] != expected[i] && differing++ == 0) first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  KeepBesideLog(GreyOfIndices(actual), GreyOfIndices(expected), label);
  return ::testing::AssertionFailure() << label << ": " << differing << " pixels differ; first at x "
                                       << first % kFrameWidth << " y " << first / kFrameWidth << ": "
                                       << int(actual[first]) << " instead of " << int(expected[first]);
}

}  // namespace testsupport
