#pragma once

#include "platform/com/com.h"

#include <string_view>

namespace platform {
// A class identifier for a framework element that has none of ours: the
// same for the same element name in every run, on every machine.
CLSID StableClassId(std::string_view elementName);
}  // namespace platform
