#pragma once
// The main executor on Qt's event loop: posted work and timers run on the thread that made the
// executor (the GUI thread). post() is safe from any thread; after(), every() and cancelling a
// handle belong to the main thread.
#include <thread>

#include "platform/Executor.hpp"

class QObject;

class QtMainExecutor : public platform::MainExecutor {
public:
    // Must be made on the main thread, after the QCoreApplication.
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(std::function<void()> task) override;
    platform::TaskHandle after(platform::Duration delay, std::function<void()> task) override;
    platform::TaskHandle every(platform::Duration interval, std::function<void()> task) override;
    bool isMainThread() const override;

private:
    QObject* context_; // owns the timers; work queued on it dies with it
    std::thread::id mainThread_;
};
