#pragma once
// The in-process notification centre: named notifications posted synchronously on the posting
// thread to every observer of that name, in the order they were added. Safe from any thread;
// observers are called without the centre's lock held, so they may post or observe in turn.
#include <functional>
#include <map>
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

    static NotificationCenter& shared();

    void post(std::string_view name, std::string_view object = {});
    [[nodiscard]] Subscription observe(std::string_view name, Observer observer);

private:
    struct Entry {
        unsigned long id;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    unsigned long nextId_ = 0;
    std::vector<Entry> entries_;
};

} // namespace zelk
