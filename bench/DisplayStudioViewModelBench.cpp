// The studio view model on the simulated desk: a full display refresh on desks of 1, 4 and 16
// displays (DDC/CI waits counted by the recording sleeper, never slept), one brightness slider step
// on a DDC/CI monitor with the bytes it puts on the bus, and a one-second slider drag at 60 steps
// a second with the number of writes the monitor receives.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimDesk.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "platform/Services.hpp"

using namespace std::chrono_literals;
using platform::sim::SimDesk;
using platform::sim::SimDisplaySetup;
using platform::sim::SimScenario;

namespace {

// A built-in panel followed by `count - 1` DDC/CI monitors in a row.
SimScenario desk(int count) {
    const auto base = SimScenario::builtInDefault();
    SimScenario scenario;
    scenario.displays.push_back(base.displays[0]);
    for (int i = 1; i < count; ++i) {
        SimDisplaySetup monitor = base.displays[1];
        monitor.id = static_cast<platform::DisplayID>(10 + i);
        monitor.serial = static_cast<std::uint32_t>(9000 + i);
        monitor.name = "Bench Monitor " + std::to_string(i);
        monitor.frame.x = 1512.0 + 2560.0 * (i - 1);
        monitor.ddcLocation = "DP-" + std::to_string(i);
        scenario.displays.push_back(monitor);
    }
    return scenario;
}

struct Bench {
    std::shared_ptr<SimDesk> simDesk;
    std::shared_ptr<platform::sim::ManualExecutor> executor;
    std::shared_ptr<platform::sim::RecordingSleeper> sleeper;
    std::shared_ptr<DisplayStudioViewModel> vm;

    explicit Bench(int displays) {
        const auto root = std::filesystem::temp_directory_path() / "zelk-studio-bench";
        std::filesystem::remove_all(root);
        auto services = platform::sim::makeServices(root);
        simDesk = SimDesk::create(desk(displays));
        simDesk->install(services);
        platform::installServices(services);
        executor = std::dynamic_pointer_cast<platform::sim::ManualExecutor>(services.mainExecutor);
        sleeper = std::dynamic_pointer_cast<platform::sim::RecordingSleeper>(services.sleeper);
        vm = DisplayStudioViewModel::create({nullptr, nullptr, nullptr, nullptr, root / "profiles"});
        vm->start();
        executor->runPending();
    }
};

void BM_RefreshDisplays(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    bench.sleeper->clear();
    for (auto _ : state)
        bench.vm->refreshDisplays(false, "manual");
    const auto waits = bench.sleeper->sleeps();
    double waited = 0;
    for (auto d : waits)
        waited += std::chrono::duration<double, std::milli>(d).count();
    state.counters["ddcWaitsPerRefresh"] = static_cast<double>(waits.size()) / static_cast<double>(state.iterations());
    state.counters["ddcWaitMsPerRefresh"] = waited / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RefreshDisplays)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_SliderStepOnDDCMonitor(benchmark::State& state) {
    Bench bench(2);
    auto monitor = bench.simDesk->monitor(11);
    monitor->clearRecords();
    int step = 0;
    for (auto _ : state) {
        bench.vm->setBrightness(0.3 + (step++ % 50) * 0.01, 11, true);
        state.PauseTiming();
        bench.executor->advance(50ms); // the monitor is ready again: every step is written
        state.ResumeTiming();
    }
    std::size_t bytes = 0;
    std::size_t writes = 0;
    for (const auto& transfer : monitor->transfers())
        if (transfer.isWrite) {
            ++writes;
            bytes += transfer.bytes.size() + 1; // the sub-address byte goes first on the wire
        }
    state.counters["busBytesPerStep"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["writesPerStep"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SliderStepOnDDCMonitor)->Unit(benchmark::kMicrosecond);

void BM_SliderDragOneSecondAt60Hz(benchmark::State& state) {
    Bench bench(2);
    auto monitor = bench.simDesk->monitor(11);
    double writes = 0;
    for (auto _ : state) {
        monitor->clearRecords();
        for (int step = 0; step < 60; ++step) {
            bench.vm->setBrightness(0.3 + step * 0.01, 11, true);
            bench.executor->advance(std::chrono::microseconds(16667));
        }
        bench.executor->advance(100ms);
        writes += static_cast<double>(monitor->acceptedRequests().size());
    }
    state.counters["monitorWritesPerSecondOfDrag"] = writes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SliderDragOneSecondAt60Hz)->Unit(benchmark::kMicrosecond);

} // namespace
