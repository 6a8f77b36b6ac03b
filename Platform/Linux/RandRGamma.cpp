#include "Platform/Linux/RandRGamma.hpp"

#include <algorithm>
#include <cmath>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::native {

std::vector<std::uint16_t> resampleGammaTable(std::span<const float> table, std::size_t size) {
    std::vector<std::uint16_t> ramp(size, 0);
    if (table.empty() || size == 0)
        return ramp;
    auto level = [&](std::size_t i) {
        const float value = table[i];
        return std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
    };
    for (std::size_t i = 0; i < size; ++i) {
        double value = level(0);
        if (table.size() > 1 && size > 1) {
            const double position = static_cast<double>(i) * static_cast<double>(table.size() - 1) /
                                    static_cast<double>(size - 1);
            const auto below = std::min(static_cast<std::size_t>(position), table.size() - 1);
            const auto above = std::min(below + 1, table.size() - 1);
            const double fraction = position - static_cast<double>(below);
            value = level(below) + (level(above) - level(below)) * fraction;
        }
        ramp[i] = static_cast<std::uint16_t>(std::lround(value * 65535.0));
    }
    return ramp;
}

namespace {

DisplayStatus setRamps(Display* display, RRCrtc crtc, const std::vector<std::uint16_t>& red,
                       const std::vector<std::uint16_t>& green, const std::vector<std::uint16_t>& blue) {
    XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(red.size()));
    if (!gamma)
        return kDisplayFailure;
    std::copy(red.begin(), red.end(), gamma->red);
    std::copy(green.begin(), green.end(), gamma->green);
    std::copy(blue.begin(), blue.end(), gamma->blue);
    const int status = trapErrors(display, [&] {
        XRRSetCrtcGamma(display, crtc, gamma);
        return 0;
    });
    XRRFreeGamma(gamma);
    return status;
}

// 0 when the CRTC has no gamma ramps (or vanished meanwhile).
int gammaSize(Display* display, RRCrtc crtc) {
    int size = 0;
    const int error = trapErrors(display, [&] {
        size = XRRGetCrtcGammaSize(display, crtc);
        return 0;
    });
    return error == 0 ? size : 0;
}

std::vector<std::uint16_t> identityRamp(std::size_t size) {
    const float ends[] = {0.0f, 1.0f};
    return resampleGammaTable(ends, size);
}

} // namespace

RandRGammaTables::RandRGammaTables(std::shared_ptr<X11Session> session) : session_(std::move(session)) {}

DisplayStatus RandRGammaTables::setTransferTables(DisplayID display, std::span<const float> red,
                                                  std::span<const float> green, std::span<const float> blue) {
    if (red.empty() || red.size() != green.size() || red.size() != blue.size())
        return kDisplayIllegalArgument;
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return kDisplayCannotComplete;
    const auto* output = snapshot->output(display);
    const auto* crtc = output ? snapshot->activeCrtc(*output) : nullptr;
    if (!crtc)
        return kDisplayIllegalArgument;

    Display* x = session_->display();
    const int size = gammaSize(x, crtc->id);
    if (size <= 1)
        return kDisplayCannotComplete;

    if (!saved_.contains(crtc->id)) {
        Ramps original;
        (void)trapErrors(x, [&] {
            if (XRRCrtcGamma* current = XRRGetCrtcGamma(x, crtc->id)) {
                if (current->size == size) {
                    original.red.assign(current->red, current->red + size);
                    original.green.assign(current->green, current->green + size);
                    original.blue.assign(current->blue, current->blue + size);
                }
                XRRFreeGamma(current);
            }
            return 0;
        });
        saved_[crtc->id] = std::move(original); // empty: unknown, restored as identity
    }
    const auto count = static_cast<std::size_t>(size);
    return setRamps(x, crtc->id, resampleGammaTable(red, count), resampleGammaTable(green, count),
                    resampleGammaTable(blue, count));
}

void RandRGammaTables::restoreSystemColor() {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return;
    Display* x = session_->display();
    // Only the CRTCs this process changed: the others may carry another program's calibration.
    for (auto it = saved_.begin(); it != saved_.end();) {
        const auto* crtc = snapshot->crtc(it->first);
        if (!crtc || crtc->mode == 0) {
            ++it; // off for now: given back once it runs again and is restored then
            continue;
        }
        const int size = gammaSize(x, crtc->id);
        if (size <= 1) {
            ++it;
            continue;
        }
        const auto count = static_cast<std::size_t>(size);
        const Ramps& original = it->second;
        if (original.red.size() == count)
            (void)setRamps(x, crtc->id, original.red, original.green, original.blue);
        else {
            const auto identity = identityRamp(count);
            (void)setRamps(x, crtc->id, identity, identity, identity);
        }
        // Given back: a later change saves what the CRTC has then.
        it = saved_.erase(it);
    }
}

} // namespace platform::native
