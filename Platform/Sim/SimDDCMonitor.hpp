#pragma once
// A monitor's DDC/CI responder, byte by byte: it answers at chip 0x37 only, takes request frames
// at sub-address 0x51, checks their length byte and checksum (a bad frame is ignored, as real
// monitors do), keeps a table of VCP controls, and answers Get VCP Feature requests with a
// checksummed reply that opens with 0x6E. Tests can script failed transfers, silence and
// corrupted replies, and read back every transfer that reached the monitor.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/DDCTransport.hpp"

namespace platform::sim {

class SimDDCMonitor : public DDCChannel {
public:
    static constexpr std::uint32_t kChipAddress = 0x37;
    static constexpr std::uint32_t kRequestAddress = 0x51;
    // Statuses of a transfer the bus could not complete (errno values, as on Linux).
    static constexpr std::int32_t kStatusIOError = 5;  // EIO
    static constexpr std::int32_t kStatusNoDevice = 6; // ENXIO: nothing answers at that address

    struct Control {
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;
        friend bool operator==(const Control&, const Control&) = default;
    };

    // One transfer that reached the bus, whether the monitor accepted it or not.
    struct Transfer {
        bool isWrite = true;
        std::uint32_t chipAddress = 0;
        std::uint32_t dataAddress = 0;
        std::vector<std::uint8_t> bytes; // written bytes, or the bytes handed back by a read
        std::int32_t status = 0;
        friend bool operator==(const Transfer&, const Transfer&) = default;
    };

    // A monitor with the usual controls: brightness, contrast, gains, input, volume, mute, power.
    SimDDCMonitor();
    explicit SimDDCMonitor(std::map<std::uint8_t, Control> controls);

    std::int32_t writeI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                          std::span<const std::uint8_t> bytes) override;
    std::int32_t readI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                         std::span<std::uint8_t> buffer) override;

    // Scripting. Each "next" counter is used up one transfer at a time.
    void failNextWrites(int count, std::int32_t status = kStatusIOError);
    // The next writes fail with these statuses, in order.
    void failNextWrites(std::vector<std::int32_t> statuses);
    void failNextReads(int count, std::int32_t status = kStatusIOError);
    void corruptNextReplies(int count); // the reply's checksum byte is flipped
    // A silent monitor acknowledges every transfer but never prepares a reply: reads give the
    // DDC/CI null message.
    void setSilent(bool silent);

    // Inspection.
    std::optional<Control> control(std::uint8_t code) const;
    void setControl(std::uint8_t code, Control control);
    std::vector<Transfer> transfers() const;
    // Only the request frames written at chip 0x37 / sub-address 0x51 that the monitor accepted.
    std::vector<std::vector<std::uint8_t>> acceptedRequests() const;
    int rejectedFrameCount() const;
    void clearRecords();

private:
    // Checks a request frame and acts on it; false when the frame is malformed.
    bool handleRequestLocked(std::span<const std::uint8_t> frame);

    mutable std::mutex mutex_;
    std::map<std::uint8_t, Control> controls_;
    std::optional<std::vector<std::uint8_t>> pendingReply_;
    std::vector<Transfer> transfers_;
    std::vector<std::vector<std::uint8_t>> accepted_;
    int rejected_ = 0;
    std::deque<std::int32_t> failWrites_;
    int failReads_ = 0;
    std::int32_t failReadStatus_ = kStatusIOError;
    int corruptReplies_ = 0;
    bool silent_ = false;
};

} // namespace platform::sim
