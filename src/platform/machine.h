#pragma once
// The whole virtual PC at once: its configuration and its reset to power-on state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/runtime.h"

namespace platform {

struct MachineConfig {
  std::vector<std::string> arguments_utf8;  // argv[1..]
  uint32_t heap_bytes = kDefaultHeapBytes;
  ClockKind clock = ClockKind::Virtual;
  double refresh_hz = kVgaRefreshHz;
  std::optional<TimeOfDay> time_of_day;      // fixed start time (virtual clock)
  std::vector<std::string> data_directories; // looked in after the current one (datadirs.h)
  // Memory as the last run left it (the BIOS's own areas and the text screen are
  // set up again): only for a harness that resets thousands of times a second and
  // whose runs never read a byte they did not write first.
  bool keep_memory = false;
};

// Memory cleared, heap emptied, text mode 3 with a blank screen and the cursor at
// 0,0, default DAC, no keys, no open files, no close request.
void ResetMachine(const MachineConfig& config);

}  // namespace platform
