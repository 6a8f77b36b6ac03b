/*
 * Checks how the platform kind is picked from an optional request and the reachability of RandR,
 * and how the display code behaves when no server answers. The first test runs a table through
 * choosePlatformKind and looks at both the kind and the note it leaves. The second gives one dead
 * display name to the probe, the installer and the reconfiguration source in turn, and expects
 * each to report failure.
 */
#include <gtest/gtest.h>

#include "Platform/Linux/LinuxDisplays.hpp"
#include "Platform/Linux/PlatformChoice.hpp"
#include "Platform/Linux/RandRReconfigurationSource.hpp"

using platform::choosePlatformKind;
using platform::PlatformKind;

namespace {

TEST(PlatformChoice, FollowsTheRequestElseWhetherRandRIsReachable) {
    struct Case {
        std::optional<std::string_view> requested;
        bool reachable;
        PlatformKind kind;
        bool noted;
    };
    // Reachability alone gives native or simulated when nothing is requested, and no note is left.
    // Asking for "linux" without a reachable RandR also ends in simulated, but with a note,
    // because the request was not met.
    const Case cases[] = {
        {std::nullopt, true, PlatformKind::native, false},
        {std::nullopt, false, PlatformKind::simulated, false},
        {"", true, PlatformKind::native, false},
        {"sim", true, PlatformKind::simulated, false},
        {"linux", true, PlatformKind::native, false},
        {"linux", false, PlatformKind::simulated, true},
        {"macos", true, PlatformKind::native, true},
        {"LINUX", false, PlatformKind::simulated, true},
    };
    for (const auto& c : cases) {
        std::string note;
        EXPECT_EQ(choosePlatformKind(c.requested, c.reachable, &note), c.kind)
            << c.requested.value_or("(unset)");
        EXPECT_EQ(!note.empty(), c.noted) << c.requested.value_or("(unset)");
    }
}

// No server listens on this display number here.
constexpr const char* kNoServer = ":9731";

TEST(LinuxDisplays, AnUnreachableServerInstallsNothingAndRegistersNothing) {
    EXPECT_FALSE(platform::native::randrDisplayReachable(kNoServer));
    platform::Services services;
    EXPECT_FALSE(platform::native::installDisplayServices(services, kNoServer));
    EXPECT_FALSE(services.displayServer);
    EXPECT_FALSE(services.displayReconfiguration);

    platform::native::RandRReconfigurationSource source(kNoServer);
    EXPECT_NE(source.registerCallback([](platform::DisplayID, std::uint32_t) {}).status,
              platform::kDisplaySuccess);
    source.removeCallback(1); // unknown tokens are ignored
}

} // namespace
