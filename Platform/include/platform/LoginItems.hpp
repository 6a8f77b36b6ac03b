#pragma once
// The per-application switches of the user's session: starting at login and the privacy
// permissions (accessibility trust, screen capture).
#include <string_view>

namespace platform {

enum class LoginItemStatus {
    notRegistered,
    enabled,
    requiresApproval, // registered, but the system waits for the user's approval
    notFound,         // the system cannot find the application to start
};

// Starting the running application when the user logs in.
class LoginItems {
public:
    virtual ~LoginItems() = default;
    virtual LoginItemStatus status() const = 0;
    // Each gives true when the system took the change.
    virtual bool registerMainApp() = 0;
    virtual bool unregisterMainApp() = 0;
};

class PrivacyPermissions {
public:
    virtual ~PrivacyPermissions() = default;
    // Whether this process may observe and drive other applications' interfaces. With `prompt`
    // the system may ask the user when it is not yet granted.
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    // Whether this process may capture the screen; never asks the user.
    virtual bool isScreenCaptureAllowed() = 0;
    // Shows the system's settings page named by `url`; a platform without such pages does nothing.
    virtual void openSettingsPage(std::string_view url) = 0;
};

} // namespace platform
