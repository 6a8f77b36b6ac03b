// The application itself on the private Xorg (linux platform, dummy outputs): its studio window
// appears, a brightness command reaches the server's gamma ramps, a second start hands over to the
// first and exits (also when both start at once), and SIGTERM gives the ramps back and leaves no
// virtual output enabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "Support/TestEnvironment.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "ZelkDisplay — by Vantelo";

struct Ramps {
    std::vector<unsigned short> red, green, blue;
    friend bool operator==(const Ramps&, const Ramps&) = default;
};

class AppOnXorg : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("ZELK_TEST_X_DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set (scripts/test sets it)";
        display_ = display;
        x_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(x_, nullptr);
        home_ = zelk::test::makeTempFolder("app-home");
        std::filesystem::create_directories(home_ / "runtime");
        ::chmod((home_ / "runtime").c_str(), 0700);
        // The tests compare the desk before and after the application ran: it starts with the
        // spare outputs off, whatever a program that ended before left switched on (the
        // application would switch such leftovers off at its start).
        std::vector<std::string> spareOff = {"xrandr"};
        for (int n = 1; n <= 15; ++n)
            spareOff.insert(spareOff.end(), {"--output", "DUMMY" + std::to_string(n), "--off"});
        ASSERT_EQ(run(spareOff).first, 0);
    }
    void TearDown() override {
        stopStarted();
        if (x_) XCloseDisplay(x_);
    }

    void stopStarted() {
        for (pid_t pid : started_)
            if (pid > 0 && ::kill(pid, 0) == 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        started_.clear();
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> out;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view e(*entry);
            if (e.starts_with("DISPLAY=") || e.starts_with("QT_QPA_PLATFORM=") || e.starts_with("ZELK_PLATFORM=") ||
                e.starts_with("HOME=") || e.starts_with("XDG_"))
                continue;
            out.emplace_back(e);
        }
        out.push_back("DISPLAY=" + (displaySpelling_.empty() ? display_ : displaySpelling_));
        out.push_back("QT_QPA_PLATFORM=xcb");
        out.push_back("ZELK_PLATFORM=linux");
        out.push_back("HOME=" + home_.string());
        out.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
        out.push_back("XDG_DATA_HOME=" + (home_ / ".local/share").string());
        out.push_back("XDG_CACHE_HOME=" + (home_ / ".cache").string());
        out.push_back("XDG_RUNTIME_DIR=" + (home_ / "runtime").string());
        std::erase_if(out, [this](const std::string& e) {
            return std::ranges::any_of(dropped_,
                                       [&e](const std::string& name) { return e.starts_with(name + "="); });
        });
        out.insert(out.end(), added_.begin(), added_.end());
        return out;
    }

    // The application as an ordinary user runs it: without root's power to write files whatever
    // their mode, which would hide what a mode does to it.
    static std::vector<std::string> appAsOrdinaryUser() {
        if (::geteuid() != 0)
            return {ZELK_APP_BINARY};
        return {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--", ZELK_APP_BINARY};
    }

    // Starts a program; its pid. `output` receives its standard output when given.
    pid_t spawn(std::vector<std::string> arguments, int* outputFd = nullptr) {
        auto env = environment();
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (outputFd) {
            if (::pipe(pipeFds) != 0) return -1;
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        }
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (outputFd) {
            ::close(pipeFds[1]);
            *outputFd = pipeFds[0];
        }
        return rc == 0 ? pid : -1;
    }

    // Runs a program to its end: exit status and standard output.
    std::pair<int, std::string> run(std::vector<std::string> arguments) {
        int fd = -1;
        const pid_t pid = spawn(std::move(arguments), &fd);
        if (pid < 0) return {-1, {}};
        std::string output;
        char buffer[512];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    // The studio window's id, waiting up to 20 s for it to be mapped.
    unsigned long findStudioWindow() {
        for (int i = 0; i < 200; ++i) {
            auto [status, output] = run({"xdotool", "search", "--onlyvisible", "--name", kTitle});
            if (status == 0 && !output.empty()) return std::stoul(output);
            std::this_thread::sleep_for(100ms);
        }
        return 0;
    }

    // Gamma ramps of every CRTC that drives an output.
    std::map<RRCrtc, Ramps> readRamps() {
        std::map<RRCrtc, Ramps> out;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
        for (int i = 0; i < resources->ncrtc; ++i) {
            XRRCrtcInfo* info = XRRGetCrtcInfo(x_, resources, resources->crtcs[i]);
            const bool active = info && info->mode != 0;
            if (info) XRRFreeCrtcInfo(info);
            if (!active) continue;
            XRRCrtcGamma* gamma = XRRGetCrtcGamma(x_, resources->crtcs[i]);
            if (!gamma) continue;
            Ramps ramps;
            ramps.red.assign(gamma->red, gamma->red + gamma->size);
            ramps.green.assign(gamma->green, gamma->green + gamma->size);
            ramps.blue.assign(gamma->blue, gamma->blue + gamma->size);
            XRRFreeGamma(gamma);
            out[resources->crtcs[i]] = ramps;
        }
        XRRFreeScreenResources(resources);
        return out;
    }

    // Names of the outputs that drive a CRTC.
    std::set<std::string> enabledOutputs() {
        std::set<std::string> out;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x_, resources, resources->outputs[i]);
            if (info && info->crtc) out.insert(std::string(info->name, static_cast<std::size_t>(info->nameLen)));
            if (info) XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        return out;
    }

    // Whether `window` is above `other` among the root's children (top-level frames included).
    bool isAbove(unsigned long window, unsigned long other) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        const auto topLevel = [&](Window w) {
            for (;;) {
                Window r = 0, p = 0, *c = nullptr;
                unsigned int n = 0;
                if (!XQueryTree(x_, w, &r, &p, &c, &n)) return w;
                if (c) XFree(c);
                if (p == r || p == 0) return w;
                w = p;
            }
        };
        const Window a = topLevel(window), b = topLevel(other);
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return false;
        int ia = -1, ib = -1;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == a) ia = static_cast<int>(i);
            if (children[i] == b) ib = static_cast<int>(i);
        }
        if (children) XFree(children);
        return ia > ib && ib >= 0;
    }

    // Raises `cover` until it has stayed above `window` for a second, for at most 20 s. The
    // application brings its window to the front once, shortly after it starts; on a busy machine
    // that can come after the cover was mapped.
    bool keepAbove(Window cover, unsigned long window) {
        auto settled = std::chrono::steady_clock::now();
        for (auto waited = 0ms; waited < 20s; waited += 50ms) {
            if (!isAbove(cover, window)) {
                XRaiseWindow(x_, cover);
                XSync(x_, False);
                settled = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - settled >= 1s) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // A text property of a window as the window manager reads it.
    std::string textProperty(unsigned long window, const char* name, const char* type) {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(x_, window, XInternAtom(x_, name, False), 0, 1024, False,
                               XInternAtom(x_, type, False), &actualType, &format, &count, &after,
                               &data) == Success &&
            data) {
            out.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return out;
    }

    // This user's gamma record on the root window as stored; nullopt when there is none.
    std::optional<std::vector<unsigned short>> gammaRecord() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::vector<unsigned short>> words;
        const auto name = "_ZELKDISPLAY_GAMMA_" + std::to_string(::getuid());
        if (XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, name.c_str(), False), 0, 1 << 20, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            type != None && format == 16)
            words.emplace(reinterpret_cast<unsigned short*>(data), reinterpret_cast<unsigned short*>(data) + count);
        if (data) XFree(data);
        return words;
    }

    // Whether the gamma ramps become `expected` within 20 s.
    bool rampsBecome(const std::map<RRCrtc, Ramps>& expected) {
        for (int i = 0; i < 200; ++i) {
            if (readRamps() == expected) return true;
            std::this_thread::sleep_for(100ms);
        }
        return readRamps() == expected;
    }

    // Presses Ctrl+Alt+Down in the studio window until the gamma ramps differ from `before`.
    bool lowerBrightness(unsigned long studio, const std::map<RRCrtc, Ramps>& before) {
        if (run({"xdotool", "windowfocus", "--sync", std::to_string(studio)}).first != 0)
            return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (run({"xdotool", "key", "--clearmodifiers", "ctrl+alt+Down"}).first != 0)
                return false;
            for (int i = 0; i < 40; ++i) {
                std::this_thread::sleep_for(50ms);
                if (readRamps() != before)
                    return true;
            }
        }
        return false;
    }

    // A mapped top-level window of that size (the indicator's), 0 when there is none.
    Window mappedWindowOfSize(int width, int height) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(x_, children[i], &attributes) && attributes.map_state == IsViewable &&
                attributes.width == width && attributes.height == height)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    bool hasBoundingShape(Window window) {
        int shaped = 0, clipShaped = 0, xb = 0, yb = 0, xc = 0, yc = 0;
        unsigned int wb = 0, hb = 0, wc = 0, hc = 0;
        return XShapeQueryExtents(x_, window, &shaped, &xb, &yb, &wb, &hb, &clipShaped, &xc, &yc, &wc, &hc) &&
               shaped;
    }

    // The name of the mode an output runs; empty when it is off.
    std::string outputMode(const std::string& name) {
        std::string mode;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
        for (int i = 0; i < resources->noutput && mode.empty(); ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x_, resources, resources->outputs[i]);
            if (info && info->crtc &&
                name == std::string(info->name, static_cast<std::size_t>(info->nameLen)))
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(x_, resources, info->crtc)) {
                    for (int m = 0; m < resources->nmode; ++m)
                        if (resources->modes[m].id == crtc->mode)
                            mode = resources->modes[m].name;
                    XRRFreeCrtcInfo(crtc);
                }
            if (info)
                XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        return mode;
    }

    // A window's rectangle on the root window.
    std::array<int, 4> rootGeometry(unsigned long window) {
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(x_, window, &attributes) ||
            !XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, &x, &y, &child))
            return {};
        return {x, y, attributes.width, attributes.height};
    }

    std::string logText() const {
        std::ifstream file(home_ / ".local/share/Vantelo/ZelkDisplay/logs/zelkdisplay.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // How many times `text` stands in the log.
    int logCount(const std::string& text) const {
        const auto log = logText();
        int count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // The selection that the running instance of this user owns on the display.
    Atom instanceSelection() {
        return XInternAtom(x_, ("_ZELKDISPLAY_S" + std::to_string(::getuid())).c_str(), False);
    }

    // A round trip through the application's event queue: the window answers a ping once Qt has
    // handled every event the server sent it before, RandR changes included.
    bool answersPing(unsigned long window) {
        const Window root = DefaultRootWindow(x_);
        XSelectInput(x_, root, StructureNotifyMask);
        const Atom protocols = XInternAtom(x_, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(x_, "_NET_WM_PING", False);
        static long serial = 0;
        const long token = ++serial;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = token;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(x_, window, False, NoEventMask, &event);
        XFlush(x_);
        bool answered = false;
        for (auto waited = 0ms; waited < 10s && !answered; waited += 20ms) {
            while (!answered && XCheckTypedWindowEvent(x_, root, ClientMessage, &event))
                answered = event.xclient.message_type == protocols && event.xclient.data.l[1] == token;
            if (!answered)
                std::this_thread::sleep_for(20ms);
        }
        XSelectInput(x_, root, NoEventMask);
        return answered;
    }

    bool waitForExit(pid_t pid, int* status, std::chrono::milliseconds limit) {
        for (auto waited = 0ms; waited < limit; waited += 50ms) {
            if (::waitpid(pid, status, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string display_;
    Display* x_ = nullptr;
    std::filesystem::path home_;
    std::vector<pid_t> started_;
    std::vector<std::string> dropped_; // environment variables the next starts do not get
    std::vector<std::string> added_;   // and those they get besides ("NAME=value")
    std::string displaySpelling_;      // DISPLAY for the next starts, when not the server's usual name
};

TEST_F(AppOnXorg, ShowsItsWindowChangesGammaHandsOverToASecondStartAndRestoresOnSigterm) {
    const auto rampsBefore = readRamps();
    const auto outputsBefore = enabledOutputs();
    ASSERT_FALSE(rampsBefore.empty());

    const pid_t app = spawn({ZELK_APP_BINARY});
    ASSERT_GT(app, 0);
    started_.push_back(app);
    const unsigned long studio = findStudioWindow();
    ASSERT_NE(studio, 0u) << "no window titled \"" << kTitle << "\"";

    // Decrease Brightness (All): the dummy outputs have no DDC/CI bus, so the change goes to the
    // gamma ramps.
    ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", std::to_string(studio)}).first, 0);
    bool changed = false;
    for (int attempt = 0; attempt < 3 && !changed; ++attempt) {
        ASSERT_EQ(run({"xdotool", "key", "--clearmodifiers", "ctrl+alt+Down"}).first, 0);
        for (int i = 0; i < 40 && !changed; ++i) {
            std::this_thread::sleep_for(50ms);
            changed = readRamps() != rampsBefore;
        }
    }
    EXPECT_TRUE(changed) << "the brightness command did not reach the gamma ramps";

    // A plain window on top, then a second start: it exits and raises the first one's window.
    Window cover = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 400, 300, 0, 0, 0);
    XMapRaised(x_, cover);
    XSync(x_, False);
    ASSERT_TRUE(keepAbove(cover, studio));
    const pid_t second = spawn({ZELK_APP_BINARY});
    ASSERT_GT(second, 0);
    int status = -1;
    ASSERT_TRUE(waitForExit(second, &status, 15s)) << "the second start did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    bool raised = false;
    for (int i = 0; i < 200 && !raised; ++i) {
        std::this_thread::sleep_for(50ms);
        raised = isAbove(studio, cover);
    }
    EXPECT_TRUE(raised) << "the running instance's window was not raised";
    XDestroyWindow(x_, cover);
    XSync(x_, False);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    ASSERT_TRUE(waitForExit(app, &status, 15s)) << "SIGTERM did not end the application";
    started_.clear();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readRamps(), rampsBefore) << "the gamma ramps were not given back";
    EXPECT_EQ(enabledOutputs(), outputsBefore) << "an output was left enabled";
}

TEST_F(AppOnXorg, TwoStartsAtTheSameMomentLeaveOneProcess) {
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t a = spawn({ZELK_APP_BINARY});
        const pid_t b = spawn({ZELK_APP_BINARY});
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        started_ = {a, b};
        // One hands over to the other and ends; the other keeps running.
        int status = -1;
        pid_t ended = 0;
        for (auto waited = 0ms; waited < 60s && ended == 0; waited += 50ms) {
            for (const pid_t pid : {a, b})
                if (ended == 0 && ::waitpid(pid, &status, WNOHANG) == pid) ended = pid;
            if (ended == 0) std::this_thread::sleep_for(50ms);
        }
        ASSERT_NE(ended, 0) << "both starts kept running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const pid_t kept = ended == a ? b : a;
        ASSERT_EQ(::waitpid(kept, &status, WNOHANG), 0) << "the other start ended too";
        started_ = {kept};
        ASSERT_EQ(::kill(kept, SIGTERM), 0);
        ASSERT_TRUE(waitForExit(kept, &status, 15s));
        started_.clear();
    }
}

// What a start finds in its environment and its folders does not decide whether it is the second:
// with the first running, a second start hands over and exits, and the first runs on.
TEST_F(AppOnXorg, ASecondStartHandsOverWhateverTheEnvironmentAndTheFilesInItsFolders) {
    namespace fs = std::filesystem;
    // Every file under the folders the application uses, whatever it made there.
    const auto eachFile = [this](const std::function<void(const fs::path&)>& act) {
        for (const fs::path& folder : {home_ / "runtime", home_ / ".local/state", home_ / ".cache"}) {
            std::error_code error;
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
                 it.increment(error))
                if (!it->is_directory())
                    files.push_back(it->path());
            for (const auto& file : files)
                act(file);
        }
    };
    struct Case {
        std::string name;
        mode_t umask = 022;
        std::vector<std::string> secondWithout;
        std::function<void()> whileTheFirstRuns;
    };
    const std::vector<Case> cases = {
        {"its files made read-only", 022, {},
         [&] { eachFile([](const fs::path& file) { ::chmod(file.c_str(), 0444); }); }},
        {"its files removed", 022, {}, [&] { eachFile([](const fs::path& file) { fs::remove(file); }); }},
        {"the second without XDG_RUNTIME_DIR", 022, {"XDG_RUNTIME_DIR"}, {}},
        {"both under umask 0277", 0277, {}, {}},
    };
    // A case that fails leaves its processes to the next one's start, and the others still run.
    const auto check = [&](const Case& c) {
        // Folders of its own, so that no case finds what an earlier one made.
        home_ = zelk::test::makeTempFolder("app-home");
        fs::create_directories(home_ / "runtime");
        ::chmod((home_ / "runtime").c_str(), 0700);
        const mode_t previous = ::umask(c.umask);
        const pid_t first = spawn(appAsOrdinaryUser());
        started_.push_back(first);
        const unsigned long studio = findStudioWindow();
        ::umask(previous);
        ASSERT_GT(first, 0);
        ASSERT_NE(studio, 0u);
        if (c.whileTheFirstRuns)
            c.whileTheFirstRuns();

        ::umask(c.umask);
        dropped_ = c.secondWithout;
        const pid_t second = spawn(appAsOrdinaryUser());
        dropped_.clear();
        ::umask(previous);
        ASSERT_GT(second, 0);
        started_.push_back(second);
        int status = -1;
        ASSERT_TRUE(waitForExit(second, &status, 30s)) << "the second start kept running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first ended";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
        stopStarted();
    }
}

// A start without XDG_RUNTIME_DIR is not stopped by a folder that another user made where a fixed
// name in /tmp would be.
TEST_F(AppOnXorg, AFolderInTmpMadeByAnotherUserDoesNotStopAStart) {
    const std::filesystem::path planted = "/tmp/zelkdisplay-" + std::to_string(::getuid());
    if (std::filesystem::exists(std::filesystem::symlink_status(planted)))
        GTEST_SKIP() << planted << " is there already; it is not this test's to change";
    ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
    ::chmod(planted.c_str(), 0777);
    const std::shared_ptr<void> removePlanted(nullptr, [&](void*) { ::rmdir(planted.c_str()); });
    dropped_ = {"XDG_RUNTIME_DIR"};
    const pid_t app = spawn(appAsOrdinaryUser());
    dropped_.clear();
    ASSERT_GT(app, 0);
    started_.push_back(app);
    EXPECT_NE(findStudioWindow(), 0u) << "it did not start";
}

// The first start owns a selection on the display for this user; the server gives it up when the
// process ends, killed too, and the next start takes it.
TEST_F(AppOnXorg, TheInstanceSelectionIsFreeOnceTheOwnerEnds) {
    const Atom selection = instanceSelection();
    const auto ownerPid = [&]() -> long {
        const Window owner = XGetSelectionOwner(x_, selection);
        if (owner == None)
            return 0;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(x_, owner, XInternAtom(x_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            pid = *reinterpret_cast<const long*>(data); // Xlib hands 32-bit items over as longs
        if (data)
            XFree(data);
        return pid;
    };
    const auto ownerBecomes = [&](long pid) {
        for (int i = 0; i < 200; ++i) {
            if (ownerPid() == pid)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_EQ(ownerPid(), 0) << "owned before the test started";
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        const pid_t app = spawn({ZELK_APP_BINARY});
        ASSERT_GT(app, 0);
        started_ = {app};
        ASSERT_NE(findStudioWindow(), 0u);
        EXPECT_EQ(ownerPid(), app);
        ASSERT_EQ(::kill(app, signal), 0);
        int status = 0;
        ASSERT_TRUE(waitForExit(app, &status, 15s));
        started_.clear();
        EXPECT_TRUE(ownerBecomes(0)) << "the selection outlived its owner";
    }
}

// A client that takes the selection away is logged; the application runs on.
TEST_F(AppOnXorg, LosingTheInstanceSelectionIsLogged) {
    const pid_t app = spawn({ZELK_APP_BINARY});
    ASSERT_GT(app, 0);
    started_.push_back(app);
    ASSERT_NE(findStudioWindow(), 0u);
    const Window taker = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_, instanceSelection(), taker, CurrentTime);
    XSync(x_, False);
    bool logged = false;
    for (int i = 0; i < 200 && !logged; ++i) {
        logged = logText().find("Another client took the single-instance selection") != std::string::npos;
        if (!logged)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(logged) << logText();
    int status = 0;
    EXPECT_EQ(::waitpid(app, &status, WNOHANG), 0) << "it ended";
    XDestroyWindow(x_, taker);
    XSync(x_, False);
}

// A second start whose first is stopped gets no answer: it says so and fails, instead of saying
// that a window came forward. The first, going on, still hands over to the next start.
TEST_F(AppOnXorg, ASecondStartSaysWhenTheFirstDidNotAnswer) {
    const pid_t first = spawn({ZELK_APP_BINARY});
    ASSERT_GT(first, 0);
    started_.push_back(first);
    ASSERT_NE(findStudioWindow(), 0u);
    const std::string second = std::string("exec ") + ZELK_APP_BINARY + " 2>&1";
    {
        ASSERT_EQ(::kill(first, SIGSTOP), 0);
        const std::shared_ptr<void> resume(nullptr, [&](void*) { ::kill(first, SIGCONT); });
        const auto [status, output] = run({"sh", "-c", second});
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("ZelkDisplay is already running but did not answer."), std::string::npos) << output;
    }
    const auto [status, output] = run({"sh", "-c", second});
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("its window was brought forward"), std::string::npos) << output;
}

TEST_F(AppOnXorg, TheWindowManagerSeesTheTitleAsItIs) {
    const pid_t app = spawn({ZELK_APP_BINARY});
    ASSERT_GT(app, 0);
    started_.push_back(app);
    const unsigned long studio = findStudioWindow();
    ASSERT_NE(studio, 0u);
    EXPECT_EQ(textProperty(studio, "_NET_WM_NAME", "UTF8_STRING"), kTitle);
}

// The X connection lost while a new mode waits for confirmation: the application puts the mode
// back on its way out and ends without a crash or a sanitizer report. Putting the mode back wakes
// the thread that listens for RandR changes; it must be gone before exit() destroys what it
// reaches. The fault showed in some rounds only, hence the rounds.
TEST_F(AppOnXorg, LosingTheXConnectionWithAModePendingPutsTheModeBackAndEndsCleanly) {
    const std::string modeBefore = outputMode("DUMMY0");
    ASSERT_FALSE(modeBefore.empty()) << "DUMMY0 is off";
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        run({"xrandr", "--output", "DUMMY0", "--mode", modeBefore});
    });
    // The Modes page then lists this mode first, and 2048 x 1152 beside it.
    const std::string original = "2048x1536", pending = "2048x1152";
    ASSERT_EQ(run({"xrandr", "--output", "DUMMY0", "--mode", original, "--pos", "0x0"}).first, 0);
    // A sanitizer writes its report there (the release build ignores these).
    const auto reports = zelk::test::makeTempFolder("sanitizer-reports");
    dropped_ = {"ASAN_OPTIONS", "UBSAN_OPTIONS"};
    const auto inherited = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value ? std::string(value) + ":" : std::string();
    };
    added_ = {"ASAN_OPTIONS=" + inherited("ASAN_OPTIONS") + "log_path=" + (reports / "asan").string(),
              "UBSAN_OPTIONS=" + inherited("UBSAN_OPTIONS") + "log_path=" + (reports / "ubsan").string()};

    const auto click = [&](unsigned long window, int x, int y) {
        return run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
                    std::to_string(y), "click", "1"})
                   .first == 0;
    };
    const auto modeBecomes = [&](const std::string& mode) {
        for (auto waited = 0ms; waited < 5s; waited += 50ms) {
            if (outputMode("DUMMY0") == mode)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t app = spawn({ZELK_APP_BINARY});
        ASSERT_GT(app, 0);
        started_ = {app};
        const unsigned long studio = findStudioWindow();
        ASSERT_NE(studio, 0u);
        // The "HiDPI & Modes" tab, then the Apply button of the second mode (the page as the
        // studio lays it out at its first size, 1180 x 760).
        const auto discovered = [&] { return logCount("softwareGamma, " + pending + ")"); };
        const int discoveredBefore = discovered();
        bool applied = false;
        for (int attempt = 0; attempt < 3 && !applied; ++attempt)
            applied = click(studio, 642, 26) && click(studio, 825, 185) && modeBecomes(pending);
        ASSERT_TRUE(applied) << "no mode could be applied through the studio's Modes page";
        // The connection is lost while the mode waits, not while the change is still on its way
        // to the application: Qt's own screen update does not survive a connection lost in the
        // middle of it. The application's log says its own thread saw the change; the ping that
        // follows says Qt handled it too.
        for (auto waited = 0ms; waited < 10s && discovered() == discoveredBefore; waited += 50ms)
            std::this_thread::sleep_for(50ms);
        ASSERT_GT(discovered(), discoveredBefore) << "the application did not take up the new mode";
        ASSERT_TRUE(answersPing(studio)) << "Qt did not get through the events before the ping";

        XKillClient(x_, studio);
        XSync(x_, False);
        int status = 0;
        ASSERT_TRUE(waitForExit(app, &status, 30s)) << "it did not end when its X connection was lost";
        started_.clear();
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_TRUE(modeBecomes(original)) << "the mode stays at " << outputMode("DUMMY0");
        for (const auto& report : std::filesystem::directory_iterator(reports)) {
            std::ifstream file(report.path());
            std::stringstream text;
            text << file.rdbuf();
            ADD_FAILURE() << report.path() << ":\n" << text.str();
            std::filesystem::remove(report.path());
        }
        if (HasFailure())
            break;
        ASSERT_EQ(run({"xrandr", "--output", "DUMMY0", "--mode", original}).first, 0);
    }
    dropped_.clear();
    added_.clear();
}


// What a killed process leaves is on the X server, whatever DISPLAY calls it: ":N.0" and
// "unix:N" name the server the killed one knew as ":N".
TEST_F(AppOnXorg, GammaLeftByAKilledProcessIsGivenBackAtTheNextStartHoweverTheDisplayIsNamed) {
    const auto rampsBefore = readRamps();
    ASSERT_FALSE(rampsBefore.empty());
    const std::string number = display_.substr(display_.find(':') + 1);
    const std::string restoredLine =
        "Restored gamma left by an ended process on " + std::to_string(rampsBefore.size()) + " display(s)";
    int round = 0;
    for (const std::string& next : {":" + number + ".0", "unix:" + number}) {
        SCOPED_TRACE(next);
        ++round;
        displaySpelling_.clear();
        const pid_t first = spawn({ZELK_APP_BINARY});
        ASSERT_GT(first, 0);
        started_.push_back(first);
        const unsigned long studio = findStudioWindow();
        ASSERT_NE(studio, 0u);
        ASSERT_TRUE(lowerBrightness(studio, rampsBefore))
            << "the brightness command did not reach the gamma ramps";
        const auto dimmed = readRamps();
        // What to give back lives beside the ramps, on the server; no file is written for it.
        const auto record = "_ZELKDISPLAY_GAMMA_" + std::to_string(::getuid());
        EXPECT_FALSE(textProperty(DefaultRootWindow(x_), record.c_str(), "_ZELKDISPLAY_GAMMA").empty());

        // Killed: nothing is given back, the screen stays dimmed.
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        int status = 0;
        ASSERT_TRUE(waitForExit(first, &status, 10s));
        started_.clear();
        EXPECT_EQ(readRamps(), dimmed);

        displaySpelling_ = next;
        const pid_t second = spawn({ZELK_APP_BINARY});
        ASSERT_GT(second, 0);
        started_.push_back(second);
        EXPECT_TRUE(rampsBecome(rampsBefore)) << "the ramps left by the killed process were not given back";
        bool logged = false;
        for (int i = 0; i < 100 && !logged; ++i) {
            // Every display got the lower brightness, so every one gets its ramps back.
            logged = logCount(restoredLine) == round;
            if (!logged)
                std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(logged) << logText();
        stopStarted();
        EXPECT_EQ(readRamps(), rampsBefore);
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(home_ / ".local/state/Vantelo/ZelkDisplay", error))
        EXPECT_FALSE(entry.path().filename().string().starts_with("gamma")) << entry.path();
}

// A screenshots-only start takes no part in the single instance: beside the running instance it
// applies a topology rule at launch, yet the instance's ramps and its record stay as they are, so
// that the instance killed later is still given back at the next start.
TEST_F(AppOnXorg, AStartBesideTheInstanceLeavesItsRampsAndItsGammaRecordAlone) {
    const auto rampsBefore = readRamps();
    ASSERT_FALSE(rampsBefore.empty());
    const pid_t instance = spawn({ZELK_APP_BINARY});
    ASSERT_GT(instance, 0);
    started_.push_back(instance);
    const unsigned long studio = findStudioWindow();
    ASSERT_NE(studio, 0u);
    ASSERT_TRUE(lowerBrightness(studio, rampsBefore)) << "the brightness command did not reach the gamma ramps";
    const auto dimmed = readRamps();
    const auto record = gammaRecord();
    ASSERT_TRUE(record);

    // The other start has folders of its own, whose profile binds the desk's topology (as the
    // instance logged it) to Night Warmth.
    const auto log = logText();
    const auto keyAt = log.find("[topo-");
    ASSERT_NE(keyAt, std::string::npos) << log;
    const auto key = log.substr(keyAt + 1, log.find(']', keyAt) - keyAt - 1);
    const auto instanceHome = home_;
    home_ = zelk::test::makeTempFolder("app-home-beside");
    std::filesystem::create_directories(home_ / "runtime");
    ::chmod((home_ / "runtime").c_str(), 0700);
    std::filesystem::create_directories(home_ / ".local/share/ZelkDisplay");
    std::ofstream(home_ / ".local/share/ZelkDisplay/display-profiles.json")
        << R"({"settings": {"topologyRules": [{"topologyKey": ")" << key
        << R"(", "presetID": "11111111-1111-4111-8111-111111111103", "isEnabled": true}]}})";
    const auto [status, output] = run({ZELK_APP_BINARY, "--screenshots-only", "--screenshots",
                                       (home_ / "screenshots").string()});
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(logCount("Auto-applied topology profile 'Night Warmth'"), 1) << logText();
    home_ = instanceHome;
    EXPECT_EQ(readRamps(), dimmed);
    EXPECT_EQ(gammaRecord(), record);

    ASSERT_EQ(::kill(instance, SIGKILL), 0);
    int ended = 0;
    ASSERT_TRUE(waitForExit(instance, &ended, 10s));
    started_.clear();
    const pid_t next = spawn({ZELK_APP_BINARY});
    ASSERT_GT(next, 0);
    started_.push_back(next);
    EXPECT_TRUE(rampsBecome(rampsBefore)) << "the ramps from before the instance's change were not given back";
}

// With no compositing manager the indicator's clear corners would show black: the application
// cuts the window to its pill, and leaves it whole once a compositor owns the screen's selection.
TEST_F(AppOnXorg, TheIndicatorIsShapedOnlyWhileNoCompositorRuns) {
    const Atom selection = XInternAtom(x_, "_NET_WM_CM_S0", False);
    ASSERT_EQ(XGetSelectionOwner(x_, selection), static_cast<Window>(None));
    const pid_t app = spawn({ZELK_APP_BINARY});
    ASSERT_GT(app, 0);
    started_.push_back(app);
    const unsigned long studio = findStudioWindow();
    ASSERT_NE(studio, 0u);
    // The brightness command shows the indicator (280 x 86) for 1.45 s; pressed until it is seen.
    const auto indicatorShaped = [&](bool shaped) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (run({"xdotool", "windowfocus", "--sync", std::to_string(studio)}).first != 0 ||
                run({"xdotool", "key", "--clearmodifiers", attempt % 2 ? "ctrl+alt+Up" : "ctrl+alt+Down"})
                        .first != 0)
                return false;
            for (int i = 0; i < 20; ++i) {
                std::this_thread::sleep_for(50ms);
                const Window indicator = mappedWindowOfSize(280, 86);
                if (indicator && hasBoundingShape(indicator) == shaped)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(indicatorShaped(true)) << "no shape without a compositor";

    const Window compositor = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_, selection, compositor, CurrentTime);
    XSync(x_, False);
    EXPECT_TRUE(indicatorShaped(false)) << "still shaped with a compositor running";
    XDestroyWindow(x_, compositor);
    XSync(x_, False);
}

// A mode change that makes the screen smaller does not leave the studio partly outside it (its
// toast and keep-or-revert banner would be cut): the window moves onto the screen, and where it is
// wider, it shrinks, no smaller than its minimum of 1020 x 660.
TEST_F(AppOnXorg, AWindowOnAScreenMadeSmallerMovesOntoIt) {
    const std::string modeBefore = outputMode("DUMMY0");
    ASSERT_FALSE(modeBefore.empty()) << "DUMMY0 is off";
    // The mode goes back however the test ends.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        run({"xrandr", "--output", "DUMMY0", "--mode", modeBefore});
    });
    ASSERT_EQ(run({"xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0"}).first, 0);

    const pid_t app = spawn({ZELK_APP_BINARY});
    ASSERT_GT(app, 0);
    started_.push_back(app);
    const unsigned long studio = findStudioWindow();
    ASSERT_NE(studio, 0u);
    // Towards the lower right: 1180 x 760 at (700, 300) ends at (1880, 1060).
    ASSERT_EQ(run({"xdotool", "windowmove", "--sync", std::to_string(studio), "700", "300"}).first, 0);
    ASSERT_EQ(rootGeometry(studio), (std::array<int, 4>{700, 300, 1180, 760}));

    struct Case {
        const char* mode;
        int width, height;
        std::array<int, 2> size;
    };
    for (const auto& c :
         {Case{"1600x900", 1600, 900, {1180, 760}}, Case{"1024x768", 1024, 768, {1024, 760}}}) {
        ASSERT_EQ(run({"xrandr", "--output", "DUMMY0", "--mode", c.mode}).first, 0);
        std::array<int, 4> frame{};
        bool inside = false;
        for (int i = 0; i < 200 && !inside; ++i) {
            std::this_thread::sleep_for(50ms);
            frame = rootGeometry(studio);
            inside = frame[2] > 0 && frame[0] >= 0 && frame[1] >= 0 && frame[0] + frame[2] <= c.width &&
                     frame[1] + frame[3] <= c.height;
        }
        EXPECT_TRUE(inside) << c.mode << ": the window stays at " << frame[0] << "," << frame[1] << " "
                            << frame[2] << "x" << frame[3];
        EXPECT_EQ((std::array<int, 2>{frame[2], frame[3]}), c.size) << c.mode;
    }
}

// A studio opened on a screen smaller than its usual 1180 x 760 fits the screen's usable area
// (what a panel leaves, as the desktop announces it in _NET_WORKAREA), no smaller than its
// minimum of 1020 x 660.
TEST_F(AppOnXorg, TheStudioOpensWithinTheUsableAreaOfASmallScreen) {
    const std::string modeBefore = outputMode("DUMMY0");
    ASSERT_FALSE(modeBefore.empty()) << "DUMMY0 is off";
    const Atom workArea = XInternAtom(x_, "_NET_WORKAREA", False);
    // The mode goes back and the panel goes away however the test ends.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        XDeleteProperty(x_, DefaultRootWindow(x_), workArea);
        XSync(x_, False);
        run({"xrandr", "--output", "DUMMY0", "--mode", modeBefore});
    });
    struct Case {
        const char* mode;
        std::array<long, 4> area; // the usable area; the whole screen when there is no panel
        std::array<int, 4> frame;
    };
    for (const auto& c : {Case{"1024x768", {0, 0, 1024, 768}, {0, 0, 1024, 760}},
                          Case{"1280x720", {0, 0, 1280, 720}, {0, 0, 1180, 720}},
                          // A panel of 32 pixels along the top.
                          Case{"1368x768", {0, 32, 1368, 736}, {0, 32, 1180, 736}}}) {
        ASSERT_EQ(run({"xrandr", "--output", "DUMMY0", "--mode", c.mode, "--pos", "0x0"}).first, 0);
        XChangeProperty(x_, DefaultRootWindow(x_), workArea, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.area.data()), 4);
        XSync(x_, False);
        const pid_t app = spawn({ZELK_APP_BINARY});
        ASSERT_GT(app, 0);
        started_.push_back(app);
        const unsigned long studio = findStudioWindow();
        ASSERT_NE(studio, 0u) << c.mode;
        // The window may be placed just after it is mapped.
        std::array<int, 4> frame{};
        for (int i = 0; i < 200 && frame != c.frame; ++i) {
            std::this_thread::sleep_for(50ms);
            frame = rootGeometry(studio);
        }
        EXPECT_EQ(frame, c.frame) << c.mode << ": the window is at " << frame[0] << "," << frame[1] << " "
                                  << frame[2] << "x" << frame[3];
        stopStarted();
    }
}

} // namespace
