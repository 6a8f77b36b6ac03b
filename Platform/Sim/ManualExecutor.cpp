/*
 * Runs posted, delayed and repeating tasks against a clock that is moved by hand. Scheduling only
 * queues a task; runPending and advance take tasks out one at a time through runOneDue, on the
 * caller's thread. A RecordingSleeper given the same clock moves time from inside a running task,
 * so the clock can be later than a task's due time.
 */
#include "Platform/Sim/ManualExecutor.hpp"

#include <algorithm>
#include <ctime>

namespace platform::sim {

ManualClock::ManualClock(WallTime wallStart, int localHour) : wall_(wallStart), localHour_(localHour) {}

MonotonicTime ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

WallTime ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

// Independent of wall_: advancing by hours leaves it as it was.
int ManualClock::localHour() const {
    std::lock_guard lock(mutex_);
    return localHour_;
}

void ManualClock::advance(Duration d) {
    std::lock_guard lock(mutex_);
    monotonic_ += d;
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
}

// Monotonic time stays put, so a jump of the wall clock makes no task due.
void ManualClock::setWallNow(WallTime t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
}

void ManualClock::setLocalHour(int hour) {
    std::lock_guard lock(mutex_);
    localHour_ = hour;
}

RecordingSleeper::RecordingSleeper(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

void RecordingSleeper::sleep(Duration duration) {
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
    }
    if (clock_) clock_->advance(duration);
}

std::vector<Duration> RecordingSleeper::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void RecordingSleeper::clear() {
    std::lock_guard lock(mutex_);
    sleeps_.clear();
}

ManualExecutor::ManualExecutor(std::shared_ptr<ManualClock> clock)
    : clock_(std::move(clock)), mainThread_(std::this_thread::get_id()) {}

void ManualExecutor::post(std::function<void()> task) { after(Duration::zero(), std::move(task)); }

TaskHandle ManualExecutor::after(Duration delay, std::function<void()> task) {
    // The task and its handle share this flag; a task whose flag is set is dropped by the next
    // runOneDue.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    // A negative delay counts as zero.
    tasks_.push_back({clock_->monotonicNow() + std::max(delay, Duration::zero()), nextOrder_++, Duration::zero(),
                      cancelled, std::move(task)});
    return TaskHandle(cancelled);
}

TaskHandle ManualExecutor::every(Duration interval, std::function<void()> task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // A zero interval would run forever within one instant; treat it as the smallest step.
    interval = std::max(interval, Duration(1));
    std::lock_guard lock(mutex_);
    tasks_.push_back({clock_->monotonicNow() + interval, nextOrder_++, interval, cancelled, std::move(task)});
    return TaskHandle(cancelled);
}

bool ManualExecutor::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

// Runs the earliest task due at or before `limit`; moves the clock to its due time first.
bool ManualExecutor::runOneDue(MonotonicTime limit) {
    Task task;
    {
        // The lock covers only the choice. The task is moved out first, so its work may schedule
        // others without deadlock.
        std::lock_guard lock(mutex_);
        std::erase_if(tasks_, [](const Task& t) { return t.cancelled->load(); });
        auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == tasks_.end() || next->due > limit) return false;
        task = std::move(*next);
        tasks_.erase(next);
    }
    const auto now = clock_->monotonicNow();
    // If an earlier task slept past this due time, the clock is not turned back.
    if (task.due > now) clock_->advance(task.due - now);
    task.work();
    // Checked again after the work, so a task cancelled during its own run is not requeued.
    if (task.interval > Duration::zero() && !task.cancelled->load()) {
        // Counted from the due time, not from now: a 10 ms task due at 10 that sleeps 25 ms is
        // next due at 20, and runs late at 35.
        task.due += task.interval;
        std::lock_guard lock(mutex_);
        // A fresh number puts it behind tasks already queued for the same time.
        task.order = nextOrder_++;
        tasks_.push_back(std::move(task));
    }
    return true;
}

void ManualExecutor::runPending() {
    // The limit is read anew each pass, so tasks that become due while others sleep run too.
    while (runOneDue(clock_->monotonicNow())) {
    }
}

void ManualExecutor::advance(Duration d) {
    // With tasks due 3 and 7 ms from now, advance(10 ms) stops the clock at 3, 7 and finally 10.
    const auto target = clock_->monotonicNow() + d;
    while (runOneDue(target)) {
    }
    const auto now = clock_->monotonicNow();
    if (target > now) clock_->advance(target - now);
}

// Cancelled tasks may linger in the list, hence the filter; a task being run is already out of it.
std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return std::count_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return !t.cancelled->load(); });
}

MonotonicTime ManualExecutor::now() const { return clock_->monotonicNow(); }

} // namespace platform::sim
