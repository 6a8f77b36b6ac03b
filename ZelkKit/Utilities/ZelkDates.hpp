#pragma once
// Date codecs: ISO 8601 internet date-time in UTC (the suite's files and the log) and seconds
// since the reference date 2001-01-01 00:00:00 UTC (the profile file).
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

using SystemTime = std::chrono::system_clock::time_point;

namespace dates {

// "YYYY-MM-DDTHH:MM:SSZ", or with milliseconds "YYYY-MM-DDTHH:MM:SS.mmmZ" (24 characters).
// Fractions are truncated, not rounded, so a time never moves into the next second.
std::string iso8601(SystemTime time, bool withMilliseconds = false);
// The 24 characters of iso8601(time, true), without allocating: the log writes one for every line.
std::array<char, 24> iso8601WithMilliseconds(SystemTime time);
// Reads both forms above (any number of fraction digits); only the UTC designator "Z".
std::optional<SystemTime> parseIso8601(std::string_view text);

// Seconds since 2001-01-01 00:00:00 UTC, as stored in the profile file.
double referenceSeconds(SystemTime time);
// nullopt for NaN or values outside the representable range.
std::optional<SystemTime> fromReferenceSeconds(double seconds);

} // namespace dates
} // namespace zelk
