// The PCX header: what the probe gives and what the loader accepts or refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/pcx.h"
#include "imagefiles_fixture.h"
#include "platform/dosfile.h"
#include "platform/heap.h"
#include "platform/memory.h"
#include "support/machine.h"

namespace {

using imagefiles_test::ImageFilesTest;
using testsupport::Cp;

// The largest pictures the table expects to load, 256x256 and 65,536x1, fill exactly this many
// bytes.
constexpr uint32_t kDestinationBytes = 65536;

// One file to build and what both readers must make of it. The probe's results have fields of
// their own because they are narrower than the header's sizes and are 0 by 0 when a test before
// the size fails.
struct HeaderCase {
  const char* label;
  uint32_t width, height;  // as the header gives them (Xmax + 1, Ymax + 1)
  uint8_t manufacturer, version, encoding, bits_per_pixel, nplanes;
  uint16_t probe_width, probe_height;
  // Equals bits x planes x planes, kept to 8 bits: 4 bits in 2 planes give 16, and 8 in 33 give
  // 8,712, which leaves 8.
  uint8_t probe_bits;
  const char* refusal;  // the loader's message (UTF-8), nullptr when it loads the picture
};

constexpr const char* kNotPcx = "Cette image n'est pas au format Zsoft Paintbrush (.pcx)";
constexpr const char* kVersion = "Version de l'image non supportée (demandée : 3.0)";
constexpr const char* kEncoding = "Compression inconnu";
constexpr const char* kBits = "Une image en 8 bits/pixel est demandée";
// The rows refused with this have more than 65,536 pixels: 257x256 is 65,792 and 320x205 is
// 65,600.
constexpr const char* kSize = "L'image doit avoir une taille de 320x200 ou 256x256 pixels";

// Each "first failed test" row mends one more field than the row before and leaves the later ones
// bad, which pins the order manufacturer, version, encoding, bits, size. The 2^32 row catches a
// pixel count kept in 32 bits, which would wrap to 0 and pass.
const HeaderCase kHeaderCases[] = {
    {"320x200, 8 bits in 1 plane", 320, 200, 10, 5, 1, 8, 1, 320, 200, 8, nullptr},
    {"manufacturer 11", 320, 200, 11, 5, 1, 8, 1, 0, 0, 8, kNotPcx},
    {"version 3", 320, 200, 10, 3, 1, 8, 1, 0, 0, 8, kVersion},
    {"encoding 0", 320, 200, 10, 5, 0, 8, 1, 0, 0, 8, kEncoding},
    {"4 bits in 1 plane", 320, 200, 10, 5, 1, 4, 1, 0, 0, 4, kBits},
    {"257x256", 257, 256, 10, 5, 1, 8, 1, 257, 256, 8, kSize},
    {"320x205", 320, 205, 10, 5, 1, 8, 1, 320, 205, 8, kSize},
    {"the first failed test decides: manufacturer", 257, 256, 0, 3, 0, 4, 1, 0, 0, 4, kNotPcx},
    {"the first failed test decides: version", 257, 256, 10, 3, 0, 4, 1, 0, 0, 4, kVersion},
    {"the first failed test decides: encoding", 257, 256, 10, 5, 2, 4, 1, 0, 0, 4, kEncoding},
    {"the first failed test decides: bits", 257, 256, 10, 5, 1, 4, 1, 0, 0, 4, kBits},
    {"4 bits in 2 planes pass as 8", 64, 32, 10, 5, 1, 4, 2, 64, 32, 16, nullptr},
    {"1 bit in 8 planes pass as 8", 64, 32, 10, 5, 1, 1, 8, 64, 32, 64, nullptr},
    {"8 bits in 33 planes wrap to 8", 64, 32, 10, 5, 1, 8, 33, 64, 32, 8, nullptr},
    {"Xmax 65,535: width 65,536", 65536, 1, 10, 5, 1, 8, 1, 0, 1, 8, nullptr},
    {"Xmax and Ymax 65,535: 2^32 pixels", 65536, 65536, 10, 5, 1, 8, 1, 0, 0, 8, kSize},
    {"256x256", 256, 256, 10, 5, 1, 8, 1, 256, 256, 8, nullptr},
    {"100x50", 100, 50, 10, 5, 1, 8, 1, 100, 50, 8, nullptr},
};

pcxtool::Picture PatternPicture(uint32_t width, uint32_t height) {
  pcxtool::Picture picture{width, height, {}, imagefiles_test::TestPalette()};
  picture.pixels.resize(size_t{width} * height);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const size_t x = i % width, y = i / width;
    // At y = 0, x = 84 to 86 give 28 * 7 = 196 (C4h), which PCX can store only as a run because
    // its top two bits mark a count.
    picture.pixels[i] = static_cast<uint8_t>(x / 3 * 7 + y * 5);  // short runs and bytes of C0h and above
  }
  return picture;
}

// The pixels only for a picture that can be loaded; a refused one needs only its header.
std::vector<uint8_t> FileFor(const HeaderCase& c, const pcxtool::Picture& picture) {
  // The size comes from the row, not from the picture, which is 1x1 for a refused row.
  pcxtool::HeaderFields fields = imagefiles_test::HeaderFor(c.width, c.height);
  fields.manufacturer = c.manufacturer;
  fields.version = c.version;
  fields.encoding = c.encoding;
  fields.bits_per_pixel = c.bits_per_pixel;
  fields.nplanes = c.nplanes;
  if (!c.refusal) return pcxtool::EncodePcx(picture, fields);
  return pcxtool::AssemblePcx(fields, {}, picture.palette);
}

TEST_F(ImageFilesTest, HeadersGiveTheirDimensionsAndAreLoadedOrRefusedInTheTestOrder) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.label);
    testsupport::ResetAll();
    // A refused row lends only its palette to the file, so the 65,536x65,536 one never needs its 4
    // GiB of pixels.
    const pcxtool::Picture picture = c.refusal ? PatternPicture(1, 1) : PatternPicture(c.width, c.height);
    Write("PICTURE.pcx", FileFor(c, picture));

    // No row expects these starting values, so an expected 0 must have been written by the probe.
    uint16_t width = 1234, height = 1234;
    uint8_t bits = 123;
    // The name goes in without its extension, and the probe ends with 0 even for a header the
    // loader refuses.
    ASSERT_EQ(Run([&] { imagefiles::ReadPcxDimensions("PICTURE", width, height, bits); }), 0);
    EXPECT_EQ(width, c.probe_width);
    EXPECT_EQ(height, c.probe_height);
    EXPECT_EQ(bits, c.probe_bits);
    EXPECT_EQ(platform::HandlesInUse(), 0) << "the probe closes its file";

    const platform::FarPtr destination = GuardedBuffer(kDestinationBytes);
    const int exit_code = Run([&] { imagefiles::LoadPcx(destination, kDestinationBytes, "PICTURE"); });
    if (c.refusal) {
      EXPECT_EQ(exit_code, 1);
      imagefiles_test::ExpectReport("l'affichage de l'image PCX 'PICTURE.pcx'", Cp(c.refusal));
    } else {
      EXPECT_EQ(exit_code, 0);
      // Compares just the picture's own bytes, 5,000 for 100x50; the rest of the buffer is not
      // looked at.
      EXPECT_EQ(imagefiles_test::Bytes(platform::LinearPtr(destination), picture.pixels.size()), picture.pixels);
      EXPECT_TRUE(imagefiles_test::DacHolds(picture.palette));
      EXPECT_EQ(platform::HandlesInUse(), 0) << "the loader closes its file";
    }
    // Checked for refused pictures too.
    EXPECT_TRUE(GuardIntact());
  }
}

TEST_F(ImageFilesTest, TheProbeReportsNothingAndLeavesTheScreenAlone) {
  Write("BAD.pcx", pcxtool::AssemblePcx(pcxtool::HeaderFields{.manufacturer = 3}, {}, {}));
  // Row 0 is where the loader's error report appears, so a probe that reported would change it.
  const std::string before = testsupport::RowText(0);
  uint16_t width = 1, height = 1;
  uint8_t bits = 0;
  EXPECT_EQ(Run([&] { imagefiles::ReadPcxDimensions("BAD", width, height, bits); }), 0);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(testsupport::RowText(0), before);
}

TEST_F(ImageFilesTest, ALongNameIsCutWithTheContextOfTheReport) {
  // The context takes 28 characters up to the opening quote, which leaves 63 - 28 = 35 for the
  // name, up to "BEAUCOUP_". The file itself has the full name.
  const std::string name = "UNE_IMAGE_AU_NOM_VRAIMENT_BEAUCOUP_TROP_LONG";  // 44 characters
  Write(name + ".pcx", pcxtool::AssemblePcx(pcxtool::HeaderFields{.version = 3}, {}, {}));
  const platform::FarPtr destination = GuardedBuffer(kDestinationBytes);
  EXPECT_EQ(Run([&] { imagefiles::LoadPcx(destination, kDestinationBytes, name); }), 1);
  // 15 + 63 + 2 characters: the closing quote and the end of the name are lost.
  EXPECT_EQ(testsupport::RowTextTrimmed(0),
            "Erreur lors de l'affichage de l'image PCX 'UNE_IMAGE_AU_NOM_VRAIMENT_BEAUCOUP_ :");
}

}  // namespace
