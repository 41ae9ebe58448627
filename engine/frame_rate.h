// Reading the frame-rate text a user typed into the number sent to the
// writer.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Sent when the user gave no rate.
inline constexpr double kDefaultFrameRate = 69.001;

// Reads the longest leading decimal number of `text` (after leading white
// space): an optional sign, digits with at most one decimal separator, an
// optional exponent. The separator may be the full stop or
// `localeSeparator`, whichever the text holds, so "29,97" reads 29.97 where
// the locale writes a comma. The rest of the text is ignored; a text that
// does not begin with a number reads 0. An empty text gives the default rate.
// `used`, when given, is set to how much of the text the number took, the
// white space before it included: 0 when there was none.
double ParseFrameRate(std::string_view text, std::string_view localeSeparator, size_t* used = nullptr);

// Empty for a text whose rate the writer takes (an empty text included);
// otherwise why it cannot be written, with the rates that can.
std::string RefusedFrameRate(std::string_view text, std::string_view localeSeparator);

// The decimal separator of the process's current C locale (LC_NUMERIC).
std::string LocaleDecimalSeparator();

}  // namespace engine
