#include "frontends/terminal/terminal_graphics.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "platform/display.h"

namespace frontends {
namespace {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr int kAspectHeight = 240;  // 320x200 shown on a 4:3 screen
constexpr int kSixelBand = 6;
constexpr int kMostFactor = 8;  // 2560x1920
constexpr int kShortestRepeat = 4;  // "!n" costs more than three sixels written out
constexpr size_t kKittyChunk = 4096;

// The first round: control sequences only, which every terminal, tmux and screen
// drop unseen when they do not know them. XTVERSION's answer names tmux, the
// secondary device attributes tmux or screen, even where TERM and the
// environment do not (over ssh, or with TMUX or STY unset).
constexpr std::string_view kFirstQueries =
    "\x1b[16t"         // the cell size in pixels
    "\x1b[14t"         // the text area in pixels
    "\x1b[?1;3;256S"   // XTSMGRAPHICS: 256 sixel colour registers
    "\x1b[?2;1S"       // and the largest sixel image
    "\x1b[>0q"         // XTVERSION: the terminal's name
    "\x1b[>c"          // secondary device attributes: its kind, which names screen too
    "\x1b[c";         // primary device attributes

// The second round, only where no multiplexer stands between: tmux takes an
// application program string for the pane's title, screen for its hardstatus,
// and screen writes a device control string's body out as text. Their questions
// are not about a multiplexer anyway: it draws no kitty images and keeps its own
// colours, and says sixel, if it draws that, in its device attributes.
constexpr std::string_view kSecondQueries =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty graphics: a 1x1 image, only checked
    "\x1bP+q524742;5463\x1b\\"                    // XTGETTCAP RGB and Tc
    "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"        // DECRQSS: does a 24-bit colour stay one?
    "\x1b[c";

void AppendNumber(std::string& out, int n) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

}  // namespace

std::string_view TerminalQueries(QueryRound round) { return round == QueryRound::First ? kFirstQueries : kSecondQueries; }

bool InMultiplexer(const char* term, const char* tmux, const char* sty) {
  const std::string_view name = term ? term : "";
  return name.substr(0, 4) == "tmux" || name.substr(0, 6) == "screen" || (tmux && *tmux) || (sty && *sty);
}

PixelProtocol ChooseProtocol(const char* setting, const TerminalAnswers& answers, bool multiplexer) {
  if (multiplexer || answers.tmux || answers.screen) {
    // A kitty image would be an application program string; sixel reaches the
    // screen only where the multiplexer draws it in its own cells and says so.
    return answers.sixel && !(setting && std::strcmp(setting, "blocks") == 0) ? PixelProtocol::Sixel
                                                                                : PixelProtocol::Blocks;
  }
  if (setting && std::strcmp(setting, "kitty") == 0) return PixelProtocol::Kitty;
  if (setting && std::strcmp(setting, "sixel") == 0) return PixelProtocol::Sixel;
  if (setting && std::strcmp(setting, "blocks") == 0) return PixelProtocol::Blocks;
  if (answers.kitty) return PixelProtocol::Kitty;
  if (answers.sixel) return PixelProtocol::Sixel;
  return PixelProtocol::Blocks;
}

namespace {

// The picture's size in pixels within across x down.
PixelPlacement FitAcross(int across, int down) {
  PixelPlacement p;
  const int factor = std::min(across / kPictureWidth, down / kAspectHeight);
  if (factor >= 1) {
    p.width = kPictureWidth * factor;
    p.height = kAspectHeight * factor;
  } else {
    p.width = std::max(std::min(across, down * kPictureWidth / kAspectHeight), 1);
    p.height = std::max(p.width * kAspectHeight / kPictureWidth, 1);
  }
  return p;
}

}  // namespace

// However large the terminal says it is, the picture stays a picture's size.
PixelPlacement PlacePixels(int columns, int rows, int cell_width, int cell_height, PixelProtocol protocol,
                           int most_width, int most_height) {
  PixelPlacement p;
  const int usable_rows = protocol == PixelProtocol::Sixel ? rows - 1 : rows;
  if (columns <= 0 || usable_rows <= 0 || cell_width <= 0 || cell_height <= 0) return p;
  int64_t across = std::min<int64_t>(int64_t{columns} * cell_width, kPictureWidth * kMostFactor);
  int64_t down = std::min<int64_t>(int64_t{usable_rows} * cell_height, kAspectHeight * kMostFactor);
  if (most_width > 0 && most_height > 0) {
    across = std::min<int64_t>(across, most_width);
    down = std::min<int64_t>(down, most_height);
  }
  p = FitAcross(static_cast<int>(across), static_cast<int>(down));
  p.columns = std::min((p.width + cell_width - 1) / cell_width, columns);
  p.rows = std::min((p.height + cell_height - 1) / cell_height, usable_rows);
  if (protocol == PixelProtocol::Kitty) {
    // kitty stretches the image over whole cells: as many columns as make the
    // rows' height nearest to 4:3, never fewer than the picture's width needs
    // (so that no pixel of it is dropped).
    const int64_t four_thirds = int64_t{4} * p.rows * cell_height;
    const int nearest = static_cast<int>((2 * four_thirds + 3 * cell_width) / (6 * int64_t{cell_width}));
    p.columns = std::min(std::max(p.columns, nearest), columns);
  }
  p.column = (columns - p.columns) / 2;
  p.row = (usable_rows - p.rows) / 2;
  return p;
}

void ScaleIndexed(const uint8_t* picture, int width, int height, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(width) * height);
  std::vector<int> source_x(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) source_x[static_cast<size_t>(x)] = x * kPictureWidth / width;
  uint8_t* row_out = out.data();
  for (int y = 0; y < height; ++y, row_out += width) {
    const uint8_t* row = picture + static_cast<size_t>(y * kPictureHeight / height) * kPictureWidth;
    for (int x = 0; x < width; ++x) row_out[x] = row[source_x[static_cast<size_t>(x)]];
  }
}

namespace {

// Sixel colours are percentages of full intensity.
int Percent(uint32_t component) { return static_cast<int>((component * 100 + 127) / 255); }

// A run of one colour in a row, as the columns [start, end] of the image.
struct Run {
  int start, end;
  uint8_t colour;
};

// Columns of a band over which no group's colour changes: up to `end`, from the
// segment before; each group's colour (kNoColour where it shows no pixel).
constexpr uint16_t kNoColour = 0xFFFF;
struct Segment {
  int end;
  uint16_t colour[kSixelBand];
};

// The runs of a source row of `count` pixels; pixel i covers the image's columns
// from column_of[i] up to column_of[i + 1] (none when they are equal).
void RowRuns(const uint8_t* row, int count, const int* column_of, std::vector<Run>& runs) {
  runs.clear();
  for (int i = 0; i < count;) {
    const uint8_t c = row[i];
    int end = i + 1;
    while (end < count && row[end] == c) ++end;
    if (column_of[end] > column_of[i]) {
      if (!runs.empty() && runs.back().colour == c && runs.back().end + 1 == column_of[i]) {
        runs.back().end = column_of[end] - 1;  // the pixels between were not shown
      } else {
        runs.push_back({column_of[i], column_of[end] - 1, c});
      }
    }
    i = end;
  }
}

// n >= 0, at p; returns the end. Most are colours and repeats, under 1000.
char* PutNumber(char* p, int n) {
  if (n < 10) {
    *p++ = static_cast<char>('0' + n);
    return p;
  }
  if (n < 100) {
    *p++ = static_cast<char>('0' + n / 10);
    *p++ = static_cast<char>('0' + n % 10);
    return p;
  }
  if (n < 1000) {
    *p++ = static_cast<char>('0' + n / 100);
    *p++ = static_cast<char>('0' + n / 10 % 10);
    *p++ = static_cast<char>('0' + n % 10);
    return p;
  }
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) *p++ = digits[--count];
  return p;
}

char* PutSixelRun(char* p, int value, int count) {
  const char sixel = static_cast<char>('?' + value);
  if (count >= kShortestRepeat) {
    *p++ = '!';
    p = PutNumber(p, count);
    *p++ = sixel;
  } else {
    for (int i = 0; i < count; ++i) *p++ = sixel;
  }
  return p;
}

// The most bytes a segment's run takes in a layer: "#255", "!" and 10 digits and
// the sixel.
constexpr size_t kMostSegmentBytes = 16;

// A run of one sixel in a layer, its colour register chosen first when it draws
// something in another colour than the one in use.
char* PutLayerRun(char* p, int value, int colour, int count, int& selected) {
  if (value != 0 && colour != selected) {
    *p++ = '#';
    p = PutNumber(p, colour);
    selected = colour;
  }
  return PutSixelRun(p, value, count);
}

// A sixel image of width x rows.size() pixels: row r shows the source row rows[r]
// (the same pointer for rows that show the same), whose count pixels cover the
// image's columns as column_of (count + 1 entries) says.
void EncodeSixel(std::string& out, const std::vector<const uint8_t*>& rows, int count, const std::vector<int>& column_of,
                 int width, const uint32_t palette[256]) {
  const int height = static_cast<int>(rows.size());
  // P2 = 1: pixels no colour covers keep what is there (every pixel is covered).
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, width);
  out += ';';
  AppendNumber(out, height);
  // Kept from call to call: a screenful is encoded 35 times a second.
  static thread_local std::vector<Run> runs, row_runs;
  static thread_local std::vector<size_t> runs_end;  // where each distinct row's runs end in `runs`
  static thread_local std::vector<Segment> segments;
  static thread_local std::vector<char> band_text;
  // The runs of each distinct row, once.
  runs.clear();
  runs_end.clear();
  bool used[256] = {};
  for (int r = 0; r < height; ++r) {
    if (r > 0 && rows[static_cast<size_t>(r)] == rows[static_cast<size_t>(r) - 1]) continue;
    RowRuns(rows[static_cast<size_t>(r)], count, column_of.data(), row_runs);
    for (const Run& run : row_runs) used[run.colour] = true;
    runs.insert(runs.end(), row_runs.begin(), row_runs.end());
    runs_end.push_back(runs.size());
  }
  for (int c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    out += '#';
    AppendNumber(out, c);
    out += ";2";
    for (const int shift : {16, 8, 0}) {
      out += ';';
      AppendNumber(out, Percent((palette[c] >> shift) & 0xFF));
    }
  }
  size_t distinct = 0;  // the distinct row of the band's current group
  int selected = -1;     // the colour register in use
  for (int band = 0; band < height; band += kSixelBand) {
    const int band_rows = std::min(kSixelBand, height - band);
    // The band's groups: rows that show one source row are drawn at once.
    struct Group {
      const Run* run;
      const Run* end;
      int mask;
    };
    Group groups[kSixelBand];
    int group_count = 0;
    for (int r = 0; r < band_rows;) {
      const uint8_t* row = rows[static_cast<size_t>(band + r)];
      if (band + r > 0 && row != rows[static_cast<size_t>(band + r) - 1]) ++distinct;
      int mask = 0;
      for (; r < band_rows && rows[static_cast<size_t>(band + r)] == row; ++r) mask |= 1 << r;
      const size_t from = distinct == 0 ? 0 : runs_end[distinct - 1];
      groups[group_count++] = {runs.data() + from, runs.data() + runs_end[distinct], mask};
    }
    // Segments: the columns over which no group's colour changes, left to right.
    segments.clear();
    for (int column = 0; column < width;) {
      Segment segment{};
      segment.end = width;
      for (int g = 0; g < group_count; ++g) {
        Group& group = groups[g];
        while (group.run != group.end && group.run->end < column) ++group.run;
        if (group.run == group.end || group.run->start > column) {  // no pixel shown here
          segment.colour[g] = kNoColour;
          if (group.run != group.end) segment.end = std::min(segment.end, group.run->start);
        } else {
          segment.colour[g] = group.run->colour;
          segment.end = std::min(segment.end, group.run->end + 1);
        }
      }
      segments.push_back(segment);
      column = segment.end;
    }
    // A line of sixels a layer: layer g draws group g's colour where no group
    // before it has the same, over every group of that colour; so a column takes
    // one pass per distinct colour, and no colour needs a line of its own.
    const size_t most = static_cast<size_t>(group_count) * (segments.size() * kMostSegmentBytes + 1) + 2;
    if (band_text.size() < most) band_text.resize(most);
    char* p = band_text.data();
    bool first_layer = true;
    for (int layer = 0; layer < group_count; ++layer) {
      int run_value = 0, run_colour = -1, run_length = 0, column = 0;
      char* const layer_start = p;
      if (!first_layer) *p++ = '$';
      bool drawn = false;
      for (const Segment& segment : segments) {
        const uint16_t c = segment.colour[layer];
        int value = 0;
        if (c != kNoColour) {
          bool earlier = false;
          for (int g = 0; g < layer; ++g) earlier = earlier || segment.colour[g] == c;
          if (!earlier) {
            for (int g = layer; g < group_count; ++g) {
              if (segment.colour[g] == c) value |= groups[g].mask;
            }
          }
        }
        const int colour = value == 0 ? -1 : c;
        const int length = segment.end - column;
        column = segment.end;
        if (value == run_value && colour == run_colour) {
          run_length += length;
          continue;
        }
        if (run_length > 0) p = PutLayerRun(p, run_value, run_colour, run_length, selected);
        drawn = drawn || run_value != 0;
        run_value = value;
        run_colour = colour;
        run_length = length;
      }
      if (run_value != 0) {  // blank columns at a line's end need no sixels
        p = PutLayerRun(p, run_value, run_colour, run_length, selected);
        drawn = true;
      }
      if (!drawn) {
        p = layer_start;  // nothing to draw in this layer
        continue;
      }
      first_layer = false;
    }
    if (band + kSixelBand < height) *p++ = '-';
    out.append(band_text.data(), static_cast<size_t>(p - band_text.data()));
  }
  out += "\x1b\\";
}

}  // namespace

void AppendSixel(std::string& out, const uint8_t* pixels, int stride, int x, int y, int width, int height,
                 const uint32_t palette[256]) {
  std::vector<const uint8_t*> rows(static_cast<size_t>(std::max(height, 0)));
  for (int r = 0; r < height; ++r) rows[static_cast<size_t>(r)] = pixels + static_cast<size_t>(y + r) * stride + x;
  std::vector<int> column_of(static_cast<size_t>(std::max(width, 0)) + 1);
  for (int i = 0; i <= width; ++i) column_of[static_cast<size_t>(i)] = i;
  EncodeSixel(out, rows, width, column_of, width, palette);
}

void AppendScaledSixel(std::string& out, const uint8_t* picture, int scaled_width, int scaled_height, int x, int y,
                       int width, int height, const uint32_t palette[256]) {
  // Row r and column c of the scaled image show the picture's as ScaleIndexed
  // takes them; a source pixel covers the columns that take it.
  std::vector<const uint8_t*> rows(static_cast<size_t>(std::max(height, 0)));
  for (int r = 0; r < height; ++r) {
    rows[static_cast<size_t>(r)] = picture + static_cast<size_t>((y + r) * kPictureHeight / scaled_height) * kPictureWidth;
  }
  const int first = width > 0 ? x * kPictureWidth / scaled_width : 0;
  const int count = width > 0 ? (x + width - 1) * kPictureWidth / scaled_width - first + 1 : 0;
  std::vector<int> column_of(static_cast<size_t>(count) + 1, width);
  int next = 0;
  for (int c = 0; c < width; ++c) {
    const int source = (x + c) * kPictureWidth / scaled_width - first;
    while (next <= source) column_of[static_cast<size_t>(next++)] = c;
  }
  for (auto& row : rows) row += first;
  EncodeSixel(out, rows, count, column_of, width, palette);
}

void AppendBase64(std::string& out, const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  const size_t start = out.size();
  out.resize(start + size / 3 * 4);
  char* text = out.data() + start;
  for (; i + 3 <= size; i += 3, text += 4) {
    const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    text[0] = kAlphabet[v >> 18];
    text[1] = kAlphabet[(v >> 12) & 0x3F];
    text[2] = kAlphabet[(v >> 6) & 0x3F];
    text[3] = kAlphabet[v & 0x3F];
  }
  if (i < size) {
    const uint32_t v = uint32_t{data[i]} << 16 | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += i + 1 < size ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
}

void AppendKittyImage(std::string& out, const uint8_t* rgb, int width, int height, int id, int columns, int rows) {
  std::string payload;
  AppendBase64(payload, rgb, static_cast<size_t>(width) * height * 3);
  for (size_t at = 0; at < payload.size() || at == 0; at += kKittyChunk) {
    const bool more = at + kKittyChunk < payload.size();
    out += "\x1b_G";
    if (at == 0) {
      // Transmit and place, quietly, without moving the cursor.
      out += "a=T,f=24,q=2,C=1,s=";
      AppendNumber(out, width);
      out += ",v=";
      AppendNumber(out, height);
      out += ",i=";
      AppendNumber(out, id);
      out += ",c=";
      AppendNumber(out, columns);
      out += ",r=";
      AppendNumber(out, rows);
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, std::min(kKittyChunk, payload.size() - std::min(at, payload.size())));
    out += "\x1b\\";
    if (payload.empty()) break;
  }
}

void AppendKittyDelete(std::string& out, int id) {
  out += "\x1b_Ga=d,d=I,q=2,i=";
  AppendNumber(out, id);
  out += "\x1b\\";
}

void AppendKittyDeleteAll(std::string& out) { out += "\x1b_Ga=d,d=A,q=2\x1b\\"; }

namespace {

constexpr size_t kGraphicsBytes = static_cast<size_t>(kPictureWidth) * kPictureHeight;

void MoveTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

void Palette(uint32_t palette[256]) {
  const platform::DacState& dac = platform::Dac();
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = dac.rgb[i & dac.pixel_mask];
    palette[i] = uint32_t{platform::Widen6(c[0])} << 16 | uint32_t{platform::Widen6(c[1])} << 8 | platform::Widen6(c[2]);
  }
}

// The first of `size` scaled pixels that shows source pixel `source` of `whole`
// or one after it (as ScaleIndexed takes them).
int FirstShowing(int source, int whole, int size) { return (source * size + whole - 1) / whole; }

// The smallest rectangle of the scaled image, widened to whole cells of the
// placement, that holds every pixel showing a source pixel that differs between
// the two pictures; false if none.
bool ChangedCells(const std::vector<uint8_t>& a, const uint8_t* b, int width, int height, int cell_width,
                  int cell_height, int& x0, int& y0, int& x1, int& y1) {
  int sx0 = kPictureWidth, sy0 = kPictureHeight, sx1 = 0, sy1 = 0;
  for (int y = 0; y < kPictureHeight; ++y) {
    const uint8_t* ra = &a[static_cast<size_t>(y) * kPictureWidth];
    const uint8_t* rb = b + static_cast<size_t>(y) * kPictureWidth;
    if (std::memcmp(ra, rb, kPictureWidth) == 0) continue;
    int first = 0, last = kPictureWidth - 1;
    while (ra[first] == rb[first]) ++first;
    while (ra[last] == rb[last]) --last;
    sx0 = std::min(sx0, first);
    sx1 = std::max(sx1, last + 1);
    sy0 = std::min(sy0, y);
    sy1 = y + 1;
  }
  if (sx1 == 0) return false;
  x0 = FirstShowing(sx0, kPictureWidth, width);
  x1 = FirstShowing(sx1, kPictureWidth, width);
  y0 = FirstShowing(sy0, kPictureHeight, height);
  y1 = FirstShowing(sy1, kPictureHeight, height);
  if (x0 >= x1 || y0 >= y1) return false;  // shrunk: none of them is shown
  x0 = x0 / cell_width * cell_width;
  y0 = y0 / cell_height * cell_height;
  x1 = std::min((x1 + cell_width - 1) / cell_width * cell_width, width);
  y1 = std::min((y1 + cell_height - 1) / cell_height * cell_height, height);
  return true;
}

}  // namespace

const std::string& PixelScreen::Update(int columns, int rows, int cell_width, int cell_height,
                                       PixelProtocol protocol, int most_width, int most_height) {
  out_.clear();
  const PixelPlacement p = PlacePixels(columns, rows, cell_width, cell_height, protocol, most_width, most_height);
  const uint8_t* memory = platform::GraphicsPlane();
  const uint32_t generation = platform::DacGeneration();
  const bool full = !known_ || !(p == placement_) || cell_width != cell_width_ || cell_height != cell_height_ ||
                    protocol != protocol_;
  if (!full && generation == dac_generation_ && std::memcmp(memory_.data(), memory, kGraphicsBytes) == 0) {
    return out_;
  }
  const bool palette_changed = generation != dac_generation_;
  out_ += "\x1b[?2026h\x1b[?25l";
  if (full) {
    if (protocol_ == PixelProtocol::Kitty || protocol == PixelProtocol::Kitty) AppendKittyDeleteAll(out_);
    out_ += "\x1b[0m\x1b[48;5;16m\x1b[2J\x1b[0m";  // black around the picture
    kitty_id_ = 0;
  }
  known_ = true;
  placement_ = p;
  cell_width_ = cell_width;
  cell_height_ = cell_height;
  protocol_ = protocol;
  dac_generation_ = generation;
  drawn_.swap(memory_);
  memory_.assign(memory, memory + kGraphicsBytes);
  if (p.width > 0) {
    uint32_t palette[256];
    Palette(palette);
    if (protocol == PixelProtocol::Sixel) {
      int x0 = 0, y0 = 0, x1 = p.width, y1 = p.height;
      // A new palette changes every pixel's colour, though not its index.
      const bool all = palette_changed || full || drawn_.size() != kGraphicsBytes;
      if (all || ChangedCells(drawn_, memory_.data(), p.width, p.height, cell_width, cell_height, x0, y0, x1, y1)) {
        MoveTo(out_, p.column + x0 / cell_width, p.row + y0 / cell_height);
        AppendScaledSixel(out_, memory_.data(), p.width, p.height, x0, y0, x1 - x0, y1 - y0, palette);
      }
    } else {
      rgb_.resize(kGraphicsBytes * 3);
      for (size_t i = 0; i < kGraphicsBytes; ++i) {
        const uint32_t c = palette[memory_[i]];
        rgb_[i * 3] = static_cast<uint8_t>(c >> 16);
        rgb_[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
        rgb_[i * 3 + 2] = static_cast<uint8_t>(c);
      }
      // The new frame goes in beside the old one, which is deleted after: no gap.
      const int id = kitty_id_ == 1 ? 2 : 1;
      MoveTo(out_, p.column, p.row);
      AppendKittyImage(out_, rgb_.data(), kPictureWidth, kPictureHeight, id, p.columns, p.rows);
      if (kitty_id_ != 0) AppendKittyDelete(out_, kitty_id_);
      kitty_id_ = id;
    }
  }
  out_ += "\x1b[?2026l";
  return out_;
}

}  // namespace frontends
