// Vesa2: the VBE calls, their status texts, the VESA report and the start-up check,
// run against adapters the virtual BIOS is made to describe.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/errorreport.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/vbe.h"
#include "support/machine.h"
#include "vesa/vesa2.h"
#include "viewer/program.h"

namespace {

using testsupport::Cp;

using Tweak = void (*)(platform::VbeAdapter&);

// The first 57 characters of a longer context: the report cuts it there, right after Electronics.
const char* const kInfoContextShown = "la lecture des information sur le VESA (Video Electronics";

// Finds a mode by number or adds an empty one with that number. The reference points into
// adapter.modes, so a later push_back may leave it dangling; a caller that adds a mode must copy
// the value first.
platform::VbeModeInfo& ModeOf(platform::VbeAdapter& adapter, uint16_t number) {
  for (platform::VbeModeInfo& mode : adapter.modes) {
    if (mode.number == number) return mode;
  }
  adapter.modes.push_back(platform::VbeModeInfo{});
  adapter.modes.back().number = number;
  return adapter.modes.back();
}

// The block is raw bytes, low byte first: 00h 02h at offset 4 gives 0200h.
uint16_t InfoWord(const uint8_t* block, size_t offset) {
  return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

// Resets the machine, lets `tweak` change the default adapter and installs it. The
// exit code of the fatal report is set to something else to show it is not used.
void UseAdapter(Tweak tweak) {
  // The reset comes first because it puts the default adapter back and would undo the
  // installation.
  testsupport::ResetAll();
  platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
  if (tweak != nullptr) tweak(adapter);
  platform::SetVbeAdapter(adapter);
  errors::ErrorReport.ErrorExitCode = 7;
}

int RunStartupCheck() { return testsupport::RunAsProgram([] { vesa::VesaStartupCheck(); }); }

std::string Attributes(int row) {
  std::string attrs;
  for (int column = 0; column < 80; ++column) attrs += static_cast<char>(testsupport::CellAttr(column, row));
  return attrs;
}

// A row's attributes: runs of (length, attribute), then the blank's 07h.
std::string AttributeRuns(std::initializer_list<std::pair<size_t, uint8_t>> runs) {
  std::string attrs;
  for (const auto& [length, attr] : runs) attrs.append(length, static_cast<char>(attr));
  // Pads the runs to the 80 columns of a row, so the blanks behind the text are checked as well.
  attrs.resize(80, '\x07');
  return attrs;
}

// context and message as the CP437 text shown.
void ExpectVesaReport(const std::string& context, const std::string& message) {
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  const std::string heading = "Erreur VESA lors de " + context + " :";
  EXPECT_EQ(testsupport::RowTextTrimmed(0), heading);
  // The word Erreur and its space are 7 characters in light red, VESA is 4 in yellow, and the
  // remaining size - 11 are light red again.
  EXPECT_EQ(Attributes(0), AttributeRuns({{7, 0x0C}, {4, 0x0E}, {heading.size() - 11, 0x0C}}));
  EXPECT_EQ(testsupport::RowTextTrimmed(1), "\xC0> " + message + ".");
  // The corner, the > and the space are 3 bright white characters; the message and its full stop,
  // hence the + 1, have the colour of the blanks.
  EXPECT_EQ(Attributes(1), AttributeRuns({{3, 0x0F}, {message.size() + 1, 0x07}}));
  EXPECT_EQ(testsupport::RowTextTrimmed(2), "");
  EXPECT_EQ(testsupport::RowTextTrimmed(3), "");
  EXPECT_EQ(testsupport::BdaCursorColumn(), 0);
  EXPECT_EQ(testsupport::BdaCursorRow(), 3) << "one empty row after the message";
}

// Reads the mode block last stored in Vesa2, so the call under test must come first.
void ExpectModeInfoDescribes(uint16_t width, uint16_t height, uint8_t bits_per_pixel) {
  const uint8_t* info = vesa::Vesa2.ModeInfo;
  EXPECT_NE(InfoWord(info, 0x00) & 0x0001, 0) << "supported";
  EXPECT_EQ(InfoWord(info, 0x12), width);
  EXPECT_EQ(InfoWord(info, 0x14), height);
  EXPECT_EQ(info[0x19], bits_per_pixel);
}

// --- status texts and the report ---

class Vesa2Test : public testsupport::MachineTest {};

TEST_F(Vesa2Test, StatusTextFollowsTheHighByteAndShowsUnknownLowBytesInHex) {
  // The high byte selects the text: 014Fh and 01FFh give the same one. 0000h is matched as a whole
  // word, since 00A0h, with the same high byte, counts as unknown. Unknown statuses show only the
  // low byte in hexadecimal, so 4F00h gives 0h, and a 0 goes before a leading letter, as in 0A0h.
  const std::pair<uint16_t, const char*> cases[] = {
      {0x0000, "Erreur=0 ! Si vous lisez ce message, le programme est bogué"},
      {0x014F, "Appel de fonction échoué"},
      {0x01FF, "Appel de fonction échoué"},
      {0x024F, "Fonction non supporté par la carte vidéo ou l'écran"},
      {0x034F, "Fonction invalide dans ce mode vidéo"},
      {0x054F, "Erreur VESA inconnue (4Fh)"},
      {0x4F00, "Erreur VESA inconnue (0h)"},
      {0x00A0, "Erreur VESA inconnue (0A0h)"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(text);
    vesa::Vesa2.VesaStatus = status;
    EXPECT_EQ(vesa::VesaStatusText(), Cp(text));
  }
}

TEST_F(Vesa2Test, ReportShowsTheColouredLayoutInTextModeAndEndsWithOneWhateverTheErrorExitCode) {
  platform::Registers regs;
  // Starts in graphics mode 13h, so the text mode that ExpectVesaReport finds is the report's
  // doing.
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  errors::ErrorReport.ErrorExitCode = 2;
  const int code = testsupport::RunAsProgram([] { vesa::ReportVesaError(Cp("l'essai"), Cp("Un échec")); });
  EXPECT_EQ(code, 1);
  ExpectVesaReport(Cp("l'essai"), Cp("Un échec"));
}

TEST_F(Vesa2Test, ReportCutsTheContextTo57AndTheMessageTo76Characters) {
  // Static, so that the lambda can name them without capturing.
  static const std::string context(70, 'c');
  static const std::string message = std::string(76, 'm') + "cut";
  EXPECT_EQ(testsupport::RunAsProgram([] { vesa::ReportVesaError(context, message); }), 1);
  ExpectVesaReport(std::string(57, 'c'), std::string(76, 'm'));
  // The fixed text around the context takes 20 characters before and 2 behind: 20 + 57 + 2 = 79.
  EXPECT_EQ(testsupport::RowTextTrimmed(0).size(), 79u);
  // Three characters before the message and the full stop behind it: 3 + 76 + 1 = 80, the full
  // width.
  EXPECT_EQ(testsupport::RowTextTrimmed(1).size(), 80u);
  EXPECT_EQ(testsupport::BdaCursorRow(), 3) << "a full row does not add an empty one";
}

TEST_F(Vesa2Test, CheckVesaPassesOnlyOn004Fh) {
  vesa::Vesa2.VesaStatus = 0x004F;
  EXPECT_EQ(testsupport::RunAsProgram([] { vesa::CheckVesa("x"); }), 0);
  EXPECT_EQ(testsupport::RowTextTrimmed(0), "");
  vesa::Vesa2.VesaStatus = 0x004E;
  EXPECT_EQ(testsupport::RunAsProgram([] { vesa::CheckVesa("x"); }), 1);
  ExpectVesaReport("x", "Erreur VESA inconnue (4Eh)");
}

// --- the three calls ---

TEST_F(Vesa2Test, GetVesaInfoFillsVesaInfoAndLeavesTheCheckToItsCaller) {
  vesa::GetVesaInfo();
  EXPECT_EQ(vesa::Vesa2.VesaStatus, 0x004F);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vesa::Vesa2.VesaInfo), 4), "VESA");
  EXPECT_EQ(InfoWord(vesa::Vesa2.VesaInfo, 0x04), 0x0200);

  UseAdapter([](platform::VbeAdapter& a) { a.info_status = platform::kVbeFailed; });
  vesa::Vesa2.VesaInfo[0] = 0x5A;
  // Exit code 0 and the empty row show that GetVesaInfo only stores the status; a caller has to
  // run CheckVesa before it relies on the block.
  EXPECT_EQ(testsupport::RunAsProgram([] { vesa::GetVesaInfo(); }), 0);
  EXPECT_EQ(vesa::Vesa2.VesaStatus, 0x014F);
  EXPECT_EQ(vesa::Vesa2.VesaInfo[0], 0x5A) << "a failed call leaves the buffer as it was";
  EXPECT_EQ(testsupport::RowTextTrimmed(0), "");
}

TEST_F(Vesa2Test, GetModeInfoFillsModeInfoForTheModeAsked) {
  vesa::GetModeInfo(0x0101);
  EXPECT_EQ(vesa::Vesa2.VesaStatus, 0x004F);
  ExpectModeInfoDescribes(640, 480, 8);
}

TEST_F(Vesa2Test, GetModeInfoReportsItsOwnFailureWithTheModeInHex) {
  UseAdapter([](platform::VbeAdapter& a) { a.mode_info_status = platform::kVbeFailed; });
  // Unlike GetVesaInfo, this call checks the status itself and ends the program on a failure.
  EXPECT_EQ(testsupport::RunAsProgram([] { vesa::GetModeInfo(0x0101); }), 1);
  ExpectVesaReport(Cp("la lecture des informations sur le mode vidéo 101h"), Cp("Appel de fonction échoué"));
}

TEST_F(Vesa2Test, GetCurrentModeClearsTheTwoFlagBits) {
  // Bits 14 and 15 are removed: C103h AND 3FFFh = 0103h. 3FFFh comes back whole, which shows that
  // no lower bit is lost.
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0xC103, 0x0103}, {0x8003, 0x0003}, {0x4101, 0x0101}, {0x3FFF, 0x3FFF}, {0x0013, 0x0013}};
  for (const auto& [reported, mode] : cases) {
    SCOPED_TRACE(reported);
    platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
    adapter.current_mode = reported;
    platform::SetVbeAdapter(adapter);
    EXPECT_EQ(vesa::GetCurrentMode(), mode);
    EXPECT_EQ(vesa::Vesa2.VesaStatus, 0x004F);
  }
}

TEST_F(Vesa2Test, FindModeReturnsTheFirstSupportedMatchAndNamesWhatItMissedInDecimal) {
  vesa::GetVesaInfo();  // the list pointer
  // The search follows the list pointer in VesaInfo and leaves the block of the mode it found in
  // ModeInfo.
  EXPECT_EQ(vesa::FindMode(640, 480, 8), 0x0101);
  ExpectModeInfoDescribes(640, 480, 8);
  EXPECT_EQ(vesa::FindMode(320, 200, 16), 0x010E);
  // No mode has this size; the largest 16-bit width also shows that the message prints it
  // unsigned.
  EXPECT_EQ(testsupport::RunAsProgram([] { vesa::FindMode(65535, 7, 255); }), 1);
  ExpectVesaReport(Cp("la recherche d'un mode vidéo"), Cp("Mode vidéo (65535x7x255) introuvable"));
}

// --- the start-up check ---

class VesaStartupCheckTest : public testsupport::MachineTest {};

struct FailureCase {
  const char* name;
  Tweak tweak;
  const char* context;  // as shown
  const char* message;
};

// AX left unchanged still holds the function number, and the text shows its low byte: 4F00h gives
// 0h and 4F03h gives 3h. The default adapter reports text mode 3, so the list cases go through the
// search for 320x200x8. With an empty list the end marker is itself asked about as a mode, hence
// 0FFFFh: the first entry is read before the end is tested.
const FailureCase kFailures[] = {
    {"controller info leaves AX unchanged", [](platform::VbeAdapter& a) { a.info_status = std::nullopt; },
     kInfoContextShown, "Erreur VESA inconnue (0h)"},
    {"controller info fails", [](platform::VbeAdapter& a) { a.info_status = 0x014F; },
     kInfoContextShown, "Appel de fonction échoué"},
    {"controller info returns 0000h", [](platform::VbeAdapter& a) { a.info_status = 0x0000; },
     kInfoContextShown, "Erreur=0 ! Si vous lisez ce message, le programme est bogué"},
    {"controller info returns 054Fh", [](platform::VbeAdapter& a) { a.info_status = 0x054F; },
     kInfoContextShown, "Erreur VESA inconnue (4Fh)"},
    {"controller info not supported", [](platform::VbeAdapter& a) { a.info_status = 0x024F; },
     kInfoContextShown, "Fonction non supporté par la carte vidéo ou l'écran"},
    {"version 1.1", [](platform::VbeAdapter& a) { 
       a.version_major = 1;
       a.version_minor = 1;
     },
     "l'initialisation de l'unité Vesa2", "Version du VESA 1.2 au minimum demandée"},
    {"current mode invalid", [](platform::VbeAdapter& a) { a.current_mode_status = 0x034F; },
     "la lecture du mode vidéo actuel", "Fonction invalide dans ce mode vidéo"},
    {"current mode leaves AX unchanged", [](platform::VbeAdapter& a) { a.current_mode_status = std::nullopt; },
     "la lecture du mode vidéo actuel", "Erreur VESA inconnue (3h)"},
    {"mode info not supported", [](platform::VbeAdapter& a) { a.mode_info_status = 0x024F; },
     "la lecture des informations sur le mode vidéo 100h", "Fonction non supporté par la carte vidéo ou l'écran"},
    {"listed mode unknown", [](platform::VbeAdapter& a) { a.mode_list = {0x0120, 0x0150, 0xFFFF}; },
     "la lecture des informations sur le mode vidéo 120h", "Appel de fonction échoué"},
    {"empty list", [](platform::VbeAdapter& a) { a.mode_list = {0xFFFF}; },
     "la lecture des informations sur le mode vidéo 0FFFFh", "Appel de fonction échoué"},
    {"list without 320x200x8", [](platform::VbeAdapter& a) { a.mode_list = {0x0100, 0x010E, 0xFFFF}; },
     "la recherche d'un mode vidéo", "Mode vidéo (320x200x8) introuvable"},
    {"64 KiB list without end marker",
     [](platform::VbeAdapter& a) {
       a.mode_list_ptr = platform::FarPtr{0x9000, 0x0000};
       // 8000h entries of 2 bytes fill the segment's 65536 bytes, so a walk that wraps finds 0101h
       // again and no end marker. Only the limit on the index can stop the search.
       a.mode_list.assign(0x8000, 0x0101);
     },
     "la recherche d'un mode vidéo", "La liste des modes est incorrecte"},
    {"end marker at index 65522, the last one looked at",
     [](platform::VbeAdapter& a) {
       a.mode_list_ptr = platform::FarPtr{0x9000, 0x0000};
       // The index counts bytes: 32761 entries before the marker put it at 2 * 32761 = 65522. They
       // all name the 640x480 mode 101h, so the search matches none and still sees the marker.
       a.mode_list.assign(32761, 0x0101);
       a.mode_list.push_back(0xFFFF);
     },
     "la recherche d'un mode vidéo", "Mode vidéo (320x200x8) introuvable"},
    {"end marker at index 65524, past the last one looked at",
     [](platform::VbeAdapter& a) {
       a.mode_list_ptr = platform::FarPtr{0x9000, 0x0000};
       // One entry more puts the marker at 2 * 32762 = 65524. The search gives up before it, so
       // the list is reported as incorrect instead of the mode as not found.
       a.mode_list.assign(32762, 0x0101);
       a.mode_list.push_back(0xFFFF);
     },
     "la recherche d'un mode vidéo", "La liste des modes est incorrecte"},
    {"current mode unknown", [](platform::VbeAdapter& a) { a.current_mode = 0x0120; },
     "la lecture des informations sur le mode vidéo 120h", "Appel de fonction échoué"},
    {"granularity 0, before the missing windows",
     [](platform::VbeAdapter& a) {
       // Without bit 14 this is 101h. With that graphics mode current, the check examines it and
       // does not search for 320x200x8. Granularity and window A are both spoilt, and the report
       // must name the granularity.
       a.current_mode = 0x4101;
       ModeOf(a, 0x0101).win_granularity_kb = 0;
       ModeOf(a, 0x0101).win_a_attributes = 0;
     },
     "l'initialisation du mode vidéo 101h", "Information sur le mode vidéo ou mode vidéo incorrect"},
    {"no window readable, A writable",
     [](platform::VbeAdapter& a) {
       a.current_mode = 0x4101;
       // Window attributes are bits: 1 exists, 2 readable, 4 writable. 05h is 1 + 4, so A can be
       // written but not read.
       ModeOf(a, 0x0101).win_a_attributes = 0x05;
     },
     "l'initialisation du mode vidéo 101h", "Aucune fenêtre lisible"},
    {"no window readable, B writable",
     [](platform::VbeAdapter& a) {
       a.current_mode = 0x0101;
       // A merely exists and B is writable, so a window to write through is there and only the one
       // to read is missing.
       ModeOf(a, 0x0101).win_a_attributes = 0x01;
       ModeOf(a, 0x0101).win_b_attributes = 0x05;
     },
     "l'initialisation du mode vidéo 101h", "Aucune fenêtre lisible"},
    {"no window writable",
     [](platform::VbeAdapter& a) {
       a.current_mode = 0x0101;
       // 03h is 1 + 2: both windows can be read and neither written.
       ModeOf(a, 0x0101).win_a_attributes = 0x03;
       ModeOf(a, 0x0101).win_b_attributes = 0x03;
     },
     "l'initialisation du mode vidéo 101h", "Aucune fenêtre écrisible"},
};

TEST_F(VesaStartupCheckTest, EachFailureEndsWithItsReportAndExitCodeOne) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    // The reset in UseAdapter gives each case a fresh machine, so a report left by the case before
    // cannot satisfy this one.
    UseAdapter(c.tweak);
    EXPECT_EQ(RunStartupCheck(), 1);
    ExpectVesaReport(Cp(c.context), Cp(c.message));
  }
}

TEST_F(VesaStartupCheckTest, TheDefaultAdapterPassesWithThe320x200x8Mode) {
  UseAdapter(nullptr);
  EXPECT_EQ(RunStartupCheck(), 0);
  // The machine starts in text mode 3, so the check searches the list and records the mode it
  // found as the current one.
  EXPECT_EQ(vesa::Vesa2.CurrentMode, platform::kDefaultMode320x200x8);
  EXPECT_EQ(vesa::Vesa2.VesaStatus, 0x004F);
  ExpectModeInfoDescribes(320, 200, 8);
  EXPECT_EQ(testsupport::RowTextTrimmed(0), "") << "nothing is shown";
}

// The check is a module's initialisation: it ends the program before the set-up
// asks for a name.
TEST_F(VesaStartupCheckTest, AnOldVesaEndsTheProgramBeforeThePromptIsShown) {
  UseAdapter([](platform::VbeAdapter& a) { a.version_minor = 1; a.version_major = 1; });
  testsupport::ScriptedHost host;
  // If the prompt were shown, x and Enter would answer it instead of leaving the run waiting for a
  // key.
  host.keys = {{1, 'x', 0x2D}, {2, 0x0D, 0x1C}};
  testsupport::InstallScriptedHost(host);
  EXPECT_EQ(testsupport::RunAsProgram(viewer::ProgramMain), 1);
  ExpectVesaReport(Cp("l'initialisation de l'unité Vesa2"), Cp("Version du VESA 1.2 au minimum demandée"));
  EXPECT_EQ(testsupport::RefreshIndex(), 0u) << "nothing waited for a key";
  testsupport::RemoveHost();
}

TEST_F(VesaStartupCheckTest, VersionNeedsOnePointTwoOrAnyMinorFromTwoOn) {
  struct Case {
    uint8_t major, minor;
    bool passes;
  };
  // Major and minor count together: 0.9 fails although its minor is above 2, and 2.0 passes
  // although its minor is below 2.
  const Case cases[] = {{0, 0, false}, {0, 9, false}, {1, 0, false}, {1, 1, false}, {1, 2, true},
                        {1, 9, true},  {2, 0, true},  {3, 0, true},  {2, 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.major} << "." << int{c.minor});
    testsupport::ResetAll();
    // Built here because the version comes from the loop variable, which a Tweak, a plain function
    // pointer, cannot capture.
    platform::VbeAdapter adapter = platform::DefaultVbeAdapter();
    adapter.version_major = c.major;
    adapter.version_minor = c.minor;
    platform::SetVbeAdapter(adapter);
    EXPECT_EQ(RunStartupCheck(), c.passes ? 0 : 1);
    if (!c.passes) {
      ExpectVesaReport(Cp("l'initialisation de l'unité Vesa2"), Cp("Version du VESA 1.2 au minimum demandée"));
    }
  }
}

struct PassCase {
  const char* name;
  Tweak tweak;
  uint16_t current_mode;
  uint16_t width, height;
};

// Removing bit 15 from 8003h leaves text mode 3, so the first case searches the list as the
// default adapter does.
const PassCase kPasses[] = {
    {"text mode 3 with bit 15 set", [](platform::VbeAdapter& a) { a.current_mode = 0x8003; },
     platform::kDefaultMode320x200x8, 320, 200},
    {"an unsupported 320x200x8 entry first",
     [](platform::VbeAdapter& a) {
       // A copy, not a reference, since the push_back that follows may move the modes.
       platform::VbeModeInfo unsupported = ModeOf(a, 0x0150);
       unsupported.number = 0x0151;
       // Apart from its number, only this bit differs from mode 150h, so a search that ignored it
       // would stop at 151h, the first entry.
       unsupported.attributes &= ~platform::kModeSupported;
       a.modes.push_back(unsupported);
       a.mode_list = {0x0151, 0x0150, 0xFFFF};
     },
     0x0150, 320, 200},
    // The index goes into the pointer's offset: the third entry wraps to 9000:0000.
    {"a list across the segment's end",
     [](platform::VbeAdapter& a) {
       // A walk that carried into the segment would look for the third entry at A000:0000 and miss
       // the mode.
       a.mode_list_ptr = platform::FarPtr{0x9000, 0xFFFC};
       a.mode_list = {0x0100, 0x0101, 0x0150, 0xFFFF};
     },
     0x0150, 320, 200},
    {"graphics mode 101h with A readable, B writable",
     [](platform::VbeAdapter& a) {
       a.current_mode = 0x4101;
       // Reading and writing may go through different windows: 03h lets A be read and 05h lets B
       // be written.
       ModeOf(a, 0x0101).win_a_attributes = 0x03;
       ModeOf(a, 0x0101).win_b_attributes = 0x05;
     },
     0x0101, 640, 480},
    {"windows without their 'exists' bit",
     [](platform::VbeAdapter& a) {
       a.current_mode = 0x0101;
       ModeOf(a, 0x0101).win_a_attributes = 0x00;
       // 06h is 2 + 4, readable and writable without the exists bit. The check goes by the access
       // bits, and B alone serves both purposes.
       ModeOf(a, 0x0101).win_b_attributes = 0x06;
     },
     0x0101, 640, 480},
};

TEST_F(VesaStartupCheckTest, PassesOnEveryAdapterThatOffersWhatItNeeds) {
  for (const PassCase& c : kPasses) {
    SCOPED_TRACE(c.name);
    UseAdapter(c.tweak);
    EXPECT_EQ(RunStartupCheck(), 0);
    EXPECT_EQ(vesa::Vesa2.CurrentMode, c.current_mode);
    ExpectModeInfoDescribes(c.width, c.height, 8);
    EXPECT_EQ(testsupport::RowTextTrimmed(0), "");
  }
}

}  // namespace
