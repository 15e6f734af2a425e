// The installed program: `cmake --install` into a staging folder (DESTDIR) lays out
// the programs, the data folder, the manual page, the desktop entry, the icons, the
// copyright notice and the changelog as the Debian package has them, and the
// installed pcxview, started from an empty directory, shows the same first frame as
// the build tree's, unless the current directory has a sprite of its own.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pcxtool/pcx_writer.h"
#include "support/fixture_pictures.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "/opt/pcxview-staged";  // only ever seen under DESTDIR
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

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
      "share/man/man1/pcxview.1.gz",
      "share/applications/pcxview.desktop",
      "share/doc/pcxview/copyright",
      "share/doc/pcxview/changelog.gz",
      "share/lintian/overrides/pcxview",
      "share/icons/hicolor/scalable/apps/pcxview.svg",
  };
  for (int size : kIconSizes) {
    files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/pcxview.png");
  }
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
      RunShell("MANWIDTH=80 man --warnings -l " + Quoted((Root() / "share/man/man1/pcxview.1.gz").string()) + " 2>&1 >/dev/null");
  EXPECT_EQ(man.status, 0) << man.text;
  EXPECT_EQ(man.text, "") << "warnings";
  const Output page = RunShell("MANWIDTH=80 man -l " + Quoted((Root() / "share/man/man1/pcxview.1.gz").string()) + " 2>/dev/null");
  // In the order of man-pages(7): EXIT STATUS before ENVIRONMENT and FILES.
  size_t previous = 0;
  for (const char* section : {"OPTIONS", "KEYS", "FRONT ENDS", "EXIT STATUS", "ENVIRONMENT", "FILES"}) {
    const size_t at = page.text.find(std::string("\n") + section + "\n");
    EXPECT_NE(at, std::string::npos) << section;
    EXPECT_GT(at, previous) << section << " comes too early";
    previous = at == std::string::npos ? previous : at;
  }
  // The footer's date is the newest changelog entry's (25 Dec 2026 for 0.1).
  EXPECT_TRUE(std::regex_search(page.text, std::regex("\n[^\n]*  20[0-9][0-9]-[01][0-9]-[0-3][0-9]  [^\n]*\n$")))
      << page.text.substr(page.text.size() > 100 ? page.text.size() - 100 : 0);
}

std::string Text(const fs::path& path) {
  const std::vector<uint8_t> bytes = Bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Each theme size holds the icon the project's tool makes at that size, and the
// scalable folder its SVG.
TEST_F(InstalledLayoutTest, TheIconAtEachThemeSizeIsTheOneTheToolMakes) {
  const testsupport::TempDir made;
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::vector<uint8_t> installed = Bytes(Root() / "share/icons/hicolor" / name / "apps/pcxview.png");
    ASSERT_GE(installed.size(), 33u);
    EXPECT_EQ(std::string(installed.begin() + 12, installed.begin() + 16), "IHDR");
    EXPECT_EQ(Be32(installed, 16), static_cast<uint32_t>(size)) << "width";
    EXPECT_EQ(Be32(installed, 20), static_cast<uint32_t>(size)) << "height";
    EXPECT_EQ(installed[25], 6) << "with an alpha channel";
    const fs::path fresh = made.path() / (name + ".png");
    const Output run = RunShell(Quoted(PCXVIEW_MAKE_ASSETS) + " --icon " + Quoted(fresh.string()) + " " +
                                std::to_string(size));
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_TRUE(installed == Bytes(fresh)) << "differs from the tool's";
  }
  const fs::path svg = made.path() / "pcxview.svg";
  const Output run = RunShell(Quoted(PCXVIEW_MAKE_ASSETS) + " --svg " + Quoted(svg.string()));
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Bytes(Root() / "share/icons/hicolor/scalable/apps/pcxview.svg") == Bytes(svg)) << "the scalable one";
}

// The manual page and the changelog are compressed as Debian's tools do it: gzip at
// its best compression, with no file name and no time in the header, so that two
// builds give the same bytes; and they open to the page and the changelog built.
TEST_F(InstalledLayoutTest, TheManualPageAndTheChangelogAreGzippedWithoutNameOrTime) {
  const struct {
    const char* installed;
    fs::path plain;
  } rows[] = {
      {"share/man/man1/pcxview.1.gz", fs::path(PCXVIEW_BUILD_DIR) / "pcxview.1"},
      {"share/doc/pcxview/changelog.gz", fs::path(PCXVIEW_SOURCE_DIR) / "data/changelog"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.installed);
    const std::vector<uint8_t> gz = Bytes(Root() / row.installed);
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz[0], 0x1F);
    EXPECT_EQ(gz[1], 0x8B);
    EXPECT_EQ(gz[2], 8) << "deflate";
    EXPECT_EQ(gz[3] & 0x08, 0) << "a file name is stored";
    EXPECT_EQ(Be32(gz, 4), 0u) << "a time is stored";
    EXPECT_EQ(gz[8], 2) << "not at the best compression";
    const Output plain = RunShell("gzip -dc " + Quoted((Root() / row.installed).string()));
    EXPECT_EQ(plain.status, 0) << plain.text;
    EXPECT_TRUE(plain.text == Text(row.plain)) << "opens to something else";
  }
  // The latest entry is this version's, signed in Debian's form.
  const Output changelog = RunShell("gzip -dc " + Quoted((Root() / "share/doc/pcxview/changelog.gz").string()));
  EXPECT_EQ(changelog.text.rfind(std::string("pcxview (") + PCXVIEW_VERSION_TEXT + ") ", 0), 0u) << changelog.text;
  const size_t trailer = changelog.text.find("\n -- ");
  ASSERT_NE(trailer, std::string::npos) << changelog.text;
  const std::string signature = changelog.text.substr(trailer + 5, changelog.text.find('\n', trailer + 1) - trailer - 5);
  EXPECT_NE(signature.find(">  "), std::string::npos) << "two spaces before the date: " << signature;
  EXPECT_EQ(signature.find("localhost"), std::string::npos) << signature;
}

// The copyright file in Debian's machine-readable format: each Files paragraph has
// its holders and its licence, each licence it names is spelled out (or, for the
// LGPL, points at the copy every Debian system has), and each pattern it names
// matches an installed file, so a moved file cannot fall out of its notice.
TEST_F(InstalledLayoutTest, TheCopyrightFileCoversTheInstalledFilesAndNamesEachLicence) {
  const std::string text = Text(Root() / "share/doc/pcxview/copyright");
  ASSERT_EQ(text.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  std::vector<std::map<std::string, std::string>> paragraphs(1);
  std::string field;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else if (line[0] == ' ') {
      paragraphs.back()[field] += "\n" + line.substr(1);
    } else {
      const size_t colon = line.find(':');
      ASSERT_NE(colon, std::string::npos) << line;
      field = line.substr(0, colon);
      paragraphs.back()[field] = line.substr(colon + 1);
    }
  }
  std::set<std::string> named, spelled_out;
  int file_paragraphs = 0;
  for (auto& paragraph : paragraphs) {
    if (!paragraph.count("License")) continue;
    std::istringstream license(paragraph["License"]);
    std::string first_line;
    std::getline(license, first_line);
    const std::string rest(std::istreambuf_iterator<char>(license), {});
    if (!paragraph.count("Files")) {
      EXPECT_GT(rest.size(), 40u) << first_line << ": no text";
      spelled_out.insert(first_line.substr(1));
      continue;
    }
    ++file_paragraphs;
    EXPECT_TRUE(paragraph.count("Copyright")) << paragraph["Files"];
    std::istringstream words(first_line);
    for (std::string word; words >> word;) {
      if (word != "and" && word != "or") named.insert(word);
    }
    std::istringstream patterns(paragraph["Files"]);
    for (std::string pattern; patterns >> pattern;) {
      if (pattern == "*") continue;
      SCOPED_TRACE(pattern);
      ASSERT_EQ(pattern.rfind("usr/", 0), 0u);
#ifndef PCXVIEW_HAVE_WINDOW
      if (pattern.rfind("usr/libexec/", 0) == 0) continue;  // the program not built
#endif
      const Output match = RunShell("cd " + Quoted(Root().string()) + " && ls -d " + pattern.substr(4));
      EXPECT_EQ(match.status, 0) << "no installed file: " << match.text;
    }
  }
  EXPECT_GE(file_paragraphs, 2) << "the project's own and the fonts'";
  EXPECT_EQ(named, spelled_out) << "every licence named, and only those, spelled out";
  EXPECT_TRUE(named.count("LGPL-2.1")) << "the VGA BIOS fonts";
  EXPECT_NE(text.find("'/usr/share/common-licenses/LGPL-2.1'"), std::string::npos);
  // The project's licence at the root of its source is the one the file spells out.
  const std::string root_license = Text(fs::path(PCXVIEW_SOURCE_DIR) / "LICENSE");
  for (const char* words : {"Permission is hereby granted, free of charge,", "WITHOUT WARRANTY OF ANY KIND"}) {
    EXPECT_NE(root_license.find(words), std::string::npos) << words;
    EXPECT_NE(text.find(words), std::string::npos) << words;
  }
}

// The entry is for opening PCX files from a file manager, under the window's class
// so that the desktop ties the window to it, with the icon of the theme sizes.
TEST_F(InstalledLayoutTest, TheDesktopEntryOpensFilesUnderTheWindowsClassWithTheInstalledIcon) {
  const std::string entry = Text(Root() / "share/applications/pcxview.desktop");
  for (const char* line : {"Exec=pcxview %f\n", "NoDisplay=true\n", "StartupWMClass=pcxview\n", "Icon=pcxview\n"}) {
    EXPECT_NE(entry.find(std::string("\n") + line), std::string::npos) << line;
  }
}

}  // namespace
