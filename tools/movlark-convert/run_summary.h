// The line that closes a run: "8 converted, 1 failed, 1 skipped in 2m13s".
#pragma once

#include "tools/movlark-convert/batch.h"

#include <string>

namespace cli {

// "13s", "2m13s" or "1h02m13s".
std::string ElapsedText(double seconds);

// Counts nothing that is 0 but the converted files; jobs an interrupt kept
// from starting are "not converted".
std::string FormatSummary(const BatchReport& report, double seconds);

}  // namespace cli
