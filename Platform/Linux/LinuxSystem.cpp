/*
 * Provides the Linux system services from environment variables, files, syslog and uname, and
 * gathers them into one Services value. makeServices is the entry point: it resolves the XDG
 * folders first, because the defaults file and the autostart entry sit under the config folder,
 * and then fills in the rest. The defaults live in memory behind a mutex and are written out whole
 * after a change, while the log uses its own mutex around syslog's process-wide state. Missing
 * variables and unusable files lead to fallbacks rather than to errors for the caller.
 */
#include "Platform/Linux/LinuxSystem.hpp"
#include "Platform/Linux/LinuxSuite.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "Platform/Linux/LibsecretStore.hpp"
#include "Platform/Linux/LinuxSession.hpp"
#include "Platform/Linux/X11Hotkeys.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

extern char** environ;

namespace platform::native {
namespace fs = std::filesystem;

namespace {
// The path is returned without checking that it exists or creating it, so whoever writes there has
// to create the folder first, as JsonFileDefaults::save() does.
fs::path envFolder(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    // Relative values are invalid per the XDG rules and are ignored.
    if (value && *value && value[0] == '/')
        return value;
    return fallback;
}
} // namespace

fs::path XdgFolders::home() const {
    const char* value = std::getenv("HOME");
    // Without HOME the root folder stands in, which keeps the derived fallbacks absolute, for
    // example /.config.
    return (value && *value) ? fs::path(value) : fs::path("/");
}
fs::path XdgFolders::applicationSupport() const {
    return envFolder("XDG_DATA_HOME", home() / ".local/share");
}
fs::path XdgFolders::caches() const {
    return envFolder("XDG_CACHE_HOME", home() / ".cache");
}
fs::path XdgFolders::config() const {
    return envFolder("XDG_CONFIG_HOME", home() / ".config");
}
fs::path XdgFolders::state() const {
    return envFolder("XDG_STATE_HOME", home() / ".local/state");
}
fs::path XdgFolders::temporary() const {
    return envFolder("TMPDIR", "/tmp");
}

JsonFileDefaults::JsonFileDefaults(fs::path file)
    : file_(std::move(file)), values_(nlohmann::json::object()) {
    // Saves that a killed process never finished leave their temporary files behind.
    zelk::files::removeStaleTemporaries(file_);
    std::error_code error;
    // On a first start there is no file, so this returns with an empty object and no warning.
    // symlink_status looks at the link itself, so a dangling link counts as present and goes on to
    // the read below.
    if (!fs::exists(fs::symlink_status(file_, error)))
        return;
    auto text = zelk::files::readAll(file_);
    std::string problem;
    if (!text) {
        problem = text.error().message();
    } else if (!zelk::files::isOwnedByUser(file_)) {
        // Ownership is tested before parsing, so values from another user's file never reach
        // values_.
        problem = "the file belongs to another user";
    } else if (auto parsed = zelk::json::parse(*text); parsed && parsed->is_object()) {
        values_ = std::move(*parsed);
        return;
    } else {
        problem = "the file is not a JSON object";
    }

    // The next change rewrites the file whole: what it held is kept aside first, and when that is
    // impossible the file is left alone and changes live only in memory.
    std::string outcome;
    // Only bytes that were read can be copied. A failed read leaves outcome empty and so takes the
    // branch that keeps the file.
    if (text) {
        const std::string stamp = zelk::dates::iso8601(std::chrono::system_clock::now());
        if (auto copy = zelk::files::keepDamagedCopy(file_, *text, stamp))
            outcome = "a copy of the file was kept at " + copy->string();
        else
            problem += "; no copy could be kept: " + copy.error().message();
    }
    if (outcome.empty()) {
        // From here on save() returns at once, while value(), setValue() and remove() go on
        // working in memory.
        keepFile_ = true;
        outcome = "the file is left as it is and changes are not saved";
    }
    damageWarning_ = "User defaults " + file_.string() + " could not be used (" + problem +
                     "); starting from none, " + outcome;
    std::fprintf(stderr, "%s\n", damageWarning_->c_str());
}

std::optional<nlohmann::json> JsonFileDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(std::string(key));
    if (found == values_.end())
        return std::nullopt;
    // The caller gets a copy made under the lock, so a later setValue() or remove() on another
    // thread cannot change it.
    return *found;
}

void JsonFileDefaults::setValue(std::string_view key, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = value;
    // Saving before the lock is released makes the writes reach the file in the order of the
    // changes.
    save();
}

void JsonFileDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    values_.erase(std::string(key));
    save();
}

// Called with the lock held. A failed write keeps the values in memory for this run.
void JsonFileDefaults::save() {
    // The mutex is not recursive, so nothing in here may lock it again, for example by calling
    // value().
    if (keepFile_)
        return;
    auto text = zelk::json::encode(values_, {zelk::json::Style::pretty});
    if (!text)
        return;
    // The application's folder may not exist yet when the first value is set.
    if (!zelk::files::createDirectories(file_.parent_path()))
        return;
    (void)zelk::files::writeAtomically(file_, *text + "\n");
}

// The first folder whose Info.json holds a JSON object supplies info_; a missing or malformed file
// just moves the search on. When no folder has one, info_ stays JSON null and infoValue() answers
// nullopt for every key.
InstalledBundle::InstalledBundle(std::vector<fs::path> folders) : folders_(std::move(folders)) {
    for (const auto& folder : folders_) {
        auto text = zelk::files::readAll(folder / "Info.json");
        if (!text)
            continue;
        if (auto parsed = zelk::json::parse(*text); parsed && parsed->is_object()) {
            info_ = std::move(*parsed);
            break;
        }
    }
}

std::vector<fs::path> InstalledBundle::defaultFolders() {
    std::error_code error;
    // The link names the running binary, so /opt/z/bin/app leads to /opt/z/share/zelkdisplay. An
    // Info.json there marks an installed copy; otherwise the build and source folders are used.
    auto exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto installed = exe.parent_path().parent_path() / "share/zelkdisplay";
        if (fs::is_regular_file(installed / "Info.json", error))
            return {installed};
    }
    return {ZELK_BUILD_RESOURCES, ZELK_SOURCE_RESOURCES};
}

std::optional<nlohmann::json> InstalledBundle::infoValue(std::string_view key) const {
    if (!info_.is_object())
        return std::nullopt;
    auto found = info_.find(std::string(key));
    if (found == info_.end())
        return std::nullopt;
    return *found;
}

// An empty extension adds no dot: "icon" with "png" looks for icon.png, "icon" alone for icon. The
// folders are tried in order, so an earlier one hides a file of the same name in a later one,
// whichever folder info_ came from.
std::optional<fs::path> InstalledBundle::resource(std::string_view name, std::string_view extension) const {
    const auto file = std::string(name) + (extension.empty() ? "" : "." + std::string(extension));
    // With an error code fs::exists does not throw, and a folder that cannot be searched counts as
    // a miss.
    std::error_code error;
    for (const auto& folder : folders_)
        if (fs::exists(folder / file, error))
            return folder / file;
    return std::nullopt;
}

fs::path InstalledBundle::resourceFolder() const {
    // The last folder is the source tree's when running from a build, and the only one when
    // installed.
    return folders_.empty() ? fs::path() : folders_.back();
}

bool SyslogUnifiedLog::isEnabled(std::string_view, std::string_view, UnifiedLogType) const {
    return true;
}

void SyslogUnifiedLog::write(std::string_view subsystem, std::string_view, UnifiedLogType type,
                             std::string_view message) {
    // openlog keeps the ident pointer, so idents live for the whole process.
    static std::mutex mutex;
    // Set nodes stay in place when others are inserted, so pointers given to openlog remain valid.
    // A subsystem seen before reuses its entry.
    static std::set<std::string, std::less<>> idents;
    // Types other than debug and info are logged as errors.
    const int priority = type == UnifiedLogType::debug  ? LOG_DEBUG
                         : type == UnifiedLogType::info ? LOG_INFO
                                                        : LOG_ERR;
    // The ident is one setting for the whole process. The lock has to cover both openlog and
    // syslog, or another thread could change the ident in between and label this message with its
    // own subsystem.
    std::lock_guard lock(mutex);
    auto ident = idents.emplace(subsystem).first;
    openlog(ident->c_str(), LOG_PID, LOG_USER);
    // A string_view need not end in a null byte, so its length is passed as the precision. The
    // fixed format keeps percent signs in the message from being read as conversions.
    syslog(priority, "%.*s", static_cast<int>(message.size()), message.data());
}

namespace {
// "de_DE.UTF-8@euro" -> "de-DE"; "C" and "POSIX" name no language.
std::string localeToTag(std::string value) {
    // When neither character occurs, find_first_of gives npos and substr keeps the whole value.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return {};
    for (auto& c : value)
        if (c == '_')
            c = '-';
    return value;
}
} // namespace

// Tags come out in order of preference, and a duplicate keeps its first place. LANGUAGE=de_AT:de
// with LANG=en_US.UTF-8 and the LC_ variables unset gives de-AT, de, en-US.
std::vector<std::string> EnvironmentLocale::preferredLanguages() const {
    std::vector<std::string> tags;
    auto add = [&](const std::string& raw) {
        auto tag = localeToTag(raw);
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(tag);
    };
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string list = language;
        // For "de:en" the starts are 0 and 3, then 6, which is past the size of 5 and ends the
        // loop. Empty items, as in "de::en", are dropped by add.
        for (std::size_t start = 0; start <= list.size();) {
            auto end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            add(list.substr(start, end - start));
            start = end + 1;
        }
    }
    // Only the first variable that is set and not empty counts, even if it adds no tag: LC_ALL=C
    // keeps LANG from being looked at.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            add(value);
            break;
        }
    }
    return tags;
}

std::string UnameSystemInfo::numericRelease(std::string_view release) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : release) {
        if (c >= '0' && c <= '9') {
            current += c;
        } else if (c == '.' && !current.empty() && parts.size() < 2) {
            parts.push_back(current);
            current.clear();
        } else {
            break;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    while (parts.size() < 3)
        parts.push_back("0");
    return parts[0] + "." + parts[1] + "." + parts[2];
}

std::string UnameSystemInfo::osDescription() const {
    utsname name{};
    if (uname(&name) != 0)
        return "Linux";
    return std::string(name.sysname) + " " + numericRelease(name.release) + " (" + name.machine + ")";
}

std::string UnameSystemInfo::osVersionString() const {
    utsname name{};
    if (uname(&name) != 0)
        return "Linux";
    return std::string(name.sysname) + " " + name.release + " " + name.version;
}

std::string UnameSystemInfo::processName() const {
    // glibc sets this from argv[0], without the folder part.
    return program_invocation_short_name;
}

MonotonicTime SystemClock::monotonicNow() const {
    // The steady clock does not jump when the system time is set, so differences between two
    // readings are real elapsed time.
    return std::chrono::steady_clock::now();
}
WallTime SystemClock::wallNow() const {
    return std::chrono::system_clock::now();
}
int SystemClock::localHour() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the local struct, whereas localtime would share one static result between
    // threads.
    localtime_r(&now, &local);
    return local.tm_hour;
}

void ThreadSleeper::sleep(Duration duration) {
    std::this_thread::sleep_for(duration);
}

Services makeServices(const std::string& appName, std::shared_ptr<MainExecutor> mainExecutor) {
    auto folders = std::make_shared<XdgFolders>();
    Services services;
    services.folders = folders;
    auto defaults =
        std::make_shared<JsonFileDefaults>(folders->config() / "Vantelo" / appName / "defaults.json");
    // The log needs the installed services, which exist once the main loop runs.
    if (auto warning = defaults->damageWarning(); warning && mainExecutor)
        mainExecutor->post([appName, text = *warning] {
            // The task owns copies of the name and the text, so it does not depend on the caller's
            // string or the defaults object when it runs later.
            ZelkAppLogger::shared(appName).log(ZelkLogLevel::warn, "storage", text);
        });
    services.defaults = std::move(defaults);
    services.bundle = std::make_shared<InstalledBundle>(InstalledBundle::defaultFolders());
    services.unifiedLog = std::make_shared<SyslogUnifiedLog>();
    // An unset or empty DISPLAY means no X server: the workspace then gets a null tracker, and no
    // hotkey service is opened.
    const char* display = std::getenv("DISPLAY");
    services.workspace = std::make_shared<DesktopWorkspace>(
        display && *display ? X11ApplicationTracker::open(display, mainExecutor) : nullptr);
    services.locale = std::make_shared<EnvironmentLocale>();
    services.systemInfo = std::make_shared<UnameSystemInfo>();
    services.clock = std::make_shared<SystemClock>();
    services.sleeper = std::make_shared<ThreadSleeper>();
    // The pointer is empty after this move, so the warning task and the application tracker, which
    // need it, have to come earlier.
    services.mainExecutor = std::move(mainExecutor);
    services.loginItems =
        std::make_shared<XdgAutostartLoginItem>(folders->config() / "autostart" / "zelkdisplay.desktop",
                                                XdgAutostartLoginItem::currentExecutable(), appName);
    services.permissions = std::make_shared<UngatedPermissions>();
    services.secrets = std::make_shared<LibsecretStore>();
    if (display && *display)
        services.hotkeys = X11HotkeyService::open(display);
    installSuiteServices(services);
    return services;
}

} // namespace platform::native
