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
  // A failed ASSERT here keeps the test body from running, so no test goes on without its picture.
  void SetUp() override {
    ASSERT_TRUE(e2e::CopyAssetSprite(dir_.path().string()));
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("pic.pcx"), testsupport::MakeTestPicture()));
  }

  e2e::RunResult Run(const std::vector<std::string>& arguments, std::map<std::string, std::string> env = {}) {
    // Adds the closing script only when the caller named none; a script passed in `env` is kept.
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
    // The list must be the last thing --help prints, since everything after the introduction is
    // returned. Without the introduction the whole output comes back under a prefix, so the
    // caller's comparison fails and shows what was printed.
    return at == std::string::npos ? "(no list) " + run.standard_output : run.standard_output.substr(at + intro.size());
  }

  // `name` is the name with its default extension already added: the argument "-x" is reported as
  // "-x.pcx".
  static std::string Missing(const std::string& name) {
    return "Erreur lors de la lecture des dimensions d'une image PCX :\n\xE2\x94\x94> Fichier introuvable.\n(fichier:'" +
           name + "')\n";
  }

  testsupport::TempDir dir_;
};

// The option is refused even after a good file name, and joined short options such as "-hv" are
// refused as one word. Control characters in the quoted option come out escaped, so they cannot
// act on the terminal that shows the message.
TEST_F(CommandLineTest, AnUnknownOptionIsRefusedInOneLineBeforeAnyFrontEndStarts) {
  // Starts with the quote that closes the option's name in the lines below.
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
    // The refused option is the last argument in these cases, so it serves as the label.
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
      {{"--", "--"}, 2, Missing("--.pcx"), ""},
      {{"--", "--", "pic.pcx"}, 2, Missing("--.pcx"), ""},
      {{"--", "--version"}, 2, Missing("--version.pcx"), ""},
      {{"--", "pic.pcx", "--version"}, 0, "", ""},
      {{"pic.pcx", "--", "--help"}, 0, "", ""},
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

// ".pcx" goes on when the part after the last "\" or "/" has no dot, whether the
// name came on the command line or was typed at the prompt (the field holds 13
// characters: every name here fits). The run's folder is "run", beside "x".
TEST_F(CommandLineTest, TheDefaultExtensionGoesOnWhenTheLastPartAfterEitherSeparatorHasNoDot) {
  const fs::path run_dir = dir_.path() / "run";
  fs::create_directories(run_dir / "v1.d");
  fs::create_directories(run_dir / "a.b");
  fs::create_directories(dir_.path() / "x");
  fs::copy_file(dir_.File("F1_Aide.pcx"), run_dir / "F1_Aide.pcx");
  struct Case {
    std::string name;    // as given
    std::string opened;  // the DOS name the report gives
    fs::path file;       // the host file it must be
  } cases[] = {
      {"./plasma", "./plasma.pcx", run_dir / "plasma.pcx"},
      {"../x/plasma", "../x/plasma.pcx", dir_.path() / "x" / "plasma.pcx"},
      {"v1.d/plasma", "v1.d/plasma.pcx", run_dir / "v1.d" / "plasma.pcx"},
      {"v1.d\\plasma", "v1.d\\plasma.pcx", run_dir / "v1.d" / "plasma.pcx"},
      // Windows takes a dot at the end of a name away: "plasma." is "plasma" there.
      {"plasma.", "plasma.", run_dir / (testsupport::kWindowsHost ? "plasma" : "plasma.")},
      {".hidden", ".hidden", run_dir / ".hidden"},
      {"a.b/c.d", "a.b/c.d", run_dir / "a.b" / "c.d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(typed ? "typed at the prompt" : "on the command line");
      const std::vector<std::string> arguments{typed ? "" : c.name};
      std::map<std::string, std::string> env;
      if (typed) env["PCXVIEW_SCRIPT"] = "type:" + c.name + " Enter Esc wait:1000";
      env.try_emplace("PCXVIEW_SCRIPT", "Esc wait:1000");
      const e2e::RunResult missing = e2e::RunViewer(run_dir.string(), arguments, env);
      EXPECT_EQ(missing.exit_code, 2);
      EXPECT_NE(missing.standard_error.find(Missing(c.opened)), std::string::npos) << missing.standard_error;
      ASSERT_TRUE(testsupport::WritePcx(c.file.string(), testsupport::MakeTestPicture()));
      const e2e::RunResult shown = e2e::RunViewer(run_dir.string(), arguments, env);
      EXPECT_EQ(shown.exit_code, 0);
      EXPECT_EQ(shown.standard_error, "");
      fs::remove(c.file);
    }
  }
}

// The program holds a name in 255 characters (code page 437 ones: "é" is one). A
// longer command-line name, counted with the ".pcx" it gets, would open another
// file than the one given: it is refused before the program starts.
TEST_F(CommandLineTest, ACommandLineNameLongerThanTheProgramHoldsIsRefusedInOneLine) {
  if (testsupport::kWindowsHost) GTEST_SKIP() << "its folders go past Windows's MAX_PATH (260 characters)";
  // A relative path of `length` characters: folders of "d" (at most 100 each), then tail.
  const auto path_of = [](size_t length, const std::string& tail) {
    std::string folders;
    for (size_t left = length - tail.size(); left > 0;) {
      const size_t n = std::min<size_t>(left, 101);
      folders += std::string(n - 1, 'd') + "/";
      left -= n;
    }
    return folders + tail;
  };
  struct Case {
    size_t length;      // characters as given
    std::string tail;   // the file's name
    int exit_code;
    size_t refused_at;  // the length the refusal gives; 0: taken
  } cases[] = {
      {251, "plasma", 0, 0},    {252, "plasma", 64, 256},         {255, "plasma.pcx", 0, 0},
      {256, "plasma.pcx", 64, 256}, {300, "plasma.pcx", 64, 300}, {300, "plasma", 64, 304},
  };
  for (const Case& c : cases) {
    const std::string name = path_of(c.length, c.tail);
    ASSERT_EQ(name.size(), c.length);
    SCOPED_TRACE(std::to_string(c.length) + " characters ending in " + c.tail);
    const std::string file = name + (c.tail.find('.') == std::string::npos ? ".pcx" : "");
    fs::create_directories(dir_.path() / fs::path(file).parent_path());
    ASSERT_TRUE(testsupport::WritePcx(dir_.File(file), testsupport::MakeTestPicture()));
    const e2e::RunResult run = Run({name});
    EXPECT_EQ(run.exit_code, c.exit_code);
    const std::string with = c.tail.find('.') == std::string::npos ? " with its \".pcx\"" : "";
    EXPECT_EQ(run.standard_error, c.refused_at == 0 ? ""
                                                    : "pcxview: the file name is too long: " +
                                                          std::to_string(c.refused_at) + " characters" + with +
                                                          ", where at most 255 can be opened (name it from a nearer "
                                                          "folder)\n");
    fs::remove_all(dir_.File(name.substr(0, name.find('/'))));
  }
  // Characters, not bytes: 250 of them in 450 bytes.
  const std::string wide = std::string(120, 'e') + "/" + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";
    return s;
  }() + "/" + std::string(18, 'e') + ".pcx";
  fs::create_directories(dir_.path() / fs::path(wide).parent_path());
  ASSERT_TRUE(testsupport::WritePcx(dir_.File(wide), testsupport::MakeTestPicture()));
  const e2e::RunResult run = Run({wide});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
  // The program's own limit on a typed name is its field's, and only the first name counts.
  const e2e::RunResult second = Run({"pic.pcx", std::string(300, 'x')});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.standard_error, "");
}

// An answer that does not reach standard output is not a success: a full device,
// a pipe whose reader is gone, a stream closed before the start (which pcxview
// puts on /dev/null, where an answer would be lost) each give 70 and one line why.
TEST_F(CommandLineTest, AnAnswerThatCannotReachStandardOutputEndsWithTheHostFailureCode) {
  struct Case {
    const char* label;
    const char* path;  // standard output opened on it, when not null
    bool broken_pipe, closed;
    std::string reason;
  } cases[] = {
      {"a full device", "/dev/full", false, false, "No space left on device"},
      {"a broken pipe", nullptr, true, false, "Broken pipe"},
      {"closed", nullptr, false, true, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.path && testsupport::kWindowsHost) continue;  // Windows has no full device
    e2e::RunOptions options;
    if (c.path) options.standard_output_path = c.path;
    options.standard_output_broken_pipe = c.broken_pipe;
    options.standard_output_closed = c.closed;
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(option);
      const e2e::RunResult run = e2e::RunViewer(dir_.path().string(), {option}, {}, options);
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.exit_code, 70);
      EXPECT_EQ(run.standard_error, "pcxview: cannot write to standard output: " + c.reason + "\n");
    }
  }
}

// --help says what a user meets: each exit status the manual lists, the keys of
// each front end, when the window is used, how names are matched; in 80 columns.
TEST_F(CommandLineTest, HelpNamesEveryExitStatusAndKeyAndWhenTheWindowIsUsed) {
  const e2e::RunResult run = Run({"--help"});
  ASSERT_EQ(run.exit_code, 0);
  const std::string& text = run.standard_output;
  for (const char* said : {" 0 normal end", " 1 picture refused", "2, 3, 5, ...", " 8 too little memory", "100 a file",
                           "162 a read error", "203 heap", " 64 an unknown option", "a FILE of over 255 characters",
                           " 70 the display", "130 ended by Ctrl+C", "F1 help page", "Space re-seeds", "Esc leaves",
                           "F11", "Alt+Enter", "Ctrl+F5 saves a screenshot", "In the terminal: Ctrl+C ends",
                           "names are matched regardless of case", "answers within\n      half a second",
                           "after the last / or \\"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said;
  }
  EXPECT_EQ(text.find("is set"), std::string::npos) << "the window is not used because a variable is set";
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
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

// The chosen data folder is taken as given, as the host resolves it: a trailing
// "/" or a ".." part changes nothing, and the sprite is opened from it; one that
// is missing (also behind a ".." part whose folder is missing) has no sprite to
// give, and --help marks it. The run's folder is "run", which has no sprite.
TEST_F(CommandLineTest, TheChosenDataFolderIsTakenAsTheHostResolvesIt) {
  const fs::path run_dir = dir_.path() / "run";
  fs::create_directories(run_dir / "data");
  fs::create_directories(run_dir / "elsewhere");
  fs::copy_file(dir_.File("F1_Aide.pcx"), run_dir / "data" / "F1_Aide.pcx");
  fs::copy_file(dir_.File("pic.pcx"), run_dir / "pic.pcx");
  const std::string data = (run_dir / "data").string();
  struct Case {
    std::string chosen;
    bool found;
  } cases[] = {
      {"data", true},
      {"data/", true},
      {"data//", true},
      {data + "/", true},
      {"elsewhere/../data", true},
      {"elsewhere/../data/", true},
      {"./data", true},
      {"gone", false},
      {"gone/", false},
      // Windows takes "gone/.." away before it looks; a POSIX host looks for "gone".
      {"gone/../data", testsupport::kWindowsHost},
      {"data/../gone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const std::map<std::string, std::string> env{{"PCXVIEW_DATA_DIR", c.chosen}, {"PCXVIEW_SCRIPT", "Esc wait:1000"}};
    const e2e::RunResult run = e2e::RunViewer(run_dir.string(), {"pic.pcx"}, env);
    EXPECT_EQ(run.exit_code, c.found ? 0 : 2);
    EXPECT_EQ(run.standard_error, c.found ? "" : Missing("F1_Aide.pcx"));
    const e2e::RunResult help = e2e::RunViewer(run_dir.string(), {"--help"}, env);
    EXPECT_EQ(help.exit_code, 0);
    const std::string listed = "  " + c.chosen + (c.found ? "" : " (missing)") + "\n";
    ASSERT_GE(help.standard_output.size(), listed.size());
    EXPECT_EQ(help.standard_output.substr(help.standard_output.size() - listed.size()), listed);
  }
}

// Values are compared exactly: a capital letter or a leading space is enough for a refusal. The
// same line is expected with either display, so the check may not depend on the front end that
// would use the setting.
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
  // The settings are tried one at a time, so a failure points to a single name and value.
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
