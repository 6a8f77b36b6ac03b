#pragma once
// The suite's member applications that exchange commands and telemetry with each other (the
// display application is not one of them), and what can be asked about a member on this
// machine: is it installed, is it running, where is its desktop entry, bring it to the front.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ZelkKit/Utilities/ZelkAppVersion.hpp" // fromRaw<E>
#include "platform/System.hpp"

// The 49 members, in their fixed order.
enum class ZelkSuiteApp {
    zelkKill,
    zelkRAM,
    zelkPulse,
    zelkNet,
    zelkClean,
    zelkWake,
    zelkFocus,
    zelkTask,
    zelkMan,
    zelkBeam,
    zelkTorrent,
    zelkDownloader,
    zelkCam,
    zelkVolt,
    zelkNotch,
    zelkTweak,
    zelkVoice,
    zelkPlay,
    zelkProxy,
    zelkTerm,
    zelkTor,
    zelkDNS,
    zelkFlow,
    zelkFind,
    zelkRead,
    zelkWave,
    zelkCanvas,
    zelkDesign,
    zelkMusic,
    zelkLink,
    zelkMixer,
    zelkMind,
    zelkMail,
    zelkDB,
    zelkServe,
    zelkPass,
    zelkContainer,
    zelkGit,
    zelkDisk,
    zelkSheet,
    zelkWall,
    zelkVM,
    zelkPhoto,
    zelkPhone,
    zelkRescue,
    zelkSMART,
    zelkVPN,
    zelkFinder,
    zelkBackup,
};

namespace ZelkSuiteApps {
inline constexpr std::size_t count = 49;
// Every member, in order (index 0 first).
const std::array<ZelkSuiteApp, count>& allCases();
} // namespace ZelkSuiteApps

// The raw value: the case name with its first letter upper-cased ("ZelkRAM"). Also the `id`.
std::string_view toRaw(ZelkSuiteApp app);
// The member whose raw value is exactly `raw` (case-sensitive); nullopt for anything else.
template <> std::optional<ZelkSuiteApp> fromRaw<ZelkSuiteApp>(std::string_view raw);

// The raw value in lower case ("zelkram"): the member's name in file and notification names.
std::string lowercaseName(ZelkSuiteApp app);
// "com.vantelo." + the lower-case name ("com.vantelo.zelkram").
std::string bundleIdentifier(ZelkSuiteApp app);
// The name of the symbol that stands for the member ("memorychip.fill").
std::string_view symbolName(ZelkSuiteApp app);

// The member's desktop entry, the bundle identifier + ".desktop", looked for in the user's
// applications folder first and then in the system's; nullopt when there is none.
std::optional<std::filesystem::path> installedURL(ZelkSuiteApp app);
bool isInstalled(ZelkSuiteApp app);
// True when a running application of the workspace matches the member.
bool isRunning(ZelkSuiteApp app);
// Brings the member to the front: activates the first matching running application, else starts
// its desktop entry (without waiting for it). False when it is neither running nor installed, and
// when starting the entry failed. Main thread only.
bool launch(ZelkSuiteApp app);

// A running application matches when its bundle identifier equals the member's, else when its
// name equals the member's raw value; both compared without regard to case.
bool matches(const platform::RunningApplication& running, ZelkSuiteApp app);
