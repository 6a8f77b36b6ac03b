/*
 * Turns a gamma record into a flat run of 16-bit words and back, and computes the fingerprints
 * stored in it. The encoder and the decoder have to agree on the layout word for word. Decoding is
 * all or nothing: one malformed entry rejects the whole record.
 */
#include "Platform/Linux/GammaRecord.hpp"

#include <utility>

namespace platform::native {

namespace {

// Raise this when the layout changes, since the decoder refuses every other version.
constexpr std::uint16_t kRecordVersion = 2;
constexpr std::size_t kEntryHeader = 11; // CRTC (2 words), fingerprints (4 each), ramp size (1)
using Ramp = std::vector<std::uint16_t>;

} // namespace

std::size_t gammaRecordEntryWords(std::size_t levels) {
    // With 256 levels an entry takes 11 + 3 * 256 = 779 words.
    return kEntryHeader + 3 * levels;
}

std::vector<std::uint16_t> encodeGammaRecord(const GammaRecord& record) {
    std::vector<std::uint16_t> words{kRecordVersion};
    for (const auto& [crtc, entry] : record) {
        // CRTC 0x0001003F becomes the words 0x0001 and 0x003F.
        words.push_back(static_cast<std::uint16_t>(crtc >> 16));
        words.push_back(static_cast<std::uint16_t>(crtc));
        for (const std::uint64_t fingerprint : {entry.lastSet, entry.beingSet})
            for (int shift : {48, 32, 16, 0})
                words.push_back(static_cast<std::uint16_t>(fingerprint >> shift));
        // Red's size stands for all three ramps, so they must be equally long, and it has to fit
        // one word: 65535 levels at most.
        words.push_back(static_cast<std::uint16_t>(entry.red.size()));
        for (const Ramp* ramp : {&entry.red, &entry.green, &entry.blue})
            words.insert(words.end(), ramp->begin(), ramp->end());
    }
    return words;
}

std::optional<GammaRecord> decodeGammaRecord(std::span<const std::uint16_t> words) {
    if (words.empty() || words[0] != kRecordVersion)
        return std::nullopt;
    GammaRecord record;
    for (std::size_t at = 1; at < words.size();) {
        // Subtracting from the size cannot wrap, as `at` is below it here; a sum with `at` is
        // avoided.
        if (words.size() - at < kEntryHeader)
            return std::nullopt;
        const std::uint32_t crtc = (std::uint32_t{words[at]} << 16) | words[at + 1];
        GammaRecordEntry entry;
        // Words 2 to 5 rebuild lastSet and words 6 to 9 beingSet, each shifted in high word first.
        for (std::size_t i = 2; i < 6; ++i) {
            entry.lastSet = (entry.lastSet << 16) | words[at + i];
            entry.beingSet = (entry.beingSet << 16) | words[at + i + 4];
        }
        const std::size_t size = words[at + 10];
        at += kEntryHeader;
        // This check must precede the copies below, which trust `size`. For 256 levels, 768 words
        // must remain after the header.
        if (size < 2 || words.size() - at < 3 * size)
            return std::nullopt;
        for (Ramp* ramp : {&entry.red, &entry.green, &entry.blue}) {
            ramp->assign(words.begin() + static_cast<std::ptrdiff_t>(at),
                         words.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
        }
        if (!record.emplace(crtc, std::move(entry)).second)
            return std::nullopt;
    }
    return record;
}

std::uint64_t gammaFingerprint(const std::vector<std::uint16_t>& red, const std::vector<std::uint16_t>& green,
                               const std::vector<std::uint16_t>& blue) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto* ramp : {&red, &green, &blue}) {
        for (std::uint16_t level : *ramp) {
            // Taking the low byte first by shifting gives the same fingerprint on machines of
            // either byte order.
            for (int shift : {0, 8}) {
                hash ^= static_cast<std::uint8_t>(level >> shift);
                hash *= 0x100000001b3ULL;
            }
        }
        hash ^= 0xFF; // ends each ramp, so that levels cannot move from one ramp to the next
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace platform::native
