/*
 * Checks the hex texts made by HexByte and HexWord. Tables give the exact text for chosen values,
 * and a sweep over every byte and word has ExpectWellFormedHex read each text back, so a mistake
 * at a value not in the tables is found as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vesa/hex.h"

namespace {

struct HexCase {
  uint32_t value;
  const char* text;
};

// Parses a text of the form [0]digits"h" back to its value, checking its shape on
// the way: a letter may not come first and no zero is left over in front.
void ExpectWellFormedHex(const std::string& text, uint32_t value) {
  // Leaves only this helper, not the calling test, and keeps digits[0] from being read in an empty
  // text.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), 'h');
  const std::string digits = text.substr(0, text.size() - 1);
  EXPECT_TRUE(digits[0] >= '0' && digits[0] <= '9') << "first character is a letter";
  // A single "0" is the value zero and passes; in a longer text a zero in front needs a letter
  // after it, as in "0Ah".
  if (digits.size() > 1 && digits[0] == '0') {
    EXPECT_TRUE(digits[1] >= 'A' && digits[1] <= 'F') << "leading zero before a decimal digit";
  }
  // strtoul takes letters of either case, so the case is checked separately below.
  EXPECT_EQ(std::strtoul(digits.c_str(), nullptr, 16), value);
  EXPECT_EQ(digits.find_first_of("abcdef"), std::string::npos) << "lower-case digit";
}

TEST(HexByteTest, DropsOneLeadingZeroAndPutsZeroBeforeALetter) {
  const HexCase cases[] = {
      {0x00, "0h"},  {0x05, "5h"},  {0x0A, "0Ah"},  {0x10, "10h"},  {0x4F, "4Fh"},
      {0xA0, "0A0h"}, {0xFF, "0FFh"}, {0x09, "9h"},  {0x9F, "9Fh"},  {0xF0, "0F0h"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vesa::HexByte(static_cast<uint8_t>(c.value)), c.text);
  }
}

TEST(HexByteTest, EveryByteReadsBackAsItsValue) {
  for (uint32_t value = 0; value <= 0xFF; ++value) {
    SCOPED_TRACE(value);
    ExpectWellFormedHex(vesa::HexByte(static_cast<uint8_t>(value)), value);
  }
}

TEST(HexWordTest, DropsLeadingZerosKeepingOneDigitAndPutsZeroBeforeALetter) {
  const HexCase cases[] = {
      {0x0000, "0h"},    {0x0013, "13h"},    {0x0100, "100h"},   {0x00FF, "0FFh"},
      {0x1234, "1234h"}, {0xC000, "0C000h"}, {0xFFFF, "0FFFFh"}, {0x0003, "3h"},
      {0x0101, "101h"},  {0x000A, "0Ah"},    {0x0A00, "0A00h"},  {0x1000, "1000h"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vesa::HexWord(static_cast<uint16_t>(c.value)), c.text);
  }
}

TEST(HexWordTest, EveryWordReadsBackAsItsValue) {
  // The counter is wider than a word: a 16-bit one would wrap from FFFFh to 0 and the loop would
  // not end.
  for (uint32_t value = 0; value <= 0xFFFF; ++value) {
    ExpectWellFormedHex(vesa::HexWord(static_cast<uint16_t>(value)), value);
    // Stops at the first bad word, as one mistake could otherwise fail thousands of times.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "first failing word: " << value;
      return;
    }
  }
}

}  // namespace
