/*
 * Checks a value that calls its subscribers on each assignment, and a result type holding either a
 * value or an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZelkKit/Utilities/ZelkPublished.hpp"
#include "ZelkKit/Utilities/ZelkResult.hpp"

using zelk::Published;
using zelk::Subscription;

TEST(Published, NotifiesEveryAssignmentEvenWhenEqual) {
    Published<int> value(3);
    std::vector<int> seen;
    // Subscribing does not itself deliver the current value: three assignments give exactly three
    // entries, the first of them for assigning 3 over 3.
    auto sub = value.subscribe([&](const int& v) { seen.push_back(v); });
    value = 3;
    value = 4;
    value = 4;
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 4}));
    EXPECT_EQ(value.get(), 4);
}

TEST(Published, EndedSubscriptionHearsNothingAndMayEndItselfWhileNotified) {
    Published<std::string> text;
    int calls = 0;
    Subscription self;
    // The callback destroys its own registration while it runs, so the publisher must cope with
    // that and the second assignment reaches nobody.
    self = text.subscribe([&](const std::string&) {
        ++calls;
        self.reset();
    });
    text = "a";
    text = "b";
    EXPECT_EQ(calls, 1);

    auto outlived = Published<int>().subscribe([](const int&) {}); // the publisher is gone first
    outlived.reset();
}

TEST(Result, CarriesValueOrError) {
    zelk::Result<int, std::string> good = 7;
    zelk::Result<int, std::string> bad = zelk::fail(std::string("broken"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "broken");

    zelk::Result<void, int> done;
    zelk::Result<void, int> failed = zelk::fail(5);
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(failed.error(), 5);
}
