/*
 * Follows the pictures through three stages: drawn in memory, stored in the asset folder, and
 * written by a fresh run of the tool. Drawn holds one set of pictures for the whole program, which
 * is the reference for the rest: the shipped files must decode to it, and ImageMagick must read
 * the same colours from encoded copies. Other tests hold the sprite and the demo palettes to what
 * the viewer needs, using Extreme to repeat its choice of the darkest and brightest entry.
 */
#include "pcxtool/pictures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pcxtool/pcx_writer.h"
#include "platform/rom_fonts.h"
#include "strict_pcx.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pcxtool::Picture;

const char* const kShipped[] = {"F1_Aide.pcx", "plasma.pcx", "paysage.pcx", "mire.pcx"};
// The shipped pictures without the sprite. A new demo belongs in both lists, and the file count in
// MakeAssetsTest has to follow.
const char* const kDemos[] = {"plasma.pcx", "paysage.pcx", "mire.pcx"};

Bytes ShippedFile(const std::string& name) {
  Bytes bytes;
  // An ASSERT is not possible in a function that returns a value, so a missing file is only
  // recorded here; callers check the size, decode or compare before they rely on the content.
  EXPECT_TRUE(pcxtool::ReadFile(std::string(PCXVIEW_ASSET_DIR) + "/" + name, bytes)) << name << " is missing";
  return bytes;
}

const Picture& Drawn(const std::string& name) {
  // Drawn at the first call and then kept, so the references handed out stay valid until the
  // program ends.
  static const std::vector<pcxtool::NamedPicture> all = pcxtool::MakeAllPictures(platform::kRomFont8x8);
  for (const auto& named : all) {
    if (named.file_name == name) return named.picture;
  }
  ADD_FAILURE() << "the tool draws no " << name;
  // Something has to be returned after the failure is recorded. This needs at least one picture in
  // the list.
  return all.front().picture;
}

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  // std::system gives a wait status, from which the exit code must be taken. A command ended by a
  // signal gives -1, which is no exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For text without a single quote, which would end the quoting early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The sum the viewer ranks colours by: 6-bit red + green + blue.
int DacSum(const Picture& p, int index) {
  // Dropping two bits turns 0 to 255 into 0 to 63, so the sum is at most 189. For example 200,
  // 100, 50 gives 50 + 25 + 12 = 87.
  return (p.palette[index * 3] >> 2) + (p.palette[index * 3 + 1] >> 2) + (p.palette[index * 3 + 2] >> 2);
}

// The viewer's search: entries 0, 255, ..., 1, the last one visited winning ties.
int Extreme(const Picture& p, bool brightest) {
  // No sum is below 0 or above 189, so the first entry visited is accepted in both searches.
  int best = 0, best_sum = brightest ? 0 : 255;
  // k % 256 turns 256 into 0, which puts entry 0 first. Since equal sums also replace the best,
  // entry 0 loses a tie with any other entry.
  for (int k = 256; k >= 1; --k) {
    const int sum = DacSum(p, k % 256);
    if (brightest ? sum >= best_sum : sum <= best_sum) {
      best = k % 256;
      best_sum = sum;
    }
  }
  return best;
}

TEST(ShippedPicturesTest, EachIsInTheBuildAsAFileTheViewerTakes) {
  for (const char* name : kShipped) {
    SCOPED_TRACE(name);
    const Bytes file = ShippedFile(name);
    // Header, marker and palette are the least a file can have, and the header bytes below are
    // read without further checks.
    ASSERT_GE(file.size(), 128u + 769u);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3] * file[65], 8) << "8 bits in one plane";
    EXPECT_EQ(file[65], 1);
    strictpcx::Decoded d;
    std::string why;
    EXPECT_TRUE(strictpcx::Decode(file, d, why)) << why;
  }
}

TEST(ShippedPicturesTest, TheDemoPicturesAre320By200AndTheSpriteFitsInsideTheFrame) {
  for (const char* name : kShipped) {
    SCOPED_TRACE(name);
    const Bytes file = ShippedFile(name);
    ASSERT_GE(file.size(), 128u);
    // The header holds the last column and row, so 319 means a width of 320. The sum leaves Xmin
    // and Ymin out, and so counts on an origin of 0.
    const int width = strictpcx::Read16(file, 8) + 1, height = strictpcx::Read16(file, 10) + 1;
    if (std::string(name) == "F1_Aide.pcx") {
      EXPECT_TRUE(width >= 1 && width <= 319 && height >= 1 && height <= 199) << width << "x" << height;
    } else {
      EXPECT_EQ(width, 320);
      EXPECT_EQ(height, 200);
    }
  }
}

TEST(ShippedPicturesTest, TheFilesHoldExactlyWhatTheToolDraws) {
  for (const char* name : kShipped) {
    SCOPED_TRACE(name);
    strictpcx::Decoded d;
    std::string why;
    ASSERT_TRUE(strictpcx::Decode(ShippedFile(name), d, why)) << why;
    const Picture& drawn = Drawn(name);
    EXPECT_EQ(d.width, drawn.width);
    EXPECT_EQ(d.height, drawn.height);
    EXPECT_EQ(d.pixels, drawn.pixels);
    EXPECT_EQ(d.palette, drawn.palette);
  }
}

TEST(HelpSpriteTest, HoldsClearBrightAndDarkPixelsAndNoOtherIndex) {
  // Both iterators come from the same stored picture. If Drawn returned a copy, they would belong
  // to two different vectors.
  std::set<uint8_t> used(Drawn("F1_Aide.pcx").pixels.begin(), Drawn("F1_Aide.pcx").pixels.end());
  // Equal sets also mean that each of the three is really used.
  EXPECT_EQ(used, (std::set<uint8_t>{pcxtool::kSpriteClear, pcxtool::kSpriteDark, pcxtool::kSpriteBright}));
}

// Over a bright picture the bright parts would vanish without a dark edge.
TEST(HelpSpriteTest, EveryBrightPixelIsRimmedWithDarkOnAllEightSides) {
  const Picture& s = Drawn("F1_Aide.pcx");
  const auto at = [&s](int x, int y) {
    // Outside counts as clear, so a bright pixel on the sprite's edge is reported as exposed.
    const bool inside = x >= 0 && y >= 0 && x < static_cast<int>(s.width) && y < static_cast<int>(s.height);
    return inside ? s.pixels[y * s.width + x] : pcxtool::kSpriteClear;
  };
  int exposed = 0;
  for (int y = 0; y < static_cast<int>(s.height); ++y) {
    for (int x = 0; x < static_cast<int>(s.width); ++x) {
      if (at(x, y) != pcxtool::kSpriteBright) continue;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) exposed += at(x + dx, y + dy) == pcxtool::kSpriteClear;
      }
    }
  }
  EXPECT_EQ(exposed, 0) << "bright pixels touching clear ones or the sprite's edge";
}

// True when `text` appears in bright dots at (x, y): each glyph's set dots bright,
// its other dots inside the sprite not bright.
bool SpellsAt(const Picture& s, const std::string& text, int x, int y) {
  for (size_t n = 0; n < text.size(); ++n) {
    for (int row = 0; row < 8; ++row) {
      // A glyph is eight bytes, one for each row: F, code 70, starts at 560. The cast keeps a
      // character above 7Fh from becoming a negative index.
      const uint8_t bits = platform::kRomFont8x8[static_cast<uint8_t>(text[n]) * 8 + row];
      for (int column = 0; column < 8; ++column) {
        const int px = x + static_cast<int>(n) * 8 + column, py = y + row;
        const bool inside =
            px >= 0 && py >= 0 && px < static_cast<int>(s.width) && py < static_cast<int>(s.height);
        const bool bright = inside && s.pixels[py * s.width + px] == pcxtool::kSpriteBright;
        // The highest bit is the leftmost dot: column 0 tests 80h and column 7 tests 01h.
        const bool set = bits & (0x80 >> column);
        // A set dot outside the sprite is a mismatch, an unset one is not, so a glyph's blank
        // border may hang over the edge.
        if (set != bright && (set || inside)) return false;
      }
    }
  }
  return true;
}

TEST(HelpSpriteTest, SpellsF1AndAideInTheRomFont) {
  const Picture& s = Drawn("F1_Aide.pcx");
  for (const std::string word : {"F1", "Aide"}) {
    SCOPED_TRACE(word);
    bool found = false;
    // Starting at -1 finds text whose blank first row or column lies just outside the sprite.
    for (int y = -1; y < static_cast<int>(s.height) && !found; ++y) {
      // Both loops must end at the first match, because the next position would overwrite `found`.
      for (int x = -1; x < static_cast<int>(s.width) && !found; ++x) found = SpellsAt(s, word, x, y);
    }
    EXPECT_TRUE(found);
  }
}

// The viewer paints the background and the sprite's dark parts with the darkest
// entry and the sprite's bright parts with the brightest; entry 0 is the sprite's
// clear colour, so neither may be 0.
TEST(DemoPicturesTest, DarkestAndBrightestEntriesAreFarApartUsedAndNotEntryZero) {
  for (const char* name : kDemos) {
    SCOPED_TRACE(name);
    const Picture& p = Drawn(name);
    // On equal sums these give the entry the viewer would pick, so the checks below judge the
    // colours it would really use.
    const int bright = Extreme(p, true), dark = Extreme(p, false);
    EXPECT_NE(bright, 0);
    EXPECT_NE(dark, 0);
    EXPECT_GE(DacSum(p, bright) - DacSum(p, dark), 120) << "of at most 189";
    const std::set<uint8_t> used(p.pixels.begin(), p.pixels.end());
    EXPECT_TRUE(used.count(static_cast<uint8_t>(bright)) && used.count(static_cast<uint8_t>(dark)))
        << "the picture shows the colours it is framed with";
  }
}

TEST(DemoPicturesTest, EachShowsManyColoursFromAPaletteOfItsOwn) {
  std::set<std::array<uint8_t, 768>> palettes;
  for (const char* name : kDemos) {
    SCOPED_TRACE(name);
    const Picture& p = Drawn(name);
    EXPECT_GE(std::set<uint8_t>(p.pixels.begin(), p.pixels.end()).size(), 128u);
    // The insertion reports false when an equal palette is already in the set.
    EXPECT_TRUE(palettes.insert(p.palette).second);
  }
}

TEST(MakeAssetsTest, TwoRunsWriteTheSameBytesAsTheBuild) {
  const testsupport::TempDir first, second;
  ASSERT_EQ(RunShell(Quoted(PCXVIEW_MAKE_ASSETS) + " " + Quoted(first.path().string())), 0);
  // Neither of the two nested folders exists yet, so the tool has to make both.
  ASSERT_EQ(RunShell(Quoted(PCXVIEW_MAKE_ASSETS) + " " + Quoted((second.path() / "new" / "folder").string())),
            0)
      << "a missing folder is made";
  for (const char* name : kShipped) {
    SCOPED_TRACE(name);
    Bytes a, b;
    ASSERT_TRUE(pcxtool::ReadFile(first.File(name), a));
    ASSERT_TRUE(pcxtool::ReadFile((second.path() / "new" / "folder" / name).string(), b));
    EXPECT_TRUE(a == b);
    // With the line above, this ties both runs to the file from the build.
    EXPECT_TRUE(a == ShippedFile(name));
  }
  // A default directory iterator is the end, so the distance is the number of entries in the
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(first.path()), {}), 4)
      << "nothing else is written";
}

TEST(MakeAssetsTest, WithoutAnOutputFolderItFails) {
  EXPECT_NE(RunShell(Quoted(PCXVIEW_MAKE_ASSETS) + " 2>/dev/null"), 0);
}

bool HaveImageMagick() {
  std::FILE* pipe = popen("convert -version 2>/dev/null", "r");
  if (!pipe) return false;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // pclose comes first so that the pipe is closed whatever the text says. The name is checked as
  // well, because another program could be called convert.
  return pclose(pipe) == 0 && out.find("Version: ImageMagick") != std::string::npos;
}

// A picture only the writer's rules make right: odd width, high bytes, long runs.
Picture Awkward() {
  Picture p;
  p.width = 201;
  p.height = 9;
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x)
      p.pixels.push_back(static_cast<uint8_t>(x < 100 ? 0xC0 + y : x * 7 + y));
  }
  for (int i = 0; i < 768; ++i) p.palette[i] = static_cast<uint8_t>(i * 5 + i / 3);
  return p;
}

// An independent reader: ImageMagick must see the colours the pictures were drawn in.
TEST(ImageMagickTest, ReadsEachPictureAsTheToolDrewIt) {
  // The skip also leaves the test, so nothing below runs without convert.
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const testsupport::TempDir dir;
  std::vector<std::pair<std::string, Picture>> cases = {{"awkward.pcx", Awkward()}};
  for (const char* name : kShipped) cases.emplace_back(name, Drawn(name));
  for (const auto& [name, picture] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(pcxtool::WriteFile(dir.File(name), pcxtool::EncodePcx(picture)));
    // Raw output, three bytes for each pixel and no header. Each round overwrites the file of the
    // one before.
    ASSERT_EQ(
        RunShell("convert " + Quoted(dir.File(name)) + " -depth 8 " + Quoted("rgb:" + dir.File("out.rgb"))),
        0);
    Bytes rgb;
    ASSERT_TRUE(pcxtool::ReadFile(dir.File("out.rgb"), rgb));
    // This also catches a pad column taken for picture: at 202 columns the 201 x 9 picture would
    // give 5454 bytes, not 5427.
    ASSERT_EQ(rgb.size(), picture.pixels.size() * 3);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      const uint8_t* want = &picture.palette[picture.pixels[i] * 3];
      if (want[0] != rgb[i * 3] || want[1] != rgb[i * 3 + 1] || want[2] != rgb[i * 3 + 2]) {
        // The count is compared before it goes up, so `first` keeps the position of the first
        // difference only.
        if (differing++ == 0) first = i;
      }
    }
    EXPECT_EQ(differing, 0u) << "first at x " << first % picture.width << ", y " << first / picture.width;
  }
}

}  // namespace
