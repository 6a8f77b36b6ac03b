// Feeds arbitrary words to the gamma record's decoder, as any X client may write the record's
// property on the root window. Decoding either refuses or gives entries whose three ramps have the
// same length of two levels or more; encoding what it gave and decoding that again gives it back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/Linux/GammaRecord.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint16_t> words(size / 2);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 2);
    const auto record = platform::native::decodeGammaRecord(words);
    if (!record)
        return 0;
    for (const auto& [crtc, entry] : *record)
        if (entry.red.size() < 2 || entry.green.size() != entry.red.size() || entry.blue.size() != entry.red.size())
            __builtin_trap();
    if (platform::native::decodeGammaRecord(platform::native::encodeGammaRecord(*record)) != record)
        __builtin_trap();
    return 0;
}
