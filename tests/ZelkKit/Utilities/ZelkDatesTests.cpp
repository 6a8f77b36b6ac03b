/*
 * Checks the conversions between SystemTime and two outside forms: ISO 8601 text in UTC, and
 * seconds counted from 2001 as a double. Writing cuts fractions to milliseconds or drops them,
 * while reading keeps nanoseconds, so a round trip through text can lose precision. Readers return
 * an empty optional for malformed or out-of-range input. The unix helper supplies the expected
 * times.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "ZelkKit/Utilities/ZelkDates.hpp"

using namespace std::chrono;
namespace dates = zelk::dates;
using zelk::SystemTime;

namespace {
// The nanoseconds count forward even for negative seconds: unix(-1, 500'000'000) is half a second
// before 1970. The sum is held in nanoseconds, so s must stay within about 9.22e9 either way.
SystemTime unix(std::int64_t s, std::int64_t ns = 0) {
    return SystemTime(duration_cast<SystemTime::duration>(seconds(s) + nanoseconds(ns)));
}
} // namespace

TEST(Dates, WritesInternetDateTimeInUTCTruncatingFractions) {
    struct Case {
        SystemTime time;
        const char* plain;
        const char* withMilliseconds;
    };
    // 999'999'999 ns gives .999, where rounding would carry into second 57. Milliseconds are
    // padded to three digits, so 7 becomes .007.
    const Case cases[] = {
        {unix(978307200), "2001-01-01T00:00:00Z", "2001-01-01T00:00:00.000Z"},
        {unix(1709210096, 999'999'999), "2024-02-29T12:34:56Z", "2024-02-29T12:34:56.999Z"},
        {unix(1709210096, 7'000'000), "2024-02-29T12:34:56Z", "2024-02-29T12:34:56.007Z"},
        {unix(0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        // Before 1970 a fraction still counts down from the whole second, not up to the next.
        {unix(-1, 500'000'000), "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dates::iso8601(c.time), c.plain);
        EXPECT_EQ(dates::iso8601(c.time, true), c.withMilliseconds);
        EXPECT_EQ(std::string(c.withMilliseconds).size(), 24u);
    }
    // The ends of the clock are written without overflowing.
    EXPECT_EQ(dates::iso8601(SystemTime::min(), true), "1677-09-21T00:12:43.145Z");
    // The maximum is 9223372036.854775807 s, cut to .854. The minimum lies as far before 1970, so
    // its fraction counts up from the earlier second: 1 - .854775808 is .145224192, cut to .145.
    EXPECT_EQ(dates::iso8601(SystemTime::max(), true), "2262-04-11T23:47:16.854Z");
}

TEST(Dates, ReadsBothFormsWithAnyFraction) {
    struct Case {
        const char* text;
        SystemTime time;
    };
    // Digits past the ninth are dropped, not rounded: .123456789987 gives 123'456'789 ns, not 790
    // at the end.
    const Case cases[] = {
        {"2024-02-29T12:34:56Z", unix(1709210096)},
        {"2024-02-29T12:34:56.5Z", unix(1709210096, 500'000'000)},
        {"2024-02-29T12:34:56.007Z", unix(1709210096, 7'000'000)},
        {"2024-02-29T12:34:56.123456789987Z", unix(1709210096, 123'456'789)},
        {"2001-01-01T00:00:00Z", unix(978307200)},
        {"1969-12-31T23:59:59Z", unix(-1)},
        {"2200-01-01T00:00:00Z", unix(7258118400)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dates::parseIso8601(c.text), c.time) << c.text;
}

TEST(Dates, RejectsOtherForms) {
    // The shape is fixed: every field has full width and digits only, so "+024" fails although a
    // signed number reader would take it. A dot needs a digit after it, and second 60 is refused
    // even though leap seconds are written that way.
    const char* cases[] = {
        "",
        "2024-02-29T12:34:56", // no designator
        "2024-02-29T12:34:56z",
        "2024-02-29T12:34:56+00:00", // offsets are not read
        "2024-02-29 12:34:56Z",
        "2024-02-29t12:34:56Z",
        "2024-02-29T12:34:56.Z",
        "2024-02-29T12:34Z",
        "2024-2-29T12:34:56Z",
        "2023-02-29T12:34:56Z", // not a leap year
        "2024-13-01T12:34:56Z",
        "2024-00-01T12:34:56Z",
        "2024-01-00T12:34:56Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T12:60:00Z",
        "2024-01-01T12:00:60Z",
        "2024-01-01T12:00:00Z ",
        "+024-01-01T12:00:00Z",
        "2024-01-01T12:00:00.5.5Z",
        "1600-01-01T00:00:00Z", // outside the clock's range
        "9999-12-31T23:59:59Z",
    };
    for (const char* text : cases)
        EXPECT_FALSE(dates::parseIso8601(text)) << text;
}

TEST(Dates, ReferenceSecondsCountFrom2001) {
    EXPECT_EQ(dates::referenceSeconds(unix(978307200)), 0.0);
    EXPECT_EQ(dates::referenceSeconds(unix(0)), -978307200.0);
    // 1709210096 - 978307200 is 730902896. The quarter second is exact in binary, which is why
    // exact comparison works here.
    EXPECT_EQ(dates::referenceSeconds(unix(1709210096, 250'000'000)), 730902896.25);

    EXPECT_EQ(dates::fromReferenceSeconds(0), unix(978307200));
    EXPECT_EQ(dates::fromReferenceSeconds(730902896.25), unix(1709210096, 250'000'000));
    EXPECT_EQ(dates::fromReferenceSeconds(-0.5), unix(978307199, 500'000'000));
    EXPECT_EQ(dates::fromReferenceSeconds(-978307200.0), unix(0));
    // The ends of the clock convert without overflowing.
    EXPECT_LT(dates::referenceSeconds(SystemTime::min()), -9.0e9);
    // The offset from 1970 to 2001 pushes the minimum to about -1.02e10 s, beyond what 64-bit
    // nanoseconds can hold, so the difference cannot be taken in clock ticks.
    EXPECT_GT(dates::referenceSeconds(SystemTime::max()), 8.0e9);
}

TEST(Dates, ReferenceSecondsOutsideTheClockFail) {
    // The limits are uneven because the count starts in 2001: roughly -1.02e10 to 8.24e9. NaN
    // compares false with any bound, so a range check must be phrased to refuse it before
    // converting to an integer.
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e300,
                            -1e300,
                            1e10,
                            -1.1e10};
    for (double value : cases)
        EXPECT_FALSE(dates::fromReferenceSeconds(value)) << value;
    EXPECT_TRUE(dates::fromReferenceSeconds(8e9)); // still within the clock (year 2254)
    EXPECT_EQ(dates::fromReferenceSeconds(-1e10), unix(-9'021'692'800)); // year 1684, also within it
}
