/*
 * Builds the X11 display services and puts them into the caller's service table. One session is
 * opened first and shared by the display server, the virtual displays and the gamma tables. The
 * backlight and DDC objects reach the display server only through callbacks that hold it weakly.
 * Log lines are posted to the main executor, which must already be in the table when installation
 * starts because it is copied from there.
 */
#include "Platform/Linux/LinuxDisplays.hpp"

#include "Platform/Linux/I2CTransport.hpp"
#include "Platform/Linux/RandRDisplayServer.hpp"
#include "Platform/Linux/RandRGamma.hpp"
#include "Platform/Linux/RandRReconfigurationSource.hpp"
#include "Platform/Linux/RandRVirtualDisplays.hpp"
#include "Platform/Linux/SysfsBacklight.hpp"
#include "Platform/Linux/X11ScreenCapture.hpp"
#include "Platform/Linux/X11Session.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

namespace platform::native {

bool randrDisplayReachable(const std::string& displayName) {
    _XDisplay* display = openRandRDisplay(displayName);
    if (!display)
        return false;
    closeRandRDisplay(display);
    return true;
}

bool installDisplayServices(Services& services, const std::string& displayName, bool instance) {
    // Comes before the first assignment to `services`, so a failed open returns with the table
    // unchanged.
    auto session = X11Session::open(displayName);
    if (!session)
        return false;

    auto server = std::make_shared<RandRDisplayServer>(session);
    // The callbacks below are stored in objects that may outlive the server, and a shared pointer
    // in them would keep it alive.
    std::weak_ptr<RandRDisplayServer> weakServer = server;

    SysfsBacklight::Config backlight;
    backlight.isBuiltin = [weakServer](DisplayID display) {
        auto alive = weakServer.lock();
        return alive && alive->properties(display).isBuiltin;
    };
    backlight.setThroughSession = setBrightnessThroughLogind;

    I2CDDCTransport::Config ddc;
    // Nullopt says that the server is gone, which a live server with an empty list of outputs does
    // not.
    ddc.activeOutputs = [weakServer]() -> std::optional<std::vector<ActiveOutput>> {
        auto alive = weakServer.lock();
        if (!alive)
            return std::nullopt;
        return alive->activeOutputs();
    };

    services.displayServer = server;
    services.backlight = std::make_shared<SysfsBacklight>(std::move(backlight));
    services.ddc = std::make_shared<I2CDDCTransport>(std::move(ddc));
    auto reconfiguration = std::make_shared<RandRReconfigurationSource>(displayName);
    services.displayReconfiguration = reconfiguration;
    // The services are not installed yet: the start-up line is logged from the main thread,
    // once the application runs.
    auto executor = services.mainExecutor;
    // The message is copied into the inner closure, as that runs after the caller's string may
    // have ended. Without an executor the message is dropped.
    auto report = [executor](const std::string& message) {
        auto log = [message] {
            ZelkAppLogger::shared("ZelkDisplay").log(ZelkLogLevel::info, "virtual-display", message);
        };
        if (executor)
            executor->post(log);
    };
    services.virtualDisplays = std::make_shared<RandRVirtualDisplayRuntime>(session, reconfiguration, report);
    auto gammaReport = [executor](ZelkLogLevel level, const std::string& message) {
        if (executor)
            executor->post(
                [level, message] { ZelkAppLogger::shared("ZelkDisplay").log(level, "gamma", message); });
    };
    services.gamma = instance ? std::make_shared<RandRGammaTables>(session, gammaReport) : nullptr;
    if (!instance)
        gammaReport(ZelkLogLevel::info,
                    "The gamma ramps stay as they are: this start takes no part in the single instance");
    services.screenCapture = X11ScreenCapture::open(displayName);
    return true;
}

} // namespace platform::native
