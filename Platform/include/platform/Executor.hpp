#pragma once
// Time and the main thread. "Runs on the main thread" means: posted to the MainExecutor.
// The application implements it with Qt's event loop; tests use ManualExecutor (virtual time).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Cancels a scheduled task; cancelling is idempotent and allowed from inside the task itself
// (a repeating task then stops after the current run). An empty handle cancels nothing.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

    void cancel() const {
        if (cancelled_) cancelled_->store(true);
    }
    bool isCancelled() const { return !cancelled_ || cancelled_->load(); }
    bool isEmpty() const { return !cancelled_; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class MainExecutor {
public:
    virtual ~MainExecutor() = default;
    // Runs `task` on the main thread after the current work; callable from any thread.
    virtual void post(std::function<void()> task) = 0;
    // Runs `task` once on the main thread after `delay`.
    virtual TaskHandle after(Duration delay, std::function<void()> task) = 0;
    // Runs `task` on the main thread every `interval`, first after one interval.
    virtual TaskHandle every(Duration interval, std::function<void()> task) = 0;
    virtual bool isMainThread() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual MonotonicTime monotonicNow() const = 0;
    virtual WallTime wallNow() const = 0;
    // The hour of the day (0...23) in the user's time zone.
    virtual int localHour() const = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Blocks the calling thread for `duration` (the short DDC/CI waits).
    virtual void sleep(Duration duration) = 0;
};

} // namespace platform
