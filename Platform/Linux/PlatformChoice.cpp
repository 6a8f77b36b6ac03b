/*
 * Decides at start-up between the real X displays and the simulated desk, and returns services to
 * match. chooseServices builds the Linux services first, lets choosePlatformKind settle the kind
 * from ZELK_PLATFORM and the server probe, and then installs the chosen displays into them. If the
 * native install fails, the simulated desk takes its place.
 */
#include "Platform/Linux/PlatformChoice.hpp"

#include <cstdio>
#include <cstdlib>

#include "Platform/Linux/LinuxDisplays.hpp"
#include "Platform/Linux/LinuxSystem.hpp"
#include "Platform/Sim/SimDesk.hpp"

namespace platform {

PlatformKind choosePlatformKind(std::optional<std::string_view> requested, bool randrReachable,
                                std::string* note) {
    const auto fallback = randrReachable ? PlatformKind::native : PlatformKind::simulated;
    // An empty value counts as unset and leaves no note.
    if (!requested || requested->empty())
        return fallback;
    if (*requested == "sim")
        return PlatformKind::simulated;
    if (*requested == "linux") {
        if (randrReachable)
            return PlatformKind::native;
        if (note)
            *note = "ZELK_PLATFORM=linux but no X server with RandR is reachable; using the simulated desk";
        return PlatformKind::simulated;
    }
    if (note)
        *note = "ZELK_PLATFORM must be linux or sim; ignoring it";
    return fallback;
}

PlatformChoice chooseServices(const std::string& appName, std::shared_ptr<MainExecutor> mainExecutor,
                              bool instance) {
    PlatformChoice choice;
    choice.services = native::makeServices(appName, std::move(mainExecutor));

    std::optional<std::string_view> requested;
    if (const char* value = std::getenv("ZELK_PLATFORM"))
        requested = value;
    // Only probe the server when the choice depends on it.
    const bool probe = !requested || *requested != "sim";
    std::string note;
    // For "sim" the probe is skipped and false is passed, which has no effect because that value
    // is decided by name alone.
    choice.kind = choosePlatformKind(requested, probe && native::randrDisplayReachable(), &note);

    // Changing the kind in here, before the next test, is what lets the simulated desk be
    // installed after a failed native attempt.
    if (choice.kind == PlatformKind::native && !native::installDisplayServices(choice.services, {}, instance)) {
        note = "the X server stopped answering; using the simulated desk";
        choice.kind = PlatformKind::simulated;
    }
    if (choice.kind == PlatformKind::simulated)
        sim::SimDesk::create(sim::SimScenario::fromEnvironment())->install(choice.services);
    if (!note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
    return choice;
}

} // namespace platform
