#pragma once
// The applications of an X11 session, read from the window manager's EWMH properties on a
// connection of its own: the running applications are the normal top-level windows of
// _NET_CLIENT_LIST (one entry per process), the frontmost one is the owner of _NET_ACTIVE_WINDOW,
// and activation is a _NET_ACTIVE_WINDOW request to the window manager. An application's
// "bundle identifier" is its desktop-file id when one is known, else its WM_CLASS class.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Linux/XcbConnection.hpp"
#include "platform/Executor.hpp"
#include "platform/System.hpp"

namespace platform::native {

class X11ApplicationTracker {
public:
    // Nullptr when the display cannot be reached.
    static std::shared_ptr<X11ApplicationTracker> open(const std::string& displayName,
                                                       std::shared_ptr<MainExecutor> executor);
    ~X11ApplicationTracker();
    X11ApplicationTracker(const X11ApplicationTracker&) = delete;
    X11ApplicationTracker& operator=(const X11ApplicationTracker&) = delete;

    std::vector<RunningApplication> runningApplications();
    std::optional<RunningApplication> frontmostApplication();
    bool activate(const RunningApplication& app);
    std::uint64_t addFrontmostObserver(Workspace::FrontmostObserver observer);
    void removeFrontmostObserver(std::uint64_t token);
    // Ends the thread that watches the front.
    void shutDown();

    // The folders searched for desktop files ($XDG_DATA_HOME and $XDG_DATA_DIRS, each +
    // "applications"); tests may replace them.
    void setApplicationFolders(std::vector<std::filesystem::path> folders);

private:
    struct Atoms;
    X11ApplicationTracker(xcb_connection_t* connection, std::uint32_t root, std::shared_ptr<MainExecutor> executor);
    std::vector<std::uint32_t> clientWindows();
    std::optional<std::uint32_t> activeWindow();
    bool isNormalTopLevel(std::uint32_t window);
    std::optional<RunningApplication> applicationOf(std::uint32_t window);
    void readEvents(); // on the event thread
    void frontmostMayHaveChanged();

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::unique_ptr<Atoms> atoms_;
    std::shared_ptr<MainExecutor> executor_;
    std::mutex requestMutex_; // one request-reply exchange at a time on the connection
    std::mutex mutex_;
    std::vector<std::filesystem::path> applicationFolders_;
    std::map<std::uint64_t, std::shared_ptr<Workspace::FrontmostObserver>> observers_;
    std::uint64_t nextObserver_ = 1;
    std::optional<RunningApplication> lastFrontmost_;
    XcbEventThread events_; // last: stopped before the rest goes
};

// Opening things through xdg-open and the file manager, and the session's applications through
// the tracker (none when there is no X display).
class DesktopWorkspace : public Workspace {
public:
    explicit DesktopWorkspace(std::shared_ptr<X11ApplicationTracker> tracker = nullptr);
    bool openURL(std::string_view url, OpenerEnded ended = {}) override;
    bool revealFile(const std::filesystem::path& file) override;
    bool openFolder(const std::filesystem::path& folder) override;
    bool openApplication(const std::filesystem::path& path) override;
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool activate(const RunningApplication& app) override;
    std::uint64_t addFrontmostObserver(FrontmostObserver observer) override;
    void removeFrontmostObserver(std::uint64_t token) override;
    void shutDown() override;

private:
    struct StartedPrograms;
    std::shared_ptr<X11ApplicationTracker> tracker_;
    std::shared_ptr<StartedPrograms> started_;
};

} // namespace platform::native
