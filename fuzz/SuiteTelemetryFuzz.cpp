// Every telemetry record decoder on arbitrary bytes: the files are written by other programs.
// A record that decodes and can be encoded again must decode to itself.
#include <cstdint>
#include <string_view>

#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"

namespace {
template <class Record> void roundTrip(std::string_view text) {
    const auto record = Record::fromJSON(text);
    if (!record)
        return;
    const auto again = record->toJSON();
    if (again && Record::fromJSON(*again) != record)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    roundTrip<ZelkRAMLiveStatus>(text);
    roundTrip<ZelkRAMOffloadLiveProgress>(text);
    roundTrip<ZelkPulseLiveStatus>(text);
    roundTrip<ZelkKillLiveStatus>(text);
    roundTrip<ZelkMixerLiveStatus>(text);
    roundTrip<ZelkMusicLiveStatus>(text);
    roundTrip<ZelkFocusLiveStatus>(text);
    roundTrip<ZelkTaskLiveStatus>(text);
    roundTrip<ZelkLiveActivityTile>(text);
    return 0;
}
