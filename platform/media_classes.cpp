#include "platform/media_classes.h"

namespace platform {
void RegisterMediaClasses() {}
}  // namespace platform
