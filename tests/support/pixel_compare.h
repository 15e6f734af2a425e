#pragma once
// Screen comparisons that name the count of differing pixels and the first one, and
// leave the actual and expected pictures beside the test log when they differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/render.h"

namespace testsupport {

// 320x200 palette indices, row-major.
::testing::AssertionResult SameIndexFrame(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                          const std::string& label);
// RGB pictures of any size.
::testing::AssertionResult SameRgbImage(const frontends::RgbImage& actual, const frontends::RgbImage& expected,
                                        const std::string& label);

}  // namespace testsupport
