#pragma once
// Topology identity and auto-profiles: a stable signature for the set of connected displays and the
// pure functions that match and update the rules (TopologyAutoProfileRule, a record of the models).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

#include "ZelkDisplayCore/Models/DisplayModels.hpp"

// The identity of a set of displays, independent of the order the platform lists them in.
struct TopologySignature {
    std::string key;   // "topo-<count>-<16 hex digits>"
    std::string label; // "<count>-Ekran · <names joined by " + ">"
    std::int64_t displayCount = 0;
    std::vector<std::string> canonicalTokens;

    // The signature of no displays: a fixed key of sixteen zeros, not a hash.
    static const TopologySignature& empty();

    // All four keys are required on reading; a missing key or wrong type throws zelk::json::DecodeError.
    zelk::json::Json toJSON() const;
    static TopologySignature fromJSON(const zelk::json::Json& object);

    friend bool operator==(const TopologySignature&, const TopologySignature&) = default;
};

template <> struct std::hash<TopologySignature> {
    std::size_t operator()(const TopologySignature& signature) const noexcept;
};

namespace TopologySignatureBuilder {
// The signature of `displays`; the empty list gives TopologySignature::empty().
TopologySignature build(const std::vector<DisplayDescriptor>& displays);
} // namespace TopologySignatureBuilder

namespace TopologyAutoProfileEngine {

struct MatchResult {
    TopologySignature signature;
    TopologyAutoProfileRule rule;
    DisplayPreset preset;
    friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

struct SignatureMatch {
    TopologySignature signature;
    TopologyAutoProfileRule rule;
    friend bool operator==(const SignatureMatch&, const SignatureMatch&) = default;
};

// The first enabled rule whose key equals the signature's key; absent when auto-switching is off
// or the key is empty.
std::optional<TopologyAutoProfileRule> matchingRule(const TopologySignature& signature,
                                                    const std::vector<TopologyAutoProfileRule>& rules,
                                                    bool autoSwitchEnabled);
// The same for the signature of `displays`, returned with that signature.
std::optional<SignatureMatch> matchingRule(const std::vector<DisplayDescriptor>& displays,
                                           const std::vector<TopologyAutoProfileRule>& rules,
                                           bool autoSwitchEnabled);
// The matching rule and the preset it names. When the first matching rule's preset is gone the
// result is absent; later rules with the same key are not tried.
std::optional<MatchResult> resolvePreset(const std::vector<DisplayDescriptor>& displays,
                                         const std::vector<TopologyAutoProfileRule>& rules,
                                         const std::vector<DisplayPreset>& presets, bool autoSwitchEnabled);
// Updates the first rule with the signature's key (label, preset, enabled again) or inserts a new
// rule at the front; returns a copy of that rule.
TopologyAutoProfileRule upsertRule(const TopologySignature& signature, const zelk::Uuid& presetID,
                                   std::vector<TopologyAutoProfileRule>& rules);

} // namespace TopologyAutoProfileEngine
