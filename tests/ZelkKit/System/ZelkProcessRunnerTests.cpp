/*
 * Runs small shell scripts through ZelkProcessRunner and checks what comes back: exit code,
 * captured output, environment, launch errors and cancellation. A run yields either a result, even
 * for a non-zero exit code, or an error saying that it was cancelled or could not be launched. The
 * scripts are written into a temporary folder per test. The remaining tests cover the error texts
 * and the search order of ZelkBinaryLocator, for which PATH and the current folder are changed and
 * put back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/System/ZelkBinaryLocator.hpp"
#include "ZelkKit/System/ZelkProcessRunner.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace {
namespace fs = std::filesystem;

class ProcessRunnerTest : public ::testing::Test {
protected:
    // A small helper program: a shell script the kernel starts through its #! line.
    fs::path tool(const std::string& name, const std::string& body, unsigned mode = 0755) {
        auto path = folder / name;
        // EXPECT and not ASSERT, because ASSERT needs a function returning void.
        EXPECT_TRUE(zelk::files::writeAtomically(path, "#!/bin/sh\n" + body + "\n", mode));
        return path;
    }
    static std::string repeated(std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) text += "abcdefghi\n";
        // Whole lines of ten bytes may overshoot, so the text is cut: 25 bytes come from three
        // lines. The pattern matches what yes abcdefghi prints.
        return text.substr(0, bytes);
    }
    fs::path folder = zelk::test::makeTempFolder("runner");
};

TEST_F(ProcessRunnerTest, ExitCodesArgumentsAndOutput) {
    // printf repeats its format for each argument, so every argument ends with a bar and its
    // limits become visible.
    auto echo = tool("echo-args", R"(printf '%s|' "$@"; printf 'oops' >&2; exit 3)");
    ZelkProcessRunner::Options options;
    // The arguments must arrive as they are, with no shell expanding or splitting them. The empty
    // one shows up as the second bar at the end of the expected output.
    options.arguments = {"a b", "$HOME", "; rm -rf /", ""};
    auto result = ZelkProcessRunner::run(echo, options);
    // Exit code 3 is still a result; turning it into an error is left to the caller.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_EQ(result->stdoutString(), "a b|$HOME|; rm -rf /||");
    EXPECT_EQ(result->stderrString(), "oops");

    // Octal 377 is the byte 0xFF, which is not valid UTF-8. The raw bytes keep it, while the
    // string form puts the replacement character U+FFFD, EF BF BD, in its place.
    auto invalid = tool("invalid", R"(printf 'ok\377\n')");
    auto bytes = ZelkProcessRunner::run(invalid);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->stdoutBytes, "ok\xff\n");
    EXPECT_EQ(bytes->stdoutString(), "ok\xEF\xBF\xBD\n");
}

TEST_F(ProcessRunnerTest, TailsAreBounded) {
    auto loud = tool("loud", "yes abcdefghi | head -c 100000; yes abcdefghi | head -c 100000 >&2");
    auto tail = ZelkProcessRunner::run(loud);
    ASSERT_TRUE(tail);
    const auto full = repeated(100000);
    // The last 32768 of 100000 bytes, starting at offset 67232 and so in the middle of a line: the
    // cut goes by bytes, not by lines.
    EXPECT_EQ(tail->stdoutBytes, full.substr(100000 - 32768));
    EXPECT_EQ(tail->stderrBytes, full.substr(100000 - 32768));

    ZelkProcessRunner::Options options;
    options.captureFullStdout = true;
    auto whole = ZelkProcessRunner::run(loud, options);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->stdoutBytes, full);
    EXPECT_EQ(whole->stderrBytes.size(), 32768u) << "standard error is never kept whole";
}

TEST_F(ProcessRunnerTest, EnvironmentWorkingFolderAndObserver) {
    auto show = tool("show", R"x(echo "$ZELK_ONE|$ZELK_TWO|$(pwd)")x");
    ::setenv("ZELK_ONE", "inherited", 1);
    ::setenv("ZELK_TWO", "kept", 1);
    auto inherited = ZelkProcessRunner::run(show);
    ASSERT_TRUE(inherited);
    // The first 15 characters are exactly the two values with their bars; the folder after them is
    // not fixed in this run.
    EXPECT_EQ(inherited->stdoutString().substr(0, 15), "inherited|kept|");

    ZelkProcessRunner::Options options;
    // The given map is laid over the inherited environment and does not replace it, so ZELK_TWO
    // still reads kept.
    options.environment = std::map<std::string, std::string>{{"ZELK_ONE", "given"}};
    options.workingDirectory = folder;
    // Guards the text in case onOutput is called on a thread other than this one.
    std::mutex mutex;
    std::string seen;
    options.onOutput = [&](const std::string& chunk) {
        std::lock_guard lock(mutex);
        seen += chunk;
    };
    auto given = ZelkProcessRunner::run(show, options);
    ASSERT_TRUE(given);
    // pwd prints the resolved folder, so the expected path has to have its symbolic links resolved
    // too.
    const auto expected = "given|kept|" + fs::canonical(folder).string() + "\n";
    EXPECT_EQ(given->stdoutString(), expected);
    // All output must have reached the observer by the time run returns.
    EXPECT_EQ(seen, expected);
    ::unsetenv("ZELK_ONE");
    ::unsetenv("ZELK_TWO");
}

TEST_F(ProcessRunnerTest, LaunchFailuresAreTheSystemsErrors) {
    auto missing = ZelkProcessRunner::run(folder / "missing");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().cancelled);
    EXPECT_EQ(missing.error().launchError, std::errc::no_such_file_or_directory);
    // The script exists but has no execute bit, so the error differs from the one for a missing
    // file.
    auto plain = tool("plain", "exit 0", 0644);
    auto refused = ZelkProcessRunner::run(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().launchError, std::errc::permission_denied);
}

TEST_F(ProcessRunnerTest, Cancellation) {
    auto token = std::make_shared<ZelkProcessCancellation>();
    token->cancel();
    // The script would create this file, so its absence shows that the script never ran.
    auto marker = folder / "started";
    auto touch = tool("touch", "touch '" + marker.string() + "'");
    ZelkProcessRunner::Options options;
    options.cancellation = token;
    auto early = ZelkProcessRunner::run(touch, options);
    ASSERT_FALSE(early);
    EXPECT_TRUE(early.error().cancelled);
    EXPECT_FALSE(fs::exists(marker)) << "nothing is started";

    // Cancelled from another thread once the tool is running: the run ends only after it exited.
    auto sleeper = tool("sleeper", "echo started; exec sleep 30");
    auto running = std::make_shared<ZelkProcessCancellation>();
    ZelkProcessRunner::Options during;
    during.cancellation = running;
    // The first output shows that the tool is running, and only then is it cancelled. The thread
    // copies the shared pointer, so the token outlives this callback even though the thread is
    // detached.
    during.onOutput = [&](const std::string&) { std::thread([running] { running->cancel(); }).detach(); };
    auto result = ZelkProcessRunner::run(sleeper, during);
    // Without the cancellation, sleep would end normally after 30 seconds and give a result. The
    // exec in the script makes sleep take the shell's place, which leaves a single process to
    // stop.
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().cancelled);
    EXPECT_TRUE(running->isCancelled());
}

// The trimmed error output becomes the message; when nothing but white space is left, the exit
// code is named instead.
TEST(ProcessErrorTest, Descriptions) {
    EXPECT_EQ(ZelkProcessError::nonZeroExit(2, "").errorDescription(), "Process exited with code 2.");
    EXPECT_EQ(ZelkProcessError::nonZeroExit(2, "\n  disk full \n").errorDescription(), "disk full");
    EXPECT_EQ(ZelkProcessError::nonZeroExit(-1, " \n").errorDescription(), "Process exited with code -1.");
    EXPECT_EQ(ZelkProcessError::binaryNotFound("ffmpeg").errorDescription(),
              "Required executable 'ffmpeg' was not found.");
    EXPECT_EQ(ZelkProcessError::cancelled().errorDescription(), "Operation cancelled.");
}

TEST_F(ProcessRunnerTest, LocatorOrderAndRefusedNames) {
    auto resources = zelk::test::makeTempFolder("bundle");
    platform::sim::SimBundle bundle(nlohmann::json::object(), resources);
    ASSERT_TRUE(zelk::files::createDirectories(resources / "bin"));
    // The bundle holds no such tool yet, so the system folder answers. The files added below then
    // take over step by step: first the resource folder, then its bin folder, which ranks highest.
    EXPECT_EQ(ZelkBinaryLocator::locate("env", &bundle), fs::path("/usr/bin/env"));
    // A file that is not executable is passed over.
    ASSERT_TRUE(zelk::files::writeAtomically(resources / "bin" / "env", "#!/bin/sh\n", 0644));
    EXPECT_EQ(ZelkBinaryLocator::locate("env", &bundle), fs::path("/usr/bin/env"));
    ASSERT_TRUE(zelk::files::writeAtomically(resources / "env", "#!/bin/sh\n", 0755));
    EXPECT_EQ(ZelkBinaryLocator::locate("env", &bundle), resources / "env");
    ASSERT_TRUE(zelk::files::writeAtomically(resources / "bin" / "env", "#!/bin/sh\n", 0755));
    EXPECT_EQ(ZelkBinaryLocator::locate("env", &bundle), resources / "bin" / "env");

    auto extra = zelk::test::makeTempFolder("extra");
    auto onPath = zelk::test::makeTempFolder("onpath");
    ASSERT_TRUE(zelk::files::writeAtomically(extra / "zelk-tool", "#!/bin/sh\n", 0755));
    ASSERT_TRUE(zelk::files::writeAtomically(onPath / "zelk-path-tool", "#!/bin/sh\n", 0755));
    // Extra folders are searched even without a bundle. The tool on the next line is in none of
    // the searched places until PATH is changed.
    EXPECT_EQ(ZelkBinaryLocator::locate("zelk-tool", nullptr, {extra}), extra / "zelk-tool");
    EXPECT_EQ(ZelkBinaryLocator::locate("zelk-path-tool", nullptr), std::nullopt);

    // PATH: empty and relative entries are skipped.
    const std::string savedPath = std::getenv("PATH");
    const auto savedCwd = fs::current_path();
    // The current folder now holds the tool, so an empty or dot entry in PATH would find it if it
    // were followed.
    fs::current_path(onPath);
    ::setenv("PATH", ("::.:relative:" + onPath.string() + ":").c_str(), 1);
    EXPECT_EQ(ZelkBinaryLocator::locate("zelk-path-tool", nullptr), onPath / "zelk-path-tool");
    ::setenv("PATH", "::.", 1);
    // Only empty and relative entries are left, and the tool in the current folder must stay
    // unfound.
    EXPECT_EQ(ZelkBinaryLocator::locate("zelk-path-tool", nullptr), std::nullopt);
    ::setenv("PATH", savedPath.c_str(), 1);
    // PATH and the current folder belong to the whole process, so both are restored for the tests
    // that follow.
    fs::current_path(savedCwd);

    // Only plain file names are looked up. Names with a slash are refused even where the file
    // exists, as with /usr/bin/env, and so is a name that merely contains two dots in a row.
    for (const char* name : {"", ".", "..", "../env", "bin/env", "/usr/bin/env", "a..b"})
        EXPECT_EQ(ZelkBinaryLocator::locate(name, &bundle, {extra}), std::nullopt) << name;
}
} // namespace
