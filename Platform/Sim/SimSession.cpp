/*
 * Holds the session state that tests set and the application reads: the login item, the privacy
 * permissions and a store of secrets. Each class guards its own fields with its own mutex, and
 * getters return copies. Scripted failures return before any state changes.
 */
#include "Platform/Sim/SimSession.hpp"

namespace platform::sim {

LoginItemStatus SimLoginItems::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool SimLoginItems::registerMainApp() {
    std::lock_guard lock(mutex_);
    if (failing_) return false;
    // Approval is read at registration time, so setRequiresApproval does not alter a status
    // already set. Both outcomes return true.
    status_ = requiresApproval_ ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
    return true;
}

bool SimLoginItems::unregisterMainApp() {
    std::lock_guard lock(mutex_);
    if (failing_) return false;
    status_ = LoginItemStatus::notRegistered;
    return true;
}

void SimLoginItems::setStatus(LoginItemStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void SimLoginItems::setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

void SimLoginItems::setRequiresApproval(bool requiresApproval) {
    std::lock_guard lock(mutex_);
    requiresApproval_ = requiresApproval;
}

bool SimPermissions::isAccessibilityTrusted(bool prompt) {
    std::lock_guard lock(mutex_);
    // A prompt counts when it was asked for and access is missing; nothing is granted by it, so
    // repeated checks keep counting.
    if (prompt && !accessibility_) ++prompts_;
    return accessibility_;
}

bool SimPermissions::isScreenCaptureAllowed() {
    std::lock_guard lock(mutex_);
    return screenCapture_;
}

void SimPermissions::openSettingsPage(std::string_view url) {
    std::lock_guard lock(mutex_);
    pages_.emplace_back(url);
}

void SimPermissions::setAccessibilityTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    accessibility_ = trusted;
}

void SimPermissions::setScreenCaptureAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    screenCapture_ = allowed;
}

int SimPermissions::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::vector<std::string> SimPermissions::openedPages() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

SecretStoreStatus MemorySecretStore::store(std::string_view service, std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex_);
    // A refused store leaves any earlier secret for the same key in place. Lookup and clear ignore
    // the failure code.
    if (failure_ != 0) return {failure_, "the simulated keychain refused the item"};
    // Service and account together form the key, so storing again under both replaces the secret.
    // The views are copied into strings because the map outlives the call.
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

std::optional<std::string> MemorySecretStore::lookup(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    auto found = items_.find({std::string(service), std::string(account)});
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

void MemorySecretStore::clear(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    // Clearing an item that is not there does nothing.
    items_.erase({std::string(service), std::string(account)});
}

void MemorySecretStore::failStores(std::int32_t code) {
    std::lock_guard lock(mutex_);
    failure_ = code;
}

std::size_t MemorySecretStore::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

} // namespace platform::sim
