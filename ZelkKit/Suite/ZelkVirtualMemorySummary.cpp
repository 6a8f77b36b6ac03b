/*
 * Builds the memory summary and derives the figures and short texts taken from it. The bus method
 * readVirtualMemorySummary takes a kernel reading, then looks for the RAM member's record: a fresh
 * record is merged with the reading, otherwise the kernel's figures stand and the helpers here
 * search the pool folders for mounted images. The derived methods use the stored fields alone, so
 * they touch neither disk nor kernel. The totals build on one another, from capacity to allocated
 * to effective, and the percentages and texts draw on them.
 */
#include "ZelkKit/Suite/ZelkVirtualMemorySummary.hpp"

#include <algorithm>
#include <set>

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"
#include "ZelkKit/Suite/ZelkSuiteFiles.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

using zelk::suite::saturatingAdd;

namespace {

// The result is held within 0...100, and a whole of zero or less gives 0 instead of a division by
// zero. So 50 of 200 gives 25, while 300 of 200 comes to 150 and is cut to 100.
double percentOf(std::int64_t part, std::int64_t whole) {
    if (whole <= 0)
        return 0;
    const double p = static_cast<double>(part) / static_cast<double>(whole) * 100.0;
    if (!(p >= 0))
        return 0;
    return p >= 100 ? 100 : p;
}

// Running totals over the images found. An image enters all four fields or none, so `count`
// matches the length of `names`.
struct SparseDisks {
    std::int64_t count = 0;
    std::int64_t totalCapacityBytes = 0;
    std::int64_t usedBytes = 0;
    std::vector<std::string> names;
};

// Changes the bytes A to Z only. The result does not depend on the locale, and the bytes of
// multi-byte UTF-8 characters pass through untouched.
std::string lowerAscii(std::string text) {
    for (auto& c : text)
        c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return text;
}

// The RAM member's pool folders: its folder in the user's caches, then the one its configuration
// names, when it names one.
std::vector<std::filesystem::path> poolFolders() {
    const auto& folders = *platform::services().folders;
    std::vector<std::filesystem::path> result{folders.caches() / "ZelkRAM" / "Pools"};
    const auto config = zelk::suite::readSharedFile(folders.applicationSupport() / "ZelkRAM" / "config.json");
    // A configuration that is missing, does not parse, is not an object or has no string under the
    // key leaves the caches folder as the only pool; a damaged file narrows the search without
    // stopping it.
    if (!config)
        return result;
    const auto document = zelk::json::parse(*config);
    if (!document || !document->is_object())
        return result;
    const auto found = document->find("customPoolDirectory");
    if (found == document->end() || !found->is_string())
        return result;
    // Trimming comes before the empty test, so a value of nothing but blanks counts as no folder.
    const auto custom = zelk::unicode::trimmed(found->get_ref<const std::string&>());
    if (!custom.empty())
        result.emplace_back(custom);
    return result;
}

// The sparse disk images of the pools that are mounted: a mount point whose last component is
// the image's name. Only real mount points count, never a folder that merely has the name.
SparseDisks detectMountedZelkRAMSparseDisks() {
    const auto& mounts = *platform::services().mounts;
    // Listed once before the loops, so the images of both pools are matched against the same set
    // of mounts.
    const auto mountPoints = mounts.mountPoints();
    SparseDisks disks;
    // Shared by all the folders: an image name present in both pools, or a custom folder equal to
    // the default one, is counted once.
    std::set<std::string> seen;
    for (const auto& folder : poolFolders()) {
        std::error_code error;
        // A listing that fails part-way keeps the images found so far.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const auto& path = it->path();
            const auto fileName = path.filename().string();
            if (fileName.empty() || fileName.front() == '.')
                continue;
            if (lowerAscii(path.extension().string()) != ".sparsebundle")
                continue;
            const auto name = path.stem().string();
            // The name is noted before the mount is checked. Skipping a later namesake loses
            // nothing, because the search goes by name alone and would end at the same mount
            // point.
            if (!seen.insert(name).second)
                continue;
            // An image "Work.sparsebundle" has the stem "Work" and matches a mount point such as
            // "/Volumes/Work". The comparison is exact, including case.
            const auto mountPoint = std::find_if(mountPoints.begin(), mountPoints.end(),
                                                 [&](const auto& point) { return point.filename() == name; });
            if (mountPoint == mountPoints.end())
                continue;
            const auto capacity = mounts.capacity(*mountPoint);
            // A volume whose capacity is unknown or zero is left out entirely, its name included.
            if (!capacity || capacity->totalBytes < 1)
                continue;
            disks.count += 1;
            disks.totalCapacityBytes = saturatingAdd(disks.totalCapacityBytes, capacity->totalBytes);
            // Used space is total less available, never below 0: 100 total with 30 available adds
            // 70, and 100 with 120 available adds 0.
            disks.usedBytes = saturatingAdd(
                disks.usedBytes,
                std::max<std::int64_t>(
                    zelk::suite::saturatingSub(capacity->totalBytes, capacity->availableBytes), 0));
            disks.names.push_back(name);
        }
    }
    return disks;
}

} // namespace

// Goes by the counts, not the sizes, so a pool that reports 0 bytes still makes the expansion
// active.
bool ZelkVirtualMemorySummary::isZelkRAMVirtualExpansionActive() const {
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

bool ZelkVirtualMemorySummary::isAnyVirtualMemoryActive() const {
    return isZelkRAMVirtualExpansionActive() || swapUsedBytes > 0;
}

// Swap that is allocated but empty is active here, yet does not by itself satisfy
// isAnyVirtualMemoryActive, which asks for used bytes.
bool ZelkVirtualMemorySummary::isSwapActive() const {
    return swapUsedBytes > 0 || swapTotalBytes > 0;
}

std::int64_t ZelkVirtualMemorySummary::totalZelkRAMVirtualCapacityBytes() const {
    return saturatingAdd(saturatingAdd(diskPoolVirtualBytes, sparseDiskVirtualBytes), ramDiskTotalBytes);
}

// Taking the larger swap figure keeps used swap inside the allocation: a total of 0 with 2 GB used
// still adds 2 GB.
std::int64_t ZelkVirtualMemorySummary::totalVirtualAllocatedBytes() const {
    return saturatingAdd(totalZelkRAMVirtualCapacityBytes(), std::max(swapTotalBytes, swapUsedBytes));
}

// RAM disks have no separate used figure, so their full size is added here as well as to the
// capacity; a RAM disk therefore counts as completely used.
std::int64_t ZelkVirtualMemorySummary::totalVirtualUsedBytes() const {
    return saturatingAdd(
        saturatingAdd(saturatingAdd(swapUsedBytes, diskPoolActualDiskBytes), sparseDiskActualBytes),
        ramDiskTotalBytes);
}

std::int64_t ZelkVirtualMemorySummary::totalEffectiveMemoryCapacityBytes() const {
    return saturatingAdd(physicalTotalBytes, totalVirtualAllocatedBytes());
}

std::int64_t ZelkVirtualMemorySummary::totalEffectiveUsedBytes() const {
    return saturatingAdd(physicalUsedBytes, totalVirtualUsedBytes());
}

double ZelkVirtualMemorySummary::physicalUsedPercent() const {
    return percentOf(physicalUsedBytes, physicalTotalBytes);
}
// Measured against the swap total alone, so a total of 0 gives 0 even when some swap is in use.
double ZelkVirtualMemorySummary::swapUsedPercent() const {
    return percentOf(swapUsedBytes, swapTotalBytes);
}
double ZelkVirtualMemorySummary::virtualUsedPercent() const {
    return percentOf(totalVirtualUsedBytes(), totalVirtualAllocatedBytes());
}

// The order of the parts is fixed. Idle swap appears only when there is no other part: an 8 GB
// pool beside 2 GB of unused swap shows the pool alone.
std::string ZelkVirtualMemorySummary::compactBadgeText() const {
    std::vector<std::string> parts;
    if (activeDiskPoolCount >= 1)
        parts.push_back("Pool " + ZelkByteFormatter::format(diskPoolVirtualBytes));
    if (mountedSparseDiskCount >= 1)
        parts.push_back("vDisk " + ZelkByteFormatter::format(sparseDiskVirtualBytes));
    if (mountedRAMDiskCount >= 1)
        parts.push_back("RAMDisk " + ZelkByteFormatter::format(ramDiskTotalBytes));
    if (swapUsedBytes >= 1)
        parts.push_back("Swap " + ZelkByteFormatter::format(swapUsedBytes));
    else if (swapTotalBytes >= 1 && parts.empty())
        parts.push_back("Swap 0 B / " + ZelkByteFormatter::format(swapTotalBytes));
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : " + ") + part;
    return text;
}

std::string ZelkVirtualMemorySummary::virtualSpaceUsageText() const {
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1)
        return "0 B";
    return ZelkByteFormatter::format(totalVirtualUsedBytes()) + " / " + ZelkByteFormatter::format(allocated);
}

// Units are decimal. 150,000,000,000 bytes used gives "150G", 12,300,000,000 gives "12.3G" and
// 500,000,000 gives "500M".
std::string ZelkVirtualMemorySummary::compactVirtualUsedToken() const {
    const auto used = totalVirtualUsedBytes();
    if (used > 0) {
        const double x = static_cast<double>(used) / 1e9;
        if (x >= 100)
            return zelk::fixedDecimal(x, 0) + "G";
        if (x >= 1)
            return zelk::fixedDecimal(x, 1) + "G";
        return zelk::fixedDecimal(static_cast<double>(used) / 1e6, 0) + "M";
    }
    // With nothing used the allocation is shown, in G whatever its size: 16e9 bytes give "16G",
    // 4e9 give "4.0G" and 5e8 give "0.5G".
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1)
        return "0G";
    const double y = static_cast<double>(allocated) / 1e9;
    return y >= 10 ? zelk::fixedDecimal(y, 0) + "G" : zelk::fixedDecimal(y, 1) + "G";
}

ZelkVirtualMemorySummary ZelkSuiteTelemetryBus::readVirtualMemorySummary(zelk::SystemTime now) const {
    const auto kernel = platform::services().kernelMemory->read();

    std::optional<ZelkRAMLiveStatus> status;
    // A record that is absent, undecodable or stale ends the same way, with `status` empty, so one
    // test below picks the branch.
    if (const auto bytes = readRecord(ZelkSuiteApp::zelkRAM)) {
        status = ZelkRAMLiveStatus::fromJSON(*bytes);
        if (status && !status->isFresh(now, memorySummaryMaxAgeSeconds))
            status.reset();
    }

    ZelkVirtualMemorySummary s;
    // Without a record, the swap file count, disk pools, RAM disks and frozen applications keep
    // their defaults, and isZelkRAMRunning stays false.
    if (!status) {
        s.physicalTotalBytes = kernel.physicalTotalBytes;
        s.physicalUsedBytes = kernel.physicalUsedBytes;
        s.compressedBytes = kernel.compressedBytes;
        s.swapTotalBytes = kernel.swapTotalBytes;
        s.swapUsedBytes = kernel.swapUsedBytes;
        s.swapEncrypted = kernel.swapEncrypted;
        s.pressureLevel = kernel.pressureLevel;
        // The folders are scanned in this branch only, since a fresh record brings its own sparse
        // disk figures.
        auto disks = detectMountedZelkRAMSparseDisks();
        s.mountedSparseDiskCount = disks.count;
        s.sparseDiskVirtualBytes = disks.totalCapacityBytes;
        s.sparseDiskActualBytes = disks.usedBytes;
        s.sparseDiskNames = std::move(disks.names);
        return s;
    }

    // A figure of 0 or less in the record counts as not reported and gives way to the kernel's.
    // Each of the three is decided separately, so one summary can mix both sources.
    s.physicalTotalBytes =
        status->physicalTotalBytes > 0 ? status->physicalTotalBytes : kernel.physicalTotalBytes;
    s.physicalUsedBytes =
        status->physicalUsedBytes > 0 ? status->physicalUsedBytes : kernel.physicalUsedBytes;
    s.compressedBytes = status->compressedBytes > 0 ? status->compressedBytes : kernel.compressedBytes;
    // The larger swap figure wins: 2 GB in the record against 3 GB from the kernel gives 3 GB.
    s.swapTotalBytes = std::max(status->swapTotalBytes, kernel.swapTotalBytes);
    s.swapUsedBytes = std::max(status->swapUsedBytes, kernel.swapUsedBytes);
    s.swapFileCount = status->swapFileCount;
    // From here on the record's values are taken as they stand, with no fallback to the kernel.
    s.swapEncrypted = status->swapEncrypted;
    s.pressureLevel = status->pressureLevel;
    s.isZelkRAMRunning = true;
    s.activeDiskPoolCount = status->activeDiskPoolCount;
    s.diskPoolVirtualBytes = status->diskPoolVirtualBytes;
    s.diskPoolActualDiskBytes = status->diskPoolActualDiskBytes;
    s.diskPoolNames = status->diskPoolNames;
    s.mountedSparseDiskCount = status->mountedSparseDiskCount;
    s.sparseDiskVirtualBytes = status->sparseDiskVirtualBytes;
    s.sparseDiskActualBytes = status->sparseDiskActualBytes;
    s.sparseDiskNames = status->sparseDiskNames;
    s.mountedRAMDiskCount = status->mountedRAMDiskCount;
    s.ramDiskTotalBytes = status->ramDiskTotalBytes;
    s.ramDiskNames = status->ramDiskNames;
    s.frozenAppCount = status->frozenAppCount;
    s.frozenPIDs = status->frozenPIDs;
    s.reclaimedFromFrozenBytes = status->reclaimedFromFrozenBytes;
    return s;
}
