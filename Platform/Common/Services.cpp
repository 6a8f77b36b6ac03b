/*
 * Holds the one set of services the process uses and the steps to run when it ends.
 * installServices has to come before services(), which aborts otherwise. shutDownServices stops
 * the installed services first and then runs the steps from atShutDown in the order they were
 * added.
 */
#include "platform/Services.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {
// Never destroyed: the log reaches the services from anything that still logs while the process
// ends, static objects' destructors included.
Services& installed = *new Services;
bool isInstalled = false;
std::vector<std::function<void()>>& shutDownSteps = *new std::vector<std::function<void()>>;
} // namespace

void installServices(Services services) {
    installed = std::move(services);
    isInstalled = true;
}

const Services& services() {
    if (!isInstalled) {
        std::fputs("platform: services were asked for before the composition root installed them\n", stderr);
        std::abort();
    }
    return installed;
}

void shutDownServices() {
    // The steps below run even when no services were installed.
    if (isInstalled) {
        if (installed.displayReconfiguration)
            installed.displayReconfiguration->shutDown();
        if (installed.hotkeys)
            installed.hotkeys->shutDown();
        if (installed.distributedNotifications)
            installed.distributedNotifications->shutDown();
        if (installed.workspace)
            installed.workspace->shutDown();
    }
    // A step must not call atShutDown, because push_back may move the elements this loop is
    // walking.
    for (const auto& step : shutDownSteps)
        step();
}

void atShutDown(std::function<void()> step) {
    shutDownSteps.push_back(std::move(step));
}

} // namespace platform
