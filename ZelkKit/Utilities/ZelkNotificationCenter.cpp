#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

#include <algorithm>

namespace zelk {

namespace {

// Entries are appended with rising ids, so the list stays sorted by id.
template <class Entries> auto findEntry(Entries& entries, unsigned long id) {
    auto found = std::lower_bound(entries.begin(), entries.end(), id,
                                  [](const auto& entry, unsigned long key) { return entry.id < key; });
    return (found != entries.end() && found->id == id) ? found : entries.end();
}

} // namespace

NotificationCenter& NotificationCenter::shared() {
    // Never destroyed: subscriptions held by other statics may end after main returns.
    static NotificationCenter* const centre = new NotificationCenter;
    return *centre;
}

void NotificationCenter::post(std::string_view name, std::string_view object) {
    const Notification notification{std::string(name), std::string(object)};

    // Take the matching observers under the lock, then call them without it so that they may
    // post, observe or end subscriptions themselves.
    std::vector<std::pair<unsigned long, std::shared_ptr<Observer>>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->entries)
            if (entry.name == notification.name)
                matching.emplace_back(entry.id, entry.observer);
    }
    for (const auto& [id, observer] : matching) {
        {
            // An observer removed by an earlier one during this post is not called any more.
            std::lock_guard lock(state_->mutex);
            if (findEntry(state_->entries, id) == state_->entries.end())
                continue;
        }
        (*observer)(notification);
    }
}

Subscription NotificationCenter::observe(std::string_view name, Observer observer) {
    std::weak_ptr<State> weak = state_;
    unsigned long id;
    {
        std::lock_guard lock(state_->mutex);
        id = ++state_->nextId;
        state_->entries.push_back(
            Entry{id, std::string(name), std::make_shared<Observer>(std::move(observer))});
    }
    return Subscription([weak, id] {
        const auto state = weak.lock();
        if (!state)
            return; // the centre is gone, and its observers with it
        std::shared_ptr<Observer> removed;
        {
            std::lock_guard lock(state->mutex);
            const auto found = findEntry(state->entries, id);
            if (found == state->entries.end())
                return;
            removed = std::move(found->observer);
            state->entries.erase(found);
        }
        // The observer (and whatever it captured) is released here, outside the lock.
    });
}

} // namespace zelk
