// Writes the project's pictures (the help sprite and the demo pictures) into a folder,
// or with --icon the application icon (a PNG, 64 pixels square unless a size is
// given) made from the help sprite.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontends/render.h"
#include "pcxtool/icon.h"
#include "pcxtool/pcx_writer.h"
#include "pcxtool/pictures.h"
#include "platform/rom_fonts.h"

namespace {

// A whole number of pixels within the icon's range, written in decimal digits only.
bool ParseIconSize(const char* text, int& size) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, size);
  return *text >= '0' && *text <= '9' && error == std::errc() && stop == end && size >= pcxtool::kMinIconSize &&
         size <= pcxtool::kMaxIconSize;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s <output-dir> | --icon <file.png> [<size %d..%d, default %d>]\n", program,
               pcxtool::kMinIconSize, pcxtool::kMaxIconSize, pcxtool::kIconSize);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--icon") == 0) {
    int size = pcxtool::kIconSize;
    if (argc == 4 && !ParseIconSize(argv[3], size)) return Usage(argv[0]);
    const pcxtool::RgbaImage icon = pcxtool::MakeIcon(platform::kRomFont8x8, size);
    if (frontends::WritePngRgba(argv[2], icon.width, icon.height, icon.rgba)) return 0;
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  if (argc != 2) return Usage(argv[0]);
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], argv[1], error.message().c_str());
    return 1;
  }
  for (const pcxtool::NamedPicture& named : pcxtool::MakeAllPictures(platform::kRomFont8x8)) {
    const std::string path = (dir / named.file_name).string();
    if (!pcxtool::WriteFile(path, pcxtool::EncodePcx(named.picture))) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
