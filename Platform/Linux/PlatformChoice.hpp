#pragma once
// Which platform the application runs on, chosen once at start-up: ZELK_PLATFORM=linux drives
// the real displays of the X server, ZELK_PLATFORM=sim the simulated desk (ZELK_SIM_SCENARIO);
// without it, linux when an X server with RandR is reachable, else sim. The system services
// (folders, defaults, log, ...) are the Linux ones either way.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Services.hpp"

namespace platform {

enum class PlatformKind { native, simulated };

// The choice for a ZELK_PLATFORM value (nullopt when unset) and whether RandR is reachable.
// An explicit "linux" without a reachable server, and values other than "linux" and "sim",
// fall back to the default rule; `note` then says why.
PlatformKind choosePlatformKind(std::optional<std::string_view> requested, bool randrReachable,
                                std::string* note = nullptr);

struct PlatformChoice {
    Services services;
    PlatformKind kind = PlatformKind::simulated;
};

// The services for application `appName` per the environment; a fallback is reported on
// standard error. `instance` says whether this process is the user's single instance: on an X
// server only that one drives the gamma ramps (see installDisplayServices).
PlatformChoice chooseServices(const std::string& appName, std::shared_ptr<MainExecutor> mainExecutor,
                              bool instance);

} // namespace platform
