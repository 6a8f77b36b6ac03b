#pragma once
// Observable state. Every assignment notifies the subscribers, equal value or not, in the order
// they subscribed. Used from one thread (the main executor's).
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zelk {

// Ends a subscription when destroyed (or reset). Movable, not copyable.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }

private:
    std::function<void()> cancel_;
};

template <class T> class Published {
public:
    using Observer = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value) {
        value_ = std::move(value);
        // Copy first: an observer may subscribe or unsubscribe while being told.
        auto observers = observers_->list;
        for (const auto& entry : observers)
            if (entry.second) entry.second(value_);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // The observer is not called for the current value; views read get() once to sync.
    [[nodiscard]] Subscription subscribe(Observer observer) {
        const auto id = ++observers_->nextId;
        observers_->list.emplace_back(id, std::move(observer));
        std::weak_ptr<Observers> weak = observers_;
        return Subscription([weak, id] {
            if (auto observers = weak.lock()) std::erase_if(observers->list, [id](auto& e) { return e.first == id; });
        });
    }

private:
    struct Observers {
        unsigned long nextId = 0;
        std::vector<std::pair<unsigned long, Observer>> list;
    };
    T value_{};
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

} // namespace zelk
