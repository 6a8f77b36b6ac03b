#pragma once
// The gamma record's format: what the root window property _ZELKDISPLAY_GAMMA_<uid> holds for
// each CRTC (see RandRGamma.hpp). Any X client may write that property, so decoding takes nothing
// on trust.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace platform::native {

// What a CRTC is to be given back, and what this process set on it last.
struct GammaRecordEntry {
    std::vector<std::uint16_t> red, green, blue;
    // gammaFingerprint of the ramps set last, and of those being set (the same once they landed).
    std::uint64_t lastSet = 0, beingSet = 0;
    // Whether ramps of this fingerprint are the ones this process left on the CRTC.
    bool leftBy(std::uint64_t fingerprint) const { return fingerprint == lastSet || fingerprint == beingSet; }
    bool operator==(const GammaRecordEntry&) const = default;
};
using GammaRecord = std::map<std::uint32_t, GammaRecordEntry>; // by CRTC

// The property's content in 16-bit words: a version word (2), then for each CRTC its id (two
// words, high first), the fingerprints set last and being set (four words each, high first), the
// ramp size n and the red, green and blue ramps of n levels each.
std::vector<std::uint16_t> encodeGammaRecord(const GammaRecord& record);
// Nullopt unless `words` is exactly such a record, with ramps of 2 levels or more and no CRTC twice.
std::optional<GammaRecord> decodeGammaRecord(std::span<const std::uint16_t> words);

// The words one entry with ramps of `levels` levels takes.
std::size_t gammaRecordEntryWords(std::size_t levels);

// The fingerprint the record keeps of a CRTC's ramps (FNV-1a over the three ramps).
std::uint64_t gammaFingerprint(const std::vector<std::uint16_t>& red, const std::vector<std::uint16_t>& green,
                               const std::vector<std::uint16_t>& blue);

} // namespace platform::native
