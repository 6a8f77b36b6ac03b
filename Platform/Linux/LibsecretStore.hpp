#pragma once
// The keychain on the freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret.
// Items live in the default collection with the attributes "service" and "account".
#include "platform/Secrets.hpp"

namespace platform::native {

class LibsecretStore : public SecretStore {
public:
    SecretStoreStatus store(std::string_view service, std::string_view account, std::string_view secret) override;
    std::optional<std::string> lookup(std::string_view service, std::string_view account) override;
    void clear(std::string_view service, std::string_view account) override;

private:
    SecretStoreStatus storeOnce(std::string_view service, std::string_view account, std::string_view secret);
    std::optional<std::string> lookupOnce(std::string_view service, std::string_view account);
};

} // namespace platform::native
