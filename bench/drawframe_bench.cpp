// DrawFrame without the retrace wait, beside the floor any frame costs: one
// 64,000-byte fill and two 64,000-byte copies. Prints the ratio at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/vga.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "viewer/program.h"
#include "viewer/viewer.h"

namespace {

void SetUpViewerState() {
  platform::ResetMachine({});
  viewer::ResetProgramState();
  graphics::InitGraphics();
  viewer::ViewerState& v = viewer::Viewer;
  v.PictureBuffer = platform::GetMem(64000);
  v.BackBuffer = platform::GetMem(64000);
  graphics::SetDrawTarget(v.BackBuffer);
  for (uint32_t i = 0; i < 64000; ++i) platform::Poke8(v.PictureBuffer + i, static_cast<uint8_t>(i * 31));
  // A sprite of the size the project ships, half of it opaque.
  v.SpriteWidth = 56;
  v.SpriteHeight = 24;
  v.SpritePixelCount = 56 * 24;
  v.SpriteX = 319 - 56;
  v.SpriteY = 199 - 24;
  v.SpriteBuffer = platform::GetMem(v.SpritePixelCount);
  for (uint16_t i = 0; i < v.SpritePixelCount; ++i) platform::Poke8(v.SpriteBuffer + i, (i % 2) ? 15 : 0);
  v.Darkest = 3;
  v.PosX = 40;
  v.PosY = -70;
  v.VelX = 1;
  v.VelY = -1;
  graphics::SetGraphicsMode();
}

void BM_DrawFrameWithoutRetrace(benchmark::State& state) {
  SetUpViewerState();
  for (auto _ : state) {
    viewer::ComposeFrame();
    graphics::PresentFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawFrameWithoutRetrace);

void BM_FloorFillAndTwoCopies(benchmark::State& state) {
  std::vector<uint8_t> picture(64000, 7), back(64000), screen(64000);
  for (auto _ : state) {
    std::memset(back.data(), 3, back.size());
    std::memcpy(back.data(), picture.data(), back.size());
    std::memcpy(screen.data(), back.data(), screen.size());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloorFillAndTwoCopies);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    double frame_ns = 0, floor_ns = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& run : runs) {
        const double ns = run.GetAdjustedRealTime();
        if (run.benchmark_name().find("DrawFrame") != std::string::npos) frame_ns = ns;
        if (run.benchmark_name().find("Floor") != std::string::npos) floor_ns = ns;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.floor_ns > 0 && reporter.frame_ns > 0) {
    std::printf("DrawFrame / floor ratio: %.2f (target <= 1.3)\n", reporter.frame_ns / reporter.floor_ns);
  }
  benchmark::Shutdown();
  return 0;
}
