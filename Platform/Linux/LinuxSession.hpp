#pragma once
// Session switches on a Linux desktop: starting at login through an XDG autostart entry, and the
// privacy permissions, which X11 does not have (everything is granted, there is no settings page).
#include <filesystem>
#include <optional>
#include <string>

#include "platform/LoginItems.hpp"

namespace platform::native {

// The autostart entry `file` (normally $XDG_CONFIG_HOME/autostart/zelkdisplay.desktop) that
// starts `executable`. The file is the state: enabled while it exists, is not hidden and names a
// program that can run; notFound when the program it names (Exec, or TryExec) is missing or
// cannot be run, as the session then starts nothing.
class XdgAutostartLoginItem : public LoginItems {
public:
    XdgAutostartLoginItem(std::filesystem::path file, std::filesystem::path executable, std::string name);
    LoginItemStatus status() const override;
    // Writes the entry atomically, through a link to the user's own file; false when the
    // executable's path cannot be written into an Exec line (control characters, bytes that are
    // not UTF-8), the link is one another user could turn elsewhere or the file cannot be written.
    bool registerMainApp() override;
    // Removes the entry; a missing entry is no failure. A linked entry is the user's and stays,
    // written hidden.
    bool unregisterMainApp() override;

    // The Exec value that runs `executable` with no arguments, quoted and escaped per the Desktop
    // Entry rules (a path with % through sh); nullopt when the path holds a control character.
    static std::optional<std::string> execLine(const std::string& executable);
    // The running program ($ZELK_EXECUTABLE when set, else /proc/self/exe).
    static std::filesystem::path currentExecutable();

private:
    // Writes the entry that starts the executable, hidden or not.
    bool writeEntry(bool hidden) const;

    std::filesystem::path file_;
    std::filesystem::path executable_;
    std::string name_;
};

class UngatedPermissions : public PrivacyPermissions {
public:
    bool isAccessibilityTrusted(bool) override { return true; }
    bool isScreenCaptureAllowed() override { return true; }
    void openSettingsPage(std::string_view) override {}
};

} // namespace platform::native
