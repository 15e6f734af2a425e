#include "platform/dosfile.h"

namespace platform {

void ResetFiles() {}

}  // namespace platform
