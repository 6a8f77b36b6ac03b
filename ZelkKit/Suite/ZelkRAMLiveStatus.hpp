#pragma once
// The RAM member's live memory report ("zelkram-live.json" in the telemetry folder) and the
// progress of its offload runs, which travels inside it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZelkKit/Utilities/ZelkDates.hpp"

// One offload run: numbered steps, the share done, bilingual phase texts, bytes against a target.
struct ZelkRAMOffloadLiveProgress {
    zelk::SystemTime timestamp;
    bool isRunning = false;
    bool isCompletedSummary = false;
    std::int64_t stepIndex = 0;   // counted from 1
    std::int64_t totalSteps = 1;  // at least 1 when built by `make`
    double fractionCompleted = 0; // 0...1 when built by `make`
    std::string phaseTitleEN;
    std::string phaseTitleTR;
    std::string detailEN;
    std::string detailTR;
    std::int64_t allocatedBytes = 0;
    std::int64_t targetBytes = 0; // 0 or less: the run has no byte target
    std::vector<std::string> frozenAppNames;
    std::string livePressure; // "normal", "warning" or "critical"; anything else reads as "normal"

    // Stores every argument, except that `totalSteps` is at least 1 and `fractionCompleted` is
    // brought into 0...1 (NaN gives 0).
    static ZelkRAMOffloadLiveProgress
    make(zelk::SystemTime timestamp, bool isRunning, bool isCompletedSummary, std::int64_t stepIndex,
         std::int64_t totalSteps, double fractionCompleted, std::string phaseTitleEN,
         std::string phaseTitleTR, std::string detailEN, std::string detailTR, std::int64_t allocatedBytes,
         std::int64_t targetBytes, std::vector<std::string> frozenAppNames, std::string livePressure);

    // Every field, in order; texts compared as canonically equivalent Unicode.
    friend bool operator==(const ZelkRAMOffloadLiveProgress& a, const ZelkRAMOffloadLiveProgress& b);

    // Every key, in field order. nullopt for a non-finite number or broken UTF-8.
    std::optional<std::string> toJSON() const;
    // Every key required; values taken as written (no corrections). nullopt on any fault.
    static std::optional<ZelkRAMOffloadLiveProgress> fromJSON(std::string_view text);
};

struct ZelkRAMLiveStatus {
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    double usedPercent = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel;
    std::int64_t healthScore = 0;
    std::int64_t activeDiskPoolCount = 0;
    std::int64_t diskPoolVirtualBytes = 0;
    std::int64_t diskPoolActualDiskBytes = 0;
    std::vector<std::string> diskPoolNames;
    std::int64_t mountedSparseDiskCount = 0;
    std::int64_t sparseDiskVirtualBytes = 0;
    std::int64_t sparseDiskActualBytes = 0;
    std::vector<std::string> sparseDiskNames;
    std::int64_t mountedRAMDiskCount = 0;
    std::int64_t ramDiskTotalBytes = 0;
    std::vector<std::string> ramDiskNames;
    std::int64_t frozenAppCount = 0;
    std::vector<std::int32_t> frozenPIDs;
    std::int64_t reclaimedFromFrozenBytes = 0;
    std::optional<ZelkRAMOffloadLiveProgress> offloadProgress;

    // Any of the three counts above 0; byte figures are not looked at.
    bool hasVirtualDiskExpansion() const;
    // Pools plus sparse disks (RAM disks not counted); sums saturate at the int64 limits.
    std::int64_t totalVirtualPoolCapacityBytes() const;
    std::int64_t totalVirtualDiskActualBytes() const;

    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;

    friend bool operator==(const ZelkRAMLiveStatus& a, const ZelkRAMLiveStatus& b);

    // Every key in field order; "offloadProgress" left out when absent.
    std::optional<std::string> toJSON() const;
    // Every key but "offloadProgress" required; that one may be missing or null, and must
    // otherwise be a whole progress object.
    static std::optional<ZelkRAMLiveStatus> fromJSON(std::string_view text);
};
