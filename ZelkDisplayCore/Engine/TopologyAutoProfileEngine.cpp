/*
 * Reduces a set of connected displays to a text key that does not depend on the order in which
 * they are listed, and uses that key to find or store the rule that selects a preset. The builder
 * normalises names, sorts the displays, writes one token for each and hashes the joined tokens.
 * The engine compares only that key; the label is for people. resolvePreset runs the whole path
 * from displays to signature, rule and preset, and gives nullopt as soon as one step finds
 * nothing.
 */
#include "ZelkDisplayCore/Engine/TopologyAutoProfileEngine.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "ZelkKit/Utilities/ZelkUnicode.hpp"

namespace json = zelk::json;

namespace {

std::string decimal(std::uint64_t value) {
    // The longest 64-bit value has 20 decimal digits, so the conversion cannot run out of room.
    // to_chars writes no terminator, hence the length from result.ptr.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Lower-case hexadecimal with at least `width` digits.
std::string hex(std::uint64_t value, int width) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string digits(buffer, result.ptr);
    // Pads but never shortens: 0x42 at width 4 becomes "0042", while a longer number keeps all its
    // digits.
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// The white space of a regular expression's "\s": tab, line feed, form feed, carriage return and
// the separator categories (Zs, Zl, Zp), which are few enough to list.
bool isRegexSpace(char32_t c) {
    switch (c) {
    case U'\t':
    case U'\n':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The zero-width space U+200B lies just past this range and so stays part of a name.
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Length of the UTF-8 sequence at `text[index]` and the code point it holds. The text comes from
// the Unicode helpers and is well-formed; a stray byte counts as one non-space character.
std::size_t decodeAt(const std::string& text, std::size_t index, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text[index]);
    // The lead byte alone gives the length, tested from the highest range down: 0xC2 starts two
    // bytes, 0xE2 three. A continuation byte falls through to 1.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is read as a single byte, which keeps the loop
    // below inside the string.
    if (index + length > text.size())
        length = 1;
    if (length == 1) {
        c = lead;
        return 1;
    }
    // Strips the length marker from the lead byte; each following byte adds six bits. C2 A0 gives
    // 0x02, then (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    c = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[index + k]) & 0x3F);
    return length;
}

// Trimmed, lower-cased (locale-independent), every run of white space folded to one blank.
std::string normalizedName(std::string_view name) {
    const std::string lowered = zelk::unicode::lowercased(zelk::unicode::trimmed(name));
    std::string folded;
    folded.reserve(lowered.size());
    // Remembers that a blank has already been written for the current run, so "Left   Desk"
    // becomes "left desk".
    bool inSpace = false;
    for (std::size_t index = 0; index < lowered.size();) {
        char32_t c = 0;
        const std::size_t length = decodeAt(lowered, index, c);
        if (isRegexSpace(c)) {
            if (!inSpace)
                folded += ' ';
            inSpace = true;
        } else {
            // Copies the original bytes; the decoded code point serves only for the white-space
            // test.
            folded.append(lowered, index, length);
            inSpace = false;
        }
        index += length;
    }
    return folded;
}

struct SortEntry {
    // Points into the vector given to build, so an entry must not outlive that vector or survive a
    // change to its size.
    const DisplayDescriptor* display;
    std::string normalizedName;
    std::string sortName; // NFC, so byte order is code point order
};

// An external display with vendor 0x1A2B, model 0x42, serial 7 and the name "Left Desk" gives
// "ext|1a2b|0042|7|left desk". A built-in panel gets a fixed name instead, so a change of its
// reported name does not change the key. Any change to this format changes the keys, and rules
// holding the old ones stop matching.
std::string canonicalToken(const SortEntry& entry) {
    const DisplayDescriptor& display = *entry.display;
    std::string token = display.isBuiltIn ? "builtin" : "ext";
    token += '|' + hex(display.vendorNumber, 4);
    token += '|' + hex(display.modelNumber, 4);
    token += '|' + decimal(display.serialNumber);
    token += '|';
    token += display.isBuiltIn ? std::string("built-in") : entry.normalizedName;
    return token;
}

std::string labelName(const DisplayDescriptor& display) {
    if (display.isBuiltIn)
        return "Built-in";
    std::string name = zelk::unicode::trimmed(display.name);
    if (name.empty())
        name = "External Display";
    // The numbers tell apart displays that share a name; they are left out only when both are 0.
    if (display.vendorNumber != 0 || display.modelNumber != 0)
        name += " [" + hex(display.vendorNumber, 4) + ":" + hex(display.modelNumber, 4) + "]";
    return name;
}

// 64-bit FNV-1a: XOR first, then multiply, with overflow wrapping modulo 2^64. Rules are matched
// on keys built from this result, so the constants and the order of the two steps must stay fixed.
// Reading the bytes as unsigned char keeps non-ASCII names from being sign-extended.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

// ---------------------------------------------------------------------------------------------

const TopologySignature& TopologySignature::empty() {
    // Built on the first call and shared afterwards, so the returned reference stays valid until
    // the program shuts down.
    static const TopologySignature signature{"topo-0-0000000000000000", "0-Ekran", 0, {}};
    return signature;
}

// The four names must stay in step with fromJSON, which looks each one up by name.
json::Json TopologySignature::toJSON() const {
    return json::Json{
        {"key", key}, {"label", label}, {"displayCount", displayCount}, {"canonicalTokens", canonicalTokens}};
}

TopologySignature TopologySignature::fromJSON(const json::Json& object) {
    json::toObject(object);
    TopologySignature signature;
    signature.key = json::required(object, "key", json::toString);
    signature.label = json::required(object, "label", json::toString);
    signature.displayCount = json::required(object, "displayCount", json::toInt64);
    for (const json::Json& token : json::required(object, "canonicalTokens", json::toArray))
        signature.canonicalTokens.push_back(json::toString(token));
    return signature;
}

// Meant for hash containers within one run: std::hash may give other values elsewhere, so this
// number cannot replace the FNV key in anything stored. The shifts in combine make the order of
// the tokens count.
std::size_t std::hash<TopologySignature>::operator()(const TopologySignature& signature) const noexcept {
    std::size_t seed = std::hash<std::string>{}(signature.key);
    auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::string>{}(signature.label));
    combine(std::hash<std::int64_t>{}(signature.displayCount));
    for (const std::string& token : signature.canonicalTokens)
        combine(std::hash<std::string>{}(token));
    return seed;
}

// ---------------------------------------------------------------------------------------------

TopologySignature TopologySignatureBuilder::build(const std::vector<DisplayDescriptor>& displays) {
    if (displays.empty())
        return TopologySignature::empty();

    std::vector<SortEntry> entries;
    entries.reserve(displays.size());
    for (const DisplayDescriptor& display : displays) {
        std::string normalized = normalizedName(display.name);
        // Must be computed before the next line moves `normalized` away. This form only settles
        // the sort order; the token is written from the normalised name.
        std::string sortName = zelk::unicode::nfc(normalized);
        entries.push_back({&display, std::move(normalized), std::move(sortName)});
    }
    // Built-in displays come first, then vendor, model, serial and name decide, so plugging the
    // same displays in differently yields the same token sequence. The name matters only between
    // displays whose numbers all agree, such as two units that both report serial 0. Full ties
    // keep the caller's order.
    std::stable_sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
        const DisplayDescriptor& x = *a.display;
        const DisplayDescriptor& y = *b.display;
        if (x.isBuiltIn != y.isBuiltIn)
            return x.isBuiltIn;
        if (x.vendorNumber != y.vendorNumber)
            return x.vendorNumber < y.vendorNumber;
        if (x.modelNumber != y.modelNumber)
            return x.modelNumber < y.modelNumber;
        if (x.serialNumber != y.serialNumber)
            return x.serialNumber < y.serialNumber;
        return a.sortName < b.sortName;
    });

    TopologySignature signature;
    const std::string count = decimal(displays.size());
    std::string joinedTokens;
    std::string joinedNames;
    for (const SortEntry& entry : entries) {
        std::string token = canonicalToken(entry);
        // True from the second display on, because the token is added to the list only at the end
        // of each pass. That push also has to stay last, since it moves the token away after
        // joinedTokens has copied it.
        if (!signature.canonicalTokens.empty()) {
            joinedTokens += ';';
            joinedNames += " + ";
        }
        joinedTokens += token;
        joinedNames += labelName(*entry.display);
        signature.canonicalTokens.push_back(std::move(token));
    }
    // Two displays give "topo-2-" and 16 hexadecimal digits, with a label such as "2-Ekran ·
    // Built-in + Left Desk [1a2b:0042]".
    signature.key = "topo-" + count + "-" + hex(fnv1a64(joinedTokens), 16);
    signature.label = count + "-Ekran \u00B7 " + joinedNames;
    signature.displayCount = static_cast<std::int64_t>(displays.size());
    return signature;
}

// ---------------------------------------------------------------------------------------------

std::optional<TopologyAutoProfileRule>
TopologyAutoProfileEngine::matchingRule(const TopologySignature& signature,
                                        const std::vector<TopologyAutoProfileRule>& rules,
                                        bool autoSwitchEnabled) {
    if (!autoSwitchEnabled || signature.key.empty())
        return std::nullopt;
    // The first enabled rule with this key wins. A disabled one is passed over, so a later rule
    // for the same key can still match.
    for (const TopologyAutoProfileRule& rule : rules)
        if (rule.isEnabled && rule.topologyKey == signature.key)
            return rule;
    return std::nullopt;
}

std::optional<TopologyAutoProfileEngine::SignatureMatch>
TopologyAutoProfileEngine::matchingRule(const std::vector<DisplayDescriptor>& displays,
                                        const std::vector<TopologyAutoProfileRule>& rules,
                                        bool autoSwitchEnabled) {
    // The signature is built even when switching is off; the overload called next makes that
    // decision. Returning it beside the rule saves the caller from computing it again.
    TopologySignature signature = TopologySignatureBuilder::build(displays);
    auto rule = matchingRule(signature, rules, autoSwitchEnabled);
    if (!rule)
        return std::nullopt;
    return SignatureMatch{std::move(signature), std::move(*rule)};
}

std::optional<TopologyAutoProfileEngine::MatchResult>
TopologyAutoProfileEngine::resolvePreset(const std::vector<DisplayDescriptor>& displays,
                                         const std::vector<TopologyAutoProfileRule>& rules,
                                         const std::vector<DisplayPreset>& presets, bool autoSwitchEnabled) {
    auto match = matchingRule(displays, rules, autoSwitchEnabled);
    if (!match)
        return std::nullopt;
    // A rule whose preset no longer exists ends in nullopt; the search does not go on to another
    // rule.
    auto preset = std::find_if(presets.begin(), presets.end(), [&](const DisplayPreset& candidate) {
        return candidate.id == match->rule.presetID;
    });
    if (preset == presets.end())
        return std::nullopt;
    // The preset is copied, so the result does not depend on the caller's list staying alive.
    return MatchResult{std::move(match->signature), std::move(match->rule), *preset};
}

TopologyAutoProfileRule TopologyAutoProfileEngine::upsertRule(const TopologySignature& signature,
                                                              const zelk::Uuid& presetID,
                                                              std::vector<TopologyAutoProfileRule>& rules) {
    // Iterates by reference so that the edits land in the caller's list. An existing rule keeps
    // its place and its other fields, takes the new label and preset, and is switched on again
    // even if it had been disabled.
    for (TopologyAutoProfileRule& rule : rules) {
        if (rule.topologyKey != signature.key)
            continue;
        rule.topologyLabel = signature.label;
        rule.presetID = presetID;
        rule.isEnabled = true;
        return rule;
    }
    TopologyAutoProfileRule rule{zelk::Uuid::random(), signature.key, signature.label, presetID, true,
                                 std::nullopt};
    // Reached only when no rule has this key, so going to the front does not change which rule
    // matches other layouts. The insertion can move the elements, which invalidates references and
    // iterators the caller holds into the list.
    rules.insert(rules.begin(), rule);
    return rule;
}
