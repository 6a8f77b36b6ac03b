/*
 * Plays the display's end of a DDC/CI link in memory. A write is checked against the scripted
 * failures, logged, and then parsed as a request that changes the control table or prepares a
 * reply. At most one reply waits, and the next successful read takes it; without one, a read gives
 * the null message. One mutex guards the table, the reply, the scripts and the records, and
 * handleRequestLocked expects it to be held.
 */
#include "Platform/Sim/SimDDCMonitor.hpp"

#include <algorithm>

namespace platform::sim {
namespace {

// 0x6E is chip address 0x37 shifted left by one, with the write bit clear.
constexpr std::uint8_t kRequestSeed = 0x6E; // the monitor's write address opens the checksum
constexpr std::uint8_t kReplySeed = 0x50;   // the host's reply address
constexpr std::uint8_t kOpGetVCP = 0x01;
constexpr std::uint8_t kOpGetVCPReply = 0x02;
constexpr std::uint8_t kOpSetVCP = 0x03;

// Each entry maps a code to its current value and its maximum.
std::map<std::uint8_t, SimDDCMonitor::Control> usualControls() {
    return {
        {0x10, {50, 100}},                                          // brightness
        {0x12, {75, 100}},                                          // contrast
        {0x16, {100, 100}}, {0x18, {100, 100}}, {0x1A, {100, 100}}, // red, green, blue gain
        {0x60, {15, 18}},                                           // input source (DisplayPort 1)
        {0x62, {30, 100}},                                          // audio volume
        {0x8D, {2, 2}},                                             // audio mute: 2 = unmuted
        {0xD6, {1, 5}},                                             // power mode: 1 = on
    };
}

// The checksum works out as 0x50 ^ 0x6E ^ 0x80 = 0xBE.
std::vector<std::uint8_t> nullMessage() {
    // The DDC/CI null message: source, length 0, checksum.
    return {0x6E, 0x80, static_cast<std::uint8_t>(kReplySeed ^ 0x6E ^ 0x80)};
}

} // namespace

SimDDCMonitor::SimDDCMonitor() : SimDDCMonitor(usualControls()) {}

SimDDCMonitor::SimDDCMonitor(std::map<std::uint8_t, Control> controls) : controls_(std::move(controls)) {}

std::int32_t SimDDCMonitor::writeI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                                     std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    Transfer transfer{true, chipAddress, dataAddress, {bytes.begin(), bytes.end()}, 0};
    // A wrong chip address uses up no scripted failure.
    if (chipAddress != kChipAddress) {
        transfer.status = kStatusNoDevice;
    } else if (!failWrites_.empty()) {
        // A scripted 0 lets its write through: {5, 0, 5} fails the first and third writes only.
        transfer.status = failWrites_.front();
        failWrites_.pop_front();
    }
    // Logged before parsing, so failed and rejected writes are recorded as well.
    transfers_.push_back(transfer);
    if (transfer.status != 0)
        return transfer.status;

    // The bus acknowledged the bytes; whether the monitor acts on them is its own business.
    if (dataAddress != kRequestAddress || !handleRequestLocked(bytes))
        ++rejected_;
    return 0;
}

// A frame is a length byte with bit 7 set, the payload, and a checksum. Setting brightness to 80
// is 84 03 10 00 50 F8: length 4, six bytes in all.
bool SimDDCMonitor::handleRequestLocked(std::span<const std::uint8_t> frame) {
    // Three bytes is the least that holds an opcode, which makes the read of frame[1] below valid.
    if (frame.size() < 3 || (frame[0] & 0x80) == 0)
        return false;
    const std::size_t length = frame[0] & 0x7F;
    if (frame.size() != length + 2)
        return false;
    // The sub-address is not part of `frame` but counts in the checksum: 0x6E ^ 0x51 = 0x3F to
    // start with.
    std::uint8_t sum = kRequestSeed ^ static_cast<std::uint8_t>(kRequestAddress);
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        sum ^= frame[i];
    if (sum != frame.back())
        return false;

    const std::uint8_t opcode = frame[1];
    if (opcode == kOpSetVCP && length == 4) {
        const std::uint8_t code = frame[2];
        const auto value = static_cast<std::uint16_t>((frame[3] << 8) | frame[4]);
        // An unknown code changes nothing, yet the frame still counts as accepted.
        if (auto it = controls_.find(code); it != controls_.end()) {
            // Brightness 150 is stored as 100; a maximum of 0 means no upper limit.
            it->second.current = it->second.maximum > 0 ? std::min(value, it->second.maximum) : value;
        }
        // A Set discards a reply that was not read yet.
        pendingReply_.reset();
    } else if (opcode == kOpGetVCP && length == 2) {
        const std::uint8_t code = frame[2];
        const auto it = controls_.find(code);
        // An unknown code is answered with result 1 and zero values.
        const Control control = it != controls_.end() ? it->second : Control{};
        // 0x88 is bit 7 plus length 8, the bytes from the opcode to the low byte of the current
        // value. Brightness 50 of 100 gives 6E 88 02 00 10 00 00 64 00 32, then checksum F2.
        std::vector<std::uint8_t> reply = {
            0x6E,
            0x88,
            kOpGetVCPReply,
            static_cast<std::uint8_t>(it != controls_.end() ? 0x00 : 0x01), // result: unsupported code
            code,
            0x00,
            static_cast<std::uint8_t>(control.maximum >> 8),
            static_cast<std::uint8_t>(control.maximum & 0xFF),
            static_cast<std::uint8_t>(control.current >> 8),
            static_cast<std::uint8_t>(control.current & 0xFF),
        };
        std::uint8_t check = kReplySeed;
        for (auto b : reply)
            check ^= b;
        reply.push_back(check);
        // Used up when a reply is built, even if a silent monitor then withholds it.
        if (corruptReplies_ > 0) {
            --corruptReplies_;
            reply.back() ^= 0xFF;
        }
        if (!silent_)
            pendingReply_ = std::move(reply);
    } else {
        return false;
    }
    // Only a well-formed Get or Set gets here.
    accepted_.emplace_back(frame.begin(), frame.end());
    return true;
}

// `dataAddress` is recorded but does not affect the answer.
std::int32_t SimDDCMonitor::readI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                                    std::span<std::uint8_t> buffer) {
    std::lock_guard lock(mutex_);
    Transfer transfer{false, chipAddress, dataAddress, {}, 0};
    if (chipAddress != kChipAddress) {
        transfer.status = kStatusNoDevice;
    } else if (failReads_ > 0) {
        // A failed read leaves the buffer alone and keeps the pending reply for a retry.
        --failReads_;
        transfer.status = failReadStatus_;
    }
    if (transfer.status == 0) {
        const std::vector<std::uint8_t> reply = pendingReply_ ? *pendingReply_ : nullMessage();
        // A reply is handed out once; reading again without a new Get gives the null message.
        pendingReply_.reset();
        // A short buffer truncates the reply, a long one ends in zeros: the null message in 12
        // bytes is followed by nine.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        std::copy_n(reply.begin(), std::min(reply.size(), buffer.size()), buffer.begin());
        transfer.bytes.assign(buffer.begin(), buffer.end());
    }
    transfers_.push_back(transfer);
    return transfer.status;
}

// A negative count is raised to 0 before the cast, which would otherwise turn it into a huge size.
void SimDDCMonitor::failNextWrites(int count, std::int32_t status) {
    failNextWrites(std::vector<std::int32_t>(static_cast<std::size_t>(std::max(count, 0)), status));
}

void SimDDCMonitor::failNextWrites(std::vector<std::int32_t> statuses) {
    std::lock_guard lock(mutex_);
    // Replaces failures still left from an earlier call; an empty list cancels them.
    failWrites_.assign(statuses.begin(), statuses.end());
}

void SimDDCMonitor::failNextReads(int count, std::int32_t status) {
    std::lock_guard lock(mutex_);
    // Zero or less lets reads succeed again.
    failReads_ = count;
    failReadStatus_ = status;
}

void SimDDCMonitor::corruptNextReplies(int count) {
    std::lock_guard lock(mutex_);
    corruptReplies_ = count;
}

// Going silent also drops a reply already prepared. After silence ends, reads give the null
// message until the next Get.
void SimDDCMonitor::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
    if (silent)
        pendingReply_.reset();
}

std::optional<SimDDCMonitor::Control> SimDDCMonitor::control(std::uint8_t code) const {
    std::lock_guard lock(mutex_);
    if (auto it = controls_.find(code); it != controls_.end())
        return it->second;
    return std::nullopt;
}

// Adds or replaces the entry as given, without limiting the current value to the maximum.
void SimDDCMonitor::setControl(std::uint8_t code, Control control) {
    std::lock_guard lock(mutex_);
    controls_[code] = control;
}

std::vector<SimDDCMonitor::Transfer> SimDDCMonitor::transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
}

std::vector<std::vector<std::uint8_t>> SimDDCMonitor::acceptedRequests() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

int SimDDCMonitor::rejectedFrameCount() const {
    std::lock_guard lock(mutex_);
    return rejected_;
}

// Clears the logs only; controls, scripted failures and a pending reply stay.
void SimDDCMonitor::clearRecords() {
    std::lock_guard lock(mutex_);
    transfers_.clear();
    accepted_.clear();
    rejected_ = 0;
}

} // namespace platform::sim
