// The session's applications on the private X server. The server runs no window manager, so the
// test plays a minimal one: it keeps _NET_CLIENT_LIST and answers _NET_ACTIVE_WINDOW requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

#include "Platform/Linux/X11Workspace.hpp"
#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/System/ZelkProcessRunner.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace {
using platform::RunningApplication;
using platform::native::X11ApplicationTracker;

// Passing 0 for only_if_exists makes the server create a missing atom, so the name need not be
// known to it beforehand. Each call waits for a round trip, and xcb hands the reply over as
// malloc'ed memory that the caller frees.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

// Two threads share the one connection, which xcb allows: the test's thread creates windows and
// sets properties while run() answers activation requests. root_ and active_ are fixed before the
// thread starts, clients_ is touched only by the caller of window(), and stop_ is atomic because
// both sides use it.
class MiniWindowManager {
public:
    explicit MiniWindowManager(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        active_ = atom(c_, "_NET_ACTIVE_WINDOW");
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        // The server lets only one client select SubstructureRedirect on the root, so an error
        // here means another window manager holds it. The checked request returns that error at
        // once instead of leaving it in the event queue.
        auto* error = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        owned_ = error == nullptr;
        std::free(error);
        // xdotool looks for _NET_ACTIVE_WINDOW in _NET_SUPPORTED before it carries out
        // windowactivate, so without this property the activations in the test would fail.
        const xcb_atom_t supported[] = {active_, atom(c_, "_NET_CLIENT_LIST")};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom(c_, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 2, supported);
        xcb_flush(c_);
        if (owned_) thread_ = std::thread([this] { run(); });
    }
    ~MiniWindowManager() {
        // The thread must be joined before the disconnect, because run() uses the connection until
        // it sees stop_.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        // Root properties outlive the client that set them, so they are deleted here to keep later
        // tests from reading windows that are gone. The flush sends the last deletion, which would
        // otherwise still sit in the output buffer.
        for (const char* name : {"_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW"})
            xcb_delete_property(c_, root_, atom(c_, name));
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    bool owned() const { return owned_; }

    // The window is never mapped; only its properties and its place in _NET_CLIENT_LIST matter.
    // With a null type, _NET_WM_WINDOW_TYPE stays unset.
    xcb_window_t window(const std::string& instance, const std::string& className, std::uint32_t pid,
                        const char* type = nullptr) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // WM_CLASS holds two strings, each ended by a zero byte. Appending '\0' as a char keeps
        // those bytes in the std::string: "zelkviewer" and "ZelkViewer" give 10 + 1 + 10 + 1 = 22
        // bytes.
        const std::string wmClass = instance + '\0' + className + '\0';
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(),
                            wmClass.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (type) {
            const xcb_atom_t value = atom(c_, type);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(c_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                                &value);
        }
        clients_.push_back(w);
        // The whole list is rewritten each time, in creation order.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom(c_, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            clients_.size(), clients_.data());
        xcb_flush(c_);
        return w;
    }
    void setActive(xcb_window_t w) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &w);
        xcb_flush(c_);
    }

private:
    void run() {
        while (!stop_) {
            // Polling instead of blocking lets the loop notice stop_ even when no event comes.
            auto* event = xcb_poll_for_event(c_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The top bit marks an event sent by another client, as activation requests are: 33
            // arrives as 161, and the mask turns it back into 33.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == active_) setActive(message->window);
            }
            std::free(event);
        }
    }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t active_ = 0;
    bool owned_ = false;
    std::vector<xcb_window_t> clients_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv("ZELK_TEST_X_DISPLAY");
        if (!value || !*value) GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set";
        display = value;
    }
    // Runs the executor's work until `done` holds (at most a few seconds: the window manager and
    // the tracker answer asynchronously).
    template <class F> bool pumpUntil(F done) {
        // At most 500 rounds of 10 ms, about 5 s. The final call to done() counts work run in the
        // last round.
        for (int i = 0; i < 500 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            executor->runPending();
        }
        return done();
    }
    void xdotool(std::vector<std::string> arguments) {
        ZelkProcessRunner::Options options;
        options.arguments = std::move(arguments);
        options.environment = std::map<std::string, std::string>{{"DISPLAY", display}};
        auto result = ZelkProcessRunner::run("/usr/bin/xdotool", options);
        // A fatal assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitCode, 0) << result->stderrString();
    }
    std::string display;
    std::shared_ptr<platform::sim::ManualExecutor> executor = std::make_shared<platform::sim::ManualExecutor>();
};

TEST_F(X11WorkspaceTest, RunningApplicationsFrontmostChangesAndActivation) {
    MiniWindowManager wm(display);
    if (!wm.owned()) GTEST_SKIP() << "another window manager runs on the test server";
    const auto applications = zelk::test::makeTempFolder("applications");
    ASSERT_TRUE(zelk::files::writeAtomically(applications / "zelkviewer.desktop",
                                             "[Desktop Entry]\nType=Application\nName=Zelk Viewer\nExec=zv\n"));
    // Both editor windows carry pid 4242 and are expected as one application, while the dialog
    // with pid 4444 is expected to add none.
    const auto editor1 = wm.window("zelk-editor", "ZelkTestEditor", 4242);
    const auto editor2 = wm.window("zelk-editor", "ZelkTestEditor", 4242);
    const auto viewer = wm.window("zelkviewer", "ZelkViewer", 4343);
    wm.window("zelk-editor", "ZelkTestEditor", 4444, "_NET_WM_WINDOW_TYPE_DIALOG");

    auto tracker = X11ApplicationTracker::open(display, executor);
    ASSERT_TRUE(tracker);
    tracker->setApplicationFolders({applications});
    // No desktop entry is written for the editor, so its class serves as identifier and name. The
    // viewer takes "Zelk Viewer" from the entry whose file name matches its instance name.
    const RunningApplication editorApp{"ZelkTestEditor", "ZelkTestEditor", 4242, platform::ActivationPolicy::regular};
    const RunningApplication viewerApp{"zelkviewer", "Zelk Viewer", 4343, platform::ActivationPolicy::regular};
    EXPECT_EQ(tracker->runningApplications(), (std::vector<RunningApplication>{editorApp, viewerApp}));

    std::vector<std::optional<RunningApplication>> seen;
    tracker->addFrontmostObserver([&](const auto& app) { seen.push_back(app); });
    xdotool({"windowactivate", std::to_string(viewer)});
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 1; }));
    EXPECT_EQ(seen[0], viewerApp);
    EXPECT_EQ(tracker->frontmostApplication(), viewerApp);

    xdotool({"windowactivate", std::to_string(editor1)});
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[1], editorApp);
    // Another window of the application in front is no change of application.
    xdotool({"windowactivate", std::to_string(editor2)});
    EXPECT_TRUE(tracker->activate(viewerApp));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
    // Had the switch to editor2 been reported, seen[2] would be editorApp.
    EXPECT_EQ(seen[2], viewerApp);
    EXPECT_FALSE(tracker->activate({"nobody", "Nobody", 99, platform::ActivationPolicy::regular}));

    // The property then holds a single window id of 0, which must be reported as no application in
    // front.
    wm.setActive(XCB_WINDOW_NONE);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen[3], std::nullopt);
}
} // namespace
