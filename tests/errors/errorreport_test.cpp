/*
 * Ends a small program with an error report and compares all 25 rows of the text screen,
 * characters and attributes, with the expected pieces. The fixture first fills the screen and
 * moves the colour and cursor off their defaults, so anything the report fails to clear or reset
 * shows up. Report() must run before ExpectScreen(), which reads the cells and the BIOS cursor
 * that the run left in the shared machine. The cases cover reports with and without a detail,
 * texts cut to one row, other exit codes and a start from graphics mode.
 */
#include "errors/errorreport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/textconsole.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "support/machine.h"

namespace {

using testsupport::Cp;

constexpr uint8_t kRed = 0x0C, kWhite = 0x0F, kGrey = 0x07, kMagenta = 0x0D;

// A row as pieces of text, each in its attribute; the rest of the row is blank grey.
struct Piece {
  std::string text;
  uint8_t attr;
};
using RowPieces = std::vector<Piece>;

::testing::AssertionResult RowMatches(int row, const RowPieces& pieces) {
  std::string text, attrs;
  for (const Piece& p : pieces) {
    text += p.text;
    attrs += std::string(p.text.size(), static_cast<char>(p.attr));
  }
  // The resize below would otherwise cut an expectation that is too long, and the mistake in the
  // test would go unnoticed.
  if (text.size() > 80) return ::testing::AssertionFailure() << "expected row " << row << " is longer than 80";
  text.resize(80, ' ');
  attrs.resize(80, static_cast<char>(kGrey));
  for (int c = 0; c < 80; ++c) {
    const uint8_t ch = testsupport::CellChar(c, row), attr = testsupport::CellAttr(c, row);
    // The casts matter from 80h up: where char is signed, the marker's C0h would be -64 and never
    // equal the cell's 192.
    if (ch != static_cast<uint8_t>(text[c]) || attr != static_cast<uint8_t>(attrs[c])) {
      return ::testing::AssertionFailure() << "row " << row << " column " << c << ": got " << int(ch) << "/"
                                           << int(attr) << ", expected " << int(uint8_t(text[c])) << "/"
                                           << int(uint8_t(attrs[c])) << "\n  row: " << testsupport::RowText(row);
    }
  }
  return ::testing::AssertionSuccess();
}

class ErrorReportTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    console::InitTextConsole();
    errors::InitErrorReport();
    // Whatever the program left on the screen before the report.
    console::TextConsole.TextAttr = 0x4E;
    console::SetCursor(0, 10);
    for (int i = 0; i < 25; ++i) console::WriteTextLn(std::string(80, '#'));
    // Mid-screen, so a report that began at the current cursor instead of the top left would miss
    // row 0.
    console::SetCursor(40, 20);
  }

  // Runs the report as the end of a program; returns its exit code.
  static int Report(const std::string& context, const std::string& message, std::optional<std::string> detail) {
    return testsupport::RunAsProgram([&] {
      // This call is expected not to return. If it did, ReportError would run as well and the
      // screen would no longer match the three expected rows.
      if (detail) errors::ReportErrorDetail(context, message, *detail);
      errors::ReportError(context, message);
    });
  }

  // The report's rows, then blank grey rows down to the bottom; the cursor after
  // the one empty row.
  static void ExpectScreen(const std::vector<RowPieces>& rows) {
    for (int r = 0; r < 25; ++r) {
      SCOPED_TRACE(testing::Message() << "row " << r);
      // Rows past the end of the list get an empty RowPieces, which RowMatches pads to 80 grey
      // blanks, so leftover '#' cells fail here.
      EXPECT_TRUE(RowMatches(r, r < static_cast<int>(rows.size()) ? rows[r] : RowPieces{}));
    }
    EXPECT_EQ(testsupport::BdaCursorColumn(), 0);
    // Two report rows fill rows 0 and 1, row 2 stays empty and the cursor stands on row 3.
    EXPECT_EQ(testsupport::BdaCursorRow(), static_cast<int>(rows.size()) + 1);
  }
};

const std::string kMarker = "\xC0> ";

TEST_F(ErrorReportTest, ReportErrorShowsTheHeadingAndTheMessageAndExitsWithOne) {
  const int code = Report(Cp("la vérification de l'image 'F1: Aide'"), "Image PCX incorrecte", std::nullopt);
  EXPECT_EQ(code, 1);
  ExpectScreen({
      {{Cp("Erreur lors de la vérification de l'image 'F1: Aide' :"), kRed}},
      {{kMarker, kWhite}, {"Image PCX incorrecte.", kGrey}},
  });
  // The expected text went through Cp as well, so a wrong conversion could cancel out; this fixed
  // byte cannot.
  EXPECT_EQ(testsupport::CellChar(19, 0), 0x82);  // é as its code page byte
}

TEST_F(ErrorReportTest, ReportErrorDetailAddsTheDetailInBracketsOnTheThirdRow) {
  const int code = Report("chargement d'une image PCX", "Fichier introuvable", "fichier:'photo.pcx'");
  EXPECT_EQ(code, 1);
  ExpectScreen({
      {{"Erreur lors de chargement d'une image PCX :", kRed}},
      {{kMarker, kWhite}, {"Fichier introuvable.", kGrey}},
      {{"(fichier:'photo.pcx')", kMagenta}},
  });
  EXPECT_EQ(console::TextConsole.TextAttr, kGrey);
}

TEST_F(ErrorReportTest, LongTextsAreCutSoThatEachLineTakesOneRow) {
  struct Case {
    const char* name;
    std::string context, message;
    std::optional<std::string> detail;
    std::vector<RowPieces> rows;
  };
  // The longest texts that fit in 80 columns: 15 for "Erreur lors de " + 63 + 2 for " :", 3 for
  // the marker + 76 + 1 for the full stop, and 78 + 2 brackets. The X characters in the cases are
  // the part that must be cut.
  const std::string c63(63, 'c'), m76(76, 'm'), d78(78, 'd');
  const Case cases[] = {
      {"context of 70", c63 + "XXXXXXX", "msg", std::nullopt, {{{std::string("Erreur lors de ") + c63 + " :", kRed}}, {{kMarker, kWhite}, {"msg.", kGrey}}}},
      {"context of exactly 63", c63, "msg", std::nullopt, {{{std::string("Erreur lors de ") + c63 + " :", kRed}}, {{kMarker, kWhite}, {"msg.", kGrey}}}},
      {"message of 90", "ctx", std::string(m76).append(14, 'X'), std::nullopt, {{{"Erreur lors de ctx :", kRed}}, {{kMarker, kWhite}, {m76 + ".", kGrey}}}},
      {"message of exactly 76 before a detail", "ctx", m76, "det",
       {{{"Erreur lors de ctx :", kRed}}, {{kMarker, kWhite}, {m76 + ".", kGrey}}, {{"(det)", kMagenta}}}},
      {"detail of 100", "ctx", "msg", std::string(d78).append(22, 'X'),
       {{{"Erreur lors de ctx :", kRed}}, {{kMarker, kWhite}, {"msg.", kGrey}}, {{std::string("(") + d78 + ")", kMagenta}}}},
      {"every text at its longest", c63, m76, d78,
       {{{std::string("Erreur lors de ") + c63 + " :", kRed}}, {{kMarker, kWhite}, {m76 + ".", kGrey}}, {{std::string("(") + d78 + ")", kMagenta}}}},
      {"empty texts", "", "", std::string(),
       {{{"Erreur lors de  :", kRed}}, {{kMarker, kWhite}, {".", kGrey}}, {{"()", kMagenta}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the filled screen again, or rows left by the previous report could pass for
    // this one's.
    SetUp();
    EXPECT_EQ(Report(c.context, c.message, c.detail), 1);
    ExpectScreen(c.rows);
  }
}

TEST_F(ErrorReportTest, TheReportEndsWithTheCodeHeldInErrorExitCode) {
  // Set after SetUp, because InitErrorReport has already run there.
  errors::ErrorReport.ErrorExitCode = 2;  // what a failed open sets for "file not found"
  EXPECT_EQ(Report("ctx", "msg", std::nullopt), 2);
  errors::ErrorReport.ErrorExitCode = 5;
  EXPECT_EQ(Report("ctx", "msg", "det"), 5);
}

TEST_F(ErrorReportTest, AReportFromTheGraphicsModeReturnsToTextModeFirst) {
  platform::Registers regs;
  // AH = 00h sets the video mode and AL = 13h selects 320x200 in 256 colours.
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  platform::FillFar(platform::kGraphicsMemory, 0x2A, 64000);
  ASSERT_EQ(platform::CurrentVideoMode(), platform::kModeGraphics320x200);

  EXPECT_EQ(Report("ctx", "msg", std::nullopt), 1);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  ExpectScreen({{{"Erreur lors de ctx :", kRed}}, {{kMarker, kWhite}, {"msg.", kGrey}}});
}

}  // namespace
