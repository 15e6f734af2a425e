// Opening with a default extension, the French DOS error texts, and real failed
// opens on the host with their reports and exit codes.
#include "imagefiles/fileopen.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/bufferedreader.h"
#include "imagefiles/pcx.h"
#include "imagefiles_fixture.h"
#include "platform/dosfile.h"
#include "support/machine.h"
#include "support/special_files.h"

namespace {

using imagefiles_test::ExpectReport;
using imagefiles_test::HeaderFor;
using imagefiles_test::ImageFilesTest;
using testsupport::Cp;

// The name as typed, the default extension with or without its dot, and the whole name expected
// after the call.
struct ExtensionCase {
  const char* name;
  const char* extension;
  const char* expected;
};

// Both kinds of slash end a folder, so A/B.C\D gains .pcx, its dot being in a folder, while
// A\B/C.D stays as it is. A dot at the very end counts too: PHOTO. is left alone. The extension is
// first cut to four characters, then gets a dot in front if it holds none: pcxyz becomes pcxy and
// adds .pcxy, .pcxyz becomes .pcx, and p.cx is added as it stands.
TEST(AddDefaultExtensionTest, AddsTheExtensionOnlyWhenTheLastPartOfTheNameHasNoDot) {
  const ExtensionCase cases[] = {
      {"PHOTO", "pcx", "PHOTO.pcx"},
      {"C:\\IMAGES.V2\\PHOTO", "pcx", "C:\\IMAGES.V2\\PHOTO.pcx"},
      {"PHOTO.", "pcx", "PHOTO."},
      {"PHOTO.GIF", "pcx", "PHOTO.GIF"},
      {"IMAGES\\", "pcx", "IMAGES\\.pcx"},
      {"IMAGES.V2/PHOTO", "pcx", "IMAGES.V2/PHOTO.pcx"},
      {"IMAGES.V2\\PHOTO", "pcx", "IMAGES.V2\\PHOTO.pcx"},
      {"IMAGES/", "pcx", "IMAGES/.pcx"},
      {"A.B/C\\D", "pcx", "A.B/C\\D.pcx"},
      {"A\\B/C.D", "pcx", "A\\B/C.D"},
      {"A/B.C\\D", "pcx", "A/B.C\\D.pcx"},
      {"A:PHOTO", "pcx", "A:PHOTO.pcx"},
      {"", "pcx", ".pcx"},
      {"PHOTO", ".PCX", "PHOTO.PCX"},
      {"PHOTO", "pcxyz", "PHOTO.pcxy"},
      {"PHOTO", ".pcxyz", "PHOTO.pcx"},
      {"PHOTO", "p.cx", "PHOTOp.cx"},
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " + " + c.extension);
    // The extension is added in place, so each row works on its own copy.
    std::string name = c.name;
    imagefiles::AddDefaultExtension(name, c.extension);
    EXPECT_EQ(name, c.expected);
  }
}

// 253 characters and .pcx would make 257, so the last two are dropped and .p is what remains of
// the extension.
TEST(AddDefaultExtensionTest, KeepsAtMost255Characters) {
  std::string name(253, 'N');
  imagefiles::AddDefaultExtension(name, "pcx");
  EXPECT_EQ(name, std::string(253, 'N') + ".p");
}

// A code without a text of its own gives its decimal number instead. The last four rows take such
// codes from below, between and above the known ones, up to 255, the largest a uint8_t holds.
TEST(DosErrorTextTest, GivesTheFrenchTextOfEachCodeAndTheNumberOfOthers) {
  const struct {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0, "Aucune erreur !"},
      {2, "Fichier introuvable"},
      {3, "Chemin ou partie du chemin introuvable"},
      {5, "Accès refusé (protection contre écriture, par exemple)"},
      {8, "Mémoire insuffisante (pour charger le fichier en mémoire)"},
      {15, "L'unité de disque indiquée est incorrecte"},
      {16, "Suppression du répertoire courant interdite"},
      {18, "Plus de fichier (Recherche terminée)"},
      {100, "Lecture dans un fichier hors de ses limites"},
      {150, "Fichier déjà ouvert (par une application Windows ?)"},
      {152, "Unité de disque non prête ou occupée (aucun CD-Rom dans le lecteur?)"},
      {160, "Erreur d'écriture (support physique endomagé)"},
      {161, "Erreur de lecture (support physique endomagé)"},
      {162, "Lecteur (de disquette) occupé ou inaccessible"},
      {1, "Erreur inconnue (=1)"},
      {4, "Erreur inconnue (=4)"},
      {151, "Erreur inconnue (=151)"},
      {255, "Erreur inconnue (=255)"},
  };
  for (const auto& c : cases) {
    // Without the cast the uint8_t would be printed as a character, not as a number.
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(imagefiles::DosErrorText(c.code), Cp(c.utf8));
  }
}

class FileOpenTest : public ImageFilesTest {
 protected:
  // OpenForReading then CheckFileError, as the PCX reader opens its files; the exit code.
  int OpenAndCheck(const std::string& name, const std::string& context = "chargement d'une image PCX") {
    // Run hands back the exit code: 0 when the check lets the open pass, otherwise the DOS error
    // number that CheckFileError was given.
    return Run([&] {
      // OpenForReading completes the name in place, and the check must be given that completed
      // name: NOPE is reported as NOPE.pcx.
      std::string opened = name;
      const uint8_t code = imagefiles::OpenForReading(imagefiles::BufferedReader.ImageFile, 0, opened, "pcx");
      imagefiles::CheckFileError(code, context, opened);
    });
  }
};

TEST_F(FileOpenTest, OpeningAFileReturnsZeroAndLeavesTheReadOnlyModeSet) {
  Write("PHOTO.pcx", {1, 2, 3});
  std::string name = "PHOTO";
  EXPECT_EQ(imagefiles::OpenForReading(imagefiles::BufferedReader.ImageFile, 0, name, "pcx"), 0);
  EXPECT_EQ(name, "PHOTO.pcx");
  EXPECT_EQ(platform::FileMode(), 0);
  // The size shows that the variable is open on the three bytes written above.
  EXPECT_EQ(platform::FileSize(imagefiles::BufferedReader.ImageFile), 3);
  EXPECT_EQ(platform::IOResult(), 0);
  EXPECT_EQ(OpenAndCheck("PHOTO"), 0);
  // A check that passes reports nothing, so row 0 of the screen stays empty.
  EXPECT_EQ(testsupport::RowTextTrimmed(0), "");
}

// name is what the caller passes, shown_name what the report must quote once the default extension
// is added.
struct FailedOpenCase {
  const char* label;
  const char* name;
  int exit_code;
  const char* message;  // UTF-8
  const char* shown_name;
};

// The code depends on where the lookup stops. A last part that is missing gives 2, as for
// PICS\NOPE; a folder part that is missing or is no folder gives 3, as for NODIR\PHOTO; a name
// that exists but is a directory or a pipe gives 5. The device names follow the same rule, as
// names that match nothing.
TEST_F(FileOpenTest, FailedOpensAreReportedWithTheirDosNumberAsExitCode) {
  // The extension is part of the folder's name because IMAGES becomes IMAGES.pcx before it is
  // looked up.
  std::filesystem::create_directory(dir_.path() / "IMAGES.pcx");
  std::filesystem::create_directory(dir_.path() / "PICS");
  Write("PLAIN.pcx", {1});
  // Windows folders hold no FIFO: that row is for POSIX hosts.
  const bool have_fifo = testsupport::MakeFifo((dir_.path() / "PIPE.pcx").string());
  const FailedOpenCase cases[] = {
      {"missing file", "NOPE", 2, "Fichier introuvable", "NOPE.pcx"},
      {"missing file in a directory", "PICS\\NOPE", 2, "Fichier introuvable", "PICS\\NOPE.pcx"},
      {"missing directory", "NODIR\\PHOTO", 3, "Chemin ou partie du chemin introuvable", "NODIR\\PHOTO.pcx"},
      {"a file used as a directory", "PLAIN.pcx\\PHOTO", 3, "Chemin ou partie du chemin introuvable",
       "PLAIN.pcx\\PHOTO.pcx"},
      {"a directory named as the file", "IMAGES", 5, "Accès refusé (protection contre écriture, par exemple)",
       "IMAGES.pcx"},
      {"a pipe is refused, not opened", "PIPE", 5, "Accès refusé (protection contre écriture, par exemple)",
       "PIPE.pcx"},
      // Windows would open a device for these in any folder: they are no file there,
      // as in a folder of a POSIX host that has none of the name.
      {"a DOS device name", "NUL", 2, "Fichier introuvable", "NUL.pcx"},
      {"a DOS device name in any case", "con", 2, "Fichier introuvable", "con.pcx"},
      {"a numbered DOS device", "COM1", 2, "Fichier introuvable", "COM1.pcx"},
      {"a DOS device in a folder", "PICS\\LPT1", 2, "Fichier introuvable", "PICS\\LPT1.pcx"},
      {"a DOS device as a folder", "AUX\\PHOTO", 3, "Chemin ou partie du chemin introuvable", "AUX\\PHOTO.pcx"},
  };
  for (const FailedOpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Where no pipe could be made the name would be missing, giving 2 and not the 5 this row
    // expects.
    if (std::string_view(c.name) == "PIPE" && !have_fifo) continue;
    // Each row starts from a reset machine, so the report compared below cannot be one left by the
    // row before.
    testsupport::ResetAll();
    EXPECT_EQ(OpenAndCheck(c.name), c.exit_code);
    ExpectReport("chargement d'une image PCX", Cp(c.message), std::string("fichier:'") + c.shown_name + "'");
  }
}

TEST_F(FileOpenTest, AFileWithoutReadPermissionIsAccessDenied) {
  if (testsupport::ReadsEveryFile()) GTEST_SKIP() << "root reads every file, and so does every user on Windows";
  Write("SECRET.pcx", {1, 2, 3});
  // Mode 0 takes the owner's permission away too. The name is still found, so the open fails with
  // 5 where a missing file would give 2.
  ASSERT_EQ(chmod(dir_.File("SECRET.pcx").c_str(), 0), 0);
  EXPECT_EQ(OpenAndCheck("SECRET"), 5);
  ExpectReport("chargement d'une image PCX", Cp("Accès refusé (protection contre écriture, par exemple)"),
               "fichier:'SECRET.pcx'");
}

// The file exists and can be read, so the 4 comes from the number of files open alone. That code
// has no French text, hence the report with its number.
TEST_F(FileOpenTest, TooManyOpenFilesIsCode4WithAnUnknownErrorText) {
  Write("PHOTO.pcx", {1});
  std::vector<platform::DosFile> open_files(15);  // every handle a DOS process has for files
  // ResetFile is passed no mode, so it has to be set before the loop.
  platform::SetFileMode(platform::kFileModeReadOnly);
  for (platform::DosFile& f : open_files) {
    platform::AssignFile(f, "PHOTO.pcx");
    // With checking off, a failed open is left for IOResult to return, and the assertion below can
    // stop the test at the handle that failed.
    platform::ResetFile(f, 1, platform::IoCheck::Off);
    ASSERT_EQ(platform::IOResult(), 0);
  }
  // The vector still holds its fifteen files open here, which makes this open the sixteenth.
  EXPECT_EQ(OpenAndCheck("PHOTO"), 4);
  ExpectReport("chargement d'une image PCX", "Erreur inconnue (=4)", "fichier:'PHOTO.pcx'");
}

// Both texts lose their end. The name is 84 characters long once .pcx is added, so the 68 shown
// are all X and the extension drops out of the report; the context goes from 70 to 63.
TEST_F(FileOpenTest, TheReportShowsAtMost68CharactersOfTheNameAnd63OfTheContext) {
  const std::string name(80, 'X');
  const std::string context(70, 'c');
  EXPECT_EQ(OpenAndCheck(name, context), 2);
  ExpectReport(context.substr(0, 63), "Fichier introuvable", "fichier:'" + std::string(68, 'X') + "'");
}

// Folders, file name and added extension are all matched without regard to case:
// images\VACANCES\plage becomes images\VACANCES\plage.pcx and opens Images/Vacances/Plage.Pcx.
TEST_F(FileOpenTest, NamesMatchHostFilesIgnoringCaseInEveryComponent) {
  std::filesystem::create_directories(dir_.path() / "Images" / "Vacances");
  Write("Images/Vacances/Plage.Pcx", {7});
  Write("Photo.PCX", {8});
  for (const char* name : {"photo", "PHOTO.pcx", "images\\VACANCES\\plage", "IMAGES/vacances/PLAGE.PCX"}) {
    SCOPED_TRACE(name);
    testsupport::ResetAll();
    EXPECT_EQ(OpenAndCheck(name), 0);
    EXPECT_EQ(platform::FileSize(imagefiles::BufferedReader.ImageFile), 1);
  }
}

// The sizes tell the two files apart: 2 bytes means that PHOTO.pcx was opened, not photo.pcx.
TEST_F(FileOpenTest, TheExactSpellingWinsOverOneThatDiffersInCase) {
  Write("photo.pcx", {1});
  Write("PHOTO.pcx", {1, 2});
  EXPECT_EQ(OpenAndCheck("PHOTO"), 0);
  EXPECT_EQ(platform::FileSize(imagefiles::BufferedReader.ImageFile), 2);
}

// The file is written under a UTF-8 name but asked for through Cp, so the two must be matched by
// character and not by byte. The second spelling also needs É and é to count as the same letter.
TEST_F(FileOpenTest, AccentedNamesOpenTheHostFileOfTheSameCharacters) {
  Write("été.pcx", {1, 2, 3});
  for (const char* utf8 : {"été", "ÉTÉ.PCX"}) {
    SCOPED_TRACE(utf8);
    testsupport::ResetAll();
    EXPECT_EQ(OpenAndCheck(Cp(utf8)), 0);
    EXPECT_EQ(platform::FileSize(imagefiles::BufferedReader.ImageFile), 3);
  }
}

// Both calls add the extension and exit with 2, but each gives the report its own context line.
TEST_F(FileOpenTest, TheProbeAndTheLoaderReportAFailedOpenInTheirOwnWords) {
  uint16_t width = 0, height = 0;
  uint8_t bits = 0;
  EXPECT_EQ(Run([&] { imagefiles::ReadPcxDimensions("NOPE", width, height, bits); }), 2);
  ExpectReport("la lecture des dimensions d'une image PCX", "Fichier introuvable", "fichier:'NOPE.pcx'");
  testsupport::ResetAll();
  // The open fails before any image data is read, so four bytes are enough for the buffer.
  EXPECT_EQ(Run([&] { imagefiles::LoadPcx(platform::GetMem(4), 4, "NOPE"); }), 2);
  ExpectReport("chargement d'une image PCX", "Fichier introuvable", "fichier:'NOPE.pcx'");
}

}  // namespace
