/*
 * Turns control codes and values into checksummed request frames, and accepts a reply only after
 * its header and checksum have passed. Both encoders leave the last byte at 0, then overwrite it
 * with the XOR over the bytes before it. The decoder works the other way, reading the values last.
 */
#include "ZelkDisplayCore/Engine/DDCPacketCodec.hpp"

#include <cmath>

namespace DDCPacketCodec {

namespace {
constexpr std::uint8_t setVCPOpcode = 0x03;
constexpr std::uint8_t getVCPOpcode = 0x01;
constexpr std::uint8_t getVCPReplyOpcode = 0x02;
constexpr std::size_t replyLength = 11;
} // namespace

std::uint8_t computeWriteChecksum(std::uint8_t dataAddress, std::span<const std::uint8_t> payload) {
    // A read request for code 0x10 runs 0x6E ^ 0x51 = 0x3F, then 0xBD, 0xBC and finally 0xAC.
    std::uint8_t checksum = writeSeed ^ dataAddress;
    for (std::uint8_t byte : payload)
        checksum ^= byte;
    return checksum;
}

SetVCPFrame encodeSetVCP(VCPCode code, std::uint16_t value) {
    // The low bits count the four bytes between this one and the checksum. The value goes high
    // byte first, so 300 is sent as 01 2C.
    SetVCPFrame frame{0x80 | 4,
                      setVCPOpcode,
                      toRaw(code),
                      static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value & 0xFF),
                      0};
    frame[5] = computeWriteChecksum(static_cast<std::uint8_t>(i2cDataAddress), std::span(frame).first(5));
    return frame;
}

GetVCPFrame encodeGetVCP(VCPCode code) {
    GetVCPFrame frame{0x80 | 2, getVCPOpcode, toRaw(code), 0};
    frame[3] = computeWriteChecksum(static_cast<std::uint8_t>(i2cDataAddress), std::span(frame).first(3));
    return frame;
}

std::optional<DDCVCPValue> decodeGetVCPReply(std::span<const std::uint8_t> reply) {
    // Must come first, because the code below indexes up to byte 10 without further size checks.
    if (reply.size() < replyLength)
        return std::nullopt;
    if (reply[0] != writeSeed)
        return std::nullopt; // source address 0x6E
    if ((reply[1] & 0x7F) != 8)
        return std::nullopt; // message length, with or without 0x80
    if (reply[2] != getVCPReplyOpcode)
        return std::nullopt;
    if (reply[3] != 0x00)
        return std::nullopt; // result code: anything but "no error"
    std::uint8_t checksum = readSeed;
    for (std::size_t i = 0; i < replyLength - 1; ++i)
        checksum ^= reply[i];
    if (checksum != reply[10])
        return std::nullopt;
    // The present value sits in bytes 8-9, behind the maximum in bytes 6-7, so the pairs are read
    // in reverse order.
    return DDCVCPValue{reply[4], static_cast<std::uint16_t>((reply[8] << 8) | reply[9]),
                       static_cast<std::uint16_t>((reply[6] << 8) | reply[7])};
}

std::uint16_t normalizedToRaw(double fraction, std::uint16_t maxValue) {
    // NaN gives 0: the comparisons below would otherwise let it through to the conversion.
    if (std::isnan(fraction) || fraction <= 0)
        return 0;
    if (fraction > 1)
        fraction = 1;
    // A fraction of 0.5 with maxValue 255 gives 127.5, hence 128.
    const double raw = std::round(fraction * maxValue);
    return raw > maxValue ? maxValue : static_cast<std::uint16_t>(raw);
}

} // namespace DDCPacketCodec
