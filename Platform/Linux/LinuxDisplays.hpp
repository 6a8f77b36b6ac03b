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
//
// Gamma tables only for the user's single instance (`instance`): the ramps it sets, and the record
// on the server that gives them back after a crash, are that process's alone. A start beside it
// (a screenshots-only run) could give back neither its own change, once killed, nor the instance's,
// whose ramps it would take for the display's own: it leaves ramps and record as they are.
bool installDisplayServices(Services& services, const std::string& displayName = {}, bool instance = true);

} // namespace platform::native
