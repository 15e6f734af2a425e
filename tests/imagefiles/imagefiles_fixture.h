#pragma once
// A machine at power-on whose current directory is a fresh temporary directory, with
// helpers to write picture files there, run the image-file modules as the program
// runs them, and read the fatal report off the text screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "pcxtool/pcx_writer.h"
#include "platform/display.h"
#include "platform/dosfile.h"
#include "platform/heap.h"
#include "platform/memory.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace imagefiles_test {

inline constexpr uint8_t kReportHeadingAttr = 0x0C;
inline constexpr uint8_t kReportMarkerAttr = 0x0F;
inline constexpr uint8_t kReportDetailAttr = 0x0D;

// Distinct components per entry, so a shifted or swapped palette shows.
inline std::array<uint8_t, 768> TestPalette() {
  std::array<uint8_t, 768> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<uint8_t>(i);
    palette[i * 3 + 1] = static_cast<uint8_t>(255 - i);
    palette[i * 3 + 2] = static_cast<uint8_t>(i * 7 + 3);
  }
  return palette;
}

// True when the DAC holds palette shifted to 6 bits.
inline ::testing::AssertionResult DacHolds(const std::array<uint8_t, 768>& palette) {
  const platform::DacState& dac = platform::Dac();
  for (int i = 0; i < 768; ++i) {
    const uint8_t expected = static_cast<uint8_t>(palette[i] >> 2);
    if (dac.rgb[i / 3][i % 3] != expected) {
      return ::testing::AssertionFailure() << "DAC entry " << i / 3 << " component " << i % 3 << " is "
                                           << int(dac.rgb[i / 3][i % 3]) << ", expected " << int(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// A header for a picture of width x height, 8 bits in one plane.
inline pcxtool::HeaderFields HeaderFor(uint32_t width, uint32_t height) {
  pcxtool::HeaderFields h;
  h.xmax = static_cast<uint16_t>(width - 1);
  h.ymax = static_cast<uint16_t>(height - 1);
  h.bytes_per_line = static_cast<uint16_t>(width + (width & 1));
  h.override_xmax = h.override_ymax = h.override_bytes_per_line = true;
  return h;
}

inline std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

class ImageFilesTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    testsupport::MachineTest::SetUp();
    ASSERT_FALSE(dir_.path().empty());
    dir_.Enter();
  }
  // The files a test left open are closed before their folder goes: Windows
  // removes no folder while a file in it is open.
  void TearDown() override {
    platform::ResetFiles();
    testsupport::MachineTest::TearDown();
  }

  // Resets the machine with a heap of heap_bytes, as at power-on.
  void ResetWithHeap(uint32_t heap_bytes) {
    platform::MachineConfig config;
    config.heap_bytes = heap_bytes;
    testsupport::ResetAll(config);
  }

  void Write(const std::string& name_utf8, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(pcxtool::WriteFile(dir_.File(name_utf8), bytes)) << name_utf8;
  }

  // Runs fn after the start-up steps the image-file modules rely on; the exit code.
  static int Run(const std::function<void()>& fn) {
    return testsupport::RunAsProgram([&] {
      console::InitTextConsole();
      errors::InitErrorReport();
      fn();
    });
  }

  // A heap block of size bytes followed by a guard block of 256 bytes of 5Ah.
  platform::FarPtr GuardedBuffer(uint32_t size, uint8_t fill = 0xEE) {
    const platform::FarPtr block = platform::GetMem(size);
    guard_ = platform::GetMem(kGuardBytes);
    std::fill_n(platform::LinearPtr(block), size, fill);
    std::fill_n(platform::LinearPtr(guard_), kGuardBytes, kGuardByte);
    return block;
  }
  bool GuardIntact() const {
    const uint8_t* g = platform::LinearPtr(guard_);
    return std::all_of(g, g + kGuardBytes, [](uint8_t b) { return b == kGuardByte; });
  }

  testsupport::TempDir dir_;

 private:
  static constexpr uint32_t kGuardBytes = 256;
  static constexpr uint8_t kGuardByte = 0x5A;
  platform::FarPtr guard_;
};

// The fatal report's rows: heading, marker and message, optional detail (CP437).
inline void ExpectReport(const std::string& context, const std::string& message,
                         const std::optional<std::string>& detail = std::nullopt) {
  EXPECT_EQ(testsupport::RowTextTrimmed(0), "Erreur lors de " + context.substr(0, 63) + " :");
  EXPECT_EQ(testsupport::CellAttr(0, 0), kReportHeadingAttr);
  EXPECT_EQ(testsupport::RowTextTrimmed(1), "\xC0> " + message + ".");
  EXPECT_EQ(testsupport::CellAttr(0, 1), kReportMarkerAttr);
  if (detail) {
    EXPECT_EQ(testsupport::RowTextTrimmed(2), "(" + *detail + ")");
    EXPECT_EQ(testsupport::CellAttr(0, 2), kReportDetailAttr);
  } else {
    EXPECT_EQ(testsupport::RowTextTrimmed(2), "");
  }
}

}  // namespace imagefiles_test
