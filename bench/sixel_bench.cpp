// One sixel refresh of the moving plasma (every pixel changes at every step), the
// whole picture at 320x240 (80x25 cells of 8x16) and enlarged 3 times (200x60):
// encoded from the 320x200 picture as the front end does, paired in every round
// with the yardstick of making the enlarged image first and encoding it as it is.
// Both write the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontends/terminal/terminal_graphics.h"
#include "paired_rounds.h"
#include "pcxtool/pictures.h"

namespace {

struct Moving {
  pcxtool::Picture plasma = pcxtool::MakePlasma();
  uint32_t palette[256] = {};
  std::vector<uint8_t> display = std::vector<uint8_t>(64000);
  int step = 0;

  Moving() {
    for (int i = 0; i < 256; ++i) {
      palette[i] = uint32_t{plasma.palette[3 * i]} << 16 | uint32_t{plasma.palette[3 * i + 1]} << 8 |
                   plasma.palette[3 * i + 2];
    }
  }
  // The picture one step further along a diagonal, over colour 0.
  const uint8_t* Next() {
    const int dx = step % 40, dy = step % 30;
    ++step;
    std::fill(display.begin(), display.end(), 0);
    for (int y = dy; y < 200; ++y) {
      std::copy_n(&plasma.pixels[static_cast<size_t>((y - dy) * 320)], 320 - dx, &display[static_cast<size_t>(y * 320 + dx)]);
    }
    return display.data();
  }
};

void BM_Sixel(benchmark::State& state, int factor, bool scale_first) {
  Moving moving;
  const int width = 320 * factor, height = 240 * factor;
  std::vector<uint8_t> scaled;
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint8_t* picture = moving.Next();
    out.clear();
    state.ResumeTiming();
    if (scale_first) {
      frontends::ScaleIndexed(picture, width, height, scaled);
      frontends::AppendSixel(out, scaled.data(), width, 0, 0, width, height, moving.palette);
    } else {
      frontends::AppendScaledSixel(out, picture, width, height, 0, 0, width, height, moving.palette);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  const int factors[] = {1, 3};
  for (const int f : factors) {
    benchmark::RegisterBenchmark(("Picture/" + std::to_string(f)).c_str(), BM_Sixel, f, false);
    benchmark::RegisterBenchmark(("ScaledFirst/" + std::to_string(f)).c_str(), BM_Sixel, f, true);
  }
  bench::RoundCollector collector;
  bench::RunRounds(argc, argv, collector, 9, "0.1");
  if (!collector.print_times) {
    for (const int f : factors) {
      const std::vector<double>& picture = collector.ns["Picture/" + std::to_string(f)];
      const std::vector<double>& yardstick = collector.ns["ScaledFirst/" + std::to_string(f)];
      std::printf("%dx: from the picture %6.2f ms, scaled first %6.2f ms, ratio %.2f\n", f,
                  bench::Median(picture) / 1e6, bench::Median(yardstick) / 1e6, bench::MedianRatio(picture, yardstick));
    }
    std::printf("medians of %zu paired timings of one refresh\n", collector.Timings());
  }
  benchmark::Shutdown();
  return 0;
}
