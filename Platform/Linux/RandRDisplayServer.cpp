/*
 * Answers display queries and changes display modes through the RandR extension of the X server.
 * Each query locks the shared session, takes a snapshot of outputs, CRTCs and modes, and copies
 * what it needs into plain values. Mode changes go through a transaction object from
 * beginConfiguration: configureMode checks and stages one mode per display, and complete works out
 * the new screen size and reconfigures the CRTCs whose mode differs. A transaction can be
 * completed only once.
 */
#include "Platform/Linux/RandRDisplayServer.hpp"

#include <algorithm>
#include <map>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::native {

// A RandR mode has a single size, so the logical and pixel sizes are equal. The mode id travels in
// platformHandle, which is how configureMode() finds the mode again.
DisplayMode displayModeFrom(const RandRModeInfo& mode) {
    DisplayMode result;
    result.width = mode.width;
    result.height = mode.height;
    result.pixelWidth = mode.width;
    result.pixelHeight = mode.height;
    result.refreshRate = refreshRate(mode);
    result.platformHandle = mode.id;
    return result;
}

namespace {

// A quarter turn exchanges the sides: a 1920x1080 mode then covers 1080x1920 of the screen. The
// value can also carry reflection bits, so it is tested with a mask rather than compared.
bool swapsAxes(std::uint16_t rotation) {
    return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

// One transaction: the staged modes are checked again and applied when it completes.
class RandRConfiguration : public DisplayConfiguration {
public:
    explicit RandRConfiguration(std::shared_ptr<X11Session> session) : session_(std::move(session)) {}

    // Only checks and stages; the server's configuration is not touched until complete(). Staging
    // the same display again replaces its earlier mode.
    DisplayStatus configureMode(DisplayID display, const DisplayMode& mode) override {
        if (completed_)
            return kDisplayCannotComplete;
        auto guard = session_->lock();
        auto snapshot = session_->snapshot(false);
        if (!snapshot)
            return kDisplayCannotComplete;
        const auto* output = snapshot->output(display);
        // The display must already be driven by a CRTC, because apply() changes the mode of that
        // CRTC and does not look for a free one.
        if (!output || !snapshot->activeCrtc(*output))
            return kDisplayIllegalArgument;
        // The cast keeps the low 32 bits, so the range check below is needed: 0x100000005 would
        // otherwise pass as mode 5. The mode must also be in the output's own list, since the
        // snapshot knows modes that belong to other outputs.
        const auto handle = static_cast<std::uint32_t>(mode.platformHandle);
        if (mode.platformHandle > 0xFFFFFFFFu || !snapshot->mode(handle) ||
            std::find(output->modes.begin(), output->modes.end(), handle) == output->modes.end())
            return kDisplayIllegalArgument;
        staged_[display] = handle;
        return kDisplaySuccess;
    }

    // Every configuration lasts for the X session: the server has no notion of permanence.
    DisplayStatus complete(DisplayConfigureOption) override {
        if (completed_)
            return kDisplayCannotComplete;
        // Set before any work is done, so a failed attempt uses up the transaction too, and a
        // retry needs a new one.
        completed_ = true;
        if (staged_.empty())
            return kDisplaySuccess;
        // Held through all of apply(), so that other users of the session lock cannot come between
        // the snapshot and the requests based on it.
        auto guard = session_->lock();
        return apply();
    }

private:
    // The wanted state of one CRTC. Width and height are the area it covers on the screen, after
    // rotation, and changed says whether the server has to be told.
    struct CrtcPlan {
        std::uint32_t crtc = 0;
        std::int32_t x = 0, y = 0;
        std::uint32_t mode = 0;
        std::uint16_t rotation = RR_Rotate_0;
        std::vector<std::uint32_t> outputs;
        std::uint32_t width = 0, height = 0;
        bool changed = false;
    };

    DisplayStatus apply() {
        auto snapshot = session_->snapshot(false);
        if (!snapshot)
            return kDisplayCannotComplete;

        // The CRTCs as they will be, and the screen that holds them.
        std::map<std::uint32_t, CrtcPlan> plans;
        for (const auto& crtc : snapshot->crtcs) {
            // A CRTC without a mode is off: it covers nothing and must not count towards the
            // screen size.
            if (crtc.mode == 0)
                continue;
            plans[crtc.id] = {crtc.id,       crtc.x,       crtc.y,     crtc.mode,
                              crtc.rotation, crtc.outputs, crtc.width, crtc.height};
        }
        for (const auto& [display, handle] : staged_) {
            const auto* output = snapshot->output(display);
            const auto* crtc = output ? snapshot->activeCrtc(*output) : nullptr;
            const auto* mode = snapshot->mode(handle);
            if (!crtc || !mode)
                return kDisplayIllegalArgument; // gone since it was staged
            auto& plan = plans[crtc->id];
            plan.mode = handle;
            plan.width = swapsAxes(crtc->rotation) ? mode->height : mode->width;
            plan.height = swapsAxes(crtc->rotation) ? mode->width : mode->height;
            // Staging the mode that is already running leaves this false, and the CRTC is not
            // reconfigured.
            plan.changed = plan.mode != crtc->mode;
        }
        // The screen must reach the right and bottom edge of every planned CRTC and may not go
        // below the server's minimum. Positions stay as they are: with 1920x1080 at x 0 and a
        // second display at x 1920 changing to 2560x1440, the result is 4480x1440.
        std::int32_t width = snapshot->minWidth, height = snapshot->minHeight;
        for (const auto& [id, plan] : plans) {
            width = std::max<std::int32_t>(width, plan.x + static_cast<std::int32_t>(plan.width));
            height = std::max<std::int32_t>(height, plan.y + static_cast<std::int32_t>(plan.height));
        }
        // A maximum of zero is taken as no limit. The test comes before the first request, so a
        // screen that is too large is refused with nothing changed.
        if ((snapshot->maxWidth > 0 && width > snapshot->maxWidth) ||
            (snapshot->maxHeight > 0 && height > snapshot->maxHeight))
            return kDisplayCannotComplete;

        Display* display = session_->display();
        const Window root = session_->root();
        // Scales the physical size with the pixels to keep the reported density about the same:
        // 508 mm at 1920 pixels becomes 1016 mm at 3840. Integer division could give 0, hence the
        // lower bound of 1.
        const auto widthMM = [&](std::int32_t pixels) {
            return snapshot->screenWidth > 0
                       ? std::max(1, snapshot->screenWidthMM * pixels / snapshot->screenWidth)
                       : 1;
        };
        const auto heightMM = [&](std::int32_t pixels) {
            return snapshot->screenHeight > 0
                       ? std::max(1, snapshot->screenHeightMM * pixels / snapshot->screenHeight)
                       : 1;
        };
        // XRRSetScreenSize returns nothing, so the inner 0 stands for success and a refusal shows
        // only through the trapped X error.
        auto resize = [&](std::int32_t w, std::int32_t h) {
            return trapErrors(display, [&] {
                XRRSetScreenSize(display, root, w, h, widthMM(w), heightMM(h));
                return 0;
            });
        };

        // Grow first so every CRTC fits while it changes; shrink once they are all set.
        const std::int32_t grownWidth = std::max(width, snapshot->screenWidth);
        const std::int32_t grownHeight = std::max(height, snapshot->screenHeight);
        // The size in between takes the larger value on each axis. Going from 1920x1080 to
        // 1280x1440 passes through 1920x1440 and is cut to 1280x1440 at the end.
        if (grownWidth != snapshot->screenWidth || grownHeight != snapshot->screenHeight)
            if (const int error = resize(grownWidth, grownHeight); error != 0)
                return error;

        // Fetched right before use, because XRRSetCrtcConfig sends the configuration timestamp
        // stored in it and the server refuses an outdated one. The Current variant returns what
        // the server already knows without probing the outputs again.
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        if (!resources)
            return kDisplayCannotComplete;
        DisplayStatus status = kDisplaySuccess;
        for (auto& entry : plans) {
            const auto& plan = entry.second; // a named reference: the lambda below captures it
            if (!plan.changed)
                continue;
            // RROutput is an unsigned long, 64 bits wide on 64-bit systems, so the 32-bit ids have
            // to be copied into a new array and cannot be passed in place.
            std::vector<RROutput> outputs(plan.outputs.begin(), plan.outputs.end());
            status = trapErrors(display, [&] {
                const Status result =
                    XRRSetCrtcConfig(display, resources, plan.crtc, CurrentTime, plan.x, plan.y, plan.mode,
                                     plan.rotation, outputs.data(), static_cast<int>(outputs.size()));
                // RRSetConfigSuccess is 0; the others name why the server refused.
                return result == RRSetConfigSuccess ? 0 : (result != 0 ? result : kDisplayCannotComplete);
            });
            if (status != kDisplaySuccess)
                break;
        }
        // The loop leaves by break rather than return so that the resources are freed after a
        // failure as well.
        XRRFreeScreenResources(resources);

        if (status != kDisplaySuccess) {
            // Leave the screen as it was found.
            if (grownWidth != snapshot->screenWidth || grownHeight != snapshot->screenHeight)
                (void)resize(snapshot->screenWidth, snapshot->screenHeight);
            return status;
        }
        // The modes are already set by now, so a refused shrink only leaves the screen larger than
        // needed and is not reported as a failure.
        if (width != grownWidth || height != grownHeight)
            (void)resize(width, height);
        return kDisplaySuccess;
    }

    std::shared_ptr<X11Session> session_;
    // Holds mode ids rather than pointers, because apply() looks them up again in a snapshot of
    // its own.
    std::map<DisplayID, std::uint32_t> staged_;
    bool completed_ = false;
};

} // namespace

RandRDisplayServer::RandRDisplayServer(std::shared_ptr<X11Session> session) : session_(std::move(session)) {}

std::optional<std::uint32_t> RandRDisplayServer::activeDisplayCount() {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return std::nullopt;
    return static_cast<std::uint32_t>(snapshot->activeOutputs().size());
}

std::optional<std::vector<DisplayID>> RandRDisplayServer::activeDisplayList(std::uint32_t capacity) {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return std::nullopt;
    std::vector<DisplayID> list;
    for (const auto* output : snapshot->activeOutputs()) {
        // A capacity of 0 gives an empty list; nullopt is kept for the case where no snapshot
        // could be taken.
        if (list.size() >= capacity)
            break;
        list.push_back(output->id);
    }
    return list;
}

// Starts from default values and fills in what can be found out. An unknown display returns them
// unchanged, and one without an active CRTC gets its identity but no bounds.
DisplayProperties RandRDisplayServer::properties(DisplayID display) {
    DisplayProperties properties;
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return properties;
    const auto* output = snapshot->output(display);
    if (!output)
        return properties;

    properties.isBuiltin = isBuiltinConnectorName(output->name);
    properties.isMain = snapshot->mainOutput() == display;
    if (const auto* crtc = snapshot->activeCrtc(*output)) {
        // Global coordinates start at the main display's top left corner.
        std::int32_t originX = 0, originY = 0;
        // With the main display at x 1920, a display at x 0 is reported at -1920. If the main
        // display has no active CRTC, the origin stays at 0,0.
        if (const auto* main = snapshot->output(snapshot->mainOutput()))
            if (const auto* mainCrtc = snapshot->activeCrtc(*main)) {
                originX = mainCrtc->x;
                originY = mainCrtc->y;
            }
        properties.bounds = {static_cast<double>(crtc->x - originX), static_cast<double>(crtc->y - originY),
                             static_cast<double>(crtc->width), static_cast<double>(crtc->height)};
    }

    // Virtual outputs have their identity recorded in the session, so it is looked up there first
    // and their EDID is not read. When the EDID of another output cannot be parsed, name and
    // numbers keep their defaults.
    if (auto found = session_->virtualOutputs.find(display); found != session_->virtualOutputs.end()) {
        properties.name = found->second.name;
        properties.vendorNumber = found->second.vendor;
        properties.modelNumber = found->second.product;
        properties.serialNumber = found->second.serial;
    } else if (auto identity = parseEdid(readOutputEdid(session_->display(), display))) {
        properties.name = identity->name;
        properties.vendorNumber = identity->vendor;
        properties.modelNumber = identity->product;
        properties.serialNumber = identity->serial;
    }
    return properties;
}

std::optional<DisplayMode> RandRDisplayServer::currentMode(DisplayID display) {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return std::nullopt;
    const auto* output = snapshot->output(display);
    // A null is passed on from one lookup to the next, so the single test below covers an unknown
    // display, one that is off and a mode id the snapshot lacks.
    const auto* crtc = output ? snapshot->activeCrtc(*output) : nullptr;
    const auto* mode = crtc ? snapshot->mode(crtc->mode) : nullptr;
    if (!mode)
        return std::nullopt;
    return displayModeFrom(*mode);
}

std::optional<std::vector<DisplayMode>> RandRDisplayServer::allModes(DisplayID display) {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return std::nullopt;
    const auto* output = snapshot->output(display);
    if (!output)
        return std::nullopt;
    std::vector<DisplayMode> modes;
    // Ids without a matching mode in the snapshot are skipped, so the result can be shorter than
    // the output's own list.
    for (const auto id : output->modes)
        if (const auto* mode = snapshot->mode(id))
            modes.push_back(displayModeFrom(*mode));
    return modes;
}

std::unique_ptr<DisplayConfiguration> RandRDisplayServer::beginConfiguration() {
    // The transaction shares ownership of the session and can therefore outlive this object.
    return std::make_unique<RandRConfiguration>(session_);
}

std::optional<std::vector<ActiveOutput>> RandRDisplayServer::activeOutputs() {
    auto guard = session_->lock();
    // This call passes true where the others pass false, and it is the one that takes the EDID
    // bytes from the snapshot; properties() reads them separately.
    auto snapshot = session_->snapshot(true);
    if (!snapshot)
        return std::nullopt;
    std::vector<ActiveOutput> outputs;
    for (const auto* output : snapshot->activeOutputs())
        outputs.push_back({output->id, output->name, isBuiltinConnectorName(output->name), output->edid});
    return outputs;
}

} // namespace platform::native
