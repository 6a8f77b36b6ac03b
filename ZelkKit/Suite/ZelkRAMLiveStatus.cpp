/*
 * Turns the live memory report and the offload progress inside it into JSON text and back, and
 * answers comparisons and questions about them. Writing runs through JsonObjectWriter, which
 * remembers the first failure and reports it only at finish. Reading runs through decodeDocument,
 * which turns what the field readers throw into nullopt. The progress coders serve both a progress
 * document of its own and the one nested in a report, so the two forms cannot drift apart. Key
 * names are spelled out once for writing and once for reading, and both places must change
 * together.
 */
#include "ZelkKit/Suite/ZelkRAMLiveStatus.hpp"

#include <cmath>

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"

namespace json = zelk::json;
using namespace zelk::suite;

namespace {

// Gives finished text, not a Json value, so that the report can splice it in through addEncoded
// with its key order and date form intact. The calls to the writer go unchecked because a failed
// one surfaces at finish.
std::optional<std::string> encodeProgress(const ZelkRAMOffloadLiveProgress& p) {
    JsonObjectWriter w;
    // Dates are written in whole seconds: a timestamp of 09:30:00.750 is read back as 09:30:00, so
    // a progress with a fraction in its timestamp does not equal its own decoded copy.
    w.addDate("timestamp", p.timestamp);
    w.add("isRunning", p.isRunning);
    w.add("isCompletedSummary", p.isCompletedSummary);
    w.add("stepIndex", p.stepIndex);
    w.add("totalSteps", p.totalSteps);
    // The field is public and can be set without `make`, so NaN can arrive here; it then makes the
    // whole object unencodable.
    w.add("fractionCompleted", p.fractionCompleted);
    w.add("phaseTitleEN", p.phaseTitleEN);
    w.add("phaseTitleTR", p.phaseTitleTR);
    w.add("detailEN", p.detailEN);
    w.add("detailTR", p.detailTR);
    w.add("allocatedBytes", p.allocatedBytes);
    w.add("targetBytes", p.targetBytes);
    w.add("frozenAppNames", p.frozenAppNames);
    w.add("livePressure", p.livePressure);
    return w.finish();
}

// Reports faults by throwing, so it must run inside decodeDocument, which catches. Both callers
// do: fromJSON hands it over directly, and the report's reader calls it from its own decode step.
ZelkRAMOffloadLiveProgress decodeProgress(const json::Json& o) {
    // Called for its check alone, the result is dropped. decodeDocument has already applied it to
    // a top-level document, but a nested "offloadProgress" value comes here unchecked and might be
    // an array or a number.
    json::toObject(o);
    ZelkRAMOffloadLiveProgress p;
    p.timestamp = requiredDate(o, "timestamp");
    p.isRunning = json::required(o, "isRunning", json::toBool);
    p.isCompletedSummary = json::required(o, "isCompletedSummary", json::toBool);
    p.stepIndex = json::required(o, "stepIndex", json::toInt64);
    // Does not go through `make`, so a file with 0 steps and a fraction of 1.5 yields exactly
    // those values, where `make` would give 1 and 1.0.
    p.totalSteps = json::required(o, "totalSteps", json::toInt64);
    p.fractionCompleted = json::required(o, "fractionCompleted", json::toDouble);
    p.phaseTitleEN = json::required(o, "phaseTitleEN", json::toString);
    p.phaseTitleTR = json::required(o, "phaseTitleTR", json::toString);
    p.detailEN = json::required(o, "detailEN", json::toString);
    p.detailTR = json::required(o, "detailTR", json::toString);
    p.allocatedBytes = json::required(o, "allocatedBytes", json::toInt64);
    p.targetBytes = json::required(o, "targetBytes", json::toInt64);
    p.frozenAppNames = json::required(o, "frozenAppNames", toStringArray);
    p.livePressure = json::required(o, "livePressure", json::toString);
    return p;
}

} // namespace

ZelkRAMOffloadLiveProgress
ZelkRAMOffloadLiveProgress::make(zelk::SystemTime timestamp, bool isRunning, bool isCompletedSummary,
                                 std::int64_t stepIndex, std::int64_t totalSteps, double fractionCompleted,
                                 std::string phaseTitleEN, std::string phaseTitleTR, std::string detailEN,
                                 std::string detailTR, std::int64_t allocatedBytes, std::int64_t targetBytes,
                                 std::vector<std::string> frozenAppNames, std::string livePressure) {
    // The values are matched to the fields by position, so this list must follow the declaration
    // order in the struct. Many neighbours share a type, and swapping two of the texts would still
    // compile. Steps of 0 or -3 become 1, while 4 stays 4. A fraction of 1.7 becomes 1.0 and -0.2
    // becomes 0; atLeastZero has to run first, because fmin alone would turn NaN into 1.0.
    // stepIndex is not held against totalSteps, so step 9 of 4 is stored as given.
    return {timestamp,
            isRunning,
            isCompletedSummary,
            stepIndex,
            totalSteps > 1 ? totalSteps : 1,
            std::fmin(atLeastZero(fractionCompleted), 1.0),
            std::move(phaseTitleEN),
            std::move(phaseTitleTR),
            std::move(detailEN),
            std::move(detailTR),
            allocatedBytes,
            targetBytes,
            std::move(frozenAppNames),
            std::move(livePressure)};
}

// The fields are listed by hand, so a new field must be added here or a difference in it goes
// unnoticed. Timestamps are compared at full resolution, finer than the JSON keeps. A NaN fraction
// makes a progress unequal even to itself.
bool operator==(const ZelkRAMOffloadLiveProgress& a, const ZelkRAMOffloadLiveProgress& b) {
    return a.timestamp == b.timestamp && a.isRunning == b.isRunning &&
           a.isCompletedSummary == b.isCompletedSummary && a.stepIndex == b.stepIndex &&
           a.totalSteps == b.totalSteps && a.fractionCompleted == b.fractionCompleted &&
           sameText(a.phaseTitleEN, b.phaseTitleEN) && sameText(a.phaseTitleTR, b.phaseTitleTR) &&
           sameText(a.detailEN, b.detailEN) && sameText(a.detailTR, b.detailTR) &&
           a.allocatedBytes == b.allocatedBytes && a.targetBytes == b.targetBytes &&
           sameTexts(a.frozenAppNames, b.frozenAppNames) && sameText(a.livePressure, b.livePressure);
}

std::optional<std::string> ZelkRAMOffloadLiveProgress::toJSON() const {
    return encodeProgress(*this);
}

std::optional<ZelkRAMOffloadLiveProgress> ZelkRAMOffloadLiveProgress::fromJSON(std::string_view text) {
    return decodeDocument<ZelkRAMOffloadLiveProgress>(text, decodeProgress);
}

// Negative counts, which fromJSON lets through, read as none.
bool ZelkRAMLiveStatus::hasVirtualDiskExpansion() const {
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

std::int64_t ZelkRAMLiveStatus::totalVirtualPoolCapacityBytes() const {
    // With one figure at the int64 maximum and the other at 1, the sum stays at the maximum and
    // does not turn negative. Negative figures are not filtered out: 100 and -30 give 70.
    return saturatingAdd(diskPoolVirtualBytes, sparseDiskVirtualBytes);
}

std::int64_t ZelkRAMLiveStatus::totalVirtualDiskActualBytes() const {
    return saturatingAdd(diskPoolActualDiskBytes, sparseDiskActualBytes);
}

bool ZelkRAMLiveStatus::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    // The full qualification is needed: inside the class, plain isFresh finds this two-argument
    // member and hides the shared function. With a limit of 5 seconds, a timestamp 5 seconds
    // behind or ahead of `now` still passes, and then the sender must be alive. A report whose
    // senderPID was left at 0 is never fresh.
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

bool operator==(const ZelkRAMLiveStatus& a, const ZelkRAMLiveStatus& b) {
    // Lists are compared element by element, so order counts: frozen PIDs 12, 40 differ from 40,
    // 12. Two absent progresses are equal, an absent one differs from any present one, and two
    // present ones go through the operator above.
    return a.timestamp == b.timestamp && a.senderPID == b.senderPID &&
           a.physicalTotalBytes == b.physicalTotalBytes && a.physicalUsedBytes == b.physicalUsedBytes &&
           a.compressedBytes == b.compressedBytes && a.usedPercent == b.usedPercent &&
           a.swapTotalBytes == b.swapTotalBytes && a.swapUsedBytes == b.swapUsedBytes &&
           a.swapFileCount == b.swapFileCount && a.swapEncrypted == b.swapEncrypted &&
           sameText(a.pressureLevel, b.pressureLevel) && a.healthScore == b.healthScore &&
           a.activeDiskPoolCount == b.activeDiskPoolCount &&
           a.diskPoolVirtualBytes == b.diskPoolVirtualBytes &&
           a.diskPoolActualDiskBytes == b.diskPoolActualDiskBytes &&
           sameTexts(a.diskPoolNames, b.diskPoolNames) &&
           a.mountedSparseDiskCount == b.mountedSparseDiskCount &&
           a.sparseDiskVirtualBytes == b.sparseDiskVirtualBytes &&
           a.sparseDiskActualBytes == b.sparseDiskActualBytes &&
           sameTexts(a.sparseDiskNames, b.sparseDiskNames) &&
           a.mountedRAMDiskCount == b.mountedRAMDiskCount && a.ramDiskTotalBytes == b.ramDiskTotalBytes &&
           sameTexts(a.ramDiskNames, b.ramDiskNames) && a.frozenAppCount == b.frozenAppCount &&
           a.frozenPIDs == b.frozenPIDs && a.reclaimedFromFrozenBytes == b.reclaimedFromFrozenBytes &&
           a.offloadProgress == b.offloadProgress;
}

std::optional<std::string> ZelkRAMLiveStatus::toJSON() const {
    JsonObjectWriter w;
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("physicalTotalBytes", physicalTotalBytes);
    w.add("physicalUsedBytes", physicalUsedBytes);
    w.add("compressedBytes", compressedBytes);
    // The one floating-point figure of the report itself; NaN or infinity here costs the whole
    // report, not just this key.
    w.add("usedPercent", usedPercent);
    w.add("swapTotalBytes", swapTotalBytes);
    w.add("swapUsedBytes", swapUsedBytes);
    w.add("swapFileCount", swapFileCount);
    w.add("swapEncrypted", swapEncrypted);
    w.add("pressureLevel", pressureLevel);
    w.add("healthScore", healthScore);
    w.add("activeDiskPoolCount", activeDiskPoolCount);
    w.add("diskPoolVirtualBytes", diskPoolVirtualBytes);
    w.add("diskPoolActualDiskBytes", diskPoolActualDiskBytes);
    w.add("diskPoolNames", diskPoolNames);
    w.add("mountedSparseDiskCount", mountedSparseDiskCount);
    w.add("sparseDiskVirtualBytes", sparseDiskVirtualBytes);
    w.add("sparseDiskActualBytes", sparseDiskActualBytes);
    w.add("sparseDiskNames", sparseDiskNames);
    w.add("mountedRAMDiskCount", mountedRAMDiskCount);
    w.add("ramDiskTotalBytes", ramDiskTotalBytes);
    w.add("ramDiskNames", ramDiskNames);
    w.add("frozenAppCount", frozenAppCount);
    // An empty list is still written, as an empty array, because the reader insists on the key.
    w.add("frozenPIDs", frozenPIDs);
    w.add("reclaimedFromFrozenBytes", reclaimedFromFrozenBytes);
    // A progress that cannot be encoded arrives as nullopt and spoils the report. It is not
    // quietly left out, which a reader would take for no offload run at all.
    if (offloadProgress)
        w.addEncoded("offloadProgress", encodeProgress(*offloadProgress));
    return w.finish();
}

std::optional<ZelkRAMLiveStatus> ZelkRAMLiveStatus::fromJSON(std::string_view text) {
    // The first missing or mistyped field throws out of this function, so a half-filled report
    // never reaches the caller.
    return decodeDocument<ZelkRAMLiveStatus>(text, [](const json::Json& o) {
        ZelkRAMLiveStatus s;
        s.timestamp = requiredDate(o, "timestamp");
        // A number beyond 32 bits, such as 2147483648, is refused here; a plain cast would wrap it
        // to a negative PID.
        s.senderPID = json::required(o, "senderPID", toInt32);
        // Figures from here on are checked for type, not for sense: a negative byte count or a
        // usedPercent of 140 is accepted.
        s.physicalTotalBytes = json::required(o, "physicalTotalBytes", json::toInt64);
        s.physicalUsedBytes = json::required(o, "physicalUsedBytes", json::toInt64);
        s.compressedBytes = json::required(o, "compressedBytes", json::toInt64);
        s.usedPercent = json::required(o, "usedPercent", json::toDouble);
        s.swapTotalBytes = json::required(o, "swapTotalBytes", json::toInt64);
        s.swapUsedBytes = json::required(o, "swapUsedBytes", json::toInt64);
        s.swapFileCount = json::required(o, "swapFileCount", json::toInt64);
        s.swapEncrypted = json::required(o, "swapEncrypted", json::toBool);
        s.pressureLevel = json::required(o, "pressureLevel", json::toString);
        s.healthScore = json::required(o, "healthScore", json::toInt64);
        s.activeDiskPoolCount = json::required(o, "activeDiskPoolCount", json::toInt64);
        s.diskPoolVirtualBytes = json::required(o, "diskPoolVirtualBytes", json::toInt64);
        s.diskPoolActualDiskBytes = json::required(o, "diskPoolActualDiskBytes", json::toInt64);
        s.diskPoolNames = json::required(o, "diskPoolNames", toStringArray);
        s.mountedSparseDiskCount = json::required(o, "mountedSparseDiskCount", json::toInt64);
        s.sparseDiskVirtualBytes = json::required(o, "sparseDiskVirtualBytes", json::toInt64);
        s.sparseDiskActualBytes = json::required(o, "sparseDiskActualBytes", json::toInt64);
        s.sparseDiskNames = json::required(o, "sparseDiskNames", toStringArray);
        s.mountedRAMDiskCount = json::required(o, "mountedRAMDiskCount", json::toInt64);
        s.ramDiskTotalBytes = json::required(o, "ramDiskTotalBytes", json::toInt64);
        s.ramDiskNames = json::required(o, "ramDiskNames", toStringArray);
        // Not compared with the length of the PID list: a count of 3 beside two PIDs decodes
        // without complaint.
        s.frozenAppCount = json::required(o, "frozenAppCount", json::toInt64);
        s.frozenPIDs = json::required(o, "frozenPIDs", toInt32Array);
        s.reclaimedFromFrozenBytes = json::required(o, "reclaimedFromFrozenBytes", json::toInt64);
        // Once the member is present, a fault inside it fails the whole report, since nothing here
        // catches what decodeProgress throws.
        if (const auto* progress = json::member(o, "offloadProgress"))
            s.offloadProgress = decodeProgress(*progress);
        return s;
    });
}
