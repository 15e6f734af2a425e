// One terminal refresh of the moving picture, step by step: reading the display
// (compare, scale, cells) and writing the changed cells, at the sizes and colour
// depths terminal_cost measures end to end. The picture is a smooth gradient that
// moves one pixel a step, the hardest case for the writer's budget. "bytes" is
// what a refresh writes: under the front end's budget, without one (every cell
// caught up at once), and for the yardstick of redrawing the whole screen.
#include <benchmark/benchmark.h>

#include <cstring>

#include "frontends/terminal/terminal_screen.h"
#include "graphics/vga.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace {

using frontends::ColourDepth;

constexpr size_t kBudget = 32 * 1024;

void SetUpGraphics() {
  platform::ResetMachine({});
  graphics::InitGraphics();
  graphics::SetGraphicsMode();
  platform::Out8(platform::kPortDacWriteIndex, 0);
  for (int i = 0; i < 256; ++i) {
    platform::Out8(platform::kPortDacData, static_cast<uint8_t>(i / 4));
    platform::Out8(platform::kPortDacData, static_cast<uint8_t>((i * 3 / 4) % 64));
    platform::Out8(platform::kPortDacData, static_cast<uint8_t>(63 - i / 4));
  }
}

// The gradient moved by `step` pixels.
void DrawStep(int step) {
  uint8_t* pixels = platform::LinearPtr(platform::kGraphicsMemory);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<uint8_t>((x + y + step) * 2);
  }
}

void BM_ReadDisplay(benchmark::State& state) {
  SetUpGraphics();
  const auto depth = static_cast<ColourDepth>(state.range(2));
  frontends::DisplayReader reader;
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DrawStep(step++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.Read(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), depth));
  }
}

void BM_WriteChangedCells(benchmark::State& state) {
  SetUpGraphics();
  const auto depth = static_cast<ColourDepth>(state.range(2));
  const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  frontends::DisplayReader reader;
  frontends::ScreenWriter writer;
  writer.pixel_cells = true;
  int step = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DrawStep(step++);
    reader.Read(columns, rows, depth);
    state.ResumeTiming();
    const size_t budget = state.range(3) == 1 ? kBudget : 0;
    if (state.range(3) == 2) writer.known = false;
    bytes += frontends::UpdateScreen(writer, reader.frame(), reader.cursor(), depth, budget, 0).size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const int depth : {static_cast<int>(ColourDepth::TrueColour), static_cast<int>(ColourDepth::Cube256)}) {
    b->Args({80, 25, depth});
    b->Args({200, 60, depth});
  }
  b->ArgNames({"columns", "rows", "depth"});
}

// The last argument: 0 no budget, 1 the front end's budget, 2 a full redraw.
void WriteCases(benchmark::internal::Benchmark* b) {
  for (const int depth : {static_cast<int>(ColourDepth::TrueColour), static_cast<int>(ColourDepth::Cube256)}) {
    for (const int mode : {2, 0, 1}) {
      b->Args({80, 25, depth, mode});
      b->Args({200, 60, depth, mode});
    }
  }
  b->ArgNames({"columns", "rows", "depth", "budget"});
}

BENCHMARK(BM_ReadDisplay)->Apply(Sizes);
BENCHMARK(BM_WriteChangedCells)->Apply(WriteCases);

}  // namespace

BENCHMARK_MAIN();
