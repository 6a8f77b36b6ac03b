#pragma once
// Tests of the display services on the simulated desk: a fresh set of simulated services with a
// SimDesk as the display platform, the application's "ZelkDisplay" log emptied, and that log read
// back line by line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimDesk.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "platform/Services.hpp"

namespace zelk::test {

class SimDeskTest : public ::testing::Test {
protected:
    void SetUp() override { installDesk(platform::sim::SimScenario::builtInDefault()); }

    // Replaces every service with a fresh simulated one, the display services by a desk of
    // `scenario`, and empties the log.
    void installDesk(platform::sim::SimScenario scenario) {
        reinstallServices();
        auto services = platform::services();
        desk = platform::sim::SimDesk::create(std::move(scenario));
        desk->install(services);
        platform::installServices(services);
        executor = std::dynamic_pointer_cast<platform::sim::ManualExecutor>(services.mainExecutor);
        logger().clear();
    }

    static ZelkAppLogger& logger() { return ZelkAppLogger::shared("ZelkDisplay"); }

    // "LEVEL category message" of every entry at `minimum` or above, oldest first.
    static std::vector<std::string> lines(ZelkLogLevel minimum = ZelkLogLevel::debug) {
        const auto entries = logger().recentEntries(10000, minimum);
        std::vector<std::string> out;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            out.push_back(std::string(label(it->level)) + " " + it->category + " " + it->message);
        return out;
    }

    static platform::sim::RecordingSleeper& sleeper() {
        return dynamic_cast<platform::sim::RecordingSleeper&>(*platform::services().sleeper);
    }

    std::shared_ptr<platform::sim::SimDesk> desk;
    std::shared_ptr<platform::sim::ManualExecutor> executor;
};

} // namespace zelk::test
