// Writes the project's pictures (the help sprite and the demo pictures) into a folder,
// or with --icon the application icon (a PNG, 64 pixels square unless a size is
// given) made from the help sprite, opaque or maskable for a phone's home screen
// when asked, or with --svg the same icon as an SVG document, or with --ico the
// same icon at the sizes Windows shows, as an .ico file.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontends/png_writer.h"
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

// The sizes Explorer, the taskbar and the title bar pick from.
constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 256};

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An icon directory whose images are PNGs, as Windows Vista and later read them:
// a 6-byte header, one 16-byte entry per image (0 stands for 256 pixels), then the
// images. Empty when an image cannot be encoded.
std::vector<uint8_t> MakeIco() {
  std::vector<std::vector<uint8_t>> images;
  for (const int size : kIcoSizes) {
    const pcxtool::RgbaImage icon = pcxtool::MakeIcon(platform::kRomFont8x8, size);
    images.push_back(frontends::EncodePng(icon.width, icon.height, 4, icon.rgba));
    if (images.back().empty()) return {};
  }
  std::vector<uint8_t> out;
  PutLe(out, 0, 2);  // reserved
  PutLe(out, 1, 2);  // an icon, not a cursor
  PutLe(out, static_cast<uint32_t>(images.size()), 2);
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<uint8_t>(kIcoSizes[i] & 0xFF));
    out.push_back(static_cast<uint8_t>(kIcoSizes[i] & 0xFF));
    out.push_back(0);  // colours: not a palette image
    out.push_back(0);  // reserved
    PutLe(out, 1, 2);  // planes
    PutLe(out, 32, 2);  // bits per pixel
    PutLe(out, static_cast<uint32_t>(images[i].size()), 4);
    PutLe(out, offset, 4);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::vector<uint8_t>& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s <output-dir> | --icon <file.png> [<size %d..%d, default %d> [--opaque | --maskable]] |"
               " --svg <file.svg> | --ico <file.ico>\n",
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
  if (argc == 3 && std::strcmp(argv[1], "--ico") == 0) {
    const std::vector<uint8_t> ico = MakeIco();
    if (!ico.empty() && pcxtool::WriteFile(argv[2], ico)) return 0;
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
