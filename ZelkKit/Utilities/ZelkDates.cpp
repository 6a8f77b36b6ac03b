#include "ZelkKit/Utilities/ZelkDates.hpp"

#include <algorithm>
#include <cmath>

namespace zelk::dates {

namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr std::int64_t referenceDateUnixSeconds = 978307200;
// The clock counts nanoseconds in 64 bits: about 292 years either side of 1970. Whole seconds
// within this bound leave room for a fraction.
constexpr std::int64_t clockLimitSeconds = 9'223'372'035;

// Writes `value` as exactly `width` decimal digits, leading zeros included.
void writeDigits(char* at, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Reads exactly `count` decimal digits at `pos`.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::array<char, 24> iso8601WithMilliseconds(SystemTime time) {
    // Split into day and time of day rounding down, so a time before 1970 never moves up into the
    // next second either; done in integers, which cannot overflow at the ends of the clock.
    constexpr std::int64_t nanosPerDay = 86'400'000'000'000;
    const std::int64_t nanos = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    std::int64_t dayCount = nanos / nanosPerDay;
    std::int64_t intoDay = nanos % nanosPerDay;
    if (intoDay < 0) {
        dayCount -= 1;
        intoDay += nanosPerDay;
    }
    const year_month_day date{sys_days(days(dayCount))};
    const hh_mm_ss<milliseconds> clock{milliseconds(intoDay / 1'000'000)};

    // The clock's range (1677 to 2262) keeps every year at four digits.
    constexpr std::string_view layout = "YYYY-MM-DDThh:mm:ss.fffZ";
    std::array<char, 24> text;
    std::copy(layout.begin(), layout.end(), text.begin());
    writeDigits(&text[0], static_cast<unsigned>(static_cast<int>(date.year())), 4);
    writeDigits(&text[5], static_cast<unsigned>(date.month()), 2);
    writeDigits(&text[8], static_cast<unsigned>(date.day()), 2);
    writeDigits(&text[11], static_cast<unsigned>(clock.hours().count()), 2);
    writeDigits(&text[14], static_cast<unsigned>(clock.minutes().count()), 2);
    writeDigits(&text[17], static_cast<unsigned>(clock.seconds().count()), 2);
    writeDigits(&text[20], static_cast<unsigned>(clock.subseconds().count()), 3);
    return text;
}

std::string iso8601(SystemTime time, bool withMilliseconds) {
    std::array<char, 24> text = iso8601WithMilliseconds(time);
    if (withMilliseconds)
        return std::string(text.data(), text.size());
    text[19] = 'Z';
    return std::string(text.data(), 20);
}

std::optional<SystemTime> parseIso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.f...]Z
    int yearValue, monthValue, dayValue, hour, minute, second;
    if (text.size() < 20)
        return std::nullopt;
    if (!readDigits(text, 0, 4, yearValue) || text[4] != '-' || !readDigits(text, 5, 2, monthValue) ||
        text[7] != '-' || !readDigits(text, 8, 2, dayValue) || text[10] != 'T' ||
        !readDigits(text, 11, 2, hour) || text[13] != ':' || !readDigits(text, 14, 2, minute) ||
        text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;

    std::size_t pos = 19;
    nanoseconds fraction{0};
    if (text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        std::int64_t nanos = 0;
        std::int64_t scale = 100'000'000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanos += (text[pos] - '0') * scale; // digits past nanoseconds are truncated
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
        fraction = nanoseconds(nanos);
    }
    if (pos + 1 != text.size() || text[pos] != 'Z')
        return std::nullopt;

    const year_month_day date{year(yearValue), month(static_cast<unsigned>(monthValue)),
                              day(static_cast<unsigned>(dayValue))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    // Whole seconds first (64-bit seconds cannot overflow for four-digit years), then make sure
    // the time fits the clock's nanosecond count before adding the fraction.
    const sys_seconds whole = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
    if (whole.time_since_epoch().count() < -clockLimitSeconds ||
        whole.time_since_epoch().count() > clockLimitSeconds)
        return std::nullopt;
    return SystemTime(duration_cast<SystemTime::duration>(whole.time_since_epoch()) + fraction);
}

double referenceSeconds(SystemTime time) {
    // Whole seconds and fraction apart: subtracting the reference date in nanoseconds could
    // overflow at the ends of the clock, and one big double would lose the fraction.
    const std::int64_t nanos = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    std::int64_t whole = nanos / 1'000'000'000;
    std::int64_t fraction = nanos % 1'000'000'000;
    if (fraction < 0) {
        whole -= 1;
        fraction += 1'000'000'000;
    }
    return static_cast<double>(whole - referenceDateUnixSeconds) + static_cast<double>(fraction) / 1e9;
}

std::optional<SystemTime> fromReferenceSeconds(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double unixSeconds = value + static_cast<double>(referenceDateUnixSeconds);
    constexpr auto limit = static_cast<double>(clockLimitSeconds);
    if (!(unixSeconds > -limit && unixSeconds < limit))
        return std::nullopt;

    // Split into whole seconds and fraction so large values keep their sub-second part exactly.
    // The whole seconds are counted from 1970, which the check above keeps within the clock; from
    // the reference date they may not be (-1e10 is 1684, yet -1e10 s overflow in nanoseconds).
    const double whole = std::floor(value);
    const auto nanos = std::llround((value - whole) * 1e9);
    const auto sinceEpoch =
        seconds(static_cast<std::int64_t>(whole) + referenceDateUnixSeconds) + nanoseconds(nanos);
    return SystemTime(duration_cast<SystemTime::duration>(sinceEpoch));
}

} // namespace zelk::dates
