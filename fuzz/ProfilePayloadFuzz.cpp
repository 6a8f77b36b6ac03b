// Feeds arbitrary text to the profile file's decoder, as a damaged or hand-edited
// display-profiles.json would. Decoding either gives a payload or a DecodeError; any other
// exception, crash or sanitizer report is a fault. A decoded payload must encode again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = zelk::json::parse({reinterpret_cast<const char*>(data), size});
    if (!document)
        return 0;
    try {
        const auto payload = DisplayProfileStore::StoredPayload::fromJSON(*document);
        // Every number was held to its range (one too large for a double arrives as the largest).
        if (!zelk::json::encode(payload.toJSON(), {zelk::json::Style::pretty, true}))
            __builtin_trap();
    } catch (const zelk::json::DecodeError&) {
    }
    return 0;
}
