// The least a program can do to show a moving 320x200 256-colour picture with
// SDL2, the same way pcxview shows it, in a window as large as pcxview's at a
// fixed rate. It is the yardstick of bench/window_cpu.sh, in two forms:
//   surface   a 320x200 frame through a palette, scaled on the CPU with the same
//             sharp scaling (whole-factor nearest, then linear) straight into the
//             window surface, which is then sent whole: what pcxview does without
//             a GPU (Xvfb). No renderer, no OpenGL.
//   renderer  a 320x200 streaming texture refilled through a palette, drawn
//             nearest into a whole-factor render target, drawn linear to a 4:3
//             rectangle of the window: what pcxview does with a GPU.
//   sdl_baseline surface|renderer [seconds] [frames per second]
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frontends/argb_scanout.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kWidth = frontends::kGraphicsWidth;
constexpr int kHeight = frontends::kGraphicsHeight;

struct Baseline {
  bool use_renderer = false;
  SDL_Window* window = nullptr;
  std::array<uint32_t, 256> palette{};
  std::vector<uint32_t> frame = std::vector<uint32_t>(kWidth * kHeight);
  bool quit = false;
  // renderer
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_Texture* target = nullptr;
  // surface
  int surface_w = 0, surface_h = 0;
  frontends::Rect dest;
  frontends::AxisMap xs, ys;
};

bool Open(Baseline& b) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_Rect usable{0, 0, 640, 480};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int scale = frontends::WindowScale(usable.w, usable.h);
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (b.use_renderer ? SDL_WINDOW_OPENGL : 0);
  b.window = SDL_CreateWindow("sdl_baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                              flags);
  if (!b.window) return false;
  for (uint32_t i = 0; i < 256; ++i) b.palette[i] = 0xFF000000u | (i << 16) | ((255 - i) << 8) | (i ^ 0x55);
  if (!b.use_renderer) return SDL_GetWindowSurface(b.window) != nullptr;
  b.renderer = SDL_CreateRenderer(b.window, -1, 0);
  if (!b.renderer) return false;
  b.texture = SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  if (!b.texture) return false;
  SDL_SetTextureScaleMode(b.texture, SDL_ScaleModeNearest);
  return true;
}

// A diagonal pattern that moves one pixel a frame, so every frame differs.
void FillFrame(Baseline& b, int frame) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) b.frame[y * kWidth + x] = b.palette[(x + y + frame) & 0xFF];
  }
}

void PresentWithRenderer(Baseline& b) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(b.renderer, &w, &h);
  const frontends::Rect r = frontends::AspectRect(w, h);
  const frontends::Size size = frontends::ScaledSize(kWidth, kHeight, r, 0);
  int tw = 0, th = 0;
  if (b.target) SDL_QueryTexture(b.target, nullptr, nullptr, &tw, &th);
  if (!b.target || tw != size.w || th != size.h) {
    if (b.target) SDL_DestroyTexture(b.target);
    b.target = SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, size.w, size.h);
    if (!b.target) return;
    SDL_SetTextureScaleMode(b.target, SDL_ScaleModeLinear);
  }
  SDL_UpdateTexture(b.texture, nullptr, b.frame.data(), kWidth * 4);
  SDL_SetRenderTarget(b.renderer, b.target);
  SDL_RenderCopy(b.renderer, b.texture, nullptr, nullptr);
  SDL_SetRenderTarget(b.renderer, nullptr);
  const SDL_Rect dest{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(b.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(b.renderer);
  SDL_RenderCopy(b.renderer, b.target, nullptr, &dest);
  SDL_RenderPresent(b.renderer);
}

void PresentOnSurface(Baseline& b) {
  SDL_Surface* surface = SDL_GetWindowSurface(b.window);
  if (!surface || surface->format->BytesPerPixel != 4) return;
  if (surface->w != b.surface_w || surface->h != b.surface_h) {
    b.surface_w = surface->w;
    b.surface_h = surface->h;
    b.dest = frontends::AspectRect(surface->w, surface->h);
    const frontends::Size size = frontends::ScaledSize(kWidth, kHeight, b.dest, 0);
    b.xs = frontends::SharpAxis(kWidth, size.w / kWidth, b.dest.w);
    b.ys = frontends::SharpAxis(kHeight, size.h / kHeight, b.dest.h);
    SDL_FillRect(surface, nullptr, 0);
  }
  const int pitch = surface->pitch / 4;
  auto* origin = static_cast<uint32_t*>(surface->pixels) + b.dest.y * pitch + b.dest.x;
  frontends::ScaleSharp(b.frame.data(), kWidth, kHeight, b.xs, b.ys, {0, 0, b.dest.w, b.dest.h}, origin, pitch);
  SDL_UpdateWindowSurface(b.window);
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
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "surface" && mode != "renderer") {
    std::fprintf(stderr, "usage: sdl_baseline surface|renderer [seconds] [frames per second]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const double rate_hz = argc > 3 ? std::atof(argv[3]) : 70.0;
  Baseline b;
  b.use_renderer = mode == "renderer";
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
    if (b.use_renderer) {
      PresentWithRenderer(b);
    } else {
      PresentOnSurface(b);
    }
  }
  std::printf("%d frames of %dx%d\n", frame, kWidth, kHeight);
  SDL_Quit();
  return 0;
}
