/*
 * Turns version text into three ordered integers, checks whether one version may follow another,
 * and reads an application's own version from its bundle. Parsing goes from text to trimmed pieces
 * to checked integers, and a failure at any step yields no version rather than a partial one.
 * Transition checks work out the version that the requested bump would give and compare the target
 * with it, so they accept exactly what bumping produces. Bundle values stay plain text with
 * fallbacks and are parsed into numbers only on request. No state is shared between calls.
 */
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"

#include <charconv>
#include <vector>

#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/System.hpp"

namespace {

std::string decimal(std::int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec; // 24 characters always hold an int64
    // to_chars writes no terminating zero, so the end pointer it returns sets the length.
    return std::string(buffer, end);
}

// An optional "+" or "-" followed by ASCII digits only, within int64.
std::optional<std::int64_t> readInteger(std::string_view piece) {
    if (piece.empty())
        return std::nullopt;
    std::string_view digits = piece;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        // from_chars accepts a minus but no plus, so either sign comes off here and only a minus
        // is put back below.
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    // Also refuses a second sign: "+-5" leaves "-5" here, which from_chars alone would read as a
    // number.
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Read with the sign attached so that INT64_MIN is in range, as it is for any int64 reader.
    std::string text = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone don't guarantee a fit: 9223372036854775808 is one above the int64 maximum and
    // is refused here.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// nullopt at the int64 maximum, where a plain signed addition would be undefined behaviour.
std::optional<std::int64_t> incremented(std::int64_t value) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(value, 1, &result))
        return std::nullopt;
    return result;
}

// True when later - earlier is 2 or more. Only called with later > earlier, so a difference that
// does not fit in 64 bits is certainly at least 2.
bool differsByTwoOrMore(std::int64_t later, std::int64_t earlier) {
    std::int64_t difference = 0;
    // Two non-negative parts cannot overflow here, but fromJson keeps negative ones: the int64
    // maximum minus -1 does.
    if (__builtin_sub_overflow(later, earlier, &difference))
        return true;
    return difference >= 2;
}

// A missing, non-string or blank value counts as absent, so the caller's fallback replaces it.
std::optional<std::string> infoText(const platform::Bundle& bundle, std::string_view key) {
    auto value = bundle.infoValue(key);
    if (!value || !value->is_string())
        return std::nullopt;
    std::string text = zelk::unicode::trimmed(value->get_ref<const std::string&>());
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

std::string_view toRaw(ZelkVersionBumpKind kind) {
    switch (kind) {
    case ZelkVersionBumpKind::build:
        return "build";
    case ZelkVersionBumpKind::patch:
        return "patch";
    case ZelkVersionBumpKind::minor:
        return "minor";
    case ZelkVersionBumpKind::major:
        return "major";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "build";
}

// Searches through toRaw, so the names are spelled in one place. The match is exact: "Build" gives
// nullopt.
template <> std::optional<ZelkVersionBumpKind> fromRaw<ZelkVersionBumpKind>(std::string_view raw) {
    for (auto kind : allZelkVersionBumpKinds)
        if (toRaw(kind) == raw)
            return kind;
    return std::nullopt;
}

std::string ZelkSemVerError::errorDescription() const {
    // One overload per kind of error; std::visit does not compile if an alternative has none that
    // accepts it.
    struct Describe {
        std::string operator()(const InvalidFormat& e) const {
            return "Invalid SemVer 2.0.0 string: '" + e.input + "' (expected MAJOR.MINOR.PATCH).";
        }
        std::string operator()(const DowngradeNotAllowed& e) const {
            return "Version downgrade blocked: " + e.from + " -> " + e.to + ".";
        }
        std::string operator()(const MultiStepJumpBlocked& e) const {
            return "Multi-step version jump blocked by Vantelo policy: " + e.from + " -> " + e.to +
                   ". Only +1 increments are permitted.";
        }
        std::string operator()(const UnexpectedBumpKind& e) const {
            return "Transition " + e.from + " -> " + e.to + " does not match requested '" +
                   std::string(toRaw(e.expected)) + "' bump.";
        }
    };
    return std::visit(Describe{}, value);
}

// Negative parts become 0 instead of failing; parsing refuses them before it gets here.
ZelkSemVer::ZelkSemVer(std::int64_t majorPart, std::int64_t minorPart, std::int64_t patchPart)
    : major(majorPart < 0 ? 0 : majorPart), minor(minorPart < 0 ? 0 : minorPart),
      patch(patchPart < 0 ? 0 : patchPart) {}

// Accepts surrounding blanks, one leading "v" or "V", and exactly three integers: " v1.2.3 " gives
// 1, 2, 3. A suffix as in "1.2.3-beta" is refused, because the last piece is then not all digits.
std::optional<ZelkSemVer> ZelkSemVer::parsing(std::string_view text) {
    std::string trimmed = zelk::unicode::trimmed(text);
    std::string_view rest = trimmed;
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V'))
        rest.remove_prefix(1);

    std::vector<std::string_view> pieces;
    while (true) {
        auto dot = rest.find('.');
        // Without a further dot the length is npos and the piece is the whole rest. Empty pieces
        // are kept: "1..3" has three, and readInteger refuses the middle one.
        pieces.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (pieces.size() != 3)
        return std::nullopt;

    std::int64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        auto value = readInteger(pieces[i]);
        if (!value || *value < 0)
            return std::nullopt;
        parts[i] = *value;
    }
    return ZelkSemVer(parts[0], parts[1], parts[2]);
}

zelk::Result<ZelkSemVer, ZelkSemVerError> ZelkSemVer::parse(std::string_view text) {
    if (auto version = parsing(text))
        return *version;
    // The error carries the text as given, before trimming.
    return zelk::fail(ZelkSemVerError{ZelkSemVerError::InvalidFormat{std::string(text)}});
}

// Raises one part and resets those below it: a minor bump of 1.4.9 gives 1.5.0. A build bump
// leaves the three parts unchanged, and a part already at the int64 maximum gives nullopt.
std::optional<ZelkSemVer> ZelkSemVer::bumped(ZelkVersionBumpKind kind) const {
    switch (kind) {
    case ZelkVersionBumpKind::build:
        return *this;
    case ZelkVersionBumpKind::patch:
        if (auto next = incremented(patch))
            return ZelkSemVer(major, minor, *next);
        return std::nullopt;
    case ZelkVersionBumpKind::minor:
        if (auto next = incremented(minor))
            return ZelkSemVer(major, *next, 0);
        return std::nullopt;
    case ZelkVersionBumpKind::major:
        if (auto next = incremented(major))
            return ZelkSemVer(*next, 0, 0);
        return std::nullopt;
    }
    return std::nullopt;
}

zelk::Result<void, ZelkSemVerError>
ZelkSemVer::validateTransition(const ZelkSemVer& from, const ZelkSemVer& to, ZelkVersionBumpKind kind) {
    const std::string f = from.description();
    const std::string t = to.description();
    if (to < from)
        return zelk::fail(ZelkSemVerError{ZelkSemVerError::DowngradeNotAllowed{f, t}});
    // A bump that does not fit in 64 bits has no next version, so nothing can match it.
    if (auto expected = from.bumped(kind); expected && *expected == to)
        return {};

    auto multiStep = [&] { return zelk::fail(ZelkSemVerError{ZelkSemVerError::MultiStepJumpBlocked{f, t}}); };
    auto wrongKind = [&] {
        return zelk::fail(ZelkSemVerError{ZelkSemVerError::UnexpectedBumpKind{kind, f, t}});
    };
    // `to` is not lower, so the first part that differs is higher in `to`.
    if (to.major != from.major) {
        if (differsByTwoOrMore(to.major, from.major))
            return multiStep();
        return wrongKind();
    }
    if (to.minor != from.minor) {
        if (differsByTwoOrMore(to.minor, from.minor))
            return multiStep();
        return wrongKind();
    }
    if (to.patch != from.patch && differsByTwoOrMore(to.patch, from.patch))
        return multiStep();
    // Equal versions also end here unless the requested kind was build, which matched above.
    return wrongKind();
}

std::string ZelkSemVer::description() const {
    return decimal(major) + "." + decimal(minor) + "." + decimal(patch);
}

nlohmann::json ZelkSemVer::toJson() const {
    return {{"major", major}, {"minor", minor}, {"patch", patch}};
}

std::optional<ZelkSemVer> ZelkSemVer::fromJson(const nlohmann::json& value) {
    // Through the strict accessors: each part an integral number within int64 (3 or 3.0, not 3.5
    // or "3"), kept as it is, negative or not.
    try {
        using zelk::json::required;
        using zelk::json::toInt64;
        // Filled member by member, since the three-part constructor would turn negative parts into
        // 0.
        ZelkSemVer version;
        version.major = required(value, "major", toInt64);
        version.minor = required(value, "minor", toInt64);
        version.patch = required(value, "patch", toInt64);
        return version;
    } catch (const zelk::json::DecodeError&) {
        return std::nullopt;
    }
}

std::size_t std::hash<ZelkSemVer>::operator()(const ZelkSemVer& version) const noexcept {
    std::size_t seed = 0;
    // Each step mixes in the seed so far, so the order of the parts matters and 1.2.0 and 2.1.0
    // normally hash differently.
    for (std::int64_t part : {version.major, version.minor, version.patch})
        seed ^= std::hash<std::int64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

// The two values fall back independently, so a bundle's version can be paired with the fallback
// build. Neither is checked for form here.
ZelkAppVersion ZelkAppVersion::current(const platform::Bundle& bundle, std::string_view fallbackVersion,
                                       std::string_view fallbackBuild) {
    ZelkAppVersion version;
    version.shortVersion =
        infoText(bundle, "CFBundleShortVersionString").value_or(std::string(fallbackVersion));
    version.buildNumber = infoText(bundle, "CFBundleVersion").value_or(std::string(fallbackBuild));
    return version;
}

std::string ZelkAppVersion::tag() const {
    return "v" + shortVersion;
}

std::string ZelkAppVersion::detailedDisplay() const {
    return "v" + shortVersion + " (" + buildNumber + ")";
}

// nullopt when the text is not three integers, as with "1.2", even though tag and detailedDisplay
// still show it.
std::optional<ZelkSemVer> ZelkAppVersion::semVer() const {
    return ZelkSemVer::parsing(shortVersion);
}
