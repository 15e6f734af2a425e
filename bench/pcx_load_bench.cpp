// LoadPcx of 320x200 pictures from their files, beside a plain byte-at-a-time
// run-length loop over the same bytes already in memory. LoadPcx is also timed with
// the file served from memory, which shows what of its time the system calls take.
//
// The pictures are those a user would open: a photo, a page of text, random noise
// and a plasma, each quantised to 256 colours and written by ImageMagick and by
// Pillow (made at start, as the tests make theirs), and two of our own writer's
// (every byte a literal; one colour per row).
//
//   pcx_load_bench [--pictures-dir=DIR] [--rounds=N] [--times] [Google Benchmark flags]
//
// The pictures go to DIR (kept) or to a temporary directory (removed). Each round
// times, picture by picture, LoadPcx, the plain loop and the served LoadPcx, so
// the figures of a picture share the machine's load; the summary gives per picture
// the medians of the times and of the paired ratios. --times prints each timing
// as a line "round name nanoseconds" instead (bench/pcx_vs_pillow.py reads them).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "imagefiles/pcx.h"
#include "paired_rounds.h"
#include "pcxtool/pcx_writer.h"
#include "platform/dosfile.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "viewer/program.h"

namespace {

constexpr uint32_t kWidth = 320, kHeight = 200, kPixels = kWidth * kHeight;
constexpr double kPlainTarget = 1.5;

struct BenchPicture {
  std::string name;
  std::vector<uint8_t> file;
};

std::array<uint8_t, 768> RandomPalette(std::mt19937& rng) {
  std::array<uint8_t, 768> palette{};
  for (uint8_t& c : palette) c = static_cast<uint8_t>(rng());
  return palette;
}

// Every pixel below C0h and unlike its left neighbour: one file byte per pixel.
pcxtool::Picture LiteralPicture() {
  std::mt19937 rng(1);
  pcxtool::Picture p{kWidth, kHeight, std::vector<uint8_t>(kPixels), RandomPalette(rng)};
  for (uint32_t i = 0; i < kPixels; ++i) {
    uint8_t v = static_cast<uint8_t>(rng() % 0xC0);
    if (i % kWidth != 0 && v == p.pixels[i - 1]) v = static_cast<uint8_t>((v + 1) % 0xC0);
    p.pixels[i] = v;
  }
  return p;
}

pcxtool::Picture RowsPicture() {
  std::mt19937 rng(2);
  pcxtool::Picture p{kWidth, kHeight, std::vector<uint8_t>(kPixels), RandomPalette(rng)};
  for (uint32_t i = 0; i < kPixels; ++i) p.pixels[i] = static_cast<uint8_t>(i / kWidth);
  return p;
}

// The source pictures in true colour, then each quantised and written as PCX by
// ImageMagick and by Pillow. The text is drawn in colour: ImageMagick writes a
// grey picture as three planes.
constexpr const char* kMakeSources =
    "convert rose: -resize '320x200!' photo.png && "
    "convert -size 320x200 -background '#fffbe8' -fill '#102060' -font DejaVu-Sans -pointsize 11 "
    "caption:\"$(for i in 1 2 3 4 5 6 7 8 9 10 11 12; do "
    "printf 'Le renard brun saute par-dessus le chien paresseux; 0123456789. '; done)\" text.png && "
    "convert -seed 3 -size 320x200 xc: +noise Random noise.png && "
    "convert -seed 7 -size 320x200 plasma:fractal plasma.png";
constexpr const char* kSources[] = {"photo", "text", "noise", "plasma"};

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string PythonWithPillow() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    if (Shell(std::string(python) + " -c 'import PIL' >/dev/null 2>&1")) return python;
  }
  return "";
}

// Makes the encoders' pictures in the current directory; false (and a message)
// when a tool is missing.
bool MakeEncoderPictures(std::vector<BenchPicture>& pictures) {
  const std::string python = PythonWithPillow();
  if (python.empty() || !Shell("convert -version >/dev/null 2>&1")) {
    std::fprintf(stderr, "pcx_load_bench needs ImageMagick's convert and python3 with Pillow\n");
    return false;
  }
  if (!Shell(kMakeSources)) return false;
  for (const char* source : kSources) {
    const std::string im = std::string("IM_") + source + ".PCX", pil = std::string("PIL_") + source + ".PCX";
    if (!Shell(std::string("convert ") + source + ".png -colors 256 -type Palette " + im)) return false;
    if (!Shell(python + " -c \"from PIL import Image; Image.open('" + source +
               ".png').convert('RGB').quantize(256).save('" + pil + "')\"")) {
      return false;
    }
    for (const std::string& name : {im, pil}) {
      BenchPicture p{name, {}};
      if (!pcxtool::ReadFile(name, p.file) || p.file.size() < 896 || p.file[3] * p.file[65] != 8) {
        std::fprintf(stderr, "%s is no 8-bit PCX picture\n", name.c_str());
        return false;
      }
      pictures.push_back(std::move(p));
    }
  }
  return true;
}

void LoadPcxFromFile(benchmark::State& state, const BenchPicture* picture) {
  platform::ResetMachine({});
  viewer::ResetProgramState();
  console::InitTextConsole();
  errors::InitErrorReport();
  const platform::FarPtr destination = platform::GetMem(kPixels);
  for (auto _ : state) {
    imagefiles::LoadPcx(destination, kPixels, picture->name);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture->file.size()));
}

// The same call with the file layer serving the file's bytes from memory: what is
// left is the decoding and the palette, without the system calls. The served name
// is one no file has, so that were it not served LoadPcx would end the program; it
// is still short enough for a string to hold without an allocation.
void LoadPcxServed(benchmark::State& state, const BenchPicture* picture) {
  const BenchPicture served{"@" + picture->name, picture->file};
  platform::ServeFromMemory(served.name, served.file.data(), served.file.size());
  LoadPcxFromFile(state, &served);
  platform::ServeFromMemory("", nullptr, 0);
}

// The yardstick: rows decoded byte by byte from the file's bytes in memory, with
// nothing around them (no file, no palette).
void PlainRle(const uint8_t* in, size_t size, uint8_t* out) {
  size_t i = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* line = out + y * kWidth;
    uint32_t x = 0;
    while (x < kWidth) {
      const uint8_t b = i < size ? in[i++] : 0;
      if (b < 0xC0) {
        line[x++] = b;
        continue;
      }
      const uint8_t v = i < size ? in[i++] : 0;
      const uint32_t count = std::min<uint32_t>(b & 0x3F, kWidth - x);
      std::memset(line + x, v, count);
      x += b & 0x3F;
    }
  }
}

void PlainLoopFromMemory(benchmark::State& state, const BenchPicture* picture) {
  const uint8_t* data = picture->file.data() + 128;
  const size_t size = picture->file.size() - 128 - 768;
  std::vector<uint8_t> out(kPixels);
  for (auto _ : state) {
    PlainRle(data, size, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture->file.size()));
}

// Takes --pictures-dir=DIR out of the arguments; "" when absent.
std::string TakePicturesDir(int& argc, char** argv) {
  std::string dir;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--pictures-dir=", 0) == 0) dir = arg.substr(15);
    else argv[kept++] = argv[i];
  }
  argc = kept;
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = TakePicturesDir(argc, argv);
  const bool temporary = dir.empty();
  if (temporary) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pcxview-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;
  }
  std::filesystem::current_path(dir);

  static std::vector<BenchPicture> pictures;
  if (!MakeEncoderPictures(pictures)) return 2;
  pictures.push_back({"LITERALS.PCX", pcxtool::EncodePcx(LiteralPicture())});
  pictures.push_back({"ROWS.PCX", pcxtool::EncodePcx(RowsPicture())});
  for (const BenchPicture& p : pictures) {
    if (!pcxtool::WriteFile(p.name, p.file)) return 1;
  }
  // Pairs picture by picture, so the two figures of a pair are taken back to back.
  for (const BenchPicture& p : pictures) {
    benchmark::RegisterBenchmark(("LoadPcx/" + p.name).c_str(), LoadPcxFromFile, &p);
    benchmark::RegisterBenchmark(("PlainLoop/" + p.name).c_str(), PlainLoopFromMemory, &p);
    benchmark::RegisterBenchmark(("LoadPcxServed/" + p.name).c_str(), LoadPcxServed, &p);
  }
  bench::RoundCollector collector;
  bench::RunRounds(argc, argv, collector, 7, "0.1");

  if (!collector.print_times) {
    std::printf("%-19s %11s %14s %20s %12s %18s\n", "picture (bytes)", "LoadPcx us", "plain loop us",
                "plain / LoadPcx", "served us", "plain / served");
    double worst = 1e9;
    for (const BenchPicture& p : pictures) {
      const std::vector<double>& load = collector.ns["LoadPcx/" + p.name];
      const std::vector<double>& plain = collector.ns["PlainLoop/" + p.name];
      const std::vector<double>& served = collector.ns["LoadPcxServed/" + p.name];
      if (load.empty() || plain.empty() || served.empty()) continue;
      const double ratio = bench::MedianRatio(plain, load);
      const bool encoder = p.name.rfind("IM_", 0) == 0 || p.name.rfind("PIL_", 0) == 0;
      if (encoder) worst = std::min(worst, ratio);
      std::printf("%-14s %5zu %10.1f %14.1f %13.2fx faster %12.1f %11.2fx faster%s\n", p.name.c_str(), p.file.size(),
                  bench::Median(load) / 1e3, bench::Median(plain) / 1e3, ratio, bench::Median(served) / 1e3,
                  bench::MedianRatio(plain, served), encoder ? "" : " (ours)");
    }
    std::printf("medians of %zu paired timings; target on the encoders' pictures (LoadPcx from the file): "
                "at least %.1fx: %s\n",
                collector.Timings(), kPlainTarget, worst >= kPlainTarget ? "met" : "NOT met");
    std::printf("served: the same LoadPcx with the file's bytes served from memory, no system calls\n");
  }
  benchmark::Shutdown();
  std::filesystem::current_path("/");
  if (temporary) std::filesystem::remove_all(dir);
  return 0;
}
