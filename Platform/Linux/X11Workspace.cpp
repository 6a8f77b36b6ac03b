/*
 * Answers which applications own windows on an X display and which one is in front, and starts
 * other programs for the desktop. X11ApplicationTracker reads window manager properties over its
 * own xcb connection, turns a window into an application through desktop files, and posts changes
 * of the active window's application to the observers through the executor. DesktopWorkspace
 * forwards to a tracker that may be null and hands launches to StartedPrograms, which keeps one
 * waiting thread per program. In the tracker, requestMutex_ covers traffic on the connection and
 * mutex_ covers folders, observers and the last front application; the two are never held
 * together.
 */
#include "Platform/Linux/X11Workspace.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "Platform/Linux/XcbConnection.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

// Handed to posix_spawn unchanged, so started programs inherit this process's environment.
extern char** environ;

namespace platform::native {
namespace fs = std::filesystem;

// An atom left at 0 equals XCB_ATOM_NONE, for which property() answers nullopt without asking the
// server, so it reads like a property the window does not have.
struct X11ApplicationTracker::Atoms {
    xcb_atom_t activeWindow = 0, clientList = 0, wmPid = 0, windowType = 0, typeNormal = 0, gtkApplicationId = 0,
               kdeDesktopFile = 0;
};

namespace {

// The raw bytes of a property, or nullopt when it is missing or of another format.
std::optional<std::string> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type, std::uint8_t format) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    // The length is counted in 32-bit units: 16384 of them are 65536 bytes, so a window list is
    // cut after 16384 entries. With nullptr for the error, a failed request (the window is gone,
    // say) gives just a null reply.
    auto reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 16384),
                                        nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::string> value;
    // A missing property comes back with type None and format 0. One of another type but the
    // expected format passes with no data, so callers must also cope with an empty string.
    if (reply->format == format && reply->type != XCB_ATOM_NONE) {
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
        // The length is in bytes already, whatever the format.
        value.emplace(data, data + xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return value;
}

// Splits 32-bit property data into host-order words; leftover bytes are dropped, so 10 bytes give
// 2 words. The bytes are copied because a string's buffer need not be aligned for them.
std::vector<std::uint32_t> words(const std::optional<std::string>& bytes) {
    std::vector<std::uint32_t> out;
    if (!bytes) return out;
    out.resize(bytes->size() / 4);
    std::memcpy(out.data(), bytes->data(), out.size() * 4);
    return out;
}

// Cuts at the first NUL; without one, find() gives npos and substr() keeps the whole text.
std::string trimmedText(const std::string& text) {
    auto end = text.find('\0');
    return text.substr(0, end);
}

// The Name of a desktop file's [Desktop Entry] group.
std::optional<std::string> desktopName(const fs::path& file) {
    auto text = zelk::files::readAll(file);
    if (!text) return std::nullopt;
    bool inEntry = false;
    std::size_t start = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        start = end + 1;
        // Each group header switches the state, so a Name in a later group, such as a desktop
        // action's, is not taken. Translated keys like "Name[de]=" do not match the prefix either.
        if (!line.empty() && line.front() == '[') inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.rfind("Name=", 0) == 0) return line.substr(5);
    }
    return std::nullopt;
}

// The user's folder comes first and the system ones follow in the order of XDG_DATA_DIRS;
// applicationOf() takes the first match, so a user's desktop file overrides a system one of the
// same name. Relative entries are ignored.
std::vector<fs::path> defaultApplicationFolders() {
    std::vector<fs::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && dataHome[0] == '/') folders.push_back(fs::path(dataHome) / "applications");
    else if (home && *home) folders.push_back(fs::path(home) / ".local/share/applications");
    std::string dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // "/a:/b" has 5 characters: the entries start at 0 and 3, then start becomes 6 and the loop
    // ends. With <=, a trailing colon yields one more entry, which is empty and skipped.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        auto entry = dirs.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') folders.push_back(fs::path(entry) / "applications");
        start = end + 1;
    }
    return folders;
}

// A known process id on either side decides alone, so an application with an id never equals one
// without. The bundle identifiers count only when both ids are 0.
bool sameApplication(const RunningApplication& a, const RunningApplication& b) {
    if (a.processIdentifier != 0 || b.processIdentifier != 0) return a.processIdentifier == b.processIdentifier;
    return a.bundleIdentifier == b.bundleIdentifier;
}
} // namespace

// nullptr when no connection is made. The tracker takes the connection over and disconnects it in
// its destructor. `executor` may be null: the front application is then still tracked, but no
// observer is called.
std::shared_ptr<X11ApplicationTracker> X11ApplicationTracker::open(const std::string& displayName,
                                                                  std::shared_ptr<MainExecutor> executor) {
    const auto on = connectXcb(displayName);
    if (!on)
        return nullptr;
    return std::shared_ptr<X11ApplicationTracker>(
        new X11ApplicationTracker(on->connection, on->root, std::move(executor)));
}

X11ApplicationTracker::X11ApplicationTracker(xcb_connection_t* connection, std::uint32_t root,
                                             std::shared_ptr<MainExecutor> executor)
    : connection_(connection), root_(root), atoms_(std::make_unique<Atoms>()), executor_(std::move(executor)),
      applicationFolders_(defaultApplicationFolders()) {
    atoms_->activeWindow = internAtom(connection_, "_NET_ACTIVE_WINDOW");
    atoms_->clientList = internAtom(connection_, "_NET_CLIENT_LIST");
    atoms_->wmPid = internAtom(connection_, "_NET_WM_PID");
    atoms_->windowType = internAtom(connection_, "_NET_WM_WINDOW_TYPE");
    atoms_->typeNormal = internAtom(connection_, "_NET_WM_WINDOW_TYPE_NORMAL");
    atoms_->gtkApplicationId = internAtom(connection_, "_GTK_APPLICATION_ID");
    atoms_->kdeDesktopFile = internAtom(connection_, "_KDE_NET_WM_DESKTOP_FILE");
    // Selected before the front application is first read: a change after that read then still
    // causes an event, where the opposite order would leave a gap in which one goes unnoticed.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    lastFrontmost_ = frontmostApplication();
    events_.start(connection_, [this] { readEvents(); });
}

// Event reading has to stop before the disconnect, since readEvents() uses the connection that
// xcb_disconnect() frees.
X11ApplicationTracker::~X11ApplicationTracker() {
    shutDown();
    xcb_disconnect(connection_);
}

void X11ApplicationTracker::shutDown() {
    events_.stop();
}

// Takes effect with the next lookup; an applicationOf() already under way keeps the copy it made.
void X11ApplicationTracker::setApplicationFolders(std::vector<fs::path> folders) {
    std::lock_guard lock(mutex_);
    applicationFolders_ = std::move(folders);
}

std::vector<std::uint32_t> X11ApplicationTracker::clientWindows() {
    std::lock_guard lock(requestMutex_);
    return words(property(connection_, root_, atoms_->clientList, XCB_ATOM_WINDOW, 32));
}

// A window manager may report no active window either by leaving the property out or by storing
// window 0; both become nullopt.
std::optional<std::uint32_t> X11ApplicationTracker::activeWindow() {
    std::lock_guard lock(requestMutex_);
    auto list = words(property(connection_, root_, atoms_->activeWindow, XCB_ATOM_WINDOW, 32));
    if (list.empty() || list[0] == XCB_WINDOW_NONE) return std::nullopt;
    return list[0];
}

bool X11ApplicationTracker::isNormalTopLevel(std::uint32_t window) {
    std::lock_guard lock(requestMutex_);
    auto types = words(property(connection_, window, atoms_->windowType, XCB_ATOM_ATOM, 32));
    // The type property is a list in order of preference, and only its first entry is looked at: a
    // window listing another type first and normal second does not count as normal.
    if (!types.empty()) return types.front() == atoms_->typeNormal;
    // Without a type, a transient window is a dialog and anything else is normal.
    return !property(connection_, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32);
}

// Collects names the window gives for itself, most specific first, and looks for a desktop file
// called after one of them. The properties are read under requestMutex_ and the folders copied
// under mutex_, one after the other, so no file is touched with a lock held.
std::optional<RunningApplication> X11ApplicationTracker::applicationOf(std::uint32_t window) {
    std::optional<std::string> wmClass, gtkId, kdeFile;
    std::vector<std::uint32_t> pid;
    {
        std::lock_guard lock(requestMutex_);
        wmClass = property(connection_, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8);
        gtkId = property(connection_, window, atoms_->gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY, 8);
        kdeFile = property(connection_, window, atoms_->kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY, 8);
        pid = words(property(connection_, window, atoms_->wmPid, XCB_ATOM_CARDINAL, 32));
    }
    RunningApplication app;
    app.processIdentifier = pid.empty() ? 0 : static_cast<int>(pid[0]);
    // WM_CLASS holds the instance name, a NUL, the class name and a NUL.
    std::string instance, className;
    if (wmClass) {
        instance = trimmedText(*wmClass);
        // "viewer", NUL, "Viewer", NUL is 14 bytes: the instance takes 6, and since 14 > 7 the
        // class is read from offset 7. A value that ends after the first NUL has 7 bytes and
        // leaves the class empty.
        if (wmClass->size() > instance.size() + 1) className = trimmedText(wmClass->substr(instance.size() + 1));
    }
    std::vector<std::string> candidates;
    if (gtkId && !trimmedText(*gtkId).empty()) candidates.push_back(trimmedText(*gtkId));
    if (kdeFile && !trimmedText(*kdeFile).empty()) candidates.push_back(trimmedText(*kdeFile));
    // The class goes before the instance, each as written and then in lower case, because file
    // names are case-sensitive and desktop files often use lower case where the class has a
    // capital.
    for (const auto& name : {className, instance}) {
        if (name.empty()) continue;
        candidates.push_back(name);
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        candidates.push_back(lower);
    }
    std::vector<fs::path> folders;
    {
        std::lock_guard lock(mutex_);
        folders = applicationFolders_;
    }
    for (const auto& id : candidates) {
        // These names come from other programs' windows and become part of a path; a separator or
        // ".." could lead out of the application folders.
        if (id.find('/') != std::string::npos || id.find("..") != std::string::npos) continue;
        // Candidates are the outer loop, so a better name found in the last folder wins over a
        // weaker one found in the first.
        for (const auto& folder : folders) {
            const auto file = folder / (id + ".desktop");
            std::error_code error;
            if (!fs::is_regular_file(file, error)) continue;
            app.bundleIdentifier = id;
            app.localizedName = desktopName(file);
            break;
        }
        if (app.bundleIdentifier) break;
    }
    // Without a desktop file the class name serves as both identifier and name. It also fills in
    // the name when a file was found but has no Name entry.
    if (!app.bundleIdentifier && !className.empty()) app.bundleIdentifier = className;
    if (!app.localizedName && !className.empty()) app.localizedName = className;
    if (!app.bundleIdentifier && !app.localizedName && app.processIdentifier == 0) return std::nullopt;
    return app;
}

// One entry per application, in the order of the window list; the first window of each supplies
// the details. A window that closes meanwhile has no properties left: it passes as normal, then
// applicationOf() gives nullopt and it is skipped.
std::vector<RunningApplication> X11ApplicationTracker::runningApplications() {
    std::vector<RunningApplication> apps;
    for (auto window : clientWindows()) {
        if (!isNormalTopLevel(window)) continue;
        auto app = applicationOf(window);
        if (!app) continue;
        const bool known = std::any_of(apps.begin(), apps.end(), [&](const auto& a) { return sameApplication(a, *app); });
        if (!known) apps.push_back(std::move(*app));
    }
    return apps;
}

std::optional<RunningApplication> X11ApplicationTracker::frontmostApplication() {
    auto window = activeWindow();
    return window ? applicationOf(*window) : std::nullopt;
}

bool X11ApplicationTracker::activate(const RunningApplication& app) {
    // The newest normal window of the application.
    auto windows = clientWindows();
    // The client list runs from the oldest window to the newest, hence the walk from its end.
    std::optional<std::uint32_t> target;
    for (auto it = windows.rbegin(); it != windows.rend() && !target; ++it) {
        if (!isNormalTopLevel(*it)) continue;
        auto owner = applicationOf(*it);
        if (owner && sameApplication(*owner, app)) target = *it;
    }
    if (!target) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = *target;
    event.type = atoms_->activeWindow;
    event.data.data32[0] = 2; // a request on the user's behalf (a pager)
    event.data.data32[1] = XCB_CURRENT_TIME;
    // activeWindow() takes requestMutex_ itself, so it is called before the lock below.
    event.data.data32[2] = activeWindow().value_or(XCB_WINDOW_NONE);
    std::lock_guard lock(requestMutex_);
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // True means that the request was sent; whether the window comes to the front is up to the
    // window manager.
    return xcb_flush(connection_) > 0;
}

std::uint64_t X11ApplicationTracker::addFrontmostObserver(Workspace::FrontmostObserver observer) {
    std::lock_guard lock(mutex_);
    const auto token = nextObserver_++;
    // Held by shared_ptr so that a posted call keeps the observer alive even if it is removed
    // while it runs.
    observers_.emplace(token, std::make_shared<Workspace::FrontmostObserver>(std::move(observer)));
    return token;
}

void X11ApplicationTracker::removeFrontmostObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

// Empties the queue before acting, so several changes of the active window lead to a single lookup
// of the latest state. The lock is taken per event, which lets requests from other threads in
// between.
void X11ApplicationTracker::readEvents() {
    bool activeChanged = false;
    while (true) {
        xcb_generic_event_t* event = nullptr;
        {
            std::lock_guard lock(requestMutex_);
            event = xcb_poll_for_event(connection_);
        }
        if (!event) break;
        // The top bit marks events sent by another client; without the mask a sent PropertyNotify
        // would read as 156 instead of 28.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == root_ && notify->atom == atoms_->activeWindow) activeChanged = true;
        }
        std::free(event);
    }
    if (activeChanged) frontmostMayHaveChanged();
}

void X11ApplicationTracker::frontmostMayHaveChanged() {
    // Looked up before locking, because applicationOf() takes mutex_ too.
    auto front = frontmostApplication();
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Workspace::FrontmostObserver>>> observers;
    {
        std::lock_guard lock(mutex_);
        // Another window of the same application is no change of application.
        const bool same = front && lastFrontmost_ ? sameApplication(*front, *lastFrontmost_) : front == lastFrontmost_;
        if (same) return;
        // An empty `front` is news as well: when the last active window goes away, observers are
        // called with nullopt.
        lastFrontmost_ = front;
        observers.assign(observers_.begin(), observers_.end());
    }
    if (!executor_) return;
    for (auto& [token, observer] : observers) {
        executor_->post([this, token = token, observer = observer, front] {
            {
                std::lock_guard lock(mutex_);
                // An observer removed between the posting and this call is skipped. The lock ends
                // before the observer runs, so it may add or remove observers itself.
                if (!observers_.count(token)) return;
            }
            (*observer)(front);
        });
    }
}

// The programs the workspace started, each waited for on a thread of its own until it ends, so
// that it is reaped and `ended` hears how. Shutting down ends the waits: a program still running
// then runs on, and whoever inherits it reaps it once this process has ended.
struct DesktopWorkspace::StartedPrograms {
    struct Wait {
        std::thread thread;
        // Shared with the thread, because the Wait moves when the vector grows or loses an entry.
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex mutex;
    std::vector<Wait> waits;
    bool shutDown = false;
    // Nothing reads this eventfd, so once written it stays readable for every wait. When it cannot
    // be made, start() refuses to start programs, as their waits could not be ended.
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);

    ~StartedPrograms() {
        // The threads poll stopFd, so they are joined before it is closed.
        stop();
        if (stopFd >= 0) ::close(stopFd);
    }

    // Starts `argv[0]` (looked up in PATH when `search`) with an argument vector, never through a
    // shell; `ended`, when given, hears whether it exited with 0.
    bool start(const std::vector<std::string>& arguments, bool search, Workspace::OpenerEnded ended = {}) {
        // Held throughout, so a start either finds shutDown set or has its wait in the list before
        // stop() collects it. `arguments` needs at least the program itself.
        std::lock_guard lock(mutex);
        if (shutDown || stopFd < 0) return false;
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int status = search ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                                  : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        // posix_spawn returns the error number instead of setting errno. On this path `ended` is
        // never called; the false result is the only report.
        if (status != 0) return false;
        // The waits of programs that ended are joined here, so that they do not pile up.
        for (auto it = waits.begin(); it != waits.end();) {
            // Only threads that have set the flag are joined, so this never waits for a running
            // program, nor for the calling thread when `ended` itself starts another one.
            if (!it->finished->load()) {
                ++it;
                continue;
            }
            it->thread.join();
            it = waits.erase(it);
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([pid, ended = std::move(ended), finished, stop = stopFd] {
            // Exit code 0 passes true; exit code 3, or death by a signal, passes false. When
            // stopping ended the wait there is no status, and `ended` is not called.
            if (auto exitStatus = waitFor(pid, stop); exitStatus && ended)
                ended(WIFEXITED(*exitStatus) && WEXITSTATUS(*exitStatus) == 0);
            // Set after `ended` has returned, so a join on a finished wait does not sit through
            // the callback.
            finished->store(true);
        });
        waits.push_back(Wait{std::move(thread), std::move(finished)});
        return true;
    }

    // xdg-open with one argument. An argument that starts with "-" would be read as an option and
    // is refused.
    bool startOpener(const std::string& argument, Workspace::OpenerEnded ended = {}) {
        if (argument.empty() || argument.front() == '-') return false;
        return start({"xdg-open", argument}, true, std::move(ended));
    }

    void stop() {
        std::vector<Wait> ending;
        {
            std::lock_guard lock(mutex);
            // A second call, such as the destructor's after shutDown(), returns here, and the
            // threads are joined once.
            if (std::exchange(shutDown, true)) return;
            ending.swap(waits);
        }
        // An eventfd takes writes of exactly 8 bytes.
        std::uint64_t one = 1;
        if (stopFd >= 0 && ::write(stopFd, &one, sizeof one) < 0) {
        }
        // Joined without the mutex: an `ended` callback that calls start() meanwhile gets the lock
        // and a false result instead of blocking the join.
        for (auto& wait : ending) wait.thread.join();
    }

    // The status `pid` ended with, once it ended (0 when another reaped it); nullopt when `stop`
    // became readable first. The process's pidfd wakes the wait; a kernel without pidfds has it
    // looked at every 250 ms.
    static std::optional<int> waitFor(pid_t pid, int stop) {
#ifdef SYS_pidfd_open
        // Opening it before the first waitpid leaves no gap: a program that ends in between makes
        // the descriptor readable, and the poll without a timeout returns at once. The call gives
        // -1 when it fails, which selects the timed polling.
        const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
        const int pidFd = -1;
#endif
        std::optional<int> exitStatus;
        for (;;) {
            int status = 0;
            const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
            // 0 means still running, and an interrupted call is tried again. Any other failure
            // means there is no child left to wait for, which counts as status 0.
            if (reaped == pid || (reaped < 0 && errno != EINTR)) {
                exitStatus = reaped == pid ? status : 0;
                break;
            }
            pollfd fds[2] = {{stop, POLLIN, 0}, {pidFd, POLLIN, 0}};
            // A readable pidfd only leads back to waitpid, which fetches the status; a timeout or
            // an interrupted poll does the same. If the stop descriptor is ready too, stopping
            // wins and the program is left unreaped.
            if (::poll(fds, pidFd >= 0 ? 2 : 1, pidFd >= 0 ? -1 : 250) > 0 && fds[0].revents) break;
        }
        if (pidFd >= 0) ::close(pidFd);
        return exitStatus;
    }
};

DesktopWorkspace::DesktopWorkspace(std::shared_ptr<X11ApplicationTracker> tracker)
    : tracker_(std::move(tracker)), started_(std::make_shared<StartedPrograms>()) {}

// Returns once the waiting threads have ended, including `ended` callbacks in progress; later
// attempts to open something return false.
void DesktopWorkspace::shutDown() {
    started_->stop();
    if (tracker_) tracker_->shutDown();
}

// True says only that xdg-open was started; `ended` tells whether it succeeded.
bool DesktopWorkspace::openURL(std::string_view url, OpenerEnded ended) {
    return started_->startOpener(std::string(url), std::move(ended));
}

// Asks the file manager over D-Bus to show the file selected, which blocks the caller for up to 3
// seconds. Without a Qt application object, or on an error or timeout, the containing folder is
// opened instead.
bool DesktopWorkspace::revealFile(const fs::path& file) {
    if (QCoreApplication::instance()) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                   "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
        auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    // A bare file name has an empty parent path, which startOpener() refuses, so the result is
    // then false.
    return openFolder(file.parent_path());
}

bool DesktopWorkspace::openFolder(const fs::path& folder) { return started_->startOpener(folder.string()); }

bool DesktopWorkspace::openApplication(const fs::path& path) {
    // An executable is started directly; anything else (a desktop file) goes to the opener.
    if (path.is_absolute() && zelk::files::isExecutableFile(path))
        return started_->start({path.string()}, false);
    // A relative path ends up here even if it names an executable, so what gets run directly never
    // depends on the working directory.
    return started_->startOpener(path.string());
}

// Without a tracker the queries give empty results and activate() returns false, so callers need
// no check for a missing display.
std::vector<RunningApplication> DesktopWorkspace::runningApplications() {
    return tracker_ ? tracker_->runningApplications() : std::vector<RunningApplication>{};
}

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() {
    return tracker_ ? tracker_->frontmostApplication() : std::nullopt;
}

bool DesktopWorkspace::activate(const RunningApplication& app) { return tracker_ && tracker_->activate(app); }

std::uint64_t DesktopWorkspace::addFrontmostObserver(FrontmostObserver observer) {
    // Without a display nothing ever comes to the front; the token is still a valid one.
    return tracker_ ? tracker_->addFrontmostObserver(std::move(observer)) : 1;
}

void DesktopWorkspace::removeFrontmostObserver(std::uint64_t token) {
    if (tracker_) tracker_->removeFrontmostObserver(token);
}

} // namespace platform::native
