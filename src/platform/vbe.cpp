#include "platform/vbe.h"

namespace platform {

// No adapter is described yet: every function is unknown and leaves AX as it was.
void HandleVbe(Registers&) {}
void ResetVbe() {}

}  // namespace platform
