#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace files = zelk::files;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A user other than this process's: only root can give a file to it.
const uid_t anotherUser = ::geteuid() == 65534 ? 65533 : 65534;

// Sets the umask for the scope, so the tests show modes do not depend on it.
struct Umask {
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
    mode_t previous;
};

std::string contentsOf(const fs::path& path) {
    const auto read = files::readAll(path);
    EXPECT_TRUE(read.ok()) << path;
    return read.ok() ? read.value() : std::string();
}

// Names in the folder other than the ones given: a leftover temporary file shows up here.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(Files, CreateDirectoriesGivesNewFoldersTheModeAndLeavesExistingOnes) {
    const Umask umask(022);
    const fs::path root = zelk::test::makeTempFolder("dirs");
    ::chmod(root.c_str(), 0755);

    const fs::path deep = root / "a" / "b" / "c";
    ASSERT_TRUE(files::createDirectories(deep).ok());
    for (const auto& folder : {root / "a", root / "a" / "b", deep})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(root), 0755u);

    // Existing folders are no error and keep their mode.
    ::chmod((root / "a").c_str(), 0750);
    ASSERT_TRUE(files::createDirectories(deep / "d", 0755).ok());
    EXPECT_EQ(modeOf(root / "a"), 0750u);
    EXPECT_EQ(modeOf(deep / "d"), 0755u);
    EXPECT_TRUE(files::createDirectories(deep).ok());
    EXPECT_TRUE(files::createDirectories(root / "x" / "y" / "").ok()); // trailing separator
    EXPECT_EQ(modeOf(root / "x" / "y"), 0700u);

    // A file in the way is an error.
    ASSERT_TRUE(files::writeAtomically(root / "file", "x").ok());
    const auto blocked = files::createDirectories(root / "file" / "sub");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), std::make_error_code(std::errc::not_a_directory));
}

TEST(Files, WriteAtomicallyReplacesWholeFilesWithTheMode) {
    const Umask umask(077);
    const fs::path folder = zelk::test::makeTempFolder("write");
    const fs::path target = folder / "profile.json";

    ASSERT_TRUE(files::writeAtomically(target, "first version, rather long").ok());
    EXPECT_EQ(contentsOf(target), "first version, rather long");
    EXPECT_EQ(modeOf(target), 0600u);

    // Shorter content replaces, never overlays; the mode is the one asked for, whatever the umask.
    ASSERT_TRUE(files::writeAtomically(target, "second", files::sharedFileMode).ok());
    EXPECT_EQ(contentsOf(target), "second");
    EXPECT_EQ(modeOf(target), 0644u);

    const std::string binary("a\0b\xFF\n", 5);
    ASSERT_TRUE(files::writeAtomically(target, binary).ok());
    EXPECT_EQ(contentsOf(target), binary);
    EXPECT_EQ(modeOf(target), 0600u);

    // Without the flush the replacement and the mode are the same.
    ASSERT_TRUE(files::writeAtomically(target, "third", files::sharedFileMode, files::Flush::no).ok());
    EXPECT_EQ(contentsOf(target), "third");
    EXPECT_EQ(modeOf(target), 0644u);

    ASSERT_TRUE(files::writeAtomically(folder / "empty", "").ok());
    EXPECT_EQ(contentsOf(folder / "empty"), "");
    const std::string large(3 * 1024 * 1024 + 17, 'z');
    ASSERT_TRUE(files::writeAtomically(folder / "large", large).ok());
    EXPECT_EQ(contentsOf(folder / "large"), large);

    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"empty", "large", "profile.json"}));
}

TEST(Files, FailedWritesKeepTheOldFileAndLeaveNoTemporaryFile) {
    const fs::path folder = zelk::test::makeTempFolder("fail");

    // Missing folder.
    const auto missing = files::writeAtomically(folder / "absent" / "f", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory));

    // The rename itself fails (the target is a folder): the temporary file is removed again.
    const fs::path occupied = folder / "occupied";
    ASSERT_TRUE(files::createDirectories(occupied).ok());
    ASSERT_TRUE(files::writeAtomically(occupied / "inside", "keep").ok());
    EXPECT_FALSE(files::writeAtomically(occupied, "new").ok());
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"occupied"}));
    EXPECT_EQ(contentsOf(occupied / "inside"), "keep");

    // Read-only folder (root may write anyway, so only meaningful for other users).
    const fs::path locked = folder / "locked";
    ASSERT_TRUE(files::createDirectories(locked).ok());
    ASSERT_TRUE(files::writeAtomically(locked / "settings", "old").ok());
    ::chmod(locked.c_str(), 0500);
    if (::geteuid() != 0) {
        const auto denied = files::writeAtomically(locked / "settings", "new");
        ASSERT_FALSE(denied.ok());
        EXPECT_EQ(denied.error(), std::make_error_code(std::errc::permission_denied));
        EXPECT_EQ(contentsOf(locked / "settings"), "old");
        EXPECT_EQ(entriesOf(locked), (std::vector<std::string>{"settings"}));
    }
    ::chmod(locked.c_str(), 0700);
}

TEST(Files, ReadAllReportsWhyItFailed) {
    const fs::path folder = zelk::test::makeTempFolder("read");
    const auto missing = files::readAll(folder / "nothing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory));
    const auto directory = files::readAll(folder);
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error(), std::make_error_code(std::errc::is_a_directory));
}

// What a user or another program may put where a file is expected: only regular files are
// read, never more than the limit, and nothing waits for a writer.
TEST(Files, ReadAllReadsOnlyRegularFilesAndNoMoreThanTheLimit) {
    const fs::path folder = zelk::test::makeTempFolder("special");
    fs::create_symlink("/dev/zero", folder / "zero");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    for (const char* name : {"zero", "fifo"}) {
        const auto read = files::readAll(folder / name);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.error(), std::make_error_code(std::errc::operation_not_supported)) << name;
    }

    ASSERT_TRUE(files::writeAtomically(folder / "ten", "0123456789").ok());
    fs::create_symlink(folder / "ten", folder / "link");
    EXPECT_EQ(contentsOf(folder / "link"), "0123456789");
    EXPECT_EQ(files::readAll(folder / "ten", 10).value(), "0123456789");
    // The user's own file only: the file itself, never a link to it.
    EXPECT_EQ(files::readAll(folder / "ten", 10, files::Trust::ownOnly).value(), "0123456789");
    const auto linked = files::readAll(folder / "link", 10, files::Trust::ownOnly);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error(), std::make_error_code(std::errc::too_many_symbolic_link_levels));
    const auto over = files::readAll(folder / "ten", 9);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), std::make_error_code(std::errc::file_too_large));

    // One byte past the default limit, sparse so that it costs no disk.
    const fs::path huge = folder / "huge";
    { std::ofstream(huge) << ""; }
    fs::resize_file(huge, files::defaultReadLimit + 1);
    const auto big = files::readAll(huge);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), std::make_error_code(std::errc::file_too_large));
}

TEST(Files, StaleTemporariesOfTheTargetAreRemovedAndNothingElse) {
    const fs::path folder = zelk::test::makeTempFolder("stale");
    const fs::path target = folder / "data.json";
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    auto make = [&](const std::string& name, bool isOld) {
        std::ofstream(folder / name) << "partial";
        if (isOld)
            fs::last_write_time(folder / name, old);
    };
    make(".data.json.zelk-tmp-Ab3xYz", true);  // a save killed before its rename
    make(".data.json.zelk-tmp-Qw7rTy", false); // a save that may still be running
    make(".data.json.zelk-tmp-toolong", true);
    make(".other.json.zelk-tmp-Ab3xYz", true);
    // The user's own files, named as people name copies.
    make(".data.json.backup", true);
    make(".data.json.before", true);
    make(".data.json.orig12", true);
    make("data.json", true);
    fs::create_symlink("data.json", folder / ".data.json.zelk-tmp-Link00");
    EXPECT_EQ(files::removeStaleTemporaries(target), 1u);
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{".data.json.backup", ".data.json.before", ".data.json.orig12",
                                        ".data.json.zelk-tmp-Link00", ".data.json.zelk-tmp-Qw7rTy",
                                        ".data.json.zelk-tmp-toolong", ".other.json.zelk-tmp-Ab3xYz",
                                        "data.json"}));

    // Another user's file of that name is not one this process made.
    make(".data.json.zelk-tmp-Other1", true);
    if (::chown((folder / ".data.json.zelk-tmp-Other1").c_str(), anotherUser, anotherUser) == 0) {
        EXPECT_EQ(files::removeStaleTemporaries(target), 0u);
        EXPECT_TRUE(fs::exists(folder / ".data.json.zelk-tmp-Other1"));
    }
}

namespace {

// A folder of links for findFile: "real" in "mine" is the user's file, and each link leads to a
// file like it behind a different way.
struct LinkFarm {
    fs::path root = zelk::test::makeTempFolder("links");
    fs::path real = root / "mine" / "real";

    LinkFarm() {
        ::chmod(root.c_str(), 0755);
        for (const char* folder : {"mine", "shared", "group", "sticky", "foreign"}) {
            fs::create_directory(root / folder);
            std::ofstream(root / folder / "real") << "user's";
        }
        ::chmod((root / "mine").c_str(), 0755);
        ::chmod((root / "foreign").c_str(), 0755);
        ::chmod((root / "shared").c_str(), 0777);
        ::chmod((root / "group").c_str(), 0770);
        ::chmod((root / "sticky").c_str(), 01777);
        fs::create_directories(root / "shared" / "inner");
        std::ofstream(root / "shared" / "inner" / "real") << "user's";
        ::mkfifo((root / "mine" / "fifo").c_str(), 0600);
        fs::create_symlink("mine/real", root / "link");
        fs::create_symlink(root / "link", root / "chain");
        fs::create_symlink("../" + root.filename().string() + "/mine/real", root / "up-and-back");
        fs::create_symlink("mine/missing", root / "dangling");
        fs::create_symlink("loop", root / "loop");
        fs::create_symlink("mine", root / "folder-link");
        fs::create_symlink("mine/fifo", root / "fifo-link");
        fs::create_symlink("shared/real", root / "shared-link");
        fs::create_symlink("shared/inner/real", root / "through-shared");
        fs::create_symlink("group/real", root / "group-link");
        fs::create_symlink("sticky/real", root / "sticky-link");
        fs::create_symlink("foreign/real", root / "foreign-folder-link");
        fs::create_symlink("mine/foreign", root / "foreign-file-link");
        fs::create_symlink("real", root / "mine" / "foreign-link");
        fs::create_symlink("mine/foreign-link", root / "through-foreign-link");
        std::ofstream(root / "mine" / "foreign") << "another user's";
        std::ofstream(root / "plain") << "plain";
        fs::create_symlink("shared", root / "shared-folder-link");
    }
    // Gives the named things to another user; false when this process cannot.
    bool giveAway() const {
        return ::chown((root / "foreign").c_str(), anotherUser, anotherUser) == 0 &&
               ::chown((root / "mine" / "foreign").c_str(), anotherUser, anotherUser) == 0 &&
               ::lchown((root / "mine" / "foreign-link").c_str(), anotherUser, anotherUser) == 0;
    }
};

// A user and group database of the test's own.
struct Database {
    std::vector<files::Account> users;
    std::map<unsigned, std::vector<std::string>> groups; // the members each group lists
    std::vector<fs::path> files;                         // where it is kept

    files::Accounts accounts() const {
        return {[this](unsigned user) -> std::optional<files::Account> {
                    const auto found = std::find_if(users.begin(), users.end(),
                                                    [&](const files::Account& a) { return a.user == user; });
                    return found == users.end() ? std::nullopt : std::optional(*found);
                },
                [this] { return users; },
                [this](unsigned group) -> std::optional<std::vector<std::string>> {
                    const auto found = groups.find(group);
                    return found == groups.end() ? std::nullopt : std::optional(found->second);
                },
                files};
    }
};

unsigned groupOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_gid;
}

} // namespace

// A link is followed only where nobody but the user (or root) could have changed where it leads:
// the rule an SSH daemon applies to the folders of a key file.
TEST(Files, FindFileFollowsOnlyLinksThatTheUserAloneControls) {
    const LinkFarm farm;
    const bool foreign = farm.giveAway();
    // The group of the farm's folders is another user's primary group too.
    const unsigned group = groupOf(farm.root / "group");
    const Database shared{{{"me", ::geteuid(), group}, {"other", anotherUser, group}}, {{group, {}}}};
    const files::Accounts accounts = shared.accounts();
    struct Followed {
        const char* name;
        fs::path place;
        bool throughLink;
    };
    const Followed followed[] = {
        {"plain", farm.root / "plain", false},
        {"absent", farm.root / "absent", false},
        {"link", farm.real, true},
        {"chain", farm.real, true},
        {"up-and-back", farm.real, true},
        {"sticky-link", farm.root / "sticky" / "real", true}, // as in /tmp
    };
    for (const auto& [name, expected, throughLink] : followed) {
        const auto place = files::findFile(farm.root / name, accounts);
        ASSERT_TRUE(place.ok()) << name << ": " << place.error().message();
        EXPECT_EQ(place->path, expected) << name;
        EXPECT_EQ(place->throughLink, throughLink) << name;
        EXPECT_EQ(place->mode.has_value(), std::string(name) != "absent") << name;
    }
    const std::pair<std::string, std::errc> refused[] = {
        {"dangling", std::errc::no_such_file_or_directory},
        {"loop", std::errc::too_many_symbolic_link_levels},
        {"folder-link", std::errc::is_a_directory},
        {"fifo-link", std::errc::operation_not_supported},
        {"shared-link", std::errc::operation_not_permitted},
        {"through-shared", std::errc::operation_not_permitted},
        {"group-link", std::errc::operation_not_permitted},
    };
    for (const auto& [name, error] : refused) {
        const auto place = files::findFile(farm.root / name, accounts);
        ASSERT_FALSE(place.ok()) << name;
        EXPECT_EQ(place.error(), std::make_error_code(error)) << name;
    }
    if (!foreign)
        GTEST_SKIP() << "giving files to another user needs root";
    for (const char* name : {"foreign-folder-link", "foreign-file-link", "through-foreign-link"}) {
        const auto place = files::findFile(farm.root / name);
        ASSERT_FALSE(place.ok()) << name;
        EXPECT_EQ(place.error(), std::make_error_code(std::errc::operation_not_permitted)) << name;
    }
}

// What was found is what is written: a folder renamed on the way afterwards changes nothing, the
// link stays, the target keeps its mode, and a target made read-only is not replaced.
TEST(Files, AWriteThroughAPlaceGoesWhereTheLinkLedAndKeepsTheMode) {
    const LinkFarm farm;
    ::chmod(farm.real.c_str(), 0664);
    auto place = files::findFile(farm.root / "chain");
    ASSERT_TRUE(place.ok());
    fs::rename(farm.root / "mine", farm.root / "moved");
    fs::create_directory(farm.root / "mine");
    ::chmod((farm.root / "mine").c_str(), 0755);
    std::ofstream(farm.root / "mine" / "real") << "planted";

    ASSERT_TRUE(files::writeAtomically(*place, "new").ok());
    EXPECT_EQ(contentsOf(farm.root / "moved" / "real"), "new");
    EXPECT_EQ(modeOf(farm.root / "moved" / "real"), 0664u);
    EXPECT_EQ(contentsOf(farm.root / "mine" / "real"), "planted");
    EXPECT_TRUE(fs::is_symlink(farm.root / "chain"));
    EXPECT_EQ(entriesOf(farm.root / "moved"),
              (std::vector<std::string>{"fifo", "foreign", "foreign-link", "real"}));

    ::chmod((farm.root / "mine" / "real").c_str(), 0444);
    place = files::findFile(farm.root / "link");
    ASSERT_TRUE(place.ok());
    const auto readOnly = files::writeAtomically(*place, "over");
    ASSERT_FALSE(readOnly.ok());
    EXPECT_EQ(readOnly.error(), std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(contentsOf(farm.root / "mine" / "real"), "planted");

    // Nothing there yet: a file of the user alone.
    place = files::findFile(farm.root / "new");
    ASSERT_TRUE(place.ok());
    ASSERT_TRUE(files::writeAtomically(*place, "first").ok());
    EXPECT_EQ(modeOf(farm.root / "new"), 0600u);
}

// A folder its group may write is the user's when nobody else can be in that group, as the user's
// private group is under umask 002; only then. The rule is the same for a folder on the way and for
// one a link leads through.
TEST(Files, AFolderItsGroupMayWriteIsTheUsersWhenNobodyElseCanBeInTheGroup) {
    const LinkFarm farm;
    const unsigned me = ::geteuid();
    const unsigned group = groupOf(farm.root / "group");
    const unsigned elsewhere = group + 1;
    const files::Account self{"me", me, group};
    const files::Account other{"other", anotherUser, elsewhere};
    struct Case {
        const char* what;
        Database database;
        bool accepted;
    };
    const Case cases[] = {
        {"the user's private group", {{self, other}, {{group, {}}}}, true},
        {"which lists the user", {{self, other}, {{group, {"me"}}}}, true},
        {"which lists another name of the user", {{self, {"me-too", me, elsewhere}}, {{group, {"me-too"}}}}, true},
        {"another user's primary group too", {{self, {"other", anotherUser, group}}, {{group, {}}}}, false},
        {"which lists another user", {{self, other}, {{group, {"me", "other"}}}}, false},
        {"which lists a name nobody has", {{self}, {{group, {"someone"}}}}, false},
        {"not the user's primary group", {{{"me", me, elsewhere}}, {{group, {"me"}}}}, false},
        {"a group the database does not know", {{self}, {}}, false},
        {"a user the database does not know", {{other}, {{group, {}}}}, false},
    };
    for (const Case& c : cases) {
        const files::Accounts accounts = c.database.accounts();
        for (const char* name : {"group-link", "group/real"}) {
            const auto place = files::findFile(farm.root / name, accounts);
            EXPECT_EQ(place.ok(), c.accepted) << c.what << ", " << name;
            if (!place.ok())
                EXPECT_EQ(place.error(), std::make_error_code(std::errc::operation_not_permitted)) << c.what;
        }
        EXPECT_EQ(files::findFolder(farm.root / "group", accounts).ok(), c.accepted) << c.what;
    }

    // Others may write it too: a private group changes nothing.
    ::chmod((farm.root / "group").c_str(), 0777);
    const Database alone{{self}, {{group, {}}}};
    EXPECT_FALSE(files::findFile(farm.root / "group-link", alone.accounts()).ok());
}

// Who can be in a group is part of the way: a change of the group database (another user taken
// out of the user's group) is a change of the way, so that a refusal does not outlive its cause.
TEST(Files, TheWaySeenChangesWithTheGroupDatabase) {
    const LinkFarm farm;
    const unsigned group = groupOf(farm.root / "group");
    const fs::path groupFile = farm.root / "mine" / "group-database";
    std::ofstream(groupFile) << "me:x:" << group << ":other\n";
    const Database database{{{"me", ::geteuid(), group}}, {{group, {"me"}}}, {groupFile}};
    const auto seen = [&](const fs::path& file) {
        std::vector<files::WayEntry> way;
        EXPECT_TRUE(files::findFile(file, database.accounts(), &way).ok()) << file;
        return way;
    };
    const auto throughGroup = seen(farm.root / "group-link");
    const auto elsewhere = seen(farm.real);
    std::ofstream(groupFile) << "me:x:" << group << ":\n";
    EXPECT_NE(seen(farm.root / "group-link"), throughGroup);
    EXPECT_EQ(seen(farm.real), elsewhere) << "no group-writable folder on the way";
}

// Every folder and link on the way to the file is checked, also when the file's own name is no
// link: the folder that holds it may itself be a link, or be reached through one.
TEST(Files, EveryFolderAndLinkOnTheWayIsChecked) {
    const LinkFarm farm;
    const bool foreign = farm.giveAway();
    struct Found {
        const char* name;
        fs::path place;
        bool there;
    };
    const Found found[] = {
        {"folder-link/real", farm.real, true},
        {"folder-link/absent", farm.root / "mine" / "absent", true}, // no link leads nowhere
        {"sticky/real", farm.root / "sticky" / "real", true},
    };
    for (const auto& [name, expected, there] : found) {
        const auto place = files::findFile(farm.root / name);
        ASSERT_TRUE(place.ok()) << name << ": " << place.error().message();
        EXPECT_EQ(place->path, expected) << name;
        EXPECT_FALSE(place->throughLink) << name << ": the file's own name is no link";
        EXPECT_EQ(place->mode.has_value(), std::string(name) != "folder-link/absent") << name;
    }
    for (const char* name : {"shared/real", "shared/inner/real", "shared-folder-link/real", "shared/absent"}) {
        const auto place = files::findFile(farm.root / name);
        ASSERT_FALSE(place.ok()) << name;
        EXPECT_EQ(place.error(), std::make_error_code(std::errc::operation_not_permitted)) << name;
    }
    EXPECT_TRUE(files::findFolder(farm.root / "folder-link").ok());
    EXPECT_TRUE(files::findFolder(farm.root / "sticky").ok());
    EXPECT_EQ(files::findFolder(farm.root / "shared-folder-link").error(),
              std::make_error_code(std::errc::operation_not_permitted));
    EXPECT_EQ(files::findFolder(farm.root / "link").error(), std::make_error_code(std::errc::not_a_directory));
    if (!foreign)
        GTEST_SKIP() << "giving files to another user needs root";
    EXPECT_FALSE(files::findFile(farm.root / "foreign" / "real").ok());
    EXPECT_FALSE(files::findFolder(farm.root / "foreign").ok());
}

// What the walk saw changes with whatever may change what it finds: a folder on the way made
// writable by others, a link on the way turned elsewhere, the file rewritten; and not with an
// entry that comes or goes beside the way.
TEST(Files, TheWaySeenChangesWithWhatFindFileJudgesBy) {
    const LinkFarm farm;
    const fs::path file = farm.root / "folder-link" / "real";
    const auto seen = [&] {
        std::vector<files::WayEntry> way;
        (void)files::findFile(file, files::systemAccounts(), &way);
        return way;
    };
    const auto before = seen();
    EXPECT_GE(before.size(), 4u);
    std::ofstream(farm.root / "mine" / "beside") << "x";
    EXPECT_EQ(seen(), before) << "an entry beside the way";

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the folder made writable by others", [&] { ::chmod((farm.root / "mine").c_str(), 0777); }},
        {"the folder made private again", [&] { ::chmod((farm.root / "mine").c_str(), 0755); }},
        {"the file rewritten", [&] { std::ofstream(farm.real) << "user's, longer"; }},
        {"the link on the way turned elsewhere",
         [&] {
             fs::create_symlink("sticky", farm.root / "turned");
             fs::rename(farm.root / "turned", farm.root / "folder-link");
         }},
    };
    auto last = before;
    for (const auto& [what, change] : changes) {
        change();
        const auto now = seen();
        EXPECT_NE(now, last) << what;
        last = now;
    }
}
