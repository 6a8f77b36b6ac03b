#pragma once
// The per-application switches of the session: starting at login and the privacy permissions.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ZelkKit/Utilities/ZelkAppVersion.hpp"

enum class ZelkSystemPermissionKind { accessibility, screenRecording, systemAudio };

// Raw values are the case names: "accessibility", "screenRecording", "systemAudio".
std::string_view toRaw(ZelkSystemPermissionKind kind);
template <> std::optional<ZelkSystemPermissionKind> fromRaw<ZelkSystemPermissionKind>(std::string_view raw);

namespace ZelkSystemPermission {
inline constexpr std::array<ZelkSystemPermissionKind, 3> allCases = {
    ZelkSystemPermissionKind::accessibility, ZelkSystemPermissionKind::screenRecording,
    ZelkSystemPermissionKind::systemAudio};
// The raw value.
inline std::string_view id(ZelkSystemPermissionKind kind) { return toRaw(kind); }
// The settings page of the kind: the privacy pane at the kind's anchor.
std::optional<std::string> settingsURL(ZelkSystemPermissionKind kind);
} // namespace ZelkSystemPermission

namespace ZelkLaunchAtLogin {
// True exactly when the login item is enabled (not while it waits for approval).
bool isEnabled();
// Registers (true) or unregisters (false) the login item; true when the platform took it.
bool setEnabled(bool enabled);
// True when a login item is registered that the system cannot start (its program is missing or
// cannot be run); isEnabled() reads false then.
bool cannotStart();
} // namespace ZelkLaunchAtLogin

namespace ZelkPermissionCenter {
bool isAccessibilityGranted(bool prompt);
bool isScreenRecordingGranted();
// Opens the kind's settings page; nothing happens when it has none.
void openSystemSettings(ZelkSystemPermissionKind kind);
} // namespace ZelkPermissionCenter
