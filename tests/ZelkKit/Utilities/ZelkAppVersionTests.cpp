/*
 * Checks how app version texts are read from a bundle, parsed, ordered, bumped and judged as
 * release steps. ZelkAppVersion holds plain text, and semVer turns it into numbers or nullopt.
 * ZelkSemVer::parse and validateTransition return a result carrying a ZelkSemVerError that says
 * why they refused, while parsing, fromJson and bumped return an optional without a reason. The
 * tests share constants and one helper but no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "Platform/Sim/SimSystem.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"

namespace {

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// Needed where a negative part must reach bumped or validateTransition: ZelkSemVer(1, 2, -5) would
// already be 1.2.0 and test a different input.
ZelkSemVer raw(std::int64_t major, std::int64_t minor, std::int64_t patch) {
    // The constructor clamps negatives; decoded versions keep them, so build those field by field.
    ZelkSemVer version;
    version.major = major;
    version.minor = minor;
    version.patch = patch;
    return version;
}

TEST(ZelkAppVersionTests, CurrentReadsTrimmedTextsAndFallsBack) {
    struct Case {
        nlohmann::json info;
        ZelkAppVersion expected;
    };
    // Each key falls back on its own, as the last row shows: a null short version gives 1.0.0
    // while the build "7" is kept. Text that is empty after trimming counts as missing. Numbers
    // are not turned into text, so a build of 212 gives "100".
    const Case cases[] = {
        {nlohmann::json::object(), {"1.0.0", "100"}},
        {{{"CFBundleShortVersionString", "  2.0.1\n"}, {"CFBundleVersion", "\t212 "}}, {"2.0.1", "212"}},
        {{{"CFBundleShortVersionString", "   "}, {"CFBundleVersion", "\n"}}, {"1.0.0", "100"}},
        {{{"CFBundleShortVersionString", 2.5}, {"CFBundleVersion", 212}}, {"1.0.0", "100"}},
        {{{"CFBundleShortVersionString", nullptr}, {"CFBundleVersion", "7"}}, {"1.0.0", "7"}},
    };
    for (const auto& c : cases) {
        platform::sim::SimBundle bundle(c.info, "/nonexistent");
        EXPECT_EQ(ZelkAppVersion::current(bundle, "1.0.0", "100"), c.expected) << c.info.dump();
    }
    // Fallbacks are used unchanged, not trimmed.
    platform::sim::SimBundle empty(nlohmann::json::object(), "/nonexistent");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ZelkAppVersion::current(empty, " 3 ", ""), (ZelkAppVersion{" 3 ", ""}));
}

TEST(ZelkAppVersionTests, DisplayForms) {
    ZelkAppVersion version{"1.4.2", "212"};
    EXPECT_EQ(version.tag(), "v1.4.2");
    EXPECT_EQ(version.detailedDisplay(), "v1.4.2 (212)");
    EXPECT_EQ(version.semVer(), ZelkSemVer(1, 4, 2));
    // Two parts are not padded to 1.4.0; the text stays usable for display but has no numeric
    // form.
    EXPECT_EQ((ZelkAppVersion{"1.4", "1"}).semVer(), std::nullopt);
}

TEST(ZelkAppVersionTests, ParserAcceptsOnlyThreeNonNegativeIntegers) {
    struct Case {
        const char* text;
        std::optional<ZelkSemVer> expected;
    };
    // Outer whitespace goes first, then a single v or V, so "\n v1.2.3\t" passes and "vv1.2.3"
    // does not. Each part may carry a sign and leading zeros, yet its value must not be negative:
    // "-0" reads as 0, "-1" fails. Whitespace inside, as in "1.2. 3", is refused.
    // 9223372036854775807 is the largest part; one more fails instead of wrapping.
    const Case cases[] = {
        {"1.2.3", ZelkSemVer(1, 2, 3)},
        {"v1.2.3", ZelkSemVer(1, 2, 3)},
        {"V1.2.3", ZelkSemVer(1, 2, 3)},
        {" 1.2.3 ", ZelkSemVer(1, 2, 3)},
        {"\n v1.2.3\t", ZelkSemVer(1, 2, 3)},
        {"01.002.3", ZelkSemVer(1, 2, 3)},
        {"+1.2.3", ZelkSemVer(1, 2, 3)},
        {"1.-0.3", ZelkSemVer(1, 0, 3)},
        {"9223372036854775807.0.0", ZelkSemVer(int64Max, 0, 0)},
        {"vv1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.-1", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1.2.+", std::nullopt},
        {"1.2. 3", std::nullopt},
        {"9223372036854775808.0.0", std::nullopt},
        {"1.2.\xef\xbc\x93", std::nullopt}, // a full-width digit is no ASCII digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZelkSemVer::parsing(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ZelkAppVersionTests, ParseFailureKeepsTheInputUntouched) {
    auto result = ZelkSemVer::parse(" 1.2 ");
    // Fatal on purpose, because the next lines read error(), which belongs to a failed result.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ZelkSemVerError{ZelkSemVerError::InvalidFormat{" 1.2 "}});
    EXPECT_EQ(result.error().errorDescription(),
              "Invalid SemVer 2.0.0 string: ' 1.2 ' (expected MAJOR.MINOR.PATCH).");

    auto ok = ZelkSemVer::parse("v2.0.0");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, ZelkSemVer(2, 0, 0));
}

TEST(ZelkAppVersionTests, ConstructorClampsWhileDecodingKeepsNegatives) {
    EXPECT_EQ(ZelkSemVer(-1, 2, 3).description(), "0.2.3");
    EXPECT_EQ(ZelkSemVer(1, -2, -3).description(), "1.0.0");

    // Decoding bypasses the clamp, so -1 survives into the description; through the constructor it
    // would print as 0.2.3.
    auto decoded = ZelkSemVer::fromJson(nlohmann::json::parse(R"({"major": -1, "minor": 2, "patch": 3})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->major, -1);
    EXPECT_EQ(decoded->description(), "-1.2.3");

    // Compared as JSON values, so key order and spacing of the literal do not matter.
    EXPECT_EQ(ZelkSemVer(1, 4, 2).toJson(), nlohmann::json::parse(R"({"major":1,"minor":4,"patch":2})"));
    EXPECT_EQ(ZelkSemVer::fromJson(ZelkSemVer(7, 8, 9).toJson()), ZelkSemVer(7, 8, 9));
    // An integral number written with a fraction is still an integer; extra keys are ignored.
    EXPECT_EQ(ZelkSemVer::fromJson(nlohmann::json::parse(R"({"major":2.0,"minor":0,"patch":1e1,"x":true})")),
              ZelkSemVer(2, 0, 10));

    // In order: a missing key, a number given as text, a real fraction, null, a value one above
    // the 64-bit maximum, and an array in place of an object. One bad part rejects the whole
    // version.
    for (const char* bad : {R"({"major":1,"minor":2})", R"({"major":1,"minor":2,"patch":"3"})",
                            R"({"major":1,"minor":2,"patch":3.5})", R"({"major":1,"minor":2,"patch":null})",
                            R"({"major":1,"minor":2,"patch":9223372036854775808})", "[1,2,3]"})
        EXPECT_EQ(ZelkSemVer::fromJson(nlohmann::json::parse(bad)), std::nullopt) << bad;
}

TEST(ZelkAppVersionTests, OrderingIsNumericPartByPart) {
    // Compared as text, "1.9.9" would sort after "1.10.0" because '9' is greater than '1'; as
    // numbers, 9 is less than 10.
    EXPECT_LT(ZelkSemVer(1, 9, 9), ZelkSemVer(1, 10, 0));
    EXPECT_LT(ZelkSemVer(1, 99, 99), ZelkSemVer(2, 0, 0));
    EXPECT_LT(ZelkSemVer(1, 2, 3), ZelkSemVer(1, 2, 4));
    EXPECT_EQ(ZelkSemVer(1, 2, 3), *ZelkSemVer::parsing("01.2.3"));
    EXPECT_NE(ZelkSemVer(1, 2, 3), ZelkSemVer(3, 2, 1));

    // Equal versions must hash alike for the duplicate 1.2.3 to collapse, leaving two of the three
    // entries.
    std::unordered_set<ZelkSemVer> set{ZelkSemVer(1, 2, 3), ZelkSemVer(1, 2, 3), ZelkSemVer(3, 2, 1)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ZelkAppVersionTests, BumpKindRawValues) {
    // Guards the loop below, which indexes the list up to 3.
    ASSERT_EQ(allZelkVersionBumpKinds.size(), 4u);
    // Names are paired with the kinds by position, so this order must follow
    // allZelkVersionBumpKinds.
    const char* names[] = {"build", "patch", "minor", "major"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(toRaw(allZelkVersionBumpKinds[i]), names[i]);
        EXPECT_EQ(fromRaw<ZelkVersionBumpKind>(names[i]), allZelkVersionBumpKinds[i]);
    }
    // Matching is case-sensitive.
    EXPECT_EQ(fromRaw<ZelkVersionBumpKind>("Patch"), std::nullopt);
    EXPECT_EQ(fromRaw<ZelkVersionBumpKind>(""), std::nullopt);
}

TEST(ZelkAppVersionTests, Bumps) {
    const ZelkSemVer v(1, 2, 3);
    EXPECT_EQ(v.bumped(ZelkVersionBumpKind::build), ZelkSemVer(1, 2, 3));
    EXPECT_EQ(v.bumped(ZelkVersionBumpKind::patch), ZelkSemVer(1, 2, 4));
    // Raising a part resets those to its right, so patch 3 becomes 0.
    EXPECT_EQ(v.bumped(ZelkVersionBumpKind::minor), ZelkSemVer(1, 3, 0));
    EXPECT_EQ(v.bumped(ZelkVersionBumpKind::major), ZelkSemVer(2, 0, 0));

    // A decoded negative part comes out as 0, except for build, which leaves the value as it is.
    const ZelkSemVer negative = raw(-1, -2, -3);
    EXPECT_EQ(negative.bumped(ZelkVersionBumpKind::build), negative);
    // The clamp comes after the addition: -3 + 1 is -2, which becomes 0. Clamping first would give
    // 0.0.1.
    EXPECT_EQ(negative.bumped(ZelkVersionBumpKind::patch), ZelkSemVer(0, 0, 0));
    EXPECT_EQ(negative.bumped(ZelkVersionBumpKind::minor), ZelkSemVer(0, 0, 0));

    // No next version past the 64-bit range.
    EXPECT_EQ(ZelkSemVer(1, 2, int64Max).bumped(ZelkVersionBumpKind::patch), std::nullopt);
    EXPECT_EQ(ZelkSemVer(1, int64Max, 0).bumped(ZelkVersionBumpKind::minor), std::nullopt);
    EXPECT_EQ(ZelkSemVer(int64Max, 0, 0).bumped(ZelkVersionBumpKind::major), std::nullopt);
    // A full patch does not block a minor bump, since patch is reset rather than raised.
    EXPECT_EQ(ZelkSemVer(1, 2, int64Max).bumped(ZelkVersionBumpKind::minor), ZelkSemVer(1, 3, 0));
}

TEST(ZelkAppVersionTests, ReleasePolicyFromOnePointTwoPointThree) {
    using K = ZelkVersionBumpKind;
    using E = ZelkSemVerError;
    // The expected verdict of a row: allowed, or one of the three errors a transition can be
    // refused with here.
    enum class Outcome { allowed, downgrade, multiStep, unexpected };
    struct Case {
        const char* to;
        K kind;
        Outcome outcome;
    };
    // A lower target is a downgrade whatever kind is requested, as the four 1.2.2 rows show.
    // Moving the requested part by more than one is a multi-step jump: 1.2.5 is two patches away.
    // What remains but differs from the exact bump is unexpected: 1.3.5 raises minor by one, yet
    // its patch is not 0.
    const Case cases[] = {
        {"1.2.3", K::build, Outcome::allowed},    {"1.2.4", K::patch, Outcome::allowed},
        {"1.3.0", K::minor, Outcome::allowed},    {"2.0.0", K::major, Outcome::allowed},
        {"1.2.2", K::build, Outcome::downgrade},  {"1.2.2", K::patch, Outcome::downgrade},
        {"1.2.2", K::minor, Outcome::downgrade},  {"1.2.2", K::major, Outcome::downgrade},
        {"1.2.3", K::patch, Outcome::unexpected}, {"1.2.5", K::patch, Outcome::multiStep},
        {"1.2.4", K::minor, Outcome::unexpected}, {"1.3.5", K::minor, Outcome::unexpected},
        {"1.4.0", K::minor, Outcome::multiStep},  {"2.1.0", K::major, Outcome::unexpected},
        {"3.0.0", K::major, Outcome::multiStep},
    };
    const ZelkSemVer from(1, 2, 3);
    for (const auto& c : cases) {
        // Dereferenced unchecked, so each text in the table must parse. It must also be in plain
        // form, without a v or leading zeros, because the errors below are compared with c.to
        // itself.
        const ZelkSemVer to = *ZelkSemVer::parsing(c.to);
        auto result = ZelkSemVer::validateTransition(from, to, c.kind);
        // Names the target and kind in failures from the switch, whose assertions don't print the
        // row themselves.
        SCOPED_TRACE(std::string(c.to) + " " + std::string(toRaw(c.kind)));
        switch (c.outcome) {
        case Outcome::allowed:
            EXPECT_TRUE(result.ok());
            break;
        case Outcome::downgrade:
            // A failed ASSERT leaves the whole test, so later rows are not run.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), (E{E::DowngradeNotAllowed{"1.2.3", c.to}}));
            break;
        case Outcome::multiStep:
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), (E{E::MultiStepJumpBlocked{"1.2.3", c.to}}));
            break;
        case Outcome::unexpected:
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), (E{E::UnexpectedBumpKind{c.kind, "1.2.3", c.to}}));
            break;
        }
    }
}

TEST(ZelkAppVersionTests, PolicyMessages) {
    using K = ZelkVersionBumpKind;
    const ZelkSemVer from(1, 2, 3);
    // Reads error() without checking ok(), so pass only transitions that are refused.
    auto message = [&](ZelkSemVer to, K kind) {
        return ZelkSemVer::validateTransition(from, to, kind).error().errorDescription();
    };
    EXPECT_EQ(message(ZelkSemVer(1, 2, 2), K::patch), "Version downgrade blocked: 1.2.3 -> 1.2.2.");
    EXPECT_EQ(message(ZelkSemVer(1, 2, 5), K::patch), "Multi-step version jump blocked by Vantelo policy: "
                                                      "1.2.3 -> 1.2.5. Only +1 increments are permitted.");
    // The requested kind appears by its raw name, the same text toRaw gives.
    EXPECT_EQ(message(ZelkSemVer(1, 2, 4), K::minor),
              "Transition 1.2.3 -> 1.2.4 does not match requested 'minor' bump.");
}

TEST(ZelkAppVersionTests, PolicyAtTheEdgesOfTheIntegerRange) {
    using K = ZelkVersionBumpKind;
    using E = ZelkSemVerError;
    // The difference of the majors does not fit in 64 bits: still a multi-step jump.
    auto wide = ZelkSemVer::validateTransition(raw(int64Min, 0, 0), ZelkSemVer(int64Max, 0, 0), K::major);
    // The gap is 2^64 - 1, so a signed subtraction would overflow and could make the jump look
    // like a small step or a downgrade.
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error(),
              (E{E::MultiStepJumpBlocked{"-9223372036854775808.0.0", "9223372036854775807.0.0"}}));

    // A patch bump past the range exists for no target.
    const ZelkSemVer top(1, 2, int64Max);
    auto same = ZelkSemVer::validateTransition(top, top, K::patch);
    // Equal versions are neither a downgrade nor a jump, and bumped has no value to match, so the
    // kind is reported as unexpected.
    ASSERT_FALSE(same.ok());
    EXPECT_EQ(same.error(), (E{E::UnexpectedBumpKind{K::patch, top.description(), top.description()}}));
    // Minor rises by one and patch drops from the maximum to 0; that drop is no downgrade because
    // minor decides first.
    EXPECT_TRUE(ZelkSemVer::validateTransition(top, ZelkSemVer(1, 3, 0), K::minor).ok());

    // From a decoded negative version, the bump is computed through the clamping constructor.
    EXPECT_TRUE(ZelkSemVer::validateTransition(raw(1, 2, -5), ZelkSemVer(1, 2, 0), K::patch).ok());
}

} // namespace
