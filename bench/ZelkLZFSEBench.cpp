// Catalog decoding speed in decoded bytes per second: a small single-block LZVN catalog, a
// single-block LZFSE file, a catalog of a few LZFSE blocks, a large one of 26 blocks and a file of
// short-period repeats; each into a new string and into one kept across decodings.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "ZelkKit/Localization/ZelkLZFSE.hpp"

namespace {

std::string readFixture(const char* name) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/lzfse" / name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `reuse`: decode into one string kept across iterations, as a caller that decodes many catalogs
// can, rather than into a new one each time.
void decode(benchmark::State& state, const char* name, bool reuse) {
    const std::string compressed = readFixture(name);
    if (compressed.empty()) {
        state.SkipWithError("fixture not found");
        return;
    }
    std::size_t decodedBytes = 0;
    std::string kept;
    for (auto _ : state) {
        bool decoded = false;
        if (reuse) {
            decoded = zelk::lzfse::decompress(compressed, kept);
        } else {
            auto fresh = zelk::lzfse::decompress(compressed);
            decoded = fresh.has_value();
            kept = std::move(fresh).value_or(std::string());
        }
        if (!decoded) {
            state.SkipWithError("decoding failed");
            return;
        }
        decodedBytes += kept.size();
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetBytesProcessed(std::int64_t(decodedBytes));
}

void decodeFresh(benchmark::State& state, const char* name) {
    decode(state, name, false);
}
void decodeReused(benchmark::State& state, const char* name) {
    decode(state, name, true);
}

// 1.2 KB and 3.2 KB decoded from one LZVN block each.
BENCHMARK_CAPTURE(decodeFresh, lzvnSmallBlock, "de.json.lzfse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeFresh, lzvnSingleBlock, "fr-medium.json.lzfse")->Unit(benchmark::kMicrosecond);
// 40 KB of mostly literals from one LZFSE block.
BENCHMARK_CAPTURE(decodeFresh, lzfseSingleBlock, "random.json.lzfse")->Unit(benchmark::kMicrosecond);
// 548 KB from 6 LZFSE blocks.
BENCHMARK_CAPTURE(decodeFresh, lzfseSixBlocks, "fr-large.json.lzfse")->Unit(benchmark::kMillisecond);
// 1.7 MB from 26 LZFSE blocks.
BENCHMARK_CAPTURE(decodeFresh, lzfseManyBlocks, "catalog-big.json.lzfse")->Unit(benchmark::kMillisecond);
// 6 KB from one LZFSE block of 8 literals (a 2-byte literal payload) and long matches.
BENCHMARK_CAPTURE(decodeFresh, lzfseShortLiterals, "short-literals.json.lzfse")
    ->Unit(benchmark::kMicrosecond);
// 180 KB from one LZFSE block of 12 literals and long matches 9 bytes back.
BENCHMARK_CAPTURE(decodeFresh, lzfseRepeats, "repeats.json.lzfse")->Unit(benchmark::kMicrosecond);

// The same files into a string kept from one decoding to the next.
BENCHMARK_CAPTURE(decodeReused, lzvnSmallBlock, "de.json.lzfse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeReused, lzvnSingleBlock, "fr-medium.json.lzfse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeReused, lzfseSingleBlock, "random.json.lzfse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeReused, lzfseSixBlocks, "fr-large.json.lzfse")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeReused, lzfseManyBlocks, "catalog-big.json.lzfse")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeReused, lzfseShortLiterals, "short-literals.json.lzfse")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeReused, lzfseRepeats, "repeats.json.lzfse")->Unit(benchmark::kMicrosecond);

} // namespace
