// Two members in two processes on the real session bus: this test program and SuitePeer.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/Linux/LinuxSuite.hpp"
#include "Platform/Linux/LinuxSystem.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Suite/ZelkSuiteCommandBus.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"

// Exchanges suite commands and telemetry between this process and spawned SuitePeer processes that
// work on the same folder and session bus. Peer captures a child's output through a pipe, and the
// tests read it both to check results and to keep step: they wait for "listening" or "watching"
// before acting when the peer must already be observing. The fixture installs native clock,
// notification and process services, then creates a temporary folder and a command bus on it.
// Reading a peer to its end also waits out its running time, which is how unwanted extra
// deliveries would show up.
extern char** environ;

namespace {
using namespace std::chrono_literals;

// A SuitePeer process whose standard output is read line by line.
class Peer {
public:
    // When the pipe or the spawn fails, the object is still made with pid_ at -1; line() then
    // yields nullopt and the test fails on its first expectation.
    explicit Peer(std::vector<std::string> args) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard output becomes the pipe's write end, and the read end, which only
        // this process uses, is closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), ZELK_SUITE_PEER);
        // The pointers lead into the strings of args, so the program name is inserted before they
        // are taken and args must not change until the spawn has returned.
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Passing environ on gives the peer the same session bus address as this process.
        if (posix_spawn(&pid_, ZELK_SUITE_PEER, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the write end closed here, a read returns 0 once the peer has exited; a copy kept
        // open would hide that end.
        fd_ = fds[0];
    }
    // Stops a peer that is still running and reaps it. One that has already exited keeps its pid
    // until waitpid, so the signal cannot reach another process.
    ~Peer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The next line, or nullopt when none comes within `timeout` (or the peer has ended).
    std::optional<std::string> line(std::chrono::milliseconds timeout = 5s) {
        // One deadline covers the whole call, so output arriving in pieces does not extend the
        // wait.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Buffered lines are served before the time is checked, since one read may have
            // brought several.
            if (const auto cut = buffer_.find('\n'); cut != std::string::npos) {
                auto found = buffer_.substr(0, cut);
                buffer_.erase(0, cut + 1);
                return found;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check, which decides
            // whether to give up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const auto got = ::read(fd_, chunk, sizeof chunk);
            // End of output or a read error; text without a closing newline is not returned.
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Every line until the peer exits.
    std::vector<std::string> rest() {
        std::vector<std::string> lines;
        // The 30 seconds apply to each line, so a longer silence also ends the list.
        while (auto next = line(30s))
            lines.push_back(*next);
        return lines;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    // Bytes read but not yet returned; after a read of "sent s0-0\nsent s0", the tail "sent s0"
    // waits here for its remainder.
    std::string buffer_;
};

class SuiteBusTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus";
        // Starts from the test services and replaces only some of them, so the rest stay
        // simulated.
        zelk::test::reinstallServices();
        auto services = platform::services();
        services.clock = std::make_shared<platform::native::SystemClock>();
        services.distributedNotifications =
            std::make_shared<platform::native::DBusDistributedNotifications>();
        services.processes = std::make_shared<platform::native::ProcProcessTable>();
        // Makes ZelkRAM count as running in this process, whatever really runs on the machine.
        std::dynamic_pointer_cast<platform::sim::RecordingWorkspace>(services.workspace)
            ->setRunningApplications({{"com.vantelo.zelkram", "ZelkRAM", 2}});
        platform::installServices(services);
        folder = zelk::test::makeTempFolder("bus");
        bus = ZelkSuiteCommandBus::create(folder);
    }
    // Runs after a skipped test too, and keeps the native services from reaching later tests in
    // this program.
    void TearDown() override { zelk::test::reinstallServices(); }

    std::filesystem::path folder;
    std::shared_ptr<ZelkSuiteCommandBus> bus;
};

TEST_F(SuiteBusTest, ACommandSentIsReceivedOnceOnTheOtherMembersMainThread) {
    Peer listener({"listen", folder.string(), "3"});
    ASSERT_EQ(listener.line(), "listening");
    std::this_thread::sleep_for(500ms); // past its start-up sweep
    ASSERT_TRUE(bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM, {},
                          {}, "once"));
    // The peer listens for 3 seconds and rest() reads until it exits, so a second delivery in that
    // time would add a line.
    EXPECT_EQ(listener.rest(), std::vector<std::string>{"received once main=1"});
}

TEST_F(SuiteBusTest, ACommandLeftBeforeListeningIsTakenAtStart) {
    const ZelkSuiteCommandEnvelope left{zelk::Uuid::random(),
                                        std::chrono::system_clock::now(),
                                        ZelkSuiteApp::zelkKill,
                                        ZelkSuiteApp::zelkRAM,
                                        ZelkSuiteCommandKind::ramOpenDiskLab,
                                        {},
                                        {},
                                        "left"};
    ASSERT_TRUE(bus->enqueue(left));
    Peer listener({"listen", folder.string(), "1.5"});
    // "listening" comes first because the peer prints it before pumping its executor, and the
    // handler runs from there.
    EXPECT_EQ(listener.rest(), (std::vector<std::string>{"listening", "received left main=1"}));
    EXPECT_FALSE(std::filesystem::exists(bus->mailboxPath(ZelkSuiteApp::zelkRAM)));
}

TEST_F(SuiteBusTest, TenConcurrentSendersAndTwoListenersTakeNothingTwice) {
    // The listeners run until told to stop, however long a loaded machine takes to deliver.
    const auto stop = folder / "stop-listening";
    // The 120 seconds are only an upper bound; the stop file normally ends both listeners.
    Peer first({"listen", folder.string(), "120", stop.string()});
    Peer second({"listen", folder.string(), "120", stop.string()});
    ASSERT_EQ(first.line(), "listening");
    ASSERT_EQ(second.line(), "listening");
    std::this_thread::sleep_for(500ms);

    std::set<std::string> sent;
    {
        std::vector<std::unique_ptr<Peer>> senders;
        // Tags s0 to s9 with 8 commands each give the payloads s0-0 to s9-7, 80 in all. All
        // senders are started before any is read, so they overlap.
        for (int i = 0; i < 10; ++i)
            senders.push_back(std::make_unique<Peer>(
                std::vector<std::string>{"send", folder.string(), "8", "s" + std::to_string(i)}));
        for (auto& sender : senders)
            for (const auto& line : sender->rest())
                sent.insert(line.substr(5));
    }
    // A peer prints "sent" only for a send that succeeded, and the set drops duplicates, so 80
    // means that every send worked under its own payload.
    ASSERT_EQ(sent.size(), 80u);

    // Whatever was not taken was replaced by a later command: the mailbox empties, and no claimed
    // copy is left behind.
    const auto settled = [&] {
        return !std::filesystem::exists(bus->mailboxPath(ZelkSuiteApp::zelkRAM)) &&
               std::filesystem::is_empty(bus->commandsDirectory());
    };
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         !settled() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(settled()) << "a command waits in the mailbox, or a claimed copy was left behind";
    // Creates the empty stop file. It comes after the wait, as listeners stopped earlier could
    // leave a command untaken.
    std::ofstream{stop};

    std::map<std::string, int> taken;
    for (auto* listener : {&first, &second})
        for (const auto& line : listener->rest()) {
            ASSERT_EQ(line.rfind("received ", 0), 0u) << line;
            // Cuts the 9 characters of "received " and the 7 of " main=1": "received s3-7 main=1"
            // leaves "s3-7".
            ++taken[line.substr(9, line.size() - 9 - 7)];
        }
    // The count is not compared with 80, because a command still waiting may be replaced by a
    // later one.
    EXPECT_FALSE(taken.empty());
    for (const auto& [payload, count] : taken) {
        EXPECT_EQ(count, 1) << payload << " taken twice";
        EXPECT_TRUE(sent.contains(payload)) << payload;
    }
}

TEST_F(SuiteBusTest, ATelemetryPublicationRingsThePeerWhichReadsTheFreshRecord) {
    Peer watcher({"watch", folder.string(), "2"});
    ASSERT_EQ(watcher.line(), "watching");
    ZelkRAMLiveStatus status;
    status.timestamp = std::chrono::system_clock::now();
    // The watcher prints this pid back, which shows that it read the record written here.
    status.senderPID = ::getpid();
    status.physicalUsedBytes = 123456789;
    status.pressureLevel = "normal";
    ZelkSuiteTelemetryBus(folder).publishRAMStatus(status, true);
    EXPECT_EQ(watcher.line(), "ram 123456789 " + std::to_string(::getpid()));
    ZelkSuiteTelemetryBus(folder).publishRAMStatus(status, false);
    // Reading until the 2-second watch is over gives an unwanted ring time to appear.
    EXPECT_TRUE(watcher.rest().empty()) << "a publication without notifying rings nobody";
}
} // namespace
