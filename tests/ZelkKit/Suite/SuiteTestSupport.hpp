/*
 * Gives tests typed access to the simulated services behind the global platform::services(). Each
 * accessor looks its service up again on every call and casts it to the simulated type, so a test
 * drives the same object the code under test is using.
 */
#pragma once
// Shared by the suite tests: instants from their ISO text, and the simulated suite platform.
#include <memory>
#include <string_view>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimSuite.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "platform/Services.hpp"

namespace suite_test {

// Precondition: iso parses, because the optional is dereferenced without a check.
inline zelk::SystemTime at(std::string_view iso) {
    return *zelk::dates::parseIso8601(iso);
}

// The cast gives null when the installed service is of another type, so the result may only be
// dereferenced while the simulated platform is installed.
inline auto notifications() {
    return std::dynamic_pointer_cast<platform::sim::SimDistributedNotifications>(
        platform::services().distributedNotifications);
}
inline auto desktop() {
    return std::dynamic_pointer_cast<platform::sim::SimDesktopApplications>(
        platform::services().desktopApplications);
}
inline auto processes() {
    return std::dynamic_pointer_cast<platform::sim::SimProcessTable>(platform::services().processes);
}
inline auto workspace() {
    return std::dynamic_pointer_cast<platform::sim::RecordingWorkspace>(platform::services().workspace);
}
inline auto executor() {
    return std::dynamic_pointer_cast<platform::sim::ManualExecutor>(platform::services().mainExecutor);
}
inline auto manualClock() {
    return std::dynamic_pointer_cast<platform::sim::ManualClock>(platform::services().clock);
}
inline auto kernel() {
    return std::dynamic_pointer_cast<platform::sim::SimKernelMemory>(platform::services().kernelMemory);
}
inline auto mounts() {
    return std::dynamic_pointer_cast<platform::sim::SimMountTable>(platform::services().mounts);
}

} // namespace suite_test
