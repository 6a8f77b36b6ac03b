#pragma once
// A live activity tile: the small card one member publishes about what it is doing now, ready
// to show in a shared list (titles in English and Turkish, figures as finished texts, an optional
// progress fraction, a symbol and a colour role). Stored by the telemetry bus in "LiveTiles".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZelkKit/Suite/ZelkSuiteApp.hpp"
#include "ZelkKit/Utilities/ZelkDates.hpp"

struct ZelkLiveActivityTile {
    // The colour role of a tile.
    enum class Tone { neutral, active, success, warning, danger };

    ZelkSuiteApp app = ZelkSuiteApp::zelkKill;
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    std::string titleEN;
    std::string titleTR;
    std::string primaryMetric;
    std::optional<std::string> secondaryMetric;
    std::optional<double> progress; // 0...1 when built by `make`; none: no progress indicator
    std::string symbolName;
    Tone tone = Tone::neutral;
    std::int64_t priority = 0; // higher comes first in the shared list

    // Stores the arguments, except that `progress` is brought into 0...1 (NaN gives 0) and a
    // missing `symbolName` becomes the member's own symbol (an empty one is kept).
    static ZelkLiveActivityTile make(ZelkSuiteApp app, zelk::SystemTime timestamp, std::int32_t senderPID,
                                     std::string titleEN, std::string titleTR, std::string primaryMetric,
                                     std::optional<std::string> secondaryMetric,
                                     std::optional<double> progress, std::optional<std::string> symbolName,
                                     Tone tone, std::int64_t priority);

    // The member's raw value: all tiles of one member share it.
    std::string id() const { return std::string(toRaw(app)); }

    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;
    friend bool operator==(const ZelkLiveActivityTile& a, const ZelkLiveActivityTile& b);

    // Every key in field order; "secondaryMetric" and "progress" left out when absent.
    std::optional<std::string> toJSON() const;
    // Strict: every key required but those two (missing or null: none); values kept as written.
    static std::optional<ZelkLiveActivityTile> fromJSON(std::string_view text);
};

std::string_view toRaw(ZelkLiveActivityTile::Tone tone);
template <>
std::optional<ZelkLiveActivityTile::Tone> fromRaw<ZelkLiveActivityTile::Tone>(std::string_view raw);
