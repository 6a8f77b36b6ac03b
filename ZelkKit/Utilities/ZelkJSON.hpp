#pragma once
// The strict JSON layer. Every decoder in the project reads through these accessors so that a
// Bool comes only from true/false, an integer only from an integral number in range, a double
// from any number and a string only from a string. Where a field is optional, missing or null
// gives the default; a present value of the wrong type fails the whole decode (DecodeError).
//
// The encoder writes keys sorted (nlohmann::json keeps objects in a sorted map), refuses NaN and
// infinities instead of writing null, and can escape "/" as "\/" as the files we share expect.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::json {

using Json = nlohmann::json;

// Thrown by the accessors below; caught at the decode boundary, which turns it into a failure.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a whole document. Broken JSON, trailing garbage or invalid UTF-8 gives nullopt. A number
// too large for a double ("1e400") reads as the largest finite double of its sign.
std::optional<Json> parse(std::string_view text);

// Value conversions; each throws DecodeError on a wrong type.
bool toBool(const Json& value);
std::int64_t toInt64(const Json& value);   // integral number (3 or 3.0) within int64
std::uint64_t toUInt64(const Json& value); // integral, non-negative, within uint64
int toInt(const Json& value);              // integral, within int
double toDouble(const Json& value);        // any number
std::string toString(const Json& value);
const Json::array_t& toArray(const Json& value);
const Json& toObject(const Json& value); // checks it is an object, returns it

// The member `key` of an object, or nullptr when it is missing or null. Throws if `object` is
// not an object.
const Json* member(const Json& object, std::string_view key);

// Member `key` converted with `convert`; missing or null gives `fallback`, a wrong type throws.
template <class T, class Convert>
T optional(const Json& object, std::string_view key, T fallback, Convert convert) {
    const Json* found = member(object, key);
    return found ? static_cast<T>(convert(*found)) : fallback;
}
// Member `key` converted with `convert`; missing or null throws.
template <class Convert> auto required(const Json& object, std::string_view key, Convert convert) {
    const Json* found = member(object, key);
    if (!found)
        throw DecodeError("missing key \"" + std::string(key) + "\"");
    return convert(*found);
}

enum class Style {
    compact, // no white space at all
    pretty,  // two-space indent, "key" : value, one member per line
};
struct EncodeOptions {
    Style style = Style::compact;
    bool escapeSlashes = false; // write "/" as "\/"
};

// The text of `value`, keys sorted, numbers in their shortest round-trip form (an integral double
// is written without a fraction: 1.0 -> 1), non-ASCII characters as UTF-8. Any NaN or infinite
// number anywhere gives nullopt.
std::optional<std::string> encode(const Json& value, EncodeOptions options = {});

// Appends `text` as a JSON string, quoted and escaped as encode() writes strings (the style does
// not matter). False, with nothing appended, when `text` is not valid UTF-8.
bool appendString(std::string& out, std::string_view text, EncodeOptions options = {});

} // namespace zelk::json
