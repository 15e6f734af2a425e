#pragma once
// What the virtual PC needs of the host. A front end fills this table and main
// installs it; the virtual PC never sees SDL or a terminal.
#include <cstdint>

namespace platform {

struct Host {
  // A display refresh has begun (the end of a vertical retrace): show the display
  // state (display.h) as it is now.
  void (*refresh)() = nullptr;
  // Move host events into the key queue, waiting up to timeout_ms for one.
  void (*pump)(int32_t timeout_ms) = nullptr;
  // Only for a vsync-paced host: present the last refresh and block until the
  // display's next vertical blank; false when the host could not (the clock then
  // falls back to its own timing).
  bool (*wait_vsync)() = nullptr;
  // For a host whose thread must not block (a web page): sleep about
  // microseconds, letting the host run meanwhile. Without it the clock sleeps
  // the thread.
  void (*sleep)(uint32_t microseconds) = nullptr;
  // The program waits for a key and nothing else: as pump, but a host whose
  // picture cannot change before the next key (nothing blinks) may wait past
  // timeout_ms. Without it the clock pumps.
  void (*wait_key)(int32_t timeout_ms) = nullptr;
};

// nullptr: no host. A wait for a key then ends the program as a closed window does.
void InstallHost(const Host* host);
const Host* InstalledHost();

// The window was closed (or a script ran out): the program ends with exit code 0
// at its next wait.
void RequestClose();
bool CloseRequested();

}  // namespace platform
