#pragma once
// The platform services of this process. The composition root (the application, or a test's
// main) installs one set before anything asks for it; nothing else picks an implementation.
#include <functional>
#include <memory>

#include "platform/DDCTransport.hpp"
#include "platform/Displays.hpp"
#include "platform/Executor.hpp"
#include "platform/Hotkeys.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/LoginItems.hpp"
#include "platform/Secrets.hpp"
#include "platform/Suite.hpp"
#include "platform/System.hpp"
#include "platform/VirtualDisplays.hpp"

namespace platform {

struct Services {
    std::shared_ptr<Folders> folders;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Bundle> bundle;
    std::shared_ptr<UnifiedLog> unifiedLog;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Locale> locale;
    std::shared_ptr<SystemInfo> systemInfo;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Sleeper> sleeper;
    std::shared_ptr<MainExecutor> mainExecutor;

    // Session services: global hot keys, starting at login, privacy permissions.
    std::shared_ptr<HotkeyService> hotkeys;
    std::shared_ptr<LoginItems> loginItems;
    std::shared_ptr<PrivacyPermissions> permissions;
    // The keychain; absent where the platform has none (nothing is then stored).
    std::shared_ptr<SecretStore> secrets;

    // Displays. A missing backlight, DDC transport or virtual-display runtime means the platform
    // offers none: the operations that need it do nothing and report so.
    std::shared_ptr<DisplayServer> displayServer;
    std::shared_ptr<GammaTables> gamma;
    std::shared_ptr<BuiltinBacklight> backlight;
    std::shared_ptr<DDCTransport> ddc;
    std::shared_ptr<DisplayReconfigurationSource> displayReconfiguration;
    std::shared_ptr<VirtualDisplayRuntime> virtualDisplays;
    // Screenshots of one display at a time (picture-in-picture); absent: nothing can be captured.
    std::shared_ptr<ScreenCapture> screenCapture;

    // The suite's members: session-wide notifications, desktop entries, the process table, the
    // kernel's memory figures and the mount table.
    std::shared_ptr<DistributedNotifications> distributedNotifications;
    std::shared_ptr<DesktopApplications> desktopApplications;
    std::shared_ptr<ProcessTable> processes;
    std::shared_ptr<KernelMemory> kernelMemory;
    std::shared_ptr<MountTable> mounts;
};

// Replaces the installed set. Not meant to race with readers: install before starting work.
void installServices(Services services);
// The installed set; aborts with a clear message when a service is asked for before installation.
// The set is never destroyed: whatever logs while the process ends still finds it.
const Services& services();
// Ends the threads of the installed services and waits for them (each service's shutDown()), then
// runs the steps added with atShutDown(); the composition root calls it on every way out, before
// anything those threads reach is destroyed.
void shutDownServices();
// Adds a step to shutDownServices(), for something outside the set that starts threads of its own
// (the kit's HTTP client, once it exists): a program that never makes one carries none of it.
// Called on the main thread.
void atShutDown(std::function<void()> step);

} // namespace platform
