#pragma once
// A secret text kept in the user's keychain under a service and an account name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZelkKit/Utilities/ZelkResult.hpp"

struct ZelkKeychainError {
    std::int32_t status = 0; // the keychain's own code
    std::string message;
};

namespace ZelkKeychainStore {
// Replaces the secret of (service, account). A failed save leaves the older secret as it was, and
// there is never a fallback to keeping the secret anywhere else.
zelk::Result<void, ZelkKeychainError> save(std::string_view secret, std::string_view service, std::string_view account);
// The secret; nullopt when there is none, the keychain cannot be reached or the bytes are not UTF-8.
std::optional<std::string> load(std::string_view service, std::string_view account);
// Removes the secret; nothing is reported.
void deleteSecret(std::string_view service, std::string_view account);
} // namespace ZelkKeychainStore
