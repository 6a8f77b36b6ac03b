// Cost of one transfer-table set: the bridge builds a fresh one for every gamma change.
#include <benchmark/benchmark.h>

#include "ZelkDisplayCore/Engine/GammaColorEngine.hpp"

static void BM_BuildGammaTables(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const RGBCalibration calibration{0.95, 0.9, 1};
    for (auto _ : state) {
        auto tables = GammaColorEngine::buildGammaTables(0.8, 0.6, 4200, calibration, size);
        benchmark::DoNotOptimize(tables);
    }
    // Counts requested table entries, not sets, so the rates for sizes 256 and 1024 can be
    // compared: 1000 iterations at 256 are 256,000 items.
    state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_BuildGammaTables)->Arg(256)->Arg(1024);

static void BM_RGBGains(benchmark::State& state) {
    double kelvin = 2700;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GammaColorEngine::rgbGains(kelvin));
        // Steps through 2700 to 6500 and wraps, so consecutive calls never get the same argument.
        kelvin = kelvin >= 6500 ? 2700 : kelvin + 1;
    }
}
BENCHMARK(BM_RGBGains);
