// The display platform against a real X server: the private Xorg with the dummy driver that the
// test script starts (ZELK_TEST_X_DISPLAY). Its output DUMMY0 is connected; DUMMY1..DUMMY15 are
// spare outputs that the tests turn into displays with xrandr. All tests live in this one program
// so that no two of them change the server's outputs at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <sstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <vector>

#include "Platform/Linux/LinuxDisplays.hpp"
#include "Platform/Linux/RandRDisplayServer.hpp"
#include "Platform/Linux/RandRGamma.hpp"
#include "Platform/Linux/RandRReconfigurationSource.hpp"
#include "Platform/Linux/RandRVirtualDisplays.hpp"
#include "Platform/Linux/X11Session.hpp"
#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/RecordingDisplayControllers.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkDisplayApp/Services/DisplayReconfigurationMonitor.hpp"
#include "ZelkDisplayApp/Services/VirtualDisplayService.hpp"
#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"
#include "ZelkDisplayCore/Services/DisplayInventoryService.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "platform/Services.hpp"

// Xlib's macros (None, Bool, Status, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xrandr.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The mode the tests give spare outputs (a standard 1024x768 at 60 Hz timing).
constexpr const char* kTestMode = "zelk-test-1024x768";
constexpr double kTestModeHertz = 65000000.0 / (1344.0 * 806.0);
// DUMMY0's usual mode: 266.95 MHz over 2800 x 1589.
constexpr double kDummy0Hertz = 266950000.0 / (2800.0 * 1589.0);

// Runs xrandr on the test server with an argument vector (no shell); its exit status.
int xrandr(const std::string& display, std::vector<std::string> arguments) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 8) != "DISPLAY=")
            environment.emplace_back(*entry);
    environment.push_back("DISPLAY=" + display);
    arguments.insert(arguments.begin(), "xrandr");
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xrandr", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int foreignErrors = 0;
int countForeignError(Display*, XErrorEvent*) {
    ++foreignErrors;
    return 0;
}

// Polls until `condition` holds, for at most ten seconds.
bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class X11Platform : public testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("ZELK_TEST_X_DISPLAY");
        if (!name || !*name)
            GTEST_SKIP() << "ZELK_TEST_X_DISPLAY is not set (scripts/test starts the X server)";
        displayName = name;
        x = XOpenDisplay(name);
        ASSERT_NE(x, nullptr) << "cannot open " << displayName;
        found = captureDesk();

        // A known desk: DUMMY0 alone at 2048x1536 and primary; every spare output off.
        std::vector<std::string> reset = {"--output", "DUMMY0", "--mode",   "2048x1536",
                                          "--pos",    "0x0",    "--primary"};
        for (int n = 1; n <= 15; ++n)
            reset.insert(reset.end(), {"--output", "DUMMY" + std::to_string(n), "--off"});
        ASSERT_EQ(xrandr(displayName, reset), 0);
        ASSERT_EQ(xrandr(displayName, {"--fb", "2048x1536"}), 0);
        removeMadeModes(); // a program that crashed on this server may have left some
        // Present from an earlier test or run: the errors are expected then.
        xrandr(displayName, {"--newmode", kTestMode, "65.0", "1024", "1048", "1184", "1344", "768", "771",
                             "777", "806", "-hsync", "-vsync"});

        services = platform::services();
        ASSERT_TRUE(platform::native::installDisplayServices(services, displayName));
        platform::installServices(services);
    }

    void TearDown() override {
        zelk::test::reinstallServices();
        services = {};
        if (x) {
            restoreDesk();
            XCloseDisplay(x);
        }
    }

    // The server is shared by every x11 program of the run: what a test changes is put back as
    // SetUp found it (DUMMY0's mode, the screen size and DUMMY0's gamma; spare outputs off).
    struct Desk {
        std::string dummy0Mode = "2048x1536";
        int width = 2048, height = 1536;
        std::vector<unsigned short> red, green, blue;
    };
    Desk captureDesk() {
        Desk desk;
        std::tie(desk.width, desk.height) = screenSize();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        const auto dummy0 = outputNamed("DUMMY0");
        XRROutputInfo* info = dummy0 ? XRRGetOutputInfo(x, resources, dummy0) : nullptr;
        if (info && info->crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, info->crtc)) {
                for (int m = 0; m < resources->nmode; ++m)
                    if (resources->modes[m].id == crtc->mode)
                        desk.dummy0Mode = resources->modes[m].name;
                XRRFreeCrtcInfo(crtc);
            }
            if (XRRCrtcGamma* gamma = XRRGetCrtcGamma(x, info->crtc)) {
                desk.red.assign(gamma->red, gamma->red + gamma->size);
                desk.green.assign(gamma->green, gamma->green + gamma->size);
                desk.blue.assign(gamma->blue, gamma->blue + gamma->size);
                XRRFreeGamma(gamma);
            }
        }
        if (info)
            XRRFreeOutputInfo(info);
        XRRFreeScreenResources(resources);
        return desk;
    }
    void restoreDesk() {
        std::vector<std::string> reset = {"--output", "DUMMY0", "--mode",   found.dummy0Mode,
                                          "--pos",    "0x0",    "--primary"};
        for (int n = 1; n <= 15; ++n)
            reset.insert(reset.end(), {"--output", "DUMMY" + std::to_string(n), "--off"});
        EXPECT_EQ(xrandr(displayName, reset), 0);
        EXPECT_EQ(
            xrandr(displayName, {"--fb", std::to_string(found.width) + "x" + std::to_string(found.height)}),
            0);
        removeMadeModes();
        const auto crtc = outputState(outputNamed("DUMMY0")).crtc;
        if (crtc && !found.red.empty() &&
            XRRGetCrtcGammaSize(x, crtc) == static_cast<int>(found.red.size())) {
            XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(found.red.size()));
            std::copy(found.red.begin(), found.red.end(), gamma->red);
            std::copy(found.green.begin(), found.green.end(), gamma->green);
            std::copy(found.blue.begin(), found.blue.end(), gamma->blue);
            XRRSetCrtcGamma(x, crtc, gamma);
            XRRFreeGamma(gamma);
            XSync(x, False);
        }
    }

    // Takes every mode the tests or a virtual display made off the outputs and out of the server
    // (with the outputs off, none is in use), so that a test that fails halfway leaves none behind.
    void removeMadeModes() {
        auto made = [](const XRRModeInfo& mode) {
            const std::string_view name(mode.name, mode.nameLength);
            return name == kTestMode || name.starts_with(platform::native::kVirtualModePrefix);
        };
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        auto refused = [&](const std::function<void()>& request) {
            (void)platform::native::trapErrors(x, [&] {
                request();
                return 0;
            });
        };
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
            for (int k = 0; info && k < info->nmode; ++k)
                for (int m = 0; m < resources->nmode; ++m)
                    if (resources->modes[m].id == info->modes[k] && made(resources->modes[m]))
                        refused([&] { XRRDeleteOutputMode(x, resources->outputs[i], info->modes[k]); });
            if (info)
                XRRFreeOutputInfo(info);
        }
        for (int m = 0; m < resources->nmode; ++m)
            if (made(resources->modes[m]))
                refused([&] { XRRDestroyMode(x, resources->modes[m].id); });
        XRRFreeScreenResources(resources);
    }

    // Asks the server to probe its outputs, as a plain `xrandr` query does: a spare output that has
    // been driven once reads connected from then on, with the standard mode list.
    void probeOutputs() {
        XRRFreeScreenResources(XRRGetScreenResources(x, DefaultRootWindow(x)));
    }

    // The name of the mode the server says the output runs; empty when it is off.
    std::string runningModeName(RROutput output) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        std::string name;
        if (XRROutputInfo* info = XRRGetOutputInfo(x, resources, output)) {
            if (XRRCrtcInfo* crtc = info->crtc ? XRRGetCrtcInfo(x, resources, info->crtc) : nullptr) {
                for (int m = 0; m < resources->nmode; ++m)
                    if (resources->modes[m].id == crtc->mode)
                        name.assign(resources->modes[m].name, resources->modes[m].nameLength);
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        return name;
    }

    // Turns spare output DUMMYn into a 1024x768 display to the right of what is on.
    void enableSpare(int n, const std::string& rightOf = "DUMMY0") {
        const auto output = "DUMMY" + std::to_string(n);
        xrandr(displayName, {"--addmode", output, kTestMode});
        ASSERT_EQ(xrandr(displayName, {"--output", output, "--mode", kTestMode, "--right-of", rightOf}), 0);
    }

    RROutput outputNamed(const std::string& name) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        RROutput found = 0;
        for (int i = 0; resources && i < resources->noutput && !found; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
            if (info && name == info->name)
                found = resources->outputs[i];
            if (info)
                XRRFreeOutputInfo(info);
        }
        if (resources)
            XRRFreeScreenResources(resources);
        return found;
    }

    std::string outputNameOf(std::uint32_t output) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        XRROutputInfo* info = XRRGetOutputInfo(x, resources, output);
        std::string name = info ? info->name : "";
        if (info)
            XRRFreeOutputInfo(info);
        XRRFreeScreenResources(resources);
        return name;
    }

    struct CrtcState {
        RRCrtc crtc = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0;
        std::vector<std::string> outputModeNames;
    };
    // What the server says about an output right now.
    CrtcState outputState(RROutput output) {
        CrtcState state;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        XRROutputInfo* info = XRRGetOutputInfo(x, resources, output);
        for (int i = 0; i < info->nmode; ++i)
            for (int m = 0; m < resources->nmode; ++m)
                if (resources->modes[m].id == info->modes[i])
                    state.outputModeNames.emplace_back(resources->modes[m].name);
        state.crtc = info->crtc;
        if (info->crtc) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, info->crtc);
            state.x = crtc->x;
            state.y = crtc->y;
            state.width = crtc->width;
            state.height = crtc->height;
            XRRFreeCrtcInfo(crtc);
        }
        XRRFreeOutputInfo(info);
        XRRFreeScreenResources(resources);
        return state;
    }

    std::vector<std::string> serverModeNames() {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        std::vector<std::string> names;
        for (int m = 0; m < resources->nmode; ++m)
            names.emplace_back(resources->modes[m].name);
        XRRFreeScreenResources(resources);
        return names;
    }

    std::pair<int, int> screenSize() {
        Window root = 0;
        int px = 0, py = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(x, DefaultRootWindow(x), &root, &px, &py, &width, &height, &border, &depth);
        return {static_cast<int>(width), static_cast<int>(height)};
    }

    // The curated ultrawide preset, which every spare output can take.
    static const VirtualDisplayPreset& ultrawidePreset() {
        const auto& presets = VirtualDisplayPreset::curatedPresets();
        const auto found = std::find_if(presets.begin(), presets.end(),
                                        [](const auto& p) { return p.id() == "virtual-ultrawide-1x"; });
        EXPECT_NE(found, presets.end());
        return found != presets.end() ? *found : presets.front();
    }

    using Ramps = std::vector<std::vector<unsigned short>>;
    Ramps readRamps(RRCrtc crtc) {
        XRRCrtcGamma* gamma = XRRGetCrtcGamma(x, crtc);
        Ramps ramps = {{gamma->red, gamma->red + gamma->size},
                       {gamma->green, gamma->green + gamma->size},
                       {gamma->blue, gamma->blue + gamma->size}};
        XRRFreeGamma(gamma);
        return ramps;
    }

    // The messages of the "ZelkDisplay" log at `level`, oldest first.
    static std::vector<std::string> logMessages(ZelkLogLevel level) {
        const auto entries = ZelkAppLogger::shared("ZelkDisplay").recentEntries(1000, level);
        std::vector<std::string> messages;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->level == level)
                messages.push_back(it->message);
        return messages;
    }

    // Switches DUMMYn on with a mode named as a virtual display's, with nobody owning it: what a
    // process that crashed while it had a virtual display leaves on the server. The mode has the
    // blanking virtual displays make; with `standardTimings` it has the timings of the server's own
    // 1024x768 instead, and the output was probed first, so the server names the running mode
    // "1024x768".
    std::string leaveAbandonedVirtualOutput(int n, bool standardTimings = false) {
        const auto output = "DUMMY" + std::to_string(n);
        const auto mode = "ZelkVirtual-" + std::to_string(outputNamed(output)) + "-1024x768-6000";
        const std::vector<std::string> timings =
            standardTimings ? std::vector<std::string>{"65.0", "1024", "1048", "1184", "1344", "768", "771",
                                                       "777", "806", "-hsync", "-vsync"}
                            : std::vector<std::string>{"57.40032", "1024", "1072", "1104", "1184", "768",
                                                       "771", "776", "808", "+hsync", "-vsync"};
        std::vector<std::string> newMode = {"--newmode", mode};
        newMode.insert(newMode.end(), timings.begin(), timings.end());
        EXPECT_EQ(xrandr(displayName, newMode), 0);
        EXPECT_EQ(xrandr(displayName, {"--addmode", output, mode}), 0);
        const std::vector<std::string> on = {"--output", output, "--mode", mode, "--right-of", "DUMMY0"};
        EXPECT_EQ(xrandr(displayName, on), 0);
        if (standardTimings) {
            probeOutputs();
            EXPECT_EQ(xrandr(displayName, {"--output", output, "--off"}), 0);
            EXPECT_EQ(xrandr(displayName, on), 0);
        }
        return mode;
    }

    // Gives an output a monitor's EDID base block with this identity; an empty identity removes it.
    void setEdid(RROutput output, std::optional<std::array<std::uint32_t, 3>> identity) {
        const Atom edid = XInternAtom(x, "EDID", False);
        if (!identity) {
            // The server refuses to delete a property the output does not have.
            (void)platform::native::trapErrors(x, [&] {
                XRRDeleteOutputProperty(x, output, edid);
                return 0;
            });
        } else {
            const auto [vendor, product, serial] = *identity;
            unsigned char block[128] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
            block[8] = static_cast<unsigned char>(vendor >> 8);
            block[9] = static_cast<unsigned char>(vendor);
            block[10] = static_cast<unsigned char>(product);
            block[11] = static_cast<unsigned char>(product >> 8);
            for (int i = 0; i < 4; ++i)
                block[12 + i] = static_cast<unsigned char>(serial >> (8 * i));
            XRRChangeOutputProperty(x, output, edid, XA_INTEGER, 8, PropModeReplace, block, 128);
        }
        XSync(x, False);
    }

    std::string displayName;
    Display* x = nullptr;
    Desk found;
    platform::Services services;
};

// The way to the test server of one client, which passes the client's requests on until `cut`
// says that one must not reach the server (given its major and minor opcode): then both sides are
// closed, as when the client's process is killed between two of its writes. It listens under a
// display number of its own, in the abstract namespace, which clients try first.
class CuttingProxy {
public:
    using Cut = std::function<bool(std::uint8_t major, std::uint8_t minor)>;
    CuttingProxy(const std::string& serverDisplay, Cut cut) : cut_(std::move(cut)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A number far from those servers are started on; taken once the name is bound.
        for (int number = 6000 + ::getpid() % 1000; number < 8000 && name_.empty(); ++number) {
            const auto [address, length] = addressOf("/tmp/.X11-unix/X" + std::to_string(number), true);
            if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                name_ = ":" + std::to_string(number);
        }
        EXPECT_FALSE(name_.empty());
        EXPECT_EQ(::listen(listener_, 1), 0);
        server_ = "/tmp/.X11-unix/X" + serverDisplay.substr(serverDisplay.find(':') + 1);
        thread_ = std::thread([this] { pass(); });
    }
    ~CuttingProxy() {
        ::shutdown(listener_, SHUT_RDWR); // ends a wait for a client that never came
        thread_.join();
        ::close(listener_);
    }
    const std::string& name() const { return name_; }

private:
    static std::pair<sockaddr_un, socklen_t> addressOf(const std::string& path, bool abstract) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0))};
    }
    static bool sendAll(int socket, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    // The length of the first request in `pending` once all of it is there (after the connection
    // set-up, which comes first); 0 while it is not. Little-endian: the client is this machine.
    static std::size_t completeLength(const std::vector<std::uint8_t>& pending, bool setUp) {
        auto word = [&](std::size_t at) { return std::size_t{pending[at]} | std::size_t{pending[at + 1]} << 8; };
        std::size_t length = 0;
        if (!setUp) {
            if (pending.size() >= 12)
                length = 12 + (word(6) + 3) / 4 * 4 + (word(8) + 3) / 4 * 4;
        } else if (pending.size() >= 4) {
            length = word(2) * 4;
            if (length == 0 && pending.size() >= 8) // a big request: the length follows
                length = (word(4) | word(6) << 16) * 4;
        }
        return length > 0 && pending.size() >= length ? length : 0;
    }
    void pass() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto [address, length] = addressOf(server_, false);
        bool open = ::connect(server, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        std::vector<std::uint8_t> pending;
        bool setUp = false;
        while (open) {
            pollfd sides[] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(sides, 2, -1) < 0)
                break;
            std::uint8_t buffer[65536];
            if (sides[1].revents) {
                const ssize_t count = ::recv(server, buffer, sizeof buffer, 0);
                open = count > 0 && sendAll(client, buffer, static_cast<std::size_t>(count));
            }
            if (open && sides[0].revents) {
                const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
                open = count > 0;
                if (open)
                    pending.insert(pending.end(), buffer, buffer + count);
                while (open) {
                    const std::size_t length = completeLength(pending, setUp);
                    if (length == 0)
                        break;
                    open = (!setUp || !cut_(pending[0], pending[1])) && sendAll(server, pending.data(), length);
                    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
                    setUp = true;
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    std::string name_, server_;
    Cut cut_;
    int listener_ = -1;
    std::thread thread_;
};

// Gamma left by an instance that ended without giving it back (killed): the instance is a
// RandRGammaTables of its own connection that is dropped without restoring, as a killed process
// leaves its ramps and its record on the server.
class GammaLeftBehind : public X11Platform {
protected:
    using Tables = platform::native::RandRGammaTables;
    using Words = std::vector<unsigned short>;
    using Lines = std::vector<std::pair<ZelkLogLevel, std::string>>;
    static constexpr uid_t kOtherUser = 64001, kThirdUser = 64002;

    void SetUp() override {
        X11Platform::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        crtc = outputState(outputNamed("DUMMY0")).crtc;
        size = static_cast<std::size_t>(XRRGetCrtcGammaSize(x, crtc));
        ASSERT_GT(size, 1u);
        for (std::size_t i = 0; i < size; ++i) {
            const double level = static_cast<double>(i) / static_cast<double>(size - 1);
            original.push_back(static_cast<unsigned short>(std::lround(65535.0 * std::pow(level, 0.8))));
        }
    }
    void TearDown() override {
        if (x) {
            for (uid_t user : {::getuid(), kOtherUser, kThirdUser})
                XDeleteProperty(x, DefaultRootWindow(x), XInternAtom(x, Tables::propertyName(user).c_str(), False));
            for (const char* name : {"DUMMY1", "DUMMY2"})
                setEdid(outputNamed(name), std::nullopt);
        }
        X11Platform::TearDown();
    }

    // An instance of `user` on a connection of its own, naming the display `spelling`; its lines
    // go to `lines`.
    std::unique_ptr<Tables> start(uid_t user = ::getuid(), const std::string& spelling = {}) {
        auto session = platform::native::X11Session::open(spelling.empty() ? displayName : spelling);
        EXPECT_TRUE(session) << spelling;
        if (!session)
            return nullptr;
        return std::make_unique<Tables>(
            session, [this](ZelkLogLevel level, const std::string& line) { lines.emplace_back(level, line); },
            user);
    }
    // The instance sets every display in `outputs` to 0.76 of full level, as a brightness step does.
    static void dim(Tables& tables, const std::vector<RROutput>& outputs, float level = 0.76f) {
        const std::vector<float> table = {0.0f, level};
        for (RROutput output : outputs)
            ASSERT_EQ(tables.setTransferTables(static_cast<platform::DisplayID>(output), table, table, table),
                      platform::kDisplaySuccess);
    }
    void setRamps(RRCrtc target, const std::vector<unsigned short>& red, const std::vector<unsigned short>& green,
                  const std::vector<unsigned short>& blue) {
        XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(red.size()));
        std::copy(red.begin(), red.end(), gamma->red);
        std::copy(green.begin(), green.end(), gamma->green);
        std::copy(blue.begin(), blue.end(), gamma->blue);
        XRRSetCrtcGamma(x, target, gamma);
        XRRFreeGamma(gamma);
        XSync(x, False);
    }
    void setRamps(RRCrtc target, const std::vector<unsigned short>& ramp) { setRamps(target, ramp, ramp, ramp); }
    Ramps same(const std::vector<unsigned short>& ramp) const { return {ramp, ramp, ramp}; }

    // The record of `user` on the root window, as stored; nullopt when there is none.
    std::optional<std::vector<unsigned short>> recordWords(uid_t user = ::getuid()) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::vector<unsigned short>> words;
        if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, Tables::propertyName(user).c_str(), False), 0,
                               1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            type != None && format == 16)
            words.emplace(reinterpret_cast<unsigned short*>(data), reinterpret_cast<unsigned short*>(data) + count);
        if (data)
            XFree(data);
        return words;
    }
    // Puts `words` as the record of `user`, with the record's own type unless another is given.
    void putRecord(const std::vector<unsigned short>& words, const char* type = "_ZELKDISPLAY_GAMMA",
                   int format = 16, uid_t user = ::getuid()) {
        std::vector<unsigned char> bytes(words.size() * 2);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, Tables::propertyName(user).c_str(), False),
                        XInternAtom(x, type, False), format, PropModeReplace,
                        format == 16 ? reinterpret_cast<unsigned char*>(const_cast<unsigned short*>(words.data()))
                                     : bytes.data(),
                        static_cast<int>(format == 16 ? words.size() : bytes.size()));
        XSync(x, False);
    }

    RRCrtc crtc = 0;
    std::size_t size = 0;
    std::vector<unsigned short> original;
    Lines lines;
};

TEST_F(X11Platform, DiscoveryListsTheEnabledOutputsWithTheirModesAndFrames) {
    enableSpare(1);
    const auto dummy0 = outputNamed("DUMMY0"), dummy1 = outputNamed("DUMMY1");

    EXPECT_EQ(services.displayServer->activeDisplayList(16),
              (std::vector<platform::DisplayID>{static_cast<platform::DisplayID>(dummy0),
                                                static_cast<platform::DisplayID>(dummy1)}));
    DisplayHardwareBridge bridge({services.ddc, services.backlight, services.gamma, services.sleeper});
    const auto displays = DisplayInventoryService::discoverDisplays(bridge, true);
    ASSERT_EQ(displays.size(), 2u);

    const auto& main = displays[0];
    EXPECT_EQ(main.displayID, dummy0);
    EXPECT_TRUE(main.isMain);
    EXPECT_FALSE(main.isBuiltIn);
    EXPECT_EQ(main.name, "External Display 1"); // no EDID on the dummy outputs
    EXPECT_EQ(main.frame, (DisplayRect{0, 0, 2048, 1536}));
    ASSERT_TRUE(main.currentMode);
    EXPECT_EQ(main.currentMode->logicalWidth, 2048);
    EXPECT_EQ(main.currentMode->pixelHeight, 1536);
    EXPECT_NEAR(main.currentMode->refreshRateHz, kDummy0Hertz, 1e-6);
    EXPECT_TRUE(
        std::any_of(main.availableModes.begin(), main.availableModes.end(), [](const DisplayModeOption& m) {
            return m.logicalWidth == 1920 && m.logicalHeight == 1080;
        }));

    const auto& second = displays[1];
    EXPECT_EQ(second.displayID, dummy1);
    EXPECT_FALSE(second.isMain);
    EXPECT_EQ(second.name, "External Display 2");
    EXPECT_EQ(second.backend, DisplayControlBackend::softwareGamma); // no DDC bus behind a dummy output
    EXPECT_EQ(second.frame, (DisplayRect{2048, 0, 1024, 768}));
    ASSERT_TRUE(second.currentMode);
    EXPECT_EQ(second.currentMode->id, "1024x768@1024x768@60Hz");
    EXPECT_NEAR(second.currentMode->refreshRateHz, kTestModeHertz, 1e-6);
    // The dummy driver may offer its whole mode list once an output was used; ours is among them.
    EXPECT_EQ(std::count_if(second.availableModes.begin(), second.availableModes.end(),
                            [](const DisplayModeOption& m) { return m.isCurrent; }),
              1);

    // Global coordinates start at the main display: make DUMMY1 primary and DUMMY0 moves left.
    ASSERT_EQ(xrandr(displayName, {"--output", "DUMMY1", "--primary"}), 0);
    EXPECT_TRUE(services.displayServer->properties(dummy1).isMain);
    EXPECT_EQ(services.displayServer->properties(dummy1).bounds, (platform::DisplayRect{0, 0, 1024, 768}));
    EXPECT_FALSE(services.displayServer->properties(dummy0).isMain);
    EXPECT_EQ(services.displayServer->properties(dummy0).bounds,
              (platform::DisplayRect{-2048, 0, 2048, 1536}));
}

TEST_F(X11Platform, ApplyModeSwitchesTheModeAndABadModeFails) {
    const auto dummy0 = static_cast<std::uint32_t>(outputNamed("DUMMY0"));
    ASSERT_TRUE(DisplayInventoryService::applyMode(
        DisplayModeOption(1920, 1080, 1920, 1080, 59.96, false, false), dummy0));
    auto state = outputState(dummy0);
    EXPECT_EQ(state.width, 1920u);
    EXPECT_EQ(state.height, 1080u);
    EXPECT_EQ(screenSize(), std::make_pair(1920, 1080)); // the screen shrank with the display

    ASSERT_TRUE(DisplayInventoryService::applyMode(
        DisplayModeOption(2048, 1536, 2048, 1536, 60, false, false), dummy0));
    EXPECT_EQ(outputState(dummy0).width, 2048u);
    EXPECT_EQ(screenSize(), std::make_pair(2048, 1536)); // and grew again

    EXPECT_FALSE(DisplayInventoryService::applyMode(DisplayModeOption(1234, 567, 1234, 567, 60, false, false),
                                                    dummy0));
    EXPECT_EQ(outputState(dummy0).width, 2048u);

    // A mode the output does not offer, one the server does not know, and a display that is not
    // on are refused when staged.
    XRRModeInfo* info = XRRAllocModeInfo("zelk-test-unattached", 20);
    info->width = 1000;
    info->height = 700;
    info->hSyncStart = 1048;
    info->hSyncEnd = 1080;
    info->hTotal = 1160;
    info->vSyncStart = 703;
    info->vSyncEnd = 708;
    info->vTotal = 740;
    info->dotClock = 1160u * 740u * 60u;
    const RRMode unattached = XRRCreateMode(x, DefaultRootWindow(x), info);
    XRRFreeModeInfo(info);
    XSync(x, False);
    platform::DisplayMode foreign{1000, 700, 1000, 700, 60, unattached};
    platform::DisplayMode unknown{1024, 768, 1024, 768, 60, 0x7FFFFF0};
    const auto current = services.displayServer->currentMode(dummy0);
    ASSERT_TRUE(current);
    auto configuration = services.displayServer->beginConfiguration();
    EXPECT_NE(configuration->configureMode(dummy0, foreign), platform::kDisplaySuccess);
    EXPECT_NE(configuration->configureMode(dummy0, unknown), platform::kDisplaySuccess);
    EXPECT_NE(configuration->configureMode(static_cast<std::uint32_t>(outputNamed("DUMMY9")), *current),
              platform::kDisplaySuccess);
    XRRDestroyMode(x, unattached);
    XSync(x, False);
    EXPECT_EQ(configuration->complete(platform::DisplayConfigureOption::permanently),
              platform::kDisplaySuccess);
    EXPECT_NE(configuration->complete(platform::DisplayConfigureOption::permanently),
              platform::kDisplaySuccess);
    EXPECT_EQ(outputState(dummy0).width, 2048u);
}

// At quit the studio puts back a mode nobody confirmed, on the real server as on the simulated
// desk: the countdown that would have done it ends with the process.
TEST_F(X11Platform, AModeAwaitingConfirmationIsPutBackAtQuit) {
    auto vm = DisplayStudioViewModel::create({std::make_shared<zelk::test::RecordingOSDController>(),
                                              std::make_shared<zelk::test::RecordingIdentifyController>(),
                                              std::make_shared<zelk::test::RecordingCurtainController>(),
                                              std::make_shared<zelk::test::RecordingPIPController>(),
                                              zelk::test::makeTempFolder("quit-profiles")});
    vm->start();
    const auto dummy0 = static_cast<std::uint32_t>(outputNamed("DUMMY0"));
    vm->applyDisplayMode(DisplayModeOption(1920, 1080, 1920, 1080, 59.96, false, false), dummy0);
    ASSERT_EQ(outputState(dummy0).width, 1920u);
    ASSERT_EQ(vm->pendingModeRevertCountdown.get(), 12);

    vm->revertPendingModeBeforeQuit();
    const auto state = outputState(dummy0);
    EXPECT_EQ(std::make_pair(state.width, state.height), std::make_pair(2048u, 1536u));
    EXPECT_EQ(screenSize(), std::make_pair(2048, 1536));
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 0);
    vm->revertPendingModeBeforeQuit(); // nothing pending any more: nothing changes
    EXPECT_EQ(outputState(dummy0).width, 2048u);
}

TEST_F(X11Platform, GammaTablesAreSetAsSixteenBitRampsAndRestored) {
    const auto dummy0 = outputNamed("DUMMY0");
    const RRCrtc crtc = outputState(dummy0).crtc;
    const int size = XRRGetCrtcGammaSize(x, crtc);
    ASSERT_GT(size, 1);
    auto readRamps = [&] {
        XRRCrtcGamma* gamma = XRRGetCrtcGamma(x, crtc);
        std::vector<std::vector<unsigned short>> ramps = {{gamma->red, gamma->red + gamma->size},
                                                          {gamma->green, gamma->green + gamma->size},
                                                          {gamma->blue, gamma->blue + gamma->size}};
        XRRFreeGamma(gamma);
        return ramps;
    };
    // Start from ramps that are not identity, so that restoring them is visible.
    {
        XRRCrtcGamma* gamma = XRRAllocGamma(size);
        for (int i = 0; i < size; ++i)
            gamma->red[i] = gamma->green[i] = gamma->blue[i] = static_cast<unsigned short>(i * 7);
        XRRSetCrtcGamma(x, crtc, gamma);
        XRRFreeGamma(gamma);
        XSync(x, False);
    }
    const auto original = readRamps();

    std::vector<float> red(256), green(256, 0.5f), blue(256, 0.0f);
    for (int i = 0; i < 256; ++i)
        red[i] = static_cast<float>(i) / 255.0f;
    ASSERT_EQ(services.gamma->setTransferTables(static_cast<std::uint32_t>(dummy0), red, green, blue),
              platform::kDisplaySuccess);
    const auto ramps = readRamps();
    ASSERT_EQ(ramps[0].size(), static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        EXPECT_EQ(ramps[0][i], std::lround(65535.0 * i / (size - 1))) << i;
        EXPECT_EQ(ramps[1][i], 32768) << i;
        EXPECT_EQ(ramps[2][i], 0) << i;
    }

    // A second change does not replace the saved ramps; restoring gives back the first ones.
    ASSERT_EQ(services.gamma->setTransferTables(static_cast<std::uint32_t>(dummy0), green, green, green),
              platform::kDisplaySuccess);
    services.gamma->restoreSystemColor();
    EXPECT_EQ(readRamps(), original);

    EXPECT_NE(services.gamma->setTransferTables(static_cast<std::uint32_t>(outputNamed("DUMMY5")), red, green,
                                                blue),
              platform::kDisplaySuccess); // not on
    EXPECT_NE(services.gamma->setTransferTables(0x7FFFFF0u, red, green, blue), platform::kDisplaySuccess);
    EXPECT_NE(services.gamma->setTransferTables(static_cast<std::uint32_t>(dummy0), red,
                                                std::span(green).first(10), blue),
              platform::kDisplaySuccess);

    // The server's refusal comes back as its error code instead of ending the process.
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XRRQueryExtension(x, &eventBase, &errorBase));
    XRRCrtcGamma* gamma = XRRAllocGamma(size);
    EXPECT_EQ(platform::native::trapErrors(x,
                                           [&] {
                                               XRRSetCrtcGamma(x, 0x7FFFFF0, gamma);
                                               return 0;
                                           }),
              errorBase + BadRRCrtc);
    XRRFreeGamma(gamma);

    const float identity[] = {0.0f, 1.0f};
    services.gamma->setTransferTables(static_cast<std::uint32_t>(dummy0), identity, identity, identity);
}

TEST_F(X11Platform, EnablingAndDisablingAnOutputIsDeliveredOnceWithTopologyFlags) {
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    auto monitor = DisplayReconfigurationMonitor::create(0.8, services.displayReconfiguration, executor);
    std::vector<DisplayReconfigurationEvent> events;
    monitor->start([&](const DisplayReconfigurationEvent& event) { events.push_back(event); });
    namespace F = platform::DisplayChangeFlags;

    // Waits for the burst's callbacks, lets the debounce run out in virtual time, then makes sure
    // nothing else was on its way.
    auto deliver = [&] {
        ASSERT_TRUE(waitUntil([&] { return executor->pendingCount() > 0; }))
            << "no RandR notification arrived";
        executor->advance(1s);
        std::this_thread::sleep_for(300ms);
        executor->advance(1s);
    };

    enableSpare(2);
    const auto dummy2 = static_cast<std::uint32_t>(outputNamed("DUMMY2"));
    deliver();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].displayID, dummy2);
    EXPECT_EQ(events[0].flags & (F::add | F::enabled), F::add | F::enabled);
    EXPECT_NE(events[0].flags & F::desktopShapeChanged, 0u);
    EXPECT_TRUE(events[0].isTopologyMutation);

    ASSERT_EQ(xrandr(displayName, {"--output", "DUMMY2", "--off"}), 0);
    deliver();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].displayID, dummy2);
    EXPECT_EQ(events[1].flags & (F::remove | F::disabled), F::remove | F::disabled);
    EXPECT_TRUE(events[1].isTopologyMutation);

    // A mode switch alone is no topology change.
    ASSERT_EQ(xrandr(displayName, {"--output", "DUMMY0", "--mode", "1920x1440"}), 0);
    deliver();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].displayID, static_cast<std::uint32_t>(outputNamed("DUMMY0")));
    EXPECT_NE(events[2].flags & F::setMode, 0u);
    EXPECT_EQ(events[2].flags & (F::add | F::remove), 0u);
    monitor->stop();
}

TEST_F(X11Platform, AVirtualDisplayTakesASpareOutputUntilItIsDestroyed) {
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    auto service = VirtualDisplayService::create({services.virtualDisplays, executor, services.clock});
    EXPECT_TRUE(service->capability->isAvailable);

    const auto created = service->createDisplay(ultrawidePreset());
    ASSERT_TRUE(created.ok()) << created.error().description();
    const auto display = created->displayID;
    const auto dummy0 = static_cast<std::uint32_t>(outputNamed("DUMMY0"));
    EXPECT_NE(display, dummy0);
    EXPECT_EQ(outputNameOf(display).rfind("DUMMY", 0), 0u); // a spare output

    const auto list = services.displayServer->activeDisplayList(16);
    ASSERT_TRUE(list);
    EXPECT_NE(std::find(list->begin(), list->end(), display), list->end());
    const auto properties = services.displayServer->properties(display);
    EXPECT_EQ(properties.vendorNumber, 0x5A45u);
    EXPECT_EQ(properties.modelNumber, 0x1005u);
    EXPECT_EQ(properties.serialNumber, 0x10001u);
    EXPECT_EQ(properties.name, "ZelkVirtual Ultrawide");
    EXPECT_EQ(properties.bounds, (platform::DisplayRect{2048, 0, 2560, 1080})); // to the right of the desk
    const auto mode = services.displayServer->currentMode(display);
    ASSERT_TRUE(mode);
    EXPECT_NEAR(mode->refreshRate, 60.0, 0.01);

    DisplayHardwareBridge bridge({services.ddc, services.backlight, services.gamma, services.sleeper});
    const auto displays = DisplayInventoryService::discoverDisplays(bridge, true);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[1].vendorNumber, 0x5A45u);
    EXPECT_EQ(displays[1].name, "ZelkVirtual Ultrawide");

    // A HiDPI preset offers its logical size and the doubled one, and starts in the first.
    ZelkAppLogger::shared("ZelkDisplay").clear();
    const auto hidpi = service->createDisplay(VirtualDisplayPreset::curatedPresets().front());
    ASSERT_TRUE(hidpi.ok()) << hidpi.error().description();
    // The log names the mode the output got.
    EXPECT_EQ(logMessages(ZelkLogLevel::info),
              std::vector<std::string>{"Created virtual display 'ZelkVirtual 1080p HiDPI' displayID=#" +
                                       std::to_string(hidpi->displayID) +
                                       " preset=virtual-1080p-hidpi mode=1920×1080@1x activeCount=2"});
    const auto hidpiState = outputState(hidpi->displayID);
    EXPECT_EQ(hidpiState.width, 1920u);
    EXPECT_EQ(hidpiState.height, 1080u);
    // The studio names that size: X11 has no scale per output.
    EXPECT_EQ(DisplayStudioViewModel::virtualDisplaySummary(VirtualDisplayPreset::curatedPresets().front()),
              "1920×1080@1x");
    EXPECT_EQ(hidpiState.x, 2048 + 2560);

    service->destroyAllDisplays("test");
    EXPECT_EQ(outputState(display).crtc, 0u);
    EXPECT_EQ(outputState(hidpi->displayID).crtc, 0u);
    auto ours = [](const std::vector<std::string>& names) {
        return std::count_if(names.begin(), names.end(),
                             [](const auto& n) { return n.rfind("ZelkVirtual", 0) == 0; });
    };
    EXPECT_EQ(ours(hidpiState.outputModeNames), 2);
    EXPECT_EQ(ours(outputState(display).outputModeNames), 0);
    EXPECT_EQ(ours(outputState(hidpi->displayID).outputModeNames), 0);
    EXPECT_EQ(ours(serverModeNames()), 0);
    EXPECT_EQ(screenSize(), std::make_pair(2048, 1536));
    EXPECT_FALSE(service->isVirtualDisplay(display));
}

// Removing a virtual display leaves no columns of the screen on no output: the outputs to its
// right move left, and the screen keeps just the room of what is on.
TEST_F(X11Platform, RemovingAVirtualDisplayLaysTheOthersSideBySideAgain) {
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    auto service = VirtualDisplayService::create({services.virtualDisplays, executor, services.clock});
    const auto hidpiPreset = VirtualDisplayPreset::curatedPresets().front(); // 1920x1080 on X11
    const auto first = service->createDisplay(ultrawidePreset());
    ASSERT_TRUE(first.ok()) << first.error().description();
    const auto second = service->createDisplay(hidpiPreset);
    ASSERT_TRUE(second.ok()) << second.error().description();
    ASSERT_EQ(outputState(second->displayID).x, 2048 + 2560);
    ASSERT_EQ(screenSize(), std::make_pair(2048 + 2560 + 1920, 1536));

    service->destroyDisplay(first->id);
    const auto moved = outputState(second->displayID);
    EXPECT_EQ(std::make_pair(moved.x, moved.y), std::make_pair(2048, 0));
    EXPECT_EQ(std::make_pair(moved.width, moved.height), std::make_pair(1920u, 1080u));
    EXPECT_EQ(screenSize(), std::make_pair(2048 + 1920, 1536));
    EXPECT_EQ(outputState(outputNamed("DUMMY0")).x, 0);

    // The last one on the right leaves no hole: nothing moves, the screen shrinks.
    const auto third = service->createDisplay(ultrawidePreset());
    ASSERT_TRUE(third.ok()) << third.error().description();
    EXPECT_EQ(outputState(third->displayID).x, 2048 + 1920);
    service->destroyDisplay(third->id);
    EXPECT_EQ(outputState(second->displayID).x, 2048);
    EXPECT_EQ(screenSize(), std::make_pair(2048 + 1920, 1536));
    service->destroyAllDisplays("test");
    EXPECT_EQ(screenSize(), std::make_pair(2048, 1536));

    // What an ended process left between the desk and a live display goes the same way at start.
    auto otherSession = platform::native::X11Session::open(displayName);
    ASSERT_TRUE(otherSession);
    platform::native::RandRVirtualDisplayRuntime otherRuntime(otherSession);
    leaveAbandonedVirtualOutput(4);
    ASSERT_EQ(outputState(outputNamed("DUMMY4")).x, 2048);
    auto otherDisplay = otherRuntime.makeDisplay({});
    ASSERT_TRUE(otherDisplay);
    ASSERT_TRUE(otherDisplay->applySettings({false, {{1280, 720, 60}}}));
    ASSERT_EQ(outputState(otherDisplay->displayID()).x, 2048 + 1024);
    {
        platform::native::RandRVirtualDisplayRuntime restarted(platform::native::X11Session::open(displayName));
    }
    EXPECT_EQ(outputState(outputNamed("DUMMY4")).crtc, 0u);
    EXPECT_EQ(outputState(otherDisplay->displayID()).x, 2048);
    EXPECT_EQ(screenSize(), std::make_pair(2048 + 1280, 1536));
}

TEST_F(X11Platform, WithoutASpareOutputVirtualDisplaysAreUnavailable) {
    xrandr(displayName, {"--fb", "17408x1536"});
    for (int n = 1; n <= 15; ++n)
        enableSpare(n, "DUMMY" + std::to_string(n - 1));
    const auto capability = VirtualDisplayService::probeRuntimeCapability(services.virtualDisplays.get());
    EXPECT_FALSE(capability.isAvailable);
    EXPECT_EQ(capability.missingClasses, std::vector<std::string>{"spare RandR output"});
    EXPECT_EQ(services.virtualDisplays->makeDisplay({}), nullptr);
}

TEST_F(X11Platform, XErrorsAndALostConnectionNeverEndTheProcess) {
    // A handler that was there before ours still serves the connections that are not ours.
    const XErrorHandler before = XSetErrorHandler(countForeignError);
    foreignErrors = 0; // a repeated run counts anew
    auto session = platform::native::X11Session::open(displayName);
    ASSERT_TRUE(session);
    Display* ours = session->display();
    XRRCrtcGamma* gamma = XRRAllocGamma(4);
    for (unsigned short* ramp : {gamma->red, gamma->green, gamma->blue})
        std::fill_n(ramp, 4, 0);
    XRRSetCrtcGamma(x, 0x7FFFFF0, gamma);
    XSync(x, False);
    EXPECT_EQ(foreignErrors, 1);

    // Outside any trap, Xlib's default handler would end the process here.
    XRRSetCrtcGamma(ours, 0x7FFFFF0, gamma);
    XSync(ours, False);
    XRRFreeGamma(gamma);
    EXPECT_EQ(foreignErrors, 1);
    platform::native::RandRDisplayServer server(session);
    platform::native::RandRGammaTables tables(session);
    const auto dummy0 = static_cast<std::uint32_t>(outputNamed("DUMMY0"));
    EXPECT_EQ(server.activeDisplayList(16)->size(), 1u);

    // The server goes away, as far as this connection can tell: requests fail from then on.
    ASSERT_EQ(::shutdown(ConnectionNumber(ours), SHUT_RDWR), 0);
    EXPECT_FALSE(server.activeDisplayList(16));
    EXPECT_TRUE(platform::native::connectionLost(ours));
    EXPECT_FALSE(platform::native::connectionLost(x));
    EXPECT_EQ(platform::native::trapErrors(ours, [] { return 0; }), platform::kDisplayCannotComplete);
    const float identity[] = {0.0f, 1.0f};
    EXPECT_NE(tables.setTransferTables(dummy0, identity, identity, identity), platform::kDisplaySuccess);
    tables.restoreSystemColor();
    const auto properties = server.properties(dummy0);
    EXPECT_FALSE(properties.isMain);
    EXPECT_FALSE(properties.name);
    EXPECT_EQ(properties.bounds, platform::DisplayRect{});
    XSetErrorHandler(before);
}

TEST_F(X11Platform, AVirtualDisplayTakesOverTheModeAnEndedProcessLeftBehind) {
    // What a process leaves on the server when it ends without releasing its virtual display:
    // the mode it made for the output (whichever spare output is taken next).
    std::vector<std::string> leftovers;
    for (int n = 1; n <= 15; ++n) {
        const auto output = outputNamed("DUMMY" + std::to_string(n));
        leftovers.push_back("ZelkVirtual-" + std::to_string(output) + "-2560x1080-6000");
        ASSERT_EQ(xrandr(displayName, {"--newmode", leftovers.back(), "185.58", "2560", "2608", "2640",
                                       "2720", "1080", "1083", "1088", "1120"}),
                  0);
    }
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    auto service = VirtualDisplayService::create({services.virtualDisplays, executor, services.clock});
    const auto created = service->createDisplay(ultrawidePreset());
    ASSERT_TRUE(created.ok()) << created.error().description();
    EXPECT_EQ(outputState(created->displayID).width, 2560u);
    service->destroyAllDisplays("test");
    EXPECT_EQ(outputState(created->displayID).crtc, 0u);

    const auto names = serverModeNames();
    const auto left = std::count_if(names.begin(), names.end(),
                                    [](const auto& n) { return n.rfind("ZelkVirtual", 0) == 0; });
    EXPECT_EQ(left, 14); // the one taken over went with the display (TearDown removes the others)
}

TEST_F(X11Platform, RestoringColorLeavesCrtcsThisProcessNeverChangedAlone) {
    enableSpare(1);
    // Another program's calibration on DUMMY1, set before this process touches anything.
    ASSERT_EQ(xrandr(displayName, {"--output", "DUMMY1", "--gamma", "0.6:0.8:1.2"}), 0);
    const RRCrtc calibrated = outputState(outputNamed("DUMMY1")).crtc;
    const RRCrtc ours = outputState(outputNamed("DUMMY0")).crtc;
    const auto calibration = readRamps(calibrated);
    const auto before = readRamps(ours);
    ASSERT_NE(calibration, before);

    DisplayHardwareBridge bridge({services.ddc, services.backlight, services.gamma, services.sleeper});
    ASSERT_TRUE(bridge.applyGamma(static_cast<std::uint32_t>(outputNamed("DUMMY0")), 0.5, 0.75, 3400,
                                  RGBCalibration::neutral));
    ASSERT_NE(readRamps(ours), before);
    bridge.restoreAllSystemColorSync();
    EXPECT_EQ(readRamps(ours), before);
    EXPECT_EQ(readRamps(calibrated), calibration);
}

TEST_F(X11Platform, TheBridgeSetsTheServersRampsFromItsGammaTables) {
    const auto dummy0 = static_cast<std::uint32_t>(outputNamed("DUMMY0"));
    const RRCrtc crtc = outputState(dummy0).crtc;
    const int size = XRRGetCrtcGammaSize(x, crtc);
    ASSERT_GT(size, 1);
    DisplayHardwareBridge bridge({services.ddc, services.backlight, services.gamma, services.sleeper});
    auto level = [&](int channel, int i) { return readRamps(crtc)[channel][i] / 65535.0; };

    // Half brightness, neutral otherwise: every channel is the ramp from 0 to 0.5.
    ASSERT_TRUE(bridge.applyGamma(dummy0, 0.5, 0.75, 6500, RGBCalibration::neutral));
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(readRamps(crtc)[channel][0], 0);
        EXPECT_NEAR(level(channel, size - 1), 0.5, 1e-4);
        EXPECT_NEAR(level(channel, (size - 1) / 2), 0.5 * ((size - 1) / 2) / (size - 1.0), 1e-3);
    }
    // 2700 K at full brightness: the last entries are the warm gains.
    ASSERT_TRUE(bridge.applyGamma(dummy0, 1, 0.75, 2700, RGBCalibration::neutral));
    EXPECT_NEAR(level(0, size - 1), 1.0, 1e-4);
    EXPECT_NEAR(level(1, size - 1), 0.6538, 1e-3);
    EXPECT_NEAR(level(2, size - 1), 0.3428, 1e-3);
    // Neutral values reset the display to the identity ramp.
    ASSERT_TRUE(bridge.applyGamma(dummy0, 1, 0.75, 6500, RGBCalibration::neutral));
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(level(channel, size - 1), 1.0, 1e-4);
    bridge.restoreAllSystemColorSync();
}

TEST_F(X11Platform, AnOutputSwitchedOffByAnotherProgramEndsItsVirtualDisplay) {
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    auto service = VirtualDisplayService::create(
        {services.virtualDisplays, executor, services.clock, services.displayReconfiguration});
    ZelkAppLogger::shared("ZelkDisplay").clear();
    // The output is switched off once the listener has told of its coming: a listener that wakes
    // only after both sees no change between the two states it compares.
    std::mutex seenMutex;
    std::vector<platform::DisplayID> seen;
    const auto registration =
        services.displayReconfiguration->registerCallback([&](platform::DisplayID display, std::uint32_t) {
            std::lock_guard guard(seenMutex);
            seen.push_back(display);
        });
    ASSERT_EQ(registration.status, platform::kDisplaySuccess);
    const auto created = service->createDisplay(ultrawidePreset());
    ASSERT_TRUE(created.ok()) << created.error().description();
    const auto output = outputNameOf(created->displayID);
    const bool told = waitUntil([&] {
        std::lock_guard guard(seenMutex);
        return std::find(seen.begin(), seen.end(), created->displayID) != seen.end();
    });
    services.displayReconfiguration->removeCallback(registration.token);
    ASSERT_TRUE(told) << "the new output was never reported";

    ASSERT_EQ(xrandr(displayName, {"--output", output, "--off"}), 0);
    ASSERT_TRUE(waitUntil([&] {
        executor->runPending();
        return service->activeDisplays->empty();
    })) << "the termination was never reported";
    EXPECT_EQ(logMessages(ZelkLogLevel::warn),
              std::vector<std::string>{"The X server switched off virtual display 'ZelkVirtual Ultrawide' "
                                       "displayID=#" +
                                       std::to_string(created->displayID)});
    EXPECT_FALSE(service->isVirtualDisplay(created->displayID));
    DisplayHardwareBridge bridge({services.ddc, services.backlight, services.gamma, services.sleeper});
    EXPECT_EQ(DisplayInventoryService::discoverDisplays(bridge, true).size(), 1u);
    const auto names = serverModeNames();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const auto& n) { return n.rfind("ZelkVirtual", 0) == 0; }),
              0);

    // A display this process removes itself is no termination.
    const auto again = service->createDisplay(ultrawidePreset());
    ASSERT_TRUE(again.ok()) << again.error().description();
    service->destroyDisplay(again->id);
    std::this_thread::sleep_for(300ms);
    executor->runPending();
    EXPECT_EQ(logMessages(ZelkLogLevel::warn).size(), 1u);
}

TEST_F(X11Platform, TheCapabilityFollowsDestroyedDisplaysAndTopologyChanges) {
    xrandr(displayName, {"--fb", "17408x1536"});
    for (int n = 1; n <= 14; ++n)
        enableSpare(n, "DUMMY" + std::to_string(n - 1));
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    auto service = VirtualDisplayService::create(
        {services.virtualDisplays, executor, services.clock, services.displayReconfiguration});
    ASSERT_TRUE(service->capability->isAvailable);
    const auto last = service->createDisplay(ultrawidePreset()); // takes DUMMY15, the last spare
    ASSERT_TRUE(last.ok()) << last.error().description();
    const auto refused = service->createDisplay(ultrawidePreset());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, VirtualDisplayError::Kind::apiUnavailable);
    EXPECT_FALSE(service->capability->isAvailable);

    service->destroyDisplay(last->id);
    EXPECT_TRUE(service->capability->isAvailable);

    ASSERT_TRUE(service->createDisplay(ultrawidePreset()).ok());
    EXPECT_FALSE(service->createDisplay(ultrawidePreset()).ok());
    EXPECT_FALSE(service->capability->isAvailable);
    // Another program frees an output: the next topology change brings the capability back.
    ASSERT_EQ(xrandr(displayName, {"--output", "DUMMY14", "--off"}), 0);
    EXPECT_TRUE(waitUntil([&] {
        executor->runPending();
        return service->capability->isAvailable;
    }));
    EXPECT_EQ(service->activeDisplays->size(), 1u);
}

TEST_F(X11Platform, VirtualOutputsOfAnEndedProcessAreSwitchedOffAtStart) {
    // A live process elsewhere with a virtual display of its own: its own connection and runtime.
    auto otherSession = platform::native::X11Session::open(displayName);
    ASSERT_TRUE(otherSession);
    platform::native::RandRVirtualDisplayRuntime otherRuntime(otherSession);
    auto otherDisplay = otherRuntime.makeDisplay({});
    ASSERT_TRUE(otherDisplay);
    ASSERT_TRUE(otherDisplay->applySettings({false, {{1280, 720, 60}}}));
    const auto otherOutput = otherDisplay->displayID();
    ASSERT_NE(otherOutput, 0u);

    // Under the server's own name for the timings: the output's modes still say whose it is.
    const auto abandonedMode = leaveAbandonedVirtualOutput(4, true);
    const auto dummy4 = outputNamed("DUMMY4");
    ASSERT_EQ(runningModeName(dummy4), "1024x768");

    ZelkAppLogger::shared("ZelkDisplay").clear();
    {
        platform::native::RandRVirtualDisplayRuntime restarted(
            platform::native::X11Session::open(displayName));
    }
    EXPECT_EQ(outputState(dummy4).crtc, 0u);
    auto names = serverModeNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), abandonedMode), 0);
    EXPECT_NE(outputState(otherOutput).crtc, 0u) << "a live owner's display was switched off";
    EXPECT_EQ(logMessages(ZelkLogLevel::info),
              std::vector<std::string>{
                  "Switched off 1 virtual display output(s) left by an ended process: DUMMY4"});

    // The other process dies without a word: the server drops its claim, and the next start
    // switches its output off too.
    ASSERT_EQ(::shutdown(ConnectionNumber(otherSession->display()), SHUT_RDWR), 0);
    const auto otherName = outputNameOf(otherOutput);
    ASSERT_TRUE(waitUntil([&] {
        ZelkAppLogger::shared("ZelkDisplay").clear();
        platform::native::RandRVirtualDisplayRuntime restarted(
            platform::native::X11Session::open(displayName));
        return outputState(otherOutput).crtc == 0;
    }));
    EXPECT_EQ(logMessages(ZelkLogLevel::info),
              std::vector<std::string>{"Switched off 1 virtual display output(s) left by an ended process: " +
                                       otherName});
    names = serverModeNames();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const auto& n) { return n.rfind("ZelkVirtual", 0) == 0; }),
              0);

    // At the application's start the services are not installed yet: the line waits for the
    // main thread.
    leaveAbandonedVirtualOutput(5);
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    platform::Services starting = services;
    starting.mainExecutor = executor;
    ZelkAppLogger::shared("ZelkDisplay").clear();
    ASSERT_TRUE(platform::native::installDisplayServices(starting, displayName));
    EXPECT_EQ(outputState(outputNamed("DUMMY5")).crtc, 0u);
    EXPECT_TRUE(logMessages(ZelkLogLevel::info).empty());
    executor->runPending();
    EXPECT_EQ(logMessages(ZelkLogLevel::info),
              std::vector<std::string>{
                  "Switched off 1 virtual display output(s) left by an ended process: DUMMY5"});
}

// ":N", ":N.0" and "unix:N" name one server: the record lives on it, so a killed instance's ramps
// come back under each name.
TEST_F(GammaLeftBehind, WhatAKilledInstanceLeftComesBackHoweverTheDisplayIsNamed) {
    const auto dummy0 = outputNamed("DUMMY0");
    const std::string number = displayName.substr(displayName.find(':') + 1);
    for (const std::string& spelling : {":" + number, ":" + number + ".0", "unix:" + number}) {
        SCOPED_TRACE(spelling);
        setRamps(crtc, original);
        {
            auto killed = start();
            dim(*killed, {dummy0});
            // What to give back, and what was set last, are on the server beside the ramps.
            const auto now = readRamps(crtc);
            ASSERT_NE(now, same(original));
            const auto record = platform::native::decodeGammaRecord(recordWords().value_or(Words{}));
            ASSERT_TRUE(record && record->contains(crtc));
            EXPECT_EQ(record->at(crtc).red, original);
            EXPECT_EQ(record->at(crtc).lastSet, platform::native::gammaFingerprint(now[0], now[1], now[2]));
        }
        lines.clear();
        auto next = start(::getuid(), spelling);
        EXPECT_EQ(readRamps(crtc), same(original));
        EXPECT_FALSE(recordWords()) << "spent once given back";
        EXPECT_EQ(lines, (Lines{{ZelkLogLevel::info, "Restored gamma left by an ended process on 1 display(s)"}}));
    }
}

// Any ramps of the CRTC's size are a display's own: decreasing ones (a display inverted for
// reading) too. A CRTC switched off keeps the ramps it is given until it runs again.
TEST_F(GammaLeftBehind, InvertedRampsAndRampsOfAnOutputSwitchedOffComeBack) {
    enableSpare(1);
    const auto dummy0 = outputNamed("DUMMY0"), dummy1 = outputNamed("DUMMY1");
    const auto spare = outputState(dummy1).crtc;
    const std::vector<unsigned short> inverted(original.rbegin(), original.rend());
    setRamps(crtc, inverted);
    setRamps(spare, original);
    {
        auto killed = start();
        dim(*killed, {dummy0, dummy1});
    }
    ASSERT_EQ(xrandr(displayName, {"--output", "DUMMY1", "--off"}), 0);

    auto next = start();
    EXPECT_EQ(readRamps(crtc), same(inverted));
    EXPECT_EQ(lines, (Lines{{ZelkLogLevel::info, "Restored gamma left by an ended process on 1 display(s)"}}))
        << "a CRTC that is off drives no display";
    enableSpare(1);
    ASSERT_EQ(outputState(dummy1).crtc, spare);
    EXPECT_EQ(readRamps(spare), same(original));
}

// The ramps belong to the CRTC, whatever monitor it drives now: the monitor moved to another
// connector and another took its place.
TEST_F(GammaLeftBehind, TheCrtcGetsItsRampsBackWhicheverMonitorItDrivesNow) {
    const std::array<std::uint32_t, 3> moved{0x4D10, 0x1234, 77}, other{0x1E6D, 0x5B09, 5};
    const auto dummy1 = outputNamed("DUMMY1"), dummy2 = outputNamed("DUMMY2");
    setEdid(dummy1, moved);
    enableSpare(1);
    const auto first = outputState(dummy1).crtc;
    setRamps(first, original);
    {
        auto killed = start();
        dim(*killed, {dummy1});
    }
    setEdid(dummy1, other);
    setEdid(dummy2, moved);
    enableSpare(2, "DUMMY1");
    const auto second = outputState(dummy2).crtc;
    const auto secondBefore = readRamps(second);

    auto next = start();
    EXPECT_EQ(readRamps(first), same(original));
    EXPECT_EQ(readRamps(second), secondBefore);
}

// Two users on one display: each instance keeps its own record, so one user's change never
// hides what the other's ended instance left.
TEST_F(GammaLeftBehind, EachUserHasARecordOfItsOwn) {
    enableSpare(1);
    const auto dummy0 = outputNamed("DUMMY0"), dummy1 = outputNamed("DUMMY1");
    const auto spare = outputState(dummy1).crtc;
    setRamps(crtc, original);
    setRamps(spare, original);
    auto a = start(kOtherUser);
    dim(*a, {dummy0, dummy1});
    const auto dimmedByA = readRamps(spare);
    auto b = start(kThirdUser);
    ASSERT_EQ(b->scaleSystemColor(static_cast<platform::DisplayID>(dummy1), 0.35f), platform::kDisplaySuccess);
    const auto dimmedByB = readRamps(spare);

    a.reset(); // killed, and started again
    a = start(kOtherUser);
    EXPECT_EQ(readRamps(crtc), same(original)) << "the other user never touched it";
    EXPECT_EQ(readRamps(spare), dimmedByB) << "a later change by another program stays";
    EXPECT_TRUE(recordWords(kThirdUser));
    b->restoreSystemColor();
    EXPECT_EQ(readRamps(spare), dimmedByA);
    EXPECT_FALSE(recordWords(kThirdUser));
}

// A start that takes no part in the single instance (a screenshots-only run) gets no gamma tables:
// the record and the ramps are the instance's, whether it runs or was killed.
TEST_F(GammaLeftBehind, AStartOutsideTheSingleInstanceLeavesRecordAndRampsAlone) {
    setRamps(crtc, original);
    {
        auto killed = start();
        dim(*killed, {outputNamed("DUMMY0")});
    }
    const auto dimmed = readRamps(crtc);
    const auto record = recordWords();
    ASSERT_TRUE(record);
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    platform::Services beside = services;
    beside.mainExecutor = executor;
    ZelkAppLogger::shared("ZelkDisplay").clear();
    ASSERT_TRUE(platform::native::installDisplayServices(beside, displayName, false));
    EXPECT_FALSE(beside.gamma);
    EXPECT_TRUE(beside.displayServer);
    EXPECT_EQ(readRamps(crtc), dimmed);
    EXPECT_EQ(recordWords(), record);
    executor->runPending();
    EXPECT_EQ(logMessages(ZelkLogLevel::info),
              std::vector<std::string>{
                  "The gamma ramps stay as they are: this start takes no part in the single instance"});
}

// Quitting and the end of a dimming give back only a CRTC that still carries what this process set
// last: ramps another program set since (a calibration loaded, `xrandr --gamma`) stay, and are the
// display's own for a later change.
TEST_F(GammaLeftBehind, AQuitAndTheEndOfADimmingKeepRampsAnotherProgramSetSince) {
    const auto dummy0 = outputNamed("DUMMY0");
    const auto display = static_cast<platform::DisplayID>(dummy0);
    auto scaledBy = [&](unsigned short numerator, unsigned short denominator) {
        std::vector<unsigned short> ramp = original;
        for (auto& level : ramp)
            level = static_cast<unsigned short>(level * numerator / denominator);
        return ramp;
    };
    const auto half = scaledBy(1, 2), quarter = scaledBy(1, 4);
    struct Way {
        const char* name;
        std::function<void(Tables&)> change, giveBack;
    };
    const Way ways[] = {
        {"quit", [&](Tables& tables) { dim(tables, {dummy0}); }, [](Tables& tables) { tables.restoreSystemColor(); }},
        {"end of a veil",
         [&](Tables& tables) { ASSERT_EQ(tables.scaleSystemColor(display, 0.35f), platform::kDisplaySuccess); },
         [&](Tables& tables) { tables.restoreSystemColor(display); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        setRamps(crtc, original);
        auto tables = start();
        way.change(*tables);
        setRamps(crtc, half); // another program
        way.giveBack(*tables);
        EXPECT_EQ(readRamps(crtc), same(half));
        EXPECT_FALSE(recordWords());

        way.change(*tables);
        setRamps(crtc, quarter);
        way.change(*tables); // from the other program's ramps
        ASSERT_NE(readRamps(crtc), same(quarter));
        way.giveBack(*tables);
        EXPECT_EQ(readRamps(crtc), same(quarter));
        EXPECT_FALSE(recordWords());
    }
}

TEST_F(GammaLeftBehind, RampsAnotherProgramSetSinceStay) {
    setRamps(crtc, original);
    {
        auto killed = start();
        dim(*killed, {outputNamed("DUMMY0")});
    }
    std::vector<unsigned short> warmer = original;
    for (auto& level : warmer)
        level = static_cast<unsigned short>(level / 2);
    setRamps(crtc, original, original, warmer);

    auto next = start();
    EXPECT_EQ(readRamps(crtc), (Ramps{original, original, warmer}));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(recordWords()) << "nothing is left to give back";
}

// Any client may write the record: what the server's CRTCs could not have had is dropped with one
// warning, and no ramps change.
TEST_F(GammaLeftBehind, ARecordThatCannotBeUsedIsDroppedWithOneWarning) {
    std::vector<unsigned short> dimmed = original;
    for (auto& level : dimmed)
        level = static_cast<unsigned short>(level * 3 / 4);
    const auto fingerprint = platform::native::gammaFingerprint(dimmed, dimmed, dimmed);
    auto entry = [&](std::uint32_t target, std::size_t levels) {
        Words words = {static_cast<unsigned short>(target >> 16), static_cast<unsigned short>(target)};
        for (int shift : {48, 32, 16, 0, 48, 32, 16, 0}) // set last, and being set
            words.push_back(static_cast<unsigned short>(fingerprint >> shift));
        words.push_back(static_cast<unsigned short>(levels));
        for (int channel = 0; channel < 3; ++channel)
            for (std::size_t i = 0; i < levels; ++i)
                words.push_back(original[i * (size - 1) / std::max<std::size_t>(levels - 1, 1)]);
        return words;
    };
    auto record = [](std::initializer_list<Words> parts, unsigned short version = 2) {
        Words words = {version};
        for (const auto& part : parts)
            words.insert(words.end(), part.begin(), part.end());
        return words;
    };
    const Words good = record({entry(crtc, size)});
    Words cut = good;
    cut.pop_back();
    const std::string unusable = "Ignored the gamma record an ended instance left on the display: ";
    const std::string forCrtc = "Ignored the gamma an ended instance left for CRTC ";
    const std::string levels = std::to_string(size);
    Words many = record({}); // as many entries as the server's CRTCs leave room for
    for (std::uint32_t n = 0; n < 700; ++n) {
        const auto part = entry(0x100000 + n, 2);
        many.insert(many.end(), part.begin(), part.end());
    }
    struct Case {
        const char* name;
        Words words;
        const char* type;
        int format;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"another type", good, "STRING", 16, unusable + "not a gamma record"},
        {"bytes", good, "_ZELKDISPLAY_GAMMA", 8, unusable + "not a gamma record"},
        {"another version", record({entry(crtc, size)}, 3), "_ZELKDISPLAY_GAMMA", 16, unusable + "not a gamma record"},
        {"cut short", cut, "_ZELKDISPLAY_GAMMA", 16, unusable + "not a gamma record"},
        {"one CRTC twice", record({entry(crtc, size), entry(crtc, size)}), "_ZELKDISPLAY_GAMMA", 16,
         unusable + "not a gamma record"},
        {"ramps of one level", record({entry(crtc, 1)}), "_ZELKDISPLAY_GAMMA", 16, unusable + "not a gamma record"},
        {"more than every CRTC can need", Words(100000, 1), "_ZELKDISPLAY_GAMMA", 16,
         unusable + "larger than the display's CRTCs can need"},
        {"a CRTC the server lacks", record({entry(0x7FFFFF0, size)}), "_ZELKDISPLAY_GAMMA", 16,
         forCrtc + "134217712: ramps of " + levels + " levels where it has 0"},
        {"ramps of another size", record({entry(crtc, size / 2)}), "_ZELKDISPLAY_GAMMA", 16,
         forCrtc + std::to_string(crtc) + ": ramps of " + std::to_string(size / 2) + " levels where it has " + levels},
        {"700 CRTCs the server lacks", many, "_ZELKDISPLAY_GAMMA", 16,
         forCrtc + "1048576: ramps of 2 levels where it has 0; also for 699 more CRTC(s) without ramps of the "
                   "recorded size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRamps(crtc, dimmed);
        putRecord(c.words, c.type, c.format);
        lines.clear();
        auto next = start();
        EXPECT_EQ(readRamps(crtc), same(dimmed));
        EXPECT_EQ(lines, (Lines{{ZelkLogLevel::warn, c.warning}}));
        EXPECT_FALSE(recordWords());
    }
    // The same words, well formed, give the ramps back.
    putRecord(good);
    auto next = start();
    EXPECT_EQ(readRamps(crtc), same(original));
}

// The record may reach the server in writes of its own, ahead of the ramps it describes (one
// larger than Xlib's output buffer does). A process killed between any two of its writes still
// leaves a record that gives back: its connection is cut just before the ramps, or just after.
TEST_F(GammaLeftBehind, AProcessKilledBetweenTheRecordAndTheRampsIsStillGivenBack) {
    const auto dummy0 = outputNamed("DUMMY0");
    int randr = 0, event = 0, error = 0;
    ASSERT_TRUE(XQueryExtension(x, "RANDR", &randr, &event, &error));
    for (const bool afterTheRamps : {false, true}) {
        SCOPED_TRACE(afterTheRamps ? "after the ramps" : "before the ramps");
        setRamps(crtc, original);
        std::atomic<bool> armed = false;
        std::atomic<bool> rampsPassed = false;
        CuttingProxy proxy(displayName, [&](std::uint8_t major, std::uint8_t minor) {
            if (armed && major == randr && minor == X_RRSetCrtcGamma) {
                rampsPassed = true;
                return !afterTheRamps;
            }
            return rampsPassed && major == X_ChangeProperty;
        });
        {
            auto killed = start(::getuid(), proxy.name());
            ASSERT_TRUE(killed);
            dim(*killed, {dummy0});
            armed = true;
            const std::vector<float> lower = {0.0f, 0.5f};
            (void)killed->setTransferTables(static_cast<platform::DisplayID>(dummy0), lower, lower, lower);
        }
        ASSERT_TRUE(rampsPassed) << "the connection was not cut";
        auto next = start();
        EXPECT_EQ(readRamps(crtc), same(original));
        EXPECT_FALSE(recordWords());
    }
}

// At quit a virtual display's output is released; its CRTC keeps the ramps it has then, so they
// are given back also once it is off.
TEST_F(GammaLeftBehind, AVirtualDisplaysRampsComeBackAlsoAfterItsOutputIsReleased) {
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    auto service = VirtualDisplayService::create(
        {services.virtualDisplays, executor, services.clock, services.displayReconfiguration});
    const auto created = service->createDisplay(ultrawidePreset());
    ASSERT_TRUE(created.ok()) << created.error().description();
    const auto output = static_cast<RROutput>(created->displayID);
    const auto virtualCrtc = outputState(output).crtc;
    ASSERT_NE(virtualCrtc, 0u);
    setRamps(virtualCrtc, original);
    auto tables = start();
    dim(*tables, {output});
    ASSERT_NE(readRamps(virtualCrtc), same(original));

    service->destroyDisplay(created->id);
    ASSERT_EQ(outputState(output).crtc, 0u);
    tables->restoreSystemColor();
    EXPECT_EQ(readRamps(virtualCrtc), same(original));
    EXPECT_FALSE(recordWords());
}

// Cinema Focus without a compositor dims a display's own ramps (here a calibration another
// program set) and gives them back to the bit.
TEST_F(GammaLeftBehind, DimmingADisplaysOwnRampsKeepsItsCalibrationAndGivesItBackExactly) {
    ASSERT_EQ(xrandr(displayName, {"--output", "DUMMY0", "--gamma", "1:0.8:0.6"}), 0);
    const auto calibrated = readRamps(crtc);
    ASSERT_NE(calibrated[0], calibrated[2]);
    auto scaledBy = [&](double factor) {
        Ramps ramps = calibrated;
        for (auto& ramp : ramps)
            for (auto& level : ramp)
                level = static_cast<unsigned short>(std::lround(level * factor));
        return ramps;
    };
    const auto dummy0 = static_cast<platform::DisplayID>(outputNamed("DUMMY0"));
    auto tables = start();
    ASSERT_EQ(tables->scaleSystemColor(dummy0, 0.35f), platform::kDisplaySuccess);
    EXPECT_EQ(readRamps(crtc), scaledBy(0.35f));
    // Another dimming starts from the display's own ramps again, not from the dimmed ones.
    ASSERT_EQ(tables->scaleSystemColor(dummy0, 0.5f), platform::kDisplaySuccess);
    EXPECT_EQ(readRamps(crtc), scaledBy(0.5f));

    tables->restoreSystemColor(dummy0);
    EXPECT_EQ(readRamps(crtc), calibrated);
    EXPECT_FALSE(recordWords()) << "nothing is left to give back";
    // A display this process never changed keeps what it has.
    tables->restoreSystemColor(static_cast<platform::DisplayID>(outputNamed("DUMMY0")));
    EXPECT_EQ(readRamps(crtc), calibrated);
}
} // namespace
