#pragma once
// Every test program runs with its own temporary home: HOME and the XDG folders point into it,
// so no test reads or writes the user's real files. The platform services are the simulated
// ones (platform::sim::makeServices), rooted there; tests reach them through platform::services()
// and downcast to the Sim classes to script or inspect them.
#include <filesystem>
#include <string>

namespace zelk::test {

// Called once by the test mains before any test runs.
void prepareEnvironment();
// The temporary home of this test program.
const std::filesystem::path& testHome();
// A new empty folder under the test home, named after `hint`.
std::filesystem::path makeTempFolder(const std::string& hint = "tmp");
// Installs a fresh set of simulated services (empty defaults, empty recordings, a new clock).
void reinstallServices();
// tests/fixtures of the checkout.
std::filesystem::path fixturesFolder();

} // namespace zelk::test
