// The installed program: `cmake --install` into a staging folder (DESTDIR) lays out
// the programs, the data folder, the manual page, the desktop entry and the icon,
// and the installed pcxview, started from an empty directory, shows the same first
// frame as the build tree's, unless the current directory has a sprite of its own.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pcxtool/pcx_writer.h"
#include "support/fixture_pictures.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "/opt/pcxview-staged";  // only ever seen under DESTDIR

std::string Quoted(const std::string& s) { return testsupport::ShellQuote(s); }

struct Output {
  int status = -1;
  std::string text;  // standard output and standard error
};

Output RunShell(const std::string& command) {
  const testsupport::CommandResult result = testsupport::RunCommand(command + " 2>&1");
  return {result.status, result.output};
}

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(pcxtool::ReadFile(path.string(), bytes)) << path;
  return bytes;
}

class InstalledLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage_ = new testsupport::TempDir;
    const Output install = RunShell("DESTDIR=" + Quoted(stage_->path().string()) + " " + Quoted(PCXVIEW_CMAKE) +
                               " --install " + Quoted(PCXVIEW_BUILD_DIR) + " --prefix " + kPrefix);
    installed_ = install.status == 0;
    if (!installed_) std::fprintf(stderr, "%s\n", install.text.c_str());
  }
  static void TearDownTestSuite() {
    delete stage_;
    stage_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

  static fs::path Root() { return stage_->path() / fs::path(kPrefix).relative_path(); }
  static std::string Program() { return (Root() / "bin" / "pcxview").string(); }

  // A headless run of `program` in `directory` (no data folder forced); the first
  // frame's shot.
  static std::vector<uint8_t> FirstFrame(const std::string& program, const fs::path& directory) {
    const Output run = RunShell("cd " + Quoted(directory.string()) +
                           " && env -u PCXVIEW_DATA_DIR PCXVIEW_DISPLAY=headless PCXVIEW_TIME=12:34:56.78"
                           " PCXVIEW_SCRIPT='shot:first.png Esc' " +
                           Quoted(program) + " plasma.pcx");
    EXPECT_EQ(run.status, 0) << run.text;
    std::vector<uint8_t> shot = Bytes(directory / "first.png");
    fs::remove(directory / "first.png");
    return shot;
  }

  static testsupport::TempDir* stage_;
  static bool installed_;
};

testsupport::TempDir* InstalledLayoutTest::stage_ = nullptr;
bool InstalledLayoutTest::installed_ = false;

TEST_F(InstalledLayoutTest, EveryFileGoesToItsFolder) {
  std::vector<std::string> files = {
      "bin/pcxview",
      "share/pcxview/F1_Aide.pcx",
      "share/pcxview/plasma.pcx",
      "share/pcxview/paysage.pcx",
      "share/pcxview/mire.pcx",
      "share/man/man1/pcxview.1",
      "share/applications/pcxview.desktop",
      "share/icons/hicolor/64x64/apps/pcxview.png",
  };
#ifdef PCXVIEW_HAVE_WINDOW
  files.emplace_back("libexec/pcxview/pcxview-window");
#endif
  for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(Root() / file)) << file;
  EXPECT_EQ(Bytes(Root() / "share/pcxview/F1_Aide.pcx"), Bytes(fs::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx"));
}

TEST_F(InstalledLayoutTest, FromAnEmptyDirectoryTheFirstFrameIsTheBuildTreesAndAnOwnSpriteWins) {
  const testsupport::TempDir empty, build_run;
  fs::copy_file(fs::path(PCXVIEW_ASSET_DIR) / "plasma.pcx", build_run.path() / "plasma.pcx");
  fs::copy_file(fs::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx", build_run.path() / "F1_Aide.pcx");
  const std::vector<uint8_t> build_frame = FirstFrame(PCXVIEW_BINARY, build_run.path());
  ASSERT_FALSE(build_frame.empty());
  EXPECT_EQ(FirstFrame(Program(), empty.path()), build_frame) << "sprite and picture from the data folder";

  // A sprite of the current directory is used instead of the installed one.
  const pcxtool::Picture own = testsupport::MakeSpritePicture(40, 30);
  ASSERT_TRUE(testsupport::WritePcx((empty.path() / "F1_Aide.pcx").string(), own));
  ASSERT_TRUE(testsupport::WritePcx((build_run.path() / "F1_Aide.pcx").string(), own));
  const std::vector<uint8_t> own_frame = FirstFrame(PCXVIEW_BINARY, build_run.path());
  EXPECT_NE(own_frame, build_frame) << "the other sprite shows in the frame";
  EXPECT_EQ(FirstFrame(Program(), empty.path()), own_frame);
}

#ifdef PCXVIEW_HAVE_WINDOW
TEST_F(InstalledLayoutTest, TheInstalledPcxviewStartsTheWindowProgramFromLibexec) {
  // A video driver SDL does not know is passed on to the window program, whose own
  // SDL then refuses it: that answer proves pcxview found pcxview-window.
  const testsupport::TempDir empty;
  const Output run = RunShell("cd " + Quoted(empty.path().string()) +
                              " && env -u PCXVIEW_DATA_DIR -u WAYLAND_DISPLAY -u DISPLAY PCXVIEW_DISPLAY=window"
                              " SDL_VIDEODRIVER=nosuchdriver " +
                              Quoted(Program()) + " absent.pcx </dev/null");
  EXPECT_EQ(run.status, 64) << run.text;
  EXPECT_NE(run.text.find("nosuchdriver not available"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("cannot start"), std::string::npos) << run.text;
}
#endif

TEST_F(InstalledLayoutTest, HelpAndVersionAnswerOnStandardOutputAndNameTheDataFolder) {
  const Output version = RunShell("env -u PCXVIEW_DATA_DIR " + Quoted(Program()) + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, std::string("pcxview ") + PCXVIEW_VERSION_TEXT + "\n");
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Output help = RunShell("env -u PCXVIEW_DATA_DIR " + Quoted(Program()) + " " + option + " 2>/dev/null");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.text.rfind("Usage: pcxview", 0), 0u) << help.text;
    EXPECT_NE(help.text.find("  " + (Root() / "share/pcxview").string() + "\n"), std::string::npos) << help.text;
  }
  // An answer that cannot be written is a failure, said on standard error.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Output full = RunShell("{ env -u PCXVIEW_DATA_DIR " + Quoted(Program()) + " " + option + " >/dev/full; }");
    EXPECT_EQ(full.status, 70);
    EXPECT_EQ(full.text.rfind("pcxview: cannot write to standard output: ", 0), 0u) << full.text;
  }
  // After "--" an option's spelling is a file name like any other.
  const Output file = RunShell("env -u PCXVIEW_DATA_DIR PCXVIEW_DISPLAY=headless " + Quoted(Program()) + " -- --help");
  EXPECT_EQ(file.status, 2);
  EXPECT_NE(file.text.find("(fichier:'--help.pcx')"), std::string::npos) << file.text;
  EXPECT_EQ(file.text.find("Usage"), std::string::npos) << file.text;
}

TEST_F(InstalledLayoutTest, TheDesktopEntryAndTheManualPagePassTheirCheckers) {
  const Output desktop = RunShell("desktop-file-validate " + Quoted((Root() / "share/applications/pcxview.desktop").string()));
  EXPECT_EQ(desktop.status, 0) << desktop.text;
  EXPECT_EQ(desktop.text, "");
  const Output man =
      RunShell("MANWIDTH=80 man --warnings -l " + Quoted((Root() / "share/man/man1/pcxview.1").string()) + " 2>&1 >/dev/null");
  EXPECT_EQ(man.status, 0) << man.text;
  EXPECT_EQ(man.text, "") << "warnings";
  const Output page = RunShell("MANWIDTH=80 man -l " + Quoted((Root() / "share/man/man1/pcxview.1").string()) + " 2>/dev/null");
  for (const char* section : {"OPTIONS", "KEYS", "FRONT ENDS", "ENVIRONMENT", "FILES", "EXIT STATUS"}) {
    EXPECT_NE(page.text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

}  // namespace
