// The window front end (SDL2). The picture goes the way Chocolate Doom's i_video.c
// takes it: the mode's memory through the DAC into a small streaming texture,
// a whole-factor nearest-neighbour upscale into a target texture, then a linear
// scale to a centred 4:3 rectangle of the window. Without a GPU (an X server
// without direct rendering, SDL's software renderer, Mesa's llvmpipe) the same two
// stages are computed here, straight into the window surface, and only the pixels
// that changed are sent; no OpenGL context or renderer is made then, which saves
// most of the process's memory and threads. A refresh whose picture did not change
// draws and presents nothing.
//
// Pacing: when the display runs at 50-75 Hz and presenting really waits for its
// vertical blank, the retrace the program waits for is that blank (HostVsync) and
// every frame is shown once; otherwise the clock runs at 70 Hz and each refresh
// presents the newest frame.
#include <SDL.h>
#include <SDL_opengl.h>
// On Windows SDL_opengl.h brings in windows.h, whose macros of these names would
// rename the functions below.
#undef CreateWindow
#undef DrawText

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frontends/display_probe.h"
#include "frontends/frontends.h"
#include "frontends/window/window_icon.h"
#include "frontends/window/window_keys.h"
#include "frontends/window/window_screenshot.h"
#include "frontends/window/window_x11.h"
#include "frontends/argb_scanout.h"
#include "frontends/render.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/host_os.h"

namespace frontends {
namespace {

constexpr char kTitle[] = "pcxview";
// The window's class (X11 WM_CLASS, Wayland app id), which docks match with the
// desktop entry's StartupWMClass; SDL would take the program's name, pcxview-window.
constexpr char kWindowClass[] = "pcxview";
constexpr int kMinWindowWidth = 320;
constexpr int kMinWindowHeight = 240;
constexpr int kVsyncMinHz = 50;
constexpr int kVsyncMaxHz = 75;
constexpr int kVsyncProbeFrames = 6;
// A present that waits for the blank takes about a period; much less means the
// driver only claims vsync (a hidden window, a virtual X server).
constexpr double kVsyncProbeLow = 0.7;
constexpr double kVsyncProbeHigh = 1.4;
// Names in GL_RENDERER of the Mesa rasterizers that run on the CPU.
constexpr const char* kSoftwareRasterizers[] = {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"};
// How long the title says where a screenshot went.
constexpr auto kNoticeDuration = std::chrono::seconds(4);

using SteadyClock = std::chrono::steady_clock;

// What the picture in `pixels` was made from, to tell whether a refresh changed it.
struct ShownPicture {
  uint8_t mode = 0xFF;
  ShownGraphics graphics;
  bool text_valid = false;
  TextView text;
};

struct WindowState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // The mode's picture at its own size, in our memory.
  std::vector<uint32_t> pixels;
  int source_width = 0;
  int source_height = 0;
  // The renderer (a GPU): `source` (streaming, nearest) is drawn into `scaled`
  // (a render target, linear), which is drawn to the window.
  SDL_Texture* source = nullptr;
  SDL_Texture* scaled = nullptr;
  int scaled_width = 0;
  int scaled_height = 0;
  bool scaled_stale = true;  // `scaled` must be made again from `pixels`
  int max_texture_size = 0;
  // No GPU: both stages are done here into the window surface (or into `canvas`,
  // the window's size, when the surface is not 32-bit RGB) and only the pixels
  // that changed are sent.
  bool use_surface = false;
  std::vector<uint32_t> canvas;
  int canvas_width = 0;
  int canvas_height = 0;
  int canvas_source_width = 0;
  Rect canvas_dest;
  AxisMap xs, ys;
  bool vsync = false;
  // Fullscreen: as shown, and as the keys last asked. Toggles only flip the wish;
  // one change at a time is made towards it, so toggles never queue up behind
  // each other, however fast they come.
  bool fullscreen = false;
  bool fullscreen_wanted = false;
  // Without a window manager the X window is placed by us: the change is done
  // when SDL reports the new size (or after a while, when the size stays).
  bool placing = false;
  SteadyClock::time_point placing_since{};
  SDL_Rect windowed{};  // before fullscreen
  bool cursor_hidden = false;
  platform::ClockKind clock = platform::ClockKind::RealTime;
  double refresh_hz = platform::kVgaRefreshHz;
  uint64_t refresh_index = 0;
  bool needs_redraw = true;      // exposed, resized, or textures lost
  bool present_pending = false;  // HostVsync: composed, waiting for the blank
  SteadyClock::time_point last_blank{};
  ShownPicture shown;
  KeyboardState keys;
  bool screenshot_pending = false;  // Ctrl+F5 was pressed: taken at the next refresh
  std::string title_notice;         // where the last screenshot went, for a while
  SteadyClock::time_point notice_until{};
};

WindowState g_window;

// --- The mode's picture ----------------------------------------------------------

void SetSourceSize(int width, int height) {
  g_window.source_width = width;
  g_window.source_height = height;
  g_window.pixels.assign(static_cast<size_t>(width) * height, 0);
}

// The source pixels that changed since the last refresh; empty when none did.
Rect UpdateGraphics(bool force) {
  if (!UpdateShownGraphics(g_window.shown.graphics, force, g_window.pixels.data(), kGraphicsWidth)) return {};
  return {0, 0, kGraphicsWidth, kGraphicsHeight};
}

Rect UpdateText(bool force) {
  ShownPicture& shown = g_window.shown;
  const TextView view = MakeTextView(platform::TextCells(), platform::CursorLocation(), platform::CursorStartLine(),
                                     platform::CursorEndLine(), g_window.refresh_index);
  if (!force && shown.text_valid && view == shown.text) return {};
  const Rect damage = force || !shown.text_valid ? Rect{0, 0, kTextWidth, kTextHeight} : TextDamage(shown.text, view);
  shown.text = view;
  shown.text_valid = true;
  DrawText(view, g_window.pixels.data(), kTextWidth, &damage);
  return damage;
}

Rect UpdatePixels() {
  const uint8_t mode = platform::CurrentVideoMode();
  const bool mode_changed = mode != g_window.shown.mode;
  g_window.shown.mode = mode;
  const bool graphics = mode == platform::kModeGraphics320x200;
  if (mode_changed) SetSourceSize(graphics ? kGraphicsWidth : kTextWidth, graphics ? kGraphicsHeight : kTextHeight);
  return graphics ? UpdateGraphics(mode_changed) : UpdateText(mode_changed);
}

// --- Composition -------------------------------------------------------------

void DestroyTexture(SDL_Texture*& texture) {
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
}

void DestroyTextures() {
  DestroyTexture(g_window.source);
  DestroyTexture(g_window.scaled);
  g_window.scaled_width = g_window.scaled_height = 0;
  g_window.scaled_stale = true;
}

SDL_Texture* CreateTexture(int access, int width, int height, SDL_ScaleMode scale_mode) {
  SDL_Texture* texture = SDL_CreateTexture(g_window.renderer, SDL_PIXELFORMAT_ARGB8888, access, width, height);
  if (texture) SDL_SetTextureScaleMode(texture, scale_mode);
  return texture;
}

template <typename Fill>
bool FillTexture(SDL_Texture* texture, Fill fill) {
  void* pixels = nullptr;
  int pitch_bytes = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch_bytes) != 0) return false;
  fill(static_cast<uint32_t*>(pixels), pitch_bytes / static_cast<int>(sizeof(uint32_t)));
  SDL_UnlockTexture(texture);
  return true;
}

// Textures for this source size and destination; false when they cannot be had.
bool EnsureTextures(const Rect& dest) {
  const int w = g_window.source_width, h = g_window.source_height;
  const Size size = ScaledSize(w, h, dest, g_window.max_texture_size);
  if (g_window.source && g_window.scaled && size.w == g_window.scaled_width && size.h == g_window.scaled_height) {
    return true;
  }
  DestroyTextures();
  g_window.source = CreateTexture(SDL_TEXTUREACCESS_STREAMING, w, h, SDL_ScaleModeNearest);
  if (!g_window.source) return false;
  g_window.scaled = CreateTexture(SDL_TEXTUREACCESS_TARGET, size.w, size.h, SDL_ScaleModeLinear);
  if (!g_window.scaled) return false;
  g_window.scaled_width = size.w;
  g_window.scaled_height = size.h;
  return true;
}

// The whole-factor nearest-neighbour stage, from `pixels` into `scaled`.
bool MakeScaled() {
  const int w = g_window.source_width, h = g_window.source_height;
  const bool filled = FillTexture(g_window.source, [&](uint32_t* out, int pitch) {
    for (int y = 0; y < h; ++y) std::memcpy(out + y * pitch, &g_window.pixels[static_cast<size_t>(y) * w], w * 4);
  });
  if (!filled || SDL_SetRenderTarget(g_window.renderer, g_window.scaled) != 0) return false;
  SDL_RenderCopy(g_window.renderer, g_window.source, nullptr, nullptr);
  SDL_SetRenderTarget(g_window.renderer, nullptr);
  return true;
}

// Draws the picture into the window's back buffer; false when there is nothing
// to draw on (a minimised window) or the textures cannot be had.
bool ComposeWithRenderer(bool picture_changed) {
  int out_width = 0, out_height = 0;
  if (SDL_GetRendererOutputSize(g_window.renderer, &out_width, &out_height) != 0) return false;
  const Rect dest = AspectRect(out_width, out_height);
  if (dest.w <= 0 || dest.h <= 0) return false;
  const int old_width = g_window.scaled_width, old_height = g_window.scaled_height;
  if (!EnsureTextures(dest)) return false;
  const bool resized = old_width != g_window.scaled_width || old_height != g_window.scaled_height;
  if (picture_changed || resized || g_window.scaled_stale) {
    if (!MakeScaled()) return false;
    g_window.scaled_stale = false;
  }
  const SDL_Rect dest_rect{dest.x, dest.y, dest.w, dest.h};
  SDL_SetRenderDrawColor(g_window.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(g_window.renderer);
  SDL_RenderCopy(g_window.renderer, g_window.scaled, nullptr, &dest_rect);
  return true;
}

// The layout for this window size and source: both maps, and the canvas with its
// black bars when one is used. True when it was laid out anew (everything must be
// drawn).
bool LayOutCanvas(int width, int height, bool with_canvas) {
  WindowState& g = g_window;
  if (width == g.canvas_width && height == g.canvas_height && g.source_width == g.canvas_source_width &&
      with_canvas == !g.canvas.empty()) {
    return false;
  }
  if (with_canvas) {
    g.canvas.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  } else {
    g.canvas = {};
  }
  g.canvas_width = width;
  g.canvas_height = height;
  g.canvas_source_width = g.source_width;
  g.canvas_dest = AspectRect(width, height);
  const Size scaled = ScaledSize(g.source_width, g.source_height, g.canvas_dest, 0);
  g.xs = SharpAxis(g.source_width, scaled.w / g.source_width, g.canvas_dest.w);
  g.ys = SharpAxis(g.source_height, scaled.h / g.source_height, g.canvas_dest.h);
  return true;
}

// Black bars around the picture on a 32-bit surface.
void ClearBars(SDL_Surface* surface, const Rect& dest) {
  const SDL_Rect bars[] = {{0, 0, surface->w, dest.y},
                           {0, dest.y + dest.h, surface->w, surface->h - dest.y - dest.h},
                           {0, dest.y, dest.x, dest.h},
                           {dest.x + dest.w, dest.y, surface->w - dest.x - dest.w, dest.h}};
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0));
  }
}

// Scales the damaged part onto the window surface and sends it.
bool ComposeOnSurface(const Rect& damage) {
  WindowState& g = g_window;
  SDL_Surface* surface = SDL_GetWindowSurface(g.window);
  if (!surface || surface->w <= 0 || surface->h <= 0) return false;
  // Our pixels are ARGB8888; an XRGB surface (X11's usual) takes them as they are.
  const bool direct = (surface->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                       surface->format->format == SDL_PIXELFORMAT_RGB888) &&
                      surface->pitch % 4 == 0;
  const bool whole = LayOutCanvas(surface->w, surface->h, !direct) || g.needs_redraw;
  const Rect& dest = g.canvas_dest;
  if (dest.w <= 0 || dest.h <= 0) return false;
  const Rect region = whole ? Rect{0, 0, dest.w, dest.h} : DestDamage(damage, g.source_width, g.source_height, dest);
  if (region.w <= 0 || region.h <= 0) return true;
  if (direct) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const int pitch = surface->pitch / 4;
    auto* origin = static_cast<uint32_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(dest.y) * pitch + dest.x;
    ScaleSharp(g.pixels.data(), g.source_width, g.source_height, g.xs, g.ys, region, origin, pitch);
    if (whole) ClearBars(surface, dest);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    const SDL_Rect out = whole ? SDL_Rect{0, 0, surface->w, surface->h}
                               : SDL_Rect{dest.x + region.x, dest.y + region.y, region.w, region.h};
    return SDL_UpdateWindowSurfaceRects(g.window, &out, 1) == 0;
  }
  ScaleSharp(g.pixels.data(), g.source_width, g.source_height, g.xs, g.ys, region,
             g.canvas.data() + static_cast<std::ptrdiff_t>(dest.y) * g.canvas_width + dest.x, g.canvas_width);
  const SDL_Rect out = whole ? SDL_Rect{0, 0, surface->w, surface->h}
                             : SDL_Rect{dest.x + region.x, dest.y + region.y, region.w, region.h};
  const uint32_t* from = g.canvas.data() + static_cast<std::ptrdiff_t>(out.y) * g.canvas_width + out.x;
  auto* to = static_cast<uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(out.y) * surface->pitch +
             out.x * surface->format->BytesPerPixel;
  if (SDL_ConvertPixels(out.w, out.h, SDL_PIXELFORMAT_ARGB8888, from, g.canvas_width * 4, surface->format->format, to,
                        surface->pitch) != 0) {
    return false;
  }
  return SDL_UpdateWindowSurfaceRects(g.window, &out, 1) == 0;
}

void PresentPending() {
  if (!g_window.present_pending || !g_window.renderer) return;
  g_window.present_pending = false;
  SDL_RenderPresent(g_window.renderer);
}

// --- Events ------------------------------------------------------------------

void QueueKeys(const std::vector<BiosKey>& keys) {
  for (const BiosKey& key : keys) platform::PushKey(key.character, key.scan_code);
}

// A placement the server did not report (the size was already that) is taken as
// done after this.
constexpr auto kPlacingTimeout = std::chrono::milliseconds(200);

// Fullscreen through SDL, whose window manager carries it out.
bool ChangeFullscreenThroughSdl(bool on) {
  WindowState& g = g_window;
  if (SDL_SetWindowFullscreen(g.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  // SDL 2.26 keeps the desktop's size as the window's after leaving fullscreen:
  // tell it again.
  if (!on && g.windowed.w > 0) SDL_SetWindowSize(g.window, g.windowed.w, g.windowed.h);
  return true;
}

// Without a window manager: the X window covers its display, as a manager would
// make it, and goes back where it was.
bool ChangeFullscreenInPlace(bool on) {
  WindowState& g = g_window;
  SDL_Rect bounds{};
  if (on && SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(g.window)), &bounds) != 0) return false;
  const SDL_Rect& to = on ? bounds : g.windowed;
  PlaceXWindow(g.window, to.x, to.y, to.w, to.h, on);
  g.placing = true;
  g.placing_since = SteadyClock::now();
  return true;
}

// Makes one change towards the wished state, unless one is still under way.
void ApplyFullscreen() {
  WindowState& g = g_window;
  if (g.placing && SteadyClock::now() - g.placing_since < kPlacingTimeout) return;
  g.placing = false;
  if (g.fullscreen_wanted == g.fullscreen) return;
  const bool on = g.fullscreen_wanted;
  if (on) {
    SDL_GetWindowPosition(g.window, &g.windowed.x, &g.windowed.y);
    SDL_GetWindowSize(g.window, &g.windowed.w, &g.windowed.h);
  }
  const bool done = FullscreenIsManaged(g.window) ? ChangeFullscreenThroughSdl(on) : ChangeFullscreenInPlace(on);
  // A change that failed is not tried again until the next toggle asks.
  if (done) {
    g.fullscreen = on;
    g.needs_redraw = true;
  } else {
    g.fullscreen_wanted = g.fullscreen;
  }
}

void HandleKeyDown(const SDL_KeyboardEvent& key) {
  const KeyDownEvent event{key.keysym.scancode, key.keysym.sym, key.keysym.mod, key.repeat != 0};
  const KeyOutcome outcome = OnKeyDown(g_window.keys, event);
  if (outcome.toggle_fullscreen) g_window.fullscreen_wanted = !g_window.fullscreen_wanted;
  if (outcome.screenshot) g_window.screenshot_pending = true;
  QueueKeys(outcome.keys);
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: platform::RequestClose(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      g_window.placing = false;
      g_window.needs_redraw = true;
      break;
    default: break;
  }
}

void HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: platform::RequestClose(); break;
    case SDL_SYSWMEVENT:
      NoteXEvent(event.syswm.msg);
      if (XWindowLost()) platform::RequestClose();
      break;
    case SDL_WINDOWEVENT: HandleWindowEvent(event.window); break;
    case SDL_KEYDOWN: HandleKeyDown(event.key); break;
    case SDL_KEYUP: QueueKeys(OnKeyUp(g_window.keys, event.key.keysym.scancode)); break;
    case SDL_TEXTINPUT: QueueKeys(OnTextInput(g_window.keys, event.text.text)); break;
    case SDL_RENDER_TARGETS_RESET:
      g_window.scaled_stale = true;
      g_window.needs_redraw = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DestroyTextures();
      g_window.needs_redraw = true;
      break;
    default: break;
  }
}

void DrainEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
}

// Waits up to timeout_ms for events and handles all that came: the one that ended
// the wait too. Every wait for events goes through here.
void HandleEventsFor(int timeout_ms) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms)) {
    HandleEvent(event);
    DrainEvents();
  }
}

// Sleeps until `until`, handling events as they come; never spins.
void WaitUntil(SteadyClock::time_point until) {
  for (;;) {
    const auto now = SteadyClock::now();
    if (now >= until) return;
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (left_ms < 1) {
      std::this_thread::sleep_for(until - now);
    } else {
      HandleEventsFor(static_cast<int>(left_ms));
    }
  }
}

SteadyClock::duration Period() {
  return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / g_window.refresh_hz));
}

// --- Host table ----------------------------------------------------------------

// What this refresh shows, at the program's own resolution (the headless shot's
// pixels), into the pictures folder. A failure is said and the program goes on.
void TakeScreenshot() {
  WindowState& g = g_window;
  g.screenshot_pending = false;
  // In the text mode, the blink phase on show: the cursor's when it shows.
  const TextView& text = g.shown.text;
  const RgbImage image = RenderDisplay(text.cursor.shown ? text.cursor_phase_on : text.blink_phase_on);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  platform::os::LocalTime(now, local);
  const SavedShot saved = SaveScreenshot(image, ScreenshotFolder(), local);
  const std::string path = Printable(saved.path);
  g.title_notice = saved.ok ? "screenshot saved to " + path
                            : "cannot save the screenshot " + path + ": " + Printable(saved.error);
  g.notice_until = SteadyClock::now() + kNoticeDuration;
  std::fprintf(stderr, "pcxview: window: %s\n", g.title_notice.c_str());
}

// The pointer is hidden over a fullscreen picture or help page (graphics mode),
// as DOSBox does; the prompt and reports keep it.
void UpdateCursor() {
  const bool hide = g_window.fullscreen && platform::CurrentVideoMode() == platform::kModeGraphics320x200;
  if (hide == g_window.cursor_hidden) return;
  g_window.cursor_hidden = hide;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void Refresh() {
  ++g_window.refresh_index;
  // Destroyed by another client: it ends as a closed window does, drawing nothing.
  if (XWindowLost()) {
    platform::RequestClose();
    return;
  }
  ApplyFullscreen();
  if (!g_window.title_notice.empty() && SteadyClock::now() >= g_window.notice_until) g_window.title_notice.clear();
  UpdateWindowTitle(g_window.window, g_window.title_notice);
  UpdateCursor();
  const Rect damage = UpdatePixels();
  if (g_window.screenshot_pending) TakeScreenshot();
  const bool changed = damage.w > 0 && damage.h > 0;
  if (!changed && !g_window.needs_redraw) return;
  if (g_window.use_surface) {
    if (ComposeOnSurface(damage)) g_window.needs_redraw = false;
    return;
  }
  if (!ComposeWithRenderer(changed)) {
    g_window.scaled_stale = true;
    return;
  }
  g_window.needs_redraw = false;
  // HostVsync presents at the next blank (WaitVsync), or before the next wait for
  // events when the program waits for a key instead (Pump).
  g_window.present_pending = true;
  if (g_window.clock != platform::ClockKind::HostVsync) PresentPending();
}

void Pump(int32_t timeout_ms) {
  PresentPending();
  HandleEventsFor(std::max<int32_t>(timeout_ms, 0));
}

bool WaitVsync() {
  DrainEvents();
  const auto period = Period();
  if (g_window.present_pending) {
    PresentPending();
  } else {
    WaitUntil(g_window.last_blank + period);
  }
  if (SteadyClock::now() < g_window.last_blank + period / 2) WaitUntil(g_window.last_blank + period);
  g_window.last_blank = SteadyClock::now();
  return true;
}

const platform::Host kHost{&Refresh, &Pump, &WaitVsync};

// --- Set-up ----------------------------------------------------------------------

bool CreateWindow(bool for_opengl, std::string& why_not) {
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) usable = {0, 0, mode.w, mode.h};
  }
  const int scale = WindowScale(usable.w, usable.h);
  const int w = kMinWindowWidth * scale, h = kMinWindowHeight * scale;
  constexpr Uint32 kFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  // For the renderer made for OpenGL at once, so that SDL need not make it again.
  if (for_opengl) {
    g_window.window =
        SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, kFlags | SDL_WINDOW_OPENGL);
  }
  if (!g_window.window) {
    g_window.window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, kFlags);
  }
  if (!g_window.window) {
    why_not = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(g_window.window, kMinWindowWidth, kMinWindowHeight);
  SetWindowIcon(g_window.window);
  return true;
}

// A renderer without a GPU behind it (SDL's own, or OpenGL on a software
// rasterizer such as llvmpipe) pays for every pixel of every present: scaling on
// our side and sending only what changed to the window surface costs far less.
bool DrawsInSoftware(const SDL_RendererInfo& info) {
  const std::string_view name = info.name ? info.name : "";
  if (name == "software") return true;
  if (!name.starts_with("opengl")) return false;
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const auto* gl_renderer = get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER)) : nullptr;
  if (!gl_renderer) return false;
  const std::string_view gl(gl_renderer);
  for (const char* soft : kSoftwareRasterizers) {
    if (gl.find(soft) != std::string_view::npos) return true;
  }
  return false;
}

std::string Scaling() {
  const char* forced = std::getenv("PCXVIEW_SCALING");
  return forced ? forced : "";
}

// Whether to try the renderer, decided before anything of OpenGL is loaded:
// PCXVIEW_SCALING=renderer|surface (a test aid) forces it; under X only a server
// that gives direct rendering has a GPU to offer. Wayland and the console have no
// window surface of their own (SDL makes one through a renderer anyway).
bool RendererWanted() {
  const std::string scaling = Scaling();
  if (scaling == "surface" || scaling == "renderer") return scaling == "renderer";
  const char* driver = SDL_GetCurrentVideoDriver();
  return !driver || std::string_view(driver) != "x11" || XServerHasDirectRendering();
}

// Whether the renderer that was made is worth keeping: it must draw into
// textures and, unless forced, not on the CPU.
bool KeepsRenderer(const SDL_RendererInfo& info) {
  if (!(info.flags & SDL_RENDERER_TARGETTEXTURE)) return false;
  return Scaling() == "renderer" || !DrawsInSoftware(info);
}

// The renderer when a GPU draws, else the window surface (also when the renderer
// cannot be had, or was forced but cannot draw into textures).
bool CreateRenderer(bool wanted, std::string& why_not) {
  WindowState& g = g_window;
  if (wanted) {
    g.renderer = SDL_CreateRenderer(g.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!g.renderer) g.renderer = SDL_CreateRenderer(g.window, -1, 0);
    SDL_RendererInfo info;
    if (g.renderer && SDL_GetRendererInfo(g.renderer, &info) == 0 && KeepsRenderer(info)) {
      g.vsync = info.flags & SDL_RENDERER_PRESENTVSYNC;
      g.max_texture_size = std::min(info.max_texture_width, info.max_texture_height);
      return true;
    }
  }
  if (g.renderer) SDL_DestroyRenderer(g.renderer);
  g.renderer = nullptr;
  g.use_surface = true;
  if (SDL_GetWindowSurface(g.window)) return true;
  why_not = SDL_GetError();
  return false;
}

// Presents a few black frames; true when they came one display period apart.
bool PresentWaitsForBlank(int display_hz) {
  std::vector<double> intervals;
  auto last = SteadyClock::now();
  for (int i = 0; i < kVsyncProbeFrames; ++i) {
    SDL_SetRenderDrawColor(g_window.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(g_window.renderer);
    SDL_RenderPresent(g_window.renderer);
    const auto now = SteadyClock::now();
    if (i > 0) intervals.push_back(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  std::sort(intervals.begin(), intervals.end());
  const double median_s = intervals[intervals.size() / 2];
  const double period_s = 1.0 / display_hz;
  return median_s > kVsyncProbeLow * period_s && median_s < kVsyncProbeHigh * period_s;
}

int DisplayRefreshHz() {
  SDL_DisplayMode mode;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(g_window.window));
  return SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
}

// PCXVIEW_PACING=vsync|timer (a test aid) forces the choice.
void ChoosePacing() {
  const int display_hz = DisplayRefreshHz();
  const char* forced = std::getenv("PCXVIEW_PACING");
  const std::string pacing = forced ? forced : "";
  const bool rate_fits = display_hz >= kVsyncMinHz && display_hz <= kVsyncMaxHz;
  bool host_vsync = g_window.renderer && g_window.vsync && rate_fits && pacing != "timer" &&
                    PresentWaitsForBlank(display_hz);
  if (pacing == "vsync") host_vsync = true;
  g_window.clock = host_vsync ? platform::ClockKind::HostVsync : platform::ClockKind::RealTime;
  g_window.refresh_hz = host_vsync && rate_fits ? display_hz : platform::kVgaRefreshHz;
  // On the timer, a present may wait for the blank only if that never costs a
  // whole refresh of ours.
  if (g_window.renderer && !host_vsync && g_window.vsync && display_hz < platform::kVgaRefreshHz) {
    SDL_RenderSetVSync(g_window.renderer, 0);
    g_window.vsync = false;
  }
}

void Shutdown() {
  // A window another client destroyed cannot be taken down through SDL 2.26: it
  // hides the window first and waits for an unmapping that, under a window
  // manager, never comes. Nothing of it outlives the process: the connection
  // closes as the process ends.
  if (XWindowLost()) {
    g_window.renderer = nullptr;
    g_window.window = nullptr;
    return;
  }
  void* x_display = XDisplayOf(g_window.window);
  DestroyTextures();
  if (g_window.renderer) SDL_DestroyRenderer(g_window.renderer);
  if (g_window.window) SDL_DestroyWindow(g_window.window);
  g_window.renderer = nullptr;
  g_window.window = nullptr;
  // Errors about the destroyed window are best met now, on the main connection;
  // SDL's second connection (its wake-ups) reports them as SDL_Quit closes it,
  // under the handler SDL found at start: ours.
  SyncWithXServer(x_display);
  SDL_Quit();
}

bool Open(std::string& why_not) {
  g_window = {};
  // Started by pcxview, which asked already; started by hand, it asks itself.
  if (!TakeDisplayProbe() && !DisplayReachable(why_not)) return false;
  // Signals keep their usual meaning; the close button is the way to end politely.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A window surface is only used without a GPU: then it must not be emulated
  // through the (software) GPU renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SDL 2.26 reads the class from its environment; a class set by the user stays.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClass, 0);
#ifdef SDL_HINT_APP_ID
  SDL_SetHint(SDL_HINT_APP_ID, kWindowClass);
#endif
  InstallXHandlers();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    why_not = SDL_GetError();
    SDL_Quit();
    return false;
  }
  // SDL falls back to these when no other driver starts: a window nobody sees.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && IsInvisibleVideoDriver(driver)) {
    why_not = std::string("no display (SDL found only its ") + driver + " video driver)";
    SDL_Quit();
    return false;
  }
  const bool renderer_wanted = RendererWanted();
  if (!CreateWindow(renderer_wanted, why_not) || !CreateRenderer(renderer_wanted, why_not)) {
    Shutdown();
    return false;
  }
  // Its X window, as the renderer left it (SDL may have made it again for OpenGL).
  WatchXWindow(g_window.window);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  ChoosePacing();
  g_window.last_blank = SteadyClock::now();
  SDL_StartTextInput();
  return true;
}

const platform::Host* HostTable() { return &kHost; }
platform::ClockKind Clock() { return g_window.clock; }
double ClockRefreshHz() { return g_window.refresh_hz; }
// After a report (a non-zero exit) the window keeps the final text screen, as
// the DOS screen kept it, until a key or the close button; the window's own keys
// (fullscreen) still work meanwhile.
void ShowUntilKey() {
  platform::ClearKeys();
  g_window.needs_redraw = true;
  const auto period = Period();
  auto due = SteadyClock::now();
  while (!platform::CloseRequested() && platform::KeysWaiting() == 0 && !XWindowLost()) {
    Refresh();
    PresentPending();
    // A late wake-up (the process stopped, a slow event) is not made up for by
    // a burst of refreshes.
    due = std::max(due + period, SteadyClock::now());
    WaitUntil(due);
  }
}

void Close(int exit_code) {
  if (exit_code != 0 && g_window.window && !XWindowLost()) {
    KeepExitCodeIfServerGoes(exit_code);
    ShowUntilKey();
  }
  Shutdown();
}

}  // namespace

const FrontEnd kWindow{"window", &Open, &HostTable, &Clock, &Close, true, &ClockRefreshHz};

}  // namespace frontends
