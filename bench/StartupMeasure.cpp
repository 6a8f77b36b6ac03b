// Cold start to first paint and peak memory of the application on the simulated desk, beside a
// bare Qt Widgets window built with the same flags. Each program runs several times, alternating,
// with a fresh home folder, on the X server in $DISPLAY (Qt's offscreen platform when there is
// none); both end themselves right after their first paint. Prints the medians and their ratios,
// with the CPU time of each process (less disturbed than wall time on a busy machine).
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
    double cpuMilliseconds = 0; // user and system, all threads
    long peakKilobytes = 0;
};

double milliseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e3 + time.tv_usec / 1e3;
}

bool runOnce(const std::string& program, const std::filesystem::path& home, Sample& sample) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const char* display = std::getenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen", 1);
        setenv("ZELK_PLATFORM", "sim", 1);
        setenv("ZELK_EXIT_AFTER_FIRST_PAINT", "1", 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        if (!freopen("/dev/null", "w", stderr))
            _exit(127);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    sample.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.cpuMilliseconds = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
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
    std::vector<double> appTimes, bareTimes, appCpu, bareCpu;
    std::vector<long> appMemory, bareMemory;
    for (int i = 0; i < runs + 1; ++i) {
        Sample app, bare;
        if (!runOnce(argv[1], home, app) || !runOnce(argv[2], home, bare)) {
            std::fprintf(stderr, "a run failed (exit status not 0)\n");
            std::filesystem::remove_all(home);
            return 1;
        }
        if (i == 0)
            continue; // the first round fills the file cache
        appTimes.push_back(app.milliseconds);
        bareTimes.push_back(bare.milliseconds);
        appCpu.push_back(app.cpuMilliseconds);
        bareCpu.push_back(bare.cpuMilliseconds);
        appMemory.push_back(app.peakKilobytes);
        bareMemory.push_back(bare.peakKilobytes);
    }
    std::filesystem::remove_all(home);
    const double appTime = median(appTimes), bareTime = median(bareTimes);
    const double appCpuTime = median(appCpu), bareCpuTime = median(bareCpu);
    const long appRss = median(appMemory), bareRss = median(bareMemory);
    const char* display = std::getenv("DISPLAY");
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("platform: %s; runs: %d each (medians); load average %.2f %.2f %.2f\n",
                display && *display ? display : "offscreen", runs, load[0], load[1], load[2]);
    std::printf("%-24s %12s %10s %14s\n", "program", "first paint", "CPU", "peak RSS");
    std::printf("%-24s %9.1f ms %7.1f ms %10ld KiB\n", "zelkdisplay (sim desk)", appTime, appCpuTime, appRss);
    std::printf("%-24s %9.1f ms %7.1f ms %10ld KiB\n", "bare Qt Widgets window", bareTime, bareCpuTime,
                bareRss);
    std::printf("ratio: time %.2fx, CPU %.2fx, RSS %.2fx (target: at most 1.3x for time and RSS)\n",
                appTime / bareTime, appCpuTime / bareCpuTime,
                static_cast<double>(appRss) / static_cast<double>(bareRss));
    return 0;
}
