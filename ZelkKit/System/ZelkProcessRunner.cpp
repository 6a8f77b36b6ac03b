/*
 * Starts a tool with `posix_spawn`, collects its two output streams through pipes, waits for it to
 * end and turns its status into a result. `run` drives the whole sequence; `spawn` prepares the
 * child's descriptors, arguments and environment. A process file descriptor reports the exit to
 * the poll loop and is lent to the cancellation token between `attach` and `detach`. The token's
 * mutex guards that descriptor and the flag, and `run` checks the flag both before the start and
 * after the tool has been reaped.
 */
#include "ZelkKit/System/ZelkProcessRunner.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"

extern char** environ;

std::string ZelkProcessResult::stdoutString() const { return zelk::unicode::repairedUTF8(stdoutBytes); }
std::string ZelkProcessResult::stderrString() const { return zelk::unicode::repairedUTF8(stderrBytes); }

// For a non-zero exit the tool's own trimmed error text wins. The numbered sentence appears only
// when that text is blank.
std::string ZelkProcessError::errorDescription() const {
    switch (kind) {
    case Kind::binaryNotFound:
        return zelkText("Required executable '" + name + "' was not found.", "Gerekli '" + name + "' aracı bulunamadı.",
                        std::nullopt, ZelkLanguage::current());
    case Kind::nonZeroExit: {
        auto text = zelk::unicode::trimmed(stderrText);
        if (!text.empty()) return text;
        // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion always
        // fits. `to_chars` writes no terminator, which is why the string is built from the two
        // pointers.
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
        return "Process exited with code " + std::string(digits, end) + ".";
    }
    case Kind::cancelled:
        return zelkText("Operation cancelled.", "İşlem iptal edildi.", std::nullopt, ZelkLanguage::current());
    }
    return {};
}

namespace {
// Gives -1 when the kernel refuses. `cancel`, `attach` and the poll loop all test for a negative
// descriptor.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void pidfdTerminate(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0); }
} // namespace

bool ZelkProcessCancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

// The signal is sent with the lock held, so `detach` cannot return in the middle of it and let
// `run` close the descriptor that is being used.
void ZelkProcessCancellation::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    // Through the process file descriptor, so a recycled process id can never be hit.
    if (pidfd_ >= 0) pidfdTerminate(pidfd_);
}

void ZelkProcessCancellation::attach(int pidfd) {
    std::lock_guard guard(lock_);
    pidfd_ = pidfd;
    // A cancel that arrives after the first check in `run` but before this call finds no
    // descriptor to signal. The flag it left behind is acted on here.
    if (cancelled_ && pidfd_ >= 0) pidfdTerminate(pidfd_);
}

void ZelkProcessCancellation::detach() {
    std::lock_guard guard(lock_);
    pidfd_ = -1;
}

namespace ZelkProcessRunner {
namespace {
// Owns one descriptor. Copying is deleted so that it is closed once, and `reset` stores -1 so that
// the destructor does nothing after an early close.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Fd read, write;
    bool open() {
        int fds[2];
        // `O_CLOEXEC` keeps the original pipe ends out of started programs; the child gets only
        // the copies made by `dup2`, which do not carry the flag. A write end inherited by some
        // other program would delay the end of the stream.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read.fd = fds[0];
        write.fd = fds[1];
        return true;
    }
};

// Keeps the last `tailLimit` bytes of a stream (all of it when `keepAll`).
void appendBounded(std::string& buffer, const char* data, std::size_t size, bool keepAll) {
    buffer.append(data, size);
    // Drops the oldest bytes: 32768 held plus a chunk of 16384 makes 49152, so the first 16384 go.
    // The cut may fall inside a multi-byte character, which the string accessors of the result
    // then repair.
    if (!keepAll && buffer.size() > tailLimit) buffer.erase(0, buffer.size() - tailLimit);
}

std::error_code errnoCode(int value) { return {value, std::generic_category()}; }

struct Spawned {
    pid_t pid = -1;
    std::error_code error;
};

// The argument and environment arrays only borrow their strings, which must outlive the
// `posix_spawn` call. The path doubles as the first argument, and no search through PATH takes
// place.
Spawned spawn(const std::filesystem::path& executable, const Options& options, int devNull, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    // The folder change happens in the child before the tool is executed, so a relative executable
    // path is resolved from the new folder.
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());

    const std::string path = executable.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    std::vector<char*> envp;
    char** childEnvironment = environ;
    if (options.environment) {
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view text(*entry);
            auto name = text.substr(0, text.find('='));
            // Inherited entries that are overridden are left out, so the child does not see a name
            // twice. With PATH=/bin inherited and PATH=/opt given, only PATH=/opt is passed.
            if (!options.environment->count(std::string(name))) environment.emplace_back(text);
        }
        for (const auto& [name, value] : *options.environment) environment.push_back(name + "=" + value);
        // Pointers are taken only once the vector is complete, because growing it moves the
        // strings and would leave earlier pointers dangling.
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        childEnvironment = envp.data();
    }

    Spawned spawned;
    const int status = ::posix_spawn(&spawned.pid, path.c_str(), &actions, nullptr, argv.data(), childEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    // `posix_spawn` returns the error number itself, so `errno` is not consulted.
    if (status != 0) {
        spawned.pid = -1;
        spawned.error = errnoCode(status);
    }
    return spawned;
}
} // namespace

zelk::Result<ZelkProcessResult, ZelkProcessRunFailure> run(const std::filesystem::path& executable,
                                                           const Options& options) {
    const auto& token = options.cancellation;
    if (token && token->isCancelled()) return zelk::fail(ZelkProcessRunFailure{true, {}});

    Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Pipe out, err;
    if (devNull.fd < 0 || !out.open() || !err.open()) return zelk::fail(ZelkProcessRunFailure{false, errnoCode(errno)});

    auto spawned = spawn(executable, options, devNull.fd, out.write.fd, err.write.fd);
    // The parent must give up its write ends. While it held them, the reads below would never see
    // the end of a stream.
    out.write.reset();
    err.write.reset();
    if (spawned.pid < 0) return zelk::fail(ZelkProcessRunFailure{false, spawned.error});

    // The child is not reaped before waitid below, so its id cannot be reused in between.
    Fd pidfd(pidfdOpen(spawned.pid));
    if (token) token->attach(pidfd.fd);

    std::string outBytes, errBytes;
    enum class Read { data, end, wouldBlock };
    auto take = [&](int fd, bool isOut) {
        char chunk[16384];
        const auto got = ::read(fd, chunk, sizeof chunk);
        // An interrupted or empty read leaves the stream open for another round; any other error
        // counts as its end.
        if (got < 0) return (errno == EINTR || errno == EAGAIN) ? Read::wouldBlock : Read::end;
        if (got == 0) return Read::end;
        appendBounded(isOut ? outBytes : errBytes, chunk, static_cast<std::size_t>(got), isOut && options.captureFullStdout);
        if (options.onOutput) {
            std::string text(chunk, static_cast<std::size_t>(got));
            // A chunk that breaks off inside a character fails this test and is not reported,
            // though its bytes are already in the buffer.
            if (zelk::unicode::isValidUTF8(text)) options.onOutput(text);
        }
        return Read::data;
    };

    // Drain both streams while the tool runs, so it never blocks on a full pipe. When the tool
    // has exited, what is left in the pipes is read without waiting for descendants that may
    // still hold them open.
    bool outOpen = true, errOpen = true, exited = false;
    while ((outOpen || errOpen) && !exited) {
        // `poll` skips negative descriptors, which is how a finished stream drops out without
        // moving the others' places.
        pollfd fds[3] = {{outOpen ? out.read.fd : -1, POLLIN, 0}, {errOpen ? err.read.fd : -1, POLLIN, 0},
                         {pidfd.fd, POLLIN, 0}};
        // Without a process descriptor only the streams are watched, and the loop then runs until
        // both have ended.
        if (::poll(fds, pidfd.fd >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event leads to a read, including a hang-up without data; that read returns zero and
        // closes the stream here.
        if (fds[0].revents) outOpen = take(out.read.fd, true) != Read::end;
        if (fds[1].revents) errOpen = take(err.read.fd, false) != Read::end;
        if (fds[2].revents) exited = true;
    }

    int status = 0;
    // Also waits for a tool that closed both streams but is still running. A signal that
    // interrupts the wait just repeats it.
    while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (token) token->detach();
    // A descendant may hold a pipe open with nothing in it. Non-blocking reads then fail with
    // `EAGAIN` and end the loops below instead of hanging.
    for (auto* pipe : {&out, &err}) ::fcntl(pipe->read.fd, F_SETFL, O_NONBLOCK);
    // The last piece of standard output still goes to the observer; the last of standard error
    // does not.
    while (outOpen && take(out.read.fd, true) == Read::data) {
    }
    while (errOpen) {
        char chunk[16384];
        const auto got = ::read(err.read.fd, chunk, sizeof chunk);
        if (got <= 0) break;
        appendBounded(errBytes, chunk, static_cast<std::size_t>(got), false);
    }

    // Cancellation takes precedence over a result, even when the tool finished normally before the
    // signal reached it.
    if (token && token->isCancelled()) return zelk::fail(ZelkProcessRunFailure{true, {}});
    ZelkProcessResult result;
    // A tool that returns 3 gives 3; one ended by signal 9 gives 9.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : status;
    result.stdoutBytes = std::move(outBytes);
    result.stderrBytes = std::move(errBytes);
    return result;
}
} // namespace ZelkProcessRunner
