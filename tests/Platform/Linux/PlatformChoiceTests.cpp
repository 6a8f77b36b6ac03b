#include <gtest/gtest.h>

#include "Platform/Linux/PlatformChoice.hpp"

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
        EXPECT_EQ(choosePlatformKind(c.requested, c.reachable, &note), c.kind) << c.requested.value_or("(unset)");
        EXPECT_EQ(!note.empty(), c.noted) << c.requested.value_or("(unset)");
    }
}

} // namespace
