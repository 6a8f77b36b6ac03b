#pragma once
// The display members of the Linux platform services, on an X11 server with RandR 1.3 or later:
// displays, modes and configuration, gamma tables and virtual displays through one shared X
// connection; reconfiguration callbacks on a connection of their own; DDC/CI through i2c-dev;
// the panel's backlight through sysfs and the login manager.
#include <string>

#include "platform/Services.hpp"

namespace platform::native {

// Whether `displayName` (empty: $DISPLAY) is an X server with RandR 1.3 or later.
bool randrDisplayReachable(const std::string& displayName = {});

// Fills the display members of `services` for `displayName` (empty: $DISPLAY). Returns false,
// and leaves `services` as it was, when no such server answers.
bool installDisplayServices(Services& services, const std::string& displayName = {});

} // namespace platform::native
