/*
 * Compares, serialises and reads back the live records of the system monitor and the process
 * manager. Each record goes from its fields through `toJSON` to text, and `fromJSON` takes the
 * same keys back without adjusting or cross-checking them. Absent readings stay absent in both
 * directions, so a reader can tell "no sensor value" from a real 0. A new field has to be added to
 * the struct, the comparison, the writer and the reader together, or it is lost or ignored along
 * the way.
 */
#include "ZelkKit/Suite/ZelkPulseKillLiveStatus.hpp"

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"

namespace json = zelk::json;
using namespace zelk::suite;

// Picks by presence, not by size: with no processor reading, 48 for the system-on-chip and 61 for
// graphics, the result is 48. A present reading of 0 also counts and stops the search. The result
// is empty when all three are absent.
std::optional<double> ZelkPulseLiveStatus::headlineTempCelsius() const {
    if (cpuTempCelsius)
        return cpuTempCelsius;
    if (socTempCelsius)
        return socTempCelsius;
    return gpuTempCelsius;
}

// Judges the record by its own timestamp and sender process, using the free function that the
// member name would otherwise hide.
bool ZelkPulseLiveStatus::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

// Numbers are compared exactly, with no tolerance, so the smallest change in a reading makes two
// records differ. Two absent readings are equal, but an absent one differs from a present 0.
bool operator==(const ZelkPulseLiveStatus& a, const ZelkPulseLiveStatus& b) {
    return a.timestamp == b.timestamp && a.senderPID == b.senderPID &&
           a.cpuTotalPercent == b.cpuTotalPercent && a.gpuTotalPercent == b.gpuTotalPercent &&
           a.memoryUsedPercent == b.memoryUsedPercent && a.swapUsedBytes == b.swapUsedBytes &&
           a.cpuTempCelsius == b.cpuTempCelsius && a.gpuTempCelsius == b.gpuTempCelsius &&
           a.socTempCelsius == b.socTempCelsius && a.fanMaxRPM == b.fanMaxRPM &&
           a.systemWatts == b.systemWatts && a.healthScore == b.healthScore &&
           sameText(a.thermalState, b.thermalState) && a.nvmeHealthPercent == b.nvmeHealthPercent;
}

// `add` is used for keys the reader requires and `addOptional` for those it may miss. Moving a
// field from one to the other has to be matched in `fromJSON`, or records lacking that key are
// rejected.
std::optional<std::string> ZelkPulseLiveStatus::toJSON() const {
    JsonObjectWriter w;
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("cpuTotalPercent", cpuTotalPercent);
    w.add("gpuTotalPercent", gpuTotalPercent);
    w.add("memoryUsedPercent", memoryUsedPercent);
    w.add("swapUsedBytes", swapUsedBytes);
    w.addOptional("cpuTempCelsius", cpuTempCelsius);
    w.addOptional("gpuTempCelsius", gpuTempCelsius);
    w.addOptional("socTempCelsius", socTempCelsius);
    w.addOptional("fanMaxRPM", fanMaxRPM);
    w.addOptional("systemWatts", systemWatts);
    w.add("healthScore", healthScore);
    w.add("thermalState", thermalState);
    w.addOptional("nvmeHealthPercent", nvmeHealthPercent);
    return w.finish();
}

std::optional<ZelkPulseLiveStatus> ZelkPulseLiveStatus::fromJSON(std::string_view text) {
    return decodeDocument<ZelkPulseLiveStatus>(text, [](const json::Json& o) {
        ZelkPulseLiveStatus s;
        s.timestamp = requiredDate(o, "timestamp");
        s.senderPID = json::required(o, "senderPID", toInt32);
        s.cpuTotalPercent = json::required(o, "cpuTotalPercent", json::toDouble);
        s.gpuTotalPercent = json::required(o, "gpuTotalPercent", json::toDouble);
        s.memoryUsedPercent = json::required(o, "memoryUsedPercent", json::toDouble);
        s.swapUsedBytes = json::required(o, "swapUsedBytes", json::toInt64);
        // The target type is itself an optional so that nullopt can serve as the default; a plain
        // double would need a made-up number for a missing sensor.
        s.cpuTempCelsius =
            json::optional<std::optional<double>>(o, "cpuTempCelsius", std::nullopt, json::toDouble);
        s.gpuTempCelsius =
            json::optional<std::optional<double>>(o, "gpuTempCelsius", std::nullopt, json::toDouble);
        s.socTempCelsius =
            json::optional<std::optional<double>>(o, "socTempCelsius", std::nullopt, json::toDouble);
        // Fan speed is read as a whole number, unlike the temperatures and watts around it,
        // matching its integer field.
        s.fanMaxRPM =
            json::optional<std::optional<std::int64_t>>(o, "fanMaxRPM", std::nullopt, json::toInt64);
        s.systemWatts = json::optional<std::optional<double>>(o, "systemWatts", std::nullopt, json::toDouble);
        // Taken as written, with no range applied to the score.
        s.healthScore = json::required(o, "healthScore", json::toInt64);
        s.thermalState = json::required(o, "thermalState", json::toString);
        s.nvmeHealthPercent =
            json::optional<std::optional<std::int64_t>>(o, "nvmeHealthPercent", std::nullopt, json::toInt64);
        return s;
    });
}

bool ZelkKillLiveStatus::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

// Both lists are compared in order: frozen processes 12, 40 and 40, 12 count as different,
// although they name the same set. All texts go through the shared text helpers rather than plain
// `==`.
bool operator==(const ZelkKillLiveStatus& a, const ZelkKillLiveStatus& b) {
    return a.timestamp == b.timestamp && a.senderPID == b.senderPID &&
           a.totalProcessCount == b.totalProcessCount && a.unresponsiveCount == b.unresponsiveCount &&
           a.problematicCount == b.problematicCount &&
           sameTexts(a.unresponsiveAppNames, b.unresponsiveAppNames) &&
           a.memoryLeakCount == b.memoryLeakCount && a.autoFrozenPIDs == b.autoFrozenPIDs &&
           sameOptionalText(a.activeFocusProfileName, b.activeFocusProfileName) &&
           a.reclaimedFocusBytes == b.reclaimedFocusBytes && a.listeningPortCount == b.listeningPortCount;
}

std::optional<std::string> ZelkKillLiveStatus::toJSON() const {
    JsonObjectWriter w;
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("totalProcessCount", totalProcessCount);
    w.add("unresponsiveCount", unresponsiveCount);
    w.add("problematicCount", problematicCount);
    // Written even when no application is unresponsive, because the reader requires the key. The
    // same holds for `autoFrozenPIDs` below.
    w.add("unresponsiveAppNames", unresponsiveAppNames);
    w.add("memoryLeakCount", memoryLeakCount);
    w.add("autoFrozenPIDs", autoFrozenPIDs);
    // Left out when no profile is active; an active profile with an empty name is still passed on
    // as present.
    w.addOptional("activeFocusProfileName", activeFocusProfileName);
    w.add("reclaimedFocusBytes", reclaimedFocusBytes);
    w.add("listeningPortCount", listeningPortCount);
    return w.finish();
}

// The counts and the lists are read independently. A record with an `unresponsiveCount` of 3 and
// two names is accepted as it stands, so callers should not use the count to index the list.
std::optional<ZelkKillLiveStatus> ZelkKillLiveStatus::fromJSON(std::string_view text) {
    return decodeDocument<ZelkKillLiveStatus>(text, [](const json::Json& o) {
        ZelkKillLiveStatus s;
        s.timestamp = requiredDate(o, "timestamp");
        s.senderPID = json::required(o, "senderPID", toInt32);
        s.totalProcessCount = json::required(o, "totalProcessCount", json::toInt64);
        s.unresponsiveCount = json::required(o, "unresponsiveCount", json::toInt64);
        s.problematicCount = json::required(o, "problematicCount", json::toInt64);
        s.unresponsiveAppNames = json::required(o, "unresponsiveAppNames", toStringArray);
        s.memoryLeakCount = json::required(o, "memoryLeakCount", json::toInt64);
        // Read as 32-bit values, the same width as `senderPID`, while the counts and byte totals
        // around it use 64 bits.
        s.autoFrozenPIDs = json::required(o, "autoFrozenPIDs", toInt32Array);
        // Apart from the profile name, each key of this record is required, so a text without
        // `listeningPortCount`, for example, yields no record rather than one with a 0.
        s.activeFocusProfileName = json::optional<std::optional<std::string>>(o, "activeFocusProfileName",
                                                                              std::nullopt, json::toString);
        s.reclaimedFocusBytes = json::required(o, "reclaimedFocusBytes", json::toInt64);
        s.listeningPortCount = json::required(o, "listeningPortCount", json::toInt64);
        return s;
    });
}
