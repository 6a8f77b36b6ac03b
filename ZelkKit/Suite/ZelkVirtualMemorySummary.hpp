#pragma once
// One snapshot of the machine's memory as the suite shows it: physical memory, compression,
// swap, the kernel's pressure, and the virtual-memory expansion the RAM member manages (disk
// pools, mounted sparse disk images, RAM disks) with the applications it holds frozen. Built by
// ZelkSuiteTelemetryBus::readVirtualMemorySummary; a plain value otherwise.
#include <cstdint>
#include <string>
#include <vector>

struct ZelkVirtualMemorySummary {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0; // reported by the RAM member only
    bool swapEncrypted = false;
    std::string pressureLevel = "normal"; // "normal", "warning", "critical", or the RAM member's word
    bool isZelkRAMRunning = false;        // a fresh RAM member status went into this summary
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

    friend bool operator==(const ZelkVirtualMemorySummary&, const ZelkVirtualMemorySummary&) = default;

    // Derived values. Sums saturate at the int64 limits rather than wrap.
    bool isZelkRAMVirtualExpansionActive() const;          // a pool, sparse disk or RAM disk is active
    bool isAnyVirtualMemoryActive() const;                 // the above, or swap in use
    bool isSwapActive() const;                             // swap in use or allocated
    std::int64_t totalZelkRAMVirtualCapacityBytes() const; // pools + sparse disks + RAM disks
    std::int64_t totalVirtualAllocatedBytes() const;       // the above + the larger swap figure
    std::int64_t totalVirtualUsedBytes() const; // swap used + pools + sparse disks used + RAM disks
    std::int64_t totalEffectiveMemoryCapacityBytes() const; // physical + virtual allocated
    std::int64_t totalEffectiveUsedBytes() const;           // physical used + virtual used
    double physicalUsedPercent() const;                     // 0...100; 0 without a total
    double swapUsedPercent() const;
    double virtualUsedPercent() const;

    // "Pool 8.00 GB + Swap 1.50 GB": the active parts joined by " + "; empty when there is none.
    std::string compactBadgeText() const;
    // "500.0 MB / 2.00 GB" (used / allocated), or "0 B" when nothing is allocated.
    std::string virtualSpaceUsageText() const;
    // A short used (or, with nothing used, allocated) figure: "150G", "12.3G", "500M", "0G".
    std::string compactVirtualUsedToken() const;
};
