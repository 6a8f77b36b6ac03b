#pragma once
// The application's version as shown and logged everywhere, and three-part semantic versions
// with the suite's release policy (only single +1 steps of the requested kind).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "ZelkKit/Utilities/ZelkResult.hpp"

namespace platform {
class Bundle;
}

// Kinds of release, in their listing order. The raw value is the case name.
enum class ZelkVersionBumpKind { build, patch, minor, major };

inline constexpr std::array<ZelkVersionBumpKind, 4> allZelkVersionBumpKinds = {
    ZelkVersionBumpKind::build, ZelkVersionBumpKind::patch, ZelkVersionBumpKind::minor,
    ZelkVersionBumpKind::major};

// Raw values of enumerations: toRaw(value), and fromRaw<Enum>(text) which gives nullopt for any
// text that is not exactly one of the raw values.
template <class E> std::optional<E> fromRaw(std::string_view raw);

std::string_view toRaw(ZelkVersionBumpKind kind);
template <> std::optional<ZelkVersionBumpKind> fromRaw<ZelkVersionBumpKind>(std::string_view raw);

// Why a version text or a version change was refused. Each case describes itself in English.
struct ZelkSemVerError {
    struct InvalidFormat {
        std::string input; // as the caller gave it, before trimming
        friend bool operator==(const InvalidFormat&, const InvalidFormat&) = default;
    };
    struct DowngradeNotAllowed {
        std::string from, to;
        friend bool operator==(const DowngradeNotAllowed&, const DowngradeNotAllowed&) = default;
    };
    struct MultiStepJumpBlocked {
        std::string from, to;
        friend bool operator==(const MultiStepJumpBlocked&, const MultiStepJumpBlocked&) = default;
    };
    struct UnexpectedBumpKind {
        ZelkVersionBumpKind expected = ZelkVersionBumpKind::build;
        std::string from, to;
        friend bool operator==(const UnexpectedBumpKind&, const UnexpectedBumpKind&) = default;
    };

    std::variant<InvalidFormat, DowngradeNotAllowed, MultiStepJumpBlocked, UnexpectedBumpKind> value;

    std::string errorDescription() const;
    friend bool operator==(const ZelkSemVerError&, const ZelkSemVerError&) = default;
};

// MAJOR.MINOR.PATCH. The fields are public so that a decoded version keeps what the file says
// (even negative numbers); the constructor clamps negative parts to 0.
struct ZelkSemVer {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    ZelkSemVer() = default;
    ZelkSemVer(std::int64_t majorPart, std::int64_t minorPart, std::int64_t patchPart);

    // Trims white space and line breaks, drops one leading "v" or "V", then needs exactly three
    // non-negative decimal integers (optional sign, leading zeros allowed) joined by ".".
    static std::optional<ZelkSemVer> parsing(std::string_view text);
    // As parsing(), failing with InvalidFormat that carries `text` untouched.
    static zelk::Result<ZelkSemVer, ZelkSemVerError> parse(std::string_view text);

    // The next version for a kind of release. nullopt when the incremented part would not fit in
    // 64 bits: there is no next version then, and wrapping around would be a downgrade.
    std::optional<ZelkSemVer> bumped(ZelkVersionBumpKind kind) const;

    // Allowed only when `to` is exactly `from` bumped by `kind`; otherwise the reason.
    static zelk::Result<void, ZelkSemVerError>
    validateTransition(const ZelkSemVer& from, const ZelkSemVer& to, ZelkVersionBumpKind kind);

    std::string description() const; // "1.4.2"

    // {"major":1,"minor":4,"patch":2}. Decoding needs all three as integral numbers within int64
    // (2.0 reads as 2) and keeps their values as they are; nullopt otherwise.
    nlohmann::json toJson() const;
    static std::optional<ZelkSemVer> fromJson(const nlohmann::json& value);

    friend bool operator==(const ZelkSemVer&, const ZelkSemVer&) = default;
    friend auto operator<=>(const ZelkSemVer&, const ZelkSemVer&) = default;
};

template <> struct std::hash<ZelkSemVer> {
    std::size_t operator()(const ZelkSemVer& version) const noexcept;
};

// The application's marketing version and build number.
struct ZelkAppVersion {
    std::string shortVersion;
    std::string buildNumber;

    // Reads CFBundleShortVersionString and CFBundleVersion from the bundle's information; a value
    // that is missing, not a text or empty after trimming gives the fallback unchanged.
    static ZelkAppVersion current(const platform::Bundle& bundle, std::string_view fallbackVersion,
                                  std::string_view fallbackBuild);

    std::string tag() const;             // "v1.4.2"
    std::string detailedDisplay() const; // "v1.4.2 (212)"
    std::optional<ZelkSemVer> semVer() const;

    friend bool operator==(const ZelkAppVersion&, const ZelkAppVersion&) = default;
};
