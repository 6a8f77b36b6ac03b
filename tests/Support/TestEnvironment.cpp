/*
 * Makes the temporary home of a test program and removes it at normal exit; its path lives in one
 * variable that prepareEnvironment sets, so that call must come before any folder is made or any
 * service is reinstalled.
 */
#include "Support/TestEnvironment.hpp"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "Platform/Sim/SimSystem.hpp"

namespace zelk::test {
namespace {
std::filesystem::path home;

void removeHome() {
    // The error_code overload keeps a failed removal from throwing, since an exception leaving an
    // exit handler would end the process through std::terminate.
    std::error_code ignored;
    if (!home.empty()) std::filesystem::remove_all(home, ignored);
}
} // namespace

void prepareEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the test home");
    home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    std::atexit(removeHome);
    platform::installServices(platform::sim::makeServices(home));
}

const std::filesystem::path& testHome() { return home; }

std::filesystem::path makeTempFolder(const std::string& hint) {
    static std::atomic<int> counter{0};
    // The counter is shared by all hints and raised before use, so the first folder is "tmp-1" and
    // equal hints still get different folders.
    auto folder = home / (hint + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path fixturesFolder() { return ZELK_FIXTURES_DIR; }

void reinstallServices() { platform::installServices(platform::sim::makeServices(home)); }

} // namespace zelk::test
