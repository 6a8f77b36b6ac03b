/*
 * Builds, compares and serialises the tile one suite member publishes for a shared list. `make`
 * corrects the values a sender passes in, `toJSON` writes them out, and `fromJSON` rebuilds a tile
 * field by field without going through `make`, so a decoded tile may hold values `make` would have
 * changed. Tones travel as words through one name table that both conversions share.
 */
#include "ZelkKit/Suite/ZelkLiveActivityTile.hpp"

#include <array>
#include <cmath>

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"

namespace json = zelk::json;
using namespace zelk::suite;

namespace {
// Indexed by the numeric value of `Tone`, so the order must match the enumerators; reordering one
// side alone would silently change the words written and read.
constexpr std::array<std::string_view, 5> toneNames{"neutral", "active", "success", "warning", "danger"};
} // namespace

std::string_view toRaw(ZelkLiveActivityTile::Tone tone) {
    // The index is not range-checked, so `tone` must be one of the declared enumerators.
    return toneNames[static_cast<std::size_t>(tone)];
}

template <>
std::optional<ZelkLiveActivityTile::Tone> fromRaw<ZelkLiveActivityTile::Tone>(std::string_view raw) {
    // The match is exact: "warning" sits at index 3 and gives `Tone::warning`, while "Warning"
    // falls through to nullopt.
    for (std::size_t i = 0; i < toneNames.size(); ++i)
        if (toneNames[i] == raw)
            return static_cast<ZelkLiveActivityTile::Tone>(i);
    return std::nullopt;
}

ZelkLiveActivityTile
ZelkLiveActivityTile::make(ZelkSuiteApp app, zelk::SystemTime timestamp, std::int32_t senderPID,
                           std::string titleEN, std::string titleTR, std::string primaryMetric,
                           std::optional<std::string> secondaryMetric, std::optional<double> progress,
                           std::optional<std::string> symbolName, Tone tone, std::int64_t priority) {
    // An absent value stays absent; a present 1.4 becomes 1 and -0.2 becomes 0.
    if (progress)
        progress = std::fmin(atLeastZero(*progress), 1.0);
    // The leading `::` reaches the free function, since the parameter of the same name hides it
    // here.
    std::string symbol = symbolName ? std::move(*symbolName) : std::string(::symbolName(app));
    // Aggregate initialisation follows the field order in the header. Several neighbours are
    // strings, so a swapped pair would still compile.
    return {app,
            timestamp,
            senderPID,
            std::move(titleEN),
            std::move(titleTR),
            std::move(primaryMetric),
            std::move(secondaryMetric),
            progress,
            std::move(symbol),
            tone,
            priority};
}

bool ZelkLiveActivityTile::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    // The full qualification is needed because the member `isFresh` hides the free function.
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

bool operator==(const ZelkLiveActivityTile& a, const ZelkLiveActivityTile& b) {
    return a.app == b.app && a.timestamp == b.timestamp && a.senderPID == b.senderPID &&
           sameText(a.titleEN, b.titleEN) && sameText(a.titleTR, b.titleTR) &&
           sameText(a.primaryMetric, b.primaryMetric) &&
           sameOptionalText(a.secondaryMetric, b.secondaryMetric) && a.progress == b.progress &&
           sameText(a.symbolName, b.symbolName) && a.tone == b.tone && a.priority == b.priority;
}

std::optional<std::string> ZelkLiveActivityTile::toJSON() const {
    JsonObjectWriter w;
    w.add("app", std::string(toRaw(app)));
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("titleEN", titleEN);
    w.add("titleTR", titleTR);
    w.add("primaryMetric", primaryMetric);
    w.addOptional("secondaryMetric", secondaryMetric);
    w.addOptional("progress", progress);
    w.add("symbolName", symbolName);
    w.add("tone", std::string(toRaw(tone)));
    w.add("priority", priority);
    return w.finish();
}

std::optional<ZelkLiveActivityTile> ZelkLiveActivityTile::fromJSON(std::string_view text) {
    return decodeDocument<ZelkLiveActivityTile>(text, [](const json::Json& o) {
        ZelkLiveActivityTile t;
        t.app = requiredRaw<ZelkSuiteApp>(o, "app");
        t.timestamp = requiredDate(o, "timestamp");
        t.senderPID = json::required(o, "senderPID", toInt32);
        t.titleEN = json::required(o, "titleEN", json::toString);
        t.titleTR = json::required(o, "titleTR", json::toString);
        t.primaryMetric = json::required(o, "primaryMetric", json::toString);
        t.secondaryMetric =
            json::optional<std::optional<std::string>>(o, "secondaryMetric", std::nullopt, json::toString);
        t.progress = json::optional<std::optional<double>>(o, "progress", std::nullopt, json::toDouble);
        // Required here although `make` has a fallback: the sender has already resolved the symbol
        // before writing.
        t.symbolName = json::required(o, "symbolName", json::toString);
        t.tone = requiredRaw<ZelkLiveActivityTile::Tone>(o, "tone");
        t.priority = json::required(o, "priority", json::toInt64);
        return t;
    });
}
