// DrawFrame without the retrace wait (compose in the back buffer, then present),
// beside the floor any frame costs: one 64,000-byte fill and two 64,000-byte
// copies. Three frames, each paired with the floor in every round:
//   Visible  the picture at (0, 0), fully on screen (the frame a user sees most
//            often at rest and the costliest: 200 rows of 320 bytes);
//   Moving   the real motion, frame after frame through its 600-frame cycle;
//   Edge     the picture at (150, 150), only a 170x50 corner on screen.
// The shipped help sprite's size with half its pixels opaque.
//
//   drawframe_bench [--rounds=N] [--times] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/vga.h"
#include "paired_rounds.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "viewer/program.h"
#include "viewer/viewer.h"

namespace {

constexpr double kTarget = 1.3;

void SetUpViewerState() {
  platform::ResetMachine({});
  viewer::ResetProgramState();
  graphics::InitGraphics();
  viewer::ViewerState& v = viewer::Viewer;
  v.PictureBuffer = platform::GetMem(64000);
  v.BackBuffer = platform::GetMem(64000);
  graphics::SetDrawTarget(v.BackBuffer);
  for (uint32_t i = 0; i < 64000; ++i) platform::Poke8(v.PictureBuffer + i, static_cast<uint8_t>(i * 31));
  v.SpriteWidth = 56;
  v.SpriteHeight = 24;
  v.SpritePixelCount = 56 * 24;
  v.SpriteX = 319 - 56;
  v.SpriteY = 199 - 24;
  v.SpriteBuffer = platform::GetMem(v.SpritePixelCount);
  for (uint16_t i = 0; i < v.SpritePixelCount; ++i) platform::Poke8(v.SpriteBuffer + i, (i % 2) ? 15 : 0);
  v.Darkest = 3;
  v.VelX = 1;
  v.VelY = 1;
  graphics::SetGraphicsMode();
}

// Each frame at (x, y): the step before it starts one pixel back.
void BM_FrameAt(benchmark::State& state, int16_t x, int16_t y) {
  SetUpViewerState();
  viewer::ViewerState& v = viewer::Viewer;
  for (auto _ : state) {
    v.PosX = static_cast<int16_t>(x - 1);
    v.PosY = static_cast<int16_t>(y - 1);
    v.VelX = 1;
    v.VelY = 1;
    viewer::ComposeFrame();
    graphics::PresentFrame();
    benchmark::ClobberMemory();
  }
}

void BM_FrameMoving(benchmark::State& state) {
  SetUpViewerState();
  viewer::ViewerState& v = viewer::Viewer;
  v.PosX = 40;
  v.PosY = -70;
  v.VelY = -1;
  for (auto _ : state) {
    viewer::ComposeFrame();
    graphics::PresentFrame();
    benchmark::ClobberMemory();
  }
}

void BM_Floor(benchmark::State& state) {
  std::vector<uint8_t> picture(64000, 7), back(64000), screen(64000);
  for (auto _ : state) {
    std::memset(back.data(), 3, back.size());
    // Else the compiler drops the fill, which the copy overwrites.
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
    std::memcpy(back.data(), picture.data(), back.size());
    std::memcpy(screen.data(), back.data(), screen.size());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* frames[] = {"Visible", "Moving", "Edge"};
  benchmark::RegisterBenchmark("Frame/Visible", BM_FrameAt, int16_t{0}, int16_t{0});
  benchmark::RegisterBenchmark("Floor/Visible", BM_Floor);
  benchmark::RegisterBenchmark("Frame/Moving", BM_FrameMoving);
  benchmark::RegisterBenchmark("Floor/Moving", BM_Floor);
  benchmark::RegisterBenchmark("Frame/Edge", BM_FrameAt, int16_t{150}, int16_t{150});
  benchmark::RegisterBenchmark("Floor/Edge", BM_Floor);
  bench::RoundCollector collector;
  bench::RunRounds(argc, argv, collector, 9, "0.05");
  if (!collector.print_times) {
    bool met = true;
    for (const char* f : frames) {
      const std::vector<double>& frame = collector.ns[std::string("Frame/") + f];
      const std::vector<double>& floor = collector.ns[std::string("Floor/") + f];
      if (frame.empty() || floor.empty()) continue;
      const double ratio = bench::MedianRatio(frame, floor);
      met = met && ratio <= kTarget;
      std::printf("%-8s frame %6.1f us, floor %6.1f us, frame / floor %.2f\n", f, bench::Median(frame) / 1e3,
                  bench::Median(floor) / 1e3, ratio);
    }
    std::printf("medians of %zu paired timings; target: each at most %.1f: %s\n", collector.Timings(),
                kTarget, met ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return 0;
}
