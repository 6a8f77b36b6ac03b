#pragma once
// Runs a command-line tool synchronously: an argument vector (never a shell), an optional working
// folder and extra environment, standard input from /dev/null, and both output streams drained
// while the tool runs into bounded tails. A cancellation token ends the tool from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ZelkKit/Utilities/ZelkResult.hpp"

struct ZelkProcessResult {
    std::int32_t exitCode = 0;
    std::string stdoutBytes; // all of it with captureFullStdout, else its last 32768 bytes
    std::string stderrBytes; // its last 32768 bytes
    // The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
    std::string stdoutString() const;
    std::string stderrString() const;
};

struct ZelkProcessError {
    enum class Kind { binaryNotFound, nonZeroExit, cancelled };
    Kind kind = Kind::cancelled;
    std::string name;   // binaryNotFound
    std::int32_t code = 0; // nonZeroExit
    std::string stderrText; // nonZeroExit

    static ZelkProcessError binaryNotFound(std::string name) { return {Kind::binaryNotFound, std::move(name), 0, {}}; }
    static ZelkProcessError nonZeroExit(std::int32_t code, std::string stderrText) {
        return {Kind::nonZeroExit, {}, code, std::move(stderrText)};
    }
    static ZelkProcessError cancelled() { return {}; }
    // The message in the current language.
    std::string errorDescription() const;
};

// Why a run gave no result: it was cancelled, or the system refused to start the tool (the
// system's error unchanged: missing file, not executable, no permission).
struct ZelkProcessRunFailure {
    bool cancelled = false;
    std::error_code launchError;
};

// Shared by the running thread and any thread that cancels. One token serves one run.
class ZelkProcessCancellation {
public:
    ZelkProcessCancellation() = default;
    ~ZelkProcessCancellation() = default;
    ZelkProcessCancellation(const ZelkProcessCancellation&) = delete;
    ZelkProcessCancellation& operator=(const ZelkProcessCancellation&) = delete;

    bool isCancelled() const;
    // Sets the flag for good and asks an attached running tool to terminate (SIGTERM).
    void cancel();

    // The runner's side: the tool's process file descriptor, valid until detach().
    void attach(int pidfd);
    void detach();

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    int pidfd_ = -1;
};

namespace ZelkProcessRunner {
inline constexpr std::size_t tailLimit = 32768;

struct Options {
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> workingDirectory;
    // Added to (and overriding) this process's environment; absent: inherited unchanged.
    std::optional<std::map<std::string, std::string>> environment;
    bool captureFullStdout = false;
    std::shared_ptr<ZelkProcessCancellation> cancellation;
    // Each chunk of either stream that is valid UTF-8 by itself; may be called from any thread.
    std::function<void(const std::string&)> onOutput;
};

// Blocks until the tool has exited. A non-zero exit status is a result, not a failure.
zelk::Result<ZelkProcessResult, ZelkProcessRunFailure> run(const std::filesystem::path& executable,
                                                           const Options& options = {});
} // namespace ZelkProcessRunner
