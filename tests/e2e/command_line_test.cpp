// The real binary's command line and settings: its own options answered, an
// unknown one refused before any front end starts, everything else a file name;
// --help's list of data folders; a setting's unknown value refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_viewer.h"
#include "support/special_files.h"
#include "support/fixture_pictures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::CopyAssetSprite(dir_.path().string()));
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("pic.pcx"), testsupport::MakeTestPicture()));
  }

  e2e::RunResult Run(const std::vector<std::string>& arguments, std::map<std::string, std::string> env = {}) {
    env.try_emplace("PCXVIEW_SCRIPT", "Esc wait:1000");
    return e2e::RunViewer(dir_.path().string(), arguments, env);
  }

  // What --help lists after its introduction to the data folders.
  std::string HelpFolders(std::map<std::string, std::string> env) {
    const e2e::RunResult run = Run({"--help"}, std::move(env));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    const std::string intro = "is looked for in:\n";
    const size_t at = run.standard_output.find(intro);
    return at == std::string::npos ? "(no list) " + run.standard_output : run.standard_output.substr(at + intro.size());
  }

  static std::string Missing(const std::string& name) {
    return "Erreur lors de la lecture des dimensions d'une image PCX :\n\xE2\x94\x94> Fichier introuvable.\n(fichier:'" +
           name + "')\n";
  }

  testsupport::TempDir dir_;
};

TEST_F(CommandLineTest, AnUnknownOptionIsRefusedInOneLineBeforeAnyFrontEndStarts) {
  const std::string hint = "' (pcxview --help shows the usage)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"--hlep"}, "pcxview: unknown option '--hlep" + hint},
      {{"-x"}, "pcxview: unknown option '-x" + hint},
      {{"-V"}, "pcxview: unknown option '-V" + hint},
      {{"--help=x"}, "pcxview: unknown option '--help=x" + hint},
      {{"-hv"}, "pcxview: unknown option '-hv" + hint},
      {{"pic.pcx", "-x"}, "pcxview: unknown option '-x" + hint},
      {{"---"}, "pcxview: unknown option '---" + hint},
      {{"-\x1b[2J"}, "pcxview: unknown option '-\\x1B[2J" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    // Were a front end started, the window would say it cannot be had here.
    for (const char* display : {"headless", "window"}) {
      SCOPED_TRACE(display);
      const e2e::RunResult run = Run(c.arguments, {{"PCXVIEW_DISPLAY", display}});
      EXPECT_EQ(run.exit_code, 64);
      EXPECT_EQ(run.standard_error, c.line);
      EXPECT_EQ(run.standard_output, "");
    }
  }
}

TEST_F(CommandLineTest, TheKnownOptionsAnswerAndEverythingElseIsAFileName) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string standard_error;
    std::string output_starts;
  } cases[] = {
      {{"--help"}, 0, "", "Usage: pcxview [--] [FILE]\n"},
      {{"-h"}, 0, "", "Usage: pcxview [--] [FILE]\n"},
      {{"--version"}, 0, "", "pcxview "},
      {{"--version", "--hlep"}, 0, "", "pcxview "},
      {{"pic.pcx"}, 0, "", ""},
      {{"pic.pcx", "-"}, 0, "", ""},
      {{"-"}, 2, Missing("-.pcx"), ""},
      {{"--", "-x"}, 2, Missing("-x.pcx"), ""},
      {{"--", "--help"}, 2, Missing("--help.pcx"), ""},
      {{"--", "pic.pcx", "--hlep"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.arguments) label += a + " ";
    SCOPED_TRACE(label);
    const e2e::RunResult run = Run(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.standard_error, c.standard_error);
    EXPECT_EQ(run.standard_output.substr(0, c.output_starts.size()), c.output_starts);
    if (c.output_starts.empty()) {
      EXPECT_EQ(run.standard_output, "");
    }
  }
}

TEST_F(CommandLineTest, HelpListsTheChosenDataFolderAndMarksOneThatIsMissing) {
  fs::create_directory(dir_.File("data"));
  // Windows takes no control character in a name: there the folder is missing.
  std::error_code odd_refused;
  fs::create_directory(dir_.File("odd\x1b[31m\x07name"), odd_refused);
  ASSERT_TRUE(!odd_refused || testsupport::kWindowsHost) << odd_refused.message();
  struct Case {
    const char* label;
    std::string chosen;
    std::string listed;
  } cases[] = {
      {"a folder", dir_.File("data"), "  " + dir_.File("data") + "\n"},
      {"a relative one, as given", "data", "  data\n"},
      {"a missing one", dir_.File("gone"), "  " + dir_.File("gone") + " (missing)\n"},
      {"a file", dir_.File("pic.pcx"), "  " + dir_.File("pic.pcx") + " (not a folder)\n"},
      {"none", "", "  (no folder)\n"},
      {"control characters escaped", dir_.File("odd\x1b[31m\x07name"), "  " + dir_.File("odd\\x1B[31m\\x07name") + (odd_refused ? " (missing)\n" : "\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HelpFolders({{"PCXVIEW_DATA_DIR", c.chosen}}), c.listed);
  }
}

TEST_F(CommandLineTest, ASettingsUnknownValueIsRefusedInOneLineAndItsKnownValuesAreTaken) {
  struct Refused {
    const char* name;
    const char* value;
    const char* line;
  } refused[] = {
      {"PCXVIEW_TERMINAL_GRAPHICS", "sixels",
       "pcxview: PCXVIEW_TERMINAL_GRAPHICS: 'sixels' is not one of kitty, sixel or blocks\n"},
      {"PCXVIEW_TERMINAL_GRAPHICS", "Kitty",
       "pcxview: PCXVIEW_TERMINAL_GRAPHICS: 'Kitty' is not one of kitty, sixel or blocks\n"},
      {"PCXVIEW_SCALING", "gpu", "pcxview: PCXVIEW_SCALING: 'gpu' is not one of renderer or surface\n"},
      {"PCXVIEW_SCALING", " surface", "pcxview: PCXVIEW_SCALING: ' surface' is not one of renderer or surface\n"},
      {"PCXVIEW_PACING", "vsync\x1b[2J", "pcxview: PCXVIEW_PACING: 'vsync\\x1B[2J' is not one of vsync or timer\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.line);
    for (const char* display : {"headless", "window"}) {
      SCOPED_TRACE(display);
      const e2e::RunResult run = Run({"pic.pcx"}, {{r.name, r.value}, {"PCXVIEW_DISPLAY", display}});
      EXPECT_EQ(run.exit_code, 64);
      EXPECT_EQ(run.standard_error, r.line);
    }
  }
  // Empty leaves the choice to the front end, as unset does.
  const std::map<std::string, std::vector<const char*>> taken = {
      {"PCXVIEW_TERMINAL_GRAPHICS", {"kitty", "sixel", "blocks", ""}},
      {"PCXVIEW_SCALING", {"renderer", "surface", ""}},
      {"PCXVIEW_PACING", {"vsync", "timer", ""}},
  };
  for (const auto& [name, values] : taken) {
    for (const char* value : values) {
      SCOPED_TRACE(name + "=" + value);
      const e2e::RunResult run = Run({"pic.pcx"}, {{name, value}});
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.standard_error, "");
    }
  }
}

}  // namespace
