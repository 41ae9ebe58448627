/*
 * Reads a typed frame rate by copying its number into C spelling, which strtod_l then converts,
 * and asks the writer whether it takes the result. The scan accepts either separator, so the text
 * need not follow the locale.
 */
#include "engine/frame_rate.h"

#include "rvf/writer.h"

#include <cstdlib>
#include <locale.h>
#include <langinfo.h>

namespace engine {

namespace {

// Compared directly, so neither the locale nor a negative char value changes the answer.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

double ParseFrameRate(std::string_view text, std::string_view localeSeparator, size_t* used)
{
    // Cleared first, so that both early returns below report nothing taken.
    if (used)
        *used = 0;
    if (text.empty())
        return kDefaultFrameRate;

    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;

    // Copy the number into a plain C-locale spelling as it is scanned.
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    bool digits = false;
    bool separator = false;
    while (i < text.size()) {
        if (IsDigit(text[i])) {
            number += text[i++];
            digits = true;
        } else if (separator) {
            // A second separator ends the number: "1.2.3" reads 1.2 and leaves ".3".
            break;
        } else if (text[i] == '.') {
            number += '.';
            separator = true;
            ++i;
        } else if (!localeSeparator.empty() && text.substr(i).starts_with(localeSeparator)) {
            number += '.';
            separator = true;
            i += localeSeparator.size();
        } else {
            break;
        }
    }
    // A lone sign or separator gets here too and is no number.
    if (!digits)
        return 0.0;

    // An exponent counts only when at least one digit follows its mark.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        size_t firstDigit = j;
        while (j < text.size() && IsDigit(text[j]))
            exponent += text[j++];
        // In "25e+" no digit follows, so the rate is 25 and i stays at the mark: two characters
        // used.
        if (j > firstDigit) {
            number += exponent;
            i = j;
        }
    }
    if (used)
        *used = i;

    // The copy is in the C spelling whatever the process's locale is.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    double value = strtod_l(number.c_str(), nullptr, cLocale);
    return value;
}

std::string LocaleDecimalSeparator()
{
    const char* radix = nl_langinfo(RADIXCHAR);
    if (!radix || !*radix)
        return ".";
    return radix;
}

std::string RefusedFrameRate(std::string_view text, std::string_view localeSeparator)
{
    const double rate = ParseFrameRate(text, localeSeparator);
    return rvf::Writer::AcceptsFrameRate(rate) ? std::string() : rvf::Writer::DescribeRefusedRate(rate);
}

}  // namespace engine
