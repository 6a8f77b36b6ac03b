#include "Platform/Linux/RandRGamma.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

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

using Ramp = std::vector<std::uint16_t>;

// `first` runs just before the ramps are set, in the same flush, so the server applies both or
// neither.
DisplayStatus setRamps(Display* display, RRCrtc crtc, const Ramp& red, const Ramp& green, const Ramp& blue,
                       const std::function<void()>& first = {}) {
    XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(red.size()));
    if (!gamma)
        return kDisplayFailure;
    std::copy(red.begin(), red.end(), gamma->red);
    std::copy(green.begin(), green.end(), gamma->green);
    std::copy(blue.begin(), blue.end(), gamma->blue);
    const int status = trapErrors(display, [&] {
        if (first)
            first();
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

// The CRTC's current ramps; all empty when they cannot be read or are not `size` long.
std::array<std::vector<std::uint16_t>, 3> currentRamps(Display* display, RRCrtc crtc, int size) {
    std::array<std::vector<std::uint16_t>, 3> ramps;
    (void)trapErrors(display, [&] {
        if (XRRCrtcGamma* current = XRRGetCrtcGamma(display, crtc)) {
            if (current->size == size) {
                ramps[0].assign(current->red, current->red + size);
                ramps[1].assign(current->green, current->green + size);
                ramps[2].assign(current->blue, current->blue + size);
            }
            XRRFreeGamma(current);
        }
        return 0;
    });
    return ramps;
}


constexpr const char* kRecordType = "_ZELKDISPLAY_GAMMA";

Ramp scaled(const Ramp& ramp, float factor) {
    const double kept = std::isnan(factor) ? 0.0 : std::clamp(static_cast<double>(factor), 0.0, 1.0);
    Ramp result(ramp.size());
    std::transform(ramp.begin(), ramp.end(), result.begin(),
                   [kept](std::uint16_t level) { return static_cast<std::uint16_t>(std::lround(level * kept)); });
    return result;
}

// The property's words; `refusal` says why they cannot be used (another type, or more than
// `limit` words).
struct PropertyWords {
    bool present = false;
    std::vector<std::uint16_t> words;
    std::string refusal;
};
PropertyWords readRecordProperty(Display* x, Window root, Atom property, Atom type, std::size_t limit) {
    PropertyWords result;
    (void)trapErrors(x, [&] {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto length = static_cast<long>((limit + 1) / 2); // in 32-bit units
        if (XGetWindowProperty(x, root, property, 0, length, False, AnyPropertyType, &actualType, &format,
                               &count, &remaining, &data) == Success &&
            actualType != None) {
            result.present = true;
            if (actualType != type || format != 16)
                result.refusal = "not a gamma record";
            else if (remaining > 0 || count > limit)
                result.refusal = "larger than the display's CRTCs can need";
            else if (data) // format 16 arrives as an array of short
                result.words.assign(reinterpret_cast<const unsigned short*>(data),
                                    reinterpret_cast<const unsigned short*>(data) + count);
        }
        if (data)
            XFree(data);
        return 0;
    });
    return result;
}

// Gives `crtc` the ramps `entry` keeps when it still carries those its process left: ramps another
// program set since stay. Whether it did.
bool giveBack(Display* x, std::uint32_t crtc, const GammaRecordEntry& entry) {
    const auto now = currentRamps(x, crtc, static_cast<int>(entry.red.size()));
    return !now[0].empty() && entry.leftBy(gammaFingerprint(now[0], now[1], now[2])) &&
           setRamps(x, crtc, entry.red, entry.green, entry.blue) == kDisplaySuccess;
}

} // namespace

RandRGammaTables::RandRGammaTables(std::shared_ptr<X11Session> session, Report report, uid_t user)
    : session_(std::move(session)), report_(std::move(report)) {
    auto guard = session_->lock();
    Display* x = session_->display();
    property_ = XInternAtom(x, propertyName(user).c_str(), False);
    type_ = XInternAtom(x, kRecordType, False);
    giveBackLeftByEndedInstance();
}

std::string RandRGammaTables::propertyName(uid_t user) {
    return "_ZELKDISPLAY_GAMMA_" + std::to_string(user);
}

void RandRGammaTables::say(ZelkLogLevel level, const std::string& message) const {
    if (report_)
        report_(level, message);
    else
        ZelkAppLogger::shared("ZelkDisplay").log(level, "gamma", message);
}

void RandRGammaTables::giveBackLeftByEndedInstance() {
    auto snapshot = session_->snapshot(false);
    if (!snapshot || property_ == None)
        return; // nothing can be checked against the server: the record stays for the next start
    Display* x = session_->display();
    // The most a record of this server's CRTCs can hold.
    std::map<std::uint32_t, std::size_t> sizes;
    std::size_t limit = 1;
    for (const auto& crtc : snapshot->crtcs)
        if (const int size = gammaSize(x, crtc.id); size > 1) {
            sizes[crtc.id] = static_cast<std::size_t>(size);
            limit += gammaRecordEntryWords(static_cast<std::size_t>(size));
        }
    const auto read = readRecordProperty(x, session_->root(), property_, type_, limit);
    if (!read.present)
        return;
    // One line for the record, however many entries it holds.
    std::string warning;
    std::size_t refused = 0;
    int restored = 0;
    const auto record = read.refusal.empty() ? decodeGammaRecord(read.words) : std::nullopt;
    if (!record)
        warning = "Ignored the gamma record an ended instance left on the display: " +
                  (read.refusal.empty() ? std::string("not a gamma record") : read.refusal);
    for (const auto& [crtc, entry] : record.value_or(GammaRecord{})) {
        const auto size = sizes.find(crtc);
        if (size == sizes.end() || size->second != entry.red.size()) {
            if (refused++ == 0)
                warning = "Ignored the gamma an ended instance left for CRTC " + std::to_string(crtc) + ": ramps of " +
                          std::to_string(entry.red.size()) + " levels where it has " +
                          std::to_string(size == sizes.end() ? 0 : size->second);
            continue;
        }
        // A CRTC that is off drives no display; it keeps the ramps until it runs again.
        if (giveBack(x, crtc, entry) && snapshot->crtc(crtc)->mode != 0)
            ++restored;
    }
    if (refused > 1)
        warning += "; also for " + std::to_string(refused - 1) + " more CRTC(s) without ramps of the recorded size";
    // Spent once given back: a crash before this point finds it again at the next start.
    (void)trapErrors(x, [&] {
        XDeleteProperty(x, session_->root(), property_);
        return 0;
    });
    if (!warning.empty())
        say(ZelkLogLevel::warn, warning);
    if (restored > 0)
        say(ZelkLogLevel::info,
            "Restored gamma left by an ended process on " + std::to_string(restored) + " display(s)");
}

void RandRGammaTables::writeRecord() {
    Display* x = session_->display();
    if (saved_.empty()) {
        XDeleteProperty(x, session_->root(), property_);
        return;
    }
    const auto words = encodeGammaRecord(saved_);
    XChangeProperty(x, session_->root(), property_, type_, 16, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(words.data()), static_cast<int>(words.size()));
}

std::optional<std::uint32_t> RandRGammaTables::crtcOf(DisplayID display) {
    auto snapshot = session_->snapshot(false);
    const auto* output = snapshot ? snapshot->output(display) : nullptr;
    const auto* crtc = output ? snapshot->activeCrtc(*output) : nullptr;
    if (!crtc)
        return std::nullopt;
    return crtc->id;
}

GammaRecordEntry* RandRGammaTables::entryFor(std::uint32_t crtc, std::size_t& size) {
    const int gamma = gammaSize(session_->display(), crtc);
    if (gamma <= 1)
        return nullptr;
    size = static_cast<std::size_t>(gamma);
    auto current = currentRamps(session_->display(), crtc, gamma);
    const auto carried = current[0].empty() ? std::nullopt
                                            : std::optional(gammaFingerprint(current[0], current[1], current[2]));
    auto saved = saved_.find(crtc);
    // Ramps another program set since this process last did are the display's own from now on.
    if (saved == saved_.end() || saved->second.red.size() != size || (carried && !saved->second.leftBy(*carried))) {
        if (current[0].empty()) // unknown: given back as identity
            current.fill(identityRamp(size));
        saved = saved_.insert_or_assign(crtc, GammaRecordEntry{std::move(current[0]), std::move(current[1]),
                                                               std::move(current[2])})
                    .first;
    }
    if (carried)
        saved->second.lastSet = saved->second.beingSet = *carried;
    return &saved->second;
}

DisplayStatus RandRGammaTables::change(DisplayID display, const RampsFor& ramps) {
    auto guard = session_->lock();
    if (connectionLost(session_->display()))
        return kDisplayCannotComplete;
    const auto crtc = crtcOf(display);
    if (!crtc)
        return kDisplayIllegalArgument;
    std::size_t size = 0;
    auto* entry = entryFor(*crtc, size);
    if (!entry)
        return kDisplayCannotComplete;
    const auto [red, green, blue] = ramps(*entry, size);
    // The record first, naming both the ramps the CRTC carries and the new ones: the server never
    // holds ramps it does not describe, however many writes the record takes.
    entry->beingSet = gammaFingerprint(red, green, blue);
    const auto status = setRamps(session_->display(), *crtc, red, green, blue, [this] { writeRecord(); });
    if (status != kDisplaySuccess)
        return status; // either may be on the CRTC, as the record says
    // Then the new ones alone: another program may set the earlier ones again later.
    entry->lastSet = entry->beingSet;
    (void)trapErrors(session_->display(), [this] {
        writeRecord();
        return 0;
    });
    return status;
}

DisplayStatus RandRGammaTables::setTransferTables(DisplayID display, std::span<const float> red,
                                                  std::span<const float> green, std::span<const float> blue) {
    if (red.empty() || red.size() != green.size() || red.size() != blue.size())
        return kDisplayIllegalArgument;
    return change(display, [&](const GammaRecordEntry&, std::size_t size) {
        return std::array{resampleGammaTable(red, size), resampleGammaTable(green, size),
                          resampleGammaTable(blue, size)};
    });
}

DisplayStatus RandRGammaTables::scaleSystemColor(DisplayID display, float factor) {
    return change(display, [&](const GammaRecordEntry& own, std::size_t) {
        return std::array{scaled(own.red, factor), scaled(own.green, factor), scaled(own.blue, factor)};
    });
}

void RandRGammaTables::restoreSystemColor(DisplayID display) {
    auto guard = session_->lock();
    const auto crtc = crtcOf(display);
    const auto saved = crtc ? saved_.find(*crtc) : saved_.end();
    if (saved == saved_.end())
        return;
    Display* x = session_->display();
    (void)giveBack(x, *crtc, saved->second);
    saved_.erase(saved);
    // Then the record: a crash in between leaves an entry whose ramps are no longer there.
    (void)trapErrors(x, [this] {
        writeRecord();
        return 0;
    });
}

void RandRGammaTables::restoreSystemColor() {
    auto guard = session_->lock();
    if (saved_.empty())
        return;
    Display* x = session_->display();
    // Also a CRTC that is off: it keeps the ramps until it runs again.
    for (const auto& [crtc, entry] : saved_)
        (void)giveBack(x, crtc, entry);
    saved_.clear();
    (void)trapErrors(x, [this] {
        writeRecord();
        return 0;
    });
}

} // namespace platform::native
