/*
 * Turns suite commands into text and back, both for a kind alone and for a whole envelope. One
 * table of names, indexed by the numeric value of the kind, serves both directions: toRaw reads it
 * by index, and fromRaw searches it and turns the position back into a kind. The envelope's toJSON
 * writes those names into a JSON object, and fromJSON reads them back and hands out an envelope
 * only when the whole object has decoded. The names are what other programs see, so renaming one
 * changes the format, while the numeric values stay inside the process.
 */
#include "ZelkKit/Suite/ZelkSuiteCommand.hpp"

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"

namespace {

// The position is the key, so the order must match the enum exactly: ramSmartOffload is 0 and
// ramFreezePID is 3 in both. Swapping two entries still compiles and writes two kinds under each
// other's names. Too many entries fail to compile, but too few leave empty names at the end, so a
// new kind needs the enum, this table and count changed together.
constexpr std::array<std::string_view, ZelkSuiteCommandKinds::count> kindNames{{
    "ramSmartOffload",
    "ramBalancedOffload",
    "ramThawAll",
    "ramFreezePID",
    "ramOpenDiskLab",
    "ramOpenAppFreezer",
    "ramToggleHUD",
    "killAllFrozen",
    "killOpenCrosshair",
    "killToggleQuickHUD",
    "killProcessTree",
    "killInspectPID",
    "killOpenAnalytics24h",
    "killOpenStartup",
    "killOpenPorts",
    "pulseToggleHUD",
    "pulseOpenMemoryDisk",
    "pulseOpenThermalsPower",
    "pulseStartThermalBenchmark",
    "voltToggleTopUp",
    "voiceToggleDictation",
    "torNewIdentity",
    "torToggleConnection",
    "proxyToggleCapture",
    "notchToggleExpanded",
    "manImportRequest",
    "playOpenMediaURL",
    "beamOpenSFTPHost",
    "dnsToggleShield",
    "dnsSwitchProfile",
    "flowRunWorkflow",
    "findQuickSearch",
    "readSaveURL",
    "waveOpenAudioFile",
    "canvasNewBoard",
    "designToggleRuler",
    "musicTogglePlayPause",
    "musicNextTrack",
    "musicPreviousTrack",
    "musicSetVolume",
    "linkConnectDevice",
    "mixerToggleAppMute",
    "mixerMuteAllActive",
    "mixerUnmuteAll",
    "mindAskPrompt",
    "mindIndexFolder",
    "mindToggleQuickBar",
    "mailCompose",
    "mailSyncNow",
    "mailOpenUnread",
    "dbOpenConnection",
    "dbRunQuery",
    "dbOpenSQLiteFile",
    "serveStartAll",
    "serveStopAll",
    "serveOpenSite",
    "serveParkFolder",
    "serveToggleTLS",
    "passLockVault",
    "passUnlockVault",
    "passQuickSearch",
    "passCopyTOTP",
    "passInjectEnv",
    "containerRefresh",
    "containerStartAll",
    "containerStopAll",
    "containerOpenLogs",
    "containerPruneDangling",
    "gitOpenRepo",
    "gitRefresh",
    "gitOpenWorktrees",
    "gitGenerateAICommit",
    "diskRefreshDrives",
    "diskEjectAllExternal",
    "diskInspectLocks",
    "diskOpenFlasher",
    "diskOpenBenchmark",
    "sheetOpenFile",
    "sheetRunSQL",
    "sheetOpenDemo",
    "wallToggleLockdown",
    "wallSetMode",
    "wallSwitchProfile",
    "wallBlockProcess",
    "wallOpenAudit",
    "wallSimulateAlert",
    "vmRefresh",
    "vmStartMachine",
    "vmStopMachine",
    "vmCreateSnapshot",
    "vmLaunchBurner",
    "photoOpenImage",
    "photoQuickUpscale",
    "photoRemoveBackground",
    "photoOpenBatch",
    "phoneScanDevices",
    "phoneStartBackup",
    "phoneExportMessages",
    "phoneOpenFiles",
    "rescueScanSnapshots",
    "rescueStartCarve",
    "rescueOpenRepair",
    "rescueOpenDiskImage",
    "vpnConnect",
    "vpnDisconnect",
    "vpnToggle",
    "vpnSwitchTopology",
    "vpnNewTorIdentity",
    "vpnToggleKillSwitch",
    "vpnImportURI",
    "finderOpenPath",
    "finderRevealPath",
    "finderOpenDualPane",
    "finderOpenDiff",
    "finderOpenBatchRename",
    "finderToggleShelf",
    "backupRunAll",
    "backupRunPlan",
    "backupOpenTimeTravel",
    "backupOpenVerify",
    "backupBindVolume",
    "focusStartTaskSession",
    "focusOpenMiniHUD",
    "focusTogglePause",
    "focusStopSession",
    "focusAddFiveMinutes",
    "focusCompleteSession",
    "focusToggleHUD",
    "focusToggleShield",
    "focusToggleAmbient",
    "focusUndockFromTask",
    "focusSyncProjectRules",
    "taskOpenQuickCapture",
    "taskOpenMiniCompanion",
    "taskDockFocusHUD",
    "taskSelectTask",
    "taskCompleteTask",
    "taskRefreshFromFocus",
    "taskOpenToday",
}};

} // namespace

namespace ZelkSuiteCommandKinds {
// Relies on the enum having no explicit values: casting 0 to count - 1 then yields the kinds in
// declaration order. The array is built on the first call, and the reference stays good for later
// ones.
const std::array<ZelkSuiteCommandKind, count>& allCases() {
    static const auto all = [] {
        std::array<ZelkSuiteCommandKind, count> kinds{};
        for (std::size_t i = 0; i < count; ++i)
            kinds[i] = static_cast<ZelkSuiteCommandKind>(i);
        return kinds;
    }();
    return all;
}
} // namespace ZelkSuiteCommandKinds

// Does no range check, so kind must be a declared value; a number cast from outside would index
// past the table. The view points at a string literal and does not dangle.
std::string_view toRaw(ZelkSuiteCommandKind kind) {
    return kindNames[static_cast<std::size_t>(kind)];
}

// Compares whole names with their case: "ramThawAll" stops at position 2 and gives that kind,
// while "ramthawall" runs through the table and gives nullopt.
template <> std::optional<ZelkSuiteCommandKind> fromRaw<ZelkSuiteCommandKind>(std::string_view raw) {
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == raw)
            return static_cast<ZelkSuiteCommandKind>(i);
    return std::nullopt;
}

std::optional<std::string> ZelkSuiteCommandEnvelope::toJSON() const {
    zelk::suite::JsonObjectWriter writer;
    writer.add("id", id.string());
    writer.addDate("timestamp", timestamp);
    writer.add("sourceApp", std::string(toRaw(sourceApp)));
    writer.add("targetApp", std::string(toRaw(targetApp)));
    writer.add("kind", std::string(toRaw(kind)));
    // An absent value leaves its key out, which fromJSON reads as an empty optional, so absence
    // survives the round trip.
    writer.addOptional("targetPID", targetPID);
    writer.addOptional("targetName", targetName);
    writer.addOptional("payload", payload);
    return writer.finish();
}

std::optional<ZelkSuiteCommandEnvelope> ZelkSuiteCommandEnvelope::fromJSON(std::string_view text) {
    namespace json = zelk::json;
    // The lambda reports a fault by throwing, which drops the half-filled envelope; the caller
    // sees only nullopt.
    return zelk::suite::decodeDocument<ZelkSuiteCommandEnvelope>(text, [](const json::Json& object) {
        ZelkSuiteCommandEnvelope envelope;
        // Two checks in a row: the value must be a string, and the string must then parse. "abc"
        // passes the first and fails the second.
        const auto id = zelk::Uuid::parse(json::required(object, "id", json::toString));
        if (!id)
            throw json::DecodeError("\"id\" is not a UUID");
        envelope.id = *id;
        envelope.timestamp = zelk::suite::requiredDate(object, "timestamp");
        // An unknown app or kind name is a fault, so a command from a member with a longer table
        // is refused whole, not read as the default kind.
        envelope.sourceApp = zelk::suite::requiredRaw<ZelkSuiteApp>(object, "sourceApp");
        envelope.targetApp = zelk::suite::requiredRaw<ZelkSuiteApp>(object, "targetApp");
        envelope.kind = zelk::suite::requiredRaw<ZelkSuiteCommandKind>(object, "kind");
        // A null pointer skips the assignment and the field keeps its empty default; the three
        // optional fields are independent of each other.
        if (const auto* pid = json::member(object, "targetPID"))
            envelope.targetPID = zelk::suite::toInt32(*pid);
        if (const auto* name = json::member(object, "targetName"))
            envelope.targetName = json::toString(*name);
        if (const auto* payload = json::member(object, "payload"))
            envelope.payload = json::toString(*payload);
        return envelope;
    });
}
