#include "Platform/Linux/RandRVirtualDisplays.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::native {

bool isSpareOutputName(std::string_view name) {
    return name.starts_with("VIRTUAL") || name.starts_with("DUMMY");
}

namespace {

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
                session.reservedOutputs.contains(output.id))
                continue;
            for (const auto id : output.crtcs) {
                const auto* crtc = snapshot.crtc(id);
                if (crtc && crtc->mode == 0 && crtc->outputs.empty())
                    return Spare{output.id, id};
            }
        }
    return std::nullopt;
}

std::string decimal(unsigned long long value) {
    return std::to_string(value);
}

class RandRVirtualDisplay : public VirtualDisplay {
public:
    RandRVirtualDisplay(std::shared_ptr<X11Session> session, std::uint32_t output,
                        VirtualOutputIdentity identity)
        : session_(std::move(session)), output_(output), identity_(std::move(identity)) {}

    ~RandRVirtualDisplay() override {
        auto guard = session_->lock();
        teardown();
        session_->reservedOutputs.erase(output_);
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
        return true;
    }

    // A mode with plain blanking around the picture, clocked for the requested rate.
    RRMode createMode(const VirtualDisplayMode& wanted) {
        Display* display = session_->display();
        const double rate =
            std::isfinite(wanted.refreshRate) && wanted.refreshRate > 0 ? wanted.refreshRate : 60.0;
        // The name carries the output so that no other display's mode is reused or disturbed.
        const std::string name = "ZelkVirtual-" + decimal(output_) + "-" + decimal(wanted.width) + "x" +
                                 decimal(wanted.height) + "-" +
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
        const Window root = session_->root();
        session_->virtualOutputs.erase(output_);
        if (crtc_ != 0) {
            if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root)) {
                (void)trapErrors(display, [&] {
                    XRRSetCrtcConfig(display, resources, crtc_, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr,
                                     0);
                    return 0;
                });
                XRRFreeScreenResources(resources);
            }
            crtc_ = 0;
            shrinkScreen();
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

    // The screen keeps just the room its active displays need.
    void shrinkScreen() {
        auto snapshot = session_->snapshot(false);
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
        Display* display = session_->display();
        (void)trapErrors(display, [&] {
            XRRSetScreenSize(display, session_->root(), width, height,
                             mm(snapshot->screenWidthMM, snapshot->screenWidth, width),
                             mm(snapshot->screenHeightMM, snapshot->screenHeight, height));
            return 0;
        });
    }

    std::shared_ptr<X11Session> session_;
    const std::uint32_t output_;
    const VirtualOutputIdentity identity_;
    std::vector<RRMode> modes_;    // created by this display
    std::vector<RRMode> attached_; // added to the output
    std::uint32_t crtc_ = 0;       // driving the output: the display exists
};

} // namespace

RandRVirtualDisplayRuntime::RandRVirtualDisplayRuntime(std::shared_ptr<X11Session> session)
    : session_(std::move(session)) {}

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
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return nullptr;
    const auto spare = findSpare(*session_, *snapshot);
    if (!spare)
        return nullptr;
    session_->reservedOutputs.insert(spare->output);
    return std::make_unique<RandRVirtualDisplay>(session_, spare->output,
                                                 VirtualOutputIdentity{descriptor.name, descriptor.vendorID,
                                                                       descriptor.productID,
                                                                       descriptor.serialNumber});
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
