#pragma once
// Values that describe virtual displays: the template one is made from, one that exists now, and
// whether this machine can make them at all.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

// Physical size of a virtual display's panel, in millimetres.
struct VirtualDisplayPhysicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const VirtualDisplayPhysicalSize&, const VirtualDisplayPhysicalSize&) = default;
};

// The template a virtual display is made from. The constructor clamps the size and rate, so every
// value of this type holds a usable mode; the fields are read-only afterwards.
class VirtualDisplayPreset {
public:
    static constexpr std::int64_t minimumWidth = 640;
    static constexpr std::int64_t minimumHeight = 480;
    // Upper bound per side, so the backing size (twice the logical size) and every product of the
    // two stay far from overflow.
    static constexpr std::int64_t maximumSide = 16384;
    static constexpr double minimumRefreshRateHz = 24;

    // widthPx and heightPx are logical sizes in points. Width is clamped to [640, 16384], height to
    // [480, 16384]; a rate below 24, or not a number, becomes 24.
    VirtualDisplayPreset(std::string id, std::string name, std::int64_t widthPx, std::int64_t heightPx,
                         bool hiDPI, double refreshRateHz, std::string aspectLabel);

    // The five built-in presets, made once and shared.
    static const std::vector<VirtualDisplayPreset>& curatedPresets();

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    std::int64_t widthPx() const { return widthPx_; }
    std::int64_t heightPx() const { return heightPx_; }
    bool hiDPI() const { return hiDPI_; }
    double refreshRateHz() const { return refreshRateHz_; }
    const std::string& aspectLabel() const { return aspectLabel_; }

    int scaleFactor() const { return hiDPI_ ? 2 : 1; }
    std::int64_t logicalWidth() const { return widthPx_; }
    std::int64_t logicalHeight() const { return heightPx_; }
    std::int64_t backingPixelWidth() const { return widthPx_ * scaleFactor(); }
    std::int64_t backingPixelHeight() const { return heightPx_ * scaleFactor(); }
    // A panel of 110 points per inch, at least 220 × 140 mm, each side rounded to whole millimetres.
    VirtualDisplayPhysicalSize physicalSizeMillimeters() const;
    std::string scaleBadge() const { return hiDPI_ ? "@2x" : "@1x"; }
    // "1920×1080@2x (3840×2160 px)" or "2560×1080@1x".
    std::string resolutionSummary() const;

    // All seven keys; sizes as integers.
    zelk::json::Json toJSON() const;
    // Every key optional (missing or null takes its default, then the clamps apply); a present
    // value of the wrong type throws zelk::json::DecodeError.
    static VirtualDisplayPreset fromJSON(const zelk::json::Json& object);

    friend bool operator==(const VirtualDisplayPreset&, const VirtualDisplayPreset&) = default;

private:
    std::string id_;
    std::string name_;
    std::int64_t widthPx_;
    std::int64_t heightPx_;
    bool hiDPI_;
    double refreshRateHz_;
    std::string aspectLabel_;
};

template <> struct std::hash<VirtualDisplayPreset> {
    std::size_t operator()(const VirtualDisplayPreset& preset) const noexcept;
};

// A virtual display that exists now, as the virtual display service recorded it.
struct ActiveVirtualDisplay {
    zelk::Uuid id;
    std::uint32_t displayID = 0;
    std::string name;
    VirtualDisplayPreset preset;
    std::uint32_t serialNumber = 0;
    zelk::SystemTime createdAt;

    ActiveVirtualDisplay(zelk::Uuid id, std::uint32_t displayID, std::string name,
                         VirtualDisplayPreset preset, std::uint32_t serialNumber, zelk::SystemTime createdAt)
        : id(id), displayID(displayID), name(std::move(name)), preset(std::move(preset)),
          serialNumber(serialNumber), createdAt(createdAt) {}

    friend bool operator==(const ActiveVirtualDisplay&, const ActiveVirtualDisplay&) = default;
};

// Whether the platform offers what virtual displays need, and what it lacks.
struct VirtualDisplayCapability {
    bool isAvailable = false;
    std::vector<std::string> missingClasses;

    // "RandR virtual outputs ready", or "Unavailable (missing: A, B)"; decided by the flag alone.
    std::string summaryText() const;

    friend bool operator==(const VirtualDisplayCapability&, const VirtualDisplayCapability&) = default;
};
