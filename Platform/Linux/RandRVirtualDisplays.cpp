#include "Platform/Linux/RandRVirtualDisplays.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::native {

bool isSpareOutputName(std::string_view name) {
    return name.starts_with("VIRTUAL") || name.starts_with("DUMMY");
}

// The live virtual displays of one runtime, by output: their termination handlers and whether
// the output was connected when the display was switched on. Guarded by the session's lock.
struct VirtualOutputWatch {
    struct Entry {
        std::function<void()> terminationHandler;
        bool wasConnected = false;
    };
    std::map<std::uint32_t, Entry> live;
};

namespace {

std::string decimal(unsigned long long value) {
    return std::to_string(value);
}

// The selection that names the process driving an output as a virtual display. With the lock held.
Atom ownerSelection(Display* display, std::uint32_t output, bool create) {
    const std::string name = "_ZELK_VIRTUAL_OUTPUT_" + decimal(output);
    return XInternAtom(display, name.c_str(), create ? False : True);
}

bool hasLiveOwner(X11Session& session, std::uint32_t output) {
    const Atom selection = ownerSelection(session.display(), output, false);
    return selection != None && XGetSelectionOwner(session.display(), selection) != None;
}

// Takes the output's selection for this process; false when another process holds it.
bool claimOutput(X11Session& session, std::uint32_t output) {
    const Window window = session.ownerWindow();
    if (window == None)
        return false;
    Display* display = session.display();
    const Atom selection = ownerSelection(display, output, true);
    if (XGetSelectionOwner(display, selection) != None)
        return false;
    XSetSelectionOwner(display, selection, window, CurrentTime);
    return XGetSelectionOwner(display, selection) == window;
}

void releaseOutput(X11Session& session, std::uint32_t output) {
    Display* display = session.display();
    const Atom selection = ownerSelection(display, output, false);
    if (selection != None && XGetSelectionOwner(display, selection) == session.ownerWindow())
        XSetSelectionOwner(display, selection, None, CurrentTime);
    XFlush(display);
}

bool isVirtualModeName(std::string_view name) {
    return name.starts_with(kVirtualModePrefix);
}

bool sameTimings(const RandRModeInfo& a, const RandRModeInfo& b) {
    return a.width == b.width && a.height == b.height && a.dotClock == b.dotClock && a.hTotal == b.hTotal &&
           a.vTotal == b.vTotal && a.doubleScan == b.doubleScan && a.interlace == b.interlace;
}

// The screen keeps just the room its active displays need. With the lock held.
void shrinkScreen(X11Session& session) {
    auto snapshot = session.snapshot(false);
    if (!snapshot)
        return;
    std::int32_t width = snapshot->minWidth, height = snapshot->minHeight;
    for (const auto* active : snapshot->activeOutputs()) {
        const auto* placed = snapshot->activeCrtc(*active);
        width = std::max<std::int32_t>(width, placed->x + static_cast<std::int32_t>(placed->width));
        height = std::max<std::int32_t>(height, placed->y + static_cast<std::int32_t>(placed->height));
    }
    if (width >= snapshot->screenWidth && height >= snapshot->screenHeight)
        return;
    width = std::min(width, snapshot->screenWidth);
    height = std::min(height, snapshot->screenHeight);
    auto mm = [](std::int32_t total, std::int32_t pixels, std::int32_t now) {
        return pixels > 0 ? std::max(1, total * now / pixels) : 1;
    };
    Display* display = session.display();
    (void)trapErrors(display, [&] {
        XRRSetScreenSize(display, session.root(), width, height,
                         mm(snapshot->screenWidthMM, snapshot->screenWidth, width),
                         mm(snapshot->screenHeightMM, snapshot->screenHeight, height));
        return 0;
    });
}

// The columns [left, right) of the screen that a switched-off output took.
struct Column {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// Switches off `crtc` when it still drives `output` (someone else may have taken it since); the
// column it took, or none when it was not switched off. With the lock held.
std::optional<Column> switchOff(X11Session& session, std::uint32_t crtc, std::uint32_t output) {
    auto snapshot = session.snapshot(false);
    const auto* state = snapshot ? snapshot->crtc(crtc) : nullptr;
    if (!state || state->mode == 0 ||
        std::find(state->outputs.begin(), state->outputs.end(), output) == state->outputs.end())
        return std::nullopt;
    const Column column{state->x, state->x + static_cast<std::int32_t>(state->width)};
    Display* display = session.display();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, session.root());
    if (!resources)
        return std::nullopt;
    const int error = trapErrors(display, [&] {
        XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        return 0;
    });
    XRRFreeScreenResources(resources);
    if (error != 0)
        return std::nullopt;
    return column;
}

// Closes the hole a switched-off output leaves: the part of its column that no other output
// covers lies on no output at all, so every output to the right of it moves left by its width,
// and the outputs lie side by side again as adding them laid them out. With the lock held.
void closeColumn(X11Session& session, Column removed) {
    auto snapshot = session.snapshot(false);
    if (!snapshot)
        return;
    std::vector<const RandRCrtcInfo*> active;
    for (const auto& crtc : snapshot->crtcs)
        if (crtc.mode != 0 && !crtc.outputs.empty())
            active.push_back(&crtc);
    // The uncovered stretches of the column, left to right.
    std::vector<Column> holes;
    std::int32_t from = removed.left;
    while (from < removed.right) {
        // The output covering `from` that reaches furthest, or else the nearest one starting after it.
        std::int32_t coveredTo = from, nextStart = removed.right;
        for (const auto* crtc : active) {
            const std::int32_t left = crtc->x, right = crtc->x + static_cast<std::int32_t>(crtc->width);
            if (left <= from && right > from)
                coveredTo = std::max(coveredTo, right);
            else if (left > from)
                nextStart = std::min(nextStart, left);
        }
        if (coveredTo > from) {
            from = coveredTo;
            continue;
        }
        holes.push_back({from, nextStart});
        from = nextStart;
    }
    if (holes.empty())
        return;
    Display* display = session.display();
    for (const auto* crtc : active) {
        std::int32_t shift = 0;
        for (const auto& hole : holes)
            if (hole.right <= crtc->x)
                shift += hole.right - hole.left;
        if (shift == 0)
            continue;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, session.root());
        if (!resources)
            return;
        std::vector<RROutput> outputs(crtc->outputs.begin(), crtc->outputs.end());
        // One that cannot move stays where it is; the screen then keeps the room it needs.
        (void)trapErrors(display, [&] {
            XRRSetCrtcConfig(display, resources, crtc->id, CurrentTime, crtc->x - shift, crtc->y, crtc->mode,
                             crtc->rotation, outputs.data(), static_cast<int>(outputs.size()));
            return 0;
        });
        XRRFreeScreenResources(resources);
    }
}

// A spare output and a CRTC that can drive it; with the session's lock held.
struct Spare {
    std::uint32_t output = 0;
    std::uint32_t crtc = 0;
};
// Disconnected outputs come first. Some drivers report a virtual output as connected once it has
// been used, and no monitor is ever behind one, so an idle connected one is taken after them.
std::optional<Spare> findSpare(X11Session& session, const RandRSnapshot& snapshot) {
    for (const bool connected : {false, true})
        for (const auto& output : snapshot.outputs) {
            if (!isSpareOutputName(output.name) || output.connected != connected || output.crtc != 0 ||
                session.reservedOutputs.contains(output.id) || hasLiveOwner(session, output.id))
                continue;
            for (const auto id : output.crtcs) {
                const auto* crtc = snapshot.crtc(id);
                if (crtc && crtc->mode == 0 && crtc->outputs.empty())
                    return Spare{output.id, id};
            }
        }
    return std::nullopt;
}

class RandRVirtualDisplay : public VirtualDisplay {
public:
    RandRVirtualDisplay(std::shared_ptr<X11Session> session, std::shared_ptr<VirtualOutputWatch> watch,
                        std::uint32_t output, VirtualOutputIdentity identity,
                        std::function<void()> terminationHandler)
        : session_(std::move(session)), watch_(std::move(watch)), output_(output),
          identity_(std::move(identity)), terminationHandler_(std::move(terminationHandler)) {}

    ~RandRVirtualDisplay() override {
        auto guard = session_->lock();
        teardown();
        session_->reservedOutputs.erase(output_);
        releaseOutput(*session_, output_);
    }

    bool applySettings(const VirtualDisplaySettings& settings) override {
        if (settings.modes.empty())
            return false;
        auto guard = session_->lock();
        teardown();
        if (setUp(settings))
            return true;
        teardown();
        return false;
    }

    DisplayID displayID() const override {
        auto guard = session_->lock();
        return crtc_ != 0 ? output_ : 0;
    }

private:
    // With the lock held. Creates the modes, puts them on the output and drives it with the first,
    // to the right of every active display.
    bool setUp(const VirtualDisplaySettings& settings) {
        Display* display = session_->display();
        const Window root = session_->root();
        for (const auto& wanted : settings.modes) {
            const auto mode = createMode(wanted);
            if (mode == 0)
                return false;
            modes_.push_back(mode);
            if (trapErrors(display, [&] {
                    XRRAddOutputMode(display, output_, mode);
                    return 0;
                }) != 0)
                return false;
            attached_.push_back(mode);
        }

        auto snapshot = session_->snapshot(false);
        if (!snapshot)
            return false;
        const auto* output = snapshot->output(output_);
        if (!output)
            return false;
        std::uint32_t crtc = 0;
        for (const auto id : output->crtcs) {
            const auto* candidate = snapshot->crtc(id);
            if (candidate && candidate->mode == 0 && candidate->outputs.empty()) {
                crtc = id;
                break;
            }
        }
        if (crtc == 0)
            return false;

        std::int32_t right = 0;
        for (const auto* active : snapshot->activeOutputs()) {
            const auto* placed = snapshot->activeCrtc(*active);
            right = std::max<std::int32_t>(right, placed->x + static_cast<std::int32_t>(placed->width));
        }
        const auto& first = settings.modes.front();
        const std::int32_t width =
            std::max(snapshot->screenWidth, right + static_cast<std::int32_t>(first.width));
        const std::int32_t height = std::max(snapshot->screenHeight, static_cast<std::int32_t>(first.height));
        if ((snapshot->maxWidth > 0 && width > snapshot->maxWidth) ||
            (snapshot->maxHeight > 0 && height > snapshot->maxHeight))
            return false;
        if (width != snapshot->screenWidth || height != snapshot->screenHeight) {
            auto mm = [](std::int32_t total, std::int32_t pixels, std::int32_t now) {
                return pixels > 0 ? std::max(1, total * now / pixels) : 1;
            };
            if (trapErrors(display, [&] {
                    XRRSetScreenSize(display, root, width, height,
                                     mm(snapshot->screenWidthMM, snapshot->screenWidth, width),
                                     mm(snapshot->screenHeightMM, snapshot->screenHeight, height));
                    return 0;
                }) != 0)
                return false;
        }

        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        if (!resources)
            return false;
        RROutput outputs[] = {output_};
        const int status = trapErrors(display, [&] {
            const Status result = XRRSetCrtcConfig(display, resources, crtc, CurrentTime, right, 0,
                                                   modes_.front(), RR_Rotate_0, outputs, 1);
            return result == RRSetConfigSuccess ? 0 : 1;
        });
        XRRFreeScreenResources(resources);
        if (status != 0)
            return false;
        crtc_ = crtc;
        session_->virtualOutputs[output_] = identity_;
        watch_->live[output_] = {terminationHandler_, output->connected};
        return true;
    }

    // A mode with plain blanking around the picture, clocked for the requested rate.
    RRMode createMode(const VirtualDisplayMode& wanted) {
        Display* display = session_->display();
        const double rate =
            std::isfinite(wanted.refreshRate) && wanted.refreshRate > 0 ? wanted.refreshRate : 60.0;
        // The name carries the output so that no other display's mode is reused or disturbed.
        const std::string name = std::string(kVirtualModePrefix) + decimal(output_) + "-" +
                                 decimal(wanted.width) + "x" + decimal(wanted.height) + "-" +
                                 decimal(static_cast<unsigned long long>(std::lround(rate * 100)));
        XRRModeInfo* info = XRRAllocModeInfo(name.c_str(), static_cast<int>(name.size()));
        if (!info)
            return 0;
        info->width = wanted.width;
        info->height = wanted.height;
        info->hSyncStart = wanted.width + 48;
        info->hSyncEnd = wanted.width + 80;
        info->hTotal = wanted.width + 160;
        info->vSyncStart = wanted.height + 3;
        info->vSyncEnd = wanted.height + 8;
        info->vTotal = wanted.height + 40;
        info->dotClock = static_cast<unsigned long>(
            std::llround(static_cast<double>(info->hTotal) * static_cast<double>(info->vTotal) * rate));
        info->modeFlags = RR_HSyncPositive | RR_VSyncNegative;
        RRMode mode = 0;
        const int error = trapErrors(display, [&] {
            mode = XRRCreateMode(display, session_->root(), info);
            return 0;
        });
        XRRFreeModeInfo(info);
        if (error == 0)
            return mode;
        // A process that ended without releasing its display leaves its modes on the server. The
        // name says this one was made for this output at this size and rate: take it over.
        if (auto snapshot = session_->snapshot(false))
            for (const auto& existing : snapshot->modes)
                if (existing.name == name && existing.width == wanted.width &&
                    existing.height == wanted.height)
                    return existing.id;
        return 0;
    }

    // With the lock held: switches the output off and removes what setUp made.
    void teardown() {
        Display* display = session_->display();
        session_->virtualOutputs.erase(output_);
        watch_->live.erase(output_); // what follows is this process's own doing, not an ending
        if (crtc_ != 0) {
            if (const auto column = switchOff(*session_, crtc_, output_)) {
                closeColumn(*session_, *column);
                shrinkScreen(*session_);
            }
            crtc_ = 0;
        }
        for (const auto mode : attached_)
            (void)trapErrors(display, [&] {
                XRRDeleteOutputMode(display, output_, mode);
                return 0;
            });
        for (const auto mode : modes_)
            (void)trapErrors(display, [&] {
                XRRDestroyMode(display, mode);
                return 0;
            });
        attached_.clear();
        modes_.clear();
    }

    std::shared_ptr<X11Session> session_;
    const std::shared_ptr<VirtualOutputWatch> watch_;
    const std::uint32_t output_;
    const VirtualOutputIdentity identity_;
    const std::function<void()> terminationHandler_;
    std::vector<RRMode> modes_;    // created by this display
    std::vector<RRMode> attached_; // added to the output
    std::uint32_t crtc_ = 0;       // driving the output: the display exists
};

} // namespace

std::vector<std::string> releaseAbandonedVirtualOutputs(X11Session& session) {
    std::vector<std::string> released;
    auto snapshot = session.snapshot(false);
    if (!snapshot)
        return released;
    Display* display = session.display();
    bool switchedOff = false;
    for (const auto& output : snapshot->outputs) {
        std::vector<std::uint32_t> ours;
        for (const auto id : output.modes)
            if (const auto* mode = snapshot->mode(id); mode && isVirtualModeName(mode->name))
                ours.push_back(id);
        const auto* crtc = snapshot->activeCrtc(output);
        const auto* running = crtc ? snapshot->mode(crtc->mode) : nullptr;
        // The server names a CRTC's mode after the first mode of the output with the same timings:
        // once a probe has given a used spare output the standard list, one of ours may run under a
        // standard name.
        const bool runsOurs =
            running && (isVirtualModeName(running->name) ||
                        std::any_of(ours.begin(), ours.end(), [&](std::uint32_t id) {
                            return sameTimings(*snapshot->mode(id), *running);
                        }));
        if ((!runsOurs && ours.empty()) || session.virtualOutputs.contains(output.id) ||
            session.reservedOutputs.contains(output.id) || hasLiveOwner(session, output.id))
            continue;
        if (const auto column = runsOurs ? switchOff(session, crtc->id, output.id) : std::nullopt) {
            closeColumn(session, *column);
            released.push_back(output.name);
            switchedOff = true;
        }
        for (const auto mode : ours)
            (void)trapErrors(display, [&] {
                XRRDeleteOutputMode(display, output.id, mode);
                return 0;
            });
        // A mode still in use elsewhere stays (the server refuses to destroy it).
        for (const auto mode : ours)
            (void)trapErrors(display, [&] {
                XRRDestroyMode(display, mode);
                return 0;
            });
    }
    if (switchedOff)
        shrinkScreen(session);
    return released;
}

RandRVirtualDisplayRuntime::RandRVirtualDisplayRuntime(
    std::shared_ptr<X11Session> session, std::shared_ptr<DisplayReconfigurationSource> reconfiguration,
    Report report)
    : session_(std::move(session)), reconfiguration_(std::move(reconfiguration)),
      watch_(std::make_shared<VirtualOutputWatch>()) {
    // Virtual displays never outlive their process: what an ended one left switched on goes now.
    std::vector<std::string> released;
    {
        auto guard = session_->lock();
        released = releaseAbandonedVirtualOutputs(*session_);
    }
    if (!released.empty()) {
        std::string names;
        for (const auto& name : released)
            names += (names.empty() ? "" : ", ") + name;
        const std::string message = "Switched off " + decimal(released.size()) +
                                    " virtual display output(s) left by an ended process: " + names;
        if (report)
            report(message);
        else
            ZelkAppLogger::shared("ZelkDisplay").log(ZelkLogLevel::info, "virtual-display", message);
    }
}

RandRVirtualDisplayRuntime::~RandRVirtualDisplayRuntime() {
    std::lock_guard guard(registrationMutex_);
    if (registered_ && reconfiguration_)
        reconfiguration_->removeCallback(registrationToken_);
}

// Registers once, when the first display is made. The callback checks every live display of this
// runtime, whatever the change was about: an output that is no longer driven, or that lost its
// connection, ended without this process.
void RandRVirtualDisplayRuntime::watchReconfiguration() {
    std::lock_guard guard(registrationMutex_);
    if (registered_ || !reconfiguration_)
        return;
    std::weak_ptr<X11Session> weakSession = session_;
    std::weak_ptr<VirtualOutputWatch> weakWatch = watch_;
    const auto registration =
        reconfiguration_->registerCallback([weakSession, weakWatch](DisplayID, std::uint32_t) {
            auto session = weakSession.lock();
            auto watch = weakWatch.lock();
            if (!session || !watch)
                return;
            std::vector<std::function<void()>> ended;
            {
                auto lock = session->lock();
                if (watch->live.empty())
                    return;
                auto snapshot = session->snapshot(false);
                if (!snapshot)
                    return; // the server cannot say: nothing is known to have ended
                for (auto it = watch->live.begin(); it != watch->live.end();) {
                    const auto* output = snapshot->output(it->first);
                    const bool alive = output && snapshot->activeCrtc(*output) &&
                                       (output->connected || !it->second.wasConnected);
                    if (alive) {
                        ++it;
                        continue;
                    }
                    ended.push_back(std::move(it->second.terminationHandler));
                    it = watch->live.erase(it); // reported once
                }
            }
            for (const auto& handler : ended)
                if (handler)
                    handler();
        });
    if (registration.status == kDisplaySuccess) {
        registered_ = true;
        registrationToken_ = registration.token;
    }
}

bool RandRVirtualDisplayRuntime::hasComponent(VirtualDisplayComponent component) const {
    if (component != VirtualDisplayComponent::display)
        return true;
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    return snapshot && findSpare(*session_, *snapshot).has_value();
}

std::optional<VirtualDisplayDescriptor> RandRVirtualDisplayRuntime::makeDescriptor() {
    return VirtualDisplayDescriptor{};
}

std::unique_ptr<VirtualDisplay>
RandRVirtualDisplayRuntime::makeDisplay(const VirtualDisplayDescriptor& descriptor) {
    watchReconfiguration();
    auto guard = session_->lock();
    // Another process may claim the same spare output at the same moment: the loser tries the
    // next one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto snapshot = session_->snapshot(false);
        if (!snapshot)
            return nullptr;
        const auto spare = findSpare(*session_, *snapshot);
        if (!spare)
            return nullptr;
        if (!claimOutput(*session_, spare->output))
            continue;
        session_->reservedOutputs.insert(spare->output);
        return std::make_unique<RandRVirtualDisplay>(
            session_, watch_, spare->output,
            VirtualOutputIdentity{descriptor.name, descriptor.vendorID, descriptor.productID,
                                  descriptor.serialNumber},
            descriptor.terminationHandler);
    }
    return nullptr;
}

std::optional<VirtualDisplaySettings> RandRVirtualDisplayRuntime::makeSettings() {
    return VirtualDisplaySettings{};
}

std::optional<VirtualDisplayMode>
RandRVirtualDisplayRuntime::makeMode(std::uint32_t width, std::uint32_t height, double refreshRate) {
    // RandR carries sizes in 16 bits, and the screen can never exceed 32767 pixels.
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return std::nullopt;
    if (!std::isfinite(refreshRate) || refreshRate <= 0)
        return std::nullopt;
    return VirtualDisplayMode{width, height, refreshRate};
}

} // namespace platform::native
