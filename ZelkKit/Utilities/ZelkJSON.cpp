/*
 * Reads JSON text into nlohmann values, converts those values to range-checked C++ types and
 * writes them back as text. parse() first has scanText() measure the nesting and find numbers
 * beyond a double's range, and swaps those for the largest double before nlohmann sees the text.
 * parse() and encode() report failure as an empty optional, while the typed readers throw
 * DecodeError. encode() drives a Writer that recurses through write() and sends keys and string
 * values through appendString(). Both directions share one nesting limit, so a document that
 * passes parse() is not too deep for encode().
 */
#include "ZelkKit/Utilities/ZelkJSON.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace zelk::json {

namespace {

// Documents deeper than this are refused: the encoder recurses, and outside input must not be
// able to exhaust the stack through it.
constexpr int maxNestingDepth = 512;

// Whether `token` is a number as JSON writes one: no leading zero, digits after a point and in an
// exponent, no plus sign in front.
bool isJSONNumber(std::string_view token) {
    // `i` is the shared cursor: the lambda moves it past a run of digits and tells whether there
    // was at least one.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    // A leading zero is taken alone, so for "01" the cursor stops at 1 and the final length
    // comparison refuses it.
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    // The comma expression steps over the point before asking for digits, so "1." fails.
    if (i < token.size() && token[i] == '.' && (++i, !digits()))
        return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == token.size();
}

// Whether a JSON number is too large in magnitude for a double (too small to tell from zero is
// not: it reads as zero or a subnormal). Only the decimal exponent of its first significant digit
// tells the two apart, and beyond a double's range in either direction its sign is enough.
bool overflowsDouble(std::string_view token) {
    // The token must have passed isJSONNumber(): the code below relies on a digit after the
    // exponent mark and its sign. from_chars reports the same error for too large and too small,
    // hence the work that follows.
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc::result_out_of_range || end != token.data() + token.size())
        return false;
    if (token.front() == '-')
        token.remove_prefix(1);
    const std::size_t exponentAt = token.find_first_of("eE");
    const std::string_view mantissa = token.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view text = token.substr(exponentAt + 1);
        const bool negative = text.front() == '-';
        if (text.front() == '+' || text.front() == '-')
            text.remove_prefix(1);
        // The cap keeps the accumulation within long long however many exponent digits there are.
        for (char c : text)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL); // far past either end
        if (negative)
            exponent = -exponent;
    }
    // With a nonzero whole part the first significant digit has the exponent "whole digits minus
    // one", plus the written one: "1e400" gives 400, an overflow, and "1e-400" gives -400, an
    // underflow.
    const std::string_view whole = mantissa.substr(0, mantissa.find('.'));
    if (whole != "0")
        return static_cast<long long>(whole.size()) - 1 + exponent > 0;
    // For a whole part of 0 the zeros after the point count downwards: "0.001e400" has two, so 400
    // - 2 - 1 = 397, an overflow. The min() keeps substr() in range when there is no point.
    const std::string_view fraction = mantissa.substr(std::min(mantissa.size(), whole.size() + 1));
    const std::size_t firstSignificant = fraction.find_first_not_of('0');
    return firstSignificant != std::string_view::npos &&
           exponent - static_cast<long long>(firstSignificant) - 1 > 0;
}

// What parse() checks before nlohmann reads a text: the deepest nesting of arrays and objects (only
// a guard; the real syntax check is nlohmann's), and where numbers too large for a double stand.
// String contents are skipped.
struct TextScan {
    bool nestingWithinLimit = true;
    std::vector<std::pair<std::size_t, std::size_t>> overflowingNumbers; // offset and length
};

// Makes one pass without recursion, so the depth check itself uses no stack for nested input.
// Offsets are recorded in ascending order, which the splicing in parse() depends on.
TextScan scanText(std::string_view text) {
    TextScan scan;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash shields just the next character, so an escaped quote does not end the
            // string and a bracket inside a string does not count.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // The 513th open level stops the scan. The list of numbers is then incomplete, but
            // parse() refuses the text before using it.
            if (++depth > maxNestingDepth) {
                scan.nestingWithinLimit = false;
                return scan;
            }
            break;
        case ']':
        case '}':
            // May go below zero on stray closing brackets; the parser refuses such text later.
            --depth;
            break;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                // The token is the longest run of characters a number may hold. Something like
                // "1e400-2" is therefore one token, fails isJSONNumber() and is left as it stands
                // for the parser to refuse.
                const std::size_t end = std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
                const std::string_view token = text.substr(i, end - i);
                // Only a number long enough to overflow is looked at closely.
                if ((token.size() > 308 || token.find_first_of("eE") != std::string_view::npos) &&
                    isJSONNumber(token) && overflowsDouble(token))
                    scan.overflowingNumbers.emplace_back(i, token.size());
                // The loop's own increment then lands on the first character after the token.
                i = end - 1;
            }
            break;
        }
    }
    return scan;
}

const char* typeName(const Json& value) {
    return value.type_name();
}

// Being noreturn lets the typed readers end a switch with this call and no return value.
[[noreturn]] void wrongType(const char* expected, const Json& value) {
    throw DecodeError(std::string("expected ") + expected + ", found " + typeName(value));
}

// 2^63 and 2^64 are exact doubles; an integral double below them converts without overflow.
constexpr double twoTo63 = 9223372036854775808.0;
// The limits are compared with >=, since the largest 64-bit integers themselves round up to these
// values as doubles.
constexpr double twoTo64 = 18446744073709551616.0;

// The finiteness test matters for infinity, which equals its own truncation.
bool isIntegral(double d) {
    return std::isfinite(d) && std::trunc(d) == d;
}

// UTF-8 well-formedness (shortest forms only, no surrogates, nothing above U+10FFFF).
bool validUTF8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            // Text is mostly ASCII: eight bytes at a time while none has its high bit set.
            std::uint64_t eight = 0;
            // The first byte is already known to be ASCII. When the block holds a high bit, or
            // fewer than eight bytes remain, the outer loop carries on from `i` one character at a
            // time. memcpy avoids an unaligned read.
            for (++i; n - i >= 8; i += 8) {
                std::memcpy(&eight, s.data() + i, 8);
                if (eight & 0x8080808080808080u)
                    break;
            }
            continue;
        }
        std::size_t length;
        // Bounds for the second byte only. E0 and F0 raise the lower one to exclude overlong
        // forms, ED lowers the upper one to exclude surrogates, and F4 lowers it to stay within
        // U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0)
                lo = 0xA0;
            if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0)
                lo = 0x90;
            if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
            // upwards cannot begin a character.
            return false;
        }
        // A sequence cut off by the end of the text is refused before its bytes are read.
        if (n - i < length)
            return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < lo || b1 > hi)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

// Builds the text of one value in `out_` by recursion. A false from a nested call is passed
// straight up and leaves partial text behind, so take() is for use after a successful write().
class Writer {
public:
    explicit Writer(EncodeOptions options) : options_(options) {}

    bool write(const Json& value, int depth) {
        // The root is at depth 0, so a scalar inside 512 nested arrays is at depth 512 and still
        // passes.
        if (depth > maxNestingDepth)
            return false;
        switch (value.type()) {
        case Json::value_t::null:
            out_ += "null";
            return true;
        case Json::value_t::boolean:
            out_ += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::number_integer:
            return writeInteger(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return writeInteger(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return writeDouble(value.get<double>());
        case Json::value_t::string:
            return writeString(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return writeArray(value, depth);
        case Json::value_t::object:
            return writeObject(value, depth);
        // Neither kind has a JSON form, so meeting one anywhere fails the whole encoding.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return false;
        }
        return false;
    }

    std::string take() { return std::move(out_); }

private:
    bool pretty() const { return options_.style == Style::pretty; }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    template <class Int> bool writeInteger(Int n) {
        // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot
        // run out of room.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
        out_.append(buffer, result.ptr);
        return true;
    }

    bool writeDouble(double d) {
        // JSON has no text for NaN or the infinities.
        if (!std::isfinite(d))
            return false;
        // Shortest text that reads back as the same double; an integral value has no fraction.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        if (result.ec != std::errc())
            return false;
        out_.append(buffer, result.ptr);
        return true;
    }

    bool writeString(const std::string& s) { return appendString(out_, s, options_); }

    bool writeArray(const Json& value, int depth) {
        if (value.empty()) {
            out_ += "[]";
            return true;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out_ += ',';
            first = false;
            if (pretty())
                newline(depth + 1);
            if (!write(element, depth + 1))
                return false;
        }
        // The closing bracket goes back to the depth of the array itself, one step left of its
        // elements.
        if (pretty())
            newline(depth);
        out_ += ']';
        return true;
    }

    bool writeObject(const Json& value, int depth) {
        if (value.empty()) {
            out_ += "{}";
            return true;
        }
        out_ += '{';
        bool first = true;
        // nlohmann::json stores objects in a std::map, so iteration is already in key order.
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out_ += ',';
            first = false;
            if (pretty())
                newline(depth + 1);
            // A key that is not valid UTF-8 fails the encoding just as a string value does.
            if (!writeString(key))
                return false;
            out_ += pretty() ? " : " : ":";
            if (!write(member, depth + 1))
                return false;
        }
        if (pretty())
            newline(depth);
        out_ += '}';
        return true;
    }

    EncodeOptions options_;
    std::string out_;
};

} // namespace

// Gives nothing for too deep nesting, a syntax error or an exception during parsing, without
// telling them apart.
std::optional<Json> parse(std::string_view text) {
    const TextScan scan = scanText(text);
    if (!scan.nestingWithinLimit)
        return std::nullopt;
    try {
        // nlohmann refuses the whole document for a number too large for a double, which JSON
        // allows ("1e400"): such a number reads as the largest double of its sign instead, a value
        // every reader already meets and holds to its range.
        std::string saturated;
        if (!scan.overflowingNumbers.empty()) {
            std::size_t copied = 0;
            // Copies the stretch before each number, then its replacement. For "[1,-1e400]" the
            // entry is offset 3, length 6: "[1," is copied, the negative limit follows, and the
            // final append adds "]" from position 9.
            for (const auto& [offset, length] : scan.overflowingNumbers) {
                saturated.append(text, copied, offset - copied);
                saturated += text[offset] == '-' ? "-1.7976931348623157e308" : "1.7976931348623157e308";
                copied = offset + length;
            }
            saturated.append(text, copied);
            // `text` now views `saturated`, which therefore has to be declared outside this block
            // to live until the parser is done.
            text = saturated;
        }
        Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                 /*ignore_comments=*/false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (...) {
        // Allocation failure or anything else the parser lets through: a broken document.
        return std::nullopt;
    }
}

bool toBool(const Json& value) {
    if (!value.is_boolean())
        wrongType("a Boolean", value);
    return value.get<bool>();
}

// Accepts integral values of all three number kinds: 3.0 reads as 3, 3.5 is refused. A parsed
// "1e400" arrives here as the largest double and is refused as out of range.
std::int64_t toInt64(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodeError("integer out of range");
        return static_cast<std::int64_t>(n);
    }
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        if (!isIntegral(d))
            throw DecodeError("number is not an integer");
        // The range is checked before the cast because converting an out-of-range double is
        // undefined behaviour. -2^63 itself fits, 2^63 does not.
        if (d < -twoTo63 || d >= twoTo63)
            throw DecodeError("integer out of range");
        return static_cast<std::int64_t>(d);
    }
    default:
        wrongType("an integer", value);
    }
}

std::uint64_t toUInt64(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    // A signed value can still be nonnegative, for example when the Json was built from an int, so
    // the sign decides and not the stored kind.
    case Json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        if (n < 0)
            throw DecodeError("integer out of range");
        return static_cast<std::uint64_t>(n);
    }
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        if (!isIntegral(d))
            throw DecodeError("number is not an integer");
        if (d < 0 || d >= twoTo64)
            throw DecodeError("integer out of range");
        return static_cast<std::uint64_t>(d);
    }
    default:
        wrongType("an integer", value);
    }
}

// Narrows the result of toInt64(), so the kind and fraction checks there apply too.
int toInt(const Json& value) {
    const std::int64_t n = toInt64(value);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw DecodeError("integer out of range");
    return static_cast<int>(n);
}

// Integers beyond 2^53 may be rounded to the nearest double; this is not reported.
double toDouble(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return value.get<double>();
    default:
        wrongType("a number", value);
    }
}

std::string toString(const Json& value) {
    if (!value.is_string())
        wrongType("a string", value);
    return value.get<std::string>();
}

// The reference points into `value` and is valid only as long as that array lives.
const Json::array_t& toArray(const Json& value) {
    if (!value.is_array())
        wrongType("an array", value);
    return value.get_ref<const Json::array_t&>();
}

const Json& toObject(const Json& value) {
    if (!value.is_object())
        wrongType("an object", value);
    return value;
}

// An absent key and an explicit null both give nullptr, so callers cannot tell them apart. Throws
// DecodeError when `object` is not an object. The pointer refers into `object` and must not
// outlive it or the member.
const Json* member(const Json& object, std::string_view key) {
    toObject(object);
    const auto& map = object.get_ref<const Json::object_t&>();
    const auto found = map.find(std::string(key));
    if (found == map.end() || found->second.is_null())
        return nullptr;
    return &found->second;
}

// Validates before the first append, so `out` is unchanged when false is returned. `text` must not
// view `out`, whose buffer may move as it grows.
bool appendString(std::string& out, std::string_view text, EncodeOptions options) {
    if (!validUTF8(text))
        return false;
    static constexpr char hex[] = "0123456789abcdef";
    // One look-up a byte: bit 1 for what is always escaped, bit 2 for the slash.
    static constexpr auto escapes = [] {
        std::array<std::uint8_t, 256> table{};
        for (int c = 0; c < 0x20; ++c)
            table[c] = 1;
        table['"'] = table['\\'] = 1;
        table['/'] = 2;
        return table;
    }();
    // The mask selects table bits: 3 matches both classes, 1 leaves the slash alone.
    const std::uint8_t escaped = options.escapeSlashes ? 3 : 1;
    auto needsEscape = [&](char c) { return (escapes[static_cast<unsigned char>(c)] & escaped) != 0; };
    out += '"';
    // `start` marks the beginning of the run not yet copied. Unescaped characters are appended as
    // whole runs when an escape or the end is reached.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!needsEscape(c))
            continue; // non-ASCII stays raw UTF-8
        out.append(text, start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '/':
            out += "\\/";
            break;
        default:
            out += "\\u00";
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        }
    }
    out.append(text, start, text.size() - start);
    out += '"';
    return true;
}

// Partial text is dropped with the Writer on failure, so callers get the whole document or
// nothing. An exception such as a failed allocation also ends as nothing.
std::optional<std::string> encode(const Json& value, EncodeOptions options) {
    try {
        Writer writer(options);
        if (!writer.write(value, 0))
            return std::nullopt;
        return writer.take();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace zelk::json
