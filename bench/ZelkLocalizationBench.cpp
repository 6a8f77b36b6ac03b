// Text lookups per second: English passing through with and without custom overrides loaded,
// and a German catalog hit by English text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/Sim/SimSystem.hpp"
#include "ZelkKit/Localization/ZelkLocalizationStore.hpp"

namespace fs = std::filesystem;

namespace {

// The first call makes the folder and installs the simulated services; later calls only return the
// same path.
const fs::path& benchFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zelk-localization-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        platform::installServices(platform::sim::makeServices(pattern));
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(benchFolder(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

// The German pack of the test fixtures.
fs::path catalogFolder() {
    // Built from this source's path as the compiler was given it, so the fixtures are read from
    // the source tree, and a relative path depends on the working directory.
    return fs::path(__FILE__).parent_path() / "../tests/fixtures/lzfse";
}

// Longer than a string keeps inline, as most interface texts are.
constexpr std::string_view englishText = "Keep the current resolution";
constexpr std::string_view turkishText = "Geçerli çözünürlüğü koru";

// benchFolder() is called here only for its side effect: the services are installed before the
// store is made.
void BM_EnglishPassThrough(benchmark::State& state) {
    (void)benchFolder();
    ZelkLocalizationStore store({catalogFolder()});
    for (auto _ : state)
        benchmark::DoNotOptimize(store.resolve(std::nullopt, englishText, turkishText, ZelkLanguage::en));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnglishPassThrough);

void BM_EnglishWithOverridesLoaded(benchmark::State& state) {
    const fs::path pack = benchFolder() / "overrides.json";
    // The stream is a temporary, closed at the end of this statement, so the pack is complete on
    // disk before it is loaded.
    std::ofstream(pack) << R"({"Contrast": "Kontrast!"})";
    ZelkLocalizationStore store({catalogFolder()});
    // Without this check a failed load would measure the plain pass-through under this name. The
    // pack's one key, "Contrast", is not the text looked up, so the lookups run beside an override
    // that does not match.
    if (!store.loadJSONPack(pack)) {
        state.SkipWithError("the override pack did not load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.resolve(std::nullopt, englishText, turkishText, ZelkLanguage::en));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnglishWithOverridesLoaded);

void BM_GermanCatalogHit(benchmark::State& state) {
    (void)benchFolder();
    ZelkLocalizationStore store({catalogFolder()});
    // "Helligkeit" is neither of the texts passed in, so it shows that the catalog answered. The
    // check also keeps any cost of a first lookup out of the timed loop.
    if (store.resolve(std::nullopt, "Brightness", "", ZelkLanguage::de) != "Helligkeit") {
        state.SkipWithError("the German catalog did not load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.resolve(std::nullopt, "Brightness", "Parlaklık", ZelkLanguage::de));
    // One lookup per iteration. Text and translation are 10 bytes each, against 27 for
    // englishText, so the rates also differ by string length.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GermanCatalogHit);

} // namespace
