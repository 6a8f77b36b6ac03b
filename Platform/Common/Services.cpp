#include "platform/Services.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
Services installed;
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

} // namespace platform
