/*
 * Checks on a real Qt event loop that work given to QtMainExecutor runs on the main thread, in
 * order, at its time, and not after it is cancelled or the executor is gone. Nothing runs until a
 * test turns the loop itself, so each one queues work first, then spins and looks at what was
 * recorded.
 */
#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "ZelkDisplayApp/App/QtMainExecutor.hpp"

using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` holds or five seconds pass.
template <class Predicate> bool spinUntil(Predicate done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met in the last turn counts and a timeout
    // gives false.
    return done();
}

} // namespace

TEST(QtMainExecutor, PostFromAnotherThreadRunsOnTheMainThreadInOrder) {
    QtMainExecutor executor;
    EXPECT_TRUE(executor.isMainThread());
    std::vector<int> order;
    bool ranOnMain = true;
    bool otherThreadIsMain = true;
    std::thread worker([&] {
        otherThreadIsMain = executor.isMainThread();
        // The index is captured by value: the tasks run after this loop and the worker thread have
        // ended.
        for (int i = 0; i < 3; ++i)
            executor.post([&, i] {
                ranOnMain = ranOnMain && executor.isMainThread();
                order.push_back(i);
            });
    });
    // Joined before the loop turns, so all three tasks are queued and the worker's result can be
    // read without a race.
    worker.join();
    EXPECT_FALSE(otherThreadIsMain);
    EXPECT_TRUE(order.empty()) << "posted work waits for the event loop";
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(ranOnMain);
}

TEST(QtMainExecutor, AfterRunsOnceNotEarlyAndACancelledTaskNeverRuns) {
    QtMainExecutor executor;
    // Started before the task is scheduled, so the measured time covers the whole delay.
    QElapsedTimer clock;
    clock.start();
    qint64 ranAt = -1;
    int runs = 0;
    bool cancelledRan = false;
    auto handle = executor.after(60ms, [&] {
        ranAt = clock.elapsed();
        ++runs;
    });
    auto cancelled = executor.after(20ms, [&] { cancelledRan = true; });
    cancelled.cancel();
    EXPECT_FALSE(handle.isCancelled());
    ASSERT_TRUE(spinUntil([&] { return runs == 1; }));
    EXPECT_GE(ranAt, 60);
    // Another 80 ms gives a second run of the 60 ms task, or a late run of the cancelled one, time
    // to show.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 80) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(cancelledRan);
}

TEST(QtMainExecutor, EveryRepeatsUntilTheTaskCancelsItself) {
    QtMainExecutor executor;
    int runs = 0;
    // Declared before it is assigned so that the task can capture it by reference and cancel
    // itself from inside its third run.
    platform::TaskHandle handle;
    handle = executor.every(5ms, [&] {
        if (++runs == 3) handle.cancel();
    });
    ASSERT_TRUE(spinUntil([&] { return runs >= 3; }));
    QElapsedTimer wait;
    // 60 ms is twelve periods of 5 ms, enough for a repeat that was not stopped to go past 3.
    wait.start();
    while (wait.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(runs, 3);
}

TEST(QtMainExecutor, WorkQueuedOnAnExecutorThatIsGoneIsDropped) {
    bool ran = false;
    {
        // The inner scope destroys the executor before any event is processed, while the flag its
        // tasks refer to lives on outside.
        QtMainExecutor executor;
        executor.post([&] { ran = true; });
        executor.after(1ms, [&] { ran = true; });
    }
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(ran);
}
