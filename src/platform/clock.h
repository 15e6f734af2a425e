#pragma once
// The display clock: it drives bit 3 of input status 1 (3DAh) and the refreshes that
// the front end shows. A refresh period starts with a short vertical retrace; the
// front end is called at the end of each retrace, when the refresh's picture begins.
//
// A program polling 3DAh must not burn a core: when a read shows the same value as
// the read before it, the clock sleeps until the next transition. On the virtual
// clock time stands still except in such waits, where it jumps to the transition;
// so tests never wait in real time and runs are repeatable.
#include <cstdint>

namespace platform {

enum class ClockKind {
  Virtual,    // deterministic, for tests and the headless front end
  RealTime,   // refresh_hz from the host's steady clock
  HostVsync,  // retrace = the host display's vertical blank (Host::wait_vsync)
};

inline constexpr double kVgaRefreshHz = 70.0;

void ResetClock(ClockKind kind, double refresh_hz);
ClockKind CurrentClockKind();
double RefreshHz();

uint8_t ReadInputStatus();      // the value of port 3DAh
void WaitUntilKeyOrClose();     // blocks while the key queue is empty
uint64_t ElapsedNs();           // since the machine's reset, on this clock
uint64_t RefreshesShown();      // how many refreshes the front end was called for

// Ends the program with exit code 0 if a close was asked for.
void HaltIfCloseRequested();

}  // namespace platform
