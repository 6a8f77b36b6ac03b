/*
 * Runs tasks through Qt's event loop, once or repeatedly. Queued calls and timers all belong to
 * one context object, created on the constructing thread, so deleting it drops whatever is still
 * pending. A scheduled task shares a flag with its handle; cancelling only sets that flag, and the
 * timer reads it on firing.
 */
#include "ZelkDisplayApp/App/QtMainExecutor.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace {

// Qt timers count whole milliseconds; a delay is rounded up so that work never runs early.
int timerMilliseconds(platform::Duration duration) {
    using namespace std::chrono;
    if (duration <= platform::Duration::zero()) return 0;
    // 1.5 ms becomes 2,499,999 ns and truncates to 2 ms; exactly 2 ms stays 2.
    const auto ms = duration_cast<milliseconds>(duration + milliseconds(1) - nanoseconds(1)).count();
    return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

} // namespace

QtMainExecutor::QtMainExecutor() : context_(new QObject), mainThread_(std::this_thread::get_id()) {}

QtMainExecutor::~QtMainExecutor() { delete context_; }

void QtMainExecutor::post(std::function<void()> task) {
    if (!task) return;
    QMetaObject::invokeMethod(context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

platform::TaskHandle QtMainExecutor::after(platform::Duration delay, std::function<void()> task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    platform::TaskHandle handle(flag);
    auto* timer = new QTimer(context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, flag, task = std::move(task)] {
        // Deletion waits for the event loop, so the captures outlive the task call below.
        timer->deleteLater();
        if (!flag->load() && task) task();
        // A finished task also reports isCancelled().
        flag->store(true);
    });
    timer->start(timerMilliseconds(delay));
    return handle;
}

platform::TaskHandle QtMainExecutor::every(platform::Duration interval, std::function<void()> task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    platform::TaskHandle handle(flag);
    auto* timer = new QTimer(context_);
    timer->setTimerType(Qt::PreciseTimer);
    // A cancelled repeating task is noticed at its next tick (the handle carries only a flag).
    QObject::connect(timer, &QTimer::timeout, timer, [timer, flag, task = std::move(task)] {
        if (!flag->load() && task) task();
        // Read again after the run, so a task that cancels itself stops now, not one interval
        // later.
        if (flag->load()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    // A zero interval would fire on every pass of the event loop.
    timer->start(std::max(1, timerMilliseconds(interval)));
    return handle;
}

bool QtMainExecutor::isMainThread() const { return std::this_thread::get_id() == mainThread_; }
