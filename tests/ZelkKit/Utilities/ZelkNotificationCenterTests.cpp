/*
 * Checks delivery of named notifications to observers. An observer is registered with observe,
 * which hands back a Subscription, and post calls the observers of that name in the order they
 * registered until their subscription is reset. The tests then stress the hard cases: callbacks
 * that change the list of observers while it is being used, subscriptions that outlive the centre,
 * and posts from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

using zelk::Notification;
using zelk::NotificationCenter;
using zelk::Subscription;

TEST(NotificationCenter, DeliversByNameInOrderUntilTheSubscriptionEnds) {
    NotificationCenter centre;
    std::vector<std::string> heard;
    Subscription first =
        centre.observe("changed", [&](const Notification& n) { heard.push_back("1:" + n.object); });
    Subscription other =
        centre.observe("other", [&](const Notification& n) { heard.push_back("o:" + n.name); });
    Subscription second =
        centre.observe("changed", [&](const Notification& n) { heard.push_back("2:" + n.object); });

    centre.post("changed", "display-7");
    // Posting without an object delivers an empty one, which gives the bare "1:" and "2:" entries.
    // A name without observers is simply ignored.
    centre.post("changed");
    centre.post("unobserved");
    first.reset();
    centre.post("changed", "x");
    centre.post("other");
    EXPECT_EQ(heard, (std::vector<std::string>{"1:display-7", "2:display-7", "1:", "2:", "2:x", "o:other"}));
}

TEST(NotificationCenter, ObserversMayPostObserveAndUnsubscribeWhileCalled) {
    NotificationCenter centre;
    std::vector<std::string> heard;
    // Declared ahead of the callback because it captures both by reference and assigns to them
    // while a post is running.
    Subscription later;
    Subscription added;
    Subscription first = centre.observe("a", [&](const Notification&) {
        heard.push_back("first");
        later.reset(); // ends an observer that has not been called yet in this post
        added = centre.observe("a", [&](const Notification&) { heard.push_back("added"); });
        centre.post("b");
    });
    later = centre.observe("a", [&](const Notification&) { heard.push_back("later"); });
    Subscription nested = centre.observe("b", [&](const Notification&) { heard.push_back("b"); });

    centre.post("a");
    // The post skips "later", ended before its turn, and "added", registered too late to take
    // part. The nested post of "b" finishes inside the first callback.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "b"}));
    heard.clear();
    // Without this, the first observer would run again and replace "added" before it could be
    // heard.
    first.reset();
    centre.post("a");
    EXPECT_EQ(heard, (std::vector<std::string>{"added"}));
}

TEST(NotificationCenter, SubscriptionMayOutliveItsCentre) {
    Subscription survivor;
    {
        NotificationCenter centre;
        survivor = centre.observe("n", [](const Notification&) {});
    }
    survivor.reset(); // must not touch the destroyed centre
    EXPECT_EQ(&NotificationCenter::shared(), &NotificationCenter::shared());
}

TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
    NotificationCenter centre;
    std::atomic<int> steady{0};
    // The callback runs while several threads post, so the counter has to be atomic.
    Subscription keep = centre.observe("tick", [&](const Notification&) { ++steady; });

    constexpr int threads = 4;
    constexpr int posts = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < posts; ++i)
                centre.post("tick");
        });
    std::thread churn([&] {
        for (int i = 0; i < 500; ++i) {
            // The callback holds its own share of the counter, so a call still running while the
            // subscription ends does not touch freed memory.
            auto counter = std::make_shared<std::atomic<int>>(0);
            Subscription transient = centre.observe("tick", [counter](const Notification&) { ++*counter; });
        }
    });
    for (auto& poster : posters)
        poster.join();
    churn.join();
    // Expects 4 * 2000 = 8000 calls: none lost or doubled for the steady observer while another
    // one comes and goes.
    EXPECT_EQ(steady.load(), threads * posts);
}
