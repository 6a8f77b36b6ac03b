#include "ZelkKit/Localization/ZelkLZFSE.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// A stream is a chain of blocks, each opened by a four-byte magic, and closed by "bvx$". Blocks
// are decoded straight into the output string; a match may reach back into earlier blocks. The
// input is outside data (catalog files anyone can drop into a folder), so every count, state and
// distance it carries is checked before it is used, and any failure discards the whole output.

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

std::uint64_t loadLE(const Byte* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}
std::uint32_t load32(const Byte* p) {
    return std::uint32_t(loadLE(p, 4));
}
std::uint16_t load16(const Byte* p) {
    return std::uint16_t(loadLE(p, 2));
}

// The decoded bytes so far. `end` is where the current block must stop.
struct Output {
    Byte* data = nullptr;
    std::size_t pos = 0;
    std::size_t end = 0;

    bool copyLiterals(const Byte* src, std::size_t count) {
        if (count > end - pos)
            return false;
        if (count)
            std::memcpy(data + pos, src, count);
        pos += count;
        return true;
    }

    // Copies `length` bytes from `distance` back. Overlapping copies repeat the recent bytes,
    // so those go byte by byte.
    bool copyMatch(std::size_t distance, std::size_t length) {
        if (length == 0)
            return true;
        if (distance == 0 || distance > pos || length > end - pos)
            return false;
        Byte* dst = data + pos;
        const Byte* from = dst - distance;
        if (distance >= length) {
            std::memcpy(dst, from, length);
        } else {
            for (std::size_t i = 0; i < length; ++i)
                dst[i] = from[i];
        }
        pos += length;
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// LZVN blocks: a byte-oriented opcode stream.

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

bool decodeLzvn(const Byte* src, std::size_t size, Output& out) {
    std::size_t in = 0;
    std::size_t distance = 0; // none yet in this block
    for (;;) {
        if (in >= size)
            return false;
        const unsigned op = src[in];
        const std::size_t left = size - in;
        std::size_t opLength = 1, literals = 0, match = 0;
        switch (vnOps[op]) {
        case VnOp::smallDistance:
            if (left < 2)
                return false;
            opLength = 2;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            distance = (op & 7) << 8 | src[in + 1];
            if (distance == 0)
                return false;
            break;
        case VnOp::mediumDistance: {
            if (left < 3)
                return false;
            opLength = 3;
            const unsigned tail = load16(src + in + 1);
            literals = (op >> 3) & 3;
            match = ((op & 7) << 2 | (tail & 3)) + 3;
            distance = tail >> 2;
            if (distance == 0)
                return false;
            break;
        }
        case VnOp::largeDistance:
            if (left < 3)
                return false;
            opLength = 3;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            distance = load16(src + in + 1);
            if (distance == 0)
                return false;
            break;
        case VnOp::previousDistance:
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            break;
        case VnOp::smallLiteral:
            literals = op & 15;
            break;
        case VnOp::largeLiteral:
            if (left < 2)
                return false;
            opLength = 2;
            literals = std::size_t{src[in + 1]} + 16;
            break;
        case VnOp::smallMatch:
            match = op & 15;
            break;
        case VnOp::largeMatch:
            if (left < 2)
                return false;
            opLength = 2;
            match = std::size_t{src[in + 1]} + 16;
            break;
        case VnOp::nop:
            break;
        case VnOp::endOfStream:
            // The marker must be the last thing in the block, and the block must be complete.
            return left == 8 && out.pos == out.end;
        case VnOp::undefined:
            return false;
        }
        in += opLength;
        if (literals > size - in)
            return false;
        if (!out.copyLiterals(src + in, literals))
            return false;
        in += literals;
        if (!out.copyMatch(distance, match))
            return false;
    }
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
        // The same limits as the packed form, whose fields are 20 bits wide.
        constexpr std::uint32_t fieldLimit = 1u << 20;
        if (std::uint64_t{h.literalPayload} + h.lmdPayload != payload)
            return false;
        if (h.literalCount >= fieldLimit || h.matchCount >= fieldLimit)
            return false;
        if (h.literalBits < -7 || h.literalBits > 0 || h.lmdBits < -7 || h.lmdBits > 0)
            return false;
        consumed = v1HeaderSize;
        return true;
    }
    if (left < v2FixedSize)
        return false;
    h.rawBytes = load32(p + 4);
    const std::uint64_t f0 = loadLE(p + 8, 8), f1 = loadLE(p + 16, 8), f2 = loadLE(p + 24, 8);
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
// high bits of the last bytes.
class BackwardBits {
public:
    // `missingBits` (0..-7) says how many high bits of the final byte are padding.
    bool start(const Byte* begin, const Byte* end, int missingBits) {
        begin_ = begin;
        const int bytes = missingBits == 0 ? 7 : 8;
        if (end - begin < bytes)
            return false;
        next_ = end - bytes;
        accum_ = loadLE(next_, bytes);
        count_ = 8 * bytes + missingBits;
        return (accum_ >> count_) == 0;
    }

    // Tops the accumulator up towards 56 bits or more, a whole number of bytes at a time. Near
    // the start of the payload fewer bytes are left than a refill would like; that is only an
    // error if the decoder then asks for bits that are not there. Returns false once it has.
    bool refill() {
        int bytes = (63 - count_) >> 3;
        if (next_ - begin_ < bytes)
            bytes = int(next_ - begin_);
        next_ -= bytes;
        accum_ = (accum_ << (8 * bytes)) | loadLE(next_, bytes);
        count_ += 8 * bytes;
        return !exhausted_;
    }

    // At most 56 bits between refills; the tables never ask for more.
    std::uint32_t take(int bits) {
        if (bits > count_) {
            exhausted_ = true;
            return 0;
        }
        count_ -= bits;
        const std::uint64_t value = accum_ >> count_;
        accum_ &= (std::uint64_t{1} << count_) - 1;
        return std::uint32_t(value);
    }

    bool exhausted() const { return exhausted_; }

private:
    const Byte* begin_ = nullptr;
    const Byte* next_ = nullptr;
    std::uint64_t accum_ = 0;
    int count_ = 0;
    bool exhausted_ = false;
};

// Symbol s with frequency f owns f consecutive states. Each state reads k or k-1 bits to choose
// the next state, where k is the smallest shift with f << k >= the table size.
struct LiteralEntry {
    Byte symbol = 0;
    Byte bits = 0;
    std::uint16_t delta = 0;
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

template <class Emit> bool buildStates(int states, const std::uint16_t* freq, int symbols, Emit emit) {
    const int stateLog = floorLog2(unsigned(states));
    int next = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0)
            continue;
        if (f > states - next)
            return false;
        const int k = stateLog - floorLog2(unsigned(f));
        const int wide = ((2 * states) >> k) - f; // states that read k bits; the rest read k - 1
        for (int j = 0; j < f; ++j) {
            if (j < wide)
                emit(next++, s, k, ((f + j) << k) - states);
            else
                emit(next++, s, k - 1, (j - wide) << (k - 1));
        }
    }
    // A table that is not full leaves zeroed entries, which are harmless.
    return true;
}

bool buildLiteralTable(const std::uint16_t* freq, std::array<LiteralEntry, literalStates>& table) {
    table.fill({});
    return buildStates(literalStates, freq, literalSymbols, [&](int i, int symbol, int bits, int delta) {
        table[i] = {Byte(symbol), Byte(bits), std::uint16_t(delta)};
    });
}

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

struct Tables {
    std::array<LiteralEntry, literalStates> literal;
    std::array<ValueEntry, lStates> l;
    std::array<ValueEntry, mStates> m;
    std::array<ValueEntry, dStates> d;
};

bool decodeLzfse(const Header& h, const Byte* payload, Output& out) {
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
        !buildValueTable(freq + lSymbols + mSymbols, dSymbols, dExtraBits.data(), dBase.data(), t.d) ||
        !buildLiteralTable(freq + lSymbols + mSymbols + dSymbols, t.literal))
        return false;

    // Literals are decoded four at a time, with four interleaved states.
    std::vector<Byte> literals((std::size_t{h.literalCount} + 3) & ~std::size_t{3});
    {
        BackwardBits in;
        if (!in.start(payload, payload + h.literalPayload, h.literalBits))
            return false;
        std::uint32_t state[4] = {h.literalState[0], h.literalState[1], h.literalState[2], h.literalState[3]};
        for (std::size_t i = 0; i < literals.size(); i += 4) {
            if (!in.refill())
                return false;
            for (int k = 0; k < 4; ++k) {
                const LiteralEntry& e = t.literal[state[k]];
                literals[i + k] = e.symbol;
                state[k] = e.delta + in.take(e.bits);
            }
        }
        if (in.exhausted())
            return false;
    }

    const Byte* lmd = payload + h.literalPayload;
    BackwardBits in;
    if (!in.start(lmd, lmd + h.lmdPayload, h.lmdBits))
        return false;
    std::uint32_t lState = h.lState, mState = h.mState, dState = h.dState;
    std::size_t used = 0;
    std::size_t distance = 0; // a distance of zero repeats the previous one
    for (std::uint32_t n = 0; n < h.matchCount; ++n) {
        // Values read past the end of the bits are zero and keep every state in range; the
        // refill at the top of the next round, or the check below, rejects the block.
        if (!in.refill())
            return false;
        const std::uint32_t l = decodeValue(t.l, lState, in);
        const std::uint32_t m = decodeValue(t.m, mState, in);
        const std::uint32_t d = decodeValue(t.d, dState, in);
        if (d != 0)
            distance = d;
        if (l > h.literalCount - used)
            return false;
        if (!out.copyLiterals(literals.data() + used, l))
            return false;
        used += l;
        if (!out.copyMatch(distance, m))
            return false;
    }
    return !in.exhausted() && out.pos == out.end && h.literalCount - used < 4;
}

} // namespace

std::optional<std::string> decompress(std::string_view compressed, std::size_t maxDecodedBytes) {
    const auto* p = reinterpret_cast<const Byte*>(compressed.data());
    std::size_t left = compressed.size();
    std::string decoded;
    Output out;

    // Makes room for a block of `rawBytes` bytes, within the cap.
    auto beginBlock = [&](std::uint32_t rawBytes) {
        if (rawBytes > maxDecodedBytes - decoded.size())
            return false;
        out.pos = decoded.size();
        decoded.resize(decoded.size() + rawBytes);
        out.data = reinterpret_cast<Byte*>(decoded.data());
        out.end = decoded.size();
        return true;
    };

    for (;;) {
        if (left < 4)
            return std::nullopt;
        const std::uint32_t magic = load32(p);
        if (magic == endMagic) {
            // Anything after the end marker means the stream is not what it claims to be.
            if (left != 4)
                return std::nullopt;
            return decoded;
        }
        if (magic == rawMagic) {
            if (left < 8)
                return std::nullopt;
            const std::uint32_t rawBytes = load32(p + 4);
            if (rawBytes > left - 8 || !beginBlock(rawBytes))
                return std::nullopt;
            out.copyLiterals(p + 8, rawBytes);
            p += 8 + std::size_t{rawBytes};
            left -= 8 + std::size_t{rawBytes};
        } else if (magic == lzvnMagic) {
            if (left < 12)
                return std::nullopt;
            const std::uint32_t rawBytes = load32(p + 4);
            const std::uint32_t payload = load32(p + 8);
            if (payload > left - 12 || !beginBlock(rawBytes))
                return std::nullopt;
            if (!decodeLzvn(p + 12, payload, out))
                return std::nullopt;
            p += 12 + std::size_t{payload};
            left -= 12 + std::size_t{payload};
        } else if (magic == v1Magic || magic == v2Magic) {
            Header header;
            std::size_t headerSize = 0;
            if (!readHeader(magic, p, left, header, headerSize))
                return std::nullopt;
            const std::size_t payload = std::size_t{header.literalPayload} + header.lmdPayload;
            if (payload > left - headerSize || !beginBlock(header.rawBytes))
                return std::nullopt;
            if (!decodeLzfse(header, p + headerSize, out))
                return std::nullopt;
            p += headerSize + payload;
            left -= headerSize + payload;
        } else {
            return std::nullopt;
        }
    }
}

} // namespace zelk::lzfse
