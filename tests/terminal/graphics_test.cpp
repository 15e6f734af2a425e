// The picture in real pixels: the protocol chosen from the start-up answers,
// the picture's place, sixel images (decoded back here by a small sixel
// reader) and kitty graphics commands checked against the protocol's form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frontends/terminal/terminal_graphics.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "support/machine.h"

namespace {

using frontends::PixelPlacement;
using frontends::PixelProtocol;
using frontends::TerminalAnswers;

// Splits a parameter list at its semicolons. The list starts as a single 0, so an empty text gives
// {0} and an empty field reads as 0: "6;;3" gives {6, 0, 3}. The text must hold only digits and
// semicolons, as any other byte would be added in like a digit.
std::vector<int> Params(const std::string& text) {
  std::vector<int> out{0};
  for (char c : text) {
    if (c == ';') {
      out.push_back(0);
    } else {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

// A terminal's pixels as far as sixel and cursor moves go: each image lands at
// the cursor's cell, its colour registers set as percentages.
class SixelCanvas {
 public:
  // Pixels start as 0xFFFFFFFF. A drawn colour is packed into 24 bits, so a pixel that was never
  // drawn can't be mistaken for one that was.
  SixelCanvas(int columns, int rows, int cell_width, int cell_height)
      : cell_width_(cell_width), cell_height_(cell_height), width_(columns * cell_width),
        pixels_(static_cast<size_t>(width_) * rows * cell_height, 0xFFFFFFFF) {}

  // Cursor positions and device control strings take effect; other control sequences are skipped
  // whole and other bytes one by one. The cursor and the pixels outlive the call, so a later
  // update fed to the same canvas is drawn over the earlier one.
  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      if (bytes.compare(i, 2, "\x1b[") == 0) {
        // A control sequence ends at its first byte from 40h to 7Eh. If none comes, end stops at
        // size(), where a const string reads as a null character: that is no 'H', and the loop
        // then ends.
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (bytes[end] == 'H') {
          const std::vector<int> p = Params(bytes.substr(i + 2, end - i - 2));
          // Cursor positions count from 1 and the canvas from 0: "5;21H" gives row 4, column 20.
          // Without a second parameter the column is the first.
          row_ = p[0] - 1;
          column_ = p.size() > 1 ? p[1] - 1 : 0;
        }
        i = end + 1;
      } else if (bytes.compare(i, 2, "\x1bP") == 0) {
        const size_t end = bytes.find("\x1b\\", i);
        // A fatal assertion returns from this function only, so the caller still goes on to
        // compare the canvas and may report more failures after this one.
        ASSERT_NE(end, std::string::npos) << "an unended sixel string";
        Sixel(bytes.substr(i + 2, end - i - 2));
        ++images_;
        i = end + 2;
      } else {
        ++i;
      }
    }
  }
  uint32_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  int images() const { return images_; }
  int width() const { return width_; }

 private:
  // Draws one sixel body at the cursor's cell. x counts the columns drawn so far and band the
  // strips of six rows, so band 2 begins 12 pixels below the image's top.
  void Sixel(const std::string& body) {
    const size_t q = body.find('q');
    ASSERT_NE(q, std::string::npos);
    EXPECT_EQ(body.substr(0, q), "0;1;0") << "P2 1: unset pixels stay";
    // The registers last for one image only, which holds every image to defining the colours it
    // uses rather than leaning on an earlier one.
    std::map<int, uint32_t> registers;
    int colour = 0, x = 0, band = 0;
    // The origin in pixels: column 20 and row 4 with cells of 8x16 put the image at 160,64.
    const int x0 = column_ * cell_width_, y0 = row_ * cell_height_;
    for (size_t i = q + 1; i < body.size();) {
      const char c = body[i];
      // These three introducers share one form, a byte and then a number list. The raster
      // attributes after '"' are read past and otherwise ignored.
      if (c == '"' || c == '#' || c == '!') {
        size_t end = i + 1;
        while (end < body.size() && ((body[end] >= '0' && body[end] <= '9') || body[end] == ';')) ++end;
        const std::vector<int> p = Params(body.substr(i + 1, end - i - 1));
        i = end;
        // Five parameters define a register and fewer select one. "#3;2;100;0;50" stores 0x640032
        // in register 3, packed the way AsPercent packs its result so that the two compare
        // directly. Defining doesn't select here: a "#3" must follow before the colour is drawn
        // with.
        if (c == '#' && p.size() == 5) {
          ASSERT_EQ(p[1], 2) << "colours as RGB";
          registers[p[0]] = static_cast<uint32_t>(p[2] << 16 | p[3] << 8 | p[4]);
        } else if (c == '#') {
          colour = p[0];
          ASSERT_TRUE(registers.count(colour)) << "register " << colour << " used before it is set";
        } else if (c == '!') {
          // The loop above left i on the sixel that follows the count, so "!5~" draws five full
          // columns. The ++i after the loop then steps over that sixel.
          for (int k = 0; k < p[0]; ++k) Put(body[i], x++, x0, y0 + band * 6, registers[colour]);
          ++i;
        }
      } else if (c == '$') {
        // Back to the left edge of the same band, so that the next colour can be laid over the
        // columns already drawn.
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        ++band;
        ++i;
      } else {
        // A data byte is 63 plus six bits, which gives the range from '?' (no pixel set) to '~'
        // (all six).
        ASSERT_TRUE(c >= '?' && c <= '~') << "byte " << int(c);
        Put(c, x++, x0, y0 + band * 6, registers[colour]);
        ++i;
      }
    }
  }
  // Draws one column of six pixels, the lowest bit on top: 'A' is '?' + 2, so only the second row
  // is set. A clear bit leaves its pixel alone, which is what lets several colours share a band.
  void Put(char sixel, int x, int x0, int y0, uint32_t percent_rgb) {
    for (int bit = 0; bit < 6; ++bit) {
      if (!((sixel - '?') >> bit & 1)) continue;
      const size_t i = static_cast<size_t>(y0 + bit) * width_ + x0 + x;
      // The test on x keeps a column past the right edge from landing at the start of the next
      // row; the test on i drops rows below the canvas.
      if (i < pixels_.size() && x0 + x < width_) pixels_[i] = percent_rgb;
    }
  }

  // width_ has to stay declared before pixels_: members are initialised in the order of their
  // declaration, and the size of pixels_ is computed from width_.
  int cell_width_, cell_height_, width_;
  int column_ = 0, row_ = 0;
  int images_ = 0;
  std::vector<uint32_t> pixels_;
};

// A colour as the sixel percentages it is sent as.
uint32_t AsPercent(uint32_t rgb) {
  uint32_t out = 0;
  // Adding 127 before dividing by 255 rounds to the nearest percentage: 128 gives 12927 / 255 =
  // 50, and 255 gives 100. The tests compare for equality, so the encoder has to round to the same
  // values.
  for (const int shift : {16, 8, 0}) out = out << 8 | ((((rgb >> shift) & 0xFF) * 100 + 127) / 255);
  return out;
}

TEST(TerminalGraphicsTest, ASixelImageDecodesToEveryPixelInItsRegistersColour) {
  uint32_t palette[256];
  // The odd multiplier modulo 2^24 gives each of the 256 indices a different colour.
  for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i * 0x010305) & 0xFFFFFF;
  // The fixed seed gives the same image on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const struct {
    int width, height, x, y, part_width, part_height;
    int colours;
  } cases[] = {
      {1, 1, 0, 0, 1, 1, 1},        {7, 13, 0, 0, 7, 13, 3},       // a band of fewer than six rows
      {320, 240, 0, 0, 320, 240, 256}, {64, 48, 8, 16, 40, 20, 256},  // a part of a larger image
      {100, 12, 0, 0, 100, 12, 2},  // long runs
      {12050, 7, 0, 0, 12050, 7, 2},  // a repeat of five digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " part " << c.part_width << "x"
                                    << c.part_height << " at " << c.x << "," << c.y);
    std::vector<uint8_t> image(static_cast<size_t>(c.width) * c.height);
    for (size_t i = 0; i < image.size(); ++i) {
      // With two colours the first 50 columns are 3 and the rest 200. In the image 12050 wide that
      // makes a run of 12000 pixels, long enough for a count of five digits.
      image[i] = c.colours == 2 ? static_cast<uint8_t>(i % static_cast<size_t>(c.width) < 50 ? 3 : 200)
                                : static_cast<uint8_t>(random() % static_cast<unsigned>(c.colours));
    }
    std::string out;
    frontends::AppendSixel(out, image.data(), c.width, c.x, c.y, c.part_width, c.part_height, palette);
    // Cells of one pixel make the canvas as wide as the part, and six rows are left over below it.
    // A part 13 rows high needs a third band that reaches to row 17, and stray bits there would
    // land on the canvas instead of being clipped.
    SixelCanvas canvas(c.part_width, c.part_height + 6, 1, 1);
    canvas.Feed(out);
    int wrong = 0;
    for (int y = 0; y < c.part_height; ++y) {
      for (int x = 0; x < c.part_width; ++x) {
        const uint8_t index = image[static_cast<size_t>(c.y + y) * c.width + c.x + x];
        // wrong++ is reached only when the colours differ, so the first bad pixel is described and
        // the others are just counted.
        if (canvas.at(x, y) != AsPercent(palette[index]) && wrong++ == 0) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << canvas.at(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(canvas.at(0, c.part_height), 0xFFFFFFFFu) << "drawn below the image";
  }
}

// The picture encoded where it is, without enlarging it first, gives the very
// bytes of the enlarged image: whole factors, shrunk, parts of cells, odd sizes.
TEST(TerminalGraphicsTest, TheScaledSixelIsTheSixelOfTheScaledImage) {
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i * 0x030507) & 0xFFFFFF;
  // The three pictures load the encoder differently: noise has hardly any runs, the gradient
  // changes at every pixel, and the blocks are areas of 7x5 in at most six values, which give
  // runs.
  std::mt19937 random(11);
  std::vector<uint8_t> noise(64000), gradient(64000), blocks(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const auto i = static_cast<size_t>(y * 320 + x);
      noise[i] = static_cast<uint8_t>(random());
      gradient[i] = static_cast<uint8_t>((x + y) * 2);
      blocks[i] = static_cast<uint8_t>((x / 7 ^ y / 5) % 6);
    }
  }
  const struct {
    int width, height, x, y, part_width, part_height;
  } cases[] = {
      {960, 720, 0, 0, 960, 720},   {960, 720, 40, 96, 88, 160},  // factor 3: all, and a few cells
      {320, 240, 0, 0, 320, 240},   {2560, 1920, 1000, 1000, 7, 9},
      {85, 63, 0, 0, 85, 63},       {85, 63, 3, 5, 17, 11},        // shrunk: pixels left out
      {641, 479, 13, 1, 600, 477},
  };
  for (const auto& picture : {&noise, &gradient, &blocks}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (picture == &noise ? "noise " : picture == &gradient ? "gradient " : "blocks ")
                                      << c.width << "x" << c.height << " part " << c.part_width << "x" << c.part_height
                                      << " at " << c.x << "," << c.y);
      std::vector<uint8_t> scaled;
      // The reference takes the long way: the whole picture is scaled and the part cut from it.
      // The test above checks AppendSixel pixel by pixel, so identical bytes carry that proof over
      // to AppendScaledSixel.
      frontends::ScaleIndexed(picture->data(), c.width, c.height, scaled);
      std::string expected, out;
      frontends::AppendSixel(expected, scaled.data(), c.width, c.x, c.y, c.part_width, c.part_height, palette);
      frontends::AppendScaledSixel(out, picture->data(), c.width, c.height, c.x, c.y, c.part_width, c.part_height,
                                   palette);
      EXPECT_EQ(out, expected);
    }
  }
}

// The 64 levels must land on 64 different values of the 101 percentages, or two DAC colours would
// look the same in sixel. emplace reports in second whether the percentage was new; the low byte
// is enough, as the widened level sits in the blue channel.
TEST(TerminalGraphicsTest, EveryDacLevelKeepsItsOwnSixelPercentage) {
  std::map<int, int> levels;
  for (int v = 0; v < 64; ++v) {
    const uint32_t percent = AsPercent(platform::Widen6(static_cast<uint8_t>(v)));
    EXPECT_TRUE(levels.emplace(static_cast<int>(percent & 0xFF), v).second) << "levels " << v << " share a percentage";
  }
}

// Inputs of one to four bytes go through each padding length and a second group. The last input
// has the high bit set in every byte and reaches the end of the alphabet. None holds a null byte,
// so strlen gives the full length.
TEST(TerminalGraphicsTest, Base64IsTheStandardAlphabetWithPadding) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    std::string out;
    frontends::AppendBase64(out, reinterpret_cast<const uint8_t*>(c.in), std::strlen(c.in));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Collects six bits a character and writes a byte whenever eight are there; count is the number of
// bits still waiting. "Zg==" gives 25 and 32, which is 1632 in 12 bits: the upper eight are 102,
// 'f', and the four left over are dropped. Padding and foreign characters are passed over.
std::string DecodeBase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(alphabet, c);
    if (c == '=' || !at) continue;
    bits = bits << 6 | static_cast<uint32_t>(at - alphabet);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// One command taken apart: the control keys as text, and the payload still in Base64.
struct KittyCommand {
  std::map<std::string, std::string> keys;
  std::string payload;
};

// The graphics commands in bytes: ESC _ G keys ; payload ESC \ each.
std::vector<KittyCommand> KittyCommands(const std::string& bytes, std::string& other) {
  std::vector<KittyCommand> commands;
  for (size_t i = 0; i < bytes.size();) {
    // Bytes outside the commands are added to other, which is never cleared here, so a caller can
    // check that there were none or look for a cursor move among them.
    if (bytes.compare(i, 3, "\x1b_G") != 0) {
      other += bytes[i++];
      continue;
    }
    const size_t end = bytes.find("\x1b\\", i);
    const std::string body = bytes.substr(i + 3, end - i - 3);
    const size_t semicolon = body.find(';');
    KittyCommand command;
    command.payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
    // Without a semicolon the position is npos and substr takes the whole body, as in a deletion,
    // which has keys and no payload.
    const std::string keys = body.substr(0, semicolon);
    for (size_t k = 0; k < keys.size();) {
      // The last pair has no comma after it, so its end is capped at the length of the keys.
      const size_t comma = std::min(keys.find(',', k), keys.size());
      const std::string pair = keys.substr(k, comma - k);
      command.keys[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
      k = comma + 1;
    }
    commands.push_back(command);
    i = end + 2;
  }
  return commands;
}

TEST(TerminalGraphicsTest, AKittyImageIsSentInChunksOfBase64AndPlacedOverItsCells) {
  std::vector<uint8_t> rgb(320 * 200 * 3);
  // A row is 960 bytes. i * 7 alone moves on by 64 from one row to the next, modulo 256, and would
  // repeat every fourth row; i / 960 makes that 65, so no two of the 200 rows are alike and a lost
  // or swapped one shows.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 960);
  std::string out;
  frontends::AppendKittyImage(out, rgb.data(), 320, 200, 2, 40, 15);
  std::string other;
  const std::vector<KittyCommand> commands = KittyCommands(out, other);
  EXPECT_EQ(other, "");
  // The 192000 bytes become 256000 characters of Base64, which at 4096 a chunk take at least 63
  // commands.
  ASSERT_GT(commands.size(), 1u);
  const auto& first = commands.front().keys;
  EXPECT_EQ(first.at("a"), "T");    // transmit and display
  EXPECT_EQ(first.at("f"), "24");   // RGB
  EXPECT_EQ(first.at("s"), "320");
  EXPECT_EQ(first.at("v"), "200");
  EXPECT_EQ(first.at("i"), "2");
  EXPECT_EQ(first.at("c"), "40");
  EXPECT_EQ(first.at("r"), "15");
  EXPECT_EQ(first.at("C"), "1");    // the cursor stays
  EXPECT_EQ(first.at("q"), "2");    // no answers to read
  std::string payload;
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    const bool last = i + 1 == commands.size();
    // m=1 announces another chunk and m=0 closes the image, so the terminal would go on waiting if
    // the last one said 1.
    EXPECT_EQ(commands[i].keys.at("m"), last ? "0" : "1");
    if (i > 0) {
      EXPECT_EQ(commands[i].keys.size(), 1u) << "later chunks carry only m";
    }
    EXPECT_LE(commands[i].payload.size(), 4096u);
    if (!last) {
      // Whole groups of four characters let each chunk be decoded by itself; only the last may end
      // otherwise.
      EXPECT_EQ(commands[i].payload.size() % 4, 0u);
    }
    payload += commands[i].payload;
  }
  EXPECT_EQ(DecodeBase64(payload), std::string(rgb.begin(), rgb.end()));

  std::string deletion;
  frontends::AppendKittyDelete(deletion, 1);
  EXPECT_EQ(deletion, "\x1b_Ga=d,d=I,q=2,i=1\x1b\\");  // the image and its placements
}

// Outside a multiplexer a known setting wins even where the terminal never offered that protocol
// ("sixel" with no answers). An unknown one counts as unset, and then kitty comes before sixel and
// sixel before blocks.
TEST(TerminalGraphicsTest, TheProtocolIsTheSettingsElseTheBestTheTerminalOffers) {
  TerminalAnswers none, sixel, both;
  sixel.sixel = both.sixel = both.kitty = true;
  const struct {
    const char* setting;
    const TerminalAnswers& answers;
    PixelProtocol expected;
  } cases[] = {
      {nullptr, none, PixelProtocol::Blocks}, {nullptr, sixel, PixelProtocol::Sixel},
      {nullptr, both, PixelProtocol::Kitty},  {"blocks", both, PixelProtocol::Blocks},
      {"sixel", none, PixelProtocol::Sixel},  {"kitty", sixel, PixelProtocol::Kitty},
      {"other", sixel, PixelProtocol::Sixel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    EXPECT_EQ(frontends::ChooseProtocol(c.setting, c.answers), c.expected);
  }
}

// TERM counts by how it begins, so "screen.xterm-256color" is a multiplexer and "xterm-screen" is
// not. TMUX or STY is enough whatever TERM says, but an empty value is the same as none.
TEST(TerminalGraphicsTest, TmuxAndScreenAreKnownByTheirTermOrTheirVariables) {
  const struct {
    const char *term, *tmux, *sty;
    bool expected;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, false},
      {nullptr, nullptr, nullptr, false},
      {"tmux-256color", nullptr, nullptr, true},  // tmux over ssh: only TERM says
      {"tmux", nullptr, nullptr, true},
      {"screen", nullptr, nullptr, true},         // tmux's default TERM, and screen's
      {"screen.xterm-256color", nullptr, nullptr, true},
      {"xterm-256color", "/tmp/tmux-0/default,1,0", nullptr, true},
      {"xterm-256color", nullptr, "1234.pts-0.host", true},
      {"xterm-256color", "", "", false},
      {"xterm-screen", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.term ? c.term : "no TERM") << " TMUX=" << (c.tmux ? c.tmux : "-")
                                    << " STY=" << (c.sty ? c.sty : "-"));
    EXPECT_EQ(frontends::InMultiplexer(c.term, c.tmux, c.sty), c.expected);
  }
}

// The sequences of a query string: ESC and its kind ('[' for a control sequence,
// 'P' a device control string, '_' an application program string, ...), the
// whole sequence.
std::vector<std::pair<char, std::string>> Sequences(std::string_view text) {
  std::vector<std::pair<char, std::string>> out;
  for (size_t at = 0; at < text.size();) {
    EXPECT_EQ(text[at], '\x1b') << "text between sequences at " << at;
    // Without an ESC and a kind there is no end to jump to, and at would never move on.
    if (text[at] != '\x1b' || at + 1 >= text.size()) break;
    const char kind = text[at + 1];
    size_t end = at + 2;
    if (kind == '[') {
      while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
      // Takes in the final byte. If the sequence was cut short, end passes the size; substr then
      // stops at the end of the text and so does the loop.
      ++end;
    } else {
      end = text.find("\x1b\\", at + 2);
      // A string includes its terminator; one without it takes the rest of the text.
      end = end == std::string_view::npos ? text.size() : end + 2;
    }
    out.emplace_back(kind, std::string(text.substr(at, end - at)));
    at = end;
  }
  return out;
}

TEST(TerminalGraphicsTest, TheFirstRoundIsControlSequencesOnlyAndEachRoundEndsWithTheDeviceAttributes) {
  const auto first = Sequences(frontends::TerminalQueries(frontends::QueryRound::First));
  const auto second = Sequences(frontends::TerminalQueries(frontends::QueryRound::Second));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  for (const auto& [kind, sequence] : first) {
    // The trace leaves out the ESC, which would otherwise act on the terminal that shows the
    // failure.
    SCOPED_TRACE(sequence.substr(1));
    // A string would be tmux's pane title or screen's hardstatus, or text on
    // screen's terminal; a colour set would be left to the answers that undo it.
    EXPECT_EQ(kind, '[');
    EXPECT_NE(sequence.back(), 'm');
  }
  // XTVERSION and the secondary device attributes, which name tmux and screen,
  // are in before anything either would keep or show is sent.
  for (const char* naming : {"\x1b[>0q", "\x1b[>c"}) {
    EXPECT_NE(std::find(first.begin(), first.end(), std::pair{'[', std::string(naming)}), first.end())
        << testing::PrintToString(naming);
  }
  // The answer to this query is what marks the round as answered, so a query placed after it could
  // be answered once the round is already taken to be over.
  EXPECT_EQ(first.back().second, "\x1b[c");
  EXPECT_EQ(second.back().second, "\x1b[c");
  // Stops before the last entry: the device attributes close both rounds and are the one query
  // meant to be repeated.
  for (size_t i = 0; i + 1 < second.size(); ++i) {
    SCOPED_TRACE(second[i].second.substr(1));
    EXPECT_EQ(std::find(first.begin(), first.end(), second[i]), first.end()) << "asked twice";
  }
  const auto has = [&](char kind) {
    return std::any_of(second.begin(), second.end(), [&](const auto& s) { return s.first == kind; });
  };
  EXPECT_TRUE(has('_'));
  EXPECT_TRUE(has('P'));
  // The colour the 24-bit probe asks about is set just before it and reset just
  // after, so that nothing else is ever drawn in it.
  const auto probe = std::find(second.begin(), second.end(), std::pair{'P', std::string("\x1bP$qm\x1b\\")});
  // These three are fatal because the entries just before and just after the probe are read below,
  // and both must lie inside the vector.
  ASSERT_NE(probe, second.end());
  ASSERT_NE(probe, second.begin());
  ASSERT_NE(probe + 1, second.end());
  // 1, 2, 3 is the colour the answer is checked for: a terminal that keeps 24-bit colours reports
  // it back, while one that reduces it reports an index such as 48;5;16.
  EXPECT_EQ((probe - 1)->second, "\x1b[48;2;1;2;3m");
  EXPECT_EQ((probe + 1)->second, "\x1b[0m");
}

// A multiplexer is known from the caller's flag or from the tmux and screen answers, and either
// way a setting can no longer force a protocol. Kitty is never chosen there, even if the terminal
// outside answered for it, and sixel only when sixel was in the answers.
TEST(TerminalGraphicsTest, UnderAMultiplexerPixelsAreSixelWhereItSaysItTakesThemElseBlocks) {
  TerminalAnswers none, sixel, kitty, named_tmux, named_screen;
  sixel.sixel = true;
  kitty.kitty = true;  // an answer from the terminal outside, let through
  named_tmux.tmux = named_tmux.kitty = true;
  named_screen.screen = named_screen.kitty = true;
  const struct {
    const char* setting;
    const TerminalAnswers& answers;
    bool multiplexer;
    PixelProtocol expected;
  } cases[] = {
      {nullptr, none, true, PixelProtocol::Blocks},     {"kitty", none, true, PixelProtocol::Blocks},
      {"sixel", none, true, PixelProtocol::Blocks},     {nullptr, kitty, true, PixelProtocol::Blocks},
      {"kitty", kitty, true, PixelProtocol::Blocks},    {nullptr, sixel, true, PixelProtocol::Sixel},
      {"sixel", sixel, true, PixelProtocol::Sixel},     {"blocks", sixel, true, PixelProtocol::Blocks},
      {nullptr, named_tmux, false, PixelProtocol::Blocks},  // XTVERSION said tmux
      {"kitty", named_tmux, false, PixelProtocol::Blocks},
      {nullptr, named_screen, false, PixelProtocol::Blocks},  // the secondary device attributes said screen
      {"sixel", named_screen, false, PixelProtocol::Blocks},
      {"kitty", none, false, PixelProtocol::Kitty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.setting ? c.setting : "unset") << (c.multiplexer ? " multiplexer" : ""));
    EXPECT_EQ(frontends::ChooseProtocol(c.setting, c.answers, c.multiplexer), c.expected);
  }
}

TEST(TerminalGraphicsTest, ThePictureKeepsFourToThreeAtAWholeFactorCentred) {
  // Traced for the first case: 80x25 cells of 8x16 are 640x400 pixels, and sixel leaves the last
  // row free, so 384 remain. Factor 2 would need 480 rows, which leaves 320x240 over 40x15 cells,
  // at column (80 - 40) / 2 = 20 and row (24 - 15) / 2 = 4. Kitty may use all 25 rows and starts
  // at row 5.
  const struct {
    int columns, rows, cell_width, cell_height;
    PixelProtocol protocol;
    PixelPlacement expected;
    // 0 means no limit. At 200x80 cells the picture is 1600x1200, factor 5; with a limit of
    // 1000x1000 factor 4 would be 1280 wide, so it falls to 3, 960x720.
    int most_width = 0, most_height = 0;
  } cases[] = {
      {80, 25, 8, 16, PixelProtocol::Sixel, {320, 240, 20, 4, 40, 15}},
      {200, 60, 8, 16, PixelProtocol::Sixel, {960, 720, 40, 7, 120, 45}},
      {120, 40, 7, 15, PixelProtocol::Sixel, {640, 480, 14, 3, 92, 32}},
      {80, 25, 8, 16, PixelProtocol::Kitty, {320, 240, 20, 5, 40, 15}},  // the last row is usable
      // kitty stretches the picture over its cells: 60 x 11 by 17 x 29 is 4:3
      // within 0.4%, where 59 cells would be 1.3% narrow; 69 x 5 by 10 x 26
      // within 0.5%, where the 64 the width needs would be 7.7% narrow.
      {80, 25, 11, 29, PixelProtocol::Kitty, {640, 480, 10, 4, 60, 17}},
      {80, 25, 5, 26, PixelProtocol::Kitty, {320, 240, 5, 7, 69, 10}},
      {20, 5, 8, 16, PixelProtocol::Sixel, {85, 63, 4, 0, 11, 4}},        // too small: shrunk
      {0, 0, 8, 16, PixelProtocol::Sixel, {}},
      {640, 320, 102, 204, PixelProtocol::Sixel, {2560, 1920, 307, 154, 26, 10}},  // a claimed giant: at most 8x
      {640, 320, 1 << 20, 1 << 20, PixelProtocol::Kitty, {2560, 1920, 319, 159, 1, 1}},
      {200, 80, 8, 16, PixelProtocol::Sixel, {1600, 1200, 0, 2, 200, 75}},
      {200, 80, 8, 16, PixelProtocol::Sixel, {960, 720, 40, 17, 120, 45}, 1000, 1000},  // xterm's default limit
      // The smallest grids: one column; one row, which sixel cannot use (the
      // front end takes half blocks there); two rows.
      {1, 25, 8, 16, PixelProtocol::Sixel, {8, 6, 0, 11, 1, 1}},
      {1, 25, 8, 16, PixelProtocol::Kitty, {8, 6, 0, 12, 1, 1}},
      {80, 1, 8, 16, PixelProtocol::Sixel, {}},
      {80, 1, 8, 16, PixelProtocol::Kitty, {21, 15, 38, 0, 3, 1}},
      {80, 2, 8, 16, PixelProtocol::Sixel, {21, 15, 38, 0, 3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " cells of " << c.cell_width << "x"
                                    << c.cell_height << " at most " << c.most_width << "x" << c.most_height);
    const PixelPlacement p = frontends::PlacePixels(c.columns, c.rows, c.cell_width, c.cell_height, c.protocol,
                                                    c.most_width, c.most_height);
    EXPECT_EQ(p, c.expected) << p.width << "x" << p.height << " at " << p.column << "," << p.row << " over "
                             << p.columns << "x" << p.rows;
  }
}

// Puts the machine in the 320x200 mode with 256 colours, with a palette and a picture the tests
// can work out again, so that PixelScreen's output can be compared with video memory and the DAC.
class PixelScreenTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    testsupport::MachineTest::SetUp();
    platform::Registers regs;
    regs.ax = 0x0013;
    platform::Intr(0x10, regs);
    // The index is written just once: the DAC moves on to the next colour by itself after every
    // three data writes, so the 768 writes below fill entries 0 to 255 in order.
    platform::Out8(platform::kPortDacWriteIndex, 0);
    for (int i = 0; i < 256; ++i) {
      // DAC levels have six bits, so each must stay within 0 to 63. Red and blue are equal for
      // four neighbouring indices, and green tells those four apart.
      for (const int c : {i / 4, (i * 5) % 64, 63 - i / 4}) platform::Out8(platform::kPortDacData, static_cast<uint8_t>(c));
    }
    pixels_ = platform::LinearPtr(platform::kGraphicsMemory);
    for (int i = 0; i < 64000; ++i) pixels_[i] = static_cast<uint8_t>(i % 320 + i / 320);
  }
  // Follows a colour the way it is sent: the DAC's six bits widened to eight, then turned into
  // percentages.
  uint32_t Colour(uint8_t index) const {
    const uint8_t* c = platform::Dac().rgb[index];
    return AsPercent(uint32_t{platform::Widen6(c[0])} << 16 | uint32_t{platform::Widen6(c[1])} << 8 |
                     platform::Widen6(c[2]));
  }
  // Every pixel of the placed picture shows its picture pixel's colour.
  void ExpectPicture(const SixelCanvas& canvas, const PixelPlacement& p, int cell_width, int cell_height) {
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        // Each screen pixel maps back to its source by integer division: at 640x480, row 479 gives
        // 479 * 200 / 480 = 199 and column 639 gives 319, so the result stays inside the 320x200
        // picture.
        const uint8_t index = pixels_[(y * 200 / p.height) * 320 + x * 320 / p.width];
        if (canvas.at(p.column * cell_width + x, p.row * cell_height + y) != Colour(index) && wrong++ == 0) {
          ADD_FAILURE() << "pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // Points into the machine's graphics memory, so a test that writes through it changes what the
  // next Update reads.
  uint8_t* pixels_ = nullptr;
};

TEST_F(PixelScreenTest, SixelDrawsThePictureThenOnlyTheCellsThatChanged) {
  frontends::PixelScreen screen;
  SixelCanvas canvas(100, 40, 8, 16);
  const std::string first = screen.Update(100, 40, 8, 16, PixelProtocol::Sixel);
  canvas.Feed(first);
  const PixelPlacement p = screen.placement();
  // 100x40 cells of 8x16 are 800x640, which holds factor 2 (640x480) but not factor 3.
  ASSERT_EQ(p.width, 640);
  ExpectPicture(canvas, p, 8, 16);
  EXPECT_EQ(screen.Update(100, 40, 8, 16, PixelProtocol::Sixel), "") << "nothing changed";

  // The pattern has (160 + 100) % 256 = 4 here, so 7 is a real change.
  pixels_[100 * 320 + 160] = 7;  // one pixel, drawn 2x2.4 pixels large
  const std::string second = screen.Update(100, 40, 8, 16, PixelProtocol::Sixel);
  canvas.Feed(second);
  // The whole picture is checked again, not just the changed cell: the cells left out of the
  // second update must still show what the first one drew.
  ExpectPicture(canvas, p, 8, 16);
  EXPECT_EQ(canvas.images(), 2);
  EXPECT_LT(second.size() * 50, first.size()) << "one changed pixel sent " << second.size() << " bytes";
}

TEST_F(PixelScreenTest, KittyReplacesTheLastFrameAndDeletesIt) {
  frontends::PixelScreen screen;
  std::string other;
  const std::vector<KittyCommand> first = KittyCommands(screen.Update(80, 25, 10, 20, PixelProtocol::Kitty), other);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().keys.at("a"), "d") << "what an earlier run left is deleted first";
  EXPECT_EQ(first.front().keys.at("d"), "A");
  // Command 0 is the deletion, so the image itself starts at command 1.
  const std::string first_id = first.at(1).keys.at("i");
  // 640 pixels take 64 of the 80 columns, which leaves 8 on the left, and 480 take 24 of the 25
  // rows, which leaves none above. Counted from 1, that is row 1, column 9.
  EXPECT_NE(other.find("\x1b[1;9H"), std::string::npos) << "placed at the picture's first cell (640x480 of 800x500)";
  pixels_[0] = 9;
  const std::vector<KittyCommand> second = KittyCommands(screen.Update(80, 25, 10, 20, PixelProtocol::Kitty), other);
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(second.front().keys.at("a"), "T");
  // The new frame needs an id of its own, so that the old one can stay on screen until it is
  // replaced. Deleting first would leave the place bare for a moment.
  EXPECT_NE(second.front().keys.at("i"), first_id);
  EXPECT_EQ(second.back().keys.at("a"), "d");
  EXPECT_EQ(second.back().keys.at("i"), first_id) << "the last frame goes once the new one is placed";
}

}  // namespace
