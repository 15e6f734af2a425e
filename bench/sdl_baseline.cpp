// The least a program can do to show a moving 320x200 256-colour picture with
// SDL2: one streaming texture refilled through a palette every frame and drawn
// with linear filtering to a 4:3 rectangle of a window as large as pcxview's, at a
// fixed rate. It is the yardstick of bench/window_cpu.sh.
//   sdl_baseline [seconds] [frames per second]
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "frontends/window/window_scanout.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Baseline {
  int texture_width = frontends::kGraphicsWidth;
  int texture_height = frontends::kGraphicsHeight;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::array<uint32_t, 256> palette{};
  bool quit = false;
};

bool Open(Baseline& b) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_Rect usable{0, 0, 640, 480};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int scale = frontends::WindowScale(usable.w, usable.h);
  b.window = SDL_CreateWindow("sdl_baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!b.window) return false;
  b.renderer = SDL_CreateRenderer(b.window, -1, 0);
  if (!b.renderer) return false;
  b.texture = SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, b.texture_width,
                                b.texture_height);
  if (!b.texture) return false;
  SDL_SetTextureScaleMode(b.texture, SDL_ScaleModeLinear);
  for (uint32_t i = 0; i < 256; ++i) b.palette[i] = 0xFF000000u | (i << 16) | ((255 - i) << 8) | (i ^ 0x55);
  return true;
}

// A diagonal pattern that moves one pixel a frame, so every frame differs.
void FillFrame(Baseline& b, int frame) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(b.texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < b.texture_height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    for (int x = 0; x < b.texture_width; ++x) row[x] = b.palette[(x + y + frame) & 0xFF];
  }
  SDL_UnlockTexture(b.texture);
}

void Present(Baseline& b) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(b.renderer, &w, &h);
  const frontends::Rect r = frontends::AspectRect(w, h);
  const SDL_Rect dest{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(b.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(b.renderer);
  SDL_RenderCopy(b.renderer, b.texture, nullptr, &dest);
  SDL_RenderPresent(b.renderer);
}

// Sleeps until the next frame is due, handling events meanwhile.
void WaitUntil(Baseline& b, SteadyClock::time_point until) {
  for (auto now = SteadyClock::now(); now < until; now = SteadyClock::now()) {
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    SDL_Event event;
    if (left_ms < 1) {
      std::this_thread::sleep_for(until - now);
    } else if (SDL_WaitEventTimeout(&event, static_cast<int>(left_ms)) && event.type == SDL_QUIT) {
      b.quit = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const double rate_hz = argc > 2 ? std::atof(argv[2]) : 70.0;
  Baseline b;
  if (!Open(b)) {
    std::fprintf(stderr, "sdl_baseline: %s\n", SDL_GetError());
    return 1;
  }
  const auto period = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / rate_hz));
  const auto start = SteadyClock::now();
  int frame = 0;
  for (auto due = start; !b.quit && SteadyClock::now() - start < std::chrono::duration<double>(seconds); due += period) {
    WaitUntil(b, due);
    FillFrame(b, frame++);
    Present(b);
  }
  std::printf("%d frames of %dx%d\n", frame, b.texture_width, b.texture_height);
  SDL_Quit();
  return 0;
}
