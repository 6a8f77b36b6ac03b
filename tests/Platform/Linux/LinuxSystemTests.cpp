/*
 * Checks the Linux locale, folder, defaults, bundle and workspace services. ScopedEnv sets the
 * variables they read and restores them at the end of its scope; files live in temporary folders.
 * The JsonFileDefaults tests load a store in its constructor, change it and often reread the file
 * with a second instance, which proves that a value is on disk and not just in memory. The last
 * test runs a fake xdg-open and watches it through shutDown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Platform/Linux/LinuxSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

using namespace platform::native;

namespace {
// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const char* name, const char* value) {
        // The old value is kept at the first set of a name, so setting it twice still restores the
        // original and not the test's first value.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // nullopt records that the variable was not set, which the destructor answers with
            // unsetenv instead of leaving an empty value behind.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};
} // namespace

TEST(EnvironmentLocale, ReadsLanguageListThenTheFirstLocaleVariable) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        std::vector<std::string> expected;
    };
    // "tr:de_DE" with LANG "en_US.UTF-8" gives tr, de-DE, then en-US. LC_ALL comes before
    // LC_MESSAGES and that before LANG, and what follows "." or "@" is cut. "C" names no language
    // and adds nothing. In "de::de" the empty item and the repeat are dropped, while de-DE from
    // LANG stays, as it differs from de.
    const Case cases[] = {
        {"tr:de_DE", nullptr, nullptr, "en_US.UTF-8", {"tr", "de-DE", "en-US"}},
        {nullptr, "pt_BR.UTF-8@euro", "fr_FR", "en_US", {"pt-BR"}},
        {nullptr, nullptr, "zh_TW.UTF-8", "en_US", {"zh-TW"}},
        {"", nullptr, nullptr, "C", {}},
        {"de::de", nullptr, nullptr, "de_DE.UTF-8", {"de", "de-DE"}},
    };
    for (const auto& c : cases) {
        // Built anew per case, and each of the four variables is set or removed, so neither the
        // machine's locale nor the case before can show through.
        ScopedEnv env;
        env.set("LANGUAGE", c.language);
        env.set("LC_ALL", c.lcAll);
        env.set("LC_MESSAGES", c.lcMessages);
        env.set("LANG", c.lang);
        EXPECT_EQ(EnvironmentLocale().preferredLanguages(), c.expected) << (c.language ? c.language : "-");
    }
}

TEST(XdgFolders, FollowsTheVariablesAndIgnoresRelativeOnes) {
    ScopedEnv env;
    env.set("HOME", "/home/ada");
    env.set("XDG_DATA_HOME", "/data");
    // A relative path would depend on the current folder, so it counts as unset and gives the
    // default under HOME.
    env.set("XDG_CACHE_HOME", "relative/cache");
    env.set("XDG_CONFIG_HOME", nullptr);
    XdgFolders folders;
    EXPECT_EQ(folders.applicationSupport(), "/data");
    EXPECT_EQ(folders.caches(), "/home/ada/.cache");
    EXPECT_EQ(folders.config(), "/home/ada/.config");
}

TEST(JsonFileDefaults, PersistsAcrossInstancesPrivately) {
    // The folders Vantelo/App do not exist yet; the store has to create them to save.
    const auto file = zelk::test::makeTempFolder("defaults") / "Vantelo/App/defaults.json";
    {
        JsonFileDefaults defaults(file);
        defaults.setString("com.vantelo.preferredLanguage", "tr");
        defaults.setValue("count", 3);
        defaults.remove("count");
    }
    JsonFileDefaults reread(file);
    EXPECT_EQ(reread.string("com.vantelo.preferredLanguage"), "tr");
    EXPECT_FALSE(reread.value("count"));
    EXPECT_FALSE(reread.boolean("com.vantelo.preferredLanguage")); // wrong type reads as absent

    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

namespace {
// Finds copies by name: the file's own name, then ".corrupt-" and a free ending. Directory order
// is unspecified, so with several copies a caller must not rely on positions.
std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> copies;
    for (const auto& item : std::filesystem::directory_iterator(file.parent_path()))
        if (item.path().filename().string().starts_with(file.filename().string() + ".corrupt-"))
            copies.push_back(item.path());
    return copies;
}
} // namespace

TEST(JsonFileDefaults, AFileThatCannotBeUsedIsKeptAsideWithAWarningBeforeItIsReplaced) {
    // Damaged text, and a good file of another user (refused like damage).
    for (bool foreign : {false, true}) {
        const auto file = zelk::test::makeTempFolder("defaults-damaged") / "defaults.json";
        const std::string bytes = foreign ? R"({"com.vantelo.preferredLanguage":"tr"})"
                                          : R"({"com.vantelo.preferredLanguage":"tr","count":)";
        ASSERT_TRUE(zelk::files::writeAtomically(file, bytes));
        // The foreign round comes second, so a skip without root rights leaves the damaged round
        // done. Its text is valid JSON; the owner alone makes the store refuse it.
        if (foreign && ::chown(file.c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "giving a file to another user needs root";

        // Just the constructor is captured: the warning has to appear at load, before a change can
        // replace the file.
        testing::internal::CaptureStderr();
        JsonFileDefaults damaged(file);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(damaged.value("com.vantelo.preferredLanguage")) << foreign;
        ASSERT_TRUE(damaged.damageWarning()) << foreign;
        EXPECT_NE(printed.find(*damaged.damageWarning()), std::string::npos) << printed;
        EXPECT_NE(printed.find(file.string()), std::string::npos) << printed;

        damaged.setString("k", "v");
        EXPECT_EQ(JsonFileDefaults(file).string("k"), "v");
        const auto copies = keptCopies(file);
        ASSERT_EQ(copies.size(), 1u) << foreign;
        EXPECT_EQ(zelk::files::readAll(copies[0]).value(), bytes);
        EXPECT_NE(damaged.damageWarning()->find(copies[0].string()), std::string::npos);
    }
}

TEST(JsonFileDefaults, NumbersReadFiniteOrNotAtAll) {
    JsonFileDefaults defaults(zelk::test::makeTempFolder("defaults-numbers") / "defaults.json");
    // -1e19 lies below the smallest 64-bit integer, about -9.22e18, and 1.7e308 is close to the
    // largest double, about 1.8e308; both must come back unchanged.
    const double cases[][2] = {{0.5, 0.5}, {-1e19, -1e19}, {1.7e308, 1.7e308}};
    for (const auto& [stored, read] : cases) {
        defaults.setValue("n", stored);
        EXPECT_EQ(defaults.number("n"), read);
    }
    for (double stored : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()}) {
        // The same key held 1.7e308 before this loop: storing a non-finite number must not leave
        // an old value readable.
        defaults.setValue("n", stored);
        EXPECT_FALSE(defaults.number("n")) << stored;
    }
}

TEST(JsonFileDefaults, TemporaryFilesOfSavesThatNeverFinishedAreRemovedAtStart) {
    const auto folder = zelk::test::makeTempFolder("defaults-temporaries");
    const auto stale = folder / ".defaults.json.zelk-tmp-k3Xq9Z";
    const auto inProgress = folder / ".defaults.json.zelk-tmp-Ab12Cd"; // another process's save, just begun
    ASSERT_TRUE(zelk::files::writeAtomically(stale, R"({"k":)"));
    ASSERT_TRUE(zelk::files::writeAtomically(inProgress, R"({"k":)"));
    // The two files have similar names and the same text, so age has to tell them apart. Ten
    // minutes is past the limit, while a file just written may belong to a save still running.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() -
                                                std::chrono::minutes(10));

    JsonFileDefaults defaults(folder / "defaults.json"); // no file yet, and no change made
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(inProgress));
}

TEST(JsonFileDefaults, AnUnreadableFileIsLeftAloneAndAGoodOneGivesNoWarning) {
    const auto folder = zelk::test::makeTempFolder("defaults-unreadable");
    std::filesystem::create_directory(folder / "defaults.json"); // nothing to read or keep
    testing::internal::CaptureStderr();
    JsonFileDefaults unreadable(folder / "defaults.json");
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // A file cannot replace the folder of that name, so the value lives in this instance's memory
    // alone.
    unreadable.setString("k", "v");
    EXPECT_EQ(unreadable.string("k"), "v"); // for this run
    EXPECT_TRUE(std::filesystem::is_directory(folder / "defaults.json"));

    ASSERT_TRUE(zelk::files::writeAtomically(folder / "good.json", R"({"k":"v"})"));
    testing::internal::CaptureStderr();
    JsonFileDefaults good(folder / "good.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(good.damageWarning());
    EXPECT_FALSE(JsonFileDefaults(folder / "missing.json").damageWarning());
}

TEST(InstalledBundle, ReadsInfoAndFindsResourcesInFolderOrder) {
    const auto first = zelk::test::makeTempFolder("bundle-a");
    const auto second = zelk::test::makeTempFolder("bundle-b");
    ASSERT_TRUE(
        zelk::files::writeAtomically(second / "Info.json", R"({"CFBundleShortVersionString":"2.0.1"})"));
    ASSERT_TRUE(zelk::files::writeAtomically(second / "release-log.jsonl", "{}\n"));
    // The first folder is empty, so each hit below comes from going on to the second.
    InstalledBundle bundle({first, second});
    EXPECT_EQ(bundle.infoValue("CFBundleShortVersionString"), nlohmann::json("2.0.1"));
    EXPECT_FALSE(bundle.infoValue("CFBundleVersion"));
    EXPECT_EQ(bundle.resource("release-log", "jsonl"), second / "release-log.jsonl");
    EXPECT_FALSE(bundle.resource("missing", "json"));
}

TEST(DesktopWorkspace, RefusesArgumentsThatWouldReadAsOptions) {
    DesktopWorkspace workspace;
    // The opener gets the URL as a command argument, where a leading "-" would make it an option.
    EXPECT_FALSE(workspace.openURL("--help"));
    EXPECT_FALSE(workspace.openURL(""));
}

// An opener's end is heard; shutting the workspace down ends the wait for one still running
// without waiting for it, and nothing is heard of it afterwards.
TEST(DesktopWorkspace, HearsHowAnOpenerEndedUntilItIsShutDown) {
    const auto folder = zelk::test::makeTempFolder("opener");
    const auto opener = folder / "xdg-open";
    const auto pidFile = folder / "held.pid";
    // The script's exit status follows its argument. For "holds" it writes its pid to a side file
    // and moves that into place, so a reader cannot see half a number, and exec keeps the same pid
    // for sleep.
    ASSERT_TRUE(zelk::files::writeAtomically(opener, "#!/bin/sh\n"
                                                     "case \"$1\" in\n"
                                                     "  fails) exit 3 ;;\n"
                                                     "  opens) exit 0 ;;\n"
                                                     "  *) echo $$ > \"$0.tmp\" && mv \"$0.tmp\" " +
                                                         pidFile.string() + " && exec sleep 60 ;;\n"
                                                     "esac\n"));
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    ScopedEnv env;
    // The folder goes first in PATH, so this xdg-open is found before an installed one.
    env.set("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str());

    DesktopWorkspace workspace;
    for (const auto& [argument, expected] : {std::pair{"opens", true}, std::pair{"fails", false}}) {
        std::promise<bool> heard;
        auto outcome = heard.get_future();
        // The return value says that the opener was started, the callback how it ended: exit
        // status 0 gives true, 3 gives false.
        ASSERT_TRUE(workspace.openURL(argument, [&heard](bool opened) { heard.set_value(opened); }));
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready) << argument;
        EXPECT_EQ(outcome.get(), expected) << argument;
    }

    std::atomic<bool> heldHeard = false;
    ASSERT_TRUE(workspace.openURL("holds", [&heldHeard](bool) { heldHeard = true; }));
    std::optional<pid_t> held;
    // Waits up to 400 times 50 ms, about 20 seconds, for the pid, which shows that the opener is
    // running before the shutdown.
    for (int i = 0; i < 400 && !held; ++i) {
        if (auto text = zelk::files::readAll(pidFile); text && !text->empty())
            held = static_cast<pid_t>(std::stol(*text));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(held) << "the opener did not start";
    workspace.shutDown();
    // Signal 0 delivers nothing and just tests that the pid exists. The opener sleeps for 60
    // seconds, so it is still there if shutDown did not wait; the test ends it by hand below.
    EXPECT_EQ(::kill(*held, 0), 0) << "shutting down waited for the opener to end";
    EXPECT_FALSE(heldHeard);
    EXPECT_FALSE(workspace.openURL("opens")) << "started after the shutdown";
    ::kill(*held, SIGKILL);
    ::waitpid(*held, nullptr, 0);
}
