// The second process of the suite's bus tests: a member that listens for its commands, sends
// commands, or watches telemetry, on the real session bus, and reports on its standard output.
//
//   SuitePeer listen <folder> <seconds> [<stop file>]
//                                         take ZelkRAM's commands: "received <payload> main=<0|1>",
//                                         until the seconds are over or the stop file appears
//   SuitePeer send <folder> <count> <tag>  send <count> commands to ZelkRAM, payloads "<tag>-<n>"
//   SuitePeer watch <folder> <seconds>    at each telemetry ring: "ram <used bytes> <sender>"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "Platform/Linux/LinuxSuite.hpp"
#include "Platform/Linux/LinuxSystem.hpp"
#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "ZelkKit/Suite/ZelkSuiteCommandBus.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"

namespace {

std::shared_ptr<platform::sim::ManualExecutor> install(const std::filesystem::path& folder) {
    auto services = platform::sim::makeServices(folder / "peer-home");
    services.clock = std::make_shared<platform::native::SystemClock>();
    services.distributedNotifications = std::make_shared<platform::native::DBusDistributedNotifications>();
    services.processes = std::make_shared<platform::native::ProcProcessTable>();
    // The target counts as running for the sender.
    std::dynamic_pointer_cast<platform::sim::RecordingWorkspace>(services.workspace)
        ->setRunningApplications({{"com.vantelo.zelkram", "ZelkRAM", 2}});
    auto executor = std::dynamic_pointer_cast<platform::sim::ManualExecutor>(services.mainExecutor);
    platform::installServices(services);
    return executor;
}

// The main loop: the executor's virtual time follows the real one.
void pump(platform::sim::ManualExecutor& executor, double seconds, const std::filesystem::path& stopFile = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && (stopFile.empty() || !std::filesystem::exists(stopFile))) {
        executor.advance(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void say(const std::string& line) {
    std::cout << line << std::endl; // flushed: the test reads it as it comes
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    const std::filesystem::path folder = argv[2];
    auto executor = install(folder);
    auto bus = ZelkSuiteCommandBus::create(folder);

    if (mode == "listen") {
        bus->startListening(ZelkSuiteApp::zelkRAM, [&](const ZelkSuiteCommandEnvelope& envelope) {
            say("received " + envelope.payload.value_or("") +
                " main=" + (executor->isMainThread() ? "1" : "0"));
        });
        say("listening");
        pump(*executor, std::atof(argv[3]), argc >= 5 ? std::filesystem::path(argv[4]) : std::filesystem::path());
        return 0;
    }
    if (mode == "send" && argc >= 5) {
        const int count = std::atoi(argv[3]);
        for (int n = 0; n < count; ++n) {
            const auto payload = std::string(argv[4]) + "-" + std::to_string(n);
            if (bus->send(ZelkSuiteCommandKind::ramThawAll, ZelkSuiteApp::zelkKill, ZelkSuiteApp::zelkRAM, {},
                          {}, payload))
                say("sent " + payload);
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * (n % 3)));
        }
        return 0;
    }
    if (mode == "watch") {
        ZelkSuiteTelemetryBus telemetry(folder);
        ZelkSuiteTelemetryBus::observeTelemetryUpdates([&] {
            const auto status = telemetry.readRAMStatus(platform::services().clock->wallNow(), 30);
            say(status ? "ram " + std::to_string(status->physicalUsedBytes) + " " +
                             std::to_string(status->senderPID)
                       : std::string("ram none"));
        });
        say("watching");
        pump(*executor, std::atof(argv[3]));
        return 0;
    }
    return 2;
}
