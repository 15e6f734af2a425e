// Any sequence of keys, from any origin and with any field length, leaves every
// byte outside the text cells alone and the text within its field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/lineeditor.h"
#include "console/textconsole.h"
#include "platform/bios.h"
#include "platform/memory.h"
#include "support/machine.h"

namespace {

constexpr uint32_t kTextStart = 0xB8000;
constexpr uint32_t kTextEnd = kTextStart + 4000;
constexpr uint32_t kCursorBytes = 0x450;  // column and row in the BIOS data area

// The editing keys as the BIOS hands them over, and any character byte.
constexpr uint8_t kEditingScans[] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x3B, 0x44};

// Typed ahead before the call; the scripted host feeds them as the queue has room.
void AddRandomKey(std::mt19937& rng, std::vector<testsupport::TimedKey>& keys) {
  const uint32_t pick = rng() % 10;
  if (pick < 4) {
    keys.push_back({0, 0, kEditingScans[rng() % std::size(kEditingScans)]});
  } else if (pick == 4) {
    keys.push_back({0, 0x08, 0x0E});
  } else {
    uint8_t ch = static_cast<uint8_t>(1 + rng() % 255);
    if (ch == 0x0D || ch == 0x1B) ch = 'x';  // only the last key ends the call
    keys.push_back({0, ch, 0});
  }
}

std::vector<uint8_t> MemoryOutsideTheTextCells() {
  const uint8_t* base = platform::MemoryBase();
  std::vector<uint8_t> outside(kTextStart + (platform::kMemoryBytes - kTextEnd));
  std::copy(base, base + kTextStart, outside.begin());
  std::copy(base + kTextEnd, base + platform::kMemoryBytes, outside.begin() + kTextStart);
  outside[kCursorBytes] = outside[kCursorBytes + 1] = 0;  // the cursor is the editor's to move
  return outside;
}

TEST(LineEditorRandomKeysTest, NoKeySequenceWritesOutsideTheTextCellsOrOverfillsTheField) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    testsupport::ResetAll();
    console::InitTextConsole();
    const uint16_t origin = static_cast<uint16_t>(rng() % 2001);  // the end position included
    console::SetCursor(static_cast<uint8_t>(origin % 80), static_cast<uint8_t>(origin / 80));
    const auto max_length = static_cast<uint8_t>(rng() % 256);
    std::string text(rng() % 256, 'a');
    for (char& c : text) c = static_cast<char>(1 + rng() % 255);
    const int key_count = static_cast<int>(rng() % 400);
    testsupport::ScriptedHost host;
    for (int k = 0; k < key_count; ++k) AddRandomKey(rng, host.keys);
    const bool ends_with_enter = rng() % 2 == 0;
    host.keys.push_back({0, static_cast<uint8_t>(ends_with_enter ? 0x0D : 0x1B), static_cast<uint8_t>(ends_with_enter ? 0x1C : 0x01)});
    testsupport::InstallScriptedHost(host);

    const std::vector<uint8_t> before = MemoryOutsideTheTextCells();
    bool result = !ends_with_enter;
    const int code = testsupport::RunAsProgram([&] { result = console::ReadLine(text, max_length, 0x3F, 0x1E); });

    ASSERT_EQ(code, 0);
    EXPECT_EQ(result, ends_with_enter);
    EXPECT_EQ(platform::KeysWaiting(), 0u);
    EXPECT_LE(text.size(), max_length == 0 ? 255u : max_length);
    EXPECT_LE(origin + text.size(), 2000u);
    if (!ends_with_enter) {
      EXPECT_TRUE(text.empty());
    }
    ASSERT_TRUE(MemoryOutsideTheTextCells() == before);
    testsupport::RemoveHost();
  }
}

}  // namespace
