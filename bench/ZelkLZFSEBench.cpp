// Decoding speed of a large catalog (several packed blocks), in decoded bytes per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ZelkKit/Localization/ZelkLZFSE.hpp"

namespace {

std::string readCatalog() {
    const auto path =
        std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/lzfse/fr-large.json.lzfse";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void decodeLargeCatalog(benchmark::State& state) {
    const std::string compressed = readCatalog();
    if (compressed.empty()) {
        state.SkipWithError("fr-large.json.lzfse not found");
        return;
    }
    std::size_t decodedBytes = 0;
    for (auto _ : state) {
        auto decoded = zelk::lzfse::decompress(compressed);
        if (!decoded) {
            state.SkipWithError("decoding failed");
            return;
        }
        decodedBytes += decoded->size();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(std::int64_t(decodedBytes));
}
BENCHMARK(decodeLargeCatalog)->Unit(benchmark::kMillisecond);

} // namespace
