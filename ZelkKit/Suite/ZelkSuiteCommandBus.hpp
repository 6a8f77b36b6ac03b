#pragma once
// The command bus between the suite's members. There is no server: every member has one mailbox
// file in a folder of the user ("<name>-cmd.json" in Vantelo/SuiteTelemetry/Commands of the
// Application Support folder), and a session-wide notification named after the member
// ("com.vantelo.suite.command.<name>") is its doorbell. A mailbox holds at most one command; a
// newer one replaces an older one that was not taken. There are no replies.
//
// Taking a command first renames the mailbox to a name of the taker's own, so two listeners never
// both run one command and a command written meanwhile waits in a new mailbox.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZelkKit/Suite/ZelkSuiteCommand.hpp"

class ZelkSuiteCommandBus : public std::enable_shared_from_this<ZelkSuiteCommandBus> {
public:
    using Handler = std::function<void(const ZelkSuiteCommandEnvelope&)>;

    // A listener takes no command further than this from its own clock, either way.
    static constexpr double listenerMaxAgeSeconds = 25;
    // A listener looks into its mailbox this long after it starts listening.
    static constexpr std::chrono::milliseconds startupSweepDelay{350};

    // The process-wide bus on the default folder, made once on first use (platform services must
    // be installed by then).
    static std::shared_ptr<ZelkSuiteCommandBus> shared();
    // A bus whose mailboxes lie in `baseDirectory`/Commands, or in the default folder when none is
    // given. Creates no folder.
    static std::shared_ptr<ZelkSuiteCommandBus>
    create(std::optional<std::filesystem::path> baseDirectory = {});

    const std::filesystem::path& commandsDirectory() const { return commandsDirectory_; }
    // The member's mailbox file.
    std::filesystem::path mailboxPath(ZelkSuiteApp app) const;
    // "com.vantelo.suite.command." + the member's lower-case name.
    static std::string notificationName(ZelkSuiteApp app);

    // Writes a new command (fresh id, the current time) into `to`'s mailbox and rings it when it
    // runs (bringing it to the front too when asked); when it does not run, starts it if allowed
    // and installed, to find the command at its start. False when a process identifier below 2 is
    // given, when the target neither runs nor may be started, and when writing or starting fails.
    // Main thread (it may activate the target).
    bool send(ZelkSuiteCommandKind kind, ZelkSuiteApp from, ZelkSuiteApp to,
              std::optional<std::int32_t> targetPID = {}, std::optional<std::string> targetName = {},
              std::optional<std::string> payload = {}, bool launchIfNeeded = true, bool bringToFront = false);
    // Writes the envelope into its target's mailbox; neither rings nor starts anything.
    bool enqueue(const ZelkSuiteCommandEnvelope& envelope);

    // The member's pending command when it decodes, is addressed to the member and is stamped
    // within `maxAgeSeconds` of `now`; the mailbox stays as it is.
    std::optional<ZelkSuiteCommandEnvelope> peekPendingCommand(ZelkSuiteApp app, zelk::SystemTime now,
                                                               double maxAgeSeconds) const;
    // The same, but takes the mailbox away whatever it holds.
    std::optional<ZelkSuiteCommandEnvelope> consumePendingCommand(ZelkSuiteApp app, zelk::SystemTime now,
                                                                  double maxAgeSeconds);

    // Receives `app`'s commands: at each ring, and once `startupSweepDelay` after this call (which
    // picks up a command left before the member listened), takes the mailbox on the main executor
    // and calls `handler` with a command that passes (maximum age `listenerMaxAgeSeconds`). Main
    // thread. Returns the observer token of the distributed notifications; stop with
    // platform::services().distributedNotifications->removeObserver(token). Nothing is called once
    // the bus is gone.
    std::uint64_t startListening(ZelkSuiteApp app, Handler handler);

private:
    explicit ZelkSuiteCommandBus(std::filesystem::path commandsDirectory);
    void takeAndHandle(ZelkSuiteApp app, const Handler& handler);

    std::filesystem::path commandsDirectory_;
};
