/*
 * Checks how a live activity tile is built, compared and carried as JSON. The tests vary one
 * sample tile and look at what make() or fromJSON() does with the change. The two entries differ
 * on purpose: make() fills in a symbol and limits progress, while decoding keeps the number it
 * reads and refuses a tile whose symbol is missing.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ZelkKit/Suite/ZelkLiveActivityTile.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using suite_test::at;
using Tone = ZelkLiveActivityTile::Tone;

ZelkLiveActivityTile tile(std::optional<double> progress = 0.5,
                          std::optional<std::string> symbol = std::nullopt) {
    return ZelkLiveActivityTile::make(ZelkSuiteApp::zelkMusic, at("2026-03-01T09:30:00Z"), 66, "Now playing",
                                      "Çalıyor", "3:12", std::string("Hi-Res"), progress, std::move(symbol),
                                      Tone::active, 5);
}

TEST(LiveActivityTileTest, InitializerDefaultsTheSymbolAndClampsProgress) {
    EXPECT_EQ(tile().symbolName, "music.note.list");
    EXPECT_EQ(tile().id(), "ZelkMusic");
    // An empty symbol is a present value and is kept; only nullopt selects the app's own symbol.
    EXPECT_EQ(tile(0.5, "").symbolName, "");
    // Progress is held to 0 through 1, so 1.7 becomes 1.0 and -0.2 becomes 0.0. NaN needs its own
    // case because it compares false with both bounds; it ends as 0.0.
    EXPECT_EQ(tile(1.7).progress, 1.0);
    EXPECT_EQ(tile(-0.2).progress, 0.0);
    EXPECT_EQ(tile(std::nan("")).progress, 0.0);
    EXPECT_EQ(tile(0.5).progress, 0.5);
    EXPECT_EQ(tile(std::nullopt).progress, std::nullopt);
    auto other = tile();
    other.priority = 6;
    EXPECT_NE(other, tile());
    EXPECT_EQ(tile(), tile());
}

TEST(LiveActivityTileTest, JSONFormAndStrictDecoding) {
    const auto text = *tile().toJSON();
    EXPECT_EQ(
        text,
        R"({"app":"ZelkMusic","timestamp":"2026-03-01T09:30:00Z","senderPID":66,"titleEN":"Now playing",)"
        R"("titleTR":"Çalıyor","primaryMetric":"3:12","secondaryMetric":"Hi-Res","progress":0.5,)"
        R"("symbolName":"music.note.list","tone":"active","priority":5})");
    EXPECT_EQ(ZelkLiveActivityTile::fromJSON(text), tile());

    // Absent optionals lose their whole key instead of being written as null, and a missing key
    // reads back as nullopt, so the round trip still compares equal.
    auto bare = tile(std::nullopt);
    bare.secondaryMetric.reset();
    const auto bareText = *bare.toJSON();
    EXPECT_EQ(bareText.find("progress"), std::string::npos);
    EXPECT_EQ(bareText.find("secondaryMetric"), std::string::npos);
    EXPECT_EQ(ZelkLiveActivityTile::fromJSON(bareText), bare);

    // Swaps the first occurrence of from and decodes the result. The fragment must occur in text:
    // otherwise find gives npos and std::string::replace throws.
    const auto replace = [&](const std::string& from, const std::string& to) {
        auto copy = text;
        copy.replace(copy.find(from), from.size(), to);
        return ZelkLiveActivityTile::fromJSON(copy);
    };
    EXPECT_EQ(replace(R"("progress":0.5)", R"("progress":1.5)")->progress, 1.5);
    EXPECT_EQ(replace(R"("secondaryMetric":"Hi-Res")", R"("secondaryMetric":null)")->secondaryMetric,
              std::nullopt);
    // Without this key the decoder gives nothing; it does not fall back to the app's symbol as
    // make() does.
    EXPECT_FALSE(replace(R"("symbolName":"music.note.list",)", ""));
    EXPECT_FALSE(replace(R"("tone":"active")", R"("tone":"Active")"));
    EXPECT_FALSE(replace(R"("tone":"active")", R"("tone":"urgent")"));
    EXPECT_FALSE(replace(R"("app":"ZelkMusic")", R"("app":"zelkmusic")"));
}

TEST(LiveActivityTileTest, TonesByRawValue) {
    const std::pair<Tone, const char*> tones[] = {{Tone::neutral, "neutral"},
                                                  {Tone::active, "active"},
                                                  {Tone::success, "success"},
                                                  {Tone::warning, "warning"},
                                                  {Tone::danger, "danger"}};
    for (const auto& [tone, raw] : tones) {
        EXPECT_EQ(toRaw(tone), raw);
        EXPECT_EQ(fromRaw<Tone>(raw), tone);
    }
    EXPECT_EQ(fromRaw<Tone>("Danger"), std::nullopt);
}
} // namespace
