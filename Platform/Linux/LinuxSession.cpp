#include "Platform/Linux/LinuxSession.hpp"

#include <cstdlib>
#include <glib.h>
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
// The value of `key` in the [Desktop Entry] group, unescaped only as far as true/false needs.
std::optional<std::string> entryValue(const std::string& text, std::string_view key) {
    bool inEntry = false;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.substr(0, key.size()) != key)
            continue;
        auto rest = line.substr(key.size());
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '=')
            continue;
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        return std::string(rest);
    }
    return std::nullopt;
}
} // namespace

namespace {
// A string value as the Desktop Entry rules read it: \s, \n, \t, \r and \\ stand for their characters.
std::string unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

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
    if (entryValue(*text, "Hidden") == "true")
        return LoginItemStatus::notRegistered;
    if (entryValue(*text, "X-GNOME-Autostart-enabled") == "false")
        return LoginItemStatus::notRegistered;
    // An entry whose program is gone (the application moved or was removed since the entry was
    // written) is there but never starts anything.
    const auto exec = entryValue(*text, "Exec");
    const auto program = exec ? startedProgram(unescaped(*exec)) : std::nullopt;
    if (!program || !canRun(*program))
        return LoginItemStatus::notFound;
    if (const auto tryExec = entryValue(*text, "TryExec"); tryExec && !canRun(unescaped(*tryExec)))
        return LoginItemStatus::notFound;
    return LoginItemStatus::enabled;
}

bool XdgAutostartLoginItem::registerMainApp() {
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
                             "X-GNOME-Autostart-enabled=true\n";
    if (!zelk::files::createDirectories(file_.parent_path()))
        return false;
    // Other programs (the session manager) read the entry.
    return static_cast<bool>(zelk::files::writeAtomically(file_, text, zelk::files::sharedFileMode));
}

bool XdgAutostartLoginItem::unregisterMainApp() {
    std::error_code error;
    fs::remove(file_, error);
    return !error;
}

} // namespace platform::native
