#pragma once
// Simulated session switches: a login item whose answers tests set, and privacy permissions that
// are granted unless a test says otherwise.
#include <mutex>
#include <string>
#include <vector>

#include <map>
#include <utility>

#include "platform/LoginItems.hpp"
#include "platform/Secrets.hpp"

namespace platform::sim {

class SimLoginItems : public LoginItems {
public:
    LoginItemStatus status() const override;
    bool registerMainApp() override;
    bool unregisterMainApp() override;

    void setStatus(LoginItemStatus status);
    // Every change is refused (as when the application runs from somewhere the system will not
    // start it from).
    void setFailing(bool failing);
    // A successful registration then waits for the user's approval.
    void setRequiresApproval(bool requiresApproval);

private:
    mutable std::mutex mutex_;
    LoginItemStatus status_ = LoginItemStatus::notRegistered;
    bool failing_ = false;
    bool requiresApproval_ = false;
};

class SimPermissions : public PrivacyPermissions {
public:
    bool isAccessibilityTrusted(bool prompt) override;
    bool isScreenCaptureAllowed() override;
    void openSettingsPage(std::string_view url) override;

    void setAccessibilityTrusted(bool trusted);
    void setScreenCaptureAllowed(bool allowed);
    // How many accessibility checks asked to prompt the user.
    int prompts() const;
    std::vector<std::string> openedPages() const;

private:
    mutable std::mutex mutex_;
    bool accessibility_ = true;
    bool screenCapture_ = true;
    int prompts_ = 0;
    std::vector<std::string> pages_;
};

// Secrets in memory. Tests can make the next stores fail.
class MemorySecretStore : public SecretStore {
public:
    SecretStoreStatus store(std::string_view service, std::string_view account, std::string_view secret) override;
    std::optional<std::string> lookup(std::string_view service, std::string_view account) override;
    void clear(std::string_view service, std::string_view account) override;

    // Every store fails with `code` (0 lifts it).
    void failStores(std::int32_t code);
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::int32_t failure_ = 0;
};

} // namespace platform::sim
