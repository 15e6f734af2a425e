// CPU share of a program that draws frames paced by polling the retrace bit, on
// the real-time 70 Hz clock with no front end. Prints the share of one core.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "graphics/vga.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "viewer/program.h"
#include "viewer/viewer.h"

namespace {

// User plus system time used so far by the whole process, all its threads together; only the
// difference between two calls is meaningful here.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs after the machine and program state are reset, since it allocates from that heap and fills
// in that state. No sprite size is set, so one byte stands for its buffer.
void SetUpFrames() {
  viewer::ViewerState& v = viewer::Viewer;
  v.PictureBuffer = platform::GetMem(64000);
  v.BackBuffer = platform::GetMem(64000);
  v.SpriteBuffer = platform::GetMem(1);
  graphics::SetDrawTarget(v.BackBuffer);
  v.VelX = v.VelY = 1;
  graphics::SetGraphicsMode();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  platform::MachineConfig config;
  config.clock = platform::ClockKind::RealTime;
  platform::ResetMachine(config);
  viewer::ResetProgramState();
  graphics::InitGraphics();
  SetUpFrames();

  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = CpuSeconds();
  long frames = 0;
  // The time is checked only between frames, so the last one may overrun; the wall time is
  // therefore measured again below.
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    viewer::DrawFrame();
    ++frames;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu_start;
  std::printf("%ld frames in %.2f s (%.1f per second)\n", frames, wall, frames / wall);
  // 0.05 s of CPU over 5 s prints 1.00%. The target is only printed; the exit code stays 0.
  std::printf("CPU share of one core while polling the retrace: %.2f%% (target < 2%%)\n", 100.0 * cpu / wall);
  return 0;
}
