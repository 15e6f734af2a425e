// The host hooks a front end may fill: which one the clock calls for the
// program's waits on a real-time clock or one paced by the host's vertical blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "graphics/vga.h"
#include "platform/bios.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "support/machine.h"

namespace {

struct Calls {
  int pump = 0;
  int wait_key = 0;
  int sleep = 0;
  int wait_vsync = 0;
  int refresh = 0;
  uint32_t longest_sleep_us = 0;
};
Calls g_calls;

// A clock that keeps asking for blanks without ever seeing one is stopped here,
// as a closed window would stop it, rather than left to hang the test.
constexpr int kRunawayVsyncWaits = 50;
constexpr int kRetraceTries = 20;

void Refresh() { ++g_calls.refresh; }
// Returns at once rather than waiting its time-out: a loaded machine that
// overslept a pump could step over the retrace's short span that is slept.
void Pump(int32_t) {
  ++g_calls.pump;
  if (g_calls.pump == 2) platform::PushKey('p', 0x19);
}
void WaitKey(int32_t) {
  ++g_calls.wait_key;
  platform::PushKey('k', 0x25);
}
void Sleep(uint32_t microseconds) {
  ++g_calls.sleep;
  g_calls.longest_sleep_us = std::max(g_calls.longest_sleep_us, microseconds);
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}
bool CountVsyncWait() {
  if (++g_calls.wait_vsync >= kRunawayVsyncWaits) platform::RequestClose();
  return true;
}
bool WaitVsync() { return CountVsyncWait(); }
// A host that cannot wait for its blank (its driver gave up): the clock keeps time itself.
bool FailVsync() {
  CountVsyncWait();
  return false;
}

struct Case {
  const char* name;
  platform::Host host;
  bool key_wait;  // else retrace waits
  bool pump_expected;
  bool wait_key_expected;
  bool sleep_expected;
  platform::ClockKind clock = platform::ClockKind::RealTime;
  int wait_vsyncs = 0;
  int refreshes = -1;  // -1: as many as the real time allows
};

using platform::ClockKind;

TEST(HostHooksTest, TheClockCallsTheHooksTheHostHas) {
  const Case cases[] = {
      {"key wait, host with wait_key", {&Refresh, &Pump, nullptr, &Sleep, &WaitKey}, true, false, true, false},
      {"key wait, host with pump only", {&Refresh, &Pump, nullptr, nullptr, nullptr}, true, true, false, false},
      // Up to the retrace is pumped; the retrace's own short span is slept.
      {"retrace waits, host with sleep", {&Refresh, &Pump, nullptr, &Sleep, &WaitKey}, false, true, false, true},
      // One blank per retrace wait; each retrace's end, found late or slept up to,
      // is a refresh. The third retrace has not ended yet.
      {"retrace waits, vsync-paced host", {&Refresh, &Pump, &WaitVsync, nullptr, &WaitKey}, false, false, false, false,
       ClockKind::HostVsync, 3, 2},
      // Without the blank the clock waits a period itself, pumping meanwhile.
      {"retrace waits, vsync-paced host that cannot wait", {&Refresh, &Pump, &FailVsync, nullptr, &WaitKey}, false,
       true, false, false, ClockKind::HostVsync, 3, 2},
  };
  for (const Case& c : cases) {
    platform::MachineConfig config;
    config.clock = c.clock;
    testsupport::ResetAll(config);
    g_calls = {};
    platform::InstallHost(&c.host);
    const int exit_code = testsupport::RunAsProgram([&] {
      if (c.key_wait) {
        platform::Registers regs;
        regs.ax = 0x0000;
        platform::Intr(0x16, regs);
        EXPECT_NE(regs.ax, 0) << c.name;
      } else if (c.clock == ClockKind::RealTime) {
        // A loaded machine may oversleep a pump past the retrace's short span, which
        // is then not slept at all: one retrace in a few shows which hook sleeps it.
        for (int i = 0; i < kRetraceTries && g_calls.sleep == 0; ++i) graphics::WaitVerticalRetrace();
      } else {
        graphics::WaitVerticalRetrace();
        // A frame's work outlasts the retrace's short span: its end is found late.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        graphics::WaitVerticalRetrace();
        graphics::WaitVerticalRetrace();
      }
    });
    platform::InstallHost(nullptr);
    EXPECT_EQ(exit_code, 0) << c.name;
    EXPECT_EQ(g_calls.pump > 0, c.pump_expected) << c.name;
    EXPECT_EQ(g_calls.wait_key > 0, c.wait_key_expected) << c.name;
    EXPECT_EQ(g_calls.sleep > 0, c.sleep_expected) << c.name;
    EXPECT_EQ(g_calls.wait_vsync, c.wait_vsyncs) << c.name;
    if (c.refreshes >= 0) {
      EXPECT_EQ(g_calls.refresh, c.refreshes) << c.name;
    }
    // The host sleeps only the short spans; longer ones are pumped.
    EXPECT_LE(g_calls.longest_sleep_us, 2'000u) << c.name;
  }
}

}  // namespace
