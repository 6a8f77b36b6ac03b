// Catalog decoding speed in decoded bytes per second: a small single-block LZVN catalog, a
// single-block LZFSE file, a catalog of a few LZFSE blocks and a large one of 26 blocks.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ZelkKit/Localization/ZelkLZFSE.hpp"

namespace {

std::string readFixture(const char* name) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/lzfse" / name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void decode(benchmark::State& state, const char* name) {
    const std::string compressed = readFixture(name);
    if (compressed.empty()) {
        state.SkipWithError("fixture not found");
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

// 1.2 KB and 3.2 KB decoded from one LZVN block each.
BENCHMARK_CAPTURE(decode, lzvnSmallBlock, "de.json.lzfse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode, lzvnSingleBlock, "fr-medium.json.lzfse")->Unit(benchmark::kMicrosecond);
// 40 KB of mostly literals from one LZFSE block.
BENCHMARK_CAPTURE(decode, lzfseSingleBlock, "random.json.lzfse")->Unit(benchmark::kMicrosecond);
// 548 KB from 6 LZFSE blocks.
BENCHMARK_CAPTURE(decode, lzfseSixBlocks, "fr-large.json.lzfse")->Unit(benchmark::kMillisecond);
// 1.7 MB from 26 LZFSE blocks.
BENCHMARK_CAPTURE(decode, lzfseManyBlocks, "catalog-big.json.lzfse")->Unit(benchmark::kMillisecond);

// 6 KB from one LZFSE block of 8 literals (a 2-byte literal payload) and long matches.
BENCHMARK_CAPTURE(decode, lzfseShortLiterals, "short-literals.json.lzfse")->Unit(benchmark::kMicrosecond);

} // namespace
