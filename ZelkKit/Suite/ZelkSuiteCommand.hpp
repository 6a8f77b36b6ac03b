#pragma once
// Suite commands: the requests one member sends another (ZelkSuiteCommandKind), and the envelope
// that carries one request from its source to its target member (ZelkSuiteCommandEnvelope).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZelkKit/Suite/ZelkSuiteApp.hpp"
#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

// Every request the suite knows. A kind's name starts with the short name of the member it is
// meant for ("ram" for ZelkRAM); nothing checks that an envelope's kind suits its target.
enum class ZelkSuiteCommandKind {
    ramSmartOffload,
    ramBalancedOffload,
    ramThawAll,
    ramFreezePID,
    ramOpenDiskLab,
    ramOpenAppFreezer,
    ramToggleHUD,
    killAllFrozen,
    killOpenCrosshair,
    killToggleQuickHUD,
    killProcessTree,
    killInspectPID,
    killOpenAnalytics24h,
    killOpenStartup,
    killOpenPorts,
    pulseToggleHUD,
    pulseOpenMemoryDisk,
    pulseOpenThermalsPower,
    pulseStartThermalBenchmark,
    voltToggleTopUp,
    voiceToggleDictation,
    torNewIdentity,
    torToggleConnection,
    proxyToggleCapture,
    notchToggleExpanded,
    manImportRequest,
    playOpenMediaURL,
    beamOpenSFTPHost,
    dnsToggleShield,
    dnsSwitchProfile,
    flowRunWorkflow,
    findQuickSearch,
    readSaveURL,
    waveOpenAudioFile,
    canvasNewBoard,
    designToggleRuler,
    musicTogglePlayPause,
    musicNextTrack,
    musicPreviousTrack,
    musicSetVolume,
    linkConnectDevice,
    mixerToggleAppMute,
    mixerMuteAllActive,
    mixerUnmuteAll,
    mindAskPrompt,
    mindIndexFolder,
    mindToggleQuickBar,
    mailCompose,
    mailSyncNow,
    mailOpenUnread,
    dbOpenConnection,
    dbRunQuery,
    dbOpenSQLiteFile,
    serveStartAll,
    serveStopAll,
    serveOpenSite,
    serveParkFolder,
    serveToggleTLS,
    passLockVault,
    passUnlockVault,
    passQuickSearch,
    passCopyTOTP,
    passInjectEnv,
    containerRefresh,
    containerStartAll,
    containerStopAll,
    containerOpenLogs,
    containerPruneDangling,
    gitOpenRepo,
    gitRefresh,
    gitOpenWorktrees,
    gitGenerateAICommit,
    diskRefreshDrives,
    diskEjectAllExternal,
    diskInspectLocks,
    diskOpenFlasher,
    diskOpenBenchmark,
    sheetOpenFile,
    sheetRunSQL,
    sheetOpenDemo,
    wallToggleLockdown,
    wallSetMode,
    wallSwitchProfile,
    wallBlockProcess,
    wallOpenAudit,
    wallSimulateAlert,
    vmRefresh,
    vmStartMachine,
    vmStopMachine,
    vmCreateSnapshot,
    vmLaunchBurner,
    photoOpenImage,
    photoQuickUpscale,
    photoRemoveBackground,
    photoOpenBatch,
    phoneScanDevices,
    phoneStartBackup,
    phoneExportMessages,
    phoneOpenFiles,
    rescueScanSnapshots,
    rescueStartCarve,
    rescueOpenRepair,
    rescueOpenDiskImage,
    vpnConnect,
    vpnDisconnect,
    vpnToggle,
    vpnSwitchTopology,
    vpnNewTorIdentity,
    vpnToggleKillSwitch,
    vpnImportURI,
    finderOpenPath,
    finderRevealPath,
    finderOpenDualPane,
    finderOpenDiff,
    finderOpenBatchRename,
    finderToggleShelf,
    backupRunAll,
    backupRunPlan,
    backupOpenTimeTravel,
    backupOpenVerify,
    backupBindVolume,
    focusStartTaskSession,
    focusOpenMiniHUD,
    focusTogglePause,
    focusStopSession,
    focusAddFiveMinutes,
    focusCompleteSession,
    focusToggleHUD,
    focusToggleShield,
    focusToggleAmbient,
    focusUndockFromTask,
    focusSyncProjectRules,
    taskOpenQuickCapture,
    taskOpenMiniCompanion,
    taskDockFocusHUD,
    taskSelectTask,
    taskCompleteTask,
    taskRefreshFromFocus,
    taskOpenToday,
};

namespace ZelkSuiteCommandKinds {
inline constexpr std::size_t count = 139;
// Every kind, in declaration order.
const std::array<ZelkSuiteCommandKind, count>& allCases();
} // namespace ZelkSuiteCommandKinds

// The raw value is the case name, character for character ("ramSmartOffload").
std::string_view toRaw(ZelkSuiteCommandKind kind);
template <> std::optional<ZelkSuiteCommandKind> fromRaw<ZelkSuiteCommandKind>(std::string_view raw);

// One command on its way from `sourceApp` to `targetApp`. The bus routes by `targetApp` alone.
struct ZelkSuiteCommandEnvelope {
    zelk::Uuid id;              // new for every command sent
    zelk::SystemTime timestamp; // when the sender made it
    ZelkSuiteApp sourceApp = ZelkSuiteApp::zelkKill;
    ZelkSuiteApp targetApp = ZelkSuiteApp::zelkKill;
    ZelkSuiteCommandKind kind = ZelkSuiteCommandKind::ramSmartOffload;
    std::optional<std::int32_t> targetPID; // a process the request is about
    std::optional<std::string> targetName; // a name the request is about
    std::optional<std::string> payload;    // any further argument, as text

    // All eight fields equal; dates to the exact instant.
    friend bool operator==(const ZelkSuiteCommandEnvelope&, const ZelkSuiteCommandEnvelope&) = default;

    // One compact JSON object: "id" (upper-case UUID), "timestamp", "sourceApp", "targetApp",
    // "kind", then "targetPID", "targetName" and "payload" only when present (never null).
    // nullopt when a text is not valid UTF-8.
    std::optional<std::string> toJSON() const;
    // Needs the five first keys with values of the right kind; the optional ones may be missing
    // or null. Unknown keys are ignored. Any fault gives nullopt, never a partial envelope.
    static std::optional<ZelkSuiteCommandEnvelope> fromJSON(std::string_view text);
};
