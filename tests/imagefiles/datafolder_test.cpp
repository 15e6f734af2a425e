// A file named without a folder that the current directory lacks is looked for in
// the data folders; every other open, and every report, is the current directory's.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/bufferedreader.h"
#include "imagefiles/fileopen.h"
#include "imagefiles_fixture.h"
#include "platform/datadirs.h"
#include "platform/dosfile.h"
#include "support/machine.h"
#include "support/special_files.h"

namespace {

using imagefiles_test::ExpectReport;
using testsupport::Cp;

// Sets up a current directory and two data folders whose files clash on purpose, so that each rule
// of the search has a name that would give a different result if the rule were broken.
class DataFolderTest : public imagefiles_test::ImageFilesTest {
 protected:
  void SetUp() override {
    ImageFilesTest::SetUp();
    first_ = dir_.path() / "data1";
    second_ = dir_.path() / "data2";
    std::filesystem::create_directories(first_ / "sub");
    std::filesystem::create_directories(second_);
    std::filesystem::create_directories(here_ / "sub");
    // A directory here and a readable file of the same name in the first data folder: if the
    // search went on after the refusal, the open would succeed.
    std::filesystem::create_directory(here_ / "DIR.pcx");
    // Sizes tell which file was opened: 1 here, 2 in the first folder, 3 in the second.
    WriteAt(first_ / "F1_Aide.pcx", 2);
    // Reachable only as sub\INSIDE, so it would be found if a name with a folder in it were also
    // tried in the data folders.
    WriteAt(first_ / "sub" / "INSIDE.pcx", 2);
    WriteAt(first_ / "DIR.pcx", 2);
    WriteAt(second_ / "F1_Aide.pcx", 3);
    WriteAt(second_ / "SECOND.pcx", 3);
    // The directory stands in the first folder and the file in the second, so the search has to
    // step over one to reach the other.
    std::filesystem::create_directory(first_ / "SKIPPED.pcx");
    WriteAt(second_ / "SKIPPED.pcx", 3);
  }

  // Returns void because ASSERT_TRUE leaves the function with a plain return.
  void WriteAt(const std::filesystem::path& path, size_t size) {
    ASSERT_TRUE(pcxtool::WriteFile(path.string(), std::vector<uint8_t>(size, 1))) << path;
  }

  // Opens name as the PCX reader does, with the two data folders in force; the
  // exit code, and in `size` the size of the file opened.
  int Open(const std::string& name, int32_t& size) {
    platform::MachineConfig config;
    config.data_directories = {first_.string(), second_.string()};
    // The machine is reset with the folders in its configuration before Run starts, so each call
    // begins afresh with the same search list.
    testsupport::ResetAll(config);
    size = -1;
    return Run([&] {
      // OpenForReading changes its argument, so it gets a copy; CheckFileError then reports the
      // completed name, such as NOPE.pcx for NOPE.
      std::string opened = name;
      const uint8_t code = imagefiles::OpenForReading(imagefiles::BufferedReader.ImageFile, 0, opened, "pcx");
      // An error code ends the run here with that code as its exit code, and size stays -1.
      imagefiles::CheckFileError(code, "chargement d'une image PCX", opened);
      size = platform::FileSize(imagefiles::BufferedReader.ImageFile);
    });
  }

  // This initializer may use dir_ because a base class's members are built before those of the
  // derived class.
  std::filesystem::path here_ = dir_.path() / "here";
  std::filesystem::path first_, second_;
};

struct FoundCase {
  const char* label;
  const char* name;
  bool in_current;  // a file of that name in the current directory too
  int32_t size;     // of the file opened
  const char* host_name;
};

TEST_F(DataFolderTest, ABareNameMissingHereIsOpenedFromTheFirstDataFolderThatHasIt) {
  const FoundCase cases[] = {
      {"the current directory wins", "F1_Aide.pcx", true, 1, "F1_Aide.pcx"},
      {"then the first data folder", "F1_Aide.pcx", false, 2, "F1_Aide.pcx"},
      {"the default extension is added first", "F1_Aide", false, 2, "F1_Aide.pcx"},
      {"case is ignored in the data folder", "f1_aide.PCX", false, 2, "F1_Aide.pcx"},
      {"then the second", "SECOND", false, 3, "SECOND.pcx"},
      {"a directory of that name in a data folder is passed over", "SKIPPED", false, 3, "SKIPPED.pcx"},
  };
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Windows removes no folder that holds an open file, nor the current one.
    platform::ResetFiles();
    std::filesystem::current_path(dir_.path());
    std::filesystem::remove_all(here_);
    std::filesystem::create_directories(here_);
    if (c.in_current) WriteAt(here_ / c.name, 1);
    std::filesystem::current_path(here_);
    int32_t size = 0;
    EXPECT_EQ(Open(c.name, size), 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(platform::LastOpenedFileName(), c.host_name) << "the name the window's title shows";
  }
}

struct RefusedCase {
  const char* label;
  const char* name;
  int exit_code;
  const char* message;  // UTF-8
  const char* shown_name;
};

// Most of these names have a match below the first data folder, which must not be used. The codes
// are the DOS ones: 2 for a missing file, 3 for a missing folder and 5 for denied access. The
// empty folder sub in the current directory is what makes sub\INSIDE a 2 and not a 3.
TEST_F(DataFolderTest, OtherNamesAndOtherFailuresKeepTheCurrentDirectorysReport) {
  std::filesystem::current_path(here_);
  const RefusedCase cases[] = {
      {"found nowhere", "NOPE", 2, "Fichier introuvable", "NOPE.pcx"},
      {"a folder in the name", "sub\\INSIDE", 2, "Fichier introuvable", "sub\\INSIDE.pcx"},
      {"a slash is a folder too", "sub/INSIDE", 2, "Fichier introuvable", "sub/INSIDE.pcx"},
      {"a missing folder", "nodir\\INSIDE", 3, "Chemin ou partie du chemin introuvable", "nodir\\INSIDE.pcx"},
      {"a directory here is not passed over", "DIR", 5, "Accès refusé (protection contre écriture, par exemple)",
       "DIR.pcx"},
      {"a drive", "C:F1_Aide", 2, "Fichier introuvable", "C:F1_Aide.pcx"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t size = 0;
    EXPECT_EQ(Open(c.name, size), c.exit_code);
    ExpectReport("chargement d'une image PCX", Cp(c.message), std::string("fichier:'") + c.shown_name + "'");
  }
}

// A folder is joined to the name with one "/" whatever it ends in: "//" at the
// start of a path is the system's to define, and the root folder is a folder.
TEST(DataFileCandidatesTest, EachFolderIsJoinedToTheNameWithOneSlash) {
  platform::SetDataDirectories({"data/", "/", "a/../b", "/srv/pcx//"});
  EXPECT_EQ(platform::DataFileCandidates("F1_Aide.pcx"),
            (std::vector<std::string>{"data/F1_Aide.pcx", "/F1_Aide.pcx", "a/../b/F1_Aide.pcx", "/srv/pcx//F1_Aide.pcx"}));
  EXPECT_TRUE(platform::DataFileCandidates("sub/F1_Aide.pcx").empty()) << "a name with a folder";
  EXPECT_TRUE(platform::DataFileCandidates("..").empty());
  platform::SetDataDirectories({});
}

// PCXVIEW_DATA_DIR set or unset for the test's length, as it was before after it.
class ScopedDataDirVariable {
 public:
  explicit ScopedDataDirVariable(const char* value) {
    if (const char* old = std::getenv("PCXVIEW_DATA_DIR")) saved_ = old;
    testsupport::SetEnv("PCXVIEW_DATA_DIR", value);
  }
  ~ScopedDataDirVariable() {
    testsupport::SetEnv("PCXVIEW_DATA_DIR", saved_ ? saved_->c_str() : nullptr);
  }

 private:
  // Empty when the variable was not set at all, which a plain string could not tell from a
  // variable set to an empty value.
  std::optional<std::string> saved_;
};

// The folders in force come from the program's place: the installed data folder
// found from it, the one it was built for, and assets only in a build tree.
TEST_F(DataFolderTest, TheProgramsFolderGivesTheDataFoldersAndOnlyABuildTreeHasAssets) {
  const ScopedDataDirVariable unset(nullptr);
  const std::filesystem::path prefix = dir_.path() / "prefix", build = dir_.path() / "build";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(build);
  WriteAt(build / "CMakeCache.txt", 1);
  const std::string installed = "/usr/local/share/pcxview";
  EXPECT_EQ(platform::DataDirectoriesFor((prefix / "bin").generic_string(), "../share/pcxview", installed),
            (std::vector<std::string>{(prefix / "share/pcxview").generic_string(), installed}))
      << "an installed program";
  EXPECT_EQ(platform::DataDirectoriesFor(build.generic_string(), "../share/pcxview", installed),
            (std::vector<std::string>{(dir_.path() / "share/pcxview").generic_string(), installed, (build / "assets").generic_string()}))
      << "a build tree";
  EXPECT_EQ(platform::DataDirectoriesFor((prefix / "bin").generic_string(), "../share/pcxview", (prefix / "share/pcxview").generic_string()),
            (std::vector<std::string>{(prefix / "share/pcxview").generic_string()}))
      << "installed where it was built for: once";
  EXPECT_EQ(platform::DataDirectoriesFor("", "../share/pcxview", installed), (std::vector<std::string>{installed}))
      << "the program's place unknown";

  const ScopedDataDirVariable chosen("/somewhere");
  EXPECT_EQ(platform::DataDirectoriesFor(build.string(), "../share/pcxview", installed),
            (std::vector<std::string>{"/somewhere"}));
  // Windows keeps no variable set to nothing in a process's environment.
  if (testsupport::kWindowsHost) return;
  const ScopedDataDirVariable none("");
  EXPECT_TRUE(platform::DataDirectoriesFor(build.string(), "../share/pcxview", installed).empty());
}

TEST_F(DataFolderTest, HelpShowsEachExistingFolderOnceAndMarksAChosenOneThatIsMissing) {
  // Where no link can be made (wine, Windows without the privilege) the folder is
  // reached twice by the same name.
  std::error_code no_link;
  std::filesystem::create_directory_symlink(first_, dir_.path() / "link", no_link);
  ASSERT_TRUE(!no_link || testsupport::kWindowsHost) << no_link.message();
  const std::string first = first_.string(), second = second_.string();
  const std::string link = no_link ? first : (dir_.path() / "link").string();
  const std::string gone = (dir_.path() / "gone").string(), file = (second_ / "SECOND.pcx").string();
  struct Case {
    const char* label;
    std::vector<std::string> folders;
    bool chosen;
    std::vector<std::string> shown;  // each with its mark
  } cases[] = {
      {"existing folders in order", {first, second}, false, {first, second}},
      {"a missing default is left out", {gone, second, file}, false, {second}},
      {"a folder reached twice shows once", {first, link, first + "/", second}, false, {first, second}},
      {"the chosen folder", {first}, true, {first}},
      {"the chosen folder missing", {gone}, true, {gone + " (missing)"}},
      {"the chosen folder a file", {file}, true, {file + " (not a folder)"}},
      {"none", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> shown;
    for (const platform::ShownDataDirectory& d : platform::DataDirectoriesToShow(c.folders, c.chosen)) {
      shown.push_back(d.problem ? d.path + " (" + d.problem + ")" : d.path);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
