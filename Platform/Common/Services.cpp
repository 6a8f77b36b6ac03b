#include "platform/Services.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
// Never destroyed: the log reaches the services from anything that still logs while the process
// ends, static objects' destructors included.
Services& installed = *new Services;
bool isInstalled = false;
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
    if (!isInstalled)
        return;
    if (installed.displayReconfiguration)
        installed.displayReconfiguration->shutDown();
    if (installed.hotkeys)
        installed.hotkeys->shutDown();
    if (installed.distributedNotifications)
        installed.distributedNotifications->shutDown();
    if (installed.workspace)
        installed.workspace->shutDown();
}

} // namespace platform
