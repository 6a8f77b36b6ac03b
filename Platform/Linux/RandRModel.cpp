/*
 * Answers questions about a RandR snapshot and works out what changed between two of them, using
 * only the data passed in and never calling the X server. The lookups resolve an output to its
 * CRTC and a CRTC to its mode, and "active" is decided in one place on top of them. The comparison
 * reduces each snapshot to a map of active outputs and their placements, then derives change flags
 * from the two maps. Refresh rates, connector names and EDID bytes are interpreted by separate
 * functions that need no snapshot.
 */
#include "Platform/Linux/RandRModel.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <tuple>

namespace platform::native {

// The pointer refers into the snapshot's own list, as with the other lookups, so it must not
// outlive the snapshot.
const RandROutputInfo* RandRSnapshot::output(std::uint32_t id) const {
    for (const auto& candidate : outputs)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

const RandRCrtcInfo* RandRSnapshot::crtc(std::uint32_t id) const {
    // 0 is X's None, which an output without a CRTC carries, so it must never match an entry.
    if (id == 0)
        return nullptr;
    for (const auto& candidate : crtcs)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

const RandRModeInfo* RandRSnapshot::mode(std::uint32_t id) const {
    if (id == 0)
        return nullptr;
    for (const auto& candidate : modes)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

// An output can name a CRTC that has no mode set; that counts as inactive. Callers that go through
// activeOutputs() dereference this result unchecked, so both must keep using the same test.
const RandRCrtcInfo* RandRSnapshot::activeCrtc(const RandROutputInfo& output) const {
    const auto* found = crtc(output.crtc);
    return found && found->mode != 0 ? found : nullptr;
}

std::vector<const RandROutputInfo*> RandRSnapshot::activeOutputs() const {
    std::vector<const RandROutputInfo*> active;
    for (const auto& candidate : outputs)
        if (activeCrtc(candidate))
            active.push_back(&candidate);
    return active;
}

// The primary output counts only while it is active. Otherwise the first active output in list
// order placed at (0, 0) is the main one, which also settles a mirrored pair at the origin; 0
// means neither exists.
std::uint32_t RandRSnapshot::mainOutput() const {
    const auto active = activeOutputs();
    for (const auto* candidate : active)
        if (candidate->id == primary)
            return candidate->id;
    for (const auto* candidate : active) {
        const auto* placed = activeCrtc(*candidate);
        if (placed->x == 0 && placed->y == 0)
            return candidate->id;
    }
    return 0;
}

double refreshRate(const RandRModeInfo& mode) {
    // Held as a double because interlacing can leave half a line: 74250000 / (2200 * 562.5) gives
    // 60 fields per second for a vTotal of 1125.
    double lines = mode.vTotal;
    if (mode.doubleScan)
        lines *= 2;
    if (mode.interlace)
        lines /= 2;
    if (mode.dotClock == 0 || mode.hTotal == 0 || lines <= 0)
        return 0;
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

// Compares prefixes without regard to case: "eDP-1" and "edp-1" match, while "DP-1" does not.
bool isBuiltinConnectorName(std::string_view name) {
    auto startsWith = [&](std::string_view prefix) {
        if (name.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[i])) !=
                std::tolower(static_cast<unsigned char>(prefix[i])))
                return false;
        return true;
    };
    return startsWith("eDP") || startsWith("LVDS") || startsWith("DSI");
}

std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> edid) {
    static constexpr std::array<std::uint8_t, 8> header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The fixed offsets read below all lie inside these first 128 bytes, so no later bounds check
    // is needed.
    if (edid.size() < 128 || !std::equal(header.begin(), header.end(), edid.begin()))
        return std::nullopt;

    EdidIdentity identity;
    // The vendor is stored high byte first, the product and serial low byte first: bytes 0x34 0x12
    // at offset 10 give product 0x1234.
    identity.vendor = (std::uint32_t{edid[8]} << 8) | edid[9];
    identity.product = std::uint32_t{edid[10]} | (std::uint32_t{edid[11]} << 8);
    identity.serial = std::uint32_t{edid[12]} | (std::uint32_t{edid[13]} << 8) |
                      (std::uint32_t{edid[14]} << 16) | (std::uint32_t{edid[15]} << 24);

    // Four 18-byte descriptors; a display descriptor starts with two zero bytes, and tag 0xFC
    // holds up to 13 characters of the monitor's name, ended by a line feed.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        // Visits offsets 54, 72, 90 and 108. A detailed timing starts with its nonzero pixel
        // clock, so it is skipped here.
        if (edid[offset] != 0 || edid[offset + 1] != 0 || edid[offset + 3] != 0xFC)
            continue;
        std::string text;
        for (std::size_t i = offset + 5; i < offset + 18; ++i) {
            const auto c = edid[i];
            if (c == 0x0A || c == 0x00)
                break;
            if (c >= 0x20 && c < 0x7F)
                text += static_cast<char>(c);
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        while (!text.empty() && text.front() == ' ')
            text.erase(text.begin());
        if (!text.empty())
            identity.name = std::move(text);
        // Only the first name descriptor is considered, even if its text turned out blank and left
        // the name unset.
        break;
    }
    return identity;
}

namespace {

// Where one active output sits and how it is driven, copied out of the snapshot. The rectangle is
// the CRTC's area on the screen, while modeWidth and modeHeight are the mode's own size, which a
// rotation does not swap.
struct Placement {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t crtc = 0;
    std::uint32_t modeWidth = 0, modeHeight = 0;
    std::uint32_t mode = 0;
    std::uint16_t rotation = 1;
    bool mirrored = false;
    auto rect() const { return std::make_tuple(x, y, width, height); }
};

std::map<std::uint32_t, Placement> placements(const RandRSnapshot& snapshot) {
    std::map<std::uint32_t, Placement> result;
    const auto active = snapshot.activeOutputs();
    for (const auto* output : active) {
        const auto* crtc = snapshot.activeCrtc(*output);
        // Filled by position, so this depends on the order in which the fields are declared.
        Placement placement{crtc->x, crtc->y, crtc->width, crtc->height, crtc->id};
        placement.mode = crtc->mode;
        placement.rotation = crtc->rotation;
        // A mode missing from the snapshot's list leaves the mode size at 0 by 0; the output is
        // still placed.
        if (const auto* mode = snapshot.mode(crtc->mode)) {
            placement.modeWidth = mode->width;
            placement.modeHeight = mode->height;
        }
        result[output->id] = placement;
    }
    // Two outputs on one CRTC, or two CRTCs showing the same rectangle, mirror each other.
    for (auto& [id, placement] : result)
        for (const auto& [otherID, other] : result)
            if (otherID != id && (other.crtc == placement.crtc || other.rect() == placement.rect()))
                placement.mirrored = true;
    return result;
}

std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>>
desktopShape(const std::map<std::uint32_t, Placement>& placed) {
    std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>> rects;
    for (const auto& entry : placed)
        rects.push_back(entry.second.rect());
    std::sort(rects.begin(), rects.end());
    // Mirrored outputs share one rectangle, so removing one of two displays that both show
    // 1920x1080 at (0, 0) leaves the shape unchanged.
    rects.erase(std::unique(rects.begin(), rects.end()), rects.end());
    return rects;
}

} // namespace

// Lists displays that went away first, in the old order, then added or changed ones in the new
// order. With two 1920-wide displays side by side, dropping the left one and moving the right one
// to x = 0 reports remove and disabled for the left, moved for the right, and the shape flag on
// both.
std::vector<std::pair<DisplayID, std::uint32_t>> reconfigurationChanges(const RandRSnapshot& before,
                                                                        const RandRSnapshot& after) {
    namespace F = DisplayChangeFlags;
    const auto old = placements(before);
    const auto now = placements(after);
    const auto oldMain = before.mainOutput();
    const auto newMain = after.mainOutput();
    const std::uint32_t shape = desktopShape(old) != desktopShape(now) ? F::desktopShapeChanged : 0;

    std::vector<std::pair<DisplayID, std::uint32_t>> changes;
    for (const auto& output : before.outputs)
        if (old.contains(output.id) && !now.contains(output.id))
            changes.emplace_back(output.id, F::remove | F::disabled |
                                                (old.at(output.id).mirrored ? F::unMirror : 0) | shape);

    for (const auto& output : after.outputs) {
        const auto found = now.find(output.id);
        if (found == now.end())
            continue;
        const auto& placement = found->second;
        std::uint32_t flags = 0;
        const auto previous = old.find(output.id);
        // A new display has no earlier placement to compare with, so it gets neither moved nor
        // setMode.
        if (previous == old.end()) {
            flags |= F::add | F::enabled;
            if (placement.mirrored)
                flags |= F::mirror;
        } else {
            const auto& was = previous->second;
            if (was.x != placement.x || was.y != placement.y)
                flags |= F::moved;
            // Sizes are compared as well as the mode's ID, so a different size under the same ID
            // is still noticed.
            if (was.mode != placement.mode || was.modeWidth != placement.modeWidth ||
                was.modeHeight != placement.modeHeight || was.rotation != placement.rotation ||
                was.width != placement.width || was.height != placement.height)
                flags |= F::setMode;
            if (placement.mirrored && !was.mirrored)
                flags |= F::mirror;
            if (!placement.mirrored && was.mirrored)
                flags |= F::unMirror;
        }
        // Only the display that becomes main is flagged; the one that loses the role gets no flag
        // for it.
        if (output.id == newMain && newMain != oldMain)
            flags |= F::setMain;
        // The shape flag only accompanies another change: a display that itself stayed the same is
        // not reported.
        if (flags != 0)
            changes.emplace_back(output.id, flags | shape);
    }
    return changes;
}

} // namespace platform::native
