#pragma once
// The 37 interface languages, the user's stored choice ("com.vantelo.preferredLanguage" in the
// user defaults), the rules that turn a system language tag into one of the 37, and the change
// notification "com.vantelo.languageDidChange" (object: the new language's tag).
//
// ZelkLanguage is a small value class around an enumeration so that the cases read as
// `ZelkLanguage::de` and the type-wide operations as `ZelkLanguage::current()`. It converts to
// its enumeration, so it works in `switch` and compares with `==`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

class ZelkLanguage {
public:
    // Declaration order is the order of allCases() and the order in which match() compares.
    // clang-format off
    enum Case : std::uint8_t {
        ar, az, bg, ca, cs, da, de, el, en, es, fa, fi, fr, he, hi, hr, hu, id, it,
        ja, ko, ms, nb, nl, pl, ptBR, ptPT, ro, ru, sk, sv, th, tr, uk, vi, zhHans, zhHant,
    };
    // clang-format on
    static constexpr std::size_t caseCount = 37;

    // The user default that holds a tag or "system".
    static constexpr std::string_view defaultsKey = "com.vantelo.preferredLanguage";
    static constexpr std::string_view systemPreferenceCode = "system";

    // English until something else is assigned.
    constexpr ZelkLanguage() = default;
    constexpr ZelkLanguage(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }
    constexpr Case value() const { return value_; }

    // --- Per-language properties ---------------------------------------------------------------
    std::string_view rawValue() const; // the tag: "de", "pt-BR", "zh-Hant"
    // How a language identifies itself in lists: its tag. (Not `id()`: that is Indonesian's case.)
    std::string_view identifier() const { return rawValue(); }
    std::string_view nativeName() const;
    std::string_view englishName() const;
    // "English" for English, otherwise "<native> (<English>)", such as "Deutsch (German)".
    std::string displayName() const;
    bool isRTL() const; // ar, fa, he
    // The platform locale identifier for this language (the tag itself).
    std::string_view locale() const { return rawValue(); }
    // Label of the compact language button: "PT", "PT-PT", "ZH", "ZH-TW", else the tag upper-cased.
    std::string_view shortCode() const;
    // The catalog consulted when an entry is missing: ptBR for ptPT, zhHans for zhHant.
    std::optional<ZelkLanguage> fallbackParent() const;

    // --- The set of languages ------------------------------------------------------------------
    static const std::array<ZelkLanguage, caseCount>& allCases();
    // All languages by English name, case-insensitive, under a fixed English collation.
    static std::vector<ZelkLanguage> sortedCases();

    // The case whose tag equals `raw` exactly (case-sensitive).
    static std::optional<ZelkLanguage> fromRawValue(std::string_view raw);
    // The language for a tag as the system reports it ("de-CH", "zh_TW", "pt", "iw").
    static std::optional<ZelkLanguage> match(std::string_view tag);
    // The first tag of `tags` that match() accepts; English when none does.
    static ZelkLanguage resolve(const std::vector<std::string>& tags);
    // resolve() of the platform's preferred languages, read anew at every call.
    static ZelkLanguage systemResolved();

    // --- The stored choice ---------------------------------------------------------------------
    // The stored entry, trimmed; "system" when missing, not a string or blank.
    static std::string storedPreferenceCode();
    static bool isFollowingSystem();
    // The language in force now: the stored tag when it matches a language, else systemResolved().
    // Computed at every call.
    static ZelkLanguage current();
    // Stores the language (unless the persistence guard is raised), preloads its catalog and posts
    // the change notification synchronously on this thread.
    static void setCurrent(ZelkLanguage language);
    // Stores "system", preloads the system language's catalog and posts the change notification.
    static void setFollowSystem();
    // setFollowSystem(), then runs `body` with the persistence guard raised, so that a
    // setCurrent() made by the body (or by another thread meanwhile) keeps "system" stored.
    static void applyFollowSystem(const std::function<void()>& body);

    // --- JSON ----------------------------------------------------------------------------------
    // The tag as a JSON string.
    nlohmann::json toJSON() const;
    // Lenient: a string is trimmed and matched; "", "system", an unknown tag and any non-string
    // value give systemResolved(). Never fails.
    static ZelkLanguage fromJSON(const nlohmann::json& value);

private:
    Case value_ = en;
};

// Name of the in-process notification posted when the language changes; its object is the tag.
inline constexpr std::string_view zelkLanguageDidChange = "com.vantelo.languageDidChange";

template <> struct std::hash<ZelkLanguage> {
    std::size_t operator()(ZelkLanguage language) const noexcept {
        return std::hash<std::string_view>{}(language.rawValue());
    }
};

// What a language picker has selected: one language, or following the system's language.
class ZelkLanguageSelection {
public:
    static ZelkLanguageSelection system() { return ZelkLanguageSelection(std::nullopt); }
    static ZelkLanguageSelection explicitLanguage(ZelkLanguage language) {
        return ZelkLanguageSelection(language);
    }

    bool isSystem() const { return !language_; }
    // The carried language of an explicit selection; nullopt for system.
    std::optional<ZelkLanguage> explicitValue() const { return language_; }
    // The carried language, or systemResolved() for system.
    ZelkLanguage resolvedLanguage() const;

    // system when the stored preference is "system" (ignoring case), else explicit(current()).
    static ZelkLanguageSelection current();

    friend bool operator==(const ZelkLanguageSelection& a, const ZelkLanguageSelection& b) {
        return a.language_ == b.language_;
    }

private:
    explicit ZelkLanguageSelection(std::optional<ZelkLanguage> language) : language_(language) {}
    std::optional<ZelkLanguage> language_;
};

template <> struct std::hash<ZelkLanguageSelection> {
    std::size_t operator()(const ZelkLanguageSelection& selection) const noexcept {
        // 0 for system; 1 followed by the tag for an explicit language.
        if (selection.isSystem())
            return std::hash<int>{}(0);
        std::size_t seed = std::hash<int>{}(1);
        std::size_t tag = std::hash<ZelkLanguage>{}(*selection.explicitValue());
        return seed ^ (tag + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};

// Keeps "system" stored while the system's language is handed to code that calls setCurrent().
// Only setCurrent() reads the depth.
class ZelkLanguagePersistenceGuard {
public:
    static ZelkLanguagePersistenceGuard& shared();

    void raise();
    // Lowers the depth by one, never below 0.
    void lower();
    std::int64_t depth() const;

private:
    ZelkLanguagePersistenceGuard() = default;
    mutable std::mutex lock_;
    std::int64_t suppressDepth_ = 0;
};
