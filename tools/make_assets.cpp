// Writes the project's pictures (the help sprite and the demo pictures) into a folder,
// or with --icon the application icon (a PNG, 64 pixels square unless a size is
// given) made from the help sprite, opaque or maskable for a phone's home screen
// when asked, or with --svg the same icon as an SVG document.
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

std::vector<uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s <output-dir> | --icon <file.png> [<size %d..%d, default %d> [--opaque | --maskable]] |"
               " --svg <file.svg>\n",
               program, pcxtool::kMinIconSize, pcxtool::kMaxIconSize, pcxtool::kIconSize);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4 || argc == 5) && std::strcmp(argv[1], "--icon") == 0) {
    int size = pcxtool::kIconSize;
    if (argc >= 4 && !ParseIconSize(argv[3], size)) return Usage(argv[0]);
    const char* kind = argc == 5 ? argv[4] : "";
    if (argc == 5 && std::strcmp(kind, "--opaque") != 0 && std::strcmp(kind, "--maskable") != 0) return Usage(argv[0]);
    const pcxtool::RgbaImage icon =
        argc == 5 ? pcxtool::MakeHomeIcon(platform::kRomFont8x8, size,
                                          std::strcmp(kind, "--opaque") == 0 ? pcxtool::HomeIcon::kOpaque
                                                                             : pcxtool::HomeIcon::kMaskable)
                  : pcxtool::MakeIcon(platform::kRomFont8x8, size);
    if (frontends::WritePngRgba(argv[2], icon.width, icon.height, icon.rgba)) return 0;
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--svg") == 0) {
    if (pcxtool::WriteFile(argv[2], ToBytes(pcxtool::MakeIconSvg(platform::kRomFont8x8)))) return 0;
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  // An option without its file is not a folder's name.
  if (argc != 2 || argv[1][0] == '-') return Usage(argv[0]);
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
