#pragma once
// Gamma transfer tables on X11: each display's tables are resampled to its CRTC's gamma size and
// set with RandR. The ramps a CRTC had when this process first changed it are kept; restoring
// gives them back (identity where they could not be read) and leaves every CRTC this process
// never changed as it is.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Linux/X11Session.hpp"
#include "platform/Displays.hpp"

namespace platform::native {

class RandRGammaTables : public GammaTables {
public:
    explicit RandRGammaTables(std::shared_ptr<X11Session> session);

    DisplayStatus setTransferTables(DisplayID display, std::span<const float> red,
                                    std::span<const float> green, std::span<const float> blue) override;
    void restoreSystemColor() override;

private:
    struct Ramps {
        std::vector<std::uint16_t> red, green, blue;
    };
    std::shared_ptr<X11Session> session_;
    std::map<std::uint32_t, Ramps> saved_; // by CRTC; guarded by the session's lock
};

// `table` (levels 0...1) linearly resampled to `size` 16-bit levels; out-of-range levels are
// clamped and NaN reads as 0.
std::vector<std::uint16_t> resampleGammaTable(std::span<const float> table, std::size_t size);

} // namespace platform::native
