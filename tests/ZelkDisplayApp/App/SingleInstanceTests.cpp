// One instance per user where there is no X display: the lock on the state folder that decides who
// is first, which folders it takes, the socket through which a later start hands over, and what
// that socket does with connections that are not a reopen message. (On X the selection decides;
// the application tests on the private X server cover it.)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkDisplayApp/App/SingleInstance.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the event loop until `done` (looked at every 10 ms at least) or the limit.
template <class Predicate> bool spinUntil(Predicate done, int milliseconds = 10000) {
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// How often the event loop woke within `milliseconds`: a few times when it has nothing to do,
// thousands of times when a source it watches stays ready and nobody takes it.
int loopTurnsWithin(int milliseconds) {
    QTimer end;
    end.start(milliseconds);
    QElapsedTimer clock;
    clock.start();
    int turns = 0;
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++turns;
    }
    return turns;
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A folder as the session makes $XDG_RUNTIME_DIR: the user's own, 0700.
fs::path privateFolder(const std::string& hint) {
    const auto folder = zelk::test::makeTempFolder(hint);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A listening socket of some other program; -1 on failure.
int listenAt(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client connection to `path` that sends nothing; -1 when it was not taken (yet).
int connectTo(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool closedByPeer(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

bool isSocket(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A display name no X server answers to: claim() decides by the folder.
const std::string kNoDisplay = ":65000";

// The first start: holds the lock on `folder` and listens, counting reopen messages.
struct Holder {
    explicit Holder(const fs::path& folder) {
        claim = instance.claimFolder(qpath(folder));
        listening = claim == ZelkSingleInstance::Claim::first && instance.listen([this] { ++reopens; });
    }
    ZelkSingleInstance instance;
    ZelkSingleInstance::Claim claim;
    bool listening = false;
    int reopens = 0;
};

// A later start's hand-over, on its own thread as it would be in its own process.
class LaterStart {
public:
    explicit LaterStart(const fs::path& folder, int timeoutMs = 10000)
        : thread_([this, path = qpath(folder), timeoutMs] {
              told_ = ZelkSingleInstance::notifyRunningInstance(path, timeoutMs);
              done_ = true;
          }) {}
    ~LaterStart() { thread_.join(); }
    bool done() const { return done_; }
    bool told() const { return told_; }

private:
    std::atomic<bool> done_ = false, told_ = false;
    std::thread thread_;
};

TEST(SingleInstance, TheLockDecidesWhoIsFirstAndALaterStartWaitsForItsSocket) {
    const auto folder = privateFolder("state");
    const auto socket = folder / "zelkdisplay.socket";

    // A socket file left behind by a holder that is gone.
    ::close(listenAt(socket));
    EXPECT_FALSE(ZelkSingleInstance::notifyRunningInstance(qpath(folder), 200)) << "nobody listens";

    auto first = std::make_unique<ZelkSingleInstance>();
    ASSERT_EQ(first->claimFolder(qpath(folder)), ZelkSingleInstance::Claim::first);
    EXPECT_EQ(first->socketPath(), qpath(socket));
    {
        ZelkSingleInstance second;
        EXPECT_EQ(second.claimFolder(qpath(folder)), ZelkSingleInstance::Claim::taken);
        EXPECT_FALSE(second.listen([] {})) << "only the lock's holder makes the socket";
    }
    EXPECT_TRUE(isSocket(socket)) << "the leftover is the holder's to replace";

    // A start made while the first is still being built waits for it to listen.
    int reopens = 0;
    {
        LaterStart later(folder);
        EXPECT_FALSE(spinUntil([&] { return later.done(); }, 300)) << "the later start gave up";
        ASSERT_TRUE(first->listen([&] { ++reopens; }));
        struct stat info {};
        ASSERT_EQ(::stat(socket.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(spinUntil([&] { return reopens == 1 && later.done(); }));
        EXPECT_TRUE(later.told());
    }
    // A whole later start without an X display: it finds the lock taken and hands over.
    {
        std::atomic<bool> done = false;
        ZelkSingleInstance::Claim claimed = ZelkSingleInstance::Claim::failed;
        std::thread start([&] {
            ZelkSingleInstance later;
            claimed = later.claim(kNoDisplay, qpath(folder));
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return reopens == 2 && done; }));
        start.join();
        EXPECT_EQ(claimed, ZelkSingleInstance::Claim::handedOver);
    }

    // The holder's end removes the socket and frees the lock for the next start.
    first.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    ZelkSingleInstance next;
    EXPECT_EQ(next.claimFolder(qpath(folder)), ZelkSingleInstance::Claim::first);
}

// The lock is the folder's own: no file in it that a umask, a mode or a removal could make a second
// start miss or take anew.
TEST(SingleInstance, NeitherUmaskNorModesNorRemovedFilesLetASecondStartIn) {
    const auto parent = privateFolder("state");
    const auto folder = parent / "Vantelo" / "ZelkDisplay";
    const mode_t previous = ::umask(0277);
    Holder holder(folder);
    ::umask(previous);
    ASSERT_EQ(holder.claim, ZelkSingleInstance::Claim::first);
    ASSERT_TRUE(holder.listening);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "made whatever the umask";

    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_exec, fs::perms::owner_all}) {
        fs::permissions(folder, mode);
        ZelkSingleInstance second;
        EXPECT_EQ(second.claimFolder(qpath(folder)), ZelkSingleInstance::Claim::taken);
    }
}

TEST(SingleInstance, OnlyAFolderThatThisUserAloneMayWriteIsLocked) {
    struct Case {
        std::string name;
        std::function<fs::path()> make;
        ZelkSingleInstance::Claim expected;
    };
    const auto folderWith = [](fs::perms mode) {
        return [mode] {
            const auto folder = zelk::test::makeTempFolder("state");
            fs::permissions(folder, mode);
            return folder;
        };
    };
    const fs::perms readable =
        fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    std::vector<Case> cases = {
        {"0700", folderWith(fs::perms::owner_all), ZelkSingleInstance::Claim::first},
        {"0755", folderWith(fs::perms::owner_all | readable), ZelkSingleInstance::Claim::first},
        {"missing", [] { return zelk::test::makeTempFolder("state") / "a" / "b"; },
         ZelkSingleInstance::Claim::first},
        {"a link to a private folder",
         [] {
             const auto target = privateFolder("target");
             const auto link = zelk::test::makeTempFolder("link") / "state";
             fs::create_directory_symlink(target, link);
             return link;
         },
         ZelkSingleInstance::Claim::first},
        {"0777", folderWith(fs::perms::all), ZelkSingleInstance::Claim::failed},
        {"0770", folderWith(fs::perms::owner_all | fs::perms::group_all), ZelkSingleInstance::Claim::failed},
        {"a file",
         [] {
             const auto file = zelk::test::makeTempFolder("file") / "state";
             std::ofstream(file) << "x";
             return file;
         },
         ZelkSingleInstance::Claim::failed},
    };
    // A folder of another user, where this process can make one.
    if (::geteuid() == 0)
        cases.push_back({"another user's",
                         [] {
                             const auto folder = privateFolder("other");
                             EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                             return folder;
                         },
                         ZelkSingleInstance::Claim::failed});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = c.make();
        ZelkSingleInstance instance;
        EXPECT_EQ(instance.claimFolder(qpath(folder)), c.expected);
    }

    // Without an X display, a folder that will not do does not stop the start: refusing would last
    // as long as the folder stays as it is.
    const auto loose = folderWith(fs::perms::all)();
    ZelkSingleInstance instance;
    EXPECT_EQ(instance.claim(kNoDisplay, qpath(loose)), ZelkSingleInstance::Claim::first);
}

TEST(SingleInstance, WhateverIsAtTheSocketPathIsReplacedAndNeverTalkedTo) {
    struct Kind {
        std::string name;
        std::function<void(const fs::path& at, const fs::path& aside)> make;
    };
    int otherProgram = -1;
    const std::vector<Kind> kinds = {
        {"a regular file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }},
        {"a dangling link",
         [](const fs::path& at, const fs::path& aside) { fs::create_symlink(aside / "gone", at); }},
        {"a link to a file",
         [](const fs::path& at, const fs::path& aside) {
             std::ofstream(aside / "file") << "kept";
             fs::create_symlink(aside / "file", at);
         }},
        {"a link to another program's socket",
         [&](const fs::path& at, const fs::path& aside) {
             otherProgram = listenAt(aside / "other.socket");
             fs::create_symlink(aside / "other.socket", at);
         }},
        {"an empty folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"a folder with files in it",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             std::ofstream(at / "file") << "x";
         }},
        {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto folder = privateFolder("runtime");
        const auto aside = zelk::test::makeTempFolder("aside");
        const auto socket = folder / "zelkdisplay.socket";
        otherProgram = -1;
        kind.make(socket, aside);

        // Before a holder has replaced it there is nobody to tell.
        EXPECT_FALSE(ZelkSingleInstance::notifyRunningInstance(qpath(folder), 300));

        Holder holder(folder);
        ASSERT_EQ(holder.claim, ZelkSingleInstance::Claim::first);
        ASSERT_TRUE(holder.listening);
        EXPECT_TRUE(isSocket(socket));
        {
            LaterStart later(folder);
            EXPECT_TRUE(spinUntil([&] { return holder.reopens == 1 && later.done(); }));
            EXPECT_TRUE(later.told());
        }
        if (otherProgram >= 0) {
            EXPECT_LT(::accept(otherProgram, nullptr, nullptr), 0) << "the other program was talked to";
            ::close(otherProgram);
        }
        if (fs::exists(aside / "file")) {
            std::ifstream file(aside / "file");
            std::string text;
            file >> text;
            EXPECT_EQ(text, "kept") << "a link was followed";
        }
    }
}

// However long the folder's path, the socket is made and found: its address names it through the
// folder's descriptor, not its path.
TEST(SingleInstance, ASocketInAFolderWithALongPathIsMadeAndFound) {
    auto folder = privateFolder("state");
    for (int level = 0; level < 4; ++level)
        folder /= std::string(60, 'd');
    ASSERT_GT(folder.string().size(), 200u);
    Holder holder(folder);
    ASSERT_EQ(holder.claim, ZelkSingleInstance::Claim::first);
    ASSERT_TRUE(holder.listening);
    EXPECT_TRUE(isSocket(folder / "zelkdisplay.socket"));
    LaterStart later(folder);
    EXPECT_TRUE(spinUntil([&] { return holder.reopens == 1 && later.done(); }));
    EXPECT_TRUE(later.told());
}

TEST(SingleInstance, IdleConnectionsAreFewAtATimeAndClosedSoon) {
    const auto folder = privateFolder("runtime");
    const auto socket = folder / "zelkdisplay.socket";
    Holder holder(folder);
    ASSERT_TRUE(holder.listening);

    // Sixteen connections that never say anything; the later ones get in as the holder takes them.
    const int before = openDescriptors();
    std::vector<int> idle;
    int mostTaken = 0;
    const auto taken = [&] { return openDescriptors() - before - static_cast<int>(idle.size()); };
    ASSERT_TRUE(spinUntil([&] {
        if (const int fd = idle.size() < 16 ? connectTo(socket) : -1; fd >= 0)
            idle.push_back(fd);
        mostTaken = std::max(mostTaken, taken());
        return idle.size() == 16;
    }));
    // At the cap the waiting connections leave the listener ready, and it must not keep waking.
    EXPECT_LT(loopTurnsWithin(500), 100);

    // Every one is closed by the holder after a few seconds, never more than a few at a time.
    EXPECT_TRUE(spinUntil(
        [&] {
            mostTaken = std::max(mostTaken, taken());
            return std::all_of(idle.begin(), idle.end(), closedByPeer);
        },
        30000));
    EXPECT_LE(mostTaken, 8);
    EXPECT_GT(mostTaken, 0);
    EXPECT_TRUE(spinUntil([&] { return taken() == 0; }));

    // A reopen still arrives.
    LaterStart later(folder);
    EXPECT_TRUE(spinUntil([&] { return holder.reopens == 1 && later.done(); }));
    for (const int fd : idle)
        ::close(fd);
}

TEST(SingleInstance, AcceptWithoutDescriptorsLeftRestsInsteadOfSpinning) {
    const auto folder = privateFolder("runtime");
    const auto socket = folder / "zelkdisplay.socket";
    Holder holder(folder);
    ASSERT_TRUE(holder.listening);

    // A reopen waits to be accepted while the process has no descriptor left to take it with.
    const int client = connectTo(socket);
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, "reopen\n", 7, MSG_NOSIGNAL), 7);
    const int lowestFree = ::fcntl(client, F_DUPFD_CLOEXEC, 0);
    ::close(lowestFree);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit none = limit;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const int turns = loopTurnsWithin(1000);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_LT(turns, 100) << "the event loop spun on the waiting connection";
    EXPECT_EQ(holder.reopens, 0);

    // With descriptors back it is taken.
    EXPECT_TRUE(spinUntil([&] { return holder.reopens == 1 && closedByPeer(client); }));
    ::close(client);
}

} // namespace
