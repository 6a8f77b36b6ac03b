#pragma once
// The live state of the system monitor member ("zelkpulse-live.json") and of the process manager
// member ("zelkkill-live.json"). Values are stored as given; there are no corrections.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZelkKit/Utilities/ZelkDates.hpp"

struct ZelkPulseLiveStatus {
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    double cpuTotalPercent = 0;
    double gpuTotalPercent = 0;
    double memoryUsedPercent = 0;
    std::int64_t swapUsedBytes = 0;
    std::optional<double> cpuTempCelsius;
    std::optional<double> gpuTempCelsius;
    std::optional<double> socTempCelsius;
    std::optional<std::int64_t> fanMaxRPM;
    std::optional<double> systemWatts;
    std::int64_t healthScore = 0;
    std::string thermalState; // the member's own word; not interpreted here
    std::optional<std::int64_t> nvmeHealthPercent;

    // The processor reading, else the system-on-chip one, else the graphics one.
    std::optional<double> headlineTempCelsius() const;
    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;
    friend bool operator==(const ZelkPulseLiveStatus& a, const ZelkPulseLiveStatus& b);

    // Every key in field order; absent optional fields are left out (never null).
    std::optional<std::string> toJSON() const;
    // Non-optional keys required; optional ones may be missing or null. nullopt on any fault.
    static std::optional<ZelkPulseLiveStatus> fromJSON(std::string_view text);
};

struct ZelkKillLiveStatus {
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    std::int64_t totalProcessCount = 0;
    std::int64_t unresponsiveCount = 0;
    std::int64_t problematicCount = 0;
    std::vector<std::string> unresponsiveAppNames;
    std::int64_t memoryLeakCount = 0;
    std::vector<std::int32_t> autoFrozenPIDs;
    std::optional<std::string> activeFocusProfileName; // an empty name differs from none
    std::int64_t reclaimedFocusBytes = 0;
    std::int64_t listeningPortCount = 0;

    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;
    friend bool operator==(const ZelkKillLiveStatus& a, const ZelkKillLiveStatus& b);

    std::optional<std::string> toJSON() const;
    static std::optional<ZelkKillLiveStatus> fromJSON(std::string_view text);
};
