/*
 * Tests the viewer's set-up from the outside. A typical test writes PCX files into a temporary
 * directory, starts a fresh virtual machine, runs the set-up as a program body and reads what it
 * left behind: the exit code, the text screen, the free heap and the fields of the global Viewer.
 * Results have to be read before the next run, which resets the machine. The prompt tests start
 * without an argument and type through a scripted host, and the last test runs the whole program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "graphics/bitmaptext.h"
#include "graphics/vga.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "support/fixture_pictures.h"
#include "support/glyph_model.h"
#include "support/machine.h"
#include "support/temp_dir.h"
#include "viewer/program.h"
#include "viewer/viewer.h"

namespace {

using testsupport::Cp;
using testsupport::RowTextTrimmed;
using viewer::Viewer;

// Two full frames of 320 x 200 one-byte pixels, 2 * 64000; the sprite's buffer comes on top of
// this.
constexpr uint32_t kBuffers = 128000;

class SetUpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Enter(); }
  // The installed host is only pointed to, so the pointer is dropped before the fixture's members
  // go.
  void TearDown() override { testsupport::RemoveHost(); }

  void WriteFixture(const std::string& name, const pcxtool::Picture& picture, const pcxtool::HeaderFields& fields = {}) {
    ASSERT_TRUE(testsupport::WritePcx(dir_.File(name), picture, fields));
  }
  void WritePictureAndSprite(uint32_t sprite_width = 24, uint32_t sprite_height = 16) {
    WriteFixture("pic.pcx", testsupport::MakeTestPicture());
    WriteFixture("F1_Aide.pcx", testsupport::MakeSpritePicture(sprite_width, sprite_height));
  }

  // The machine as at program start, then the initialisations the set-up relies on
  // and the set-up itself, as the program's body.
  int RunSetUp(std::vector<std::string> arguments, uint32_t heap_bytes = platform::kDefaultHeapBytes,
               testsupport::ScriptedHost* host = nullptr) {
    // Every call starts from a newly reset machine, so a test may call this in a loop without one
    // case's heap or screen leaking into the next.
    platform::MachineConfig config;
    config.arguments_utf8 = std::move(arguments);
    config.heap_bytes = heap_bytes;
    testsupport::ResetAll(config);
    // The host goes in after the reset, because ResetAll removes whichever host is installed.
    if (host) testsupport::InstallScriptedHost(*host);
    return testsupport::RunAsProgram([] {
      console::InitTextConsole();
      graphics::InitBitmapText();
      graphics::InitGraphics();
      errors::InitErrorReport();
      viewer::SetUpViewer();
    });
  }

  static std::vector<uint8_t> Bytes(platform::FarPtr block, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    platform::CopyOut(bytes.data(), block, count);
    return bytes;
  }

  testsupport::TempDir dir_;
};

TEST_F(SetUpViewerTest, TakesTheBuffersInOrderAndLeavesTheViewerReadyToRun) {
  WritePictureAndSprite(24, 16);
  // No file is written for the second name: success shows that the first argument alone is used.
  ASSERT_EQ(RunSetUp({"pic.pcx", "ignored.pcx"}), 0);
  EXPECT_EQ(Viewer.PictureName, "pic.pcx");
  EXPECT_LT(Viewer.PictureBuffer.Linear(), Viewer.BackBuffer.Linear());
  EXPECT_LT(Viewer.BackBuffer.Linear(), Viewer.SpriteBuffer.Linear());
  // The sprite takes 24 * 16 = 384 bytes, one per pixel, so 128384 bytes are gone in total and
  // nothing else stays allocated.
  EXPECT_EQ(platform::MemAvail(), platform::kDefaultHeapBytes - kBuffers - 24 * 16);
  EXPECT_EQ(graphics::Graphics.DrawTarget, Viewer.BackBuffer);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeGraphics320x200);
  EXPECT_EQ(Viewer.SpriteWidth, 24);
  EXPECT_EQ(Viewer.SpriteHeight, 16);
  EXPECT_EQ(Viewer.SpritePixelCount, 384);
  // 319 - 24 = 295 and 199 - 16 = 183: the sprite covers columns 295 to 318, which leaves the last
  // column and row of the screen free.
  EXPECT_EQ(Viewer.SpriteX, 295);
  EXPECT_EQ(Viewer.SpriteY, 183);
  const pcxtool::Picture picture = testsupport::MakeTestPicture();
  EXPECT_EQ(Bytes(Viewer.PictureBuffer, 64000), picture.pixels);
  // The picture was loaded last: its palette is the one on the display.
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(platform::Dac().rgb[i][c], testsupport::Dac6(picture, uint8_t(i), c));
  }
  EXPECT_EQ(Viewer.Brightest, testsupport::kTestBrightest);
  EXPECT_EQ(Viewer.Darkest, testsupport::kTestDarkest);
  // Start position and direction are checked by range: each coordinate may be anything from 0 to
  // 149 and each velocity 1 or -1.
  EXPECT_GE(Viewer.PosX, 0);
  EXPECT_LE(Viewer.PosX, 149);
  EXPECT_GE(Viewer.PosY, 0);
  EXPECT_LE(Viewer.PosY, 149);
  EXPECT_EQ(std::abs(Viewer.VelX), 1);
  EXPECT_EQ(std::abs(Viewer.VelY), 1);
}

TEST_F(SetUpViewerTest, RecoloursIndex15BrightestKeeps0AndMakesEveryOtherIndexDarkest) {
  const uint8_t b = testsupport::kTestBrightest, d = testsupport::kTestDarkest;
  // The rule under test maps 15 to 200, leaves 0 alone and turns the rest into 37; the two vectors
  // are the 4 x 2 sprite before and after.
  struct Case {
    const char* label;
    std::vector<uint8_t> sprite, recoloured;
  };
  const Case cases[] = {
      // Indices that look like the picture's extremes get no special treatment either.
      {"every kind of index", {0, 15, 1, 14, 16, 255, b, d}, {0, b, d, d, d, d, d, d}},
      // The first and last pixels are recoloured like the others.
      {"a bright first pixel", {15, 0, 0, 0, 0, 0, 0, 8}, {b, 0, 0, 0, 0, 0, 0, d}},
      {"a dark first pixel", {8, 0, 0, 0, 0, 0, 0, 15}, {d, 0, 0, 0, 0, 0, 0, b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFixture("pic.pcx", testsupport::MakeTestPicture());
    WriteFixture("F1_Aide.pcx", testsupport::MakeSpritePicture(4, 2, c.sprite));
    ASSERT_EQ(RunSetUp({"pic.pcx"}), 0);
    EXPECT_EQ(Bytes(Viewer.SpriteBuffer, 8), c.recoloured);
  }
}

TEST_F(SetUpViewerTest, APictureOneRowOrColumnOffIsRefusedBeforeAnythingIsTaken) {
  // Each size misses 320x200 by one in a single dimension, so a check that looks at one side only,
  // or only for too large or too small, fails here.
  const std::pair<uint32_t, uint32_t> sizes[] = {{320, 199}, {320, 201}, {319, 200}, {321, 200}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    WriteFixture("pic.pcx", testsupport::MakeSpritePicture(width, height));
    WriteFixture("F1_Aide.pcx", testsupport::MakeSpritePicture(24, 16));
    EXPECT_EQ(RunSetUp({"pic.pcx"}), 1);
    EXPECT_EQ(RowTextTrimmed(0), Cp("Erreur lors de la vérification de l'image :"));
    EXPECT_EQ(RowTextTrimmed(1), Cp("└> Elle doit être au format PCX : 320x200 pixels en 265 couleurs."));
    EXPECT_EQ(RowTextTrimmed(2), "(fichier:pic.pcx)");
    EXPECT_EQ(platform::MemAvail(), platform::kDefaultHeapBytes);
  }
}

TEST_F(SetUpViewerTest, ASpriteMustFitInsideTheFrameAndHavePixels) {
  struct Case {
    const char* label;
    uint32_t width, height;
    uint8_t version;
    bool accepted;
  };
  // The limits follow from the position, 319 - width and 199 - height: 319x199 lands on 0, 0, and
  // one more would go negative. 256 * 256 is 65536, which is 0 in 16 bits.
  const Case cases[] = {
      {"1x1", 1, 1, 5, true},
      {"319x199 reaches the top-left corner", 319, 199, 5, true},
      {"320x199 is too wide", 320, 199, 5, false},
      {"319x200 is too tall", 319, 200, 5, false},
      {"320x200 has no place in the frame", 320, 200, 5, false},
      {"256x256 wraps to no pixels", 256, 256, 5, false},
      {"a version 3 header is no usable PCX", 24, 16, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pcxtool::HeaderFields fields;
    fields.version = c.version;
    WriteFixture("pic.pcx", testsupport::MakeTestPicture());
    // Only the sprite gets the case's header version; the picture keeps the default header, so a
    // refusal can only be about the sprite.
    WriteFixture("F1_Aide.pcx", testsupport::MakeSpritePicture(c.width, c.height), fields);
    const int exit_code = RunSetUp({"pic.pcx"});
    if (c.accepted) {
      EXPECT_EQ(exit_code, 0);
      EXPECT_EQ(Viewer.SpriteX, 319 - c.width);
      EXPECT_EQ(Viewer.SpriteY, 199 - c.height);
      continue;
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(RowTextTrimmed(0), Cp("Erreur lors de la vérification de l'image 'F1: Aide' :"));
    EXPECT_EQ(RowTextTrimmed(1), Cp("└> Image PCX incorrecte."));
    EXPECT_EQ(platform::MemAvail(), platform::kDefaultHeapBytes);  // nothing taken
  }
}

TEST_F(SetUpViewerTest, TooLittleMemoryForTheBuffersShowsTheMissingCountAndEndsWith8) {
  struct Case {
    uint32_t heap_bytes;
    uint32_t sprite_width, sprite_height;
    const char* count;
  };
  // 50 * 40 = 2000, so the first case needs 130000 bytes and has 100000, which leaves 30000
  // missing. The second needs 128384 and has one byte less.
  for (const Case c : {Case{100000, 50, 40, "30000"}, Case{kBuffers + 384 - 1, 24, 16, "1"}}) {
    SCOPED_TRACE(c.count);
    WritePictureAndSprite(c.sprite_width, c.sprite_height);
    ASSERT_EQ(RunSetUp({"pic.pcx"}, c.heap_bytes), 8);
    const std::string heading = Cp("Pas assez de mémoire libre pour créer un double buffer !");
    EXPECT_EQ(RowTextTrimmed(0), heading);
    // The heading is already CP437, one byte per character, so its size is the number of cells to
    // check; the UTF-8 source is longer.
    for (size_t col = 0; col < heading.size(); ++col) EXPECT_EQ(testsupport::CellAttr(int(col), 0), 0x4E) << col;
    const std::string second = std::string("(il manque ") + c.count + " octets)";
    EXPECT_EQ(RowTextTrimmed(1), second);
    const size_t digits = std::string(c.count).size();
    for (size_t col = 0; col < second.size(); ++col) {
      // The text before the count is 11 characters long, so 30000 fills columns 11 to 15.
      const bool in_count = col >= 11 && col < 11 + digits;
      EXPECT_EQ(testsupport::CellAttr(int(col), 1), in_count ? 0x0A : 0x07) << col;
    }
    EXPECT_EQ(RowTextTrimmed(2), "");
    EXPECT_EQ(testsupport::BdaCursorRow(), 3);
    EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
    // In the first case the picture buffer alone would have fitted, yet the whole heap is still
    // free.
    EXPECT_EQ(platform::MemAvail(), c.heap_bytes);
  }
}

TEST_F(SetUpViewerTest, MemoryOfExactlyTheThreeBuffersPassesTheCheckAndTheReaderReportsItsShortage) {
  WritePictureAndSprite(24, 16);
  // 128384 bytes hold the three buffers with none to spare, so the run gets past exit code 8 and
  // ends with 1 when the reader asks for its 256 bytes.
  ASSERT_EQ(RunSetUp({"pic.pcx"}, kBuffers + 384), 1);
  EXPECT_EQ(RowTextTrimmed(0), Cp("Erreur lors de l'allouage du tampon de lecture dans le fichier :"));
  EXPECT_EQ(RowTextTrimmed(1), Cp("└> Mémoire libre insuffisante."));
  EXPECT_EQ(RowTextTrimmed(2), Cp("(manque:256 octets)"));
  EXPECT_EQ(platform::MemAvail(), 0u);
}

class PromptTest : public SetUpViewerTest {
 protected:
  // Runs the set-up without an argument, typing `keys` one refresh after another
  // and keeping the text screen of the refresh before the last key.
  int RunPrompt(const std::vector<std::pair<uint8_t, uint8_t>>& keys, uint32_t heap_bytes = platform::kDefaultHeapBytes) {
    // Key i is due at refresh i + 1, one per refresh. The list is rebuilt because a test may call
    // this several times on the same host.
    host_.keys.clear();
    for (size_t i = 0; i < keys.size(); ++i) host_.keys.push_back({i + 1, keys[i].first, keys[i].second});
    host_.on_refresh = [this, n = keys.size()](uint64_t r) {
      // The callback runs once the last key is queued but before the program has acted on it. With
      // a, b and Esc the copy is taken at refresh 3 and shows ab.
      if (r == n) snapshot_ = Snapshot();
    };
    return RunSetUp({}, heap_bytes, &host_);
  }
  struct Screen {
    std::vector<std::string> rows;
    std::vector<uint8_t> row1_attrs;
    std::vector<uint8_t> row0_attrs;
  };
  static Screen Snapshot() {
    Screen s;
    for (int r = 0; r < 4; ++r) s.rows.push_back(RowTextTrimmed(r));
    for (int c = 0; c < 80; ++c) s.row0_attrs.push_back(testsupport::CellAttr(c, 0));
    for (int c = 0; c < 80; ++c) s.row1_attrs.push_back(testsupport::CellAttr(c, 1));
    return s;
  }

  // A member and not a local of RunPrompt, because the installed host is kept by pointer until it
  // is removed.
  testsupport::ScriptedHost host_;
  Screen snapshot_;
};

const char kPrompt[] = "Entrez le nom d'une image au format PCX v5.0 en 320x200 pixels et 256 couleurs :";

TEST_F(PromptTest, FillsTheFirstRowAndEditsThirteenCellsOnTheSecond) {
  // Eighty characters fill the row exactly, which is why all 80 attributes of row 0 are expected
  // to be the prompt's.
  EXPECT_EQ(std::string(kPrompt).size(), 80u);
  ASSERT_EQ(RunPrompt({{'a', 0x1E}, {'b', 0x30}, {0x1B, 0x01}}), 0);
  EXPECT_EQ(snapshot_.rows[0], kPrompt);
  EXPECT_EQ(snapshot_.rows[1], "ab");
  EXPECT_EQ(snapshot_.row0_attrs, std::vector<uint8_t>(80, 0x0F));
  for (int c = 0; c < 80; ++c) {
    SCOPED_TRACE(c);
    // Two typed cells, then the eleven still empty cells of the field, then the rest of the row
    // from column 13.
    const uint8_t expected = c < 2 ? 0x3F : c < 13 ? 0x1E : 0x07;
    EXPECT_EQ(snapshot_.row1_attrs[static_cast<size_t>(c)], expected);
  }
}

TEST_F(PromptTest, EscOrEnterOnAnEmptyFieldEndsWithExitCode0AndNoMessage) {
  struct Case {
    const char* label;
    std::vector<std::pair<uint8_t, uint8_t>> keys;
    const char* row1;
  };
  const Case cases[] = {
      {"Esc after typing", {{'a', 0x1E}, {0x1B, 0x01}}, "a"},
      {"Esc at once", {{0x1B, 0x01}}, ""},
      {"Enter on an empty field", {{0x0D, 0x1C}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RunPrompt(c.keys), 0);
    EXPECT_EQ(RowTextTrimmed(0), kPrompt);
    EXPECT_EQ(RowTextTrimmed(1), c.row1);
    for (int r = 2; r < 25; ++r) EXPECT_EQ(RowTextTrimmed(r), "") << r;
    EXPECT_EQ(testsupport::BdaCursorRow(), 3);  // the editor's line end, then one more
    EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  }
}

TEST_F(PromptTest, ATypedNameWithoutExtensionOpensTheNameWithPcxAndKeepsItAsTyped) {
  WritePictureAndSprite();
  std::filesystem::rename(dir_.File("pic.pcx"), dir_.File("photo.pcx"));
  ASSERT_EQ(RunPrompt({{'p', 0x19}, {'h', 0x23}, {'o', 0x18}, {'t', 0x14}, {'o', 0x18}, {0x0D, 0x1C}}), 0);
  EXPECT_EQ(Viewer.PictureName, "photo");
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeGraphics320x200);
}

TEST_F(PromptTest, ThePictureChecksDetailShowsTheNameAsTyped) {
  WriteFixture("F1_Aide.pcx", testsupport::MakeSpritePicture(24, 16));
  WriteFixture("photo.pcx", testsupport::MakeSpritePicture(64, 64));
  ASSERT_EQ(RunPrompt({{'p', 0x19}, {'h', 0x23}, {'o', 0x18}, {'t', 0x14}, {'o', 0x18}, {0x0D, 0x1C}}), 1);
  EXPECT_EQ(RowTextTrimmed(0), Cp("Erreur lors de la vérification de l'image :"));
  EXPECT_EQ(RowTextTrimmed(1), Cp("└> Elle doit être au format PCX : 320x200 pixels en 265 couleurs."));
  EXPECT_EQ(RowTextTrimmed(2), "(fichier:photo)");
}

TEST_F(PromptTest, TheMemoryReportAfterATypedNameStandsAloneOnAClearedScreen) {
  WritePictureAndSprite(24, 16);
  // The heap holds the two frame buffers exactly, so the sprite's whole 384 bytes are missing.
  ASSERT_EQ(RunPrompt({{'p', 0x19}, {'i', 0x17}, {'c', 0x2E}, {0x0D, 0x1C}}, kBuffers), 8);
  EXPECT_EQ(RowTextTrimmed(0), Cp("Pas assez de mémoire libre pour créer un double buffer !"));
  EXPECT_EQ(RowTextTrimmed(1), "(il manque 384 octets)");
  for (int r = 2; r < 25; ++r) EXPECT_EQ(RowTextTrimmed(r), "") << r;
}

TEST_F(SetUpViewerTest, TheWholeProgramRunsThroughHelpAndEndsInTextModeWithItsBuffersGivenBack) {
  WritePictureAndSprite(24, 16);
  platform::MachineConfig config;
  config.arguments_utf8 = {"pic.pcx"};
  testsupport::ResetAll(config);
  testsupport::ScriptedHost host;
  host.keys = {{2, 0, 0x3B}, {3, 'x', 0x2D}, {4, 0x1B, 0x01}};  // F1, any key, Esc
  // A non-zero close_at also turns off the closing when the keys run out. If Esc were ignored, the
  // run would go on to refresh 100 and the refresh count below would fail.
  host.close_at = 100;  // only Esc may end it before
  bool help_seen = false;
  const std::vector<uint8_t> page = testsupport::ExpectedHelpPage(testsupport::kTestBrightest, testsupport::kTestDarkest);
  host.on_refresh = [&](uint64_t) {
    const uint8_t* screen = platform::GraphicsPlane();
    // The mode is tested first, so the frame is copied only while graphics are shown.
    if (platform::CurrentVideoMode() == platform::kModeGraphics320x200 && std::vector<uint8_t>(screen, screen + 64000) == page) {
      help_seen = true;
    }
  };
  testsupport::InstallScriptedHost(host);
  EXPECT_EQ(testsupport::RunAsProgram(viewer::ProgramMain), 0);
  EXPECT_LT(testsupport::RefreshIndex(), 10u);
  EXPECT_TRUE(help_seen);
  EXPECT_EQ(Viewer.LastKey, 0x1B);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  EXPECT_EQ(platform::MemAvail(), platform::kDefaultHeapBytes);
}

}  // namespace
