/*
 * Completes a picture's name with a default extension, opens it, and turns a failed open into a
 * fatal French report. The open hands back an error code instead of stopping, and a second call
 * acts on that code. The name is completed in place, so a caller that passes the same string on
 * reports the name really tried.
 */
#include "imagefiles/fileopen.h"

#include "errors/errorreport.h"
#include "platform/cp437.h"

namespace imagefiles {
namespace {

constexpr size_t kShortStringMax = kNameMaxLength;
constexpr size_t kExtensionMax = 4;
constexpr size_t kContextMax = 63;
constexpr size_t kNameMax = 68;  // so that "fichier:'" + name + "'" fits the report's detail

// The texts are kept in UTF-8 and converted to CP437 only when one is looked up.
struct ErrorText {
  uint8_t code;
  const char* utf8;
};

// The texts shown for a failed open: DOS error numbers (INT 21h), then the
// runtime's I/O error numbers (100 and up, 150 + a DOS critical error code).
constexpr ErrorText kErrorTexts[] = {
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
};

}  // namespace

size_t LengthWithDefaultExtension(const std::string& name, std::string extension) {
  if (extension.size() > kExtensionMax) extension.resize(kExtensionMax);
  // Either separator: DOS takes a slash in a file call as it takes a backslash.
  const size_t last_separator = name.find_last_of("\\/");
  // Only the last path component is searched, so a dot in a directory name does not count:
  // "A.B\PIC" still gets an extension, while "PIC." does not.
  const size_t tail = last_separator == std::string::npos ? 0 : last_separator + 1;
  if (name.find('.', tail) != std::string::npos) return name.size();
  // "PIC" with "pcx" gives 3 + 3 + 1 = 7; with ".pcx" the dot is already counted.
  return name.size() + extension.size() + (extension.find('.') != std::string::npos ? 0 : 1);
}

void AddDefaultExtension(std::string& name, std::string extension) {
  if (extension.size() > kExtensionMax) extension.resize(kExtensionMax);
  // An added extension lengthens the name by at least its dot, so equal lengths mean there is
  // nothing to add.
  if (LengthWithDefaultExtension(name, extension) == name.size()) return;
  name += extension.find('.') != std::string::npos ? extension : "." + extension;
  if (name.size() > kShortStringMax) name.resize(kShortStringMax);
}

uint8_t OpenForReading(platform::DosFile& file, uint8_t mode, std::string& name, const std::string& extension) {
  AddDefaultExtension(name, extension);
  platform::AssignFile(file, name);
  // The mode is set before the reset that opens the file; with checking off, a failure is left for
  // IOResult to collect.
  platform::SetFileMode(mode);
  platform::ResetFile(file, 1, platform::IoCheck::Off);
  return static_cast<uint8_t>(platform::IOResult());
}

void CheckFileError(uint8_t code, const std::string& context, const std::string& name) {
  if (code == 0) return;
  // Set first, because the report does not return.
  errors::ErrorReport.ErrorExitCode = code;
  // At most 68 characters of name plus 10 of label and quotes make 78.
  errors::ReportErrorDetail(context.substr(0, kContextMax), DosErrorText(code),
                            "fichier:'" + name.substr(0, kNameMax) + "'");
}

std::string DosErrorText(uint8_t code) {
  for (const ErrorText& row : kErrorTexts) {
    if (row.code == code) return platform::Utf8ToCp437(row.utf8);
  }
  // A code without a row, such as 4, gives "Erreur inconnue (=4)".
  return "Erreur inconnue (=" + std::to_string(code) + ")";
}

}  // namespace imagefiles
