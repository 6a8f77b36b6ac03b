// Cold start to first paint and peak memory of the application on the simulated desk, beside a
// bare Qt Widgets window built with the same flags. Each program runs several times, alternating,
// in Qt's offscreen platform with a fresh home folder; both end themselves right after their first
// paint. Prints the medians and their ratios.
//   startup_measure <zelkdisplay> <startup_bare_window> [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Sample {
    double milliseconds = 0;
    long peakKilobytes = 0;
};

bool runOnce(const std::string& program, const std::filesystem::path& home, Sample& sample) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZELK_PLATFORM", "sim", 1);
        setenv("ZELK_EXIT_AFTER_FIRST_PAINT", "1", 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    sample.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <zelkdisplay> <startup_bare_window> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
    const auto home = std::filesystem::temp_directory_path() / ("zelk-startup-" + std::to_string(getpid()));
    std::vector<double> appTimes, bareTimes;
    std::vector<long> appMemory, bareMemory;
    for (int i = 0; i < runs + 1; ++i) {
        Sample app, bare;
        if (!runOnce(argv[1], home, app) || !runOnce(argv[2], home, bare)) {
            std::fprintf(stderr, "a run failed (exit status not 0)\n");
            std::filesystem::remove_all(home);
            return 1;
        }
        if (i == 0) continue; // the first round fills the file cache
        appTimes.push_back(app.milliseconds);
        bareTimes.push_back(bare.milliseconds);
        appMemory.push_back(app.peakKilobytes);
        bareMemory.push_back(bare.peakKilobytes);
    }
    std::filesystem::remove_all(home);
    const double appTime = median(appTimes), bareTime = median(bareTimes);
    const long appRss = median(appMemory), bareRss = median(bareMemory);
    std::printf("runs: %d each (medians)\n", runs);
    std::printf("%-24s %10s %14s\n", "program", "first paint", "peak RSS");
    std::printf("%-24s %8.1f ms %11ld KiB\n", "zelkdisplay (sim desk)", appTime, appRss);
    std::printf("%-24s %8.1f ms %11ld KiB\n", "bare Qt Widgets window", bareTime, bareRss);
    std::printf("ratio: time %.2fx, RSS %.2fx (target: at most 1.5x each)\n", appTime / bareTime,
                static_cast<double>(appRss) / static_cast<double>(bareRss));
    return 0;
}
