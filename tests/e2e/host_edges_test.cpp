// The real binary at the edges of its host: names the code page lacks, standard
// error gone, shots that cannot be written, test aids given values out of range.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "run_viewer.h"
#include "support/fixture_pictures.h"
#include "support/pixel_compare.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The last thing each script does is wait: a run that did not end by itself would
// be cut short by the harness, not closed by the end of its script.
const std::string kNeverClose = "wait:1000";

class HostEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::CopyAssetSprite(dir_.path().string()));
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("pic.pcx"), testsupport::MakeTestPicture()));
  }

  e2e::RunResult Run(const std::vector<std::string>& arguments, const std::string& script,
                     std::map<std::string, std::string> env = {}, const e2e::RunOptions& options = {}) {
    env["PCXVIEW_SCRIPT"] = script;
    env.try_emplace("PCXVIEW_TIME", "12:34:56.78");
    return e2e::RunViewer(dir_.path().string(), arguments, env, options);
  }

  frontends::RgbImage Shot(const std::string& name) {
    frontends::RgbImage image;
    std::string error;
    EXPECT_TRUE(testsupport::ReadPng(dir_.File(name), image, error)) << error;
    return image;
  }

  std::string Bytes(const std::string& name) const {
    std::ifstream in(dir_.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
    return names;
  }

  testsupport::TempDir dir_;
};

// Inside, the name is code page 437 and a character it lacks is "?"; the file is
// still opened under the name as typed, with the default extension added to it.
TEST_F(HostEdgesTest, ANameOutsideCodePage437OpensTheFileTypedAndReportsWithQuestionMarks) {
  ASSERT_EQ(Run({"pic.pcx"}, "shot:reference.png Esc " + kNeverClose).exit_code, 0);
  const frontends::RgbImage reference = Shot("reference.png");
  struct NameCase {
    const char* argument;
    const char* file;  // the picture's name on disk
    const char* shown;  // the name in the report when the file is missing
  } cases[] = {
      {"cœur.pcx", "cœur.pcx", "c?ur.pcx"},
      {"cœur", "cœur.pcx", "c?ur.pcx"},
      {"写真.pcx", "写真.pcx", "??.pcx"},
      {"🐱 chat", "🐱 chat.pcx", "? chat.pcx"},
      {"été œuvre", "été œuvre.pcx", "\u00E9t\u00E9 ?uvre.pcx"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.argument);
    fs::copy_file(dir_.File("pic.pcx"), dir_.File(c.file));
    const e2e::RunResult shown = Run({c.argument}, "shot:frame.png Esc " + kNeverClose);
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.standard_error, "");
    EXPECT_TRUE(testsupport::SameRgbImage(Shot("frame.png"), reference, "e2e_name_outside_cp437"));

    fs::remove(dir_.File(c.file));
    const e2e::RunResult missing = Run({c.argument}, kNeverClose);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.standard_error,
              "Erreur lors de la lecture des dimensions d'une image PCX :\n└> Fichier introuvable.\n(fichier:'" +
                  std::string(c.shown) + "')\n");
  }
}

// Only a name that came from the command line is opened as the host spelled it: a
// name typed at the prompt is code page 437 text, and "?" is a question mark there.
TEST_F(HostEdgesTest, ANameTypedAtThePromptIsNotMatchedToAnArgument) {
  fs::copy_file(dir_.File("pic.pcx"), dir_.File("cœur.pcx"));
  const e2e::RunResult run = Run({"", "cœur.pcx"}, "type:c?ur Enter " + kNeverClose);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.standard_error,
            "Erreur lors de la lecture des dimensions d'une image PCX :\n└> Fichier introuvable.\n"
            "(fichier:'c?ur.pcx')\n");
}

TEST_F(HostEdgesTest, WithStandardErrorClosedOrABrokenPipeTheExitCodeIsStillTheProgramsOwn) {
  using Stderr = e2e::RunOptions::Stderr;
  for (const Stderr kind : {Stderr::Closed, Stderr::BrokenPipe}) {
    SCOPED_TRACE(kind == Stderr::Closed ? "closed" : "broken pipe");
    e2e::RunOptions options;
    options.standard_error = kind;
    const e2e::RunResult run = Run({"absent.pcx"}, kNeverClose, {}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 2);
  }
}

// A standard stream closed by the caller (0<&-, 1>&-, 2>&-) is put on /dev/null at
// the start, so no file opened later takes its number: each run ends as with the
// stream open, with the same shots, and nothing meant for a stream is in them.
TEST_F(HostEdgesTest, WithAStandardStreamClosedTheRunAndItsShotsAreAsWithItOpen) {
  struct Case {
    std::string picture;
    std::string script;
    int exit_code;
    std::vector<std::string> shots;
  } cases[] = {
      {"pic.pcx", "shot:a.png F1 wait:2 shot:b.png Esc wait:2 shot:c.png Esc " + kNeverClose, 0,
       {"a.png", "b.png", "c.png"}},
      // The prompt, in the text mode: each shot a picture and its rows.
      {"", "shot:p.png type:ab wait:1 shot:q.png Esc " + kNeverClose, 0, {"p.png", "p.txt", "q.png", "q.txt"}},
      // The report, on standard error.
      {"absent.pcx", kNeverClose, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const e2e::RunResult open = Run({c.picture}, c.script);
    ASSERT_EQ(open.exit_code, c.exit_code) << open.standard_error;
    std::map<std::string, std::string> expected;
    for (const std::string& name : c.shots) {
      std::ifstream in(dir_.File(name), std::ios::binary);
      expected[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      ASSERT_FALSE(expected[name].empty()) << name;
      fs::remove(dir_.File(name));
    }
    for (const int stream : {0, 1, 2}) {
      SCOPED_TRACE("stream " + std::to_string(stream) + " closed");
      e2e::RunOptions options;
      options.standard_input_closed = stream == 0;
      options.standard_output_closed = stream == 1;
      if (stream == 2) options.standard_error = e2e::RunOptions::Stderr::Closed;
      const e2e::RunResult run = Run({c.picture}, c.script, {}, options);
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.exit_code, c.exit_code);
      if (stream != 2) {
        EXPECT_EQ(run.standard_error, open.standard_error);
      }
      for (const std::string& name : c.shots) {
        std::ifstream in(dir_.File(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(bytes == expected[name]) << name << ": " << bytes.size() << " bytes, not " << expected[name].size();
        fs::remove(dir_.File(name));
      }
    }
  }
}

// A shot that cannot be written ends the run at once with the host-failure code and leaves nothing
// behind: no partial file, no temporary one, and the shots after it are not taken.
TEST_F(HostEdgesTest, AShotThatCannotBeWrittenEndsTheRunWithTheHostFailureCodeAndLeavesNoFile) {
  fs::create_directory(dir_.File("taken.png"));
  const std::set<std::string> before = Files();
  struct ShotCase {
    const char* label;
    std::string path;
    long max_file_bytes;
    std::string message;
  } cases[] = {
      {"a directory in the way", "taken.png", -1, "pcxview: cannot write taken.png: Is a directory\n"},
      {"a missing folder, its name with control characters", "no\x1b[31mwhere\x07/x.png", -1,
       "pcxview: cannot write no\\x1B[31mwhere\\x07/x.png: No such file or directory\n"},
      {"a file size limit, as a full disk", "big.png", 4096, "pcxview: cannot write big.png: File too large\n"},
  };
  for (const ShotCase& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::RunOptions options;
    options.max_file_bytes = c.max_file_bytes;
    const e2e::RunResult run = Run({"pic.pcx"}, "shot:" + c.path + " wait:1 shot:late.png " + kNeverClose, {}, options);
    EXPECT_EQ(run.exit_code, frontends::kHostFailureExitCode);
    EXPECT_EQ(run.standard_error, c.message);
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(fs::is_empty(dir_.File("taken.png")));
  }
}

// A shot under a new name and one over a longer file of that name are the same
// bytes, and nothing else is left beside them.
TEST_F(HostEdgesTest, AShotOverAnExistingFileReplacesItWhole) {
  {
    std::ofstream old(dir_.File("again.png"), std::ios::binary);
    old << std::string(200000, 'x');
  }
  std::set<std::string> expected = Files();
  expected.insert("fresh.png");
  ASSERT_EQ(Run({"pic.pcx"}, "shot:fresh.png shot:again.png Esc " + kNeverClose).exit_code, 0);
  EXPECT_EQ(Files(), expected);
  const std::string fresh = Bytes("fresh.png");
  EXPECT_GT(fresh.size(), 8u);
  EXPECT_EQ(Bytes("again.png"), fresh);
}

// A text-mode shot is two files: when either cannot be written, neither name changes.
TEST_F(HostEdgesTest, ATextShotWhoseRowsCannotBeWrittenChangesNeitherFile) {
  fs::create_directory(dir_.File("taken.txt"));
  const std::set<std::string> before = Files();
  // At the prompt (no file named) the display is in text mode.
  const e2e::RunResult run = Run({}, "shot:taken.png wait:1 shot:late.png " + kNeverClose);
  EXPECT_EQ(run.exit_code, frontends::kHostFailureExitCode);
  EXPECT_EQ(run.standard_error, "pcxview: cannot write taken.txt: Is a directory\n");
  EXPECT_EQ(Files(), before);
  EXPECT_TRUE(fs::is_empty(dir_.File("taken.txt")));

  // An earlier shot of the same name keeps its picture.
  fs::remove(dir_.File("taken.txt"));
  ASSERT_EQ(Run({}, "shot:taken.png Esc " + kNeverClose).exit_code, 0);
  const std::string picture = Bytes("taken.png");
  ASSERT_GT(picture.size(), 8u);
  fs::remove(dir_.File("taken.txt"));
  fs::create_directory(dir_.File("taken.txt"));
  EXPECT_EQ(Run({}, "shot:taken.png " + kNeverClose).exit_code, frontends::kHostFailureExitCode);
  std::set<std::string> expected = before;
  expected.insert("taken.png");
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(Bytes("taken.png"), picture);
}

TEST_F(HostEdgesTest, ATestAidsValueOutOfRangeIsRefusedInOneLine) {
  const std::string heap_refused = "' is not a size from 0 to 589824 bytes\n";
  const std::string time_refused = "' is not a time of day HH:MM:SS.hh\n";
  struct EnvCase {
    const char* name;
    std::string value;
    std::string message;
  } cases[] = {
      {"PCXVIEW_HEAP_BYTES", "4294967296", "pcxview: PCXVIEW_HEAP_BYTES: '4294967296" + heap_refused},
      {"PCXVIEW_HEAP_BYTES", "18446744073709551617", "pcxview: PCXVIEW_HEAP_BYTES: '18446744073709551617" + heap_refused},
      {"PCXVIEW_HEAP_BYTES", "589825", "pcxview: PCXVIEW_HEAP_BYTES: '589825" + heap_refused},
      {"PCXVIEW_HEAP_BYTES", "-1", "pcxview: PCXVIEW_HEAP_BYTES: '-1" + heap_refused},
      {"PCXVIEW_HEAP_BYTES", "512k", "pcxview: PCXVIEW_HEAP_BYTES: '512k" + heap_refused},
      {"PCXVIEW_HEAP_BYTES", "1\x1b[2J", "pcxview: PCXVIEW_HEAP_BYTES: '1\\x1B[2J" + heap_refused},
      {"PCXVIEW_TIME", "24:00:00.00", "pcxview: PCXVIEW_TIME: '24:00:00.00" + time_refused},
      {"PCXVIEW_TIME", "12:60:00", "pcxview: PCXVIEW_TIME: '12:60:00" + time_refused},
      {"PCXVIEW_TIME", "12:34:56.100", "pcxview: PCXVIEW_TIME: '12:34:56.100" + time_refused},
      {"PCXVIEW_TIME", "12:34", "pcxview: PCXVIEW_TIME: '12:34" + time_refused},
      {"PCXVIEW_TIME", "12:34:56.", "pcxview: PCXVIEW_TIME: '12:34:56." + time_refused},
      {"PCXVIEW_TIME", "12:34:56.78pm", "pcxview: PCXVIEW_TIME: '12:34:56.78pm" + time_refused},
      {"PCXVIEW_TIME", " 1:+2:-3", "pcxview: PCXVIEW_TIME: ' 1:+2:-3" + time_refused},
      {"PCXVIEW_TIME", "noon", "pcxview: PCXVIEW_TIME: 'noon" + time_refused},
      {"PCXVIEW_DISPLAY", "\x1b]0;title\x07tty\xc2\x9b",
       "pcxview: PCXVIEW_DISPLAY: no front end named '\\x1B]0;title\\x07tty\\xC2\\x9B'\n"},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.message);
    const e2e::RunResult run = Run({"pic.pcx"}, "Esc " + kNeverClose, {{c.name, c.value}});
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.standard_error, c.message);
  }
  const e2e::RunResult bad_token = Run({"pic.pcx"}, "Esc bad\x1b[0m");
  EXPECT_EQ(bad_token.exit_code, 64);
  EXPECT_EQ(bad_token.standard_error, "pcxview: headless: PCXVIEW_SCRIPT: unknown token 'bad\\x1B[0m'\n");
  const e2e::RunResult largest = Run({"pic.pcx"}, "Esc " + kNeverClose, {{"PCXVIEW_HEAP_BYTES", "589824"}});
  EXPECT_EQ(largest.exit_code, 0);
  EXPECT_EQ(largest.standard_error, "");
  for (const char* time : {"23:59:59.99", "7:05:09", "00:00:00.0"}) {
    SCOPED_TRACE(time);
    const e2e::RunResult taken = Run({"pic.pcx"}, "Esc " + kNeverClose, {{"PCXVIEW_TIME", time}});
    EXPECT_EQ(taken.exit_code, 0);
    EXPECT_EQ(taken.standard_error, "");
  }
}

// Each number a setting takes is read whole: one that does not fit (2^32, 2^64), a
// sign, a blank or nothing where the number goes is refused with 64, never wrapped
// or skipped. In a script a blank ends the token, so only the other forms apply.
TEST_F(HostEdgesTest, EveryNumberOfASettingIsReadWholeAndOneOutOfRangeIsRefused) {
  const std::vector<std::string> numbers = {"4294967296", "18446744073709551616", "4294967308", "-1", "-0", "+1", ""};
  const std::vector<std::string> blanks = {" 1", "1 ", "\t1"};
  struct Slot {
    const char* name;
    std::string before, after;  // around the number
    std::string refused;        // the end of the refusal's line
    bool blanks;
  } slots[] = {
      {"PCXVIEW_HEAP_BYTES", "", "", "' is not a size from 0 to 589824 bytes\n", true},
      {"PCXVIEW_TIME", "", ":00:00", "' is not a time of day HH:MM:SS.hh\n", true},
      {"PCXVIEW_TIME", "12:", ":00", "' is not a time of day HH:MM:SS.hh\n", true},
      {"PCXVIEW_TIME", "12:34:", "", "' is not a time of day HH:MM:SS.hh\n", true},
      {"PCXVIEW_TIME", "12:34:", ".00", "' is not a time of day HH:MM:SS.hh\n", true},
      {"PCXVIEW_TIME", "12:34:56.", "", "' is not a time of day HH:MM:SS.hh\n", true},
      {"PCXVIEW_SCRIPT", "wait:", "", "' needs a count of refreshes\n", false},
  };
  for (const Slot& slot : slots) {
    std::vector<std::string> forms = numbers;
    if (slot.blanks) forms.insert(forms.end(), blanks.begin(), blanks.end());
    for (const std::string& number : forms) {
      const std::string value = slot.before + number + slot.after;
      if (value.empty()) continue;  // an empty setting is an unset one
      SCOPED_TRACE(std::string(slot.name) + "='" + value + "'");
      const bool script = std::string_view(slot.name) == "PCXVIEW_SCRIPT";
      std::map<std::string, std::string> env;
      if (!script) env[slot.name] = value;
      const e2e::RunResult run = Run({"pic.pcx"}, script ? value + " Esc " + kNeverClose : "Esc " + kNeverClose, env);
      EXPECT_EQ(run.exit_code, 64);
      const std::string head = script ? "pcxview: headless: " : "pcxview: ";
      EXPECT_EQ(run.standard_error, head + slot.name + ": '" + (script ? value : frontends::Printable(value)) + slot.refused);
    }
  }
  // The largest of each, and the empty setting, are taken.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"PCXVIEW_HEAP_BYTES", "589824"}, {"PCXVIEW_HEAP_BYTES", "000589824"}, {"PCXVIEW_HEAP_BYTES", ""},
           {"PCXVIEW_TIME", "23:59:59.99"}, {"PCXVIEW_TIME", ""}, {"PCXVIEW_SCRIPT", "wait:100000000"}}) {
    SCOPED_TRACE(name + "='" + value + "'");
    const bool script = name == "PCXVIEW_SCRIPT";
    std::map<std::string, std::string> env;
    if (!script) env[name] = value;
    const e2e::RunResult run = Run({"pic.pcx"}, script ? "Esc " + value : "Esc " + kNeverClose, env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
  }
}

}  // namespace
