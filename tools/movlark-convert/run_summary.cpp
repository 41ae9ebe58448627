/*
 * Builds the closing line of a run from the batch's counts and its duration, which ElapsedText
 * words.
 */
#include "tools/movlark-convert/run_summary.h"

#include <cmath>
#include <cstdio>

namespace cli {

std::string ElapsedText(double seconds)
{
    // Zero, negative and NaN durations all give "0s". Rounding comes before the choice of units,
    // so 59.6 prints as "1m00s" and not as "60s".
    const long total = seconds > 0 ? std::lround(seconds) : 0;
    char text[48];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", total / 3600, total / 60 % 60, total % 60);
    else if (total >= 60)
        std::snprintf(text, sizeof text, "%ldm%02lds", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lds", total);
    return text;
}

std::string FormatSummary(const BatchReport& report, double seconds)
{
    std::string text = std::to_string(report.converted) + " converted";
    const struct {
        int count;
        const char* what;
    } parts[] = {{report.failed, "failed"}, {report.skipped, "skipped"}, {report.notConverted, "not converted"}};
    // Groups with nothing in them are left out, so a run without trouble reads "8 converted in
    // 13s".
    for (const auto& part : parts)
        if (part.count > 0)
            text += ", " + std::to_string(part.count) + " " + part.what;
    return text + " in " + ElapsedText(seconds);
}

}  // namespace cli
