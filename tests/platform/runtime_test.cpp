/*
 * Checks the runtime services a program leans on: its arguments, the conversion between UTF-8 and
 * code page 437, random numbers, and the ways it ends early. Arguments and time of day are put
 * into a MachineConfig, and ResetAll must apply it before the runtime is asked for them. Halt and
 * RunError leave by unwinding, so they are called inside RunAsProgram, which returns the exit
 * code.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "support/machine.h"

namespace {

using testsupport::ResetAll;

TEST(ParamStrTest, ArgumentsArriveInCodePage437) {
  platform::MachineConfig config;
  config.arguments_utf8 = {"photo.pcx", "été", "naïve→", "日本"};
  ResetAll(config);
  EXPECT_EQ(platform::ParamCount(), 4);
  EXPECT_EQ(platform::ParamStr(1), "photo.pcx");
  EXPECT_EQ(platform::ParamStr(2), "\x82t\x82");
  EXPECT_EQ(platform::ParamStr(3), "na\x8Bve\x1A");  // → is a CP437 glyph (1Ah)
  // One question mark stands for each character the code page lacks, not for each of its UTF-8
  // bytes: two here, from six bytes. An index past the last argument gives an empty string.
  EXPECT_EQ(platform::ParamStr(4), "??");
  EXPECT_EQ(platform::ParamStr(5), "");
}

TEST(ParamStrTest, AnArgumentIsCutTo255Characters) {
  platform::MachineConfig config;
  config.arguments_utf8 = {std::string(300, 'a')};
  ResetAll(config);
  EXPECT_EQ(platform::ParamStr(1).size(), 255u);
}

TEST(ParamStrTest, ANameTakenFromParamStrKeepsTheHostsSpellingWithAnAddedExtension) {
  platform::MachineConfig config;
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "œ";
  config.arguments_utf8 = {"cœur", "日本.PCX", long_name};
  ResetAll(config);
  EXPECT_EQ(platform::HostFileName("c?ur.pcx"), "c?ur.pcx") << "not taken yet: only the code page's text";
  // These calls do more than compare: HostFileName knows an argument's host spelling only once
  // ParamStr has returned it. Argument 2 is left untaken on purpose.
  ASSERT_EQ(platform::ParamStr(1), "c?ur");
  ASSERT_EQ(platform::ParamStr(3), std::string(255, '?'));
  const struct {
    const char* cp437;
    std::string host;
  } rows[] = {
      {"c?ur", "cœur"},
      {"c?ur.pcx", "cœur.pcx"},
      {"c?ur.", "cœur."},
      {"c?urs.pcx", "c?urs.pcx"},  // another name that only begins like it
      {"c?u", "c?u"},
      {"??.PCX", "??.PCX"},  // ParamStr(2) was never taken
      {"\x82t\x82", "été"},
  };
  // A taken name matches whole or up to a dot: for "c?ur.pcx" the part "c?ur" becomes "cœur" and
  // ".pcx" is kept. Names that match no taken argument are just converted from the code page.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cp437);
    EXPECT_EQ(platform::HostFileName(r.cp437), r.host);
  }
  // "œ" is two bytes in UTF-8, so the 255 characters kept are 510 bytes of the host's name.
  EXPECT_EQ(platform::HostFileName(std::string(255, '?')), std::string(long_name, 0, 255 * 2)) << "cut as ParamStr cut it";
}

TEST(Cp437Test, EveryByteSurvivesTheTripThroughUnicode) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    // Coming back unchanged also means that no two of these bytes share a Unicode character.
    EXPECT_EQ(platform::Utf8ToCp437(platform::Cp437ToUtf8(one)), one);
  }
}

TEST(Cp437Test, KnownCharactersMapToTheirBytes) {
  struct Row {
    const char* utf8;
    const char* cp437;
  } rows[] = {{"é", "\x82"}, {"è", "\x8A"}, {"ê", "\x88"}, {"à", "\x85"}, {"└", "\xC0"},
              {"░▒▓", "\xB0\xB1\xB2"}, {"€", "?"}, {"\xC3", "?"}};
  // The last row is a UTF-8 lead byte without its second byte; it gives a question mark, as a
  // character outside the code page does.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.utf8);
    EXPECT_EQ(platform::Utf8ToCp437(r.utf8), r.cp437);
  }
}

TEST(RandomTest, TheSameTimeOfDayGivesTheSameSequence) {
  platform::MachineConfig config;
  config.time_of_day = platform::TimeOfDay{12, 34, 56, 78};
  std::array<std::vector<uint16_t>, 2> runs;
  for (auto& run : runs) {
    // The reset puts the clock back to the configured time, so both runs seed from the same value.
    // Below, a single hundredth of a second more must change the sequence.
    ResetAll(config);
    platform::Randomize();
    for (int i = 0; i < 20; ++i) run.push_back(platform::Random(150));
  }
  EXPECT_EQ(runs[0], runs[1]);
  config.time_of_day = platform::TimeOfDay{12, 34, 56, 79};
  ResetAll(config);
  platform::Randomize();
  std::vector<uint16_t> other;
  for (int i = 0; i < 20; ++i) other.push_back(platform::Random(150));
  EXPECT_NE(other, runs[0]);
}

TEST(RandomTest, DrawsAreUniformOverTheirRange) {
  ResetAll();
  // A fixed seed gives the same counts on each run, so the tolerance of 1,000 around 10,000 cannot
  // fail by chance.
  platform::SetRandSeed(12345);
  std::array<int, 6> counts{};
  const int draws = 60000;
  for (int i = 0; i < draws; ++i) {
    const uint16_t r = platform::Random(6);
    ASSERT_LT(r, 6);
    ++counts[r];
  }
  for (int c : counts) EXPECT_NEAR(c, draws / 6, draws / 60);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(platform::Random(1), 0);
}

TEST(RandomTest, TheSeedIsTheTimeOfDayAsDosReportsIt) {
  platform::MachineConfig config;
  config.time_of_day = platform::TimeOfDay{0x12, 0x34, 0x05, 0x06};
  ResetAll(config);
  platform::Randomize();
  // One byte each, hour highest: 18:52:05.06 is 12h, 34h, 05h, 06h.
  EXPECT_EQ(platform::RandSeed(), 0x12340506u);
}

TEST(HaltTest, HaltUnwindsToTheRunnerWithItsExitCode) {
  ResetAll();
  bool after = false;
  const int code = testsupport::RunAsProgram([&] {
    platform::Halt(8);
    after = true;
  });
  EXPECT_EQ(code, 8);
  EXPECT_FALSE(after);
}


// The runtime's own report of a failed checked operation, made from graphics mode:
// two rows, then the cursor on row 3 in the BIOS's bytes and the CRT controller alike.
TEST(RunErrorTest, TheReportTakesTwoRowsAndLeavesBothCursorsOnRow3) {
  ResetAll();
  platform::Registers regs;
  // Starting from mode 13h shows that the report switches to text mode itself.
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  EXPECT_EQ(testsupport::RunAsProgram([] { platform::RunError(100); }), 100);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  EXPECT_EQ(testsupport::RowTextTrimmed(0), testsupport::Cp("Erreur d'exécution 100 : lecture au-delà de la fin du fichier."));
  EXPECT_EQ(testsupport::RowTextTrimmed(1), testsupport::Cp("Le programme s'arrête."));
  EXPECT_EQ(testsupport::CellAttr(0, 0), 0x0C);
  EXPECT_EQ(testsupport::CellAttr(0, 1), 0x07);
  for (int row = 2; row < 25; ++row) EXPECT_EQ(testsupport::RowTextTrimmed(row), "") << "row " << row;
  EXPECT_EQ(testsupport::BdaCursorColumn(), 0);
  EXPECT_EQ(testsupport::BdaCursorRow(), 3);
  // The controller counts cells, not bytes: row 3 of 80 columns is 240.
  EXPECT_EQ(platform::CursorLocation(), 3 * 80);
}

}  // namespace
