// The command envelope decoder on arbitrary bytes: a mailbox is written by another program.
// Anything it accepts must encode again and decode to the same envelope.
#include <cstdint>
#include <string_view>

#include "ZelkKit/Suite/ZelkSuiteCommand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto envelope = ZelkSuiteCommandEnvelope::fromJSON(text);
    if (!envelope)
        return 0;
    const auto again = envelope->toJSON();
    if (!again || ZelkSuiteCommandEnvelope::fromJSON(*again) != envelope)
        __builtin_trap();
    return 0;
}
