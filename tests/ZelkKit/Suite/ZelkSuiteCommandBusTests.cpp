/*
 * Exercises the bus that passes commands between suite members. A send puts an envelope into the
 * target's mailbox file and then either posts a notification to a running target or starts a
 * stopped one. The receiver takes the envelope out of the file, on a ring or in a sweep shortly
 * after it begins listening. Each mailbox holds one command, and age and target are checked on
 * reading. The tests share the simulated services and a temporary folder, and watch the files,
 * posts and launches that result.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Suite/ZelkSuiteCommandBus.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using namespace suite_test;
using namespace std::chrono_literals;

// Services are reinstalled before the bus is made, and each test's bus works in a temporary folder
// instead of the default application support one.
class SuiteCommandBusTest : public testing::Test {
protected:
    void SetUp() override {
        zelk::test::reinstallServices();
        base = zelk::test::makeTempFolder("suite");
        bus = ZelkSuiteCommandBus::create(base);
    }
    // Decides which way a send goes: with zelkRAM in the running list it is rung, without it the
    // bus has to start it.
    void runRAM() { workspace()->setRunningApplications({{"com.vantelo.zelkram", "ZelkRAM", 501}}); }
    // Builds a command with no target PID, target name or payload. The id is random, so two
    // envelopes made with the same arguments still compare unequal.
    ZelkSuiteCommandEnvelope envelope(zelk::SystemTime when, ZelkSuiteApp target = ZelkSuiteApp::zelkRAM) {
        return {zelk::Uuid::random(),
                when,
                ZelkSuiteApp::zelkKill,
                target,
                ZelkSuiteCommandKind::ramThawAll,
                {},
                {},
                {}};
    }
    bool mailboxExists(ZelkSuiteApp app) { return std::filesystem::exists(bus->mailboxPath(app)); }

    std::filesystem::path base;
    std::shared_ptr<ZelkSuiteCommandBus> bus;
};

TEST_F(SuiteCommandBusTest, NamesAndFolders) {
    EXPECT_EQ(bus->commandsDirectory(), base / "Commands");
    EXPECT_EQ(bus->mailboxPath(ZelkSuiteApp::zelkRAM), base / "Commands" / "zelkram-cmd.json");
    EXPECT_EQ(ZelkSuiteCommandBus::notificationName(ZelkSuiteApp::zelkRAM),
              "com.vantelo.suite.command.zelkram");
    // Without a folder argument the bus settles below the user's application support folder.
    EXPECT_EQ(ZelkSuiteCommandBus::create()->commandsDirectory(),
              platform::services().folders->applicationSupport() / "Vantelo/SuiteTelemetry/Commands");
    EXPECT_FALSE(std::filesystem::exists(base / "Commands")) << "making a bus creates nothing";
}

TEST_F(SuiteCommandBusTest, SendToARunningTargetWritesRingsAndOptionallyActivates) {
    runRAM();
    // PID 1 is refused for a freeze while PID 2 below is accepted. The refusal comes before any
    // side effect: no mailbox is written and no ring is posted.
    EXPECT_FALSE(
        bus->send(ZelkSuiteCommandKind::ramFreezePID, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM, 1));
    EXPECT_FALSE(mailboxExists(ZelkSuiteApp::zelkRAM));
    EXPECT_TRUE(notifications()->posts().empty());

    EXPECT_TRUE(
        bus->send(ZelkSuiteCommandKind::ramFreezePID, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM, 2));
    EXPECT_EQ(notifications()->posts(), std::vector<std::string>{"com.vantelo.suite.command.zelkram"});
    EXPECT_TRUE(workspace()->actions().empty());
    // The last argument is the greatest accepted age in seconds. Peeking leaves the command in the
    // mailbox, which is why the next send finds one to replace.
    const auto pending = bus->peekPendingCommand(ZelkSuiteApp::zelkRAM, manualClock()->wallNow(), 25);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->kind, ZelkSuiteCommandKind::ramFreezePID);
    EXPECT_EQ(pending->targetPID, 2);
    EXPECT_EQ(pending->sourceApp, ZelkSuiteApp::zelkKill);

    struct stat info {};
    // Commands are private to the user: the file is readable and writable by its owner only, and
    // the folder is closed to everyone else. The mask 0777 drops the file type bits that st_mode
    // also carries.
    ASSERT_EQ(::stat(bus->mailboxPath(ZelkSuiteApp::zelkRAM).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(bus->commandsDirectory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Of the two closing flags, the first allows starting a stopped target and the second brings
    // the target to the front. The target is running here, so only the second has a visible
    // effect.
    EXPECT_TRUE(bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM, {},
                          {}, {}, true, true));
    EXPECT_EQ(workspace()->actions(), std::vector<std::string>{"activate com.vantelo.zelkram"});
    EXPECT_EQ(bus->peekPendingCommand(ZelkSuiteApp::zelkRAM, manualClock()->wallNow(), 25)->kind,
              ZelkSuiteCommandKind::ramThawAll)
        << "a newer command replaces one not yet taken";
}

TEST_F(SuiteCommandBusTest, SendToAStoppedTargetStartsItOnlyWhenAllowedAndInstalled) {
    // The first send is not allowed to start the target; the second is, by default, but finds no
    // installed entry. Both fail without leaving a mailbox, so a refused command cannot surface
    // when the member starts later.
    EXPECT_FALSE(bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM,
                           {}, {}, {}, false));
    EXPECT_FALSE(bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM));
    EXPECT_FALSE(mailboxExists(ZelkSuiteApp::zelkRAM));

    desktop()->install("com.vantelo.zelkram.desktop", "/apps/ram.desktop");
    EXPECT_TRUE(bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM));
    EXPECT_TRUE(mailboxExists(ZelkSuiteApp::zelkRAM));
    EXPECT_TRUE(notifications()->posts().empty()) << "the started member finds the command at its start";
    // By default a started member stays in the background, so the record lacks the word activate
    // that the next send adds.
    EXPECT_EQ(desktop()->launches(), std::vector<std::string>{"launch /apps/ram.desktop"});

    EXPECT_TRUE(bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM, {},
                          {}, {}, true, true));
    EXPECT_EQ(desktop()->launches().back(), "launch /apps/ram.desktop activate");

    desktop()->setLaunchFails(true);
    EXPECT_FALSE(bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM));
}

TEST_F(SuiteCommandBusTest, ReadingAMailboxChecksTargetAndAge) {
    const auto now = at("2026-03-01T09:30:00Z");
    // Addressed to another member: peek keeps it, consume removes it; neither returns it.
    ASSERT_TRUE(zelk::files::createDirectories(bus->commandsDirectory()));
    // Written by hand because enqueue files an envelope under its own target: this one would land
    // in zelkKill's mailbox and the mismatch could not arise.
    ASSERT_TRUE(zelk::files::writeAtomically(bus->mailboxPath(ZelkSuiteApp::zelkRAM),
                                             *envelope(now, ZelkSuiteApp::zelkKill).toJSON()));
    EXPECT_FALSE(bus->peekPendingCommand(ZelkSuiteApp::zelkRAM, now, 25));
    EXPECT_TRUE(mailboxExists(ZelkSuiteApp::zelkRAM));
    EXPECT_FALSE(bus->consumePendingCommand(ZelkSuiteApp::zelkRAM, now, 25));
    EXPECT_FALSE(mailboxExists(ZelkSuiteApp::zelkRAM));

    // 30 seconds is over the limit of 25, so the command is not returned, yet it is removed and
    // cannot block the mailbox.
    ASSERT_TRUE(bus->enqueue(envelope(now - 30s)));
    EXPECT_FALSE(bus->consumePendingCommand(ZelkSuiteApp::zelkRAM, now, 25));
    EXPECT_FALSE(mailboxExists(ZelkSuiteApp::zelkRAM));

    // A timestamp 20 seconds ahead is accepted, which tolerates a sender's clock running somewhat
    // fast.
    const auto future = envelope(now + 20s);
    ASSERT_TRUE(bus->enqueue(future));
    EXPECT_EQ(bus->consumePendingCommand(ZelkSuiteApp::zelkRAM, now, 25), future);
    EXPECT_FALSE(bus->consumePendingCommand(ZelkSuiteApp::zelkRAM, now, 25)) << "taken once";

    // Sends to two targets leave two mailboxes; no claim files are left behind.
    ASSERT_TRUE(bus->enqueue(envelope(now)));
    ASSERT_TRUE(bus->enqueue(envelope(now, ZelkSuiteApp::zelkPulse)));
    EXPECT_TRUE(bus->consumePendingCommand(ZelkSuiteApp::zelkPulse, now, 25));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bus->commandsDirectory()))
        names.push_back(entry.path().filename().string());
    // The zelkPulse mailbox went when it was consumed; the untouched zelkRAM one has to be the
    // only name left in the folder.
    EXPECT_EQ(names, std::vector<std::string>{"zelkram-cmd.json"});
}

TEST_F(SuiteCommandBusTest, AMailboxThatIsNotAPlainFileOfTheUserIsNoCommand) {
    const auto now = at("2026-03-01T09:30:00Z");
    ASSERT_TRUE(zelk::files::createDirectories(bus->commandsDirectory()));
    // The envelope behind the link is current and addressed to zelkRAM, so the link itself is the
    // only reason left to refuse it.
    const auto real = base / "elsewhere.json";
    { std::ofstream(real) << *envelope(now).toJSON(); }
    std::filesystem::create_symlink(real, bus->mailboxPath(ZelkSuiteApp::zelkRAM));
    EXPECT_FALSE(bus->peekPendingCommand(ZelkSuiteApp::zelkRAM, now, 25));
    EXPECT_FALSE(bus->consumePendingCommand(ZelkSuiteApp::zelkRAM, now, 25));
    EXPECT_TRUE(std::filesystem::exists(real)) << "the link's target is left alone";

    // The temporary stream is destroyed at the end of this statement, so all 2 MiB are in the file
    // before the peek looks at it.
    std::ofstream(bus->mailboxPath(ZelkSuiteApp::zelkRAM)) << std::string(2 * 1024 * 1024, ' ');
    EXPECT_FALSE(bus->peekPendingCommand(ZelkSuiteApp::zelkRAM, now, 25)) << "over the size cap";
}

TEST_F(SuiteCommandBusTest, ADirectoryAtTheMailboxIsNeitherTakenNorMoved) {
    const auto now = at("2026-03-01T09:30:00Z");
    const auto mailbox = bus->mailboxPath(ZelkSuiteApp::zelkRAM);
    // Creates a directory at the mailbox's own path, and the commands folder above it on the way.
    ASSERT_TRUE(zelk::files::createDirectories(mailbox));
    EXPECT_FALSE(bus->consumePendingCommand(ZelkSuiteApp::zelkRAM, now, 25));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bus->commandsDirectory()))
        names.push_back(entry.path().filename().string());
    // The single unchanged name shows that the directory was not renamed to a claim, which would
    // have made it vanish from the mailbox path.
    EXPECT_EQ(names, std::vector<std::string>{"zelkram-cmd.json"});
    EXPECT_TRUE(std::filesystem::is_directory(mailbox));
}

TEST_F(SuiteCommandBusTest, WhatKilledWritersAndListenersLeftIsSweptOnceAbandoned) {
    const auto now = at("2026-03-01T09:30:00Z");
    const auto folder = bus->commandsDirectory();
    ASSERT_TRUE(zelk::files::createDirectories(folder));
    // A process that has ended, for the name of a listener that died holding its claim.
    const pid_t ended = ::fork();
    // The child leaves through _exit so that it neither runs the test program's exit handlers nor
    // flushes output buffers copied from the parent.
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    // Reaping is needed, not just tidy: until it is waited for, an ended child stays in the
    // process table as a zombie and its PID still looks taken.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const auto aged = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    const std::string self = std::to_string(::getpid());
    // A leftover with aged set gets a modification time ten minutes back, and swept is the
    // expected outcome. Temporaries are judged by age, since their names carry no PID. A claim
    // names its owner, so a fresh one goes at once when that process has ended and stays while it
    // lives. Files of another mailbox stay even when their owner is dead.
    struct Leftover {
        std::string name;
        bool aged;
        bool swept;
    } leftovers[] = {
        {".zelkram-cmd.json.zelk-tmp-k3Xq9Z", true, true},   // a writer's temporary, ten minutes old
        {".zelkram-cmd.json.zelk-tmp-a1B2c3", false, false}, // a write that may still be going on
        {".zelkram-cmd.json.claim-" + std::to_string(ended) + "-1-ABCDEF01", false, true},
        {".zelkram-cmd.json.claim-" + self + "-999-ABCDEF02", false, false}, // this process, just now
        {".zelkkill-cmd.json.claim-" + std::to_string(ended) + "-1-ABCDEF03", false,
         false}, // another mailbox
    };
    for (const auto& leftover : leftovers) {
        { std::ofstream(folder / leftover.name) << "{"; }
        // The time is set after the file has been written and closed, because writing would move
        // it to the present again.
        if (leftover.aged)
            std::filesystem::last_write_time(folder / leftover.name, aged);
    }
    // One ordinary command goes through the zelkRAM mailbox; afterwards the leftovers that belong
    // to it must be gone, and the command must still arrive despite them.
    ASSERT_TRUE(bus->enqueue(envelope(now)));
    EXPECT_TRUE(bus->consumePendingCommand(ZelkSuiteApp::zelkRAM, now, 25));
    for (const auto& leftover : leftovers)
        EXPECT_EQ(std::filesystem::exists(folder / leftover.name), !leftover.swept) << leftover.name;
}

TEST_F(SuiteCommandBusTest, ListenerTakesRingsOnTheMainExecutorAndSweepsAtStart) {
    auto exec = executor();
    // Set before the envelope is made, because its timestamp is reckoned back from this clock.
    manualClock()->setWallNow(at("2026-03-01T09:30:00Z"));
    // A command left 10 seconds before the member listened is taken by the start-up sweep.
    ASSERT_TRUE(bus->enqueue(envelope(manualClock()->wallNow() - 10s)));
    std::vector<ZelkSuiteCommandEnvelope> received;
    std::vector<bool> onMain;
    // The handler refers to received, onMain and exec by reference, so it must not be called after
    // they go out of scope.
    const auto token = bus->startListening(ZelkSuiteApp::zelkRAM, [&](const ZelkSuiteCommandEnvelope& e) {
        received.push_back(e);
        onMain.push_back(exec->isMainThread());
    });
    EXPECT_NE(token, 0u);
    // The sweep is due 350 ms after listening starts: nothing has arrived after 349 ms, and one
    // more millisecond brings the command.
    exec->advance(349ms);
    EXPECT_TRUE(received.empty());
    exec->advance(1ms);
    ASSERT_EQ(received.size(), 1u);

    // A ring is handled on the main executor, once, even when it rings twice.
    runRAM();
    // This send posts one ring and the next line a second, for a single command. The first handler
    // run empties the mailbox and the second finds nothing, so received grows from 1 to 2 and not
    // to 3.
    ASSERT_TRUE(
        bus->send(ZelkSuiteCommandKind::ramOpenDiskLab, ZelkSuiteApp::zelkPulse, ZelkSuiteApp::zelkRAM));
    notifications()->post(ZelkSuiteCommandBus::notificationName(ZelkSuiteApp::zelkRAM), std::nullopt);
    EXPECT_EQ(received.size(), 1u) << "not before the main executor runs";
    exec->runPending();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].kind, ZelkSuiteCommandKind::ramOpenDiskLab);
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));

    // Another member's doorbell, or a ring with an empty mailbox, calls nothing.
    notifications()->post(ZelkSuiteCommandBus::notificationName(ZelkSuiteApp::zelkKill), std::nullopt);
    notifications()->post(ZelkSuiteCommandBus::notificationName(ZelkSuiteApp::zelkRAM), std::nullopt);
    exec->runPending();
    EXPECT_EQ(received.size(), 2u);

    // Once the bus is gone, rings do nothing.
    ASSERT_TRUE(bus->enqueue(envelope(manualClock()->wallNow())));
    bus.reset();
    notifications()->post(ZelkSuiteCommandBus::notificationName(ZelkSuiteApp::zelkRAM), std::nullopt);
    exec->runPending();
    EXPECT_EQ(received.size(), 2u);
    // The bus is gone, so the observer is removed through the notification service itself, using
    // the token startListening returned.
    platform::services().distributedNotifications->removeObserver(token);
}

TEST_F(SuiteCommandBusTest, TheStartUpSweepIgnoresACommandOlderThanTheListenerAge) {
    manualClock()->setWallNow(at("2026-03-01T09:30:00Z"));
    ASSERT_TRUE(bus->enqueue(envelope(manualClock()->wallNow() - 30s)));
    int calls = 0;
    bus->startListening(ZelkSuiteApp::zelkRAM, [&](const auto&) { ++calls; });
    // One second is well past the 350 ms delay, so the sweep has run by now and zero calls means
    // that it turned the command down.
    executor()->advance(1s);
    EXPECT_EQ(calls, 0);
    // The stale command is discarded, not left for a later sweep or ring to find.
    EXPECT_FALSE(mailboxExists(ZelkSuiteApp::zelkRAM));
}
} // namespace
