/*
 * Checks that secrets are saved, replaced, loaded and deleted per service and account through the
 * secret store installed in the platform services. That store is process-wide, so both tests begin
 * by reinstalling the services, and the one that removes the store reinstalls them again at the
 * end.
 */
#include <gtest/gtest.h>

#include "Platform/Sim/SimSession.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Cloud/ZelkKeychainStore.hpp"
#include "platform/Services.hpp"

namespace {
TEST(KeychainStoreTest, RoundTripReplaceDeleteAndAFailedSave) {
    zelk::test::reinstallServices();
    // The cast to a reference throws if another kind of store is installed, so the test cannot run
    // against it.
    auto& store = dynamic_cast<platform::sim::MemorySecretStore&>(*platform::services().secrets);
    EXPECT_EQ(ZelkKeychainStore::load("svc", "me"), std::nullopt);
    ASSERT_TRUE(ZelkKeychainStore::save("first", "svc", "me"));
    ASSERT_TRUE(ZelkKeychainStore::save("sécond ✓", "svc", "me"));
    // One entry after two saves shows the second replaced the first.
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(ZelkKeychainStore::load("svc", "me"), "sécond ✓");
    EXPECT_EQ(ZelkKeychainStore::load("svc", "you"), std::nullopt);

    store.failStores(-25299);
    auto failed = ZelkKeychainStore::save("third", "svc", "me");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().status, -25299);
    EXPECT_EQ(ZelkKeychainStore::load("svc", "me"), "sécond ✓") << "a failed save keeps the old secret";
    store.failStores(0);

    ZelkKeychainStore::deleteSecret("svc", "me");
    EXPECT_EQ(ZelkKeychainStore::load("svc", "me"), std::nullopt);
    // Deleting a secret that is already gone must be harmless.
    ZelkKeychainStore::deleteSecret("svc", "me");

    // Bytes that are not UTF-8 are no text.
    ASSERT_TRUE(store.store("svc", "raw", "\xff\xfe"));
    EXPECT_EQ(ZelkKeychainStore::load("svc", "raw"), std::nullopt);
}

TEST(KeychainStoreTest, WithoutAKeychainNothingIsStoredElsewhere) {
    zelk::test::reinstallServices();
    auto services = platform::services();
    services.secrets = nullptr;
    platform::installServices(services);
    EXPECT_FALSE(ZelkKeychainStore::save("secret", "svc", "me"));
    EXPECT_EQ(ZelkKeychainStore::load("svc", "me"), std::nullopt);
    zelk::test::reinstallServices();
}
} // namespace
