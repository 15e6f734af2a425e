#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/bios.h"
#include "platform/host.h"
#include "platform/ports.h"
#include "platform/runtime.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct ClockState {
  ClockKind kind = ClockKind::Virtual;
  double refresh_hz = kVgaRefreshHz;
  uint64_t period_ns = 0;
  uint64_t retrace_ns = 0;
  uint64_t virtual_now_ns = 0;
  SteadyClock::time_point real_start{};
  int last_status = -1;          // the value the previous read of 3DAh returned
  int repeats = 0;               // reads in a row that returned last_status
  int64_t last_refresh = -1;     // index of the last refresh handed to the host
  uint64_t refreshes_shown = 0;
  // HostVsync: the retrace is the span after the host's vertical blank.
  bool vsync_in_retrace = false;
  uint64_t vsync_retrace_end_ns = 0;
};

struct HostState {
  const Host* host = nullptr;
  bool close_requested = false;
};

ClockState g_clock;
HostState g_host;

uint64_t Now() {
  if (g_clock.kind == ClockKind::Virtual) return g_clock.virtual_now_ns;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - g_clock.real_start).count());
}

bool InRetraceAt(uint64_t t) { return t % g_clock.period_ns < g_clock.retrace_ns; }

uint64_t NextTransitionAfter(uint64_t t) {
  const uint64_t phase = t % g_clock.period_ns;
  return phase < g_clock.retrace_ns ? t - phase + g_clock.retrace_ns : t - phase + g_clock.period_ns;
}

uint64_t NextRefreshAfter(uint64_t t) {
  const uint64_t phase = t % g_clock.period_ns;
  return phase < g_clock.retrace_ns ? t - phase + g_clock.retrace_ns
                                    : t - phase + g_clock.period_ns + g_clock.retrace_ns;
}

void ShowRefresh() {
  ++g_clock.refreshes_shown;
  if (g_host.host && g_host.host->refresh) g_host.host->refresh();
}

// Hands the host the newest refresh that has begun by time t (a slow program
// misses refreshes; the host is then called once, for the latest).
void CatchUp(uint64_t t) {
  if (t < g_clock.retrace_ns) return;
  const auto latest = static_cast<int64_t>((t - g_clock.retrace_ns) / g_clock.period_ns);
  if (latest <= g_clock.last_refresh) return;
  g_clock.last_refresh = latest;
  ShowRefresh();
}

void SleepUntil(uint64_t target_ns) {
  if (g_clock.kind == ClockKind::Virtual) {
    g_clock.virtual_now_ns = std::max(g_clock.virtual_now_ns, target_ns);
    return;
  }
  for (;;) {
    HaltIfCloseRequested();
    const uint64_t now = Now();
    if (now >= target_ns) return;
    const uint64_t left_ns = target_ns - now;
    if (g_host.host && g_host.host->pump && left_ns > 2'000'000) {
      g_host.host->pump(static_cast<int32_t>(left_ns / 1'000'000) - 1);
    } else if (g_host.host && g_host.host->sleep) {
      g_host.host->sleep(static_cast<uint32_t>((left_ns + 999) / 1000));
    } else {
      std::this_thread::sleep_for(std::chrono::nanoseconds(left_ns));
    }
  }
}

uint8_t StatusValue(bool retrace) { return retrace ? (kStatusRetrace | kStatusDisplayDisabled) : 0; }

uint8_t ReadStatusTimed() {
  uint64_t t = Now();
  CatchUp(t);
  uint8_t value = StatusValue(InRetraceAt(t));
  // One repeated read is a program looking twice; more are a polling loop.
  if (value == g_clock.last_status && ++g_clock.repeats >= 2) {
    const bool waiting_for_retrace = value == 0;
    SleepUntil(NextTransitionAfter(t));
    HaltIfCloseRequested();
    if (waiting_for_retrace) {
      // Woken for a retrace: report it even when the sleep overshot its short span,
      // and leave the refresh to the next read, after the program has presented.
      return StatusValue(true);
    }
    t = Now();
    CatchUp(t);
    value = StatusValue(InRetraceAt(t));
  }
  return value;
}

uint8_t ReadStatusVsync() {
  const uint64_t t = Now();
  if (g_clock.vsync_in_retrace && t >= g_clock.vsync_retrace_end_ns) {
    g_clock.vsync_in_retrace = false;
    ShowRefresh();
  }
  uint8_t value = StatusValue(g_clock.vsync_in_retrace);
  if (value != g_clock.last_status || ++g_clock.repeats < 2) return value;
  if (g_clock.vsync_in_retrace) {
    SleepUntil(g_clock.vsync_retrace_end_ns);
    g_clock.vsync_in_retrace = false;
    ShowRefresh();
  } else {
    const bool ok = g_host.host && g_host.host->wait_vsync && g_host.host->wait_vsync();
    if (!ok) SleepUntil(Now() + g_clock.period_ns);
    g_clock.vsync_in_retrace = true;
    g_clock.vsync_retrace_end_ns = Now() + g_clock.retrace_ns;
  }
  HaltIfCloseRequested();
  return StatusValue(g_clock.vsync_in_retrace);
}

}  // namespace

void InstallHost(const Host* host) { g_host.host = host; }
const Host* InstalledHost() { return g_host.host; }
void RequestClose() { g_host.close_requested = true; }
bool CloseRequested() { return g_host.close_requested; }

void HaltIfCloseRequested() {
  if (g_host.close_requested) Halt(0);
}

void ResetClock(ClockKind kind, double refresh_hz) {
  g_clock = {};
  g_host.close_requested = false;
  g_clock.kind = kind;
  g_clock.refresh_hz = refresh_hz > 0 ? refresh_hz : kVgaRefreshHz;
  g_clock.period_ns = static_cast<uint64_t>(1e9 / g_clock.refresh_hz);
  g_clock.retrace_ns = g_clock.period_ns / 20;
  // The machine starts just after a retrace, so the first frame a program presents
  // is the picture of the first refresh the host is called for.
  g_clock.virtual_now_ns = g_clock.retrace_ns;
  g_clock.last_refresh = 0;
  g_clock.real_start = SteadyClock::now() - std::chrono::nanoseconds(g_clock.retrace_ns);
}

ClockKind CurrentClockKind() { return g_clock.kind; }
double RefreshHz() { return g_clock.refresh_hz; }
uint64_t ElapsedNs() { return Now(); }
uint64_t RefreshesShown() { return g_clock.refreshes_shown; }

uint8_t ReadInputStatus() {
  const uint8_t value = g_clock.kind == ClockKind::HostVsync ? ReadStatusVsync() : ReadStatusTimed();
  if (value != g_clock.last_status) g_clock.repeats = 0;
  g_clock.last_status = value;
  return value;
}

void WaitUntilKeyOrClose() {
  while (KeysWaiting() == 0) {
    HaltIfCloseRequested();
    if (g_clock.kind == ClockKind::Virtual) {
      // Nothing can type without a host; one that has nothing left asks to close.
      if (!g_host.host) RequestClose();
      HaltIfCloseRequested();
      SleepUntil(NextRefreshAfter(Now()));
      CatchUp(Now());
      continue;
    }
    // Real time: refreshes go on at the clock's rate while the program waits.
    const uint64_t now = Now();
    CatchUp(now);
    const uint64_t next = NextRefreshAfter(now);
    const auto timeout_ms = static_cast<int32_t>((next - now) / 1'000'000) + 1;
    if (g_host.host && g_host.host->wait_key) {
      g_host.host->wait_key(timeout_ms);
    } else if (g_host.host && g_host.host->pump) {
      g_host.host->pump(timeout_ms);
    } else {
      SleepUntil(next);
    }
  }
}

}  // namespace platform
