/*
 * Passes commands between programs through one file per receiving app, with a notification used
 * only as a wake-up. On the sending side, send checks the target, enqueue writes the envelope, and
 * a ring or a launch follows. On the receiving side, a ring or the start-up sweep leads to the
 * main executor, where takeAndHandle consumes the mailbox and calls the handler. The file carries
 * all the data, so it has to be written before the ring, and a ring that finds no file does
 * nothing.
 */
#include "ZelkKit/Suite/ZelkSuiteCommandBus.hpp"

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"
#include "ZelkKit/Suite/ZelkSuiteFiles.hpp"
#include "platform/Services.hpp"

namespace {

std::filesystem::path defaultSuiteFolder() {
    return platform::services().folders->applicationSupport() / "Vantelo" / "SuiteTelemetry";
}

std::string mailboxName(ZelkSuiteApp app) {
    return lowercaseName(app) + "-cmd.json";
}

// The common filter of peeking and consuming. Missing bytes, undecodable text, another addressee
// and a stamp outside the age window all give the same nullopt, so a caller cannot tell them
// apart.
std::optional<ZelkSuiteCommandEnvelope> acceptable(const std::optional<std::string>& bytes, ZelkSuiteApp app,
                                                   zelk::SystemTime now, double maxAgeSeconds) {
    if (!bytes)
        return std::nullopt;
    auto envelope = ZelkSuiteCommandEnvelope::fromJSON(*bytes);
    if (!envelope || envelope->targetApp != app)
        return std::nullopt;
    if (!zelk::suite::isWithinAge(envelope->timestamp, now, maxAgeSeconds))
        return std::nullopt;
    return envelope;
}

} // namespace

ZelkSuiteCommandBus::ZelkSuiteCommandBus(std::filesystem::path commandsDirectory)
    : commandsDirectory_(std::move(commandsDirectory)) {}

std::shared_ptr<ZelkSuiteCommandBus> ZelkSuiteCommandBus::shared() {
    static const auto bus = create();
    return bus;
}

std::shared_ptr<ZelkSuiteCommandBus>
ZelkSuiteCommandBus::create(std::optional<std::filesystem::path> baseDirectory) {
    auto base = baseDirectory ? *baseDirectory : defaultSuiteFolder();
    // The constructor is private, which rules out std::make_shared. The bus must be owned by a
    // shared_ptr because startListening calls weak_from_this.
    return std::shared_ptr<ZelkSuiteCommandBus>(new ZelkSuiteCommandBus(base / "Commands"));
}

std::filesystem::path ZelkSuiteCommandBus::mailboxPath(ZelkSuiteApp app) const {
    return commandsDirectory_ / mailboxName(app);
}

std::string ZelkSuiteCommandBus::notificationName(ZelkSuiteApp app) {
    return "com.vantelo.suite.command." + lowercaseName(app);
}

bool ZelkSuiteCommandBus::send(ZelkSuiteCommandKind kind, ZelkSuiteApp from, ZelkSuiteApp to,
                               std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                               std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront) {
    // Refused before anything is written: 1, 0 and negative identifiers fail, 2 passes, and giving
    // none is fine.
    if (targetPID && *targetPID < 2)
        return false;
    // Asked once, so the check here and the later choice between ringing and starting rest on the
    // same answer.
    const bool running = isRunning(to);
    if (!running && !(launchIfNeeded && isInstalled(to)))
        return false;

    const auto& services = platform::services();
    // Positional, so the values must follow the order of the envelope's fields; from and to have
    // the same type and would swap unnoticed.
    const ZelkSuiteCommandEnvelope envelope{
        zelk::Uuid::random(),  services.clock->wallNow(), from, to, kind, targetPID,
        std::move(targetName), std::move(payload)};
    if (!enqueue(envelope))
        return false;

    if (running) {
        services.distributedNotifications->post(notificationName(to), std::nullopt);
        // The command is already in the mailbox, so the outcome of bringing the target forward
        // does not change the result.
        if (bringToFront)
            launch(to);
        return true;
    }
    // The started member finds the command in its start-up sweep; no doorbell is rung.
    const auto entry = installedURL(to);
    // A failure from here on leaves the command in the mailbox until it is taken or replaced.
    if (!entry)
        return false;
    return services.desktopApplications->launch(*entry, bringToFront);
}

bool ZelkSuiteCommandBus::enqueue(const ZelkSuiteCommandEnvelope& envelope) {
    const auto bytes = envelope.toJSON();
    if (!bytes)
        return false;
    return zelk::suite::writeSharedFile(commandsDirectory_, mailboxName(envelope.targetApp), *bytes);
}

std::optional<ZelkSuiteCommandEnvelope>
ZelkSuiteCommandBus::peekPendingCommand(ZelkSuiteApp app, zelk::SystemTime now, double maxAgeSeconds) const {
    return acceptable(zelk::suite::readSharedFile(mailboxPath(app)), app, now, maxAgeSeconds);
}

std::optional<ZelkSuiteCommandEnvelope>
ZelkSuiteCommandBus::consumePendingCommand(ZelkSuiteApp app, zelk::SystemTime now, double maxAgeSeconds) {
    const auto claimed = zelk::suite::claimSharedFile(mailboxPath(app));
    if (!claimed)
        return std::nullopt;
    const auto bytes = zelk::suite::readSharedFile(*claimed);
    // Removed before the content is judged, so a stale or misaddressed command is gone too and
    // cannot turn up again at the next ring.
    zelk::suite::removeSharedFile(*claimed);
    return acceptable(bytes, app, now, maxAgeSeconds);
}

void ZelkSuiteCommandBus::takeAndHandle(ZelkSuiteApp app, const Handler& handler) {
    // The time is the one when the task runs, not when the ring arrived.
    const auto now = platform::services().clock->wallNow();
    if (auto envelope = consumePendingCommand(app, now, listenerMaxAgeSeconds))
        handler(*envelope);
}

std::uint64_t ZelkSuiteCommandBus::startListening(ZelkSuiteApp app, Handler handler) {
    const auto& services = platform::services();
    auto executor = services.mainExecutor;
    // Weak, so neither the observer nor the pending sweep keeps the bus alive.
    std::weak_ptr<ZelkSuiteCommandBus> weak = weak_from_this();
    auto shared = std::make_shared<Handler>(std::move(handler));

    const auto token = services.distributedNotifications->addObserver(
        notificationName(app), [weak, executor, app, shared](const std::optional<std::string>&) {
            // Only saves a useless post. The bus can still go away before the task runs, so the
            // lock inside the task decides.
            if (weak.expired())
                return;
            executor->post([weak, app, shared] {
                if (auto bus = weak.lock())
                    bus->takeAndHandle(app, *shared);
            });
        });
    // Removing the observer does not cancel this task. If a ring was handled first, the sweep
    // finds no mailbox and does nothing.
    executor->after(startupSweepDelay, [weak, app, shared] {
        if (auto bus = weak.lock())
            bus->takeAndHandle(app, *shared);
    });
    return token;
}
