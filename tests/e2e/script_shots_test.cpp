// A script's shot shows what the keys before it did, and its name says what it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "run_viewer.h"
#include "support/fixture_pictures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kNeverClose = "wait:1000";

class ScriptShotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::CopyAssetSprite(dir_.path().string()));
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("pic.pcx"), testsupport::MakeTestPicture()));
  }

  e2e::RunResult Run(const std::vector<std::string>& arguments, const std::string& script) {
    return e2e::RunViewer(dir_.path().string(), arguments,
                          {{"PCXVIEW_SCRIPT", script}, {"PCXVIEW_TIME", "12:34:56.78"}});
  }

  std::string Bytes(const std::string& name) const {
    std::ifstream in(dir_.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The prompt's field: the first 13 cells of the second row of a text shot.
  std::string Field(const std::string& txt) const {
    std::ifstream in(dir_.File(txt));
    std::string row;
    std::getline(in, row);
    std::getline(in, row);
    return row.substr(0, 13);
  }

  testsupport::TempDir dir_;
};

// Keys wait for room in the 15-key queue, and a shot waits until the program has
// taken the keys before it: no wait: token is needed between them.
TEST_F(ScriptShotsTest, AShotShowsTheScreenAfterEveryKeyBeforeItWasTaken) {
  struct FieldCase {
    const char* label;
    std::string script;
    std::map<std::string, std::string> fields;  // text shot -> its field
  } cases[] = {
      {"two letters", "type:ab shot:typed.png", {{"typed.txt", "ab           "}}},
      {"twenty letters into the 13-cell field, then Home and Del",
       "type:abcdefghijklmnopqrst shot:p1.png Home Del shot:p2.png",
       {{"p1.txt", "abcdefghijklm"}, {"p2.txt", "bcdefghijklm "}}},
      {"more keys than the queue holds, then two Backspaces",
       "type:abcdefghijklmnopq Backspace Backspace shot:back.png", {{"back.txt", "abcdefghijk  "}}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.label);
    const e2e::RunResult run = Run({}, c.script + " Esc " + kNeverClose);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    for (const auto& [txt, field] : c.fields) EXPECT_EQ(Field(txt), field) << txt;
  }

  // F1 is taken by the moving picture's loop, which then shows the help page and
  // waits for a key: a shot right after F1 is of the page.
  ASSERT_EQ(Run({"pic.pcx"}, "F1 wait:2 shot:waited.png Esc Esc " + kNeverClose).exit_code, 0);
  ASSERT_EQ(Run({"pic.pcx"}, "F1 shot:at-once.png Esc Esc " + kNeverClose).exit_code, 0);
  EXPECT_GT(Bytes("waited.png").size(), 8u);
  EXPECT_TRUE(Bytes("at-once.png") == Bytes("waited.png")) << "the shot came before the help page";
}

// A shot is a PNG: a name that says otherwise is refused before the run starts.
// In text mode the rows go beside the picture, under its name with .txt.
TEST_F(ScriptShotsTest, AShotNameNotEndingInPngIsRefusedWithExitCode64) {
  const std::string refused = "' needs a name ending in .png (in text mode the rows go beside it, in .txt)\n";
  for (const std::string name : {"a.jpg", "a.txt", "a", "a.png.bak", "a.pn", "png", "folder/"}) {
    SCOPED_TRACE(name);
    const e2e::RunResult run = Run({}, "shot:" + name + " Esc " + kNeverClose);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.standard_error, "pcxview: headless: PCXVIEW_SCRIPT: 'shot:" + name + refused);
    EXPECT_FALSE(fs::exists(dir_.File(name)));
  }
  EXPECT_FALSE(fs::exists(dir_.File("a.txt")));

  const e2e::RunResult upper = Run({}, "shot:UP.PNG Esc " + kNeverClose);
  EXPECT_EQ(upper.exit_code, 0);
  EXPECT_GT(Bytes("UP.PNG").size(), 8u);
  EXPECT_EQ(Bytes("UP.txt").substr(0, 8), "Entrez l");
}

}  // namespace
