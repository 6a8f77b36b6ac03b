// Feeds arbitrary bytes to the catalog decompressor. A small cap keeps each run quick; the
// sanitizers catch any read or write out of bounds, a result must never exceed the cap, and
// decoding into a reused string must agree with decoding into a new one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ZelkKit/Localization/ZelkLZFSE.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t cap = std::size_t{1} << 20;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto decoded = zelk::lzfse::decompress(input, cap);
    if (decoded && decoded->size() > cap)
        std::abort();
    // Decoding into a string kept from earlier inputs must give the same answer: nothing left
    // over from before may show through.
    static std::string reused;
    const bool decodedAgain = zelk::lzfse::decompress(input, reused, cap);
    if (decodedAgain != decoded.has_value() || (decoded && reused != *decoded))
        std::abort();
    return 0;
}
