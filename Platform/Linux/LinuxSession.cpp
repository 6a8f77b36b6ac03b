#include "Platform/Linux/LinuxSession.hpp"

#include <cstdlib>
#include <glib.h>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"

namespace platform::native {
namespace fs = std::filesystem;

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path file, fs::path executable, std::string name)
    : file_(std::move(file)), executable_(std::move(executable)), name_(std::move(name)) {}

namespace {
// One argument of an Exec value, quoted: inside the quotes ", `, $ and \ take a backslash; then
// the value itself escapes every backslash once more, and % is doubled so it is not read as a
// field code.
std::string quotedArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        switch (c) {
        case '"':
        case '`':
        case '$':
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            quoted += "\\\\\\\\";
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}
} // namespace

std::optional<std::string> XdgAutostartLoginItem::execLine(const std::string& executable) {
    // A desktop entry's values are UTF-8: the session drops an Exec line that is not, and the
    // entry would then look switched on while it starts nothing.
    if (!zelk::unicode::isValidUTF8(executable))
        return std::nullopt;
    for (unsigned char c : executable)
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    if (executable.find('%') == std::string::npos)
        return quotedArgument(executable);
    // GLib checks the program named first before it expands field codes, so a doubled % there
    // names no program and the entry is dropped. The shell started instead takes the path as an
    // argument, expanded like any other, and runs it whatever it holds (env would take a path
    // with "=" in it for a variable).
    return "sh -c " + quotedArgument("exec \"$0\"") + " " + quotedArgument(executable);
}

fs::path XdgAutostartLoginItem::currentExecutable() {
    if (const char* given = std::getenv("ZELK_EXECUTABLE"); given && *given)
        return given;
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

namespace {
// Whether the session can start `program` as the first word of an Exec or a TryExec value: a path
// to an executable regular file, or a name found so in PATH (GLib's search, which the session's
// launcher makes too).
bool canRun(const std::string& program) {
    if (program.empty())
        return false;
    gchar* found = g_find_program_in_path(program.c_str());
    if (!found)
        return false;
    const bool runs = zelk::files::isExecutableFile(found);
    g_free(found);
    return runs;
}

// The program an Exec value starts: its first argument, or, for the shell that registerMainApp
// puts in front of a path holding "%", that path. Nullopt when the value cannot be read as
// arguments, which the session cannot start either.
std::optional<std::string> startedProgram(const std::string& exec) {
    gint count = 0;
    gchar** arguments = nullptr;
    if (!g_shell_parse_argv(exec.c_str(), &count, &arguments, nullptr))
        return std::nullopt;
    std::vector<std::string> args(arguments, arguments + count);
    g_strfreev(arguments);
    if (args.size() == 4 && args[0] == "sh" && args[1] == "-c" && args[2] == "exec \"$0\"") {
        std::string path;
        for (std::size_t i = 0; i < args[3].size(); ++i) {
            path += args[3][i];
            if (args[3][i] == '%' && i + 1 < args[3].size() && args[3][i + 1] == '%')
                ++i;
        }
        return path;
    }
    return args.front();
}
} // namespace

LoginItemStatus XdgAutostartLoginItem::status() const {
    auto text = zelk::files::readAll(file_);
    if (!text)
        return LoginItemStatus::notRegistered;
    // The entry as the session reads it, with GLib's reader: the last of a key written twice
    // counts, a value that is not UTF-8 is none, and a file with a line that is no entry is not read.
    const std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> entry(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_data(entry.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr))
        return LoginItemStatus::notRegistered;
    const auto has = [&](const char* key) {
        return g_key_file_has_key(entry.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    };
    const auto isTrue = [&](const char* key) {
        return g_key_file_get_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr) != FALSE;
    };
    const auto value = [&](const char* key) -> std::optional<std::string> {
        const std::unique_ptr<gchar, decltype(&g_free)> read(
            g_key_file_get_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr), g_free);
        return read ? std::optional<std::string>(read.get()) : std::nullopt;
    };
    if (isTrue(G_KEY_FILE_DESKTOP_KEY_HIDDEN))
        return LoginItemStatus::notRegistered;
    if (has("X-GNOME-Autostart-enabled") && !isTrue("X-GNOME-Autostart-enabled"))
        return LoginItemStatus::notRegistered;
    // An entry whose program is gone (the application moved or was removed since the entry was
    // written) is there but never starts anything.
    const auto exec = value(G_KEY_FILE_DESKTOP_KEY_EXEC);
    const auto program = exec ? startedProgram(*exec) : std::nullopt;
    if (!program || !canRun(*program))
        return LoginItemStatus::notFound;
    if (const auto tryExec = value(G_KEY_FILE_DESKTOP_KEY_TRY_EXEC); tryExec && !canRun(*tryExec))
        return LoginItemStatus::notFound;
    return LoginItemStatus::enabled;
}

bool XdgAutostartLoginItem::writeEntry(bool hidden) const {
    if (executable_.empty() || !executable_.is_absolute())
        return false;
    auto exec = execLine(executable_.string());
    if (!exec)
        return false;
    // The name is ours, but keep the file well-formed whatever it holds.
    std::string name;
    for (char c : name_) {
        if (c == '\n' || c == '\r')
            continue;
        if (c == '\\')
            name += "\\\\";
        else
            name += c;
    }
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=" +
                             name +
                             "\n"
                             "Exec=" +
                             *exec +
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n" +
                             (hidden ? "Hidden=true\n" : "");
    if (!zelk::files::createDirectories(file_.parent_path()))
        return false;
    // A link to the user's own entry (kept with the rest of their settings) stays; the file it
    // leads to is written, as long as nobody else could have turned the link elsewhere.
    auto place = zelk::files::findFile(file_);
    if (!place)
        return false;
    // Other programs (the session manager) read a new entry; one that is there keeps its mode.
    if (!place->mode)
        place->mode = zelk::files::sharedFileMode;
    return static_cast<bool>(zelk::files::writeAtomically(*place, text));
}

bool XdgAutostartLoginItem::registerMainApp() {
    return writeEntry(false);
}

bool XdgAutostartLoginItem::unregisterMainApp() {
    std::error_code error;
    // The user's link and the file it leads to are not ours to remove: the entry stays, hidden,
    // which the session reads as switched off.
    if (fs::is_symlink(fs::symlink_status(file_, error)))
        return writeEntry(true);
    fs::remove(file_, error);
    return !error;
}

} // namespace platform::native
