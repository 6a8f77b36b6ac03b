#include "Platform/Linux/X11Session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// Last: it declares the per-connection error hooks, and defines min and max macros nothing else
// here may see.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform::native {

namespace {

// Xlib has one X error handler for the whole process, shared by every connection and thread, and
// its default ends the process. Ours never take it: each connection also has a table of its own,
// one entry per error code, that turns an error from its wire form before the handler would see
// it, and an entry that answers False drops the error there. Our entry sits in the table of every
// connection opened here, and of any other connection while a trap waits on it, so an error is
// recorded for the trap of its own connection (or dropped: the request's own result already says
// it failed), whatever another thread does with the process-wide handler meanwhile.
//
// The I/O error handler has no per-connection form. Ours is installed when a connection is opened
// here, and again by every trap: a broken connection of ours is marked lost instead of exiting,
// others go to whichever handler was installed before ours.
using ErrorHook = Bool (*)(Display*, XErrorEvent*, xError*);
constexpr int kErrorCodes = 256; // codes 1 to 255; 0 is no error code

struct ConnectionState {
    bool owned = false; // opened by openX11Display
    bool lost = false;  // the server went away; every later request fails at once
    int trapDepth = 0;
    int trappedError = 0;
    std::vector<ErrorHook> lentHooks; // a borrowed connection's own entries, given back after its trap
};
std::mutex stateMutex; // guards the two below; never held while Xlib is called
std::map<Display*, ConnectionState> connections;
XIOErrorHandler chainedIOError = nullptr;
// Serialises opening and closing, so a closed connection's address cannot be taken over by a
// new one while its record is still there.
std::mutex openCloseMutex;

// Called by Xlib with the connection locked: it must not make requests.
Bool onXError(Display* display, XErrorEvent*, xError* error) {
    std::lock_guard guard(stateMutex);
    if (auto found = connections.find(display); found != connections.end()) {
        auto& state = found->second;
        if (state.trapDepth > 0 && state.trappedError == 0)
            state.trappedError = error->errorCode;
    }
    return False;
}

// Puts onXError in every entry of the connection's table; returns what was there.
std::vector<ErrorHook> hookErrors(Display* display) {
    std::vector<ErrorHook> previous(kErrorCodes);
    for (int code = 1; code < kErrorCodes; ++code)
        previous[code] = XESetWireToError(display, code, onXError);
    return previous;
}

// Gives a borrowed connection its own entries back, except those someone changed since.
void unhookErrors(Display* display, const std::vector<ErrorHook>& previous) {
    for (int code = 1; code < kErrorCodes; ++code)
        if (const ErrorHook now = XESetWireToError(display, code, previous[code]); now != onXError)
            XESetWireToError(display, code, now);
}

int onIOError(Display* display) {
    XIOErrorHandler chained = nullptr;
    {
        std::lock_guard guard(stateMutex);
        if (auto found = connections.find(display); found != connections.end() && found->second.owned) {
            found->second.lost = true;
            return 0;
        }
        chained = chainedIOError;
    }
    return chained ? chained(display) : 0;
}

// Called after onIOError for our connections: returning keeps the process alive, and Xlib then
// fails every later request on the connection without touching the socket. Xlib takes the
// connection's user lock before it calls the handlers, expecting the process to end; it is given
// back here, or any other thread that touches the connection (closing it included) would wait
// forever. Releasing a lock that is not held does nothing.
void stayAlive(Display* display, void*) {
    XUnlockDisplay(display);
}

// Puts our I/O error handler in place again when someone (a toolkit opening its own Xlib
// connection) replaced it since; theirs then serves their connections.
void installIOErrorHandler() {
    const XIOErrorHandler previous = XSetIOErrorHandler(onIOError);
    std::lock_guard guard(stateMutex);
    if (previous != onIOError)
        chainedIOError = previous;
}

} // namespace

bool connectionLost(Display* display) {
    std::lock_guard guard(stateMutex);
    const auto found = connections.find(display);
    return found != connections.end() && found->second.lost;
}

void closeX11Display(Display* display) {
    if (!display)
        return;
    std::lock_guard serial(openCloseMutex);
    XCloseDisplay(display);
    std::lock_guard guard(stateMutex);
    connections.erase(display);
}

std::vector<std::uint8_t> readOutputEdid(Display* display, std::uint32_t output) {
    const Atom edidAtom = XInternAtom(display, "EDID", True); // None: no output has one
    std::vector<std::uint8_t> edid;
    if (edidAtom == None)
        return edid;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // 128 32-bit units: the base block and three extension blocks are more than identity needs.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 128, False, False, AnyPropertyType, &actualType,
                             &actualFormat, &count, &remaining, &data) == Success &&
        data && actualFormat == 8)
        edid.assign(data, data + count);
    if (data)
        XFree(data);
    return edid;
}

int trapErrors(Display* display, const std::function<int()>& requests) {
    installIOErrorHandler();
    XSync(display, False); // earlier requests' errors are not ours to report
    bool borrowed = false;
    {
        std::lock_guard guard(stateMutex);
        borrowed = !connections.contains(display);
    }
    std::vector<ErrorHook> lentHooks;
    if (borrowed)
        lentHooks = hookErrors(display);
    int outerError = 0;
    {
        std::lock_guard guard(stateMutex);
        auto& state = connections[display];
        if (borrowed)
            state.lentHooks = std::move(lentHooks);
        outerError = state.trappedError;
        state.trappedError = 0;
        ++state.trapDepth;
    }
    const int result = requests();
    XSync(display, False);
    int error = 0;
    bool lost = false;
    {
        std::lock_guard guard(stateMutex);
        auto& state = connections[display];
        error = state.trappedError;
        lost = state.lost;
        state.trappedError = outerError != 0 ? outerError : error;
        if (--state.trapDepth == 0 && !state.owned) {
            lentHooks = std::move(state.lentHooks);
            connections.erase(display);
        }
    }
    if (!lentHooks.empty())
        unhookErrors(display, lentHooks);
    // A request on a lost connection did nothing, whatever it returned.
    return error != 0 ? error : (lost ? kDisplayCannotComplete : result);
}

Display* openX11Display(const std::string& displayName) {
    XInitThreads();
    installIOErrorHandler();
    std::lock_guard serial(openCloseMutex);
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return nullptr;
    XSetIOErrorExitHandler(display, stayAlive, nullptr);
    {
        std::lock_guard guard(stateMutex);
        connections[display] = ConnectionState{.owned = true};
    }
    (void)hookErrors(display);
    return display;
}

Display* openRandRDisplay(const std::string& displayName, int* eventBase) {
    Display* display = openX11Display(displayName);
    if (!display)
        return nullptr;
    int events = 0, errors = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &events, &errors) || !XRRQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 3)) {
        closeX11Display(display);
        return nullptr;
    }
    if (eventBase)
        *eventBase = events;
    return display;
}

std::optional<RandRSnapshot> readRandRSnapshot(Display* display, unsigned long root, bool withEdid) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return std::nullopt;

    RandRSnapshot snapshot;
    for (int i = 0; i < resources->nmode; ++i) {
        const auto& mode = resources->modes[i];
        RandRModeInfo info;
        info.id = static_cast<std::uint32_t>(mode.id);
        info.width = mode.width;
        info.height = mode.height;
        info.dotClock = mode.dotClock;
        info.hTotal = mode.hTotal;
        info.vTotal = mode.vTotal;
        info.doubleScan = (mode.modeFlags & RR_DoubleScan) != 0;
        info.interlace = (mode.modeFlags & RR_Interlace) != 0;
        if (mode.name)
            info.name.assign(mode.name, mode.nameLength);
        snapshot.modes.push_back(std::move(info));
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!crtc)
            continue;
        RandRCrtcInfo info;
        info.id = static_cast<std::uint32_t>(resources->crtcs[i]);
        info.x = crtc->x;
        info.y = crtc->y;
        info.width = crtc->width;
        info.height = crtc->height;
        info.mode = static_cast<std::uint32_t>(crtc->mode);
        info.rotation = crtc->rotation;
        for (int k = 0; k < crtc->noutput; ++k)
            info.outputs.push_back(static_cast<std::uint32_t>(crtc->outputs[k]));
        snapshot.crtcs.push_back(std::move(info));
        XRRFreeCrtcInfo(crtc);
    }
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (!output)
            continue;
        RandROutputInfo info;
        info.id = static_cast<std::uint32_t>(resources->outputs[i]);
        if (output->name)
            info.name.assign(output->name, static_cast<std::size_t>(output->nameLen));
        info.connected = output->connection == RR_Connected;
        info.crtc = static_cast<std::uint32_t>(output->crtc);
        for (int k = 0; k < output->nmode; ++k)
            info.modes.push_back(static_cast<std::uint32_t>(output->modes[k]));
        for (int k = 0; k < output->ncrtc; ++k)
            info.crtcs.push_back(static_cast<std::uint32_t>(output->crtcs[k]));
        if (withEdid)
            info.edid = readOutputEdid(display, info.id);
        snapshot.outputs.push_back(std::move(info));
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);

    snapshot.primary = static_cast<std::uint32_t>(XRRGetOutputPrimary(display, root));
    // The Display structure's screen size is only updated for connections that process screen
    // change events; the root window's geometry is always current.
    Window rootReturn = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    const int screen = DefaultScreen(display);
    if (XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth)) {
        snapshot.screenWidth = static_cast<std::int32_t>(width);
        snapshot.screenHeight = static_cast<std::int32_t>(height);
    } else {
        snapshot.screenWidth = DisplayWidth(display, screen);
        snapshot.screenHeight = DisplayHeight(display, screen);
    }
    // Physical size at the server's original density.
    auto scaled = [](int mm, int pixels, std::int32_t now) -> std::int32_t {
        return pixels > 0 ? static_cast<std::int32_t>(static_cast<long long>(mm) * now / pixels) : 0;
    };
    snapshot.screenWidthMM =
        scaled(DisplayWidthMM(display, screen), DisplayWidth(display, screen), snapshot.screenWidth);
    snapshot.screenHeightMM =
        scaled(DisplayHeightMM(display, screen), DisplayHeight(display, screen), snapshot.screenHeight);
    XRRGetScreenSizeRange(display, root, &snapshot.minWidth, &snapshot.minHeight, &snapshot.maxWidth,
                          &snapshot.maxHeight);
    return snapshot;
}

std::shared_ptr<X11Session> X11Session::open(const std::string& displayName) {
    Display* display = openRandRDisplay(displayName);
    if (!display)
        return nullptr;
    return std::shared_ptr<X11Session>(new X11Session(display, DefaultRootWindow(display)));
}

X11Session::~X11Session() {
    closeX11Display(display_);
}

unsigned long X11Session::ownerWindow() {
    if (ownerWindow_ != 0 || connectionLost(display_))
        return ownerWindow_;
    Window window = None;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const int error = trapErrors(display_, [&] {
        window = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWOverrideRedirect, &attributes);
        return 0;
    });
    if (error == 0)
        ownerWindow_ = window;
    return ownerWindow_;
}

std::optional<RandRSnapshot> X11Session::snapshot(bool withEdid) {
    if (connectionLost(display_))
        return std::nullopt;
    return readRandRSnapshot(display_, root_, withEdid);
}

} // namespace platform::native
