/*
 * Pins down the form in which suite commands travel: the names of the command kinds and the JSON
 * of the envelope around them. The kinds are compared in order with a written-out list, so
 * renaming or moving one shows up as a failure. The envelope tests encode a fixed sample, decode
 * variations of it, and check which departures are refused and which are tolerated. Several
 * members exchange this text, so a change here affects what they can read from one another.
 */
#include <gtest/gtest.h>

#include "ZelkKit/Suite/ZelkSuiteCommand.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using suite_test::at;

// Every command kind in declaration order, grouped by the member it is meant for.
const char* const kindNames[] = {
    // zelkRAM (7)
    "ramSmartOffload",
    "ramBalancedOffload",
    "ramThawAll",
    "ramFreezePID",
    "ramOpenDiskLab",
    "ramOpenAppFreezer",
    "ramToggleHUD",
    // zelkKill (8)
    "killAllFrozen",
    "killOpenCrosshair",
    "killToggleQuickHUD",
    "killProcessTree",
    "killInspectPID",
    "killOpenAnalytics24h",
    "killOpenStartup",
    "killOpenPorts",
    // zelkPulse (4)
    "pulseToggleHUD",
    "pulseOpenMemoryDisk",
    "pulseOpenThermalsPower",
    "pulseStartThermalBenchmark",
    // zelkVolt (1)
    "voltToggleTopUp",
    // zelkVoice (1)
    "voiceToggleDictation",
    // zelkTor (2)
    "torNewIdentity",
    "torToggleConnection",
    // zelkProxy (1)
    "proxyToggleCapture",
    // zelkNotch (1)
    "notchToggleExpanded",
    // zelkMan (1)
    "manImportRequest",
    // zelkPlay (1)
    "playOpenMediaURL",
    // zelkBeam (1)
    "beamOpenSFTPHost",
    // zelkDNS (2)
    "dnsToggleShield",
    "dnsSwitchProfile",
    // zelkFlow (1)
    "flowRunWorkflow",
    // zelkFind (1)
    "findQuickSearch",
    // zelkRead (1)
    "readSaveURL",
    // zelkWave (1)
    "waveOpenAudioFile",
    // zelkCanvas (1)
    "canvasNewBoard",
    // zelkDesign (1)
    "designToggleRuler",
    // zelkMusic (4)
    "musicTogglePlayPause",
    "musicNextTrack",
    "musicPreviousTrack",
    "musicSetVolume",
    // zelkLink (1)
    "linkConnectDevice",
    // zelkMixer (3)
    "mixerToggleAppMute",
    "mixerMuteAllActive",
    "mixerUnmuteAll",
    // zelkMind (3)
    "mindAskPrompt",
    "mindIndexFolder",
    "mindToggleQuickBar",
    // zelkMail (3)
    "mailCompose",
    "mailSyncNow",
    "mailOpenUnread",
    // zelkDB (3)
    "dbOpenConnection",
    "dbRunQuery",
    "dbOpenSQLiteFile",
    // zelkServe (5)
    "serveStartAll",
    "serveStopAll",
    "serveOpenSite",
    "serveParkFolder",
    "serveToggleTLS",
    // zelkPass (5)
    "passLockVault",
    "passUnlockVault",
    "passQuickSearch",
    "passCopyTOTP",
    "passInjectEnv",
    // zelkContainer (5)
    "containerRefresh",
    "containerStartAll",
    "containerStopAll",
    "containerOpenLogs",
    "containerPruneDangling",
    // zelkGit (4)
    "gitOpenRepo",
    "gitRefresh",
    "gitOpenWorktrees",
    "gitGenerateAICommit",
    // zelkDisk (5)
    "diskRefreshDrives",
    "diskEjectAllExternal",
    "diskInspectLocks",
    "diskOpenFlasher",
    "diskOpenBenchmark",
    // zelkSheet (3)
    "sheetOpenFile",
    "sheetRunSQL",
    "sheetOpenDemo",
    // zelkWall (6)
    "wallToggleLockdown",
    "wallSetMode",
    "wallSwitchProfile",
    "wallBlockProcess",
    "wallOpenAudit",
    "wallSimulateAlert",
    // zelkVM (5)
    "vmRefresh",
    "vmStartMachine",
    "vmStopMachine",
    "vmCreateSnapshot",
    "vmLaunchBurner",
    // zelkPhoto (4)
    "photoOpenImage",
    "photoQuickUpscale",
    "photoRemoveBackground",
    "photoOpenBatch",
    // zelkPhone (4)
    "phoneScanDevices",
    "phoneStartBackup",
    "phoneExportMessages",
    "phoneOpenFiles",
    // zelkRescue (4)
    "rescueScanSnapshots",
    "rescueStartCarve",
    "rescueOpenRepair",
    "rescueOpenDiskImage",
    // zelkVPN (7)
    "vpnConnect",
    "vpnDisconnect",
    "vpnToggle",
    "vpnSwitchTopology",
    "vpnNewTorIdentity",
    "vpnToggleKillSwitch",
    "vpnImportURI",
    // zelkFinder (6)
    "finderOpenPath",
    "finderRevealPath",
    "finderOpenDualPane",
    "finderOpenDiff",
    "finderOpenBatchRename",
    "finderToggleShelf",
    // zelkBackup (5)
    "backupRunAll",
    "backupRunPlan",
    "backupOpenTimeTravel",
    "backupOpenVerify",
    "backupBindVolume",
    // zelkFocus (11)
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
    // zelkTask (7)
    "taskOpenQuickCapture",
    "taskOpenMiniCompanion",
    "taskDockFocusHUD",
    "taskSelectTask",
    "taskCompleteTask",
    "taskRefreshFromFocus",
    "taskOpenToday",
};

TEST(SuiteCommandKindTest, TheKindsInOrderWithTheirRawValues) {
    const auto& all = ZelkSuiteCommandKinds::allCases();
    // Both lengths are checked before the loop, since it uses one index for both lists. A new kind
    // needs its name at the matching place in kindNames and a higher number in these two lines;
    // the group counts in the list add up to the same 139.
    ASSERT_EQ(all.size(), 139u);
    ASSERT_EQ(std::size(kindNames), 139u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Checked in both directions, so a name that is written correctly but read back as another
        // kind is caught as well.
        EXPECT_EQ(toRaw(all[i]), kindNames[i]) << i;
        EXPECT_EQ(fromRaw<ZelkSuiteCommandKind>(kindNames[i]), all[i]);
    }
    // Kind names are exact about case, in the first letter as well as in the middle of the name.
    EXPECT_EQ(fromRaw<ZelkSuiteCommandKind>("RamSmartOffload"), std::nullopt);
    EXPECT_EQ(fromRaw<ZelkSuiteCommandKind>("ramsmartoffload"), std::nullopt);
}

// The three optionals are chosen to be awkward: a PID of 0 and an empty payload are present though
// they look empty, while the target name is truly absent. The fixed id makes the encoded text
// predictable.
ZelkSuiteCommandEnvelope sample() {
    return {*zelk::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
            at("2026-03-01T09:30:00Z"),
            ZelkSuiteApp::zelkKill,
            ZelkSuiteApp::zelkRAM,
            ZelkSuiteCommandKind::ramSmartOffload,
            0,
            std::nullopt,
            std::string()};
}

TEST(SuiteCommandEnvelopeTest, EncodesPresentOptionalsAndLeavesAbsentOnesOut) {
    // Presence decides, not content: targetPID 0 and the empty payload are written, and only
    // targetName has no key. The comparison also fixes the order of the keys.
    EXPECT_EQ(
        sample().toJSON(),
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-03-01T09:30:00Z",)"
        R"("sourceApp":"ZelkKill","targetApp":"ZelkRAM","kind":"ramSmartOffload","targetPID":0,"payload":""})");
    auto full = sample();
    full.targetPID = 4242;
    // The slash is there to show that the encoder writes it as \/, which JSON allows and the
    // decoder turns back. The quotes and braces in the payload likewise have to survive being
    // nested in a JSON string.
    full.targetName = "Safari/Web";
    full.payload = "{\"a\":1}";
    const auto text = full.toJSON();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("targetName":"Safari\/Web")"), std::string::npos) << *text;
    EXPECT_EQ(ZelkSuiteCommandEnvelope::fromJSON(*text), full);
}

TEST(SuiteCommandEnvelopeTest, DecodingIsStrictAboutTheRequiredKeys) {
    // Holds the required keys except kind. The id is in lower case here, unlike in the encoded
    // form, and has to be accepted too.
    const std::string base =
        R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","timestamp":"2026-03-01T09:30:00Z",)"
        R"("sourceApp":"ZelkKill","targetApp":"ZelkRAM")";
    // rest follows base directly, so a non-empty rest must begin with its own comma.
    const auto decode = [&](const std::string& rest) {
        return ZelkSuiteCommandEnvelope::fromJSON("{" + base + rest + "}");
    };
    // A null optional counts the same as a missing one, and an unknown key is ignored whatever its
    // value.
    const auto plain = decode(R"(,"kind":"killAllFrozen","targetName":null,"extra":[1,2])");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, ZelkSuiteCommandKind::killAllFrozen);
    EXPECT_EQ(plain->targetName, std::nullopt);
    EXPECT_EQ(plain->targetPID, std::nullopt);

    EXPECT_FALSE(decode(R"(,"kind":"KillAllFrozen")"));
    // With nothing added, kind is missing altogether.
    EXPECT_FALSE(decode(""));
    // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. A present but unusable
    // optional fails the whole envelope; it is neither cut down to 0 nor treated as absent.
    EXPECT_FALSE(decode(R"(,"kind":"killAllFrozen","targetPID":4294967296)"));
    // A number in quotes is not converted, so the wrong type fails just as the overflow does.
    EXPECT_FALSE(decode(R"(,"kind":"killAllFrozen","targetPID":"12")"));
    EXPECT_FALSE(ZelkSuiteCommandEnvelope::fromJSON(
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-03-01T09:30:00Z",)"
        R"("sourceApp":"zelkkill","targetApp":"ZelkRAM","kind":"killAllFrozen"})"));
    // Only the fraction .250 sets this timestamp apart from an accepted one, so fractional seconds
    // are refused on reading.
    EXPECT_FALSE(ZelkSuiteCommandEnvelope::fromJSON(
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-03-01T09:30:00.250Z",)"
        R"("sourceApp":"ZelkKill","targetApp":"ZelkRAM","kind":"killAllFrozen"})"));
    EXPECT_FALSE(ZelkSuiteCommandEnvelope::fromJSON(
        R"({"id":"not-a-uuid","timestamp":"2026-03-01T09:30:00Z",)"
        R"("sourceApp":"ZelkKill","targetApp":"ZelkRAM","kind":"killAllFrozen"})"));
    // Valid JSON, but the top level has to be an object.
    EXPECT_FALSE(ZelkSuiteCommandEnvelope::fromJSON("[]"));
}

TEST(SuiteCommandEnvelopeTest, WholeSecondsOnlySurviveTheRoundTrip) {
    auto sent = sample();
    // Encoding drops the 400 ms, so 09:30:00.400 comes back as 09:30:00 and the decoded envelope
    // no longer equals the one sent. Code that compares the two must start from a whole second, as
    // sample() does.
    sent.timestamp += std::chrono::milliseconds(400);
    const auto back = ZelkSuiteCommandEnvelope::fromJSON(*sent.toJSON());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timestamp, at("2026-03-01T09:30:00Z"));
    EXPECT_NE(*back, sent);

    // Equality includes the id: two commands that agree in everything else are still different
    // commands.
    auto other = sample();
    other.id = zelk::Uuid::random();
    EXPECT_NE(other, sample());
}
} // namespace
