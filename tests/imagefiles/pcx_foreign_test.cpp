// Files no one here wrote. Pictures from Pillow's and ImageMagick's encoders and
// from public test suites, decoded by LoadPcx and compared with Pillow's decoding
// of the same files (only even widths from the encoders: at odd ones they leave out
// the pad byte that our rows carry); the public files that are no 8-bit pictures,
// or are broken, are refused as their headers say.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/pcx.h"
#include "imagefiles_fixture.h"
#include "pillow_decode.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/memory.h"
#include "support/machine.h"

namespace {

using imagefiles_test::Bytes;
using imagefiles_test::CommandSucceeds;
using imagefiles_test::DecodeWithPillow;
using imagefiles_test::ImageFilesTest;
using imagefiles_test::PythonWithPillow;
using imagefiles_test::RunPython;
using testsupport::Cp;

const std::filesystem::path kPublicFiles = std::filesystem::path(PCXVIEW_SOURCE_DIR) / "tests/imagefiles/data";

// Pillow's encoder: a paletted picture of runs and noise, and a greyscale one.
constexpr const char* kPillowEncode = R"(
import random
from PIL import Image
random.seed(20240601)
def paletted(w, h, name):
    im = Image.new('P', (w, h))
    im.putdata([(x // 5 + y) % 256 if (x // 16 + y // 8) % 3 else random.randrange(256)
                for y in range(h) for x in range(w)])
    im.putpalette([random.randrange(256) for _ in range(768)])
    im.save(name)
paletted(320, 200, 'PIL_320.pcx')
paletted(256, 256, 'PIL_256.pcx')
paletted(2, 1, 'PIL_2.pcx')
grey = Image.new('L', (100, 50))
grey.putdata([(x * 5 + y * 3) % 256 for y in range(50) for x in range(100)])
grey.save('PIL_GREY.pcx')
)";

bool HaveImageMagick() { return CommandSucceeds("convert -version"); }

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(pcxtool::ReadFile(path.string(), bytes)) << path;
  return bytes;
}

class ForeignPictureTest : public ImageFilesTest {
 protected:
  void SetUp() override {
    ImageFilesTest::SetUp();
    if (PythonWithPillow().empty()) GTEST_SKIP() << "no python3 with Pillow on PATH";
  }

  // Every file must be an 8-bit one-plane PCX with its palette at the end, and
  // LoadPcx must give Pillow's pixels and palette.
  void ExpectSameDecodingAsPillow(const std::vector<std::string>& names) {
    ASSERT_TRUE(DecodeWithPillow(dir_.path(), names));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::vector<uint8_t> file = ReadAll(dir_.path() / name);
      ASSERT_GT(file.size(), 896u);
      ASSERT_EQ(file[3] * file[65], 8) << "8 bits in one plane";
      const std::string base = name.substr(0, name.size() - 4);
      const std::vector<uint8_t> pixels = ReadAll(dir_.path() / (base + ".pixels"));
      const uint32_t width = (file[8] | file[9] << 8) + 1u, height = (file[10] | file[11] << 8) + 1u;
      ASSERT_EQ(pixels.size(), size_t{width} * height);
      ExpectLoadGives(name, pixels, ReadAll(dir_.path() / (base + ".palette")));
    }
  }

  void ExpectLoadGives(const std::string& name, const std::vector<uint8_t>& pixels,
                       const std::vector<uint8_t>& palette) {
    testsupport::ResetAll();
    const auto size = static_cast<uint32_t>(pixels.size());
    const platform::FarPtr destination = GuardedBuffer(size);
    ASSERT_EQ(Run([&] { imagefiles::LoadPcx(destination, size, name); }), 0);
    EXPECT_EQ(Bytes(platform::LinearPtr(destination), size), pixels);
    std::array<uint8_t, 768> expected_palette{};
    std::copy(palette.begin(), palette.end(), expected_palette.begin());
    EXPECT_TRUE(imagefiles_test::DacHolds(expected_palette));
    EXPECT_TRUE(GuardIntact());
  }
};

TEST_F(ForeignPictureTest, PicturesWrittenByPillowDecodeAsPillowDecodesThem) {
  ASSERT_TRUE(RunPython(dir_.path(), kPillowEncode));
  ExpectSameDecodingAsPillow({"PIL_320.pcx", "PIL_256.pcx", "PIL_2.pcx", "PIL_GREY.pcx"});
}

TEST_F(ForeignPictureTest, PicturesWrittenByImageMagickDecodeAsPillowDecodesThem) {
  if (!HaveImageMagick()) GTEST_SKIP() << "no ImageMagick convert on PATH";
  ASSERT_TRUE(CommandSucceeds("convert -size 320x200 -seed 7 plasma:fractal -colors 256 -type Palette IM_320.pcx"));
  ASSERT_TRUE(CommandSucceeds("convert -size 64x48 gradient:red-blue -colors 100 -type Palette IM_64.pcx"));
  ASSERT_TRUE(CommandSucceeds("convert -size 256x256 -seed 9 plasma:red-yellow -colors 17 -type Palette IM_256.pcx"));
  ExpectSameDecodingAsPillow({"IM_320.pcx", "IM_64.pcx", "IM_256.pcx"});
}

TEST_F(ForeignPictureTest, PublicTestFilesOf8BitPicturesDecodeAsPillowDecodesThem) {
  const std::vector<std::string> names = {"sail__bpp8-indexed.pcx", "kimageformats__read_indexed8.pcx",
                                          "sail__bpp4-indexed.pcx", "allegro5__planet.pcx", "devil__rgb8.pcx"};
  for (const std::string& name : names) std::filesystem::copy_file(kPublicFiles / name, dir_.path() / name);
  ExpectSameDecodingAsPillow(names);
}

struct PublicRefusal {
  const char* name;
  uint16_t probe_width, probe_height;
  uint8_t probe_bits;
  int exit_code;        // of the probe when it is 100, else of the loader
  const char* message;  // the loader's report (UTF-8); nullptr for a runtime error
};

TEST_F(ImageFilesTest, PublicTestFilesThatAreNo8BitPicturesAreRefusedAsTheirHeadersSay) {
  const PublicRefusal cases[] = {
      {"pillow__pcx_overrun.pcx", 0, 0, 1, 1, "Une image en 8 bits/pixel est demandée"},
      {"pillow__p_4_planes.pcx", 0, 0, 16, 1, "Une image en 8 bits/pixel est demandée"},
      {"sail__TALOS-2025-2217.pcx", 0, 0, 128, 1, "Une image en 8 bits/pixel est demandée"},
      {"pillow__pcx_overrun2.pcx", 0, 0, 4, 1, "Version de l'image non supportée (demandée : 3.0)"},
      {"pillow__ossfuzz-4836216264589312.pcx", 0, 0, 4, 1, "Version de l'image non supportée (demandée : 3.0)"},
      {"kryptan-pcx__tiny.pcx", 0, 0, 16, 1, "Version de l'image non supportée (demandée : 3.0)"},
      {"pillow__01r_00.pcx", 88, 52, 8, 100, nullptr},  // 836 bytes: no room for a palette
      {"devil__unopenable_rgb1.pcx", 0, 0, 0, 100, nullptr},  // 66 bytes: not even a header
  };
  for (const PublicRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetAll();
    std::filesystem::copy_file(kPublicFiles / c.name, dir_.path() / c.name,
                               std::filesystem::copy_options::overwrite_existing);
    const bool header_too_short = std::filesystem::file_size(dir_.path() / c.name) < 128;
    uint16_t width = 9, height = 9;
    uint8_t bits = 9;
    const int probe_exit = Run([&] { imagefiles::ReadPcxDimensions(c.name, width, height, bits); });
    EXPECT_EQ(probe_exit, header_too_short ? 100 : 0);
    if (!header_too_short) {
      EXPECT_EQ(width, c.probe_width);
      EXPECT_EQ(height, c.probe_height);
      EXPECT_EQ(bits, c.probe_bits);
    }
    const platform::FarPtr destination = GuardedBuffer(65536);
    EXPECT_EQ(Run([&] { imagefiles::LoadPcx(destination, 65536, c.name); }), c.exit_code);
    if (c.message) {
      imagefiles_test::ExpectReport("l'affichage de l'image PCX '" + std::string(c.name) + "'", Cp(c.message));
    }
    EXPECT_TRUE(GuardIntact());
  }
}

}  // namespace
