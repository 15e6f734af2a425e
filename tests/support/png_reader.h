#pragma once
// Reads back the PNGs the front ends write: 8-bit RGB, stored deflate blocks, filter
// type 0 on every row. Anything else is refused with a reason.
#include <string>

#include "frontends/render.h"

namespace testsupport {

bool ReadStoredPng(const std::string& path, frontends::RgbImage& image, std::string& error);

}  // namespace testsupport
