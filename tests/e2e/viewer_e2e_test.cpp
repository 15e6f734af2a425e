// The real binary on the headless front end: scripted keys, shots of the display,
// exit codes and the final text screen on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pcx_decode.h"
#include "run_viewer.h"
#include "support/fixture_pictures.h"
#include "support/glyph_model.h"
#include "support/pixel_compare.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace {

using frontends::RgbImage;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// The largest offset of the picture in either direction: Step turns around there and FindPicture
// searches no further.
constexpr int kLimit = 150;

// The offset of the picture's top left corner on the screen, negative when it is partly off the
// left or top, and its change per step.
struct Motion {
  int x, y, vx, vy;
  bool operator==(const Motion&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Motion& m) {
  return out << "(" << m.x << ", " << m.y << ") moving (" << m.vx << ", " << m.vy << ")";
}

// Turbo Pascal's generator seeded from a DOS time of day, as ReseedMotion draws.
Motion SeededMotion(unsigned h, unsigned m, unsigned s, unsigned c) {
  // Hour and minute fill the upper half, seconds and hundredths the lower: 12:34:56.78 gives
  // 0x0C22384E.
  uint32_t seed = (((h << 8) | m) << 16) | ((s << 8) | c);
  auto random = [&seed](uint32_t n) {
    seed = seed * 134775813u + 1u;
    // The upper half of the 64-bit product scales the seed to 0..n-1 without a modulo. The seed
    // itself wraps at 32 bits.
    return static_cast<int>((uint64_t{seed} * n) >> 32);
  };
  Motion motion{};
  motion.x = random(150);
  motion.y = random(150);
  // random(1) can only give 0, so the speed is 1, but the call still advances the seed. Dropping
  // it or reordering the draws would change the signs that follow.
  motion.vx = random(1) + 1;
  if (random(2) == 0) motion.vx = -motion.vx;
  motion.vy = random(1) + 1;
  if (random(2) == 0) motion.vy = -motion.vy;
  return motion;
}

// The turn is decided before the move, so a position within the limits stays within them: x = 150
// with vx = 1 would reach 151, so vx becomes -1 and x becomes 149.
Motion Step(Motion m) {
  if (m.x + m.vx < -kLimit || m.x + m.vx > kLimit) m.vx = -m.vx;
  if (m.y + m.vy < -kLimit || m.y + m.vy > kLimit) m.vy = -m.vy;
  return {m.x + m.vx, m.y + m.vy, m.vx, m.vy};
}

// Repeats the two top bits of a six-bit level at the bottom, so the full range is covered: 0 stays
// 0, 32 gives 130 and 63 gives 255.
uint8_t Widen(uint8_t v6) { return static_cast<uint8_t>((v6 << 2) | (v6 >> 4)); }

// Palette indices through a PCX palette as the DAC shows them.
RgbImage ThroughPalette(const std::vector<uint8_t>& indices, const pcxtool::Picture& palette_of) {
  // The size is fixed, so callers must pass exactly 64,000 indices for the colours to fill it.
  RgbImage image{kWidth, kHeight, {}};
  for (uint8_t i : indices) {
    for (int c = 0; c < 3; ++c) image.rgb.push_back(Widen(testsupport::Dac6(palette_of, i, c)));
  }
  return image;
}

// Keeps the script going after Esc: a program that did not end on Esc would still
// be there to take the late shot, and the end of the script cannot close it first.
const std::string kAfterEsc = "wait:5 shot:late.png wait:1000";

// For runs that must end by themselves.
const std::string kNeverClose = "wait:1000";

// Gives each test a directory with the help sprite and a generated picture, pic.pcx. Run starts
// the viewer there, Shot and TextShot read back what the script saved, and the in-memory copies of
// both pictures serve to compute the expected frames.
class ViewerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::CopyAssetSprite(dir_.path().string()));
    ASSERT_TRUE(e2e::DecodePcx(dir_.File("F1_Aide.pcx"), sprite_));
    picture_ = testsupport::MakeTestPicture();
    ASSERT_TRUE(testsupport::WritePcx(dir_.File("pic.pcx"), picture_));
  }

  e2e::RunResult Run(const std::vector<std::string>& arguments, const std::string& script,
                     std::map<std::string, std::string> env = {}) {
    env["PCXVIEW_SCRIPT"] = script;
    // A fixed time makes the seeded motion predictable: (11, 55) moving (-1, 1). A test may pass
    // another time, but the script argument replaces any script in env.
    if (!env.count("PCXVIEW_TIME")) env["PCXVIEW_TIME"] = "12:34:56.78";
    return e2e::RunViewer(dir_.path().string(), arguments, env);
  }

  // A failed read is recorded but does not stop the test, so callers that index into the pixels
  // must first check the image's width or size.
  RgbImage Shot(const std::string& name) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(testsupport::ReadPng(dir_.File(name), image, error)) << error;
    return image;
  }

  // A missing file gives no rows; the row count has to be checked before a row is used.
  std::vector<std::string> TextShot(const std::string& name) {
    std::ifstream in(dir_.File(name));
    std::vector<std::string> rows;
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }

  uint32_t SpritePixels() const { return sprite_.width * sprite_.height; }

  // The frame with the picture at (x, y) over the darkest colour and the sprite,
  // 15 in the brightest colour and every other non-zero index in the darkest.
  RgbImage ExpectedFrame(int x, int y) const {
    // The frame starts as all background, and picture pixels that fall off the screen are skipped.
    // At (10, 56) the last visible picture column is 309 and the last row 143.
    std::vector<uint8_t> frame(kWidth * kHeight, testsupport::kTestDarkest);
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        if (c + x >= 0 && c + x < kWidth && r + y >= 0 && r + y < kHeight) {
          frame[static_cast<size_t>((r + y) * kWidth + c + x)] = picture_.pixels[static_cast<size_t>(r * kWidth + c)];
        }
      }
    }
    // One column at the right and one row at the bottom stay free: a sprite 24 wide would cover
    // columns 295 to 318. The subtraction is unsigned, so the sprite may be at most 319x199.
    const uint32_t left = 319 - sprite_.width, top = 199 - sprite_.height;
    for (uint32_t r = 0; r < sprite_.height; ++r) {
      for (uint32_t c = 0; c < sprite_.width; ++c) {
        const uint8_t p = sprite_.pixels[r * sprite_.width + c];
        // Index 0 is transparent and leaves the picture or background showing.
        if (p == 0) continue;
        frame[(top + r) * kWidth + left + c] = p == 15 ? testsupport::kTestBrightest : testsupport::kTestDarkest;
      }
    }
    return ThroughPalette(frame, picture_);
  }

  // Where the shot shows the picture: the offset whose sample pixels all match.
  std::optional<std::pair<int, int>> FindPicture(const RgbImage& shot) const {
    // These are screen positions, kept away from the bottom right corner where the sprite covers
    // the picture. The first offset that fits all of them is returned, so callers still compare
    // the whole frame to confirm it.
    constexpr int kSamples[][2] = {{10, 10}, {100, 50}, {200, 20}, {30, 150}, {150, 120}, {250, 90}, {5, 195}, {315, 5}};
    for (int y = -kLimit; y <= kLimit; ++y) {
      for (int x = -kLimit; x <= kLimit; ++x) {
        bool all = true;
        for (const auto& s : kSamples) {
          // A sample outside the picture must show the background: at offset (10, 56), screen
          // point (100, 50) falls on picture row -6.
          const int c = s[0] - x, r = s[1] - y;
          const uint8_t index = c >= 0 && c < kWidth && r >= 0 && r < kHeight
                                    ? picture_.pixels[static_cast<size_t>(r * kWidth + c)]
                                    : testsupport::kTestDarkest;
          const size_t at = 3 * static_cast<size_t>(s[1] * kWidth + s[0]);
          for (int k = 0; k < 3 && all; ++k) all = shot.rgb[at + k] == Widen(testsupport::Dac6(picture_, index, k));
          if (!all) break;
        }
        if (all) return std::make_pair(x, y);
      }
    }
    return std::nullopt;
  }

  testsupport::TempDir dir_;
  pcxtool::Picture picture_;
  pcxtool::Picture sprite_;
};

TEST_F(ViewerEndToEndTest, APictureOnTheCommandLineMovesWithTheSpriteAndF1ShowsTheHelpPageUntilAKey) {
  const e2e::RunResult run =
      Run({"pic.pcx"}, "shot:first.png F1 wait:1 shot:help.png Space wait:1 shot:after.png Esc " + kAfterEsc);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("late.png"))) << "Esc did not end the program";

  // Frame 1 shows the seeded position one step on; the help page holds the motion,
  // and frame 3, the first after it, is two steps further.
  const Motion seeded = SeededMotion(12, 34, 56, 78);
  // From (11, 55) moving (-1, 1) this gives (10, 56) for the first frame and (8, 58) for the
  // third.
  const Motion first = Step(seeded), third = Step(Step(first));
  const RgbImage first_shot = Shot("first.png");
  ASSERT_EQ(first_shot.width, kWidth);
  const auto found = FindPicture(first_shot);
  ASSERT_TRUE(found.has_value()) << "the picture is not in the first frame";
  EXPECT_EQ(*found, std::make_pair(first.x, first.y)) << "seeded " << seeded;
  // The frame is built at the offset found, not the predicted one, so a wrong seed and a wrong
  // drawing show up as separate failures.
  EXPECT_TRUE(testsupport::SameRgbImage(first_shot, ExpectedFrame(found->first, found->second), "e2e_first_frame"));

  const std::vector<uint8_t> page =
      testsupport::ExpectedHelpPage(testsupport::kTestBrightest, testsupport::kTestDarkest);
  EXPECT_TRUE(testsupport::SameRgbImage(Shot("help.png"), ThroughPalette(page, picture_), "e2e_help_page"));
  // The position is computed from the seed alone, so motion that ran on behind the help page would
  // fail here.
  EXPECT_TRUE(testsupport::SameRgbImage(Shot("after.png"), ExpectedFrame(third.x, third.y), "e2e_after_help"));
}

// A shot of the busiest demo picture is deflated to at most a third of its raw
// size and shows the picture where it moved, over one colour, exactly.
TEST_F(ViewerEndToEndTest, AShotOfThePlasmaIsDeflatedToAThirdAndShowsItsPixels) {
  std::filesystem::copy_file(std::string(PCXVIEW_ASSET_DIR) + "/plasma.pcx", dir_.File("plasma.pcx"));
  pcxtool::Picture plasma;
  ASSERT_TRUE(e2e::DecodePcx(dir_.File("plasma.pcx"), plasma));
  ASSERT_EQ(Run({"plasma.pcx"}, "shot:first.png Esc " + kAfterEsc).exit_code, 0);
  // That is 961 bytes for each of 200 rows, 192,200 in all, so the whole file, headers included,
  // may take up to 64,066 bytes.
  constexpr size_t kRawBytes = (kWidth * 3 + 1) * kHeight;  // each row with its filter byte
  EXPECT_LE(std::filesystem::file_size(dir_.File("first.png")), kRawBytes / 3);

  const RgbImage shot = Shot("first.png");
  ASSERT_EQ(shot.rgb.size(), size_t{kWidth * kHeight * 3});
  const Motion first = Step(SeededMotion(12, 34, 56, 78));
  // Converted to int because they are compared with signed coordinates below.
  const int sprite_left = 319 - static_cast<int>(sprite_.width), sprite_top = 199 - static_cast<int>(sprite_.height);
  std::optional<std::array<uint8_t, 3>> background;
  int wrong = 0;
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c) {
      // The sprite's whole rectangle is left out, transparent pixels included, so its colours
      // under this palette need not be known.
      if (c >= sprite_left && r >= sprite_top) continue;
      const uint8_t* got = &shot.rgb[static_cast<size_t>(r * kWidth + c) * 3];
      const int pc = c - first.x, pr = r - first.y;
      if (pc >= 0 && pc < kWidth && pr >= 0 && pr < kHeight) {
        const uint8_t index = plasma.pixels[static_cast<size_t>(pr * kWidth + pc)];
        for (int k = 0; k < 3; ++k) wrong += got[k] != Widen(testsupport::Dac6(plasma, index, k));
      } else {
        // The first uncovered pixel sets the background colour and the others must equal it; which
        // palette entry it comes from is not tested.
        if (!background) background = std::array<uint8_t, 3>{got[0], got[1], got[2]};
        wrong += !std::equal(got, got + 3, background->begin());
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "components unlike the picture at " << first << " over one colour";
  // At (10, 56) the 10 left columns and 56 top rows are uncovered, so a background must have been
  // seen.
  EXPECT_TRUE(background.has_value()) << "the picture moved off a corner: some background shows";
}

TEST_F(ViewerEndToEndTest, WhenBrightestIsDarkestTheHelpPageIsOneColour) {
  pcxtool::Picture grey = picture_;
  // With all palette entries equal, the brightest and darkest colours coincide and the text cannot
  // stand out from the page.
  for (size_t i = 0; i < grey.palette.size(); ++i) grey.palette[i] = 0x80;
  ASSERT_TRUE(testsupport::WritePcx(dir_.File("grey.pcx"), grey));
  // The first Esc only leaves the help page, as any key does; the second ends the program.
  const e2e::RunResult run = Run({"grey.pcx"}, "F1 wait:2 shot:help.png Esc Esc " + kAfterEsc);
  EXPECT_EQ(run.exit_code, 0);
  const RgbImage help = Shot("help.png");
  RgbImage one_colour{kWidth, kHeight, {}};
  // 0x82 is what Widen makes of 32, the six-bit level left when 0x80 loses its two low bits.
  for (int i = 0; i < kWidth * kHeight; ++i) one_colour.rgb.insert(one_colour.rgb.end(), {0x82, 0x82, 0x82});
  EXPECT_TRUE(testsupport::SameRgbImage(help, one_colour, "e2e_help_one_colour"));
}

// Exactly 80 characters, one full text row, so the column loop below can index it without leaving
// the string.
const char kPrompt[] = "Entrez le nom d'une image au format PCX v5.0 en 320x200 pixels et 256 couleurs :";

// Text-mode shots are 80x25 cells of 9x16 dots.
struct CellColours {
  int background;  // index in the 16 text colours, -1 when the cell is not two-coloured
  bool has_foreground;
};

// Sorts the 144 dots of a cell into the given foreground, the background taken from its top left
// dot, and anything else. One dot of a third colour turns the background into -1, and it stays so
// for the rest of the cell.
CellColours ColoursOfCell(const RgbImage& shot, int column, int row, int foreground) {
  constexpr uint8_t kColours[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
  };
  auto colour_at = [&](int x, int y) {
    const size_t at = 3 * static_cast<size_t>(y * shot.width + x);
    for (int i = 0; i < 16; ++i) {
      if (std::equal(kColours[i], kColours[i] + 3, shot.rgb.begin() + static_cast<long>(at))) return i;
    }
    // A colour outside the table counts as no text colour, so it cannot pass for an expected
    // background.
    return -1;
  };
  // The top dot row of these glyphs is blank: it shows the background.
  CellColours cell{colour_at(9 * column, 16 * row), false};
  for (int y = 16 * row; y < 16 * row + 16; ++y) {
    for (int x = 9 * column; x < 9 * column + 9; ++x) {
      const int c = colour_at(x, y);
      if (c == foreground) {
        cell.has_foreground = true;
      } else if (c != cell.background) {
        cell.background = -1;
      }
    }
  }
  return cell;
}

TEST_F(ViewerEndToEndTest, WithoutAnArgumentThePromptAsksForTheNameInAThirteenCellField) {
  const e2e::RunResult run = Run({}, "shot:empty.png type:ab wait:1 shot:typed.png Esc " + kAfterEsc);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("late.png"))) << "Esc did not end the prompt";
  // In text mode the characters are read from a .txt file with the same base name as the requested
  // .png.
  const std::vector<std::string> empty = TextShot("empty.txt"), typed = TextShot("typed.txt");
  ASSERT_EQ(typed.size(), 25u);
  ASSERT_EQ(empty.size(), 25u);
  EXPECT_EQ(empty[0], kPrompt);
  EXPECT_EQ(typed[0], kPrompt);
  EXPECT_EQ(typed[1].substr(0, 13), "ab           ");

  const RgbImage shot = Shot("typed.png");
  // 80 columns of 9 dots; the cell arithmetic relies on this width.
  ASSERT_EQ(shot.width, 720);
  for (int column = 0; column < 80; ++column) {
    SCOPED_TRACE("column " + std::to_string(column));
    const CellColours prompt = ColoursOfCell(shot, column, 0, 15);
    EXPECT_EQ(prompt.background, 0);
    EXPECT_EQ(prompt.has_foreground, kPrompt[column] != ' ');
    // On the second row, columns 0 and 1 hold the typed "ab", columns 2 to 12 are the rest of the
    // field, and the remainder is ordinary screen.
    const int field_background = column < 2 ? 3 : column < 13 ? 1 : 0;
    const int field_foreground = column < 2 ? 15 : column < 13 ? 14 : 7;
    const CellColours field = ColoursOfCell(shot, column, 1, field_foreground);
    EXPECT_EQ(field.background, field_background);
    // Only the typed cells must contain foreground dots; elsewhere they are allowed but not
    // required.
    if (column < 2) {
      EXPECT_TRUE(field.has_foreground);
    }
  }
}

TEST_F(ViewerEndToEndTest, EscOrEnterOnAnEmptyFieldEndsQuietlyWithExitCode0) {
  // The last script types a letter and deletes it again, so its Enter must act as on a field never
  // filled.
  for (const std::string script : {"Esc", "Enter", "type:x Backspace Enter"}) {
    SCOPED_TRACE(script);
    const e2e::RunResult run = Run({}, script + " " + kAfterEsc);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("late.png"))) << "the prompt did not end the program";
  }
}

TEST_F(ViewerEndToEndTest, ANameTypedWithoutExtensionOpensThatNameDotPcx) {
  // After the rename no file is called just "photo", so the picture opens only if the extension is
  // added.
  std::filesystem::rename(dir_.File("pic.pcx"), dir_.File("photo.pcx"));
  const e2e::RunResult run = Run({}, "type:photo Enter wait:2 shot:frame.png Esc " + kAfterEsc);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
  // The seed comes from the time at which the name was entered: the position is
  // read from the shot, everything else must match exactly.
  const RgbImage shot = Shot("frame.png");
  ASSERT_EQ(shot.width, kWidth);
  // FindPicture replaces the seed computation here, which makes the full comparison independent of
  // when Enter was handled.
  const auto found = FindPicture(shot);
  ASSERT_TRUE(found.has_value()) << "the picture is not in the frame";
  EXPECT_TRUE(testsupport::SameRgbImage(shot, ExpectedFrame(found->first, found->second), "e2e_typed_name_frame"));
}

struct FailureCase {
  const char* label;
  std::vector<std::string> arguments;
  int exit_code;
  std::string report;        // the final text screen, as printed on standard error
  int heap_minus_needs = 0;  // heap = 128,000 + sprite + this, when not 0
};

// In a helper, a failed ASSERT returns from the helper only: the test is marked as failed but
// carries on.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(pcxtool::WriteFile(path, bytes)); }

TEST_F(ViewerEndToEndTest, EveryRefusalShowsItsReportAndEndsWithItsExitCode) {
  const std::string picture_refused =
      "Erreur lors de la vérification de l'image :\n"
      "└> Elle doit être au format PCX : 320x200 pixels en 265 couleurs.\n";
  const std::string not_found =
      "Erreur lors de la lecture des dimensions d'une image PCX :\n"
      "└> Fichier introuvable.\n";

  // The last two headers still multiply out to 8 bits per pixel, 4x2 and 1x8, so a check of the
  // product alone would accept them. Each must be refused for its layout.
  pcxtool::HeaderFields four_bits, four_by_two, one_by_eight;
  four_bits.bits_per_pixel = 4;
  four_by_two.bits_per_pixel = 4;
  four_by_two.nplanes = 2;
  one_by_eight.bits_per_pixel = 1;
  one_by_eight.nplanes = 8;
  pcxtool::Picture large{640, 480, std::vector<uint8_t>(640 * 480, 3), picture_.palette};
  ASSERT_TRUE(testsupport::WritePcx(dir_.File("a_picture_of_640x480.pcx"), large));
  ASSERT_TRUE(testsupport::WritePcx(dir_.File("four_bits.pcx"), picture_, four_bits));
  ASSERT_TRUE(testsupport::WritePcx(dir_.File("planes_4x2.pcx"), picture_, four_by_two));
  ASSERT_TRUE(testsupport::WritePcx(dir_.File("planes_1x8.pcx"), picture_, one_by_eight));
  // At 200 bytes the file is longer than a 128-byte PCX header, so there is a full header's worth
  // of wrong bytes to examine.
  WriteBytes(dir_.File("notes.txt"), std::vector<uint8_t>(200, 'n'));

  const std::vector<FailureCase> cases = {
      {"picture missing", {"absent"}, 2, not_found + "(fichier:'absent.pcx')\n"},
      {"640x480", {"a_picture_of_640x480.pcx"}, 1, picture_refused + "(fichier:a_picture_of_640x480.pcx)\n"},
      {"4 bits per pixel", {"four_bits.pcx"}, 1, picture_refused + "(fichier:four_bits.pcx)\n"},
      {"8 bits in 2 planes", {"planes_4x2.pcx"}, 1, picture_refused + "(fichier:planes_4x2.pcx)\n"},
      {"8 bits in 8 planes", {"planes_1x8.pcx"}, 1, picture_refused + "(fichier:planes_1x8.pcx)\n"},
      {"not a PCX file", {"notes.txt"}, 1, picture_refused + "(fichier:notes.txt)\n"},
      {"memory short by 1234 bytes",
       {"pic.pcx"},
       8,
       "Pas assez de mémoire libre pour créer un double buffer !\n(il manque 1234 octets)\n",
       -1234},
      {"memory for the buffers but not for the reader",
       {"pic.pcx"},
       1,
       "Erreur lors de l'allouage du tampon de lecture dans le fichier :\n"
       "└> Mémoire libre insuffisante.\n"
       "(manque:156 octets)\n",
       100},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, std::string> env;
    if (c.heap_minus_needs != 0) {
      // 128,000 is two screens of 320x200 bytes, and the sprite comes on top. With -1234 exactly
      // that many bytes are missing; with 100 the buffers fit, and the reported shortage of 156
      // means the reader wants 256.
      env["PCXVIEW_HEAP_BYTES"] = std::to_string(128000 + SpritePixels() + c.heap_minus_needs);
    }
    // The script sends no key, so the exit code has to come from the refusal itself.
    const e2e::RunResult run = Run(c.arguments, kNeverClose, env);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.standard_error, c.report);
  }
}

TEST_F(ViewerEndToEndTest, EveryRefusedHelpSpriteShowsItsReportAfterThePictureHasPassed) {
  const std::string sprite_refused =
      "Erreur lors de la vérification de l'image 'F1: Aide' :\n"
      "└> Image PCX incorrecte.\n";
  pcxtool::HeaderFields version3;
  version3.version = 3;
  struct SpriteCase {
    const char* label;
    std::optional<std::vector<uint8_t>> file;  // none: no F1_Aide.pcx at all
    int exit_code;
    std::string report;
  };
  // The sizes probe two limits: 256 x 256 is 65,536, which becomes 0 in 16 bits, while 320 x 200
  // is 64,000 and fits, but its left edge would be 319 - 320 = -1.
  const std::vector<SpriteCase> cases = {
      {"sprite missing",
       std::nullopt,
       2,
       "Erreur lors de la lecture des dimensions d'une image PCX :\n└> Fichier introuvable.\n"
       "(fichier:'F1_Aide.pcx')\n"},
      {"sprite not a usable PCX", pcxtool::EncodePcx(testsupport::MakeSpritePicture(24, 16), version3), 1,
       sprite_refused},
      {"sprite of 256x256 wraps to no pixels", pcxtool::EncodePcx(testsupport::MakeSpritePicture(256, 256)), 1,
       sprite_refused},
      {"sprite of 320x200 has no place in the frame", pcxtool::EncodePcx(testsupport::MakeSpritePicture(320, 200)), 1,
       sprite_refused},
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp has put a good sprite there, and an earlier case may have left its own, so each round
    // starts without one. The picture stays valid throughout, which leaves the sprite as the only
    // cause of refusal.
    std::filesystem::remove(dir_.File("F1_Aide.pcx"));
    if (c.file) WriteBytes(dir_.File("F1_Aide.pcx"), *c.file);
    const e2e::RunResult run = Run({"pic.pcx"}, kNeverClose);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.standard_error, c.report);
  }
}

}  // namespace
