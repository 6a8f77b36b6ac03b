/*
 * Passes the saving, loading and clearing of a secret to the platform's secret store, which is
 * fetched anew on each call, so nothing is cached here. A missing store is an error for save, an
 * absent secret for load and silently ignored by deleteSecret.
 */
#include "ZelkKit/Cloud/ZelkKeychainStore.hpp"

#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace ZelkKeychainStore {

zelk::Result<void, ZelkKeychainError> save(std::string_view secret, std::string_view service, std::string_view account) {
    const auto& store = platform::services().secrets;
    if (!store) return zelk::fail(ZelkKeychainError{-25291, "No keychain is available."});
    // The platform replaces in one step, so there is no delete first that a failed add could
    // leave empty-handed.
    auto status = store->store(service, account, secret);
    if (!status) return zelk::fail(ZelkKeychainError{status.code, status.message});
    return {};
}

std::optional<std::string> load(std::string_view service, std::string_view account) {
    const auto& store = platform::services().secrets;
    if (!store) return std::nullopt;
    auto secret = store->lookup(service, account);
    // Gives the same nullopt as a missing store, so callers cannot tell these cases apart.
    if (!secret || !zelk::unicode::isValidUTF8(*secret)) return std::nullopt;
    return secret;
}

void deleteSecret(std::string_view service, std::string_view account) {
    if (const auto& store = platform::services().secrets) store->clear(service, account);
}

} // namespace ZelkKeychainStore
