// The selection that decides the single instance on X, from inside one process on the private
// server: of many claims at once exactly one wins, a later claim hands over once the owner heard
// it and answered, a holder that does not answer (or answers wrongly) is told apart, a client
// asking for the selection's content is answered instead of left waiting, one that takes the
// selection away is noticed, and a broken connection that held it is replaced.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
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

// Claims on another thread while this one runs the event loop, where an owner in this process
// answers; what it claimed.
std::optional<Claim> claimBeside(ZelkSingleInstance& instance, const std::string& display, int answerMs) {
    std::atomic<bool> done = false;
    std::optional<Claim> claim;
    std::thread start([&] {
        claim = instance.claimDisplay(display, answerMs);
        done = true;
    });
    spinUntil([&] { return done.load(); });
    start.join();
    return claim;
}

TEST_F(SingleInstanceOnX, OfManyClaimsAtOnceOneWinsAndTheOthersHandOver) {
    constexpr int kStarts = 8;
    std::vector<ZelkSingleInstance> instances(kStarts);
    std::vector<std::atomic<Claim>> claims(kStarts);
    for (auto& claim : claims)
        claim = Claim::failed;
    std::atomic<int> ready = 0, ended = 0;
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.emplace_back([&, i] {
            ++ready;
            while (ready < kStarts) {
            }
            claims[i] = instances[i].claimDisplay(display_).value_or(Claim::failed);
            ++ended;
        });
    // The winner listens once it has won and answers every message, also those sent before; those
    // that come together reopen once. The others wait for its answer meanwhile.
    int reopens = 0;
    int winner = -1;
    EXPECT_TRUE(spinUntil([&] {
        for (int i = 0; i < kStarts && winner < 0; ++i)
            if (claims[i] == Claim::first) {
                winner = i;
                EXPECT_TRUE(instances[i].listen([&] { ++reopens; }));
            }
        return ended == kStarts;
    }));
    for (auto& start : starts)
        start.join();
    const auto count = [&](Claim wanted) {
        return std::count_if(claims.begin(), claims.end(),
                             [&](const auto& claim) { return claim == wanted; });
    };
    EXPECT_EQ(count(Claim::first), 1);
    EXPECT_EQ(count(Claim::handedOver), kStarts - 1);
    EXPECT_GE(reopens, 1);
    EXPECT_LE(reopens, kStarts - 1);

    // Its end frees the selection for the next start.
    instances.clear();
    XSync(x_, False);
    EXPECT_TRUE(spinUntil([&] { return XGetSelectionOwner(x_, selection_) == None; }));
    ZelkSingleInstance next;
    EXPECT_EQ(next.claimDisplay(display_), Claim::first);
}

// A client that holds the name without being a running instance says nothing; one that answers
// from another window or with another number than the claim drew is not taken for the owner.
TEST_F(SingleInstanceOnX, OnlyTheHoldersOwnAnswerHandsOver) {
    const Window root = DefaultRootWindow(x_);
    const Window holder = XCreateSimpleWindow(x_, root, 0, 0, 1, 1, 0, 0, 0);
    const Window other = XCreateSimpleWindow(x_, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_, selection_, holder, CurrentTime);
    XSync(x_, False);
    const Atom reopen = XInternAtom(x_, "_ZELKDISPLAY_REOPEN", False);
    const Atom answer = XInternAtom(x_, "_ZELKDISPLAY_REOPENED", False);
    struct Case {
        const char* name;
        bool answers;
        std::function<void(XClientMessageEvent&)> change;
        Claim expected;
    };
    const std::vector<Case> cases = {
        {"silent", false, {}, Claim::notAnswered},
        {"from another window", true, [&](XClientMessageEvent& m) { m.data.l[0] = static_cast<long>(other); },
         Claim::notAnswered},
        {"with another number", true, [](XClientMessageEvent& m) { m.data.l[1] ^= 1; }, Claim::notAnswered},
        {"the holder with the number", true, [](XClientMessageEvent&) {}, Claim::handedOver},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZelkSingleInstance instance;
        std::atomic<bool> done = false;
        std::optional<Claim> claim;
        std::thread start([&] {
            claim = instance.claimDisplay(display_, 1500);
            done = true;
        });
        int asked = 0;
        while (!done) { // the claim's own deadline ends it
            XEvent request{};
            if (!XCheckTypedWindowEvent(x_, holder, ClientMessage, &request)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (request.xclient.message_type != reopen)
                continue;
            ++asked;
            if (!c.answers)
                continue;
            XEvent reply = request;
            reply.xclient.window = static_cast<Window>(static_cast<std::uint32_t>(request.xclient.data.l[0]));
            reply.xclient.message_type = answer;
            reply.xclient.data.l[0] = static_cast<long>(holder);
            c.change(reply.xclient);
            XSendEvent(x_, reply.xclient.window, False, NoEventMask, &reply);
            XFlush(x_);
        }
        start.join();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(claim, c.expected);
    }
    XDestroyWindow(x_, holder);
    XDestroyWindow(x_, other);
    XSync(x_, False);
}

// The connection that holds the selection is killed by another client: the owner takes the
// selection again on a new one, and a later claim hands over to it; when another client got the
// selection first, that is told instead.
TEST_F(SingleInstanceOnX, AnOwnerWhoseConnectionWasKilledTakesTheSelectionAgain) {
    ZelkSingleInstance owner;
    ASSERT_EQ(owner.claimDisplay(display_), Claim::first);
    int reopens = 0;
    int lost = 0;
    ASSERT_TRUE(owner.listen([&] { ++reopens; }, [&] { ++lost; }));
    // The server drops the selection with the connection before XSync returns. The new window may
    // get the same id: the new connection may take the freed one's place.
    XKillClient(x_, XGetSelectionOwner(x_, selection_));
    XSync(x_, False);
    ASSERT_EQ(XGetSelectionOwner(x_, selection_), static_cast<Window>(None));
    Window retaken = None;
    EXPECT_TRUE(spinUntil([&] {
        retaken = XGetSelectionOwner(x_, selection_);
        return retaken != None;
    })) << "nobody holds the selection";
    ZelkSingleInstance later;
    EXPECT_EQ(claimBeside(later, display_, 10000), Claim::handedOver);
    EXPECT_EQ(reopens, 1);
    EXPECT_EQ(lost, 0);

    const Window taker = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    XKillClient(x_, retaken);
    XSetSelectionOwner(x_, selection_, taker, CurrentTime);
    XSync(x_, False);
    EXPECT_TRUE(spinUntil([&] { return lost == 1; }));
    EXPECT_EQ(XGetSelectionOwner(x_, selection_), taker);
    XDestroyWindow(x_, taker);
    XSync(x_, False);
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
