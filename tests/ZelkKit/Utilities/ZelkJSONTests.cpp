/*
 * Checks JSON text on its way in and out of the program. Text goes through json::parse, which
 * gives an optional value; converters such as json::toInt then turn that value into a C++ type,
 * and json::encode turns it back into text. The two kinds of failure are reported differently: bad
 * text and values that cannot be written give an empty result, while a value of the wrong type or
 * range throws json::DecodeError. Tables of cases drive the larger tests, and several tests parse
 * what was encoded to show that both directions agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "ZelkKit/Utilities/ZelkJSON.hpp"

namespace json = zelk::json;
using json::Json;

TEST(JSONParse, AcceptsWholeDocumentsOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Numbers too large for a double are accepted, but only when they are well formed. The broken
    // variants of 1e400 (a second exponent, a leading zero, a point without digits, a leading
    // plus) must still fail the whole document.
    const Case cases[] = {
        {R"({"a":[1,2.5,"x",null,true]})", true},
        {" [ ] ", true},
        {"\"\xC3\xA9\"", true},
        {R"({"a":1} x)", false}, // trailing garbage
        {R"({"a":1}{})", false}, // two documents
        {R"({"a":})", false},
        {"[1,]", false},
        {"", false},
        {"NaN", false},
        {"1e400", true}, // beyond a double: see NumbersBeyondADouble...
        {"Infinity", false},
        {"-Infinity", false},
        {"[1e400e1]", false},
        {"[01e400]", false},
        {"[1.e400]", false},
        {"[+1e400]", false},
        {"/*c*/ 1", false},          // no comments
        {"\"\xFF\"", false},         // invalid UTF-8 in a string
        {"\"\xED\xA0\x80\"", false}, // encoded surrogate
        {"{\"a\":1,", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::parse(c.text).has_value(), c.valid) << c.text;
}

// JSON gives numbers no limit; nlohmann would refuse the whole document for one that a double
// cannot hold. It reads as the largest double of its sign, which readers hold to their ranges,
// while one too small to tell from zero reads as zero.
TEST(JSONParse, NumbersBeyondADoubleReadAsTheLargestDouble) {
    const double largest = std::numeric_limits<double>::max();
    const std::string hugeInteger = "1" + std::string(400, '0');
    // The value decides, not the exponent alone: 0.0001e313 is 1e309 and 18e307 is 1.8e308, both
    // above the largest double of about 1.7977e308. In the other direction 0.00001e-320 is 1e-325,
    // below the smallest subnormal of about 4.9e-324, so it reads as zero. 1e308 still fits and
    // must come through unchanged.
    const std::pair<std::string, double> cases[] = {
        {"1e400", largest},
        {"-1e400", -largest},
        {"1.5E+400", largest},
        {"0.0001e313", largest},
        {"18e307", largest},
        {hugeInteger, largest},
        {"-" + hugeInteger + ".5", -largest},
        {"1e-400", 0},
        {"0.00001e-320", 0},
        {"1e308", 1e308},
        {"1.7976931348623157e308", largest},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // The same digits appear once as a string and once as a number, for example {"a":
        // ["1e400", 1e400]}. Handling of huge numbers that worked on the raw text without tracking
        // quotes would alter the string too.
        const auto value = json::parse(R"({"a": [")" + text + R"(", )" + text + "]}");
        ASSERT_TRUE(value);
        EXPECT_EQ((*value)["a"][0], text) << "strings are left alone";
        EXPECT_EQ(json::toDouble((*value)["a"][1]), expected);
    }
    // The largest double is integral but far outside the 64-bit range, so the integer converter
    // throws instead of clamping a second time.
    EXPECT_THROW(json::toInt64(*json::parse("1e400")), json::DecodeError);
    // The substituted value is finite, so unlike an infinity it can be encoded, and the written
    // text reads back as the same double.
    const auto text = json::encode(*json::parse("[-1e999]"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*json::parse(*text), *json::parse("[-1e999]"));
}

TEST(JSONParse, DeepNestingFailsWithoutExhaustingTheStack) {
    // Unlimited recursion over 200000 open brackets could overflow the stack and end the process,
    // so the parser has to give up with an empty result. The depth of 100 below must stay
    // accepted.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_FALSE(json::parse(deep).has_value());
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(json::parse(fine).has_value());
    // Brackets inside strings do not count.
    EXPECT_TRUE(json::parse("\"" + std::string(2000, '[') + "\"").has_value());
}

TEST(JSONConvert, IntegersComeOnlyFromIntegralNumbersInRange) {
    // An empty optional in a column means that the converter for that type must throw for this
    // text.
    struct Case {
        const char* text;
        std::optional<std::int64_t> int64;
        std::optional<int> int32;
        std::optional<std::uint64_t> uint64;
    };
    const auto none = std::nullopt;
    // The test is on the numeric value, not the spelling: 3.0 counts as an integer and -0.0 is 0
    // even when unsigned. Each boundary has a neighbour just past it: 2147483648 is one above the
    // int maximum, so toInt throws while the 64-bit converters succeed. 1e19 lies between the
    // signed maximum of about 9.22e18 and the unsigned one of about 1.84e19, so only toUInt64
    // takes it.
    const Case cases[] = {
        {"3", 3, 3, 3u},
        {"3.0", 3, 3, 3u},
        {"-0.0", 0, 0, 0u},
        {"-7", -7, -7, none},
        {"3.5", none, none, none},
        {"true", none, none, none},
        {"\"3\"", none, none, none},
        {"null", none, none, none},
        {"[3]", none, none, none},
        {"2147483648", 2147483648LL, none, 2147483648ULL},
        {"-2147483649", -2147483649LL, none, none},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), none, 9223372036854775807ULL},
        {"9223372036854775808", none, none, 9223372036854775808ULL},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), none, none},
        {"18446744073709551615", none, none, std::numeric_limits<std::uint64_t>::max()},
        {"1e19", none, none, 10000000000000000000ULL},
        {"1e20", none, none, none},
        {"-9.3e18", none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = json::parse(c.text);
        ASSERT_TRUE(value);
        if (c.int64)
            EXPECT_EQ(json::toInt64(*value), *c.int64);
        else
            EXPECT_THROW(json::toInt64(*value), json::DecodeError);
        if (c.int32)
            EXPECT_EQ(json::toInt(*value), *c.int32);
        else
            EXPECT_THROW(json::toInt(*value), json::DecodeError);
        if (c.uint64)
            EXPECT_EQ(json::toUInt64(*value), *c.uint64);
        else
            EXPECT_THROW(json::toUInt64(*value), json::DecodeError);
    }
}

TEST(JSONConvert, OtherTypesAreStrict) {
    EXPECT_EQ(json::toDouble(Json(3)), 3.0);
    EXPECT_EQ(json::toDouble(Json(2.5)), 2.5);
    // The largest unsigned integer has no exact double. Both sides round to 2^64, so the
    // comparison holds although precision is lost.
    EXPECT_EQ(json::toDouble(Json(18446744073709551615ULL)), 18446744073709551615.0);
    EXPECT_THROW(json::toDouble(Json("2.5")), json::DecodeError);
    EXPECT_THROW(json::toDouble(Json(true)), json::DecodeError);

    EXPECT_TRUE(json::toBool(Json(true)));
    EXPECT_FALSE(json::toBool(Json(false)));
    EXPECT_THROW(json::toBool(Json(1)), json::DecodeError);
    EXPECT_THROW(json::toBool(Json("true")), json::DecodeError);

    EXPECT_EQ(json::toString(Json("x")), "x");
    EXPECT_THROW(json::toString(Json(1)), json::DecodeError);
    // A default-constructed Json is null, and null is not taken as an empty string.
    EXPECT_THROW(json::toString(Json()), json::DecodeError);

    EXPECT_EQ(json::toArray(Json::array({1, 2})).size(), 2u);
    EXPECT_THROW(json::toArray(Json::object()), json::DecodeError);
    EXPECT_THROW(json::toObject(Json::array()), json::DecodeError);
}

TEST(JSONConvert, MissingOrNullMembersGiveTheFallbackWrongTypesThrow) {
    const auto object = json::parse(R"({"n":5,"z":null,"s":"text"})");
    ASSERT_TRUE(object);
    EXPECT_NE(json::member(*object, "n"), nullptr);
    // A null member and an absent one both give a null pointer, so callers of member cannot tell
    // them apart. Asking for a member of something that is not an object is a type error and
    // throws.
    EXPECT_EQ(json::member(*object, "z"), nullptr);
    EXPECT_EQ(json::member(*object, "missing"), nullptr);
    EXPECT_THROW(json::member(Json::array(), "n"), json::DecodeError);

    // The last argument is the converter for a member that is present. The fallback replaces only
    // absent or null members, so the text under "s" throws instead of quietly turning into 1.
    EXPECT_EQ(json::optional(*object, "n", 1, json::toInt), 5);
    EXPECT_EQ(json::optional(*object, "z", 1, json::toInt), 1);
    EXPECT_EQ(json::optional(*object, "missing", 1, json::toInt), 1);
    EXPECT_THROW(json::optional(*object, "s", 1, json::toInt), json::DecodeError);
    EXPECT_EQ(json::required(*object, "s", json::toString), "text");
    // With no fallback to use, required turns the absent and null cases into a DecodeError.
    EXPECT_THROW(json::required(*object, "z", json::toString), json::DecodeError);
    EXPECT_THROW(json::required(*object, "missing", json::toString), json::DecodeError);
}

TEST(JSONEncode, CompactSortsKeysAndEscapes) {
    // The keys are deliberately out of order, in the nested object as well, because sorting has to
    // apply at both levels for the output to be stable.
    Json value = {{"zeta", 1}, {"alpha", "a/b"}, {"mid", {{"b", true}, {"a", nullptr}}}};
    EXPECT_EQ(json::encode(value), R"({"alpha":"a/b","mid":{"a":null,"b":true},"zeta":1})");
    // The second option escapes slashes, turning a/b into a\/b. It is off in the default call
    // above, and both forms are valid JSON for the same string.
    EXPECT_EQ(json::encode(value, {json::Style::compact, true}),
              R"({"alpha":"a\/b","mid":{"a":null,"b":true},"zeta":1})");

    // Control characters escaped; non-ASCII written as raw UTF-8.
    const Json text = std::string("q\"b\\\b\f\n\r\t\x01\x1F"
                                  "\xC3\xA7\xE2\x80\x94");
    EXPECT_EQ(json::encode(text), "\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\xC3\xA7\xE2\x80\x94\"");
}

TEST(JSONEncode, PrettyUsesTwoSpacesAndSpacedColons) {
    // nlohmann makes an object of a braced list only when each element is a pair starting with a
    // string. So {1, 2.5, ...} becomes an array, while {{"d", "x/y"}} becomes an object.
    Json value = {{"b", Json::object()}, {"a", {1, 2.5, Json::array()}}, {"c", {{"d", "x/y"}}}};
    // Empty containers stay on one line even when nested, and the colon has a space on both sides.
    EXPECT_EQ(json::encode(value, {json::Style::pretty, true}), "{\n"
                                                                "  \"a\" : [\n"
                                                                "    1,\n"
                                                                "    2.5,\n"
                                                                "    []\n"
                                                                "  ],\n"
                                                                "  \"b\" : {},\n"
                                                                "  \"c\" : {\n"
                                                                "    \"d\" : \"x\\/y\"\n"
                                                                "  }\n"
                                                                "}");
    EXPECT_EQ(json::encode(Json::object(), {json::Style::pretty}), "{}");
    EXPECT_EQ(json::encode(Json::array(), {json::Style::pretty}), "[]");
}

TEST(JSONEncode, NumbersInShortestRoundTripForm) {
    struct Case {
        Json value;
        const char* text;
    };
    // Whole doubles are written without a fraction, so 1.0 becomes 1. Others get as many digits as
    // they need to read back exactly: 0.1 needs one, while 0.1 + 0.2 needs seventeen.
    const Case cases[] = {
        {Json(1.0), "1"},
        {Json(6500.0), "6500"},
        {Json(0.1), "0.1"},
        {Json(0.1 + 0.2), "0.30000000000000004"},
        {Json(-0.25), "-0.25"},
        {Json(2.2), "2.2"},
        {Json(1e-7), "1e-07"},
        {Json(-42), "-42"},
        {Json(9223372036854775807LL), "9223372036854775807"},
        {Json(18446744073709551615ULL), "18446744073709551615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.value), c.text);
        // Whatever is written reads back as the same number.
        const auto back = json::parse(c.text);
        ASSERT_TRUE(back);
        // Compared as doubles because a number such as 1.0 is written as 1 and may come back
        // stored as an integer.
        EXPECT_EQ(json::toDouble(*back), json::toDouble(c.value));
    }
}

TEST(JSONEncode, NonFiniteNumbersAnywhereFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no spelling for NaN or infinity. nlohmann's own dump would write null for them and
    // lose the value silently, whereas encode reports failure, even for one such number deep
    // inside a document.
    EXPECT_FALSE(json::encode(Json(nan)));
    EXPECT_FALSE(json::encode(Json(-inf)));
    EXPECT_FALSE(json::encode(Json{{"a", {{"b", {1, inf}}}}}, {json::Style::pretty}));
    // A string that is not UTF-8 cannot be written as JSON text either.
    EXPECT_FALSE(json::encode(Json{{"a", std::string("\xFF")}}));
}

// Long ASCII runs are checked several bytes at a time: a bad or cut sequence is still refused, and a
// good one still written raw, wherever it falls against those steps.
TEST(JSONEncode, StringsAreCheckedAsUTF8WhereverTheSequenceFalls) {
    // The refused sequences are a byte that can never occur, an overlong form, an encoded
    // surrogate and a three-byte character cut after two bytes.
    const struct {
        std::string sequence;
        bool valid;
    } cases[] = {
        {"\xC3\xA7", true},  {"\xF0\x9F\x99\x82", true}, {"\xFF", false},
        {"\xC0\xAF", false}, {"\xED\xA0\x80", false},    {"\xE2\x82", false},
    };
    for (const auto& c : cases) {
        // Leads of 0 to 17 bytes put the sequence at every offset of an 8-byte or 16-byte step and
        // across its edge. The tail varies what follows: with none, the cut sequence meets the end
        // of the string; otherwise it meets an ordinary letter.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0, 1, 9}) {
                const std::string text = std::string(before, 'a') + c.sequence + std::string(after, 'b');
                std::string out;
                ASSERT_EQ(json::appendString(out, text), c.valid) << before << " " << after;
                // The output is compared only on success; callers should not rely on what it holds
                // after a failure.
                if (c.valid)
                    EXPECT_EQ(out, '"' + text + '"');
            }
        }
    }
}

TEST(JSONEncode, RoundTripsThroughParse) {
    const auto original = json::parse(R"({"list":[1,-2,3.25,"\u00e9\/",{"k":null}],"t":true})");
    ASSERT_TRUE(original);
    for (auto style : {json::Style::compact, json::Style::pretty}) {
        const auto text = json::encode(*original, {style, true});
        ASSERT_TRUE(text);
        // Both sides are optionals, so a failed parse would compare unequal instead of being
        // dereferenced.
        EXPECT_EQ(json::parse(*text), original) << *text;
    }
}
