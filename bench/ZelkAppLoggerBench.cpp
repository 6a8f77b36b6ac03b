// Lines per second through the application logger (redaction, JSON, a look at the folder watch,
// rotation check and append to the file it keeps open) next to appending the same pre-formatted line
// with a plain open/append/close, and next to a buffered snprintf + fwrite of it.
#include <benchmark/benchmark.h>

#include <cstdio>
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

// A message that sets off every redaction rule, one that holds trigger words but nothing to
// redact, and an ordinary one that holds no trigger word.
const std::string secretMessage =
    "DDC write to display 2 failed after 3 attempts; retrying with Authorization: Bearer abcdefgh12345678 "
    "and password=hunter2 (sk-abcdefghijklmnopqrstuv)";
const std::string triggerMessage =
    "DDC write to display 2 failed after 3 attempts; the feedback token is refreshed in 30 ms";
const std::string plainMessage =
    "DDC write to display 2 failed after 3 attempts; retrying at 30 ms intervals";

// Argument 0: the ordinary message; 1: the one with secrets; 2: the one with trigger words only.
const std::string& benchMessage(std::int64_t which) {
    switch (which) {
    case 0:
        return plainMessage;
    case 1:
        return secretMessage;
    default:
        return triggerMessage;
    }
}

// The line the logger writes for the message, with a fixed id and time.
std::string sameLine(const std::string& message) {
    ZelkLogEntry entry{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                       "2025-01-02T03:04:05.678Z",
                       ZelkLogLevel::info,
                       "ddc",
                       ZelkAppLogger::redactSecrets(message),
                       "1.4.2",
                       "212"};
    return *entry.encodedLine() + "\n";
}

void BM_LoggerLine(benchmark::State& state) {
    const fs::path folder = benchFolder() / ("logger-" + std::to_string(state.range(0)));
    ZelkAppLogger logger("Bench", folder, ZelkAppLogger::sharedFileBytes, ZelkAppLogger::sharedRotatedFiles,
                         [] {
                             return ZelkAppVersion{"1.4.2", "212"};
                         });
    const std::string& message = benchMessage(state.range(0));
    for (auto _ : state)
        logger.log(ZelkLogLevel::info, "ddc", message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLine)->Arg(0)->Arg(1)->Arg(2);
// A fixed 10 000 ordinary lines, to count system calls per line:
//     strace -f -c ./ZelkAppLoggerBench --benchmark_filter=iterations:10000
BENCHMARK(BM_LoggerLine)->Arg(0)->Iterations(10000);

void BM_RedactionOnly(benchmark::State& state) {
    const std::string& message = benchMessage(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZelkAppLogger::redactSecrets(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedactionOnly)->Arg(0)->Arg(1)->Arg(2);

// The baseline the logger is held to: open, append the finished line, close, starting over at
// the same size limit.
void BM_OpenAppendCloseOfTheSameLine(benchmark::State& state) {
    const fs::path folder = benchFolder() / ("plain-" + std::to_string(state.range(0)));
    fs::create_directories(folder);
    const fs::path file = folder / "plain.log";
    const std::string line = sameLine(benchMessage(state.range(0)));
    std::uint64_t size = 0;
    for (auto _ : state) {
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
BENCHMARK(BM_OpenAppendCloseOfTheSameLine)->Arg(0)->Arg(1)->Arg(2);

// A line formatted with snprintf into a stream that stays open and buffers.
void BM_SnprintfFwriteOfTheSameLine(benchmark::State& state) {
    const fs::path folder = benchFolder() / ("stdio-" + std::to_string(state.range(0)));
    fs::create_directories(folder);
    const fs::path file = folder / "stdio.log";
    const std::string line = sameLine(benchMessage(state.range(0)));
    std::FILE* out = std::fopen(file.c_str(), "a");
    if (!out) {
        state.SkipWithError("cannot open the file");
        return;
    }
    char buffer[1024];
    std::uint64_t size = 0;
    for (auto _ : state) {
        if (size >= ZelkAppLogger::sharedFileBytes) {
            out = std::freopen(file.c_str(), "w", out);
            size = 0;
        }
        const int length = std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
        std::fwrite(buffer, 1, std::size_t(length), out);
        size += std::size_t(length);
    }
    std::fclose(out);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfFwriteOfTheSameLine)->Arg(0)->Arg(1)->Arg(2);

} // namespace
