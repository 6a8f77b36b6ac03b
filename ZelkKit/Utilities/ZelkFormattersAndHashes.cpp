/*
 * Turns byte counts, rates, durations and percentages into display values, and text into quoted
 * CSV fields. The formatters first clamp unusable input to zero, then pick the unit or layout and
 * hand the number to fixedDecimal() or integer(), both built on std::to_chars, so the process
 * locale has no influence. Nothing is shared between calls.
 */
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

std::string zelk::fixedDecimal(double value, int digits) {
    // std::to_chars rounds like "%.Nf" in the C locale. A finite double has at most 309 digits
    // before the point; with the sign and the point the text always fits this size.
    digits = std::max(digits, 0);
    // 308 + 3 + digits characters: 309 whole digits, a sign, a point and the fraction fill it
    // exactly.
    std::string text(std::numeric_limits<double>::max_exponent10 + 3 + digits, '\0');
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, digits);
    text.resize(result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text.data()) : 0);
    return text;
}

namespace {
// Pads with zeros on the left up to `width`, so 5 at width 2 gives "05"; longer numbers are left
// whole. Callers pass no negative numbers.
std::string integer(long long value, int width = 0) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
    return text;
}
} // namespace

namespace ZelkByteFormatter {

std::string format(std::int64_t bytes) {
    const std::int64_t n = bytes < 0 ? 0 : bytes;
    const double d = static_cast<double>(n);
    if (n <= 999) return integer(n) + " B";
    // The unit is chosen before rounding, so 999,999 bytes give "1000.0 KB" and one byte more
    // gives "1.0 MB".
    if (n <= 999'999)
        return zelk::fixedDecimal(d / 1e3, 1) + " KB";
    if (n <= 999'999'999)
        return zelk::fixedDecimal(d / 1e6, 1) + " MB";
    if (n <= 999'999'999'999)
        return zelk::fixedDecimal(d / 1e9, 2) + " GB";
    return zelk::fixedDecimal(d / 1e12, 2) + " TB";
}

std::string formatRate(double rate) {
    const double r = (std::isfinite(rate) && rate > 0) ? rate : 0.0;
    if (r < 1e3) return integer(std::llround(r)) + " B/s";
    if (r < 1e6)
        return zelk::fixedDecimal(r / 1e3, 1) + " KB/s";
    if (r < 1e9)
        return zelk::fixedDecimal(r / 1e6, 1) + " MB/s";
    return zelk::fixedDecimal(r / 1e9, 2) + " GB/s";
}

std::string formatDuration(double seconds) {
    long long t = 0;
    // Beyond the 64-bit range there is no meaningful clock text; such values read as 0 too.
    if (std::isfinite(seconds) && seconds > 0 && seconds < 9.2e18) t = std::llround(seconds);
    // Splitting comes after rounding, so 59.6 seconds become 60 and read "01:00", not "00:60".
    const long long hours = t / 3600, minutes = (t % 3600) / 60, secs = t % 60;
    if (hours == 0) return integer(minutes, 2) + ":" + integer(secs, 2);
    return integer(hours) + ":" + integer(minutes, 2) + ":" + integer(secs, 2);
}

double savingsPercent(std::int64_t original, std::int64_t optimized) {
    if (original <= 0) return 0;
    // Converting before subtracting avoids integer overflow; growth gives a negative percentage.
    return (static_cast<double>(original) - static_cast<double>(optimized)) / static_cast<double>(original) * 100.0;
}

std::string csvSafeField(std::string_view text) {
    std::string out = "\"";
    // The apostrophe goes inside the quotes: =1+1 becomes "'=1+1".
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace ZelkByteFormatter
