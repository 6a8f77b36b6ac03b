// The keychain on a real Secret Service: a gnome-keyring-daemon started for this test on the
// private session bus, with a login keyring made and unlocked with a test password.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Platform/Linux/LibsecretStore.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/System/ZelkProcessRunner.hpp"

extern char** environ;

namespace {
using platform::native::LibsecretStore;

// One daemon serves the whole suite: libsecret keeps its connection to the service for the life of
// the process.
class LibsecretStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0)
            return;
        const auto runtime = zelk::test::makeTempFolder("runtime");
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // The daemon reads the login keyring's password from its standard input.
        int input[2];
        if (::pipe(input) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        const char* argv[] = {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--replace",
                              "--components=secrets",          nullptr};
        if (::posix_spawn(&daemon, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            daemon = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        const char password[] = "zelk-test";
        if (::write(input[1], password, sizeof password - 1) < 0)
            return;
        ::close(input[1]);
        // Ready once it owns the service's name. Asking the service before that would have the
        // bus start a daemon of its own, without the unlocked keyring.
        bool ready = false;
        for (int i = 0; i < 100 && !ready; ++i) {
            auto reply = dbusSend({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
            ready = reply && reply->find("boolean true") != std::string::npos;
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        LibsecretStore probe;
        up = ready && probe.store("zelk-test", "probe", "ready") &&
             probe.lookup("zelk-test", "probe") == "ready";
        probe.clear("zelk-test", "probe");
    }
    // The reply of a method call on the session bus, or nullopt when it failed.
    static std::optional<std::string> dbusSend(std::vector<std::string> arguments) {
        ZelkProcessRunner::Options options;
        options.arguments = {"--session", "--print-reply"};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        auto reply = ZelkProcessRunner::run("/usr/bin/dbus-send", options);
        if (!reply || reply->exitCode != 0)
            return std::nullopt;
        return reply->stdoutString();
    }
    static void TearDownTestSuite() {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            int status = 0;
            ::waitpid(daemon, &status, 0);
            daemon = -1;
        }
    }
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus";
        if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0)
            GTEST_SKIP() << "gnome-keyring is not installed";
        ASSERT_TRUE(up) << "the secret service did not come up";
    }
    static inline pid_t daemon = -1;
    static inline bool up = false;
    LibsecretStore store;
};

TEST_F(LibsecretStoreTest, RoundTripReplaceAndDelete) {
    EXPECT_EQ(store.lookup("com.vantelo.test", "alice"), std::nullopt);
    ASSERT_TRUE(store.store("com.vantelo.test", "alice", "first"));
    ASSERT_TRUE(store.store("com.vantelo.test", "bob", "other"));
    ASSERT_TRUE(store.store("com.vantelo.test", "alice", "sécond ✓"));
    EXPECT_EQ(store.lookup("com.vantelo.test", "alice"), "sécond ✓");
    EXPECT_EQ(store.lookup("com.vantelo.test", "bob"), "other");
    store.clear("com.vantelo.test", "alice");
    EXPECT_EQ(store.lookup("com.vantelo.test", "alice"), std::nullopt);
    EXPECT_EQ(store.lookup("com.vantelo.test", "bob"), "other");
    store.clear("com.vantelo.test", "alice");
}

TEST_F(LibsecretStoreTest, ASecretHoldingANulCharacterComesBackWhole) {
    const std::string secret("before\0after", 12);
    ASSERT_TRUE(store.store("com.vantelo.test", "nul", secret));
    EXPECT_EQ(store.lookup("com.vantelo.test", "nul"), secret);
    store.clear("com.vantelo.test", "nul");
}

TEST_F(LibsecretStoreTest, AFailedSaveKeepsTheOldSecret) {
    ASSERT_TRUE(store.store("com.vantelo.test", "carol", "kept"));
    // Locked, the keyring takes nothing without a prompt, and there is no one to answer it.
    ASSERT_TRUE(dbusSend({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                          "org.freedesktop.Secret.Service.Lock",
                          "array:objpath:/org/freedesktop/secrets/collection/login"}));
    auto refused = store.store("com.vantelo.test", "carol", "replacement");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.code, 0);
    // A restarted, unlocked service still holds the old secret.
    TearDownTestSuite();
    SetUpTestSuite();
    ASSERT_TRUE(up);
    EXPECT_EQ(store.lookup("com.vantelo.test", "carol"), "kept");
}
} // namespace
