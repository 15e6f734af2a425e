#pragma once
// Opening a picture file with a default extension, and the fatal report of a failed
// open with a French text for its DOS error number. Names and texts are CP437.
#include <cstdint>
#include <string>

#include "platform/dosfile.h"

namespace imagefiles {

// Adds "." + extension (extension cut to 4 characters; no dot added when it has
// one) when the part of name after its last backslash or slash has no dot. At most 255
// characters are kept.
void AddDefaultExtension(std::string& name, std::string extension);
// The length name would have with its default extension, were nothing cut: more
// than kNameMaxLength and the file opened is not the one named.
size_t LengthWithDefaultExtension(const std::string& name, std::string extension);
inline constexpr size_t kNameMaxLength = 255;
// Adds the default extension to name, then opens the existing file read-only with
// access mode `mode` and a record size of 1 byte. Returns the low 8 bits of the
// I/O result: 0, or the DOS error number.
uint8_t OpenForReading(platform::DosFile& file, uint8_t mode, std::string& name, const std::string& extension);
// Returns when code is 0; otherwise reports context, the text of code and the file
// name, and ends the program with code as exit code.
void CheckFileError(uint8_t code, const std::string& context, const std::string& name);
std::string DosErrorText(uint8_t code);

}  // namespace imagefiles
