#pragma once
// DDC/CI framing: the Set VCP Feature and Get VCP Feature requests we send, the check and decode of
// the monitor's Get VCP Feature reply, and fractions to raw control values. Pure functions; the
// hardware bridge does the I2C transfers.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"

namespace DDCPacketCodec {

// 7-bit I2C address of the monitor's DDC/CI responder.
inline constexpr std::uint32_t i2cChipAddress = 0x37;
// Sub-address at which requests are written; also the host's source address, which enters the
// request checksum although it is not part of the written frame.
inline constexpr std::uint32_t i2cDataAddress = 0x51;
// Checksum seed of requests (the monitor's 8-bit write address).
inline constexpr std::uint8_t writeSeed = 0x6E;
// Checksum seed of replies (the host's virtual reply address).
inline constexpr std::uint8_t readSeed = 0x50;

using SetVCPFrame = std::array<std::uint8_t, 6>;
using GetVCPFrame = std::array<std::uint8_t, 4>;

// 84 03 <code> <value high> <value low> <checksum>
SetVCPFrame encodeSetVCP(VCPCode code, std::uint16_t value);
// 82 01 <code> <checksum>
GetVCPFrame encodeGetVCP(VCPCode code);
// The value of a positive, well-formed Get VCP Feature reply (at least 11 bytes; anything after
// byte 10 is ignored), else nullopt. Never throws.
std::optional<DDCVCPValue> decodeGetVCPReply(std::span<const std::uint8_t> reply);
// writeSeed XOR dataAddress XOR every payload byte.
std::uint8_t computeWriteChecksum(std::uint8_t dataAddress, std::span<const std::uint8_t> payload);
// `fraction` clamped to 0...1, times maxValue, rounded half away from zero; NaN gives 0.
std::uint16_t normalizedToRaw(double fraction, std::uint16_t maxValue);

} // namespace DDCPacketCodec
