// The web front end: the virtual PC in a page, compiled to WebAssembly. The page
// (web/pcxview.js) owns the canvas and the keyboard; this side turns the display
// state into RGBA pixels and the page's key events into BIOS pairs.
//
// The program blocks (retrace polling, waiting for a key) and a page must not:
// the blocking points are host hooks that await a promise of the page (Asyncify
// unwinds the program's stack to the browser and rewinds it when the promise
// settles). When the page's animation frames come at 50-75 Hz the retrace the
// program waits for is the next requestAnimationFrame (HostVsync), so every frame
// the program presents is shown once; otherwise the clock runs at the VGA's 70 Hz
// and each animation frame shows the newest picture.
#include <emscripten.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/web/web_keys.h"
#include "frontends/argb_scanout.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

// The page's side, reached through the module object it made (Module.page).
EM_ASYNC_JS(void, pcxview_web_wait_frame, (), { await Module.page.waitFrame(); });
EM_ASYNC_JS(void, pcxview_web_wait_input, (int timeout_ms), { await Module.page.waitInput(timeout_ms); });
EM_ASYNC_JS(void, pcxview_web_sleep, (int microseconds), { await Module.page.sleep(microseconds); });
// The whole picture's pixels, of which only the rectangle x, y, w, h changed.
EM_JS(void, pcxview_web_present, (const uint8_t* rgba, int width, int height, int x, int y, int w, int h), {
  Module.page.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, x, y, w, h);
});
// The final text cells go with the exit code, for the page to keep.
EM_JS(void, pcxview_web_ended, (int exit_code, const uint8_t* cells, int size), {
  Module.page.ended(exit_code, HEAPU8.slice(cells, cells + size));
});
// The name of the picture the program shows, as the host spells it (UTF-8).
EM_JS(void, pcxview_web_picture, (const char* name), { Module.page.picture(UTF8ToString(name)); });
// A run that has ended waits for good; the page starts a new one in its place.
EM_ASYNC_JS(void, pcxview_web_wait_forever, (), { await new Promise(() => {}); });
// The display's refresh rate as the page measures it from its animation frames:
// -1 until it is known, 0 when animation frames do not come (a hidden tab).
EM_JS(double, pcxview_web_refresh_hz, (), { return Module.page.refreshHz(); });
// Until the next multiple of the period on the page's clock.
EM_ASYNC_JS(void, pcxview_web_wait_tick, (double period_ms), { await Module.page.waitTick(period_ms); });
// The next key event the page queued: its flags (bit 0 key up, then shift, ctrl,
// alt, meta, AltGraph, NumLock), key and code written as UTF-8; -1 when none.
EM_JS(int, pcxview_web_take_event, (char* key, int key_size, char* code, int code_size), {
  const e = Module.page.takeKeyEvent();
  if (!e) return -1;
  stringToUTF8(e.key, key, key_size);
  stringToUTF8(e.code, code, code_size);
  return e.flags;
});

namespace frontends {
namespace {

constexpr double kVsyncMinHz = 50;
constexpr double kVsyncMaxHz = 75;

struct WebState {
  uint64_t refresh_index = 0;
  uint8_t mode = 0xFF;
  ShownGraphics graphics;
  bool text_valid = false;
  TextView text;
  std::vector<uint32_t> pixels;  // RGBA bytes, as a canvas takes them
  int width = 0;
  int height = 0;
  bool presented = false;  // a picture has gone to the page
  // The retrace began with an animation frame and has not ended yet.
  bool in_frame_retrace = false;
  // The animation frame that ended the retrace came, and stands for the next
  // retrace's start.
  bool frame_waiting = false;
  WebKeyboard keys;
};

WebState g_web;

// ARGB8888 (what the shared scan-out makes) to the canvas's byte order R, G, B, A.
constexpr uint32_t ToRgba(uint32_t argb) {
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

void SetSize(int width, int height) {
  g_web.width = width;
  g_web.height = height;
  g_web.pixels.assign(static_cast<size_t>(width) * height, 0);
}

bool UpdateGraphics(bool force) {
  return UpdateShownGraphics(g_web.graphics, force, g_web.pixels.data(), kGraphicsWidth, &ToRgba);
}

// Draws the cells that changed since the text last shown; the rectangle they
// cover (whole cells), empty when none did. A blinking cursor is one cell.
Rect UpdateText(bool force, bool final_screen) {
  // The final screen stays as it is: cursor and blinking characters drawn shown.
  const uint64_t phase = final_screen ? 0 : g_web.refresh_index;
  const TextView view = MakeTextView(platform::TextCells(), platform::CursorLocation(), platform::CursorStartLine(),
                                     platform::CursorEndLine(), phase);
  const Rect area = force || !g_web.text_valid ? Rect{0, 0, kTextWidth, kTextHeight} : TextDamage(g_web.text, view);
  if (area.w <= 0 || area.h <= 0) return {};
  g_web.text = view;
  g_web.text_valid = true;
  DrawText(view, g_web.pixels.data(), kTextWidth, &area);
  for (int y = area.y; y < area.y + area.h; ++y) {
    uint32_t* row = g_web.pixels.data() + static_cast<size_t>(y) * kTextWidth;
    for (int x = area.x; x < area.x + area.w; ++x) row[x] = ToRgba(row[x]);
  }
  return area;
}

// Shows the display state when it changed since it was last shown.
void Show(bool final_screen) {
  const uint8_t mode = platform::CurrentVideoMode();
  const bool mode_changed = mode != g_web.mode;
  g_web.mode = mode;
  const bool graphics = mode == platform::kModeGraphics320x200;
  if (mode_changed) {
    SetSize(graphics ? kGraphicsWidth : kTextWidth, graphics ? kGraphicsHeight : kTextHeight);
    g_web.graphics.valid = g_web.text_valid = false;
    if (graphics && !viewer::Viewer.PictureName.empty()) {
      pcxview_web_picture(platform::HostFileName(viewer::Viewer.PictureName).c_str());
    }
  }
  Rect area;
  if (graphics) {
    if (UpdateGraphics(mode_changed)) area = {0, 0, kGraphicsWidth, kGraphicsHeight};
  } else {
    area = UpdateText(mode_changed || final_screen, final_screen);
  }
  if (area.w > 0 && area.h > 0) {
    pcxview_web_present(reinterpret_cast<const uint8_t*>(g_web.pixels.data()), g_web.width, g_web.height, area.x,
                        area.y, area.w, area.h);
    g_web.presented = true;
  }
}

// Moves the page's queued key events into the key queue while it has room: the
// rest wait in the page's queue, so that a burst (a word a phone's keyboard
// corrects, a picture's name tapped under the prompt) is not cut at the 15 keys
// the PC's buffer holds. Each event makes one pair at most.
void DrainEvents() {
  char key[64];
  char code[64];
  while (platform::KeysWaiting() < platform::kKeyQueueCapacity) {
    const int flags = pcxview_web_take_event(key, sizeof key, code, sizeof code);
    if (flags < 0) return;
    std::vector<WebKey> pairs;
    if (flags & 1) {
      pairs = OnWebKeyUp(g_web.keys, code);
    } else {
      const WebKeyEvent event{key,           code,          (flags & 2) != 0,  (flags & 4) != 0, (flags & 8) != 0,
                              (flags & 16) != 0, (flags & 32) != 0, (flags & 64) != 0};
      pairs = OnWebKeyDown(g_web.keys, event).keys;
    }
    for (const WebKey& pair : pairs) platform::PushKey(pair.character, pair.scan_code);
  }
}

// --- Host table ------------------------------------------------------------------

void Refresh() {
  ++g_web.refresh_index;
  Show(false);
}

// Any other wait: the frame that ended a retrace is no retrace's start any more.
void ForgetFrame() { g_web.in_frame_retrace = g_web.frame_waiting = false; }

void Pump(int32_t timeout_ms) {
  ForgetFrame();
  DrainEvents();
  if (platform::KeysWaiting() != 0) return;
  pcxview_web_wait_input(timeout_ms > 0 ? timeout_ms : 0);
  DrainEvents();
}

// Whether the picture shown stays as it is until the program draws again: no
// cursor or character that blinks.
bool PictureIsStill() {
  if (platform::CurrentVideoMode() == platform::kModeGraphics320x200) return true;
  const auto view = [](uint64_t refresh) {
    return MakeTextView(platform::TextCells(), platform::CursorLocation(), platform::CursorStartLine(),
                        platform::CursorEndLine(), refresh);
  };
  const TextView now = view(0);
  return now == view(kCursorBlinkRefreshes) && now == view(kCharacterBlinkRefreshes) &&
         now == view(kCursorBlinkRefreshes + kCharacterBlinkRefreshes);
}

// Refreshes until the picture can change by itself: the next turn of the
// cursor's or the blinking characters' phase (at least 1).
uint64_t RefreshesToNextBlink() {
  const uint64_t index = g_web.refresh_index;
  return std::min(kCursorBlinkRefreshes - index % kCursorBlinkRefreshes,
                  kCharacterBlinkRefreshes - index % kCharacterBlinkRefreshes);
}

// While the program waits for a key the page sleeps until one comes or, when
// something blinks, until the refresh that turns its phase: the refreshes
// between could show nothing new (the prompt would wake the page 70 times a
// second for a cursor that changes 9 times). Those skipped count for the blink.
void WaitKey(int32_t timeout_ms) {
  ForgetFrame();
  DrainEvents();
  if (platform::KeysWaiting() != 0) return;
  if (PictureIsStill()) {
    pcxview_web_wait_input(-1);
  } else {
    const double period_ms = 1000.0 / platform::RefreshHz();
    const uint64_t refreshes = RefreshesToNextBlink();
    const double start = emscripten_get_now();
    pcxview_web_wait_input(std::max(timeout_ms, 0) + static_cast<int>((refreshes - 1) * period_ms));
    const auto passed = static_cast<uint64_t>((emscripten_get_now() - start) / period_ms);
    // The refresh the clock shows on waking is the last of them.
    g_web.refresh_index += std::min(refreshes - 1, passed);
  }
  DrainEvents();
}

// The retrace is the next animation frame while they come at 50-75 Hz (each
// frame is shown once), else the next refresh of the VGA's 70 Hz on the page's
// clock (each animation frame shows the newest). The program does not wait for
// the rate to be measured: until then the animation frames stand for retraces.
// The rate is asked at every retrace, as a loaded start or another display
// changes what the page measures.
bool WaitVsync() {
  DrainEvents();
  const double hz = pcxview_web_refresh_hz();
  const bool vsync = hz < 0 || (hz >= kVsyncMinHz && hz <= kVsyncMaxHz);
  if (vsync) {
    if (!g_web.frame_waiting) pcxview_web_wait_frame();
    g_web.frame_waiting = false;
    g_web.in_frame_retrace = true;
  } else {
    g_web.frame_waiting = false;
    pcxview_web_wait_tick(1000.0 / platform::kVgaRefreshHz);
  }
  DrainEvents();
  return true;
}

// A sleep goes back to the page, which shows what was presented meanwhile at
// its next animation frame. Before the first picture, a short one (the rest of a
// retrace) is waited for here, within the animation frame the retrace began
// with, so that the first picture is shown in that frame rather than the next.
constexpr uint32_t kFirstPictureSpinMaxUs = 2000;

//
// Afterwards the rest of a retrace that began with an animation frame lasts
// until the next one, which also begins the next retrace: one wake of the page
// a frame, in the frame, where a timer for the retrace's end was a task more
// (and the picture shown at its end waited for the next frame all the same).
void Sleep(uint32_t microseconds) {
  const bool retrace_end = g_web.in_frame_retrace && microseconds <= kFirstPictureSpinMaxUs;
  g_web.in_frame_retrace = false;
  if (!g_web.presented && microseconds <= kFirstPictureSpinMaxUs) {
    const double until = emscripten_get_now() + microseconds / 1000.0;
    while (emscripten_get_now() < until) {
    }
  } else if (retrace_end) {
    pcxview_web_wait_frame();
    g_web.frame_waiting = true;
  } else {
    g_web.frame_waiting = false;
    pcxview_web_sleep(static_cast<int>(microseconds));
  }
  DrainEvents();
}

const platform::Host kHost{&Refresh, &Pump, &WaitVsync, &Sleep, &WaitKey};

void Halted(int exit_code);

bool Open(std::string&) {
  g_web = {};
  platform::SetHaltHandler(&Halted);
  return true;
}

const platform::Host* HostTable() { return &kHost; }
platform::ClockKind Clock() { return platform::ClockKind::HostVsync; }
double ClockRefreshHz() { return platform::kVgaRefreshHz; }

void Close(int exit_code) {
  Show(true);
  pcxview_web_ended(exit_code, platform::TextCells(), kTextCells * 2);
}

// The program halted deep in its stack, which nothing unwinds in this build: the
// run ends there, as it would have after returning to main.
void Halted(int exit_code) {
  Close(exit_code);
  for (;;) pcxview_web_wait_forever();
}

}  // namespace

const FrontEnd kWeb{"web", &Open, &HostTable, &Clock, &Close, false, &ClockRefreshHz};

// The page is the display: there is no window to prefer.
bool WindowPreferred() { return false; }

}  // namespace frontends
