#pragma once
// Every application of the suite, by member, in a fixed order (the index of a member is part of
// the contract: the emblem artwork groups members 0-26, 27-42 and 43-74). The raw value of a
// member is its name lower-cased; this application is zelkDisplay, index 48, "zelkdisplay".
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

enum class ZelkAppIdentity {
    // 0-26: productivity
    zelkDesk,
    zelkShare,
    zelkCloak,
    zelkStack,
    zelkType,
    zelkShelf,
    zelkLaunch,
    zelkClip,
    zelkPad,
    zelkNotePlus,
    zelkFind,
    zelkFlow,
    zelkStage,
    zelkTab,
    zelkPop,
    zelkNotch,
    zelkFocus,
    zelkTask,
    zelkWake,
    zelkTweak,
    zelkTools,
    zelkUpdate,
    zelkZip,
    zelkMind,
    zelkMail,
    zelkSheet,
    zelkFinder,
    // 27-42: media
    zelkView,
    zelkShot,
    zelkCam,
    zelkStudio,
    zelkCut,
    zelkPlay,
    zelkConvert,
    zelkPDF,
    zelkRead,
    zelkMixer,
    zelkMusic,
    zelkVoice,
    zelkWave,
    zelkCanvas,
    zelkDesign,
    zelkPhoto,
    // 43-74: system and network
    zelkClean,
    zelkRAM,
    zelkPulse,
    zelkKill,
    zelkVolt,
    zelkDisplay,
    zelkInput,
    zelkAgentBrowser,
    zelkRemote,
    zelkLink,
    zelkBeam,
    zelkNet,
    zelkDNS,
    zelkProxy,
    zelkTor,
    zelkDownloader,
    zelkTorrent,
    zelkMan,
    zelkTerm,
    zelkDB,
    zelkServe,
    zelkPass,
    zelkContainer,
    zelkDisk,
    zelkGit,
    zelkWall,
    zelkVM,
    zelkPhone,
    zelkRescue,
    zelkSMART,
    zelkVPN,
    zelkBackup,

    // The browser agent's former product name; the same member, not a member of its own.
    zelkAgent = zelkAgentBrowser,
};

inline constexpr std::size_t kZelkAppIdentityCount = 75;

// All 75 members in declaration order.
const std::array<ZelkAppIdentity, kZelkAppIdentityCount>& allAppIdentities();
constexpr int indexOf(ZelkAppIdentity app) {
    return static_cast<int>(app);
}

// The member's name lower-cased ("zelkdisplay"); also its id in lists.
std::string_view toRaw(ZelkAppIdentity app);
// Exact, case-sensitive match of a raw value.
std::optional<ZelkAppIdentity> appIdentityFromRaw(std::string_view raw);

// One JSON string holding the raw value; decoding anything else throws zelk::json::DecodeError.
nlohmann::json toJSON(ZelkAppIdentity app);
ZelkAppIdentity appIdentityFromJSON(const nlohmann::json& value);

namespace ZelkAppIdentities {

// The member for a bundle identifier or an application name: the last non-empty "."-separated
// piece, lower-cased, with everything but letters, marks and digits dropped, compared with the
// few former product names and then with the raw values.
std::optional<ZelkAppIdentity> resolve(std::string_view name);

// The running application's member: the first of the bundle identifier, the bundle's display
// name, its name and the process name that resolves.
std::optional<ZelkAppIdentity> current();

} // namespace ZelkAppIdentities
