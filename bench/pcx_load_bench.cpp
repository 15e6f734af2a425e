// LoadPcx of a 320x200 picture from a file, beside a plain run-length loop over the
// same bytes already in memory: a poorly compressing picture (about 65 KB of
// literal bytes) and a well compressing one (one colour per row).
//
//   pcx_load_bench [--pictures-dir=DIR] [Google Benchmark flags]
// writes the two pictures to DIR (kept) or to a temporary directory (removed), as
// NOISY.PCX and SMOOTH.PCX; bench/pcx_vs_pillow.py times Pillow on the same files.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "imagefiles/pcx.h"
#include "pcxtool/pcx_writer.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "viewer/program.h"

namespace {

constexpr uint32_t kWidth = 320, kHeight = 200, kPixels = kWidth * kHeight;

struct BenchPicture {
  const char* name;
  std::vector<uint8_t> file;
};

std::array<uint8_t, 768> RandomPalette(std::mt19937& rng) {
  std::array<uint8_t, 768> palette{};
  for (uint8_t& c : palette) c = static_cast<uint8_t>(rng());
  return palette;
}

// Every pixel below C0h and unlike its left neighbour: one file byte per pixel.
pcxtool::Picture NoisyPicture() {
  std::mt19937 rng(1);
  pcxtool::Picture p{kWidth, kHeight, std::vector<uint8_t>(kPixels), RandomPalette(rng)};
  for (uint32_t i = 0; i < kPixels; ++i) {
    uint8_t v = static_cast<uint8_t>(rng() % 0xC0);
    if (i % kWidth != 0 && v == p.pixels[i - 1]) v = static_cast<uint8_t>((v + 1) % 0xC0);
    p.pixels[i] = v;
  }
  return p;
}

pcxtool::Picture SmoothPicture() {
  std::mt19937 rng(2);
  pcxtool::Picture p{kWidth, kHeight, std::vector<uint8_t>(kPixels), RandomPalette(rng)};
  for (uint32_t i = 0; i < kPixels; ++i) p.pixels[i] = static_cast<uint8_t>(i / kWidth);
  return p;
}

std::vector<BenchPicture>& Pictures() {
  static std::vector<BenchPicture> pictures = {{"NOISY.PCX", pcxtool::EncodePcx(NoisyPicture())},
                                               {"SMOOTH.PCX", pcxtool::EncodePcx(SmoothPicture())}};
  return pictures;
}

void BM_LoadPcx(benchmark::State& state) {
  const BenchPicture& picture = Pictures()[static_cast<size_t>(state.range(0))];
  platform::ResetMachine({});
  viewer::ResetProgramState();
  console::InitTextConsole();
  errors::InitErrorReport();
  const platform::FarPtr destination = platform::GetMem(kPixels);
  for (auto _ : state) {
    imagefiles::LoadPcx(destination, kPixels, picture.name);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(picture.name) + ", " + std::to_string(picture.file.size()) + " bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.file.size()));
}
BENCHMARK(BM_LoadPcx)->Arg(0)->Arg(1);

// The floor: the rows decoded from memory with nothing around them.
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

void BM_PlainRleLoop(benchmark::State& state) {
  const BenchPicture& picture = Pictures()[static_cast<size_t>(state.range(0))];
  const uint8_t* data = picture.file.data() + 128;
  const size_t size = picture.file.size() - 128 - 768;
  std::vector<uint8_t> out(kPixels);
  for (auto _ : state) {
    PlainRle(data, size, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(picture.name) + ", " + std::to_string(picture.file.size()) + " bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.file.size()));
}
BENCHMARK(BM_PlainRleLoop)->Arg(0)->Arg(1);

// Takes --pictures-dir=DIR out of the arguments; "" when absent.
std::string TakePicturesDir(int& argc, char** argv) {
  const std::string flag = "--pictures-dir=";
  std::string dir;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(flag, 0) == 0) dir = arg.substr(flag.size());
    else argv[kept++] = argv[i];
  }
  argc = kept;
  return dir;
}

struct RatioReporter : benchmark::ConsoleReporter {
  double load_ns[2] = {}, plain_ns[2] = {};
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // One figure per benchmark: the single run, or the median of repetitions.
      if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
      const int arg = run.run_name.args == "1" ? 1 : 0;
      if (run.run_name.function_name == "BM_LoadPcx") load_ns[arg] = run.GetAdjustedRealTime();
      if (run.run_name.function_name == "BM_PlainRleLoop") plain_ns[arg] = run.GetAdjustedRealTime();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir = TakePicturesDir(argc, argv);
  const bool temporary = dir.empty();
  if (temporary) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pcxview-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;
  }
  for (const BenchPicture& p : Pictures()) {
    if (!pcxtool::WriteFile((std::filesystem::path(dir) / p.name).string(), p.file)) return 1;
  }
  std::filesystem::current_path(dir);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int i = 0; i < 2; ++i) {
    if (reporter.load_ns[i] > 0 && reporter.plain_ns[i] > 0) {
      std::printf("%s: LoadPcx %.1f us, plain RLE loop %.1f us, ratio %.2f\n", Pictures()[i].name,
                  reporter.load_ns[i] / 1000, reporter.plain_ns[i] / 1000, reporter.load_ns[i] / reporter.plain_ns[i]);
    }
  }
  benchmark::Shutdown();
  if (temporary) std::filesystem::remove_all(dir);
  return 0;
}
