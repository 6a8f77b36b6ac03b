/*
 * Collapses a burst of display-change callbacks into one handler call, made once the burst has
 * been quiet for the debounce time. A raw callback arrives on the platform's thread, records its
 * event under the lock and posts to the main executor; the posted task starts a timer, and the
 * timer's task hands the event to the handler. Each stage carries the generation number it was
 * born with and gives up when a newer callback or stop() has raised it. The shared State outlives
 * the monitor for as long as a running task holds it.
 */
#include "ZelkDisplayApp/Services/DisplayReconfigurationMonitor.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"
#include "platform/Services.hpp"

namespace {

// The longest long long, -9223372036854775808, takes 20 characters, so 24 always suffice and the
// error code needs no check. to_chars writes no terminating zero, hence the string is built from
// the pointer range.
std::string decimal(long long value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, end};
}

// One digit after the point, whatever the process locale says.
std::string seconds(double value) {
    return zelk::fixedDecimal(value, 1) + "s";
}

// Rounded, not truncated: 0.7 s is 0.69999… s as a double. Out-of-range values are clamped so the
// conversion to whole nanoseconds cannot overflow.
platform::Duration debounceDelay(double seconds) {
    // A day is 8.64e13 ns, far inside 64 bits: a setting of 100000 s waits 86400 s.
    constexpr double longest = 24 * 3600;
    if (!(seconds > 0))
        return platform::Duration::zero(); // also NaN
    return std::chrono::round<platform::Duration>(std::chrono::duration<double>(std::min(seconds, longest)));
}

} // namespace

// Everything the platform callback and the debounce task may touch after the monitor is gone.
struct DisplayReconfigurationMonitor::State {
    State(double debounce, std::shared_ptr<platform::DisplayReconfigurationSource> source,
          std::shared_ptr<platform::MainExecutor> executor)
        : logger(ZelkAppLogger::shared("ZelkDisplay")), debounceSeconds(debounce), source(std::move(source)),
          executor(std::move(executor)) {}

    std::mutex lock; // guards every field below the constants; nothing is called under it
    ZelkAppLogger& logger;
    const double debounceSeconds;
    const std::shared_ptr<platform::DisplayReconfigurationSource> source;
    const std::shared_ptr<platform::MainExecutor> executor;

    // Set before the source is asked to register and cleared again if that fails, so it also
    // covers a registration in progress.
    bool isRegistered = false;
    std::uint64_t registrationToken = 0;
    platform::TaskHandle pendingDebounceTask;
    // Each callback starts a new generation; a debounce task of an older one does nothing, even
    // when it was already running as it was cancelled.
    std::uint64_t generation = 0;
    // Overwritten by each callback and emptied on delivery: a burst reports the display and flags
    // of its last callback only.
    std::optional<DisplayReconfigurationEvent> latestEvent;
    // Remembers a mutation seen earlier in the burst. If the first callback is a mutation and the
    // second is not, the delivered event has the second's flags but isTopologyMutation true.
    bool accumulatedTopologyMutation = false;
    Handler onReconfiguration;
};

std::shared_ptr<DisplayReconfigurationMonitor> DisplayReconfigurationMonitor::create(double debounceSeconds) {
    const auto& services = platform::services();
    return create(debounceSeconds, services.displayReconfiguration, services.mainExecutor);
}

// Either pointer may be null. Without a source start() logs a failure; without an executor
// callbacks are logged and recorded but never delivered.
std::shared_ptr<DisplayReconfigurationMonitor>
DisplayReconfigurationMonitor::create(double debounceSeconds,
                                      std::shared_ptr<platform::DisplayReconfigurationSource> source,
                                      std::shared_ptr<platform::MainExecutor> executor) {
    return std::shared_ptr<DisplayReconfigurationMonitor>(
        new DisplayReconfigurationMonitor(debounceSeconds, std::move(source), std::move(executor)));
}

DisplayReconfigurationMonitor::DisplayReconfigurationMonitor(
    double debounceSeconds, std::shared_ptr<platform::DisplayReconfigurationSource> source,
    std::shared_ptr<platform::MainExecutor> executor)
    : state_(std::make_shared<State>(debounceSeconds, std::move(source), std::move(executor))) {}

DisplayReconfigurationMonitor::~DisplayReconfigurationMonitor() {
    stop();
}

// Calling this while registered only swaps the handler; a debounce already running then delivers
// to the new one. After a failed registration the handler stays, and a later call tries again.
void DisplayReconfigurationMonitor::start(Handler onReconfiguration) {
    auto& state = *state_;
    {
        std::lock_guard guard(state.lock);
        state.onReconfiguration = std::move(onReconfiguration);
        if (state.isRegistered)
            return;
        state.isRegistered = true;
    }
    // Starts as a failure so that a missing source takes the error branch below.
    platform::DisplayReconfigurationSource::Registration registration{platform::kDisplayFailure, 0};
    if (state.source) {
        // State owns the source, so a strong pointer in the callback would form a cycle if the
        // source stores it.
        std::weak_ptr<State> weak = state_;
        registration =
            state.source->registerCallback([weak](platform::DisplayID display, std::uint32_t flags) {
                if (auto alive = weak.lock())
                    handleRawCallback(alive, display, flags);
            });
    }
    if (registration.status == platform::kDisplaySuccess) {
        {
            std::lock_guard guard(state.lock);
            state.registrationToken = registration.token;
        }
        state.logger.log(ZelkLogLevel::info, "topology",
                         "Registered for RandR screen changes (debounce=" +
                             seconds(state.debounceSeconds) + ")");
    } else {
        {
            std::lock_guard guard(state.lock);
            state.isRegistered = false;
        }
        state.logger.log(ZelkLogLevel::error, "topology",
                         "Failed to register for RandR screen changes (error=" +
                             decimal(registration.status) + ")");
    }
}

// Can be called repeatedly, and the destructor relies on that: without a registration it only
// drops the timer and the handler.
void DisplayReconfigurationMonitor::stop() {
    auto& state = *state_;
    bool wasRegistered = false;
    std::uint64_t token = 0;
    {
        std::lock_guard guard(state.lock);
        state.pendingDebounceTask.cancel();
        state.pendingDebounceTask = {};
        // Cancelling cannot reach a task that is posted but has not yet scheduled its timer; the
        // new generation turns that one away too.
        ++state.generation;
        state.onReconfiguration = nullptr;
        wasRegistered = state.isRegistered;
        token = state.registrationToken;
        state.isRegistered = false;
        state.registrationToken = 0;
    }
    if (!wasRegistered)
        return;
    // Called after the lock is released, since a callback running at this moment may need the lock
    // to finish.
    if (state.source)
        state.source->removeCallback(token);
    state.logger.log(ZelkLogLevel::debug, "topology",
                     "Unregistered from RandR screen changes");
}

void DisplayReconfigurationMonitor::handleRawCallback(const std::shared_ptr<State>& state,
                                                      std::uint32_t displayID, std::uint32_t flags) {
    if (flags & platform::DisplayChangeFlags::beginConfiguration)
        return; // only announces a change
    const auto description = describeFlags(flags);
    const bool isMutation = (flags & topologyMutationMask) != 0;
    state->logger.log(ZelkLogLevel::debug, "topology",
                      "RandR screen change display=#" + decimal(displayID) + " flags=[" + description +
                          "] topologyMutation=" + (isMutation ? "true" : "false"));

    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state->lock);
        state->latestEvent = DisplayReconfigurationEvent{displayID, flags, isMutation, description};
        if (isMutation)
            state->accumulatedTopologyMutation = true;
        // Taken in the same locked section as the event, so the highest generation always belongs
        // to the latest event.
        generation = ++state->generation;
    }
    if (!state->executor)
        return;
    // This runs on the platform's thread, where only post() may be called: the debounce is
    // (re)scheduled by the posted task, on the main thread.
    std::weak_ptr<State> weak = state;
    state->executor->post([weak, generation] {
        if (auto alive = weak.lock())
            scheduleDelivery(alive, generation);
    });
}

void DisplayReconfigurationMonitor::scheduleDelivery(const std::shared_ptr<State>& state,
                                                     std::uint64_t generation) {
    std::lock_guard guard(state->lock);
    if (generation != state->generation)
        return; // a later callback posted its own task, or stop() ended the burst
    state->pendingDebounceTask.cancel();
    std::weak_ptr<State> weak = state;
    const auto delay = debounceDelay(state->debounceSeconds);
    // Each surviving callback restarts the full delay. With 0.5 s and callbacks at 0, 0.3 and 0.6
    // s, delivery comes at about 1.1 s; callbacks that keep arriving faster than the delay keep
    // postponing it.
    state->pendingDebounceTask = state->executor->after(delay, [weak, generation] {
        if (auto alive = weak.lock())
            deliver(alive, generation);
    });
}

void DisplayReconfigurationMonitor::deliver(const std::shared_ptr<State>& state, std::uint64_t generation) {
    std::optional<DisplayReconfigurationEvent> event;
    Handler handler;
    {
        std::lock_guard guard(state->lock);
        if (generation != state->generation)
            return; // a later callback or stop() superseded it
        if (!state->latestEvent || !state->onReconfiguration)
            return; // the event waits
        event = *state->latestEvent;
        event->isTopologyMutation =
            state->accumulatedTopologyMutation || state->latestEvent->isTopologyMutation;
        // Copied so the call happens without the lock: the mutex is not recursive, and a handler
        // that calls start() or stop() would otherwise deadlock.
        handler = state->onReconfiguration;
        state->latestEvent.reset();
        state->accumulatedTopologyMutation = false;
    }
    // This task already runs on the main thread.
    handler(*event);
}

// Names appear in table order, joined by commas: moved with setMode gives "moved,setMode". Bits
// without a name are dropped when a named one is present; if none is, the whole value is shown, so
// 0 gives "raw(0)".
std::string DisplayReconfigurationMonitor::describeFlags(std::uint32_t flags) {
    namespace F = platform::DisplayChangeFlags;
    static constexpr std::pair<std::uint32_t, const char*> names[] = {
        {F::add, "add"},           {F::remove, "remove"},
        {F::enabled, "enabled"},   {F::disabled, "disabled"},
        {F::moved, "moved"},       {F::setMain, "setMain"},
        {F::setMode, "setMode"},   {F::mirror, "mirror"},
        {F::unMirror, "unMirror"}, {F::desktopShapeChanged, "desktopShape"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(flags & bit))
            continue;
        if (!text.empty())
            text += ",";
        text += name;
    }
    if (text.empty())
        text = "raw(" + decimal(flags) + ")";
    return text;
}
