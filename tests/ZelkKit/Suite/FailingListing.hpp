#pragma once
// Directory listings that fail part-way, as a disk error or a vanishing network folder makes
// them. No local folder can be told to do this, so the test program puts its own readdir in
// front of the C library's (the executable's definition wins over the shared libraries'); it
// passes every call through until armed. Include from exactly one file of a test program.
#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <dlfcn.h>

namespace failing_listing {
// Entries handed out before the listing fails; negative: never fails.
inline std::atomic<int> entriesBeforeFailure{-1};

// Arms the failure for one scope.
class Armed {
public:
    explicit Armed(int entries) { entriesBeforeFailure = entries; }
    ~Armed() { entriesBeforeFailure = -1; }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};
} // namespace failing_listing

extern "C" struct dirent* readdir(DIR* directory) {
    using Readdir = struct dirent* (*)(DIR*);
    static const auto next = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
    int left = failing_listing::entriesBeforeFailure.load();
    while (left >= 0 && !failing_listing::entriesBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) {
        failing_listing::entriesBeforeFailure = 0;
        errno = EIO;
        return nullptr;
    }
    return next(directory);
}
