#include "ZelkKit/Localization/ZelkLZFSE.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

// A stream is a chain of blocks, each opened by a four-byte magic, and closed by "bvx$". The
// input is outside data (catalog files anyone can drop into a folder), so every count, state and
// distance it carries is checked before it is used, and any failure discards the whole output.
//
// Decoding takes two passes over the chain. The first reads only the block headers: it checks
// that the blocks tile the input up to the end marker and adds up their declared sizes against
// the cap, so the output is allocated once, at its final size. The second decodes every block
// straight into that buffer; a match may reach back into earlier blocks. The buffer keeps some
// spare bytes past its end, which lets copies move whole 16-byte chunks and spill a little past
// the bytes they were asked for: the spill is overwritten by what comes next, or cut off.

namespace zelk::lzfse {
namespace {

using Byte = std::uint8_t;

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return std::uint32_t(Byte(a)) | std::uint32_t(Byte(b)) << 8 | std::uint32_t(Byte(c)) << 16 |
           std::uint32_t(Byte(d)) << 24;
}

constexpr std::uint32_t endMagic = fourCC('b', 'v', 'x', '$');
constexpr std::uint32_t rawMagic = fourCC('b', 'v', 'x', '-');
constexpr std::uint32_t lzvnMagic = fourCC('b', 'v', 'x', 'n');
constexpr std::uint32_t v1Magic = fourCC('b', 'v', 'x', '1');
constexpr std::uint32_t v2Magic = fourCC('b', 'v', 'x', '2');

// Little-endian loads of up to eight bytes, byte by byte, for the odd lengths near an edge.
std::uint64_t loadLE(const Byte* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Fixed-width loads; on a little-endian machine a single move.
template <class T> T loadFixed(const Byte* p) {
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        return T(loadLE(p, int(sizeof(T))));
    }
}
std::uint64_t load64(const Byte* p) {
    return loadFixed<std::uint64_t>(p);
}
std::uint32_t load32(const Byte* p) {
    return loadFixed<std::uint32_t>(p);
}
std::uint16_t load16(const Byte* p) {
    return loadFixed<std::uint16_t>(p);
}

// ---------------------------------------------------------------------------------------------
// Copies into the output.

// Spare bytes past the end of the output buffer and of the literal buffer; at least the widest
// spill of a copy (periodicWindow - 1).
constexpr std::size_t spareBytes = 64;

void copy8(Byte* dst, const Byte* src) {
    std::memcpy(dst, src, 8);
}
void copy16(Byte* dst, const Byte* src) {
    std::memcpy(dst, src, 16);
}

// Copies `count` bytes (none allowed) in 16-byte chunks, so up to 16 bytes more than asked are
// read and written; the two ranges must not overlap. Most runs fit the first chunk; the loop for
// longer ones may become a call to memcpy, which suits them.
void wideCopy(Byte* dst, const Byte* src, std::size_t count) {
    copy16(dst, src);
    for (std::size_t done = 16; done < count; done += 16)
        copy16(dst + done, src + done);
}

// For a distance below 8, the smallest multiple of it that is at least 8.
constexpr std::array<Byte, 8> wholePeriods = {0, 8, 8, 9, 8, 10, 12, 14};

// Long matches from fewer than this many bytes back are copied by copyPeriodic.
constexpr std::size_t periodicWindow = 64;
constexpr std::size_t periodicMinLength = 64;

// A long match from close behind repeats a short period. Copied chunk by chunk from `distance`
// back, every load would read bytes that the store just before it wrote, at another offset: the
// processor cannot forward those, and each chunk waits for the previous one to reach the cache.
// Instead the pattern is laid out once in a window of whole periods, which stays in registers,
// and the window is stored over and over. Writes up to periodicWindow - 1 bytes past the end.
[[gnu::noinline]] void copyPeriodic(Byte* dst, std::size_t distance, std::size_t length) {
    Byte window[periodicWindow];
    const Byte* const src = dst - distance;
    for (std::size_t i = 0; i < periodicWindow; ++i)
        window[i] = i < distance ? src[i] : window[i - distance];
    const std::size_t step = periodicWindow - periodicWindow % distance;
    Byte* const stop = dst + length;
    do {
        std::memcpy(dst, window, periodicWindow);
        dst += step;
    } while (dst < stop);
}

// Copies `length` (> 0) bytes from `distance` (> 0) back. Source and destination overlap when the
// distance is shorter than the length, and then the copy repeats the last `distance` bytes; a
// chunk never reads bytes that an earlier chunk of the same copy has not written yet. Writes up
// to spareBytes - 1 bytes past the end. Inlined into both decoders, copyPeriodic kept out: a call
// per match costs the small matches of most files more than the copy itself.
[[gnu::always_inline]] inline void copyMatch(Byte* dst, std::size_t distance, std::size_t length) {
    if (distance < periodicWindow && length >= periodicMinLength) {
        copyPeriodic(dst, distance, length);
        return;
    }
    Byte* const stop = dst + length;
    const Byte* src = dst - distance;
    if (distance >= 16) {
        do {
            copy16(dst, src);
            dst += 16;
            src += 16;
        } while (dst < stop);
        return;
    }
    if (distance < 8) {
        // Lay the pattern out over eight bytes one at a time; from there on, copying from a
        // whole number of periods back gives the same bytes and is far enough back for 8-byte
        // chunks.
        for (int i = 0; i < 8; ++i)
            dst[i] = src[i];
        dst += 8;
        src = dst - wholePeriods[distance];
        if (dst >= stop)
            return;
    }
    do {
        copy8(dst, src);
        dst += 8;
        src += 8;
    } while (dst < stop);
}

// The output buffer and the current block's stretch of it. `data` is followed by at least
// spareBytes bytes past the end of the last block.
struct Output {
    Byte* data = nullptr;
    std::size_t pos = 0;
    std::size_t end = 0;

    // `src` must stay readable for `count` rounded up to a multiple of 16 (at least 16).
    bool literalsWide(const Byte* src, std::size_t count) {
        if (count > end - pos)
            return false;
        wideCopy(data + pos, src, count);
        pos += count;
        return true;
    }

    bool literalsExact(const Byte* src, std::size_t count) {
        if (count > end - pos)
            return false;
        std::memcpy(data + pos, src, count);
        pos += count;
        return true;
    }

    bool match(std::size_t distance, std::size_t length) {
        if (distance == 0 || distance > pos || length > end - pos)
            return false;
        copyMatch(data + pos, distance, length);
        pos += length;
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// LZVN blocks: a byte-oriented opcode stream. Each opcode is classified once into a table; the
// decoder switches on the class, which compiles to a jump table.

enum class VnOp : Byte {
    smallDistance,    // LLMMMDDD DDDDDDDD
    mediumDistance,   // 101LLMMM DDDDDDMM DDDDDDDD
    largeDistance,    // LLMMM111 DDDDDDDD DDDDDDDD
    previousDistance, // LLMMM110
    smallLiteral,     // 1110LLLL
    largeLiteral,     // 11100000 LLLLLLLL
    smallMatch,       // 1111MMMM
    largeMatch,       // 11110000 MMMMMMMM
    nop,
    endOfStream, // 00000110 and seven more bytes
    undefined,
};

constexpr VnOp classify(unsigned op) {
    if (op >= 0xf0)
        return op == 0xf0 ? VnOp::largeMatch : VnOp::smallMatch;
    if (op >= 0xe0)
        return op == 0xe0 ? VnOp::largeLiteral : VnOp::smallLiteral;
    if (op >= 0xd0)
        return VnOp::undefined;
    if (op >= 0xa0 && op < 0xc0)
        return VnOp::mediumDistance;
    if (op >= 0x70 && op < 0x80)
        return VnOp::undefined;
    if ((op & 7) == 7)
        return VnOp::largeDistance;
    if ((op & 7) == 6) {
        if (op >= 0x40)
            return VnOp::previousDistance;
        if (op == 0x06)
            return VnOp::endOfStream;
        if (op == 0x0e || op == 0x16)
            return VnOp::nop;
        return VnOp::undefined;
    }
    return VnOp::smallDistance;
}

constexpr auto vnOps = [] {
    std::array<VnOp, 256> table{};
    for (unsigned op = 0; op < 256; ++op)
        table[op] = classify(op);
    return table;
}();

// Input and output room past which decodeLzvn checks little more than distances. An opcode of
// the common kinds takes at most 16 bytes of input with its literals, which are read in one
// 16-byte chunk; it writes at most 37 bytes and spills up to 15 more.
constexpr std::size_t fastInput = 32;
constexpr std::size_t fastOutput = 64;

// `src` holds the block's `size` payload bytes; the input goes on readable up to `inputEnd`,
// which lets literal copies read in whole chunks when they are not near the end of it.
//
// Away from the ends of the block and of its output, the common opcodes go through handlers that
// check only what the opcode itself brings (its distance, a long match's length); each handler
// ends in its own jump to the next opcode's, which the processor predicts far better than one
// shared jump. Everything else, and everything near the ends, takes the fully checked path.
bool decodeLzvn(const Byte* src, std::size_t size, const Byte* inputEnd, Output& result) {
    // A local copy stays in registers: the byte stores into the output could otherwise alias it.
    Output out = result;
    const Byte* in = src;
    const Byte* const end = src + size;
    const Byte* const inFast = end - std::min(size, fastInput);
    std::size_t distance = 0; // none yet in this block; a match without one fails
    unsigned op = 0;
    std::size_t literals = 0, match = 0;

    // Indexed by VnOp.
    static const void* const fastHandlers[] = {&&smallDistance,
                                               &&mediumDistance,
                                               &&largeDistance,
                                               &&previousDistance,
                                               &&smallLiteral,
                                               &&checked /* largeLiteral */,
                                               &&smallMatch,
                                               &&largeMatch,
                                               &&checked /* nop */,
                                               &&checked /* endOfStream */,
                                               &&checked /* undefined */};
    static_assert(std::size(fastHandlers) == std::size_t(VnOp::undefined) + 1);

#define ZELK_LZVN_NEXT                                                                                       \
    if (in >= inFast || out.end - out.pos <= fastOutput)                                                     \
        goto checked;                                                                                        \
    op = in[0];                                                                                              \
    goto* fastHandlers[std::size_t(vnOps[op])]

next:
    ZELK_LZVN_NEXT;
smallDistance:
    literals = op >> 6;
    match = ((op >> 3) & 7) + 3;
    distance = (op & 7) << 8 | in[1];
    in += 2;
    goto literalsAndMatch;
mediumDistance:
    literals = (op >> 3) & 3;
    match = ((op & 7) << 2 | (load16(in + 1) & 3)) + 3;
    distance = load16(in + 1) >> 2;
    in += 3;
    goto literalsAndMatch;
largeDistance:
    literals = op >> 6;
    match = ((op >> 3) & 7) + 3;
    distance = load16(in + 1);
    in += 3;
    goto literalsAndMatch;
previousDistance:
    literals = op >> 6;
    match = ((op >> 3) & 7) + 3;
    in += 1;
    goto literalsAndMatch;
smallLiteral:
    literals = op & 15;
    copy16(out.data + out.pos, in + 1);
    out.pos += literals;
    in += 1 + literals;
    ZELK_LZVN_NEXT;
smallMatch:
    match = op & 15;
    in += 1;
    // A distance of zero (none yet) wraps around and fails as one past the output.
    if (distance - 1 >= out.pos)
        return false;
    copyMatch(out.data + out.pos, distance, match);
    out.pos += match;
    ZELK_LZVN_NEXT;
largeMatch:
    match = std::size_t{in[1]} + 16;
    in += 2;
    if (distance - 1 >= out.pos || match > out.end - out.pos)
        return false;
    copyMatch(out.data + out.pos, distance, match);
    out.pos += match;
    ZELK_LZVN_NEXT;
literalsAndMatch:
    copy16(out.data + out.pos, in);
    out.pos += literals;
    in += literals;
    if (distance - 1 >= out.pos)
        return false;
    copyMatch(out.data + out.pos, distance, match);
    out.pos += match;
    ZELK_LZVN_NEXT;
#undef ZELK_LZVN_NEXT

checked:
    if (in >= end)
        return false;
    op = in[0];
    literals = 0;
    match = 0;
    {
        const std::size_t left = std::size_t(end - in);
        switch (vnOps[op]) {
        case VnOp::smallDistance:
            if (left < 2)
                return false;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            distance = (op & 7) << 8 | in[1];
            in += 2;
            break;
        case VnOp::mediumDistance: {
            if (left < 3)
                return false;
            const unsigned tail = load16(in + 1);
            literals = (op >> 3) & 3;
            match = ((op & 7) << 2 | (tail & 3)) + 3;
            distance = tail >> 2;
            in += 3;
            break;
        }
        case VnOp::largeDistance:
            if (left < 3)
                return false;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            distance = load16(in + 1);
            in += 3;
            break;
        case VnOp::previousDistance:
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            in += 1;
            break;
        case VnOp::smallLiteral:
            literals = op & 15;
            in += 1;
            break;
        case VnOp::largeLiteral:
            if (left < 2)
                return false;
            literals = std::size_t{in[1]} + 16;
            in += 2;
            break;
        case VnOp::smallMatch:
            match = op & 15;
            in += 1;
            break;
        case VnOp::largeMatch:
            if (left < 2)
                return false;
            match = std::size_t{in[1]} + 16;
            in += 2;
            break;
        case VnOp::nop:
            in += 1;
            goto next;
        case VnOp::endOfStream:
            // The marker must be the last thing in the block, and the block must be complete.
            result.pos = out.pos;
            return left == 8 && out.pos == out.end;
        case VnOp::undefined:
            return false;
        }
    }
    if (literals != 0) {
        if (literals > std::size_t(end - in))
            return false;
        const bool roomToRead = std::size_t(inputEnd - in) >= literals + 16;
        if (!(roomToRead ? out.literalsWide(in, literals) : out.literalsExact(in, literals)))
            return false;
        in += literals;
    }
    // A distance of zero is never valid; out.match refuses it along with one past the output.
    if (match != 0 && !out.match(distance, match))
        return false;
    goto next;
}

// ---------------------------------------------------------------------------------------------
// LZFSE blocks: literals and (literal length, match length, distance) triples, each coded with
// finite-state entropy tables and read from a bit stream that runs backwards.

constexpr int lSymbols = 20, mSymbols = 20, dSymbols = 64, literalSymbols = 256;
constexpr int freqCount = lSymbols + mSymbols + dSymbols + literalSymbols;
constexpr int lStates = 64, mStates = 64, dStates = 256, literalStates = 1024;

constexpr Byte lExtraBits[lSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::int32_t lBase[lSymbols] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                          10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr Byte mExtraBits[mSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::int32_t mBase[mSymbols] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                          10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
// Distances come in groups of four symbols: group g has g extra bits and starts where the
// previous groups' ranges end.
constexpr auto dExtraBits = [] {
    std::array<Byte, dSymbols> bits{};
    for (int i = 0; i < dSymbols; ++i)
        bits[i] = Byte(i / 4);
    return bits;
}();
constexpr auto dBase = [] {
    std::array<std::int32_t, dSymbols> base{};
    for (int i = 0; i < dSymbols; ++i) {
        const int group = i / 4;
        base[i] = 4 * ((1 << group) - 1) + (i % 4) * (1 << group);
    }
    return base;
}();

struct Header {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayload = 0;
    std::uint32_t lmdPayload = 0;
    int literalBits = 0; // bits missing from the last byte of each payload, as 0..-7
    int lmdBits = 0;
    std::array<std::uint16_t, 4> literalState{};
    std::uint16_t lState = 0, mState = 0, dState = 0;
    std::array<std::uint16_t, freqCount> freq{}; // L, M, D, then literal frequencies
};

constexpr std::size_t v1HeaderSize = 772;
// The unpacked form's counts are held to the limits of the packed form, whose fields are 20 bits.
constexpr std::uint32_t literalCountLimit = 1u << 20;
constexpr std::size_t v2FixedSize = 32;

// The packed header stores each frequency with a prefix code of 2 to 14 bits, low bits first.
bool readPackedFrequencies(const Byte* p, const Byte* end, Header& h) {
    std::uint32_t accum = 0;
    int bits = 0;
    for (int i = 0; i < freqCount; ++i) {
        while (p < end && bits + 8 <= 32) {
            accum |= std::uint32_t(*p++) << bits;
            bits += 8;
        }
        int length = 0;
        std::uint32_t value = 0;
        if ((accum & 1) == 0) {
            length = 2;
            value = (accum >> 1) & 1;
        } else if ((accum & 3) == 1) {
            length = 3;
            value = 2 + ((accum >> 2) & 1);
        } else if ((accum & 7) == 3) {
            length = 5;
            value = 4 + ((accum >> 3) & 3);
        } else if ((accum & 15) == 7) {
            length = 8;
            value = 8 + ((accum >> 4) & 15);
        } else {
            length = 14;
            value = 24 + ((accum >> 4) & 0x3ff);
        }
        if (length > bits)
            return false;
        h.freq[i] = std::uint16_t(value);
        accum >>= length;
        bits -= length;
    }
    // The codes must fill the header exactly, up to the padding of the last byte.
    return p == end && bits < 8;
}

// Reads a block header; `consumed` becomes its size in bytes.
bool readHeader(std::uint32_t magic, const Byte* p, std::size_t left, Header& h, std::size_t& consumed) {
    if (magic == v1Magic) {
        if (left < v1HeaderSize)
            return false;
        h.rawBytes = load32(p + 4);
        const std::uint32_t payload = load32(p + 8);
        h.literalCount = load32(p + 12);
        h.matchCount = load32(p + 16);
        h.literalPayload = load32(p + 20);
        h.lmdPayload = load32(p + 24);
        h.literalBits = std::int32_t(load32(p + 28));
        for (int i = 0; i < 4; ++i)
            h.literalState[i] = load16(p + 32 + 2 * i);
        h.lmdBits = std::int32_t(load32(p + 40));
        h.lState = load16(p + 44);
        h.mState = load16(p + 46);
        h.dState = load16(p + 48);
        for (int i = 0; i < freqCount; ++i)
            h.freq[i] = load16(p + 50 + 2 * i);
        if (std::uint64_t{h.literalPayload} + h.lmdPayload != payload)
            return false;
        if (h.literalCount >= literalCountLimit || h.matchCount >= literalCountLimit)
            return false;
        if (h.literalBits < -7 || h.literalBits > 0 || h.lmdBits < -7 || h.lmdBits > 0)
            return false;
        consumed = v1HeaderSize;
        return true;
    }
    if (left < v2FixedSize)
        return false;
    h.rawBytes = load32(p + 4);
    const std::uint64_t f0 = load64(p + 8), f1 = load64(p + 16), f2 = load64(p + 24);
    auto field = [](std::uint64_t word, int offset, int width) {
        return std::uint32_t((word >> offset) & ((std::uint64_t{1} << width) - 1));
    };
    h.literalCount = field(f0, 0, 20);
    h.literalPayload = field(f0, 20, 20);
    h.matchCount = field(f0, 40, 20);
    h.literalBits = int(field(f0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        h.literalState[i] = std::uint16_t(field(f1, 10 * i, 10));
    h.lmdPayload = field(f1, 40, 20);
    h.lmdBits = int(field(f1, 60, 3)) - 7;
    const std::uint32_t headerSize = field(f2, 0, 32);
    h.lState = std::uint16_t(field(f2, 32, 10));
    h.mState = std::uint16_t(field(f2, 42, 10));
    h.dState = std::uint16_t(field(f2, 52, 10));
    if (headerSize < v2FixedSize || headerSize > left)
        return false;
    if (!readPackedFrequencies(p + v2FixedSize, p + headerSize, h))
        return false;
    consumed = headerSize;
    return true;
}

// Bits are taken from the end of a payload towards its start; the first bits to read are the
// high bits of the last bytes. `count_` bits at the bottom of `accum_` are still unread (the
// bits above them are stale). Refills always bring `count_` to 56 or more, and a round of the
// decoder (four literals, or one L, M, D triple) reads at most 56 bits, so a read never needs a
// check of its own. Near the start of the payload a refill shifts in zero bits that stand for
// bits that are not there; valid() turns false once one of them has been read.
class BackwardBits {
public:
    // `missingBits` (0..-7) says how many high bits of the final byte are padding. A payload
    // starts with up to 8 bytes (7 when no bit is missing); a shorter one starts with all of
    // its bytes, and an empty one only when no bit is missing.
    bool start(const Byte* begin, const Byte* end, int missingBits) {
        begin_ = begin;
        std::size_t bytes = missingBits == 0 ? 7 : 8;
        bytes = std::min(bytes, std::size_t(end - begin));
        next_ = end - bytes;
        accum_ = loadLE(next_, int(bytes));
        count_ = 8 * int(bytes) + missingBits;
        phantom_ = 0;
        return count_ >= 0 && (accum_ >> count_) == 0;
    }

    void refill() {
        const int bytes = (63 - count_) >> 3;
        if (next_ - begin_ >= 8) {
            // The `bytes` bytes just below next_, from one load of the eight below it.
            accum_ = (accum_ << (8 * bytes)) | (load64(next_ - 8) >> 8 >> (56 - 8 * bytes));
            next_ -= bytes;
        } else {
            const int real = int(std::min<std::ptrdiff_t>(bytes, next_ - begin_));
            next_ -= real;
            accum_ = (accum_ << (8 * bytes)) | (loadLE(next_, real) << (8 * (bytes - real)));
            phantom_ += 8 * (bytes - real);
        }
        count_ += 8 * bytes;
    }

    std::uint32_t take(int bits) {
        count_ -= bits;
        return std::uint32_t((accum_ >> count_) & ((std::uint64_t{1} << bits) - 1));
    }
    // The same, with the mask of `bits` low bits given.
    std::uint32_t take(int bits, std::uint32_t mask) {
        count_ -= bits;
        return std::uint32_t(accum_ >> count_) & mask;
    }

    // False once a read has gone past the start of the payload. The zero bits read instead keep
    // every state in range (see buildStates), so checking once at the end is enough.
    bool valid() const { return count_ >= phantom_; }

private:
    const Byte* begin_ = nullptr;
    const Byte* next_ = nullptr;
    std::uint64_t accum_ = 0;
    int count_ = 0;
    int phantom_ = 0; // zero bits at the bottom of accum_ that stand for missing input
};

// Symbol s with frequency f owns f consecutive states. Each state reads k or k-1 bits to choose
// the next state, where k is the smallest shift with f << k >= the table size. Whatever bits are
// read, the next state stays below the table size.
struct LiteralEntry {
    Byte symbol = 0;
    Byte bits = 0;
    std::uint16_t delta = 0;
    std::uint32_t mask = 0; // (1 << bits) - 1, kept to spare the decoder computing it
};

struct ValueEntry {
    Byte totalBits = 0; // state bits followed by the value's extra bits
    Byte extraBits = 0;
    std::uint16_t delta = 0;
    std::int32_t base = 0;
};

int floorLog2(unsigned v) {
    return 31 - __builtin_clz(v);
}

// The bits and next-state delta of the `j`th of the `f` states of a symbol.
struct StateStep {
    int bits = 0;
    int delta = 0;
};
StateStep stateStep(int states, int f, int j) {
    const int k = floorLog2(unsigned(states)) - floorLog2(unsigned(f));
    const int wide = ((2 * states) >> k) - f; // states that read k bits; the rest read k - 1
    if (j < wide)
        return {k, ((f + j) << k) - states};
    return {k - 1, (j - wide) << (k - 1)};
}

template <class Emit> bool buildStates(int states, const std::uint16_t* freq, int symbols, Emit emit) {
    int next = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f > states - next)
            return false;
        for (int j = 0; j < f; ++j) {
            const StateStep step = stateStep(states, f, j);
            emit(next++, s, step.bits, step.delta);
        }
    }
    // A table that is not full leaves zeroed entries, which are harmless.
    return true;
}

using LiteralTable = std::array<LiteralEntry, literalStates>;

LiteralEntry literalEntry(int symbol, int bits, int delta) {
    return {Byte(symbol), Byte(bits), std::uint16_t(delta), (1u << bits) - 1};
}

bool buildLiteralTable(const std::uint16_t* freq, LiteralTable& table) {
    table.fill({});
    return buildStates(literalStates, freq, literalSymbols, [&](int i, int symbol, int bits, int delta) {
        table[i] = literalEntry(symbol, bits, delta);
    });
}

// A block of a few literals visits a few states: each is looked up among the symbols' first
// states rather than filling a table of all 1024. Gives the same entries as buildLiteralTable.
class LiteralStates {
public:
    // False where buildLiteralTable would fail.
    bool start(const std::uint16_t* freq) {
        freq_ = freq;
        int next = 0;
        for (int s = 0; s < literalSymbols; ++s) {
            first_[s] = std::uint16_t(next);
            if (freq[s] > literalStates - next)
                return false;
            next += freq[s];
        }
        first_[literalSymbols] = std::uint16_t(next);
        return true;
    }

    LiteralEntry operator[](std::uint32_t state) const {
        if (state >= first_[literalSymbols])
            return {}; // past the last symbol's states: a zeroed entry, as in the table
        // The last symbol whose first state is not above `state` has states, so owns it.
        const auto* owner = std::upper_bound(first_.begin(), first_.end() - 1, state) - 1;
        const int symbol = int(owner - first_.begin());
        const StateStep step = stateStep(literalStates, freq_[symbol], int(state - *owner));
        return literalEntry(symbol, step.bits, step.delta);
    }

private:
    const std::uint16_t* freq_ = nullptr;
    std::array<std::uint16_t, literalSymbols + 1> first_{};
};

// Up to this many literals are decoded through LiteralStates.
constexpr std::uint32_t fewLiterals = 64;

template <std::size_t N>
bool buildValueTable(const std::uint16_t* freq, int symbols, const Byte* extraBits, const std::int32_t* base,
                     std::array<ValueEntry, N>& table) {
    table.fill({});
    return buildStates(int(N), freq, symbols, [&](int i, int symbol, int bits, int delta) {
        table[i] = {Byte(bits + extraBits[symbol]), extraBits[symbol], std::uint16_t(delta), base[symbol]};
    });
}

template <std::size_t N>
std::uint32_t decodeValue(const std::array<ValueEntry, N>& table, std::uint32_t& state, BackwardBits& in) {
    const ValueEntry& e = table[state];
    const std::uint32_t bits = in.take(e.totalBits);
    state = e.delta + (bits >> e.extraBits);
    return std::uint32_t(e.base) + (bits & ((1u << e.extraBits) - 1));
}

// The literal table is kept apart (LiteralTable): only blocks of many literals build it.
struct Tables {
    std::array<ValueEntry, lStates> l;
    std::array<ValueEntry, mStates> m;
    std::array<ValueEntry, dStates> d;
};

// The two hot loops are kept out of line: on their own they keep their states in registers.

// Literals are decoded four at a time, with four interleaved states, into `literals`, which has
// room for the count rounded up to 4.
// `table` maps a state to its LiteralEntry.
template <class Table>
[[gnu::noinline]] bool decodeLiterals(const Header& h, const Table& table, const Byte* payload,
                                      Byte* literals) {
    BackwardBits in;
    if (!in.start(payload, payload + h.literalPayload, h.literalBits))
        return false;
    std::uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2],
                  s3 = h.literalState[3];
    const std::size_t padded = (std::size_t{h.literalCount} + 3) & ~std::size_t{3};
    for (std::size_t i = 0; i < padded; i += 4) {
        in.refill();
        const LiteralEntry e0 = table[s0], e1 = table[s1], e2 = table[s2], e3 = table[s3];
        literals[i] = e0.symbol;
        literals[i + 1] = e1.symbol;
        literals[i + 2] = e2.symbol;
        literals[i + 3] = e3.symbol;
        s0 = e0.delta + in.take(e0.bits, e0.mask);
        s1 = e1.delta + in.take(e1.bits, e1.mask);
        s2 = e2.delta + in.take(e2.bits, e2.mask);
        s3 = e3.delta + in.take(e3.bits, e3.mask);
    }
    return in.valid();
}

// Runs the L, M, D triples: literals from `literals` (with spareBytes past the last one), then a
// match.
[[gnu::noinline]] bool decodeTriples(const Header& h, const Tables& t, const Byte* payload,
                                     const Byte* literals, Output& result) {
    // Locals stay in registers: the byte stores into the output could otherwise alias them.
    Output out = result;
    const std::size_t literalCount = h.literalCount, matchCount = h.matchCount;
    const Byte* lmd = payload + h.literalPayload;
    BackwardBits in;
    if (!in.start(lmd, lmd + h.lmdPayload, h.lmdBits))
        return false;
    std::uint32_t lState = h.lState, mState = h.mState, dState = h.dState;
    std::size_t used = 0;
    std::size_t distance = 0; // a distance of zero repeats the previous one
    for (std::size_t n = 0; n < matchCount; ++n) {
        in.refill();
        const std::uint32_t l = decodeValue(t.l, lState, in);
        const std::uint32_t m = decodeValue(t.m, mState, in);
        const std::uint32_t d = decodeValue(t.d, dState, in);
        if (d != 0)
            distance = d;
        if (l > literalCount - used || !out.literalsWide(literals + used, l))
            return false;
        used += l;
        if (m != 0 && !out.match(distance, m))
            return false;
    }
    result.pos = out.pos;
    return in.valid() && out.pos == out.end && literalCount - used < 4;
}

// `literals` has room for the block's literal count rounded up to 4, plus spareBytes.
bool decodeLzfse(const Header& h, const Byte* payload, Byte* literals, Output& out) {
    for (auto s : h.literalState)
        if (s >= literalStates)
            return false;
    if (h.lState >= lStates || h.mState >= mStates || h.dState >= dStates)
        return false;
    // Every literal lands in the output once; the count may be padded up to a multiple of four.
    if (h.literalCount > std::uint64_t{h.rawBytes} + 3)
        return false;

    Tables t;
    const std::uint16_t* freq = h.freq.data();
    if (!buildValueTable(freq, lSymbols, lExtraBits, lBase, t.l) ||
        !buildValueTable(freq + lSymbols, mSymbols, mExtraBits, mBase, t.m) ||
        !buildValueTable(freq + lSymbols + mSymbols, dSymbols, dExtraBits.data(), dBase.data(), t.d))
        return false;
    const std::uint16_t* literalFreq = freq + lSymbols + mSymbols + dSymbols;
    bool literalsDecoded = false;
    if (h.literalCount <= fewLiterals) {
        LiteralStates states;
        literalsDecoded = states.start(literalFreq) && decodeLiterals(h, states, payload, literals);
    } else {
        LiteralTable table;
        literalsDecoded =
            buildLiteralTable(literalFreq, table) && decodeLiterals(h, table, payload, literals);
    }
    return literalsDecoded && decodeTriples(h, t, payload, literals, out);
}

// ---------------------------------------------------------------------------------------------
// The chain of blocks.

struct Block {
    std::uint32_t magic = 0;
    std::size_t size = 0; // header and payload
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0; // LZFSE blocks only
};

// Reads just enough of the block at `p` to know its length and decoded size. False when it is
// not a block or runs past the input; the rest of the header is checked when it is decoded.
bool measureBlock(const Byte* p, std::size_t left, Block& b) {
    if (left < 8)
        return false;
    b.magic = load32(p);
    b.rawBytes = load32(p + 4);
    std::uint64_t size = 0;
    switch (b.magic) {
    case rawMagic:
        size = 8 + std::uint64_t{b.rawBytes};
        break;
    case lzvnMagic:
        if (left < 12)
            return false;
        size = 12 + std::uint64_t{load32(p + 8)};
        break;
    case v1Magic:
        if (left < v1HeaderSize)
            return false;
        b.literalCount = load32(p + 12);
        size = v1HeaderSize + std::uint64_t{load32(p + 20)} + load32(p + 24);
        break;
    case v2Magic: {
        if (left < v2FixedSize)
            return false;
        const std::uint64_t f0 = load64(p + 8), f1 = load64(p + 16), f2 = load64(p + 24);
        const std::uint32_t headerSize = std::uint32_t(f2);
        if (headerSize < v2FixedSize)
            return false;
        b.literalCount = std::uint32_t(f0 & 0xfffff);
        size = std::uint64_t{headerSize} + ((f0 >> 20) & 0xfffff) + ((f1 >> 40) & 0xfffff);
        break;
    }
    default:
        return false;
    }
    if (size > left)
        return false;
    // The literal buffer is sized from the counts before any header is read in full, so the
    // limits decodeLzfse applies are applied here already.
    if (b.literalCount >= literalCountLimit || b.literalCount > std::uint64_t{b.rawBytes} + 3)
        return false;
    b.size = std::size_t(size);
    return true;
}

// Leaves `decoded` holding the stream's bytes, or anything on failure.
bool decodeStream(std::string_view compressed, std::string& decoded, std::size_t maxDecodedBytes) {
    const auto* const begin = reinterpret_cast<const Byte*>(compressed.data());
    const Byte* const inputEnd = begin + compressed.size();
    auto isEnd = [&](const Byte* p) { return inputEnd - p >= 4 && load32(p) == endMagic; };

    // First pass: the blocks must tile the input up to the end marker, which must be its last
    // four bytes, and their sizes must add up to no more than the cap.
    std::size_t total = 0;
    std::size_t literalRoom = 0;
    const Byte* p = begin;
    while (!isEnd(p)) {
        Block block;
        if (!measureBlock(p, std::size_t(inputEnd - p), block) || block.rawBytes > maxDecodedBytes - total)
            return false;
        total += block.rawBytes;
        if (block.magic == v1Magic || block.magic == v2Magic)
            literalRoom =
                std::max(literalRoom, ((std::size_t{block.literalCount} + 3) & ~std::size_t{3}) + spareBytes);
        p += block.size;
    }
    if (inputEnd - p != 4)
        return false;

    // Second pass. A std::string cannot grow without filling the new part (C++23 has
    // resize_and_overwrite), but what the string already holds is simply written over: a string
    // reused from an earlier call of about the same size is hardly filled at all.
    decoded.resize(total + spareBytes);
    std::unique_ptr<Byte[]> literals;
    if (literalRoom != 0)
        literals = std::make_unique_for_overwrite<Byte[]>(literalRoom);
    Output out{reinterpret_cast<Byte*>(decoded.data()), 0, 0};
    for (p = begin; !isEnd(p);) {
        Block block;
        const std::size_t left = std::size_t(inputEnd - p);
        measureBlock(p, left, block); // succeeded in the first pass
        out.end = out.pos + block.rawBytes;
        bool decodedBlock = false;
        if (block.magic == rawMagic) {
            decodedBlock = out.literalsExact(p + 8, block.rawBytes);
        } else if (block.magic == lzvnMagic) {
            decodedBlock = decodeLzvn(p + 12, block.size - 12, inputEnd, out);
        } else {
            Header header;
            std::size_t headerSize = 0;
            decodedBlock = readHeader(block.magic, p, left, header, headerSize) &&
                           decodeLzfse(header, p + headerSize, literals.get(), out);
        }
        if (!decodedBlock)
            return false;
        p += block.size;
    }
    decoded.resize(total);
    return true;
}

} // namespace

bool decompress(std::string_view compressed, std::string& decoded, std::size_t maxDecodedBytes) {
    if (decodeStream(compressed, decoded, maxDecodedBytes))
        return true;
    decoded.clear();
    return false;
}

std::optional<std::string> decompress(std::string_view compressed, std::size_t maxDecodedBytes) {
    std::string decoded;
    if (!decompress(compressed, decoded, maxDecodedBytes))
        return std::nullopt;
    return decoded;
}

} // namespace zelk::lzfse
