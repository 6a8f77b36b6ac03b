// Feeds arbitrary bytes to the catalog decompressor. A small cap keeps each run quick; the
// sanitizers catch any read or write out of bounds, and a result must never exceed the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ZelkKit/Localization/ZelkLZFSE.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t cap = std::size_t{1} << 20;
    const auto decoded = zelk::lzfse::decompress({reinterpret_cast<const char*>(data), size}, cap);
    if (decoded && decoded->size() > cap)
        std::abort();
    return 0;
}
