// Writes the project's pictures (the help sprite and the demo pictures) into a folder,
// or with --icon the application icon (a PNG) made from the help sprite.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontends/render.h"
#include "pcxtool/icon.h"
#include "pcxtool/pcx_writer.h"
#include "pcxtool/pictures.h"
#include "platform/rom_fonts.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--icon") == 0) {
    const pcxtool::RgbaImage icon = pcxtool::MakeIcon(platform::kRomFont8x8);
    if (frontends::WritePngRgba(argv[2], icon.width, icon.height, icon.rgba)) return 0;
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output-dir> | --icon <file.png>\n", argv[0]);
    return 2;
  }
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
