#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Localization/ZelkLZFSE.hpp"

namespace {

using zelk::lzfse::decompress;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Fixture {
    std::string name;
    std::string compressed;
    std::string plain;
};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> list;
        const auto folder = zelk::test::fixturesFolder() / "lzfse";
        for (const char* name : {"fr-tiny", "de", "fr-medium", "fr-large", "random", "short-literals",
                                 "catalog-big", "repeats"}) {
            const std::string base = std::string(name) + ".json";
            list.push_back({name, readFile(folder / (base + ".lzfse")), readFile(folder / base)});
        }
        return list;
    }();
    return all;
}

const Fixture& fixture(const std::string& name) {
    for (const auto& f : fixtures())
        if (f.name == name)
            return f;
    throw std::runtime_error("no fixture " + name);
}

std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values)
        out.push_back(char(v));
    return out;
}

std::string le32(std::uint32_t v) {
    return bytes({v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >> 24});
}

const std::string endMarker = "bvx$";
const std::string lzvnEnd = bytes({0x06, 0, 0, 0, 0, 0, 0, 0});

std::string lzvnBlock(std::uint32_t rawBytes, const std::string& payload) {
    return "bvxn" + le32(rawBytes) + le32(std::uint32_t(payload.size())) + payload;
}

std::string rawBlock(const std::string& data) {
    return "bvx-" + le32(std::uint32_t(data.size())) + data;
}

TEST(ZelkLZFSETests, DecodesEveryFixtureByteForByte) {
    for (const auto& f : fixtures()) {
        const auto decoded = decompress(f.compressed);
        ASSERT_TRUE(decoded) << f.name;
        EXPECT_TRUE(*decoded == f.plain)
            << f.name << ": " << decoded->size() << " bytes, expected " << f.plain.size();
    }
}

TEST(ZelkLZFSETests, HandBuiltStreams) {
    struct Case {
        const char* what;
        std::string stream;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"empty stream", endMarker, std::string()},
        {"nothing at all", "", std::nullopt},
        {"two raw blocks", rawBlock("ab") + rawBlock("") + rawBlock("c") + endMarker, "abc"},
        // literal 'a', then a match of 10 at distance 1 that overlaps itself
        {"overlapping match", lzvnBlock(11, bytes({0xe1, 'a', 0x38, 0x01}) + lzvnEnd) + endMarker,
         std::string(11, 'a')},
        // four literals; medium distance: 1 literal 'x', match 4 at distance 5; previous distance:
        // 1 literal 'y', match 3
        {"medium and previous distance",
         lzvnBlock(13, bytes({0xe4, 'a', 'b', 'c', 'd', 0xa8, 0x15, 0x00, 'x', 0x46, 'y'}) + lzvnEnd) +
             endMarker,
         "abcdxabcdyabc"},
        // 16 literals; large distance: match 3 at distance 16; large match: 17 more at that distance
        {"large literal, distance and match",
         lzvnBlock(36, bytes({0xe0, 0x00}) + "0123456789abcdef" + bytes({0x07, 0x10, 0x00, 0xf0, 0x01}) +
                           lzvnEnd) +
             endMarker,
         "0123456789abcdef0123456789abcdef0123"},
        // a match may reach back into an earlier block's output
        {"match into previous block",
         rawBlock("abc") + lzvnBlock(3, bytes({0x07, 0x03, 0x00}) + lzvnEnd) + endMarker, "abcabc"},
        {"distance beyond the output", lzvnBlock(4, bytes({0xe1, 'a', 0x00, 0x02}) + lzvnEnd) + endMarker,
         std::nullopt},
        {"distance zero", lzvnBlock(4, bytes({0xe1, 'a', 0x00, 0x00}) + lzvnEnd) + endMarker, std::nullopt},
        {"repeat with no distance yet", lzvnBlock(2, bytes({0xe1, 'a', 0xf1}) + lzvnEnd) + endMarker,
         std::nullopt},
        {"undefined opcode", lzvnBlock(1, bytes({0xe1, 'a', 0x70}) + lzvnEnd) + endMarker, std::nullopt},
        {"block shorter than declared", lzvnBlock(2, bytes({0xe1, 'a'}) + lzvnEnd) + endMarker, std::nullopt},
        {"block longer than declared", lzvnBlock(1, bytes({0xe2, 'a', 'b'}) + lzvnEnd) + endMarker,
         std::nullopt},
        {"bytes after the block's end opcode", lzvnBlock(1, bytes({0xe1, 'a'}) + lzvnEnd + "z") + endMarker,
         std::nullopt},
        {"literals past the payload", lzvnBlock(3, bytes({0xe3, 'a'})) + endMarker, std::nullopt},
        {"raw block longer than the input", "bvx-" + le32(100) + "abc" + endMarker, std::nullopt},
        {"bytes after the end marker", rawBlock("a") + endMarker + "x", std::nullopt},
        {"no end marker", rawBlock("a"), std::nullopt},
        {"unknown block", "bvx3" + le32(0) + endMarker, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decompress(c.stream), c.expected) << c.what;
}

TEST(ZelkLZFSETests, OpcodesFarFromTheBlockEnds) {
    // The opcodes under test come after 64 literals and before 80 more, so neither the input nor
    // the output is close to its end when they are decoded. The literals repeat no shorter period
    // than their length, so a match from the wrong distance shows.
    std::string head, tail;
    for (unsigned i = 0; i < 64; ++i)
        head.push_back(char('!' + (i * 7) % 90));
    for (unsigned i = 0; i < 80; ++i)
        tail.push_back(char('#' + (i * 11) % 89));
    auto stream = [&](const std::string& ops, std::size_t opsOutput) {
        const std::string payload = bytes({0xe0, 64 - 16}) + head + ops + bytes({0xe0, 80 - 16}) + tail;
        return lzvnBlock(std::uint32_t(64 + opsOutput + 80), payload + lzvnEnd) + endMarker;
    };
    auto expected = [&](const std::string& opsOutput) { return head + opsOutput + tail; };
    struct Case {
        const char* what;
        std::string ops;
        std::optional<std::string> opsOutput; // nullopt: the stream must be refused
        std::size_t declared = 0;             // output the block declares for the opcodes, when refused
    };
    const Case cases[] = {
        // large distance: no literals, 3 bytes from 64 back, which is the start of the output
        {"match from the first byte", bytes({0x07, 64, 0}), head.substr(0, 3)},
        {"match from before the first byte", bytes({0x07, 65, 0}), std::nullopt, 3},
        // small distance: 2 literals, 4 bytes from 9 back
        {"small distance", bytes({0x88, 9, 'p', 'q'}), "pq" + head.substr(57, 4)},
        {"small distance of zero", bytes({0x00, 0}), std::nullopt, 3},
        // medium distance: 1 literal, 4 bytes from 5 back
        {"medium distance", bytes({0xa8, 0x15, 0x00, 'x'}), "x" + head.substr(60, 4)},
        // 3 from 64 back, then 1 literal and 3 more from 64 back
        {"previous distance", bytes({0x07, 64, 0, 0x46, 'y'}), head.substr(0, 3) + "y" + head.substr(4, 3)},
        {"previous distance when there is none", bytes({0x46, 'y'}), std::nullopt, 4},
        // 3 from 64 back, then 5 and 17 more from there
        {"short and long repeats", bytes({0x07, 64, 0, 0xf5, 0xf0, 1}), head.substr(0, 25)},
        {"short repeat when there is none", bytes({0xf1}), std::nullopt, 1},
        {"long repeat when there is none", bytes({0xf0, 0}), std::nullopt, 16},
        {"long repeat past the block's output", bytes({0x07, 64, 0, 0xf0, 200}), std::nullopt, 100},
        {"short literals", bytes({0xe3, 'a', 'b', 'c'}), "abc"},
        {"no-operation", bytes({0x0e, 0x16}), ""},
        {"undefined opcode", bytes({0x70}), std::nullopt, 0},
        {"another undefined opcode", bytes({0xd5}), std::nullopt, 0},
        {"end opcode inside the block", lzvnEnd, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        if (c.opsOutput)
            EXPECT_EQ(decompress(stream(c.ops, c.opsOutput->size())), expected(*c.opsOutput)) << c.what;
        else
            EXPECT_EQ(decompress(stream(c.ops, c.declared)), std::nullopt) << c.what;
    }
}

TEST(ZelkLZFSETests, LongMatchesCloseBehindRepeatTheirPeriod) {
    // Literals as long as the distance, a match of 3 from there, then one match of the rest of
    // the length from the same distance: every distance up to well past 64, lengths on both sides
    // of 64.
    for (unsigned distance = 1; distance <= 80; ++distance) {
        for (unsigned length : {19u, 63u, 64u, 65u, 67u, 130u, 274u}) {
            std::string pattern;
            for (unsigned i = 0; i < distance; ++i)
                pattern.push_back(char('!' + (i * 7) % 90));
            std::string expected = pattern;
            for (unsigned i = 0; i < length; ++i)
                expected.push_back(expected[i]);
            std::string payload = distance < 16 ? bytes({0xe0 + distance}) : bytes({0xe0, distance - 16});
            payload += pattern + bytes({0x00, distance}) + bytes({0xf0, length - 3 - 16});
            const auto stream = lzvnBlock(std::uint32_t(expected.size()), payload + lzvnEnd) + endMarker;
            EXPECT_EQ(decompress(stream), expected) << "distance " << distance << ", length " << length;
        }
    }
}

TEST(ZelkLZFSETests, DecodesIntoAReusedString) {
    std::string decoded = "left over";
    // Larger, smaller, then larger again than what the string held before.
    for (const char* name : {"fr-large", "fr-tiny", "repeats", "catalog-big", "de"}) {
        const auto& f = fixture(name);
        EXPECT_TRUE(decompress(f.compressed, decoded)) << name;
        EXPECT_TRUE(decoded == f.plain) << name;
    }
    EXPECT_FALSE(decompress(fixture("fr-large").compressed.substr(0, 1000), decoded));
    EXPECT_EQ(decoded, "");
}

// The unpacked header form, built by hand. Each of the L, M and D tables gives all its states to
// one symbol, so a triple costs no bits: every triple is `literalsPerTriple` literals, then a match
// of 3 at distance 2. The literal table gives all states to 'a', or half to 'a' and half to 'b'
// (states 0..511 are 'a'), which makes every literal read one bit.
struct UnpackedBlock {
    std::uint32_t rawBytes = 10;
    std::uint32_t literalCount = 4;
    std::uint32_t triples = 2;
    int literalsPerTriple = 2;
    bool oneBitLiterals = false;
    std::string literalPayload = std::string(7, '\0');
    int literalBits = 0; // 0..-7: unused high bits of the payload's last byte
    std::string lmdPayload = std::string(7, '\0');
    int lmdBits = 0;
    std::int64_t payloadFieldDelta = 0; // makes the total payload field disagree with its parts

    std::string bytes() const {
        std::string h(772, '\0');
        auto put16 = [&](std::size_t at, unsigned v) {
            h[at] = char(v & 0xff);
            h[at + 1] = char(v >> 8);
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) { h.replace(at, 4, le32(v)); };
        put32(0, 0x31787662); // "bvx1"
        put32(4, rawBytes);
        put32(8, std::uint32_t(literalPayload.size() + lmdPayload.size() + payloadFieldDelta));
        put32(12, literalCount);
        put32(16, triples);
        put32(20, std::uint32_t(literalPayload.size()));
        put32(24, std::uint32_t(lmdPayload.size()));
        put32(28, std::uint32_t(literalBits));
        put16(32, 5); // literal states, all of them 'a'
        put16(34, 100);
        put16(36, 300);
        put16(38, 511);
        put32(40, std::uint32_t(lmdBits));
        put16(44, 63); // L, M, D states
        put16(46, 1);
        put16(48, 200);
        put16(50 + 2 * literalsPerTriple, 64); // L symbol: that many literals
        put16(90 + 2 * 3, 64);                 // M symbol 3: length 3
        put16(130 + 2 * 2, 256);               // D symbol 2: distance 2
        if (oneBitLiterals) {
            put16(258 + 2 * 'a', 512);
            put16(258 + 2 * 'b', 512);
        } else {
            put16(258 + 2 * 'a', 1024);
        }
        return h + literalPayload + lmdPayload;
    }
};

TEST(ZelkLZFSETests, UnpackedHeaderBlocks) {
    // Bit streams start from the end of their payload, reading up to eight bytes at once; shorter
    // payloads are valid as long as they hold every bit the block reads.
    struct Case {
        const char* what;
        UnpackedBlock block;
        bool valid;
    };
    auto with = [](auto change) {
        UnpackedBlock block;
        change(block);
        return block;
    };
    const Case cases[] = {
        {"seven-byte payloads", UnpackedBlock{}, true},
        {"payload size disagrees with its parts", with([](auto& b) { b.payloadFieldDelta = 1; }), false},
        {"empty payloads", with([](auto& b) {
             b.literalPayload.clear();
             b.lmdPayload.clear();
         }),
         true},
        {"empty payload with a missing bit", with([](auto& b) { b.lmdPayload.clear(), b.lmdBits = -1; }),
         false},
        {"one- and two-byte payloads", with([](auto& b) {
             b.literalPayload = std::string(1, '\0'), b.literalBits = -7;
             b.lmdPayload = std::string(2, '\0'), b.lmdBits = -3;
         }),
         true},
        {"padding bit set in a one-byte payload",
         with([](auto& b) { b.literalPayload = "\x80", b.literalBits = -7; }), false},
        // Four literals of one bit each.
        {"one-byte payload holding exactly the bits read", with([](auto& b) {
             b.oneBitLiterals = true, b.literalPayload = std::string(1, '\0'), b.literalBits = -4;
         }),
         true},
        {"one-byte payload one bit short", with([](auto& b) {
             b.oneBitLiterals = true, b.literalPayload = std::string(1, '\0'), b.literalBits = -5;
         }),
         false},
        {"literal count far beyond the block", with([](auto& b) { b.literalCount = 0xffffffffu; }), false},
        {"all matches", with([](auto& b) { b.literalCount = 0, b.literalsPerTriple = 0, b.rawBytes = 6; }),
         true},
    };
    for (const auto& c : cases) {
        // A raw block first gives the matches something to copy.
        const auto decoded = decompress(rawBlock("aa") + c.block.bytes() + endMarker);
        const std::string expected = "aa" + std::string(c.block.rawBytes, 'a');
        if (c.valid)
            EXPECT_EQ(decoded, expected) << c.what;
        else
            EXPECT_FALSE(decoded) << c.what;
    }
}

TEST(ZelkLZFSETests, ShortestValidBlocks) {
    // A packed block of 8 literals whose payload is 2 bytes, then long matches.
    const auto& f = fixture("short-literals");
    EXPECT_EQ(decompress(f.compressed), f.plain);
    // An LZVN block of nothing but its end opcode, and one of a single literal opcode at the very
    // end of the input.
    EXPECT_EQ(decompress(rawBlock("ab") + lzvnBlock(0, lzvnEnd) + endMarker), "ab");
    EXPECT_EQ(decompress(lzvnBlock(3, bytes({0xe3, 'x', 'y', 'z'}) + lzvnEnd) + endMarker), "xyz");
    EXPECT_EQ(decompress(rawBlock("") + endMarker), "");
}

TEST(ZelkLZFSETests, TruncatedStreamsFail) {
    for (const auto& f : fixtures()) {
        // Every cut of the small files; a spread of cuts, including header bytes, of the large ones.
        const std::size_t size = f.compressed.size();
        const std::size_t step = size < 4096 ? 1 : size / 300;
        for (std::size_t cut = 0; cut < size; cut += (cut < 64 ? 1 : step))
            EXPECT_FALSE(decompress(f.compressed.substr(0, cut))) << f.name << " cut at " << cut;
        EXPECT_FALSE(decompress(f.compressed.substr(0, size - 1))) << f.name;
    }
}

TEST(ZelkLZFSETests, BadMagicsFail) {
    for (const auto& f : fixtures()) {
        std::string firstBlock = f.compressed;
        firstBlock[3] = 'x';
        EXPECT_FALSE(decompress(firstBlock)) << f.name;
        std::string lastMarker = f.compressed;
        lastMarker[lastMarker.size() - 1] = '%';
        EXPECT_FALSE(decompress(lastMarker)) << f.name;
    }
    // A later block of a chain.
    std::string chain = fixture("fr-large").compressed;
    const auto second = chain.find("bvx2", 4);
    ASSERT_NE(second, std::string::npos);
    chain[second + 3] = '9';
    EXPECT_FALSE(decompress(chain));
}

TEST(ZelkLZFSETests, CapOnDecodedSize) {
    for (const auto& name : {"fr-tiny", "fr-medium", "fr-large"}) {
        const auto& f = fixture(name);
        EXPECT_EQ(decompress(f.compressed, f.plain.size()), f.plain) << name;
        EXPECT_FALSE(decompress(f.compressed, f.plain.size() - 1)) << name;
    }
    // A block that claims more than the cap fails before anything is decoded.
    EXPECT_FALSE(decompress(lzvnBlock(0xffffffffu, lzvnEnd) + endMarker));
    EXPECT_FALSE(decompress("bvx-" + le32(0xffffffffu) + endMarker));
}

// Without a checksum a flipped bit may still give some output; what matters is that no flip makes
// the decoder read or write out of bounds (the asan build and the fuzz target watch that) or
// exceed the cap.
TEST(ZelkLZFSETests, BitFlipsNeverBreakTheDecoder) {
    constexpr std::size_t cap = 1 << 20;
    auto check = [&](const Fixture& f, std::size_t byte, int bit) {
        std::string damaged = f.compressed;
        damaged[byte] = char(damaged[byte] ^ (1 << bit));
        const auto out = decompress(damaged, cap);
        if (out) {
            EXPECT_LE(out->size(), cap) << f.name << " byte " << byte << " bit " << bit;
        }
    };
    std::mt19937 random(20240517);
    for (const auto& f : fixtures()) {
        const std::size_t size = f.compressed.size();
        if (size <= 1024) {
            for (std::size_t byte = 0; byte < size; ++byte)
                for (int bit = 0; bit < 8; ++bit)
                    check(f, byte, bit);
            continue;
        }
        // Every bit of the first block's fixed fields and early frequencies, then random positions.
        for (std::size_t byte = 0; byte < 96; ++byte)
            for (int bit = 0; bit < 8; ++bit)
                check(f, byte, bit);
        for (int n = 0; n < 200; ++n)
            check(f, random() % size, int(random() % 8));
    }
}

TEST(ZelkLZFSETests, DamagedLzfseHeadersFail) {
    // random.json.lzfse is one packed block: magic, raw size, then three 64-bit words of fields.
    const std::string original = fixture("random").compressed;
    auto word = [&](std::size_t offset) {
        std::uint64_t w = 0;
        for (int i = 7; i >= 0; --i)
            w = w << 8 | std::uint8_t(original[offset + i]);
        return w;
    };
    auto withField = [&](std::size_t offset, std::uint64_t mask, std::uint64_t value) {
        std::string s = original;
        const std::uint64_t w = (word(offset) & ~mask) | value;
        for (int i = 0; i < 8; ++i)
            s[offset + i] = char((w >> (8 * i)) & 0xff);
        return s;
    };
    const std::uint64_t headerSize = word(24) & 0xffffffffull;
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint64_t mask, value;
    };
    const Case cases[] = {
        {"L state out of range", 24, 0x3ffull << 32, 64ull << 32},
        {"M state out of range", 24, 0x3ffull << 42, 64ull << 42},
        {"D state out of range", 24, 0x3ffull << 52, 256ull << 52},
        {"header size below its fixed part", 24, 0xffffffffull, 31},
        {"header size past the input", 24, 0xffffffffull, 0xffffff},
        {"header size one byte long", 24, 0xffffffffull, headerSize + 1},
        {"header size one byte short", 24, 0xffffffffull, headerSize - 1},
        {"more literals than output", 8, 0xfffff, 0xfffff},
        {"literal payload past the input", 8, 0xfffffull << 20, 0xfffffull << 20},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decompress(withField(c.offset, c.mask, c.value))) << c.what;
}

} // namespace
