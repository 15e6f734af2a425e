#pragma once
// Whether the named display answers is asked once per start, by pcxview, before
// SDL is loaded (DisplayReachable in frontends.h); pcxview-window, started in its
// place, is told so through its environment instead of asking again.
#include <string>

namespace frontends {

// Marks the environment for the pcxview-window about to be started: the display
// now named there answered.
void PassDisplayProbe();
// In pcxview-window: whether the mark is there and names the display of this
// environment. The mark is taken away either way, so nothing started later sees it.
bool TakeDisplayProbe();
// Whether an X server answers a new client at `display` (within the probe's half
// second): a client whose connection was closed can tell so a server that went
// away from one that only put this client out.
bool XServerAnswers(const std::string& display);

}  // namespace frontends
