// Two processes of one user (one per X display) on one profile file: each has its own store, and
// neither loses what the other saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

namespace fs = std::filesystem;
using Payload = DisplayProfileStore::StoredPayload;
using Outcome = DisplayProfileStore::SaveOutcome;
using Change = std::function<void(Payload&)>;

namespace {

zelk::Uuid id(const char* text) {
    return *zelk::Uuid::parse(text);
}

const zelk::Uuid mine = id("12345678-9abc-4def-8123-456789abcdef");
const zelk::Uuid bound = id("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

// The defaults, a preset of the user's, a topology rule and stored values for two displays.
Payload startingPayload() {
    Payload payload;
    payload.presets.push_back({mine, "Reading", "book", 0.5, 0.7, 5000, false});
    payload.settings.topologyRules = {
        {bound, "topo-1-00000000000000ff", "1-Ekran", payload.presets[0].id, true, std::nullopt}};
    payload.displayWarmthByKey = {{"1-1-1-ext", 4800}, {"2-2-2-ext", 5200}};
    payload.displayContrastByKey = {{"1-1-1-ext", 0.8}};
    return payload;
}

Change addPreset(const char* uuid, const char* name) {
    return [=](Payload& p) { p.presets.push_back({id(uuid), name, "sparkles", 0.6, 0.7, 4500, false}); };
}
Change removePreset(zelk::Uuid preset) {
    return
        [=](Payload& p) { std::erase_if(p.presets, [&](const DisplayPreset& x) { return x.id == preset; }); };
}
Change addAppRule(const char* uuid, const char* app) { // the studio puts a new rule first
    return [=](Payload& p) {
        p.settings.appRules.insert(
            p.settings.appRules.begin(),
            AppDisplayRule{id(uuid), app, "org.example", true, std::nullopt, false, true});
    };
}
Change appliedNow(zelk::Uuid rule) { // the rule, when there, stamped as applied
    return [=](Payload& p) {
        for (auto& r : p.settings.topologyRules)
            if (r.id == rule)
                r.lastAppliedAt = zelk::SystemTime{} + std::chrono::seconds(1'700'000'000);
    };
}
Change removeTopologyRule(zelk::Uuid rule) {
    return [=](Payload& p) {
        std::erase_if(p.settings.topologyRules,
                      [&](const TopologyAutoProfileRule& r) { return r.id == rule; });
    };
}

class DisplayProfileSharingTest : public testing::Test {
protected:
    void SetUp() override {
        ZelkAppLogger::shared("ZelkDisplay").clear();
        folder = zelk::test::makeTempFolder("shared-profiles");
        file = folder / DisplayProfileStore::fileName;
    }
    fs::path folder;
    fs::path file;
};

// Both processes load the same file; A saves a change, then B saves one of its own. The file then
// holds both (as if B had made its change after A's), B holds what the file holds, and A, idle,
// takes it up.
TEST_F(DisplayProfileSharingTest, ASaveKeepsWhatTheOtherProcessSavedSinceItsLoad) {
    struct Case {
        const char* name;
        Change a, b;
        std::optional<Change> expected; // else: b after a, from the start
    };
    const Case cases[] = {
        {"A adds a preset, B changes a setting", addPreset("00000000-0000-4000-8000-00000000000a", "Evening"),
         [](Payload& p) { p.settings.nightScheduleEnabled = true; }},
        {"both add a preset: A's first, then B's",
         addPreset("00000000-0000-4000-8000-00000000000a", "Evening"),
         addPreset("00000000-0000-4000-8000-00000000000b", "Night")},
        {"B removes a preset that A never touched",
         addPreset("00000000-0000-4000-8000-00000000000a", "Evening"), removePreset(mine)},
        {"A removes a preset; B's save does not bring it back", removePreset(mine),
         [](Payload& p) { p.displayWarmthByKey["2-2-2-ext"] = 4000; }},
        {"both add an application rule: B's, the later, first",
         addAppRule("00000000-0000-4000-8000-0000000000a1", "Editor"),
         addAppRule("00000000-0000-4000-8000-0000000000b1", "Player")},
        {"A switches a rule off, B removes another",
         [](Payload& p) { p.settings.appRules[0].isEnabled = false; },
         [](Payload& p) { p.settings.appRules.erase(p.settings.appRules.begin() + 1); }},
        {"both change the same setting: the later save wins",
         [](Payload& p) { p.settings.brightnessStep = 0.1; },
         [](Payload& p) { p.settings.brightnessStep = 0.2; }},
        {"each stores the contrast of another display",
         [](Payload& p) { p.displayContrastByKey["2-2-2-ext"] = 0.5; },
         [](Payload& p) { p.displayContrastByKey["3-3-3-ext"] = 0.9; }},
        {"A stamps a topology rule that B removes: removed", appliedNow(bound), removeTopologyRule(bound)},
        {"A removes a topology rule that B stamps: it stays removed", removeTopologyRule(bound),
         appliedNow(bound)},
        {"B resets the colour of the displays it knew; A's new display keeps its warmth",
         [](Payload& p) { p.displayWarmthByKey["3-3-3-ext"] = 3000; },
         [](Payload& p) {
             p.displayWarmthByKey.clear();
             p.displayContrastByKey.clear();
         },
         [](Payload& p) {
             p.displayWarmthByKey = {{"3-3-3-ext", 3000}};
             p.displayContrastByKey.clear();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        ASSERT_EQ(DisplayProfileStore(folder).save(startingPayload()), Outcome::written);
        DisplayProfileStore storeA(folder), storeB(folder);
        Payload a = storeA.loadTracked();
        Payload b = storeB.loadTracked();
        ASSERT_EQ(a, startingPayload());

        c.a(a);
        ASSERT_EQ(storeA.saveTracked(a), Outcome::written);
        c.b(b);
        ASSERT_EQ(storeB.saveTracked(b), Outcome::written);

        Payload expected = startingPayload();
        if (c.expected) {
            (*c.expected)(expected);
        } else {
            c.a(expected);
            c.b(expected);
        }
        EXPECT_EQ(DisplayProfileStore(folder).load(), expected);
        EXPECT_EQ(b, expected) << "B holds what it wrote";

        const bool news = a != expected; // not when B's save changed nothing A had
        EXPECT_EQ(storeA.catchUpWithFile(a), news);
        EXPECT_EQ(a, expected);
        EXPECT_FALSE(storeA.catchUpWithFile(a)) << "nothing new the second time";
        EXPECT_FALSE(storeB.catchUpWithFile(b)) << "its own save is nothing new to B";
    }
}

// An idle process takes up the other's change and keeps its own unsaved one (a save that failed).
TEST_F(DisplayProfileSharingTest, AnIdleProcessTakesUpTheOthersSaveOverItsUnsavedChanges) {
    ASSERT_EQ(DisplayProfileStore(folder).save(startingPayload()), Outcome::written);
    DisplayProfileStore storeA(folder), storeB(folder);
    Payload a = storeA.loadTracked();
    Payload b = storeB.loadTracked();
    EXPECT_FALSE(storeA.catchUpWithFile(a));

    b.settings.showFloatingOSD = false; // not saved yet
    addPreset("00000000-0000-4000-8000-00000000000a", "Evening")(a);
    ASSERT_EQ(storeA.saveTracked(a), Outcome::written);

    ASSERT_TRUE(storeB.catchUpWithFile(b));
    EXPECT_EQ(b.presets.back().name, "Evening");
    EXPECT_FALSE(b.settings.showFloatingOSD) << "B's own change stays";
    // Saved later, both are in the file.
    ASSERT_EQ(storeB.saveTracked(b), Outcome::written);
    const Payload stored = DisplayProfileStore(folder).load();
    EXPECT_EQ(stored.presets.back().name, "Evening");
    EXPECT_FALSE(stored.settings.showFloatingOSD);
}

// A version that cannot be used has no changes to take: a damaged one is copied aside and replaced
// by this process's payload; one that cannot be read holds saves back until it can, and is then
// taken up like any other.
TEST_F(DisplayProfileSharingTest, AVersionThatCannotBeUsedIsNotMergedAndNeverLost) {
    ASSERT_EQ(DisplayProfileStore(folder).save(startingPayload()), Outcome::written);
    DisplayProfileStore store(folder);
    Payload payload = store.loadTracked();
    payload.settings.nightScheduleEnabled = true;

    std::ofstream(file.string() + ".new") << R"({"presets": [)";
    fs::rename(file.string() + ".new", file);
    EXPECT_FALSE(store.catchUpWithFile(payload));
    EXPECT_TRUE(payload.settings.nightScheduleEnabled);
    EXPECT_FALSE(store.keepsFileUnchanged());
    ASSERT_EQ(store.saveTracked(payload), Outcome::written);
    EXPECT_EQ(DisplayProfileStore(folder).load(), payload);
    int copies = 0;
    for (const auto& item : fs::directory_iterator(folder))
        copies += item.path().filename().string().starts_with("display-profiles.json.corrupt-");
    EXPECT_EQ(copies, 1);

    // Something that cannot be read in the file's place.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(store.saveTracked(payload), Outcome::heldBack);
    EXPECT_TRUE(fs::is_fifo(file));
    EXPECT_TRUE(store.keepsFileUnchanged());

    // The other process's file back in its place: taken up, and saves go through again.
    fs::remove(file);
    Payload theirs = payload;
    addPreset("00000000-0000-4000-8000-00000000000a", "Evening")(theirs);
    ASSERT_EQ(DisplayProfileStore(folder).save(theirs), Outcome::written);
    ASSERT_TRUE(store.catchUpWithFile(payload));
    EXPECT_FALSE(store.keepsFileUnchanged());
    EXPECT_EQ(payload.presets.back().name, "Evening");
    EXPECT_TRUE(payload.settings.nightScheduleEnabled);
    EXPECT_EQ(store.saveTracked(payload), Outcome::written);
}

// While another process holds the lock (stopped while saving), saves fail rather than write over
// what it may be writing, and the first save after it lets go writes everything.
TEST_F(DisplayProfileSharingTest, WhileAnotherProcessHoldsTheLockSavesFailAndTheNextWritesAll) {
    DisplayProfileStore store(folder);
    Payload payload = store.loadTracked();
    const int held = ::open((folder / DisplayProfileStore::lockFileName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    payload.settings.nightScheduleEnabled = true;
    EXPECT_EQ(store.saveTracked(payload), Outcome::failed);
    payload.settings.showFloatingOSD = false;
    EXPECT_EQ(store.saveTracked(payload), Outcome::failed);
    EXPECT_FALSE(fs::exists(file));
    const auto entries = ZelkAppLogger::shared("ZelkDisplay").recentEntries(10, ZelkLogLevel::error);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(
        entries[0].message,
        "Failed to persist display profiles store: another process has been saving the file for too long");

    ::close(held);
    EXPECT_EQ(store.saveTracked(payload), Outcome::written);
    EXPECT_EQ(DisplayProfileStore(folder).load(), payload);
}

// One process of the test below: adds `count` presets named "<name> <n>", saving after each.
void addPresetsOneByOne(const fs::path& folder, const std::string& name, int count) {
    DisplayProfileStore store(folder);
    Payload payload = store.loadTracked();
    for (int n = 0; n < count; ++n) {
        payload.presets.push_back(
            {zelk::Uuid::random(), name + " " + std::to_string(n), "sparkles", 0.5, 0.7, 5000, false});
        // A save that did not get its turn in time (a busy disk) is done by the next one.
        int attempts = 1;
        while (store.saveTracked(payload) != Outcome::written && attempts < 10)
            ++attempts;
        ASSERT_LT(attempts, 10);
    }
}

constexpr const char* peerVariable = "ZELK_TEST_PROFILE_PEER";
constexpr int presetsEach = 40;

// The other process of the test below (this program started again with this test only).
TEST(DisplayProfileSharingPeer, AddsPresets) {
    const char* folder = std::getenv(peerVariable);
    if (!folder)
        GTEST_SKIP() << "the other process of TwoProcessesSavingAtOnceLoseNothing";
    addPresetsOneByOne(folder, "There", presetsEach);
}

// Saves of two real processes at the same time: each takes its turn, and none writes over a version
// it has not read.
TEST_F(DisplayProfileSharingTest, TwoProcessesSavingAtOnceLoseNothing) {
    ASSERT_EQ(DisplayProfileStore(folder).save(Payload()), Outcome::written);
    ::setenv(peerVariable, folder.c_str(), 1);
    std::string filter = "--gtest_filter=DisplayProfileSharingPeer.AddsPresets";
    std::string program = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t peer = 0;
    const int spawned = ::posix_spawn(&peer, program.c_str(), nullptr, nullptr, argv, environ);
    ::unsetenv(peerVariable);
    ASSERT_EQ(spawned, 0);
    // Started together: the other process's first save is the sign that it runs.
    for (int wait = 0; wait < 3000 && DisplayProfileStore(folder).load().presets.size() == 4; ++wait)
        ::usleep(10'000);
    addPresetsOneByOne(folder, "Here", presetsEach);
    int status = 0;
    ASSERT_EQ(::waitpid(peer, &status, 0), peer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed";

    std::set<std::string> names;
    for (const DisplayPreset& preset : DisplayProfileStore(folder).load().presets)
        names.insert(preset.name);
    for (int n = 0; n < presetsEach; ++n) {
        EXPECT_TRUE(names.contains("Here " + std::to_string(n))) << n;
        EXPECT_TRUE(names.contains("There " + std::to_string(n))) << n;
    }
    EXPECT_EQ(names.size(), 4u + 2 * presetsEach);
}

// The profile folder is a link into a folder that others may write, and another user turns it
// elsewhere (to the user's ~/.ssh, say) while the application runs: nothing is written where it
// now leads, with a profile there or none yet, and the log says why.
TEST_F(DisplayProfileSharingTest, AProfileFolderThatAnotherUserCouldTurnElsewhereTakesNoSave) {
    const fs::path shared = zelk::test::makeTempFolder("writable-by-all");
    const fs::path profiles = folder / "ZelkDisplay";
    const fs::path victim = folder / "ssh";
    fs::create_directory(victim);
    fs::permissions(shared, fs::perms::all);
    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "with a profile" : "no profile yet");
        fs::remove_all(shared / "zelk");
        fs::remove_all(shared / "aside");
        fs::remove(profiles);
        fs::create_directory(shared / "zelk");
        fs::create_directory_symlink(shared / "zelk", profiles);
        const std::string bytes = *zelk::json::encode(startingPayload().toJSON());
        if (withFile)
            std::ofstream(shared / "zelk" / DisplayProfileStore::fileName) << bytes;

        ZelkAppLogger::shared("ZelkDisplay").clear();
        DisplayProfileStore store(profiles);
        Payload payload = store.loadTracked();
        EXPECT_EQ(store.keepsFileUnchanged(), withFile);
        fs::rename(shared / "zelk", shared / "aside");
        fs::create_directory_symlink(victim, shared / "zelk");
        payload.settings.nightScheduleEnabled = true;
        EXPECT_NE(store.saveTracked(payload), Outcome::written);

        EXPECT_TRUE(fs::is_empty(victim));
        if (withFile) {
            const auto left = zelk::files::readAll(shared / "aside" / DisplayProfileStore::fileName);
            EXPECT_TRUE(left.ok() && *left == bytes) << "the profile stays as it was";
        }
        const auto lines = ZelkAppLogger::shared("ZelkDisplay").recentEntries(10, ZelkLogLevel::warn);
        EXPECT_FALSE(lines.empty());
        for (const auto& line : lines)
            EXPECT_NE(line.message.find("another user could"), std::string::npos) << line.message;
    }
}

// Tells whether a file was opened (by anyone) since the last look.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& file) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(watch_, file.c_str(), IN_OPEN), 0) << file;
    }
    ~OpenWatch() { ::close(watch_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    // inotify has queued the event before open() returned; opens in a row make one event.
    bool opened() {
        alignas(inotify_event) char events[4096];
        bool any = false;
        while (::read(watch_, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int watch_;
};

// While saves are held back or fail, neither the idle check nor a save tried again reads the file
// unless something about it or the way to it changed; once the cause is mended (a folder on the way
// no longer writable by others, a read-only file made writable), it is read and the save goes through.
TEST_F(DisplayProfileSharingTest, AHeldBackOrFailingFileIsReadAgainOnlyWhenItOrItsWayChanged) {
    const std::string bytes = *zelk::json::encode(startingPayload().toJSON());
    struct Case {
        const char* what;
        std::function<fs::path()> make;  // lays the profile out; gives the file that is read
        std::function<void()> mend;
        bool heldBack; // else saves fail
    };
    const fs::path shared = zelk::test::makeTempFolder("held-back");
    const Case cases[] = {
        {"a link through a folder others may write",
         [&] {
             std::ofstream(shared / "zelk.json") << bytes;
             fs::create_symlink(shared / "zelk.json", file);
             fs::permissions(shared, fs::perms::all);
             return shared / "zelk.json";
         },
         [&] { fs::permissions(shared, fs::perms::owner_all); }, true},
        {"a read-only file",
         [&] {
             std::ofstream(file) << bytes;
             fs::permissions(file, fs::perms::owner_read);
             return file;
         },
         [&] { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        const fs::path read = c.make();
        DisplayProfileStore store(folder);
        Payload payload = store.loadTracked();
        payload.settings.nightScheduleEnabled = true;
        const Outcome first = store.saveTracked(payload);
        EXPECT_EQ(first, c.heldBack ? Outcome::heldBack : Outcome::failed);
        // As the studio does every 2 s: an idle check, and a save tried again while saves fail.
        const auto idle = [&] {
            (void)store.catchUpWithFile(payload);
            return store.keepsFileUnchanged() ? Outcome::heldBack : store.saveTracked(payload, true);
        };
        idle(); // the first look takes in the way to the file
        OpenWatch watch(read);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(idle(), first);
            EXPECT_FALSE(watch.opened()) << "read while nothing changed, round " << i;
        }

        c.mend();
        EXPECT_EQ(idle(), Outcome::written);
        EXPECT_TRUE(watch.opened());
        EXPECT_TRUE(DisplayProfileStore(folder).load().settings.nightScheduleEnabled);
    }
}

// The profile folder may be readable by others (0755, as a person or a tool may leave it): another
// user who opens it and holds its lock holds no save up. The saves take turns on a file that only
// the user can open, whatever the umask.
TEST_F(DisplayProfileSharingTest, AnotherUserWhoMayOpenTheFolderHoldsNoSaveUp) {
    const mode_t umask = ::umask(0);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    DisplayProfileStore store(folder);
    Payload payload = store.loadTracked();
    const int theirs = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
    payload.settings.nightScheduleEnabled = true;
    EXPECT_EQ(store.saveTracked(payload), Outcome::written);
    ::close(theirs);
    ::umask(umask);
    EXPECT_EQ(DisplayProfileStore(folder).load(), payload);

    const fs::path lockFile = folder / DisplayProfileStore::lockFileName;
    struct stat info {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Opened to others by hand: private again at the next save.
    fs::permissions(lockFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(store.saveTracked(payload), Outcome::written);
    ASSERT_EQ(::lstat(lockFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

} // namespace
