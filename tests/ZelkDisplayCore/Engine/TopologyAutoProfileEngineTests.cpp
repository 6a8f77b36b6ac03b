/*
 * Checks how a set of displays becomes a topology signature, how that signature selects a stored
 * rule and preset, and how both are written as JSON. Descriptors go through
 * TopologySignatureBuilder::build, which yields sorted tokens, a key and a label; matchingRule,
 * resolvePreset and upsertRule then compare that key with the one held in each rule. Since the key
 * is the sole link between displays and rules, much of the work here is proving that input order
 * and name spelling don't disturb it. Reading a rule fills in absent keys, while reading a
 * signature rejects them. The tests share only constants and helpers, so they may run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ZelkDisplayCore/Engine/TopologyAutoProfileEngine.hpp"

namespace {

using zelk::json::Json;

// The id defaults to 1, so displays made without one share a displayID. That does no harm here,
// because neither the tokens nor the label contain it.
DisplayDescriptor display(std::string name, bool builtIn, std::uint32_t vendor, std::uint32_t model,
                          std::uint32_t serial, std::uint32_t id = 1) {
    DisplayDescriptor d;
    d.displayID = id;
    d.name = std::move(name);
    d.isBuiltIn = builtIn;
    d.vendorNumber = vendor;
    d.modelNumber = model;
    d.serialNumber = serial;
    return d;
}

DisplayDescriptor builtInPanel() {
    return display("Color LCD", true, 0x0ABC, 0x00F1, 0, 1);
}
// The stray spaces and capitals are deliberate: the token must come out as "studio monitor", while
// the label loses only the outer spaces and keeps the three inner ones.
DisplayDescriptor studioMonitor() {
    return display("  Studio   Monitor ", false, 0x1234, 0x5678, 4242, 2);
}

// The text must be a well-formed UUID, because the parse result is dereferenced without a check.
// The constants below call this during static initialisation, before a test could report a
// failure.
zelk::Uuid uuid(const char* text) {
    return *zelk::Uuid::parse(text);
}

// Each call draws a fresh random id, so two rules with the same key and preset still compare
// unequal and a test can tell which one it got back.
TopologyAutoProfileRule rule(std::string key, zelk::Uuid preset, bool enabled = true) {
    return {zelk::Uuid::random(), std::move(key), "label", preset, enabled, std::nullopt};
}

// These equal the ids of the first and second default presets, which lets resolvePreset find them
// in DisplayPreset::defaultPresets().
const zelk::Uuid daylightID = uuid("11111111-1111-4111-8111-111111111101");
const zelk::Uuid deepWorkID = uuid("11111111-1111-4111-8111-111111111102");

} // namespace

TEST(TopologySignatureBuilder, WorkedCaseInEitherOrder) {
    for (const auto& displays :
         {std::vector{builtInPanel(), studioMonitor()}, std::vector{studioMonitor(), builtInPanel()}}) {
        const TopologySignature signature = TopologySignatureBuilder::build(displays);
        // A token is kind, vendor, model, serial and name joined by bars. Vendor and model are
        // lower-case hex padded to four digits (0x00F1 gives 00f1), the serial is decimal, and a
        // built-in panel's own name is replaced by a fixed word.
        EXPECT_EQ(signature.canonicalTokens, (std::vector<std::string>{"builtin|0abc|00f1|0|built-in",
                                                                       "ext|1234|5678|4242|studio monitor"}));
        // The literal pins the key across builds. If the token layout or the key's derivation
        // changed, rules already stored under the old key would no longer match.
        EXPECT_EQ(signature.key, "topo-2-eb3fe925a192503b");
        EXPECT_EQ(signature.label, "2-Ekran \u00B7 Built-in + Studio   Monitor [1234:5678]");
        EXPECT_EQ(signature.displayCount, 2);
    }
}

TEST(TopologySignatureBuilder, EmptyListIsTheFixedEmptySignature) {
    const TopologySignature signature = TopologySignatureBuilder::build({});
    EXPECT_EQ(signature, TopologySignature::empty());
    EXPECT_EQ(signature.key, "topo-0-0000000000000000");
    EXPECT_EQ(signature.label, "0-Ekran");
    EXPECT_EQ(signature.displayCount, 0);
    EXPECT_TRUE(signature.canonicalTokens.empty());
}

TEST(TopologySignatureBuilder, EveryInputOrderGivesTheSameSignature) {
    // Sorted by kind, then vendor, model and serial as unsigned numbers, then normalised name.
    std::vector<DisplayDescriptor> displays{
        display("Zeta", false, 0x80000000u, 1, 1), display("Alpha", false, 0x0001, 2, 9),
        display("beta", false, 0x0001, 2, 10), display("Panel", true, 0x9999, 9, 9),
        display("alpha two", false, 0x0001, 2, 9)};
    const TopologySignature expected = TopologySignatureBuilder::build(displays);
    // The values separate the right ordering from likely wrong ones. 0x80000000 comes last only
    // when compared unsigned, as a signed 32-bit number it would be negative; serial 9 precedes 10
    // only when compared as a number, not as text; and the panel leads despite its high vendor
    // number because kind is compared first.
    EXPECT_EQ(expected.canonicalTokens,
              (std::vector<std::string>{"builtin|9999|0009|9|built-in", "ext|0001|0002|9|alpha",
                                        "ext|0001|0002|9|alpha two", "ext|0001|0002|10|beta",
                                        "ext|80000000|0001|1|zeta"}));
    // next_permutation stops once it wraps round to the sorted order, so starting from there
    // visits all 5! = 120 arrangements. Both calls must use the same comparison, and the names
    // must stay distinct or some arrangements would be skipped.
    std::sort(displays.begin(), displays.end(), [](auto& a, auto& b) { return a.name < b.name; });
    do {
        EXPECT_EQ(TopologySignatureBuilder::build(displays), expected);
    } while (std::next_permutation(displays.begin(), displays.end(),
                                   [](auto& a, auto& b) { return a.name < b.name; }));
}

TEST(TopologySignatureBuilder, NameSpellingsThatNormaliseAlikeShareTheKey) {
    const std::string key = TopologySignatureBuilder::build({studioMonitor()}).key;
    struct Case {
        const char* name;
        const char* labelName;
    };
    // Case, tabs, line breaks, the no-break space U+00A0 and the ideographic space U+3000 all fold
    // away in the token. The label only has its ends trimmed, hence the separate expected text.
    for (const Case& c : {Case{"Studio Monitor", "Studio Monitor"}, Case{"STUDIO MONITOR", "STUDIO MONITOR"},
                          Case{"\n studio \t monitor\r\n", "studio \t monitor"},
                          Case{"Studio\u00A0\u3000Monitor", "Studio\u00A0\u3000Monitor"}}) {
        const TopologySignature signature =
            TopologySignatureBuilder::build({display(c.name, false, 0x1234, 0x5678, 4242)});
        EXPECT_EQ(signature.key, key) << c.name;
        EXPECT_EQ(signature.label, std::string("1-Ekran \u00B7 ") + c.labelName + " [1234:5678]") << c.name;
    }
    // The counter-check: with identical numbers a really different name must change the key, so
    // the name does take part in it.
    EXPECT_NE(TopologySignatureBuilder::build({display("Studio Display", false, 0x1234, 0x5678, 4242)}).key,
              key);
}

TEST(TopologySignatureBuilder, BuiltInNameNeverMatters) {
    // Whole signatures are compared, so the panel's name must stay out of the label as well as the
    // token.
    EXPECT_EQ(TopologySignatureBuilder::build({display("Color LCD", true, 1, 2, 3)}),
              TopologySignatureBuilder::build({display("Something Else", true, 1, 2, 3)}));
}

TEST(TopologySignatureBuilder, UnnamedAndUnnumberedExternals) {
    // A name made only of whitespace normalises to nothing. The token then ends in a bare
    // separator, and the label falls back to a generic name.
    const TopologySignature blank =
        TopologySignatureBuilder::build({display(" \n ", false, 0x1234, 0x5678, 7)});
    EXPECT_EQ(blank.canonicalTokens.front(), "ext|1234|5678|7|");
    EXPECT_EQ(blank.label, "1-Ekran \u00B7 External Display [1234:5678]");

    // With vendor and model both zero the label drops its bracketed suffix, though the token still
    // carries the padded zeros.
    const TopologySignature zero = TopologySignatureBuilder::build({display("", false, 0, 0, 0)});
    EXPECT_EQ(zero.canonicalTokens.front(), "ext|0000|0000|0|");
    EXPECT_EQ(zero.label, "1-Ekran \u00B7 External Display");

    // Only one of the two numbers being non-zero still earns the suffix; wide numbers keep all digits.
    EXPECT_EQ(TopologySignatureBuilder::build({display("X", false, 0, 0x12345, 0)}).label,
              "1-Ekran \u00B7 X [0000:12345]");
}

TEST(TopologySignatureBuilder, TiesKeepInputOrderForTheLabel) {
    // Equal numbers and equal normalised names: the tokens agree, the label follows the input.
    const auto a = display("Dell  Monitor", false, 5, 6, 0);
    const auto b = display("dell monitor", false, 5, 6, 0);
    const TopologySignature ab = TopologySignatureBuilder::build({a, b});
    const TopologySignature ba = TopologySignatureBuilder::build({b, a});
    // Only the keys can be compared here, since the labels differ. Both label checks hold only if
    // the sort leaves tied displays in input order.
    EXPECT_EQ(ab.key, ba.key);
    EXPECT_EQ(ab.label, "2-Ekran \u00B7 Dell  Monitor [0005:0006] + dell monitor [0005:0006]");
    EXPECT_EQ(ba.label, "2-Ekran \u00B7 dell monitor [0005:0006] + Dell  Monitor [0005:0006]");
}

TEST(TopologyAutoProfileEngine, MatchingTakesTheFirstEnabledRuleWithTheKey) {
    const TopologySignature signature = TopologySignatureBuilder::build({builtInPanel(), studioMonitor()});
    const auto disabled = rule(signature.key, daylightID, false);
    const auto other = rule("topo-1-0000000000000001", daylightID);
    const auto first = rule(signature.key, deepWorkID);
    const auto second = rule(signature.key, daylightID);
    // The order matters: the disabled rule has the right key and stands first, so it must be
    // passed over, and two enabled matches follow to show that the earlier one wins.
    const std::vector rules{disabled, other, first, second};

    EXPECT_EQ(TopologyAutoProfileEngine::matchingRule(signature, rules, true), first);
    EXPECT_EQ(TopologyAutoProfileEngine::matchingRule(signature, rules, false), std::nullopt);
    EXPECT_EQ(TopologyAutoProfileEngine::matchingRule(signature, {disabled, other}, true), std::nullopt);
    // Keys compare exactly, and an empty key matches nothing, not even a rule with an empty key.
    TopologySignature upper = signature;
    upper.key = "TOPO-2-EB3FE925A192503B";
    EXPECT_EQ(TopologyAutoProfileEngine::matchingRule(upper, rules, true), std::nullopt);
    TopologySignature blank = signature;
    blank.key.clear();
    EXPECT_EQ(TopologyAutoProfileEngine::matchingRule(blank, {rule("", daylightID)}, true), std::nullopt);

    // This overload builds the signature itself. It gets the displays in the opposite order from
    // above and must still arrive at the same signature and rule.
    auto byDisplays = TopologyAutoProfileEngine::matchingRule({studioMonitor(), builtInPanel()}, rules, true);
    ASSERT_TRUE(byDisplays);
    EXPECT_EQ(byDisplays->signature, signature);
    EXPECT_EQ(byDisplays->rule, first);
}

TEST(TopologyAutoProfileEngine, ResolvePresetUsesOnlyTheFirstMatchingRule) {
    const std::vector displays{builtInPanel(), studioMonitor()};
    const std::string key = TopologySignatureBuilder::build(displays).key;
    const auto presets = DisplayPreset::defaultPresets();

    const auto found =
        TopologyAutoProfileEngine::resolvePreset(displays, {rule(key, deepWorkID)}, presets, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->preset, presets[1]);
    EXPECT_EQ(found->signature.key, key);
    EXPECT_EQ(found->rule.presetID, deepWorkID);

    // The first rule names a preset that isn't in the list. The lookup ends there with no result
    // instead of falling through to the second rule, whose preset does exist.
    const auto gone = rule(key, uuid("11111111-1111-4111-8111-999999999999"));
    EXPECT_EQ(
        TopologyAutoProfileEngine::resolvePreset(displays, {gone, rule(key, daylightID)}, presets, true),
        std::nullopt);
    EXPECT_EQ(TopologyAutoProfileEngine::resolvePreset(displays, {rule(key, deepWorkID)}, presets, false),
              std::nullopt);
}

TEST(TopologyAutoProfileEngine, UpsertUpdatesTheFirstRuleOrInsertsAtTheFront) {
    const TopologySignature signature = TopologySignatureBuilder::build({builtInPanel(), studioMonitor()});
    auto stale = rule(signature.key, daylightID, false);
    stale.topologyLabel = "old";
    stale.lastAppliedAt = zelk::SystemTime{} + std::chrono::seconds(1000);
    const auto twin = rule(signature.key, daylightID, false);
    const auto other = rule("topo-1-0000000000000001", daylightID);
    // The matching rule sits in the middle, so an update that moved it to the front would be
    // noticed.
    std::vector rules{other, stale, twin};

    const auto updated = TopologyAutoProfileEngine::upsertRule(signature, deepWorkID, rules);
    // An update keeps the id and the last-applied time, takes the signature's current label and
    // the new preset, and switches a disabled rule back on. The later twin with the same key is
    // left alone.
    EXPECT_EQ(updated, (TopologyAutoProfileRule{stale.id, signature.key, signature.label, deepWorkID, true,
                                                stale.lastAppliedAt}));
    EXPECT_EQ(rules, (std::vector{other, updated, twin}));

    const TopologySignature single = TopologySignatureBuilder::build({studioMonitor()});
    const auto inserted = TopologyAutoProfileEngine::upsertRule(single, daylightID, rules);
    // Three rules plus one insertion; the size is asserted first because front() needs a non-empty
    // vector.
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules.front(), inserted);
    EXPECT_EQ(inserted.topologyKey, single.key);
    EXPECT_EQ(inserted.topologyLabel, single.label);
    EXPECT_EQ(inserted.presetID, daylightID);
    EXPECT_TRUE(inserted.isEnabled);
    EXPECT_FALSE(inserted.lastAppliedAt);
    EXPECT_NE(inserted.id, stale.id);
}

TEST(TopologyAutoProfileRuleJSON, MissingAndNullKeysTakeDefaults) {
    const auto a = TopologyAutoProfileRule::fromJSON(Json::object());
    const auto b = TopologyAutoProfileRule::fromJSON(Json::parse(R"({"id": null, "isEnabled": null})"));
    EXPECT_NE(a.id, b.id); // each a fresh random id
    for (const auto& decoded : {a, b}) {
        EXPECT_EQ(decoded.topologyKey, "");
        EXPECT_EQ(decoded.topologyLabel, "");
        EXPECT_EQ(decoded.presetID.string(), "11111111-1111-4111-8111-111111111101");
        EXPECT_TRUE(decoded.isEnabled);
        EXPECT_FALSE(decoded.lastAppliedAt);
    }
    // A rule without a key never matches.
    EXPECT_EQ(TopologyAutoProfileEngine::matchingRule(TopologySignatureBuilder::build({studioMonitor()}), {a},
                                                      true),
              std::nullopt);
}

TEST(TopologyAutoProfileRuleJSON, WrongTypesFail) {
    // Leniency covers absent and null keys only. A value of the wrong type throws, with no
    // conversion from 1 to true or from a date string to a time, and so does a top level that
    // isn't an object.
    for (const char* text : {R"({"id": "not-a-uuid"})", R"({"id": 7})", R"({"topologyKey": 5})",
                             R"({"topologyLabel": []})", R"({"presetID": "1111"})", R"({"isEnabled": "yes"})",
                             R"({"isEnabled": 1})", R"({"lastAppliedAt": "2025-01-01"})", "[]"}) {
        EXPECT_THROW(TopologyAutoProfileRule::fromJSON(Json::parse(text)), zelk::json::DecodeError) << text;
    }
}

TEST(TopologyAutoProfileRuleJSON, RecordForm) {
    const auto decoded = TopologyAutoProfileRule::fromJSON(Json::parse(R"({
        "id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "topologyKey": "topo-1-00000000000000ff",
        "topologyLabel": "1-Ekran", "presetID": "11111111-1111-4111-8111-111111111104",
        "isEnabled": false, "lastAppliedAt": 0, "unknown": {"ignored": true}})"));
    // Ids are read in either case and written in upper case, so the text may change on a round
    // trip while the value stays equal.
    EXPECT_EQ(decoded.id.string(), "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_FALSE(decoded.isEnabled);
    // 0 is the reference date itself: 2001-01-01 00:00:00 UTC = 978307200 s after 1970.
    ASSERT_TRUE(decoded.lastAppliedAt);
    EXPECT_EQ(*decoded.lastAppliedAt, zelk::SystemTime{} + std::chrono::seconds(978307200));

    const Json written = decoded.toJSON();
    EXPECT_EQ(written["id"], "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_EQ(written["presetID"], "11111111-1111-4111-8111-111111111104");
    EXPECT_EQ(written["lastAppliedAt"], 0);
    EXPECT_EQ(TopologyAutoProfileRule::fromJSON(written), decoded);

    // An unset time is left out of the object instead of being written as null, which takes the
    // six members down to five.
    auto never = decoded;
    never.lastAppliedAt.reset();
    EXPECT_FALSE(never.toJSON().contains("lastAppliedAt"));
    EXPECT_EQ(never.toJSON().size(), 5u);
}

TEST(TopologySignatureJSON, EveryKeyIsRequired) {
    const TopologySignature signature = TopologySignatureBuilder::build({builtInPanel(), studioMonitor()});
    EXPECT_EQ(TopologySignature::fromJSON(signature.toJSON()), signature);
    for (const char* key : {"key", "label", "displayCount", "canonicalTokens"}) {
        // A fresh copy on each pass means exactly one key is missing at a time, so each failure is
        // due to that key alone.
        Json missing = signature.toJSON();
        missing.erase(key);
        EXPECT_THROW(TopologySignature::fromJSON(missing), zelk::json::DecodeError) << key;
    }
    Json wrong = signature.toJSON();
    // The array has the right shape but holds numbers, which shows that the elements are
    // type-checked too.
    wrong["canonicalTokens"] = Json::array({1, 2});
    EXPECT_THROW(TopologySignature::fromJSON(wrong), zelk::json::DecodeError);
}
