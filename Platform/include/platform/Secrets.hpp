#pragma once
// The user's secret store (the keychain): secrets addressed by a service and an account name.
// A store never falls back to keeping secrets in the clear.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct SecretStoreStatus {
    std::int32_t code = 0; // 0: success
    std::string message;   // the store's own words when it failed
    explicit operator bool() const { return code == 0; }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Stores `secret` under (service, account), replacing an older secret in one step: when
    // storing fails, the older secret stays.
    virtual SecretStoreStatus store(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // The stored secret; nullopt when there is none or the store cannot be reached.
    virtual std::optional<std::string> lookup(std::string_view service, std::string_view account) = 0;
    // Removes the secret; a missing one is no failure.
    virtual void clear(std::string_view service, std::string_view account) = 0;
};

} // namespace platform
