#pragma once
// Pillow as an independent PCX decoder for the tests: finds a python3 with Pillow
// on PATH and has it write, beside each PCX file, <name>.pixels (one byte per
// pixel, rows of the picture's width) and <name>.palette (768 bytes of 8-bit RGB;
// a greyscale file's palette is the grey ramp).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace imagefiles_test {

inline constexpr const char* kPillowDecodeScript = R"(
import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    im.load()
    assert im.mode in ('P', 'L'), (path, im.mode)
    palette = im.getpalette() if im.mode == 'P' else [v for i in range(256) for v in (i, i, i)]
    palette = (list(palette) + [0] * 768)[:768]
    base = path[:-4]
    open(base + '.pixels', 'wb').write(im.tobytes())
    open(base + '.palette', 'wb').write(bytes(palette))
)";

// True when the shell command exits with 0; its output is discarded.
inline bool CommandSucceeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The first python3 on PATH that has Pillow; "" when there is none.
inline const std::string& PythonWithPillow() {
  static const std::string found = [] {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
      const size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string candidate = dirs.substr(start, end - start) + "/python3";
      start = end + 1;
      if (access(candidate.c_str(), X_OK) == 0 && CommandSucceeds("'" + candidate + "' -c 'import PIL'")) {
        return candidate;
      }
    }
    return std::string();
  }();
  return found;
}

// Runs script with Pillow's python in dir (written there as script.py).
inline bool RunPython(const std::filesystem::path& dir, const char* script, const std::string& arguments = "") {
  const std::filesystem::path file = dir / "script.py";
  std::ofstream(file) << script;
  return CommandSucceeds("cd '" + dir.string() + "' && '" + PythonWithPillow() + "' script.py " + arguments);
}

// Pillow decodes each of names (PCX files in dir, ending in .pcx).
inline bool DecodeWithPillow(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  std::string arguments;
  for (const std::string& n : names) arguments += "'" + n + "' ";
  return RunPython(dir, kPillowDecodeScript, arguments);
}

}  // namespace imagefiles_test
