/*
 * Stores, looks up and clears secrets through the libsecret function table, finding items by their
 * service and account attributes. store and lookup check that the library loaded, then run
 * storeOnce or lookupOnce through withReconnect, which may run them twice. Those two use the table
 * unchecked, so they must be reached that way. clear makes a single attempt and reports nothing
 * back.
 */
#include "Platform/Linux/LibsecretStore.hpp"

#include <string>

#include "Platform/Linux/GLibModules.hpp"

namespace platform::native {
namespace {
const SecretSchema* schema() {
    // Existing items are found by these names, so changing one hides what was stored before.
    // SECRET_SCHEMA_NONE makes the schema name part of the match, and the null name ends the
    // attribute list.
    static const SecretSchema value = {"com.vantelo.Keychain",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}
} // namespace

namespace {
// libsecret keeps one connection to the service per process; after the service restarted that
// connection is stale, so a failed call is tried once more on a fresh one.
template <class Call> auto withReconnect(Call call) {
    auto result = call();
    // An empty optional counts as failure too, so looking up an item that does not exist also
    // drops the connection and asks twice. The call must therefore be repeatable; the second
    // result is final.
    if (!result) {
        secretFunctions()->serviceDisconnect();
        result = call();
    }
    return result;
}
} // namespace

SecretStoreStatus LibsecretStore::store(std::string_view service, std::string_view account,
                                        std::string_view secret) {
    if (!secretFunctions())
        return SecretStoreStatus{-1, "libsecret could not be loaded"};
    return withReconnect([&] { return storeOnce(service, account, secret); });
}

std::optional<std::string> LibsecretStore::lookup(std::string_view service, std::string_view account) {
    if (!secretFunctions())
        return std::nullopt;
    return withReconnect([&] { return lookupOnce(service, account); });
}

SecretStoreStatus LibsecretStore::storeOnce(std::string_view service, std::string_view account,
                                            std::string_view secret) {
    const auto& secrets = *secretFunctions();
    // The copies supply the ending NUL that the C functions need and a string_view may lack. The
    // label for service "sync" and account "main" is "sync (main)".
    const std::string s(service), a(account),
        label = std::string(service) + " (" + std::string(account) + ")";
    // The store replaces an item with the same attributes in one step; on failure the old one stays.
    auto* value = secrets.valueNew(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    auto* serviceHandle = secrets.serviceGetSync(SECRET_SERVICE_NONE, nullptr, &error);
    gboolean stored = FALSE;
    if (serviceHandle) {
        // Made without destroy functions, the table owns neither keys nor values, so `s` and `a`
        // must outlive it.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.c_str()));
        stored = secrets.serviceStoreSync(serviceHandle, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                          label.c_str(), value, nullptr, &error);
        g_hash_table_unref(attributes);
        secrets.objectUnref(serviceHandle);
    }
    // Released here on both paths, whether or not the service was reached.
    secrets.valueUnref(value);
    if (stored)
        return {};
    // An error with code 5 gives 5; code 0, or no error at all, gives -1. The message is read
    // before g_error_free releases it.
    SecretStoreStatus status{error ? (error->code != 0 ? error->code : -1) : -1,
                             error && error->message ? error->message
                                                     : "the secret service refused the item"};
    if (error)
        g_error_free(error);
    return status;
}

std::optional<std::string> LibsecretStore::lookupOnce(std::string_view service, std::string_view account) {
    const auto& secrets = *secretFunctions();
    const std::string s(service), a(account);
    GError* error = nullptr;
    // Read with its length: the text form ends at the first NUL the secret holds.
    SecretValue* found = secrets.passwordLookupBinarySync(schema(), nullptr, &error, "service", s.c_str(),
                                                          "account", a.c_str(), nullptr);
    // The reason is dropped: a failed lookup and an absent item both end as nullopt.
    if (error)
        g_error_free(error);
    if (!found)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secrets.valueGet(found, &length);
    // The bytes belong to `found`, so they are copied before it is released. A stored secret of
    // length zero comes back as an empty string, not as nullopt.
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secrets.valueUnref(found);
    return secret;
}

void LibsecretStore::clear(std::string_view service, std::string_view account) {
    const auto* secrets = secretFunctions();
    if (!secrets)
        return;
    const std::string s(service), a(account);
    GError* error = nullptr;
    // The attributes are passed as name and value pairs, and the closing nullptr marks their end.
    // The result is ignored, so a caller cannot tell a removed item from an absent one or a
    // failure.
    secrets->passwordClearSync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                               nullptr);
    if (error)
        g_error_free(error);
}

} // namespace platform::native
