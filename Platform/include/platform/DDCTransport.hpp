#pragma once
// DDC/CI over I2C: the buses on which external monitors answer monitor-control requests.
//
// Only the monitor's control responder at chip address 0x37 is ever addressed. A write puts the
// data address (sub-address, 0x51 for requests) first on the wire, then the frame bytes; a read
// fetches the reply bytes from the given data address (0 for replies).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Displays.hpp"

namespace platform {

// One open I2C bus of one monitor. Thread-safe for one transfer at a time; callers serialise.
class DDCChannel {
public:
    virtual ~DDCChannel() = default;
    // Writes `bytes` to `chipAddress` at `dataAddress`. 0 on success, else the platform's code
    // (on Linux: the errno of the failed call).
    virtual std::int32_t writeI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                                  std::span<const std::uint8_t> bytes) = 0;
    // Reads exactly buffer.size() bytes from `chipAddress` at `dataAddress` into `buffer`.
    virtual std::int32_t readI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                                 std::span<std::uint8_t> buffer) = 0;
};

// One display connector as the transport sees it.
struct DDCServiceRecord {
    // Where the bus sits: "embedded" (in any letter case) marks the built-in panel's bus, which
    // callers skip. Absent when the platform does not say; such a bus counts as external.
    std::optional<std::string> location;
    // The display this bus belongs to, when the platform can tell.
    std::optional<DisplayID> display;
    // The open bus; nullptr when this display has no DDC/CI bus (a monitor without DDC/CI, a
    // virtual display) or the bus could not be opened. Such a record keeps its place in the
    // order so that the positions still match the displays.
    std::shared_ptr<DDCChannel> channel;
};

class DDCTransport {
public:
    virtual ~DDCTransport() = default;
    // Whether the machine offers any I2C bus for DDC/CI at all (reported in the log at start-up).
    virtual bool hasHardware() const { return true; }
    // The records in the order of the display server's active list, one per display that is not
    // built in (built-in panels may appear too, marked "embedded"). nullopt when the platform
    // cannot enumerate its buses at all.
    virtual std::optional<std::vector<DDCServiceRecord>> matchServices() = 0;
};

} // namespace platform
