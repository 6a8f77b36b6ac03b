#pragma once
// The display server: which displays are active, what they are, their modes and the
// configuration transaction that switches a mode; the gamma transfer tables; the built-in
// panel's backlight; and the source of reconfiguration callbacks.
//
// A display is named by a 32-bit identifier that stays the same while the display is active
// (on X11: the RandR output XID). Statuses are 32-bit integers: 0 is success, anything else is
// the platform's error code, passed on unchanged so that callers can log it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

using DisplayID = std::uint32_t;
using DisplayStatus = std::int32_t;

// Codes the implementations use for their own refusals (a platform may pass other codes on).
inline constexpr DisplayStatus kDisplaySuccess = 0;
inline constexpr DisplayStatus kDisplayFailure = 1000;
inline constexpr DisplayStatus kDisplayIllegalArgument = 1001;
inline constexpr DisplayStatus kDisplayCannotComplete = 1004;

// A rectangle in global display coordinates (points; origin at the top left of the main display).
struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

// One mode a display can run in. `width`/`height` are the logical size (points, the size of the
// desktop); `pixelWidth`/`pixelHeight` the backing pixels (twice the logical size for a HiDPI
// mode). A refresh rate of 0 means the platform does not know it.
struct DisplayMode {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double refreshRate = 0;
    // The platform's own handle for this mode (on X11: the RandR mode XID); opaque to callers,
    // handed back unchanged to DisplayConfiguration::configureMode.
    std::uint64_t platformHandle = 0;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// What the platform reports about one active display. A display the server does not know gives
// the default value (not built in, not main, no name, zero numbers and bounds).
struct DisplayProperties {
    bool isBuiltin = false; // the laptop's own panel
    bool isMain = false;    // the display holding the origin of the global coordinate space
    // The name the window system shows for the display (from the monitor's identification data);
    // absent when the platform has none.
    std::optional<std::string> name;
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    DisplayRect bounds;
};

// How long a completed configuration lasts.
enum class DisplayConfigureOption : std::uint32_t {
    forAppOnly = 0,  // until this process ends
    forSession = 1,  // until the user logs out
    permanently = 2, // stored by the platform
};

// One configuration transaction. Destroying it without complete() abandons every change.
class DisplayConfiguration {
public:
    virtual ~DisplayConfiguration() = default;
    // Stages `mode` (one of the display's own modes, as listed by allModes) for `display`.
    // A non-zero status means the platform refused to stage it.
    virtual DisplayStatus configureMode(DisplayID display, const DisplayMode& mode) = 0;
    // Applies every staged change. Completing twice is an error.
    virtual DisplayStatus complete(DisplayConfigureOption option) = 0;
};

class DisplayServer {
public:
    virtual ~DisplayServer() = default;

    // The number of active displays; nullopt when the platform cannot say.
    virtual std::optional<std::uint32_t> activeDisplayCount() = 0;
    // Up to `capacity` active displays, in the platform's order (on X11: resource order of the
    // outputs that drive a CRTC); nullopt when the list cannot be fetched.
    virtual std::optional<std::vector<DisplayID>> activeDisplayList(std::uint32_t capacity) = 0;

    virtual DisplayProperties properties(DisplayID display) = 0;
    // The mode the display runs in now; nullopt when it has none or cannot be read.
    virtual std::optional<DisplayMode> currentMode(DisplayID display) = 0;
    // Every mode of the display, low-resolution duplicates of HiDPI modes included, in the
    // platform's order; nullopt when the platform gives no list.
    virtual std::optional<std::vector<DisplayMode>> allModes(DisplayID display) = 0;

    // Opens a configuration transaction; nullptr when the platform cannot open one.
    virtual std::unique_ptr<DisplayConfiguration> beginConfiguration() = 0;
};

// Gamma transfer tables: three tables of output levels (0...1), one per channel, set for one
// display at a time. All three tables have the same length (the bridge uses 256 entries); an
// implementation resamples them to the hardware's own table size.
class GammaTables {
public:
    virtual ~GammaTables() = default;
    virtual DisplayStatus setTransferTables(DisplayID display, std::span<const float> red,
                                            std::span<const float> green, std::span<const float> blue) = 0;
    // Gives every display this process changed back the tables it had before the first change
    // (identity where they are unknown). A display this process never changed keeps its tables,
    // and so does one whose tables another program set since: they may be its calibration.
    virtual void restoreSystemColor() = 0;
    // Sets the display's own ramps (those it had before this process first changed it, or that
    // another program set since) scaled by `factor` (0...1): a dimming that keeps the display's
    // calibration.
    virtual DisplayStatus scaleSystemColor(DisplayID display, float factor) = 0;
    // Gives the display back the ramps it had before this process first changed it, as
    // restoreSystemColor() does.
    virtual void restoreSystemColor(DisplayID display) = 0;
};

// The brightness of a built-in panel's backlight, as a fraction 0...1.
struct BacklightReading {
    DisplayStatus status = kDisplaySuccess;
    float value = 0; // meaningful when status is 0
};

class BuiltinBacklight {
public:
    virtual ~BuiltinBacklight() = default;
    // Whether the machine has a backlight device at all (reported in the log at start-up).
    virtual bool hasHardware() const { return true; }
    virtual BacklightReading brightness(DisplayID display) = 0;
    virtual DisplayStatus setBrightness(DisplayID display, float value) = 0;
};

// Bits of the change summary that accompanies every reconfiguration callback. A callback may
// carry several; `beginConfiguration` announces a change that is about to happen.
namespace DisplayChangeFlags {
inline constexpr std::uint32_t beginConfiguration = 0x1;
inline constexpr std::uint32_t moved = 0x2;
inline constexpr std::uint32_t setMain = 0x4;
inline constexpr std::uint32_t setMode = 0x8;
inline constexpr std::uint32_t add = 0x10;
inline constexpr std::uint32_t remove = 0x20;
inline constexpr std::uint32_t enabled = 0x100;
inline constexpr std::uint32_t disabled = 0x200;
inline constexpr std::uint32_t mirror = 0x400;
inline constexpr std::uint32_t unMirror = 0x800;
inline constexpr std::uint32_t desktopShapeChanged = 0x1000;
} // namespace DisplayChangeFlags

// Reconfiguration callbacks: the platform calls each registered callback on its own thread
// (never the main thread's executor) with the display concerned and the change flags.
class DisplayReconfigurationSource {
public:
    using Callback = std::function<void(DisplayID display, std::uint32_t flags)>;
    struct Registration {
        DisplayStatus status = kDisplaySuccess;
        std::uint64_t token = 0; // names the registration when status is 0
    };

    virtual ~DisplayReconfigurationSource() = default;
    virtual Registration registerCallback(Callback callback) = 0;
    // After this returns the callback is not running and is never called again. Must not be
    // called from inside a callback. An unknown token is ignored.
    virtual void removeCallback(std::uint64_t token) = 0;
    // Ends the threads of the service's own and waits for them: no callback runs after this
    // returns, and none is registered any more. For the way out of the process; calling it again
    // does nothing. Not from one of the service's callbacks.
    virtual void shutDown() {}
};

} // namespace platform
