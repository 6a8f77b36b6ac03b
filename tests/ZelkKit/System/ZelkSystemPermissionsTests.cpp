/*
 * Checks the permission kinds, the launch at login switch and the permission center against
 * simulated system services. The code under test reaches these through platform::services(), and
 * the fixture reaches the same objects to change their state and count prompts. A test therefore
 * sets a state in the simulator and reads it back through the public calls.
 */
#include <gtest/gtest.h>

#include "Platform/Sim/SimSession.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/System/ZelkSystemPermissions.hpp"
#include "platform/Services.hpp"

namespace {
using platform::sim::SimLoginItems;
using platform::sim::SimPermissions;

class SystemPermissionsTest : public ::testing::Test {
protected:
    // Reinstalled before each test so that a status or refusal set by one does not carry over to
    // the next.
    void SetUp() override { zelk::test::reinstallServices(); }
    // Casting to a reference throws std::bad_cast if the installed service is not the simulated
    // one, so a wrong setup fails at once.
    SimLoginItems& login() { return dynamic_cast<SimLoginItems&>(*platform::services().loginItems); }
    SimPermissions& permissions() { return dynamic_cast<SimPermissions&>(*platform::services().permissions); }
};

TEST_F(SystemPermissionsTest, KindsRawValuesAndSettingsPages) {
    using K = ZelkSystemPermissionKind;
    // Asserted because the indexed reads below need three entries.
    ASSERT_EQ(ZelkSystemPermission::allCases.size(), 3u);
    EXPECT_EQ(ZelkSystemPermission::allCases[0], K::accessibility);
    EXPECT_EQ(ZelkSystemPermission::allCases[1], K::screenRecording);
    EXPECT_EQ(ZelkSystemPermission::allCases[2], K::systemAudio);
    EXPECT_EQ(ZelkSystemPermission::id(K::screenRecording), "screenRecording");
    EXPECT_EQ(fromRaw<K>("systemAudio"), K::systemAudio);
    // Raw values match by exact case; an unknown or empty text gives no kind.
    EXPECT_EQ(fromRaw<K>("Accessibility"), std::nullopt);
    EXPECT_EQ(fromRaw<K>(""), std::nullopt);
    EXPECT_EQ(ZelkSystemPermission::settingsURL(K::accessibility),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    EXPECT_EQ(ZelkSystemPermission::settingsURL(K::screenRecording),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    EXPECT_EQ(ZelkSystemPermission::settingsURL(K::systemAudio),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture");
}

TEST_F(SystemPermissionsTest, LaunchAtLoginFollowsTheLoginItem) {
    EXPECT_FALSE(ZelkLaunchAtLogin::isEnabled());
    EXPECT_TRUE(ZelkLaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(ZelkLaunchAtLogin::isEnabled());
    EXPECT_TRUE(ZelkLaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(ZelkLaunchAtLogin::isEnabled());

    login().setRequiresApproval(true);
    // Success means that the request was accepted. The item stays off until it is approved, so the
    // return value and isEnabled may differ.
    EXPECT_TRUE(ZelkLaunchAtLogin::setEnabled(true));
    EXPECT_FALSE(ZelkLaunchAtLogin::isEnabled()) << "waiting for approval reads false";

    // Waiting for approval is not the same as being unable to start; only the notFound status
    // below counts as that.
    EXPECT_FALSE(ZelkLaunchAtLogin::cannotStart());

    // An item the system cannot start reads off, and says so.
    login().setStatus(platform::LoginItemStatus::notFound);
    EXPECT_FALSE(ZelkLaunchAtLogin::isEnabled());
    EXPECT_TRUE(ZelkLaunchAtLogin::cannotStart());
    login().setFailing(true);
    // When the system refuses the change, the call reports false and does not throw.
    EXPECT_FALSE(ZelkLaunchAtLogin::setEnabled(true));
    EXPECT_FALSE(ZelkLaunchAtLogin::isEnabled());
}

TEST_F(SystemPermissionsTest, PermissionCenterAsksThePlatform) {
    // The argument tells whether the user may be prompted. The simulator grants both permissions
    // at first.
    EXPECT_TRUE(ZelkPermissionCenter::isAccessibilityGranted(false));
    EXPECT_TRUE(ZelkPermissionCenter::isScreenRecordingGranted());
    permissions().setAccessibilityTrusted(false);
    permissions().setScreenCaptureAllowed(false);
    EXPECT_FALSE(ZelkPermissionCenter::isAccessibilityGranted(false));
    EXPECT_EQ(permissions().prompts(), 0) << "no prompt without asking for one";
    // Asking for a prompt does not change the answer of this call: it still reports false, and
    // exactly one prompt is counted.
    EXPECT_FALSE(ZelkPermissionCenter::isAccessibilityGranted(true));
    EXPECT_EQ(permissions().prompts(), 1);
    EXPECT_FALSE(ZelkPermissionCenter::isScreenRecordingGranted());

    ZelkPermissionCenter::openSystemSettings(ZelkSystemPermissionKind::screenRecording);
    // The page opened is the address that settingsURL gives for the same kind.
    EXPECT_EQ(permissions().openedPages(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"});
}
} // namespace
