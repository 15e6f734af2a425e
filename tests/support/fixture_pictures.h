#pragma once
// PCX fixtures for the set-up and end-to-end tests, written with the project's own
// PCX writer.
#include <cstdint>
#include <string>
#include <vector>

#include "pcxtool/pcx_writer.h"

namespace testsupport {

// Palette entries the test picture makes extreme: exactly one white, one black,
// every other entry a distinct colour in between.
inline constexpr uint8_t kTestBrightest = 200;
inline constexpr uint8_t kTestDarkest = 37;

// 320x200 of scattered indices, so a picture shifted by any amount shows.
pcxtool::Picture MakeTestPicture();
// width x height, row-major pixels given (or a pattern of 0, 15 and 8).
pcxtool::Picture MakeSpritePicture(uint32_t width, uint32_t height, std::vector<uint8_t> pixels = {});
// Entry i of a PCX palette (8-bit components) as the DAC holds it (6-bit).
uint8_t Dac6(const pcxtool::Picture& picture, uint8_t index, int component);

bool WritePcx(const std::string& path, const pcxtool::Picture& picture, const pcxtool::HeaderFields& fields = {});

}  // namespace testsupport
