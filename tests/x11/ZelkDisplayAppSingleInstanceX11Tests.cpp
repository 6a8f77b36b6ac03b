// The selection that decides the single instance on X, from inside one process on the private
// server: of many claims at once exactly one wins, a later claim hands over and the owner hears
// it, a client asking for the selection's content is answered instead of left waiting, and one
// that takes the selection away is noticed.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "ZelkDisplayApp/App/SingleInstance.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using Claim = ZelkSingleInstance::Claim;

// Runs the event loop until `done` or 10 s have passed.
template <class Predicate> bool spinUntil(Predicate done) {
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

class SingleInstanceOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("ZELK_TEST_X_DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set (scripts/test sets it)";
        display_ = display;
        x_ = XOpenDisplay(display);
        ASSERT_NE(x_, nullptr);
        selection_ = XInternAtom(x_, ZelkSingleInstance::selectionName().c_str(), False);
        ASSERT_EQ(XGetSelectionOwner(x_, selection_), static_cast<Window>(None)) << "owned before the test";
    }
    void TearDown() override {
        if (x_)
            XCloseDisplay(x_);
    }

    std::string display_;
    Display* x_ = nullptr;
    Atom selection_ = None;
};

TEST_F(SingleInstanceOnX, OfManyClaimsAtOnceOneWinsAndTheOthersHandOver) {
    constexpr int kStarts = 8;
    std::vector<ZelkSingleInstance> instances(kStarts);
    std::vector<Claim> claims(kStarts, Claim::failed);
    std::atomic<int> ready = 0;
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.emplace_back([&, i] {
            ++ready;
            while (ready < kStarts) {
            }
            claims[i] = *instances[i].claimDisplay(display_);
        });
    for (auto& start : starts)
        start.join();
    EXPECT_EQ(std::count(claims.begin(), claims.end(), Claim::first), 1);
    EXPECT_EQ(std::count(claims.begin(), claims.end(), Claim::handedOver), kStarts - 1);

    // The winner hears every message that was sent to it before it listened.
    const auto winner = std::find(claims.begin(), claims.end(), Claim::first) - claims.begin();
    int reopens = 0;
    ASSERT_TRUE(instances[winner].listen([&] { ++reopens; }));
    EXPECT_TRUE(spinUntil([&] { return reopens == kStarts - 1; })) << reopens;

    // Its end frees the selection for the next start.
    instances.clear();
    XSync(x_, False);
    EXPECT_TRUE(spinUntil([&] { return XGetSelectionOwner(x_, selection_) == None; }));
    ZelkSingleInstance next;
    EXPECT_EQ(next.claimDisplay(display_), Claim::first);
}

TEST_F(SingleInstanceOnX, RequestsForTheContentAreRefusedAndALossIsNoticed) {
    ZelkSingleInstance owner;
    ASSERT_EQ(owner.claimDisplay(display_), Claim::first);
    int lost = 0;
    ASSERT_TRUE(owner.listen({}, [&] { ++lost; }));

    const Window client = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(x_, "ZELK_TEST_CONTENT", False);
    XConvertSelection(x_, selection_, XA_STRING, property, client, CurrentTime);
    XFlush(x_);
    XEvent answer{};
    bool answered = false;
    EXPECT_TRUE(spinUntil([&] {
        answered = answered || XCheckTypedWindowEvent(x_, client, SelectionNotify, &answer);
        return answered;
    })) << "the request was left unanswered";
    EXPECT_EQ(answer.xselection.property, static_cast<Atom>(None));

    XSetSelectionOwner(x_, selection_, client, CurrentTime);
    XSync(x_, False);
    EXPECT_TRUE(spinUntil([&] { return lost == 1; }));
    XDestroyWindow(x_, client);
    XSync(x_, False);
}

TEST_F(SingleInstanceOnX, WithoutAServerThereIsNothingToClaim) {
    ZelkSingleInstance instance;
    EXPECT_EQ(instance.claimDisplay(":65000"), std::nullopt);
}

} // namespace
