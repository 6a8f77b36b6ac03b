/*
 * Converts permission kinds to and from their raw names, finds the settings page of each, and
 * forwards login-item and permission requests to the platform services. The forwarding functions
 * look the service up on every call and keep no state. An absent service is an ordinary case: the
 * queries answer false and requests do nothing.
 */
#include "ZelkKit/System/ZelkSystemPermissions.hpp"

#include "platform/Services.hpp"

std::string_view toRaw(ZelkSystemPermissionKind kind) {
    switch (kind) {
    case ZelkSystemPermissionKind::accessibility: return "accessibility";
    case ZelkSystemPermissionKind::screenRecording: return "screenRecording";
    case ZelkSystemPermissionKind::systemAudio: return "systemAudio";
    }
    return {};
}

// Searches by calling `toRaw` on the listed cases, so the spellings live in one place. The match
// is exact and case-sensitive, and a kind must be in `allCases` to be found.
template <> std::optional<ZelkSystemPermissionKind> fromRaw<ZelkSystemPermissionKind>(std::string_view raw) {
    for (auto kind : ZelkSystemPermission::allCases)
        if (toRaw(kind) == raw) return kind;
    return std::nullopt;
}

namespace ZelkSystemPermission {
std::optional<std::string> settingsURL(ZelkSystemPermissionKind kind) {
    std::string_view anchor;
    switch (kind) {
    case ZelkSystemPermissionKind::accessibility: anchor = "Privacy_Accessibility"; break;
    case ZelkSystemPermissionKind::screenRecording: anchor = "Privacy_ScreenCapture"; break;
    case ZelkSystemPermissionKind::systemAudio: anchor = "Privacy_AudioCapture"; break;
    }
    // The anchor stays empty only for a value outside the named kinds, which therefore has no
    // page.
    if (anchor.empty()) return std::nullopt;
    return "x-apple.systempreferences:com.apple.preference.security?" + std::string(anchor);
}
} // namespace ZelkSystemPermission

namespace ZelkLaunchAtLogin {
bool isEnabled() {
    const auto& items = platform::services().loginItems;
    return items && items->status() == platform::LoginItemStatus::enabled;
}

// Not the opposite of `isEnabled`: without a login-item service both are false, as they are for
// any status other than enabled or not found.
bool cannotStart() {
    const auto& items = platform::services().loginItems;
    return items && items->status() == platform::LoginItemStatus::notFound;
}

// The answer tells whether the service accepted the request, not whether the item is now enabled;
// a successful removal also gives true.
bool setEnabled(bool enabled) {
    const auto& items = platform::services().loginItems;
    if (!items) return false;
    return enabled ? items->registerMainApp() : items->unregisterMainApp();
}
} // namespace ZelkLaunchAtLogin

namespace ZelkPermissionCenter {
bool isAccessibilityGranted(bool prompt) {
    const auto& permissions = platform::services().permissions;
    return permissions && permissions->isAccessibilityTrusted(prompt);
}

bool isScreenRecordingGranted() {
    const auto& permissions = platform::services().permissions;
    return permissions && permissions->isScreenCaptureAllowed();
}

void openSystemSettings(ZelkSystemPermissionKind kind) {
    const auto& permissions = platform::services().permissions;
    auto url = ZelkSystemPermission::settingsURL(kind);
    // Without a service or a page the request is dropped silently, and the caller gets no sign of
    // it.
    if (permissions && url) permissions->openSettingsPage(*url);
}
} // namespace ZelkPermissionCenter
