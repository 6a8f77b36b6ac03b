/*
 * Checks the DDC/CI codec against literal byte frames: building set and get requests, decoding a
 * brightness reply and scaling a fraction to a monitor's raw range. The decoding tests start from
 * one valid 11-byte reply, copy it and change single bytes. Because the last byte is an XOR
 * checksum, a test aimed at another check must correct it too, or the reply would be refused for
 * the wrong reason.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ZelkDisplayCore/Engine/DDCPacketCodec.hpp"

using Bytes = std::vector<std::uint8_t>;

namespace {
// Turns the fixed-size frames, six bytes for set and four for get, into one type that compares
// with a literal.
template <std::size_t N> Bytes bytes(const std::array<std::uint8_t, N>& frame) {
    return Bytes(frame.begin(), frame.end());
}
// A positive brightness reply: current 50 of maximum 100.
const Bytes goodReply{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2};
} // namespace

// The last byte is 0x6E ^ 0x51 combined with all bytes before it. For brightness 50: 0x3F ^ 0x84 ^
// 0x03 ^ 0x10 ^ 0x00 ^ 0x32 = 0x9A.
TEST(DDCPacketCodec, EncodesSetAndGetFrames) {
    EXPECT_EQ(bytes(DDCPacketCodec::encodeSetVCP(VCPCode::brightness, 50)),
              (Bytes{0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}));
    EXPECT_EQ(bytes(DDCPacketCodec::encodeSetVCP(VCPCode::powerMode, 4)),
              (Bytes{0x84, 0x03, 0xD6, 0x00, 0x04, 0x6A}));
    EXPECT_EQ(bytes(DDCPacketCodec::encodeSetVCP(VCPCode::inputSource, 17)),
              (Bytes{0x84, 0x03, 0x60, 0x00, 0x11, 0xC9}));
    EXPECT_EQ(bytes(DDCPacketCodec::encodeGetVCP(VCPCode::brightness)), (Bytes{0x82, 0x01, 0x10, 0xAC}));
    EXPECT_EQ(bytes(DDCPacketCodec::encodeGetVCP(VCPCode::contrast)), (Bytes{0x82, 0x01, 0x12, 0xAE}));
}

// The value travels high byte first. The constant 0xB8 is the part common to all set frames: 0x6E
// ^ 0x51 ^ 0x84 ^ 0x03.
TEST(DDCPacketCodec, SetFrameCarriesBothValueBytesInChecksum) {
    // 0xB8 ^ 0x62 ^ 0x12 ^ 0x34
    EXPECT_EQ(bytes(DDCPacketCodec::encodeSetVCP(VCPCode::audioVolume, 0x1234)),
              (Bytes{0x84, 0x03, 0x62, 0x12, 0x34, 0xB8 ^ 0x62 ^ 0x12 ^ 0x34}));
}

TEST(DDCPacketCodec, WriteChecksum) {
    const Bytes payload{0x84, 0x03, 0x10, 0x00, 0x32};
    EXPECT_EQ(DDCPacketCodec::computeWriteChecksum(0x51, payload), 0x9A);
    // With an empty payload only the fixed 0x6E and the source byte remain, here 0x3F.
    EXPECT_EQ(DDCPacketCodec::computeWriteChecksum(0x51, {}), 0x6E ^ 0x51);
    EXPECT_EQ(DDCPacketCodec::computeWriteChecksum(0x20, {}), 0x6E ^ 0x20);
}

// Maximum 0x0064 comes before current 0x0032 in the frame. The first ten bytes XOR to 0xA2, and
// 0x50 on top gives the checksum 0xF2.
TEST(DDCPacketCodec, DecodesAPositiveReply) {
    auto value = DDCPacketCodec::decodeGetVCPReply(goodReply);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (DDCVCPValue{0x10, 50, 100}));

    Bytes twelve = goodReply;
    twelve.push_back(0xEE); // the bridge reads 12 bytes; the extra one is ignored
    EXPECT_EQ(DDCPacketCodec::decodeGetVCPReply(twelve), value);
}

TEST(DDCPacketCodec, AcceptsLengthWithoutHighBitAndKeepsTheCodeItReceived) {
    Bytes shortLength = goodReply;
    shortLength[1] = 0x08;
    // Clearing the top bit of the length flips the same bit of the checksum: 0xF2 ^ 0x80 = 0x72.
    shortLength[10] = 0x72;
    auto value = DDCPacketCodec::decodeGetVCPReply(shortLength);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue, 50);

    // A contrast reply to a brightness request keeps the contrast code.
    Bytes contrast = goodReply;
    contrast[4] = 0x12;
    contrast[10] ^= 0x10 ^ 0x12;
    value = DDCPacketCodec::decodeGetVCPReply(contrast);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->code, 0x12);
}

TEST(DDCPacketCodec, RejectsShortNegativeAndDamagedReplies) {
    struct Case {
        const char* what;
        std::size_t index;
        std::uint8_t byte;
    };
    const Case cases[] = {
        {"error result", 3, 0x01},
        {"wrong source", 0, 0x6F},
        {"wrong length", 1, 0x89},
        {"wrong opcode", 2, 0x03},
    };
    for (const Case& c : cases) {
        // The checksum is corrected, so only the named check can reject the reply.
        Bytes reply = goodReply;
        // XORs the old byte out and the new one in, so it must run before the byte is overwritten.
        // For the error result: 0xF2 ^ 0x00 ^ 0x01 = 0xF3.
        reply[10] ^= reply[c.index] ^ c.byte;
        reply[c.index] = c.byte;
        EXPECT_FALSE(DDCPacketCodec::decodeGetVCPReply(reply)) << c.what;
    }
    Bytes damaged = goodReply;
    damaged[10] = 0xF3;
    EXPECT_FALSE(DDCPacketCodec::decodeGetVCPReply(damaged));
    Bytes flipped = goodReply;
    flipped[9] = 0x33; // a value bit flipped in transit
    EXPECT_FALSE(DDCPacketCodec::decodeGetVCPReply(flipped));

    // Ten bytes lack the checksum, so the frame is too short to be judged.
    EXPECT_FALSE(DDCPacketCodec::decodeGetVCPReply(Bytes(goodReply.begin(), goodReply.begin() + 10)));
    EXPECT_FALSE(DDCPacketCodec::decodeGetVCPReply(Bytes{}));
}

TEST(DDCPacketCodec, NormalizedToRaw) {
    struct Case {
        double fraction;
        std::uint16_t maxValue;
        std::uint16_t raw;
    };
    // Halves round up: 12.5 gives 13 and 127.5 gives 128, while 99.4 gives 99. Fractions outside 0
    // to 1 are clamped, and a maximum of 0 gives 0.
    const Case cases[] = {
        {0.125, 100, 13}, {0.5, 255, 128},   {-0.2, 100, 0}, {1.7, 100, 100}, {0.994, 100, 99},
        {0, 100, 0},      {1, 65535, 65535}, {0.5, 0, 0},    {1e-9, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DDCPacketCodec::normalizedToRaw(c.fraction, c.maxValue), c.raw)
            << c.fraction << " of " << c.maxValue;

    // Callers never pass these, but they must still give a value within range.
    EXPECT_EQ(DDCPacketCodec::normalizedToRaw(std::nan(""), 100), 0);
    // Infinities clamp like other values out of range, whereas NaN counts as 0.
    EXPECT_EQ(DDCPacketCodec::normalizedToRaw(std::numeric_limits<double>::infinity(), 100), 100);
    EXPECT_EQ(DDCPacketCodec::normalizedToRaw(-std::numeric_limits<double>::infinity(), 100), 0);
}
