// Where the window's screenshots go and under which name: the XDG pictures
// folder as the desktop names it, else the current directory; a name that is
// taken gets -1, -2, ... and no file is ever written over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "frontends/render.h"
#include "frontends/window/window_screenshot.h"
#include "support/png_reader.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace frontends {
namespace {

// Follows a window screenshot from the choice of folder to the finished file: the pictures entry
// is parsed out of user-dirs text, a name is built from a local time, a folder is chosen from the
// environment and the disk, and a small image is saved and read back. The parsing and naming tests
// pass everything in as arguments and touch no files. The others build their own temporary tree,
// so they can run in any order. The environment and the current directory belong to the whole
// process, so a test that changes them has to put them back.
TEST(WindowScreenshotTest, ThePicturesEntryOfUserDirsIsReadAsAShellWould) {
  struct Case {
    const char* label;
    const char* text;
    const char* home;
    const char* expected;
  };
  // The texts are C++ literals, so the file behind "escaped quotes and spaces" holds "$HOME/My
  // \"Shots\" x" with single backslashes, and the quotes survive into the result. The last
  // assignment decides even when it is unusable: "/a" followed by "P" yields no folder, not /a.
  const Case cases[] = {
      {"under the home folder", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/h/ada",
       "/h/ada/Pictures"},
      {"an absolute path", "XDG_PICTURES_DIR=\"/data/Bilder\"", "/h/ada", "/data/Bilder"},
      {"escaped quotes and spaces", "  XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\" x\"\n", "/h/ada",
       "/h/ada/My \"Shots\" x"},
      {"the last one counts", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n", "/h/ada", "/b"},
      {"a comment is not an entry", "# XDG_PICTURES_DIR=\"/a\"\n", "/h/ada", ""},
      {"the home folder turns it off", "XDG_PICTURES_DIR=\"$HOME/\"", "/h/ada", ""},
      {"the home folder without a slash", "XDG_PICTURES_DIR=\"$HOME\"", "/h/ada", ""},
      {"a relative path is none", "XDG_PICTURES_DIR=\"Pictures\"", "/h/ada", ""},
      {"another variable that starts like HOME", "XDG_PICTURES_DIR=\"$HOMEWORK/x\"", "/h/ada", ""},
      {"$HOME without a home", "XDG_PICTURES_DIR=\"$HOME/Pictures\"", "", ""},
      {"no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/h/ada", ""},
      {"quoted, with a trailing comment", "XDG_PICTURES_DIR=\"$HOME/Pictures\"  # mine\n", "/h/ada",
       "/h/ada/Pictures"},
      {"unquoted under $HOME/, with a trailing blank", "XDG_PICTURES_DIR=$HOME/Shots \n", "/h/ada", "/h/ada/Shots"},
      {"unquoted, with a trailing comment", "XDG_PICTURES_DIR=/data/x\t# x\n", "/h/ada", "/data/x"},
      {"lines ending in CR LF", "XDG_PICTURES_DIR=/data/x\r\nXDG_MUSIC_DIR=/m\r\n", "/h/ada", "/data/x"},
      {"a later entry overrides one that turned it off", "XDG_PICTURES_DIR=\"$HOME\"\nXDG_PICTURES_DIR=\"$HOME/P\"\n",
       "/h/ada", "/h/ada/P"},
      {"a later relative entry leaves none", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"P\"\n", "/h/ada", ""},
      {"an empty value is none", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\n", "/h/ada", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PicturesEntry(c.text, c.home), c.expected);
  }
}

TEST(WindowScreenshotTest, TheNameIsTheLocalTimeToTheSecondAndANumberWhenTaken) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so these fields are 2 January 2026. One-digit
  // values are used throughout to show the zero padding: 3, 4 and 5 become 030405.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  // Number 0 is the first try and adds no suffix; any taken name moves on to -1 and up.
  EXPECT_EQ(ScreenshotName(local, 0), "pcxview-20260102-030405.png");
  EXPECT_EQ(ScreenshotName(local, 12), "pcxview-20260102-030405-12.png");
}

// Sets environment variables for the life of a test and puts them back.
class ScopedEnv {
 public:
  // Runs on an early return from a failed ASSERT too. A variable that was not set before is handed
  // back as a null pointer, which keeps it apart from one set to empty text.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      testsupport::SetEnv(name.c_str(), value ? value->c_str() : nullptr);
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first Set of a name records the old value. Tests set the same name once per case,
    // and saving again would record the previous case's value and restore that instead.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // The text is copied at once, because the pointer from getenv may not outlive the next
      // change to the environment.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    testsupport::SetEnv(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Each candidate folder has its own path, so the returned path tells which rule chose it.
TEST(WindowScreenshotTest, TheFolderIsTheFirstPicturesFolderThatExistsElseTheCurrentDirectory) {
  if (testsupport::kWindowsHost) GTEST_SKIP() << "Windows names its Pictures folder itself (SHGetKnownFolderPath)";
  testsupport::TempDir dir;
  const std::filesystem::path home = dir.path() / "home", config = dir.path() / "config";
  for (const auto& folder : {home / ".config", home / "Pictures", config, dir.path() / "shots", dir.path() / "work"}) {
    std::filesystem::create_directories(folder);
  }
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  // Elsewhere is never created, while the file in ~/.config names a folder that exists. The case
  // using this one must therefore end at the current directory, which shows that ~/.config is not
  // consulted as well.
  std::ofstream(config / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Elsewhere\"\n";
  const std::filesystem::path dots = dir.path() / "dots";
  std::filesystem::create_directories(dots);
  std::ofstream(dots / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/.\"\n";
  const std::string cwd = (dir.path() / "work").string();
  // Makes the relative value "shots" resolve to a real folder from the current directory, so that
  // case can only be turned down for being relative, not for being missing.
  std::filesystem::create_directories(dir.path() / "work" / "shots");
  struct Case {
    const char* label;
    // nullopt leaves the variable unset for that case.
    std::optional<std::string> pictures, config_home;
    std::string home;
    std::string expected;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR first", (dir.path() / "shots").string(), std::nullopt, home.string(),
       (dir.path() / "shots").string()},
      {"XDG_PICTURES_DIR that is missing: user-dirs.dirs", (dir.path() / "gone").string(), std::nullopt,
       home.string(), (home / "Pictures").string()},
      {"user-dirs.dirs in ~/.config", std::nullopt, std::nullopt, home.string(), (home / "Pictures").string()},
      {"a relative XDG_CONFIG_HOME is ignored", std::nullopt, std::string("config"), home.string(),
       (home / "Pictures").string()},
      {"the user-dirs.dirs of XDG_CONFIG_HOME names a missing folder", std::nullopt, config.string(), home.string(), cwd},
      {"no home, nothing set", std::nullopt, std::nullopt, "", cwd},
      {"XDG_PICTURES_DIR that is the home folder", home.string(), std::nullopt, home.string(),
       (home / "Pictures").string()},
      {"XDG_PICTURES_DIR that is the home folder, spelt otherwise", (home / ".").string() + "/", std::nullopt,
       home.string(), (home / "Pictures").string()},
      {"XDG_PICTURES_DIR relative, though a folder of its name is here", std::string("shots"), std::nullopt,
       home.string(), (home / "Pictures").string()},
      {"user-dirs.dirs naming the home folder as $HOME/.", std::nullopt, dots.string(), home.string(), cwd},
  };
  ScopedEnv env;
  const std::filesystem::path before = std::filesystem::current_path();
  // Has to precede the loop: the cases that fall through to the current directory expect this
  // path.
  std::filesystem::current_path(cwd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env.Set("XDG_PICTURES_DIR", c.pictures);
    env.Set("XDG_CONFIG_HOME", c.config_home);
    env.Set("HOME", c.home);
    std::string notice;
    EXPECT_EQ(ScreenshotFolder(notice), c.expected);
    EXPECT_EQ(notice, "");
  }
  // Leaves the temporary tree before dir goes out of scope. The EXPECTs in the loop do not return,
  // so a failed case still gets here.
  std::filesystem::current_path(before);
}

// A FIFO (or anything but a regular file) where user-dirs.dirs lives is not opened
// for reading, which would wait for a writer: it is passed over with one line.
TEST(WindowScreenshotTest, AUserDirsThatIsNotARegularFileIsPassedOverWithOneLine) {
  if (testsupport::kWindowsHost) GTEST_SKIP() << "Windows names its Pictures folder itself (SHGetKnownFolderPath)";
  testsupport::TempDir dir;
  const std::filesystem::path home = dir.path() / "home";
  std::filesystem::create_directories(home / ".config");
  // This folder exists, yet the current directory is expected below: an entry that cannot be read
  // is not replaced by a guess at ~/Pictures.
  std::filesystem::create_directories(home / "Pictures");
  const std::string fifo = (home / ".config" / "user-dirs.dirs").string();
  ASSERT_TRUE(testsupport::MakeFifo(fifo));
  ScopedEnv env;
  // With both XDG variables unset, the lookup has to go through HOME to the FIFO.
  env.Set("XDG_PICTURES_DIR", std::nullopt);
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  env.Set("HOME", home.string());
  std::string notice;
  EXPECT_EQ(ScreenshotFolder(notice), std::filesystem::current_path().string());
  EXPECT_EQ(notice, "pcxview: window: " + fifo + " not read: it is not a regular file");

  // The same path becomes a folder for a second round. notice still holds the first message, so
  // the exact comparison also shows that it is replaced, not appended to.
  std::filesystem::remove(fifo);
  std::filesystem::create_directory(fifo);
  EXPECT_EQ(ScreenshotFolder(notice), std::filesystem::current_path().string());
  EXPECT_EQ(notice, "pcxview: window: " + fifo + " not read: it is a folder");
}

// Gives 36 bytes, from 0 to 35 * 7 = 245, so none wraps and all differ; a swapped channel or a
// shifted row would show in the comparison.
RgbImage Gradient() {
  RgbImage image{4, 3, {}};
  for (int i = 0; i < 4 * 3 * 3; ++i) image.rgb.push_back(static_cast<uint8_t>(i * 7));
  return image;
}

std::string Content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plain name and -1 are files, -2 is a link or file and -3 a FIFO or file, so -4 is the first
// free name.
TEST(WindowScreenshotTest, ATakenNameIsNeverWrittenOverAndTheNextFreeOneIsUsed) {
  testsupport::TempDir dir;
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 25;
  local.tm_hour = 13;
  for (const char* taken : {"pcxview-20261225-130000.png", "pcxview-20261225-130000-1.png"}) {
    std::ofstream(dir.File(taken)) << "someone's";
  }
  // A link to a missing file and a FIFO take their names too: neither is followed
  // nor written into. Windows makes neither in a test's folder: files take them there.
  if (testsupport::kWindowsHost) {
    std::ofstream(dir.File("pcxview-20261225-130000-2.png")) << "someone's";
    std::ofstream(dir.File("pcxview-20261225-130000-3.png")) << "someone's";
  } else {
    // The relative target resolves beside the link, so following it would create elsewhere.png in
    // this folder, which is checked for after the save.
    std::filesystem::create_symlink("elsewhere.png", dir.File("pcxview-20261225-130000-2.png"));
    ASSERT_TRUE(testsupport::MakeFifo(dir.File("pcxview-20261225-130000-3.png")));
  }
  // generic_string gives forward slashes on Windows as well, to match the form of the expected
  // path.
  const SavedShot saved = SaveScreenshot(Gradient(), dir.path().generic_string(), local);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.path, (dir.path() / "pcxview-20261225-130000-4.png").generic_string());
  for (const char* taken : {"pcxview-20261225-130000.png", "pcxview-20261225-130000-1.png"}) {
    EXPECT_EQ(Content(dir.File(taken)), "someone's") << taken;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.png")));
  EXPECT_TRUE(testsupport::kWindowsHost || std::filesystem::is_fifo(dir.File("pcxview-20261225-130000-3.png")));
  RgbImage read;
  std::string error;
  // Reads the pixels back from the file, so the save is judged by its contents and not just by its
  // ok flag.
  ASSERT_TRUE(testsupport::ReadStoredPng(saved.path, read, error)) << error;
  EXPECT_EQ(read.width, 4);
  EXPECT_EQ(read.height, 3);
  EXPECT_EQ(read.rgb, Gradient().rgb);
}

TEST(WindowScreenshotTest, AFolderThatTakesNoFileIsAFailureWithTheReasonAndLeavesNothing) {
  testsupport::TempDir dir;
  const std::string missing = dir.File("missing");
  const SavedShot saved = SaveScreenshot(Gradient(), missing, std::tm{});
  EXPECT_FALSE(saved.ok);
  // rfind from position 0 can match only at the start, so this is a prefix test; the time stamp of
  // a zeroed tm is left out of it. The path is filled in on failure too.
  EXPECT_EQ(saved.path.rfind(missing + "/pcxview-", 0), 0u) << saved.path;
  EXPECT_EQ(saved.error, "No such file or directory");
  // The save must not create the folder it was given.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(WindowScreenshotTest, AScreenshotCutShortByTheDiskLeavesNoFileAndGivesTheReason) {
  if (testsupport::kWindowsHost) GTEST_SKIP() << "Windows has no file size limit to stand for a full disk";
  testsupport::TempDir dir;
  SavedShot saved;
  {
    // A PNG's signature and header chunk alone take 8 + 25 = 33 bytes, so a limit of 16 stops the
    // write after the file has been created. The limit covers just this block, which is why saved
    // is declared outside it and the checks come after.
    testsupport::ScopedFileSizeLimit limit(16);
    ASSERT_TRUE(limit.ok());
    saved = SaveScreenshot(Gradient(), dir.path().string(), std::tm{});
  }
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.path.rfind(dir.File("pcxview-"), 0), 0u) << saved.path;
  EXPECT_EQ(saved.error, "File too large");
  // An empty folder shows that the partly written file was removed, whatever its name.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace frontends
