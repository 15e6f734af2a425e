// Writes the project's pictures (the help sprite and the demo pictures) into a folder.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "pcxtool/pcx_writer.h"
#include "pcxtool/pictures.h"
#include "platform/rom_fonts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output-dir>\n", argv[0]);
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
