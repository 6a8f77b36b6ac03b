#pragma once
// Virtual time for tests: nothing runs until the test advances the clock, and then due work runs
// in order of its due time (posting order for equal times). Waits take microseconds.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Executor.hpp"

namespace platform::sim {

class ManualClock : public Clock {
public:
    explicit ManualClock(WallTime wallStart = WallTime{} + std::chrono::hours(24 * 365 * 55), int localHour = 12);
    MonotonicTime monotonicNow() const override;
    WallTime wallNow() const override;
    int localHour() const override; // as set (12 unless told otherwise)
    void advance(Duration d);       // moves both monotonic and wall time
    void setWallNow(WallTime t);
    void setLocalHour(int hour);

private:
    mutable std::mutex mutex_;
    MonotonicTime monotonic_{};
    WallTime wall_;
    int localHour_;
};

// Records each wait and advances the clock (if given) by it instead of blocking.
class RecordingSleeper : public Sleeper {
public:
    explicit RecordingSleeper(std::shared_ptr<ManualClock> clock = nullptr);
    void sleep(Duration duration) override;
    std::vector<Duration> sleeps() const;
    void clear();

private:
    std::shared_ptr<ManualClock> clock_;
    mutable std::mutex mutex_;
    std::vector<Duration> sleeps_;
};

class ManualExecutor : public MainExecutor {
public:
    explicit ManualExecutor(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());

    void post(std::function<void()> task) override;
    TaskHandle after(Duration delay, std::function<void()> task) override;
    TaskHandle every(Duration interval, std::function<void()> task) override;
    // True on the thread that made the executor (the test's thread).
    bool isMainThread() const override;

    // Runs everything due now, including work that due work posts for now.
    void runPending();
    // Moves time forward by `d`, running each task at its due time along the way.
    void advance(Duration d);
    std::size_t pendingCount() const; // scheduled, not cancelled
    MonotonicTime now() const;
    const std::shared_ptr<ManualClock>& clock() const { return clock_; }

private:
    struct Task {
        MonotonicTime due;
        std::uint64_t order;
        Duration interval; // zero for one-shot tasks
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> work;
    };
    bool runOneDue(MonotonicTime limit);

    std::shared_ptr<ManualClock> clock_;
    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace platform::sim
