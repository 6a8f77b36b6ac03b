#pragma once
// Gamma transfer tables on X11: each display's tables are resampled to its CRTC's gamma size and
// set with RandR. The ramps a CRTC had when this process first changed it are kept; restoring
// gives them back (identity where they could not be read) to each CRTC that still carries what
// this process set last. A CRTC this process never changed, or whose ramps another program set
// since (a calibration loaded, a gamma set by hand), keeps what it has; for a later change those
// ramps are the display's own.
//
// Ramps outlive the process on X11, also one that is killed. So what is needed to give them back
// lives where the ramps live: a property of the screen's root window for this user
// (_ZELKDISPLAY_GAMMA_<uid>, see GammaRecord.hpp), written before the ramps it describes. For each
// CRTC it holds the ramps to give back and fingerprints of the ramps this process set last and of
// those it is setting: a record larger than Xlib's output buffer reaches the server in writes ahead
// of the ramps, so a process killed between them leaves either ramps, and a record that names
// both. Once the ramps have landed it is written again with their fingerprint alone. It lasts
// exactly as long as the ramps (a server reset ends both) and is the same however the display is
// named. Only the user's single instance on the display makes these tables (one runs per user and
// display), so the instance that starts finds there only what an ended one left: it gives each
// CRTC that still carries what that instance set its ramps back (a later change by another
// program stays), whatever monitor the CRTC drives now and also while it is switched off, since a
// CRTC keeps its ramps until it runs again. Another client may write the property too: it is read
// within the size the server's CRTCs can need, and each entry must name a CRTC of the server with
// ramps of its size.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "Platform/Linux/GammaRecord.hpp"
#include "Platform/Linux/X11Session.hpp"
#include "platform/Displays.hpp"

enum class ZelkLogLevel;

namespace platform::native {

class RandRGammaTables : public GammaTables {
public:
    // Receives the lines about what an ended instance left: how many displays got their ramps
    // back, and a warning for a record that could not be used.
    using Report = std::function<void(ZelkLogLevel level, const std::string& message)>;

    // For the process that is `user`'s instance on the display: gives back at once what an ended
    // instance left there. Without `report` the lines go to the application's log directly.
    explicit RandRGammaTables(std::shared_ptr<X11Session> session, Report report = {}, uid_t user = ::getuid());
    RandRGammaTables(const RandRGammaTables&) = delete;
    RandRGammaTables& operator=(const RandRGammaTables&) = delete;

    DisplayStatus setTransferTables(DisplayID display, std::span<const float> red,
                                    std::span<const float> green, std::span<const float> blue) override;
    DisplayStatus scaleSystemColor(DisplayID display, float factor) override;
    void restoreSystemColor(DisplayID display) override;
    void restoreSystemColor() override;

    // The root window property that holds this user's record.
    static std::string propertyName(uid_t user);

private:
    // With the session's lock held.
    void giveBackLeftByEndedInstance();
    void writeRecord(); // inside a trapErrors call
    // The entry of the CRTC, made from its current ramps (identity when they cannot be read) the
    // first time and when another program set them since; its fingerprints name the ramps the CRTC
    // carries now. nullptr when the CRTC has no ramps.
    GammaRecordEntry* entryFor(std::uint32_t crtc, std::size_t& size);
    // Sets the ramps `ramps` makes from the display's own ones (its entry) and the CRTC's size.
    using RampsFor = std::function<std::array<std::vector<std::uint16_t>, 3>(const GammaRecordEntry&, std::size_t)>;
    DisplayStatus change(DisplayID display, const RampsFor& ramps);
    std::optional<std::uint32_t> crtcOf(DisplayID display);
    void say(ZelkLogLevel level, const std::string& message) const;

    std::shared_ptr<X11Session> session_;
    Report report_;
    GammaRecord saved_; // guarded by the session's lock
    unsigned long property_ = 0, type_ = 0;
};

// `table` (levels 0...1) linearly resampled to `size` 16-bit levels; out-of-range levels are
// clamped and NaN reads as 0.
std::vector<std::uint16_t> resampleGammaTable(std::span<const float> table, std::size_t size);

} // namespace platform::native
