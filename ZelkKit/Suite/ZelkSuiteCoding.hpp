#pragma once
// The one JSON coding that every member of the suite applies to the files it shares: objects in
// field order, compact, "/" escaped as "\/" (what the members' own encoders write), dates as
// ISO 8601 internet date-time in UTC with whole seconds ("2026-03-01T09:30:00Z"), and no NaN or
// infinity anywhere. Readers take keys in any order and ignore keys they do not know.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

namespace zelk::suite {

// "YYYY-MM-DDTHH:MM:SSZ"; a fraction of a second is dropped.
std::string encodeDate(SystemTime time);
// Only the exact form above: a fraction, an offset or anything else gives nullopt.
std::optional<SystemTime> decodeDate(std::string_view text);

// True when `timestamp` lies within `maxAgeSeconds` of `now`, either way, inclusive.
bool isWithinAge(SystemTime timestamp, SystemTime now, double maxAgeSeconds);

// The freshness rule every live-status record and live tile follows: its timestamp lies within
// `maxAgeSeconds` of `now` and then its sender's process still exists (another user's counts).
bool isPIDAlive(std::int32_t pid);
bool isFresh(SystemTime timestamp, std::int32_t senderPID, SystemTime now, double maxAgeSeconds);

// Builds one JSON object, key after key, in the order of the calls. A value that cannot be
// encoded (NaN, infinity, broken UTF-8) makes the whole object unencodable.
class JsonObjectWriter {
public:
    void add(std::string_view key, const json::Json& value);
    void addDate(std::string_view key, SystemTime time) { add(key, encodeDate(time)); }
    // `encoded` is the finished text of a nested value; nullopt spoils the object.
    void addEncoded(std::string_view key, const std::optional<std::string>& encoded);
    template <class T> void addOptional(std::string_view key, const std::optional<T>& value) {
        if (value)
            add(key, *value);
    }
    std::optional<std::string> finish() const;

private:
    std::string text_ = "{";
    bool failed_ = false;
};

// Strict readers for the decoders; each throws json::DecodeError.
SystemTime requiredDate(const json::Json& object, std::string_view key);
std::int32_t toInt32(const json::Json& value);
std::vector<std::string> toStringArray(const json::Json& value);
std::vector<std::int32_t> toInt32Array(const json::Json& value);
// A raw value of enumeration E under `key`; an unknown raw value throws like a wrong type.
template <class E> E requiredRaw(const json::Json& object, std::string_view key) {
    const auto value = fromRaw<E>(json::required(object, key, json::toString));
    if (!value)
        throw json::DecodeError("\"" + std::string(key) + "\" holds an unknown raw value");
    return *value;
}

// Runs `decode` on the parsed `text`; any parse or decode failure gives nullopt.
template <class T, class Decode> std::optional<T> decodeDocument(std::string_view text, Decode decode) {
    const auto document = json::parse(text);
    if (!document)
        return std::nullopt;
    try {
        return decode(json::toObject(*document));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Byte sums that stop at the int64 limits instead of wrapping (figures come from other programs).
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingSub(std::int64_t a, std::int64_t b);

// A double raised to 0 when it is not >= 0 (NaN too).
inline double atLeastZero(double value) {
    return value >= 0 ? value : 0;
}

// Text equality as the members compare names: canonically equivalent texts are equal.
bool sameText(std::string_view a, std::string_view b);
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b);

} // namespace zelk::suite
