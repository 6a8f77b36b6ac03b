#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "Platform/Linux/LinuxSession.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace {
namespace fs = std::filesystem;
using platform::LoginItemStatus;
using platform::native::XdgAutostartLoginItem;

// Reads an Exec value back the way a session manager does: string escapes first, then the quoted
// argument's backslashes, then %% field codes.
std::vector<std::string> parseExec(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            unescaped += next == 's'   ? ' '
                         : next == 'n' ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                                       : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !current.empty())
                args.push_back(current);
            current.clear();
            any = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
        } else {
            current += c;
        }
    }
    if (any || !current.empty())
        args.push_back(current);
    return args;
}

std::string execValue(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0)
            return line.substr(5);
    return {};
}

TEST(XdgAutostartTest, RoundTripWithAwkwardExecutablePaths) {
    const auto folder = zelk::test::makeTempFolder("autostart");
    const bool canValidate = std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
    for (std::string place :
         {"/opt/Zelk Display/bin/zelkdisplay", "/opt/100% \"sure\"/zelk's app", "/tmp/a$HOME`x`\\b/zelk",
          "/usr/bin/zelkdisplay", "/opt/x=100%/zelk", "/opt/a=1 \\ `b` $c 5% \"d\"/zelk",
          "/opt/Ekran Ayar\u0131/zelk"}) {
        const auto file = folder / "autostart" / "zelkdisplay.desktop";
        // A program there, so that the entry can start it.
        const std::string executable = folder.string() + place;
        fs::create_directories(fs::path(executable).parent_path());
        ASSERT_TRUE(zelk::files::writeAtomically(executable, "#!/bin/sh\n", 0755));
        XdgAutostartLoginItem item(file, executable, "ZelkDisplay");
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        ASSERT_TRUE(item.registerMainApp()) << executable;
        EXPECT_EQ(item.status(), LoginItemStatus::enabled) << execValue(file);
        // Once the program is gone the entry starts nothing.
        fs::remove(executable);
        EXPECT_EQ(item.status(), LoginItemStatus::notFound) << execValue(file);
        auto expected = std::vector<std::string>{executable};
        if (executable.find('%') != std::string::npos)
            expected.insert(expected.begin(), {"sh", "-c", "exec \"$0\""});
        EXPECT_EQ(parseExec(execValue(file)), expected) << execValue(file);
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        if (canValidate) {
            const std::string command = "desktop-file-validate '" + file.string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << execValue(file);
        }
        ASSERT_TRUE(item.unregisterMainApp());
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        EXPECT_TRUE(item.unregisterMainApp()) << "removing a missing entry is no failure";
    }
    if (!canValidate)
        GTEST_SKIP() << "desktop-file-validate is not installed";
}

TEST(XdgAutostartTest, AGLibSessionStartsTheEntryWhateverThePathHolds) {
    if (std::system("command -v gio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gio is not installed";
    const auto folder = zelk::test::makeTempFolder("autostart-launch");
    int entries = 0;
    for (std::string name : {"100% sure", "plain", "a \"b\" $c", "x=100%", "a=1 \\ `b` $c 5% \"d\" 'e'"}) {
        const auto program = folder / name / "zelkdisplay";
        const auto marker = folder / name / "started";
        fs::create_directories(program.parent_path());
        ASSERT_TRUE(
            zelk::files::writeAtomically(program, "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n", 0755));
        const auto file = folder / ("entry" + std::to_string(++entries) + ".desktop");
        ASSERT_TRUE(XdgAutostartLoginItem(file, program, "ZelkDisplay").registerMainApp()) << name;
        const std::string command = "gio launch '" + file.string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << execValue(file);
        // gio returns once the program is spawned; it may not have run yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(fs::exists(marker)) << execValue(file);
    }
}

// An entry whose program is missing or cannot be run never starts: it reads as not found, not as
// enabled. One whose program runs, however its Exec value is written, reads enabled.
TEST(XdgAutostartTest, AnEntryWhoseProgramCannotRunIsNotFound) {
    const auto folder = zelk::test::makeTempFolder("autostart-program");
    const auto program = folder / "my app" / "zelkdisplay";
    fs::create_directories(program.parent_path());
    ASSERT_TRUE(zelk::files::writeAtomically(program, "#!/bin/sh\n", 0755));
    const auto notRunnable = folder / "plain-file";
    ASSERT_TRUE(zelk::files::writeAtomically(notRunnable, "#!/bin/sh\n", 0644));
    // A program the session could run, but under a path whose bytes are not UTF-8.
    const auto notUTF8 = folder / "bad\xff" / "zelkdisplay";
    fs::create_directories(notUTF8.parent_path());
    ASSERT_TRUE(zelk::files::writeAtomically(notUTF8, "#!/bin/sh\n", 0755));
    const std::string gone = "\"" + (folder / "gone" / "zelkdisplay").string() + "\"";
    const std::string quoted = "\"" + program.string() + "\"";
    const std::string escaped = [&] {
        std::string value;
        for (char c : program.string())
            value += c == ' ' ? std::string("\\s") : std::string(1, c);
        return value;
    }();
    const struct {
        std::string lines;
        LoginItemStatus status;
    } cases[] = {
        {"Exec=" + quoted, LoginItemStatus::enabled},
        {"Exec=" + quoted + " --hidden %U", LoginItemStatus::enabled},
        {"Exec='" + program.string() + "'", LoginItemStatus::enabled},
        {"Exec=env LANG=C " + quoted, LoginItemStatus::enabled},
        {"Exec=sh -c \"exec \\\\\"$0\\\\\"\" " + quoted, LoginItemStatus::enabled},
        {"Exec=" + quoted + "\nTryExec=" + escaped, LoginItemStatus::enabled},
        {"Exec=" + escaped, LoginItemStatus::notFound}, // \s is a blank that parts arguments
        {"Exec=" + gone, LoginItemStatus::notFound},
        // The session reads the last of a key written twice, and no value that is not UTF-8.
        {"Exec=" + quoted + "\nExec=" + gone, LoginItemStatus::notFound},
        {"Exec=" + gone + "\nExec=" + quoted, LoginItemStatus::enabled},
        {"Exec=\"" + notUTF8.string() + "\"", LoginItemStatus::notFound},
        {"Exec=" + quoted + "\nTryExec=" + notRunnable.string() + "\nTryExec=" + escaped,
         LoginItemStatus::enabled},
        {"Exec=" + folder.string(), LoginItemStatus::notFound}, // a folder
        {"Exec=" + notRunnable.string(), LoginItemStatus::notFound},
        {"Exec=zelkdisplay-that-no-path-holds", LoginItemStatus::notFound},
        {"Exec=" + quoted + "\nTryExec=" + notRunnable.string(), LoginItemStatus::notFound},
        {"Exec=\"" + program.string(), LoginItemStatus::notFound}, // unbalanced quote
        {"Exec=", LoginItemStatus::notFound},
        {"Name=no Exec at all", LoginItemStatus::notFound},
        // Switched off wins over broken.
        {"Exec=\"" + (folder / "gone").string() + "\"\nHidden=true", LoginItemStatus::notRegistered},
    };
    const auto file = folder / "zelkdisplay.desktop";
    XdgAutostartLoginItem item(file, program, "ZelkDisplay");
    for (const auto& c : cases) {
        ASSERT_TRUE(zelk::files::writeAtomically(file, "[Desktop Entry]\nType=Application\n" + c.lines + "\n"));
        EXPECT_EQ(item.status(), c.status) << c.lines;
    }
    // Switching on writes an entry that starts this program again.
    ASSERT_TRUE(item.registerMainApp());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

// An entry the user keeps elsewhere (with the rest of their settings) and links into the autostart
// folder stays linked: switching on writes the file the link leads to, and switching off leaves
// link and file and marks the entry hidden, which the session skips. A link that another user
// could turn elsewhere is not written through.
TEST(XdgAutostartTest, ALinkedEntryStaysLinked) {
    const auto folder = zelk::test::makeTempFolder("autostart-linked");
    const auto program = folder / "zelkdisplay";
    ASSERT_TRUE(zelk::files::writeAtomically(program, "#!/bin/sh\n", 0755));
    const auto kept = folder / "dotfiles" / "zelkdisplay.desktop";
    const auto file = folder / "autostart" / "zelkdisplay.desktop";
    // Folders only the user may write, whatever the umask.
    for (const auto& made : {folder, kept.parent_path(), file.parent_path()}) {
        fs::create_directories(made);
        fs::permissions(made, fs::perms(0755));
    }
    ASSERT_TRUE(zelk::files::writeAtomically(kept, "[Desktop Entry]\nHidden=true\n", 0640));
    fs::create_symlink(kept, file);
    XdgAutostartLoginItem item(file, program, "ZelkDisplay");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(item.registerMainApp());
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
        EXPECT_EQ(parseExec(execValue(kept)), std::vector<std::string>{program.string()});
        ASSERT_TRUE(item.unregisterMainApp());
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));
    }

    // The autostart folder writable by everyone: the link there could lead anywhere.
    fs::permissions(file.parent_path(), fs::perms(0777));
    const auto before = zelk::files::readAll(kept);
    ASSERT_TRUE(before);
    EXPECT_FALSE(item.registerMainApp());
    EXPECT_FALSE(item.unregisterMainApp());
    EXPECT_TRUE(fs::is_symlink(file));
    const auto after = zelk::files::readAll(kept);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before);
}

TEST(XdgAutostartTest, StateComesFromTheFile) {
    const auto folder = zelk::test::makeTempFolder("autostart-state");
    const auto file = folder / "zelkdisplay.desktop";
    XdgAutostartLoginItem item(file, "/usr/bin/zelkdisplay", "ZelkDisplay");
    // Read as the session reads it: the last of a key written twice counts, a group written twice
    // is one, and a file with a line that is no entry is not read at all.
    const struct {
        std::string text;
        LoginItemStatus status;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Z\nExec=z\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=sh\nHidden=1\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=sh\nX-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-enabled=true\n",
         LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=sh\nHidden=true\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=sh\n[Other]\nHidden=true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=sh\n[Other]\n[Desktop Entry]\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=sh\nnot an entry line\n", LoginItemStatus::notRegistered},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(zelk::files::writeAtomically(file, c.text));
        EXPECT_EQ(item.status(), c.status) << c.text;
    }

    // A path that an Exec line cannot carry, or a relative one, is refused and nothing changes:
    // the session reads an entry whose bytes are not UTF-8 as one without an Exec line.
    for (const std::string executable : {"/opt/line\nbreak/zelk", "bin/zelk", "/opt/bad\xff/zelk",
                                         "/opt/\xc0\xaf/zelk" /* overlong "/" */,
                                         "/opt/\xed\xa0\x80/zelk" /* a surrogate */, "/opt/cut\xc3"}) {
        const auto entry = folder / "refused.desktop";
        XdgAutostartLoginItem refused(entry, executable, "ZelkDisplay");
        EXPECT_FALSE(refused.registerMainApp()) << executable;
        EXPECT_FALSE(fs::exists(entry)) << executable;
        EXPECT_EQ(refused.status(), LoginItemStatus::notRegistered) << executable;
    }
}
} // namespace
