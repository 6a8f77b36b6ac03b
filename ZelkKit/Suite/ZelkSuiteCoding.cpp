/*
 * Holds the shared rules by which suite records are written, read, aged and compared. Writers
 * append encoded members to a growing text and hold back any failure until the end, while the
 * strict readers throw at once and rely on decodeDocument to catch. The remaining helpers keep no
 * state.
 */
#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"

#include <cmath>
#include <limits>

#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace zelk::suite {

namespace {
constexpr json::EncodeOptions sharedStyle{json::Style::compact, true};
} // namespace

std::string encodeDate(SystemTime time) {
    return dates::iso8601(time, false);
}

std::optional<SystemTime> decodeDate(std::string_view text) {
    // The general reader also takes fractions; the shared files never carry one.
    if (text.size() != 20 || text[19] != 'Z' || text[10] != 'T')
        return std::nullopt;
    // The checks above fix only the length and two separators; the digits are left to the parser.
    // In "2026-03-01T09:30:00Z" the T is at index 10 and the Z at 19, while a ".5" would make it
    // 22 characters long.
    return dates::parseIso8601(text);
}

bool isWithinAge(SystemTime timestamp, SystemTime now, double maxAgeSeconds) {
    // Subtracted as seconds: the nanosecond counts of dates centuries apart overflow 64 bits.
    using Seconds = std::chrono::duration<double>;
    const double distance =
        std::abs(std::chrono::duration_cast<Seconds>(timestamp.time_since_epoch()).count() -
                 std::chrono::duration_cast<Seconds>(now.time_since_epoch()).count());
    // A negative or NaN limit makes this false for every timestamp.
    return distance <= maxAgeSeconds;
}

bool isPIDAlive(std::int32_t pid) {
    // 0 is also what a record holds when its sender was never filled in.
    if (pid <= 0)
        return false;
    return platform::services().processes->presence(pid) != platform::ProcessTable::Presence::gone;
}

bool isFresh(SystemTime timestamp, std::int32_t senderPID, SystemTime now, double maxAgeSeconds) {
    // The process table is asked only when the age has passed.
    return isWithinAge(timestamp, now, maxAgeSeconds) && isPIDAlive(senderPID);
}

void JsonObjectWriter::add(std::string_view key, const json::Json& value) {
    addEncoded(key, json::encode(value, sharedStyle));
}

void JsonObjectWriter::addEncoded(std::string_view key, const std::optional<std::string>& encoded) {
    const auto name = json::encode(json::Json(std::string(key)), sharedStyle);
    if (!encoded || !name) {
        failed_ = true;
        return;
    }
    // The text starts as a lone "{", so a length above 1 means a member is already there and a
    // comma is due. Failures return before anything is appended, so no half-written pair is left
    // behind.
    if (text_.size() > 1)
        text_ += ',';
    text_ += *name;
    text_ += ':';
    text_ += *encoded;
}

std::optional<std::string> JsonObjectWriter::finish() const {
    if (failed_)
        return std::nullopt;
    // The brace goes onto a copy, so calling this twice gives the same text.
    return text_ + "}";
}

SystemTime requiredDate(const json::Json& object, std::string_view key) {
    const auto text = json::required(object, key, json::toString);
    const auto date = decodeDate(text);
    if (!date)
        throw json::DecodeError("\"" + std::string(key) + "\" is not an internet date-time");
    return *date;
}

std::int32_t toInt32(const json::Json& value) {
    const auto n = json::toInt64(value);
    // Compared while still 64 bits wide, since after the cast the excess would be lost.
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        throw json::DecodeError("number does not fit 32 bits");
    return static_cast<std::int32_t>(n);
}

std::vector<std::string> toStringArray(const json::Json& value) {
    std::vector<std::string> result;
    for (const auto& element : json::toArray(value))
        result.push_back(json::toString(element));
    return result;
}

std::vector<std::int32_t> toInt32Array(const json::Json& value) {
    std::vector<std::int32_t> result;
    for (const auto& element : json::toArray(value))
        result.push_back(toInt32(element));
    return result;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both terms have the same sign, so the sign of `b` tells which
    // limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    // Subtracting a negative can only overflow upwards: 0 minus the int64 minimum gives the
    // maximum, and the minimum minus 1 stays the minimum.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool sameText(std::string_view a, std::string_view b) {
    // Identical bytes settle it without the Unicode comparison.
    return a == b || unicode::equalNFC(a, b);
}

bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameText(a[i], b[i]))
            return false;
    return true;
}

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent by now, so an empty `a` means two absent texts, which are
    // equal.
    return !a || sameText(*a, *b);
}

} // namespace zelk::suite
