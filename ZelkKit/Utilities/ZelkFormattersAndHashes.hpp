#pragma once
// Sizes, rates and durations as short texts, a savings percentage and CSV-safe fields, plus the
// SHA-256 of a file and a quick fingerprint of a large file. Numbers use the C conventions with a
// full stop as decimal separator in every language.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "ZelkKit/Utilities/ZelkResult.hpp"

namespace zelk {
// `value` with `digits` digits after the point, as "%.Nf" writes it in the C locale, however long
// the text is ("inf" and "nan" for those).
std::string fixedDecimal(double value, int digits);
} // namespace zelk

namespace ZelkByteFormatter {
// Decimal units: "999 B", "1.0 KB", "1.5 MB", "2.50 GB", "1.00 TB". Negative counts read as 0.
std::string format(std::int64_t bytes);
// "1000 B/s", "1.5 KB/s", "2.0 MB/s", "1.25 GB/s". Negative, NaN and infinite rates read as 0.
std::string formatRate(double bytesPerSecond);
// "01:00", "59:59", "1:00:00", "25:01:01". Negative, NaN and infinite durations read as 0.
std::string formatDuration(double seconds);
// (original − optimized) / original × 100; 0 when original is 0 or less.
double savingsPercent(std::int64_t original, std::int64_t optimized);
// Always quoted, quotes doubled, and a leading formula character defused with an apostrophe.
std::string csvSafeField(std::string_view text);
} // namespace ZelkByteFormatter

namespace ZelkChecksum {
// 64 lower-case hexadecimal digits of the file's SHA-256, read `chunkSize` bytes at a time. A
// chunk size of 0 or less is refused with std::errc::invalid_argument.
zelk::Result<std::string, std::error_code> sha256(const std::filesystem::path& file, std::int64_t chunkSize = 1 << 20);
// SHA-256 of the size (8 bytes, little-endian), the first and the last `sampleBytes` bytes. A
// negative sample size is refused with std::errc::invalid_argument.
zelk::Result<std::string, std::error_code> partialFingerprint(const std::filesystem::path& file,
                                                              std::int64_t sampleBytes);
} // namespace ZelkChecksum
