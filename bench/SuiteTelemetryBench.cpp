// Reading the suite's shared state the way a member's status view does: every fresh live tile
// while all 49 members publish one, and one memory summary (kernel figures from /proc, the RAM
// member's status when fresh, else the pool probe).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "Platform/Linux/LinuxSuite.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"

namespace {

// The state all three benchmarks share: a temporary folder, the installed services and one live
// tile per member. It is built once, so a status that one benchmark publishes stays visible to the
// next until it is cleared.
struct Setup {
    std::filesystem::path root;
    std::filesystem::path telemetry;
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelk-suite-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string and
        // holds the real path afterwards.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        root = pattern;
        telemetry = root / "SuiteTelemetry";
        auto services = platform::sim::makeServices(root);
        // These three replace their simulated counterparts before the services are installed; the
        // rest stay simulated.
        services.processes = std::make_shared<platform::native::ProcProcessTable>();
        services.kernelMemory = std::make_shared<platform::native::ProcKernelMemory>();
        services.mounts = std::make_shared<platform::native::ProcMountTable>();
        platform::installServices(services);

        ZelkSuiteTelemetryBus bus(telemetry);
        const auto now = std::chrono::system_clock::now();
        // The priorities cycle through 0, 1, 2 and 3; the 49th tile has 48 % 4 = 0 again.
        std::int64_t priority = 0;
        for (const auto app : ZelkSuiteApps::allCases())
            bus.publishLiveTile(ZelkLiveActivityTile::make(app, now, ::getpid(), "Working", "Çalışıyor",
                                                           "42 %", std::string("3 left"), 0.42, std::nullopt,
                                                           ZelkLiveActivityTile::Tone::active,
                                                           priority++ % 4),
                                false);
    }
    ~Setup() {
        // With an error code the removal reports failure without throwing, since an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Setup& setup() {
    // Built on the first call, which each benchmark makes ahead of its timed loop, so the
    // publishing is not measured.
    static Setup instance;
    return instance;
}

void BM_ReadAllFreshTiles(benchmark::State& state) {
    ZelkSuiteTelemetryBus bus(setup().telemetry);
    // One time serves the whole loop, so the tiles do not age from one iteration to the next.
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        auto tiles = bus.readLiveTiles(now, 600);
        if (tiles.size() != ZelkSuiteApps::count)
            state.SkipWithError("not every tile was read");
        benchmark::DoNotOptimize(tiles);
    }
    // Counts tiles rather than reads: 100 iterations are 4900 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ZelkSuiteApps::count));
}
BENCHMARK(BM_ReadAllFreshTiles)->Unit(benchmark::kMicrosecond);

void BM_MemorySummaryWithoutRAMMember(benchmark::State& state) {
    ZelkSuiteTelemetryBus bus(setup().telemetry);
    // Clears any RAM status in the shared folder before the loop, so that the summary has to do
    // without one.
    bus.clearStatus(ZelkSuiteApp::zelkRAM);
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.readVirtualMemorySummary(now));
}
BENCHMARK(BM_MemorySummaryWithoutRAMMember)->Unit(benchmark::kMicrosecond);

void BM_MemorySummaryWithRAMMember(benchmark::State& state) {
    ZelkSuiteTelemetryBus bus(setup().telemetry);
    const auto now = std::chrono::system_clock::now();
    ZelkRAMLiveStatus status;
    // The status carries the same time the reads are given, so its age is zero in every iteration.
    status.timestamp = now;
    status.senderPID = ::getpid();
    status.physicalUsedBytes = 8'000'000'000;
    status.pressureLevel = "normal";
    status.diskPoolNames = {"Main", "Scratch"};
    bus.publishRAMStatus(status, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.readVirtualMemorySummary(now));
    // Removes the status from the shared folder, so that later benchmarks and repetitions start
    // without it.
    bus.clearStatus(ZelkSuiteApp::zelkRAM);
}
BENCHMARK(BM_MemorySummaryWithRAMMember)->Unit(benchmark::kMicrosecond);

} // namespace
