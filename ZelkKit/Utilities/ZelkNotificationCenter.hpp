#pragma once
// The in-process notification centre: named notifications posted synchronously on the posting
// thread to every observer of that name, in the order they were added. Safe from any thread;
// observers are called without the centre's lock held, so they may post or observe in turn.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ZelkKit/Utilities/ZelkPublished.hpp" // Subscription

namespace zelk {

struct Notification {
    std::string name;
    std::string object; // empty when the poster names no object
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre; it lives until the process ends.
    static NotificationCenter& shared();

    void post(std::string_view name, std::string_view object = {});
    [[nodiscard]] Subscription observe(std::string_view name, Observer observer);

private:
    // Kept apart from the centre so that a subscription that outlives its centre finds it gone
    // instead of touching freed memory.
    struct Entry {
        unsigned long id;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    struct State {
        std::mutex mutex;
        unsigned long nextId = 0;
        std::vector<Entry> entries;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Posted by the application shell on the main thread when the application is about to quit;
// observers finish their clean-up before the post returns.
inline constexpr std::string_view applicationWillTerminateNotification =
    "com.vantelo.applicationWillTerminate";

} // namespace zelk
