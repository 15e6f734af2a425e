/*
 * Resets the virtual PC's parts in turn from one configuration; memory is cleared first, so that
 * what later resets write there survives.
 */
#include "platform/machine.h"

#include "platform/bios.h"
#include "platform/datadirs.h"
#include "platform/display.h"
#include "platform/dosfile.h"
#include "platform/memory.h"

namespace platform {

void ResetMachine(const MachineConfig& config) {
  if (!config.keep_memory) ClearMemory();
  ResetClock(config.clock, config.refresh_hz);
  SetTimeOfDayBase(config.time_of_day ? &*config.time_of_day : nullptr);
  SetRandSeed(0);
  ResetHeap(config.heap_bytes);
  ResetVga();
  ResetBios();
  ResetFiles();
  SetDataDirectories(config.data_directories);
  // Slot 0 is the program, so the configured arguments start at ParamStr(1); SetArguments copies
  // the strings.
  std::vector<const char*> argv{"pcxview"};
  for (const auto& a : config.arguments_utf8) argv.push_back(a.c_str());
  SetArguments(static_cast<int>(argv.size()), argv.data());
}

}  // namespace platform
