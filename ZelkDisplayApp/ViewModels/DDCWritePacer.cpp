/*
 * Sends a write straight through when its monitor is quiet and otherwise parks it in a per-monitor
 * queue that a one-shot timer empties one entry at a time. submit and noteDirectWrite stamp
 * lastWrite, scheduleFlush derives the delay from it, and flush writes the front entry, reports it
 * and arms the next timer. A monitor with pending entries always has a lastWrite, which
 * scheduleFlush relies on.
 */
#include "ZelkDisplayApp/ViewModels/DDCWritePacer.hpp"

#include <map>
#include <utility>
#include <vector>

struct DDCWritePacer::State : std::enable_shared_from_this<DDCWritePacer::State> {
    struct Monitor {
        std::optional<platform::MonotonicTime> lastWrite;
        // Held-back writes in the order their code was first held back; one entry per code.
        std::vector<std::pair<VCPCode, std::uint16_t>> pending;
        platform::TaskHandle flush;
    };

    std::shared_ptr<platform::MainExecutor> executor;
    std::shared_ptr<platform::Clock> clock;
    Writer writer;
    Completion completion;
    platform::Duration spacing{};
    std::map<std::uint32_t, Monitor> monitors;

    platform::MonotonicTime now() const { return clock->monotonicNow(); }

    bool isReady(const Monitor& monitor) const {
        return !monitor.lastWrite || now() - *monitor.lastWrite >= spacing;
    }

    void scheduleFlush(std::uint32_t displayID, Monitor& monitor) {
        // One timer per monitor: a live handle means a flush is already due.
        if (!monitor.flush.isCancelled() || monitor.pending.empty())
            return;
        // With 50 ms spacing and a last write 20 ms ago the wait is 30 ms; after 70 ms it would be
        // -20 ms, which is raised to zero.
        auto wait = spacing - (now() - *monitor.lastWrite);
        if (wait < platform::Duration::zero())
            wait = platform::Duration::zero();
        std::weak_ptr<State> weak = shared_from_this();
        monitor.flush = executor->after(wait, [weak, displayID] {
            if (auto self = weak.lock())
                self->flush(displayID);
        });
    }

    void flush(std::uint32_t displayID) {
        auto it = monitors.find(displayID);
        if (it == monitors.end())
            return;
        auto& monitor = it->second;
        monitor.flush = {};
        if (monitor.pending.empty())
            return;
        // Copied and erased before the calls below, which may change the queue. Taking the front
        // gives codes their turn, so one busy slider cannot starve another.
        const auto [code, raw] = monitor.pending.front();
        monitor.pending.erase(monitor.pending.begin());
        monitor.lastWrite = now();
        const auto result = writer(displayID, code, raw);
        if (!result) {
            // The display is gone: nothing more goes to whatever now sits at its address.
            monitors.erase(displayID);
            return;
        }
        // The completion may submit again; look the monitor up afresh afterwards.
        completion(displayID, code, raw, *result);
        auto again = monitors.find(displayID);
        if (again != monitors.end())
            scheduleFlush(displayID, again->second);
    }
};

DDCWritePacer::DDCWritePacer(std::shared_ptr<platform::MainExecutor> executor,
                             std::shared_ptr<platform::Clock> clock, Writer writer, Completion completion,
                             platform::Duration spacing)
    : state_(std::make_shared<State>()) {
    state_->executor = std::move(executor);
    state_->clock = std::move(clock);
    state_->writer = std::move(writer);
    state_->completion = std::move(completion);
    state_->spacing = spacing;
}

DDCWritePacer::~DDCWritePacer() {
    // Held-back writes are dropped here without a Completion.
    for (auto& entry : state_->monitors)
        entry.second.flush.cancel();
}

std::optional<bool> DDCWritePacer::submit(std::uint32_t displayID, VCPCode code, std::uint16_t raw) {
    auto& monitor = state_->monitors[displayID];
    // Testing the queue first keeps a new value from overtaking held-back ones when the timer is
    // late.
    if (monitor.pending.empty() && state_->isReady(monitor)) {
        monitor.lastWrite = state_->now();
        const auto result = state_->writer(displayID, code, raw);
        // A display that is gone reads as false, since nullopt means held back.
        return result.value_or(false);
    }
    bool replaced = false;
    for (auto& entry : monitor.pending)
        if (entry.first == code) {
            entry.second = raw;
            replaced = true;
        }
    if (!replaced)
        monitor.pending.emplace_back(code, raw);
    state_->scheduleFlush(displayID, monitor);
    return std::nullopt;
}

void DDCWritePacer::noteDirectWrite(std::uint32_t displayID) {
    auto& monitor = state_->monitors[displayID];
    monitor.lastWrite = state_->now();
    if (!monitor.pending.empty()) {
        // The armed timer counts from the older write: due at 50 ms, it must move to 80 after a
        // direct write at 30.
        monitor.flush.cancel();
        monitor.flush = {};
        state_->scheduleFlush(displayID, monitor);
    }
}

std::size_t DDCWritePacer::pendingCount() const {
    std::size_t count = 0;
    for (const auto& entry : state_->monitors)
        count += entry.second.pending.size();
    return count;
}
