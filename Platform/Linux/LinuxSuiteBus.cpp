// Session-wide notifications over D-Bus and the desktop entries of installed applications.
#include <condition_variable>
#include <cstdlib>
#include <future>

#include "Platform/Linux/GLibModules.hpp"
#include "Platform/Linux/LinuxSuite.hpp"

namespace platform::native {

namespace {
constexpr const char* objectPath = "/com/vantelo/Suite";
constexpr const char* interfaceName = "com.vantelo.Suite";
constexpr const char* memberName = "Notify";

struct Observer {
    // Held while the handler runs, so that removing the observer waits for a call in progress
    // (recursive: a handler may remove its own observer).
    std::recursive_mutex calling;
    bool removed = false;
    guint subscription = 0;
    DistributedNotifications::Handler handler;
};
} // namespace

// The connection, a thread running a GLib main loop on a context of its own (where the signal
// callbacks arrive), and the observers.
struct DBusDistributedNotifications::State {
    std::mutex mutex;
    GDBusConnection* connection = nullptr;
    bool connectTried = false;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    bool shutDown = false; // the loop does not start again
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
    std::uint64_t next = 1;

    GDBusConnection* bus() {
        std::lock_guard lock(mutex);
        if (!connectTried) {
            connectTried = true;
            const auto* gio = gioFunctions();
            if (!gio)
                return nullptr;
            GError* error = nullptr;
            connection = gio->busGetSync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (error)
                g_error_free(error);
        }
        return connection;
    }

    // Starts the delivery thread on first use; false when it cannot run.
    bool ensureLoop() {
        std::lock_guard lock(mutex);
        if (shutDown)
            return false;
        if (loop)
            return true;
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        std::promise<void> started;
        auto ready = started.get_future();
        thread = std::thread([this, &started] {
            g_main_context_push_thread_default(context);
            started.set_value();
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
        ready.wait();
        return true;
    }

    // Runs `work` on the delivery thread and waits for it (signal subscriptions deliver to the
    // thread-default context of the thread that makes them).
    void runOnLoop(std::function<void()> work) {
        std::promise<void> done;
        auto finished = done.get_future();
        struct Call {
            std::function<void()> work;
            std::promise<void>* done;
        };
        auto* call = new Call{std::move(work), &done};
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                c->work();
                c->done->set_value();
                return G_SOURCE_REMOVE;
            },
            call, [](gpointer data) { delete static_cast<Call*>(data); });
        finished.wait();
    }

    // Ends the delivery thread: no handler runs after this returns.
    void stopLoop() {
        {
            std::lock_guard lock(mutex);
            shutDown = true;
        }
        if (!thread.joinable())
            return;
        // Quit from inside the loop: a quit asked for before the loop runs would be lost.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(quit, context);
        g_source_unref(quit);
        thread.join();
    }

    ~State() {
        stopLoop();
        if (loop) {
            g_main_loop_unref(loop);
            g_main_context_unref(context);
        }
        if (connection)
            gioFunctions()->objectUnref(connection);
    }
};

DBusDistributedNotifications::DBusDistributedNotifications() : state_(std::make_shared<State>()) {}

DBusDistributedNotifications::~DBusDistributedNotifications() {
    std::vector<std::uint64_t> tokens;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [token, observer] : state_->observers)
            tokens.push_back(token);
    }
    for (auto token : tokens)
        removeObserver(token);
}

void DBusDistributedNotifications::shutDown() {
    state_->stopLoop();
}

bool DBusDistributedNotifications::post(std::string_view name, const std::optional<std::string>& object) {
    GDBusConnection* connection = state_->bus();
    if (!connection)
        return false;
    const std::string nameText(name);
    GError* error = nullptr;
    const auto* gio = gioFunctions();
    const gboolean sent = gio->emitSignal(
        connection, nullptr, objectPath, interfaceName, memberName,
        g_variant_new("(ss)", nameText.c_str(), object ? object->c_str() : ""), &error);
    if (error)
        g_error_free(error);
    if (!sent)
        return false;
    // Delivered now, not when the connection next gets round to it (the poster may exit next).
    gio->flushSync(connection, nullptr, nullptr);
    return true;
}

std::uint64_t DBusDistributedNotifications::addObserver(std::string name, Handler handler) {
    GDBusConnection* connection = state_->bus();
    if (!connection || !state_->ensureLoop())
        return 0;

    auto observer = std::make_shared<Observer>();
    observer->handler = std::move(handler);
    state_->runOnLoop([&] {
        observer->subscription = gioFunctions()->signalSubscribe(
            connection, nullptr, interfaceName, memberName, objectPath, name.c_str(),
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto target = static_cast<std::weak_ptr<Observer>*>(data)->lock();
                if (!target || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")))
                    return;
                const gchar* signalName = nullptr;
                const gchar* object = nullptr;
                g_variant_get(parameters, "(&s&s)", &signalName, &object);
                std::optional<std::string> value;
                if (object && *object)
                    value = object;
                std::lock_guard calling(target->calling);
                if (!target->removed)
                    target->handler(value);
            },
            new std::weak_ptr<Observer>(observer),
            [](gpointer data) { delete static_cast<std::weak_ptr<Observer>*>(data); });
    });
    if (observer->subscription == 0)
        return 0;

    std::lock_guard lock(state_->mutex);
    const auto token = state_->next++;
    state_->observers.emplace(token, observer);
    return token;
}

void DBusDistributedNotifications::removeObserver(std::uint64_t token) {
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard lock(state_->mutex);
        const auto found = state_->observers.find(token);
        if (found == state_->observers.end())
            return;
        observer = found->second;
        state_->observers.erase(found);
    }
    {
        std::lock_guard calling(observer->calling);
        observer->removed = true;
    }
    if (state_->connection)
        gioFunctions()->signalUnsubscribe(state_->connection, observer->subscription);
}

namespace {

std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome == '/')
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    else if (home && *home == '/')
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = (dataDirs && *dataDirs) ? dataDirs : "/usr/local/share/:/usr/share/";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const auto dir = dirs.substr(start, end - start);
        // Relative entries are invalid in the XDG base directory rules and are skipped.
        if (!dir.empty() && dir.front() == '/')
            folders.emplace_back(std::filesystem::path(dir) / "applications");
        start = end + 1;
    }
    return folders;
}

} // namespace

std::optional<std::filesystem::path>
XdgDesktopApplications::installedEntry(std::string_view desktopFileName) const {
    // A name with a path in it could point anywhere.
    if (desktopFileName.empty() || desktopFileName.find('/') != std::string_view::npos)
        return std::nullopt;
    for (const auto& folder : applicationFolders()) {
        const auto candidate = folder / std::string(desktopFileName);
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error)))
            return candidate;
    }
    return std::nullopt;
}

bool XdgDesktopApplications::launch(const std::filesystem::path& entry, bool /*activate*/) {
    // Focus for a newly started application is the window manager's decision on X11; the
    // launcher asks for nothing more than the start (the README says so).
    const auto* gio = gioFunctions();
    GDesktopAppInfo* info = gio ? gio->desktopAppInfoNewFromFilename(entry.c_str()) : nullptr;
    if (!info)
        return false;
    GAppLaunchContext* context = gio->appLaunchContextNew();
    GError* error = nullptr;
    // A desktop entry's info is an application info (the checked cast would need GObject at link).
    const gboolean started = gio->appInfoLaunch(reinterpret_cast<GAppInfo*>(info), nullptr, context, &error);
    if (error)
        g_error_free(error);
    gio->objectUnref(context);
    gio->objectUnref(info);
    return started;
}

} // namespace platform::native
