// Lines per second through the application logger (redaction, JSON, rotation check, open/append/
// close per line) next to appending the same pre-formatted line with a plain open/append/close.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Sim/SimSystem.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"

namespace fs = std::filesystem;

namespace {

// Takes every message and keeps none, so a long run does not grow memory.
class DiscardingUnifiedLog : public platform::UnifiedLog {
public:
    bool isEnabled(std::string_view, std::string_view, platform::UnifiedLogType) const override {
        return true;
    }
    void write(std::string_view, std::string_view, platform::UnifiedLogType, std::string_view) override {}
};

const fs::path& benchFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zelk-logger-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        auto services = platform::sim::makeServices(pattern);
        services.unifiedLog = std::make_shared<DiscardingUnifiedLog>();
        platform::installServices(std::move(services));
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(benchFolder(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

const std::string message =
    "DDC write to display 2 failed after 3 attempts; retrying with Authorization: Bearer abcdefgh12345678 "
    "and password=hunter2 (sk-abcdefghijklmnopqrstuv)";

void BM_LoggerLineWithRedaction(benchmark::State& state) {
    const fs::path folder = benchFolder() / "logger";
    ZelkAppLogger logger("Bench", folder, ZelkAppLogger::sharedFileBytes, ZelkAppLogger::sharedRotatedFiles,
                         [] {
                             return ZelkAppVersion{"1.4.2", "212"};
                         });
    for (auto _ : state)
        logger.log(ZelkLogLevel::info, "ddc", message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLineWithRedaction);

void BM_RedactionOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ZelkAppLogger::redactSecrets(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedactionOnly);

void BM_PlainAppendOfTheSameLine(benchmark::State& state) {
    const fs::path folder = benchFolder() / "plain";
    fs::create_directories(folder);
    const fs::path file = folder / "plain.log";
    ZelkLogEntry entry{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                       "2025-01-02T03:04:05.678Z",
                       ZelkLogLevel::info,
                       "ddc",
                       ZelkAppLogger::redactSecrets(message),
                       "1.4.2",
                       "212"};
    const std::string line = *entry.encodedLine() + "\n";
    std::uint64_t size = 0;
    for (auto _ : state) {
        // Same file discipline as the logger: open, append, close; start over at the same size limit.
        if (size >= ZelkAppLogger::sharedFileBytes) {
            ::unlink(file.c_str());
            size = 0;
        }
        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::close(fd);
        size += line.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAppendOfTheSameLine);

} // namespace
