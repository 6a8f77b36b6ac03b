/*
 * Turns language tags from the system, the user defaults and JSON into supported languages, and
 * reads and changes the user's choice. The facts about a language sit in one constexpr table
 * indexed by the enumeration value, so the property getters are array reads and the tag lookups
 * are short linear scans. The language in force is not cached: each read goes from the stored
 * entry through match() to the system's preferred languages and at last to English. A change is
 * stored first, then the catalog is preloaded and then the notification is posted; while the
 * persistence guard is raised, setCurrent() leaves out the storing.
 */
#include "ZelkKit/Localization/ZelkLanguage.hpp"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ZelkKit/Localization/ZelkLocalizationStore.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace {

struct LanguageInfo {
    ZelkLanguage::Case value;
    std::string_view tag;
    std::string_view nativeName;
    std::string_view englishName;
    bool rightToLeft;
    std::string_view shortCode;
};

// Row i must describe the case whose value is i, because info() indexes without searching. A new
// language needs its enumeration case, a higher caseCount and a row at the same position. A row
// left out at the end is zero-filled, so its value equals the first case and the check below
// fails.
constexpr std::array<LanguageInfo, ZelkLanguage::caseCount> table{{
    {ZelkLanguage::ar, "ar", "العربية", "Arabic", true, "AR"},
    {ZelkLanguage::az, "az", "Azərbaycanca", "Azerbaijani", false, "AZ"},
    {ZelkLanguage::bg, "bg", "Български", "Bulgarian", false, "BG"},
    {ZelkLanguage::ca, "ca", "Català", "Catalan", false, "CA"},
    {ZelkLanguage::cs, "cs", "Čeština", "Czech", false, "CS"},
    {ZelkLanguage::da, "da", "Dansk", "Danish", false, "DA"},
    {ZelkLanguage::de, "de", "Deutsch", "German", false, "DE"},
    {ZelkLanguage::el, "el", "Ελληνικά", "Greek", false, "EL"},
    {ZelkLanguage::en, "en", "English", "English", false, "EN"},
    {ZelkLanguage::es, "es", "Español", "Spanish", false, "ES"},
    {ZelkLanguage::fa, "fa", "فارسی", "Persian", true, "FA"},
    {ZelkLanguage::fi, "fi", "Suomi", "Finnish", false, "FI"},
    {ZelkLanguage::fr, "fr", "Français", "French", false, "FR"},
    {ZelkLanguage::he, "he", "עברית", "Hebrew", true, "HE"},
    {ZelkLanguage::hi, "hi", "हिन्दी", "Hindi", false, "HI"},
    {ZelkLanguage::hr, "hr", "Hrvatski", "Croatian", false, "HR"},
    {ZelkLanguage::hu, "hu", "Magyar", "Hungarian", false, "HU"},
    {ZelkLanguage::id, "id", "Bahasa Indonesia", "Indonesian", false, "ID"},
    {ZelkLanguage::it, "it", "Italiano", "Italian", false, "IT"},
    {ZelkLanguage::ja, "ja", "日本語", "Japanese", false, "JA"},
    {ZelkLanguage::ko, "ko", "한국어", "Korean", false, "KO"},
    {ZelkLanguage::ms, "ms", "Bahasa Melayu", "Malay", false, "MS"},
    {ZelkLanguage::nb, "nb", "Norsk Bokmål", "Norwegian Bokmål", false, "NB"},
    {ZelkLanguage::nl, "nl", "Nederlands", "Dutch", false, "NL"},
    {ZelkLanguage::pl, "pl", "Polski", "Polish", false, "PL"},
    {ZelkLanguage::ptBR, "pt-BR", "Português (Brasil)", "Portuguese (Brazil)", false, "PT"},
    {ZelkLanguage::ptPT, "pt-PT", "Português (Portugal)", "Portuguese (Portugal)", false, "PT-PT"},
    {ZelkLanguage::ro, "ro", "Română", "Romanian", false, "RO"},
    {ZelkLanguage::ru, "ru", "Русский", "Russian", false, "RU"},
    {ZelkLanguage::sk, "sk", "Slovenčina", "Slovak", false, "SK"},
    {ZelkLanguage::sv, "sv", "Svenska", "Swedish", false, "SV"},
    {ZelkLanguage::th, "th", "ไทย", "Thai", false, "TH"},
    {ZelkLanguage::tr, "tr", "Türkçe", "Turkish", false, "TR"},
    {ZelkLanguage::uk, "uk", "Українська", "Ukrainian", false, "UK"},
    {ZelkLanguage::vi, "vi", "Tiếng Việt", "Vietnamese", false, "VI"},
    {ZelkLanguage::zhHans, "zh-Hans", "简体中文", "Chinese (Simplified)", false, "ZH"},
    {ZelkLanguage::zhHant, "zh-Hant", "繁體中文", "Chinese (Traditional)", false, "ZH-TW"},
}};

// The value must be one of the declared cases, since it is used directly as the index.
const LanguageInfo& info(ZelkLanguage language) {
    return table[static_cast<std::size_t>(language.value())];
}

// Changes only A to Z and leaves other bytes alone. That is enough for the table's tags, which are
// ASCII: "zh-Hant" becomes "zh-hant".
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// substr() stops at the end of the text, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Ignores case but does not trim; callers pass text that has already been trimmed.
bool isSystemCode(std::string_view code) {
    return zelk::unicode::lowercased(code) == ZelkLanguage::systemPreferenceCode;
}

// Preloading comes first so that observers asking for texts during the post find the catalog in
// the store's cache. The post is made even when the language is the same as before.
void preloadAndAnnounce(ZelkLanguage language) {
    ZelkLocalizationStore::shared().preloadIfNeeded(language);
    zelk::NotificationCenter::shared().post(zelkLanguageDidChange, language.rawValue());
}

} // namespace

// Swapping two rows would otherwise give a language the name and direction of another; here it
// stops the build.
static_assert(
    [] {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (static_cast<std::size_t>(table[i].value) != i)
                return false;
        return true;
    }(),
    "the language table must follow the declaration order");

std::string_view ZelkLanguage::rawValue() const {
    return info(*this).tag;
}
std::string_view ZelkLanguage::nativeName() const {
    return info(*this).nativeName;
}
std::string_view ZelkLanguage::englishName() const {
    return info(*this).englishName;
}
bool ZelkLanguage::isRTL() const {
    return info(*this).rightToLeft;
}
std::string_view ZelkLanguage::shortCode() const {
    return info(*this).shortCode;
}

// Both names are lower-cased for the comparison, so English shows one name instead of "English
// (English)".
std::string ZelkLanguage::displayName() const {
    const auto& row = info(*this);
    if (zelk::unicode::lowercased(row.nativeName) == zelk::unicode::lowercased(row.englishName))
        return std::string(row.nativeName);
    std::string out(row.nativeName);
    out.append(" (").append(row.englishName).append(")");
    return out;
}

// Neither parent has a parent of its own, so a lookup that follows this once has reached the end
// of the chain.
std::optional<ZelkLanguage> ZelkLanguage::fallbackParent() const {
    switch (value_) {
    case ptPT:
        return ZelkLanguage(ptBR);
    case zhHant:
        return ZelkLanguage(zhHans);
    default:
        return std::nullopt;
    }
}

// Filled on the first call, which the language makes safe across threads; the reference stays
// valid for the rest of the run.
const std::array<ZelkLanguage, ZelkLanguage::caseCount>& ZelkLanguage::allCases() {
    static const auto cases = [] {
        std::array<ZelkLanguage, caseCount> out{};
        for (std::size_t i = 0; i < caseCount; ++i)
            out[i] = table[i].value;
        return out;
    }();
    return cases;
}

std::vector<ZelkLanguage> ZelkLanguage::sortedCases() {
    std::vector<ZelkLanguage> out(allCases().begin(), allCases().end());
    // A fresh collator per call: the list is short, and a shared ICU collator is not safe to use
    // from several threads at once.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getEnglish(), status));
    // Without a collator the list is still returned, ordered by the bytes of the lower-cased
    // English names.
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(out.begin(), out.end(), [](ZelkLanguage a, ZelkLanguage b) {
            return zelk::unicode::lowercased(a.englishName()) < zelk::unicode::lowercased(b.englishName());
        });
        return out;
    }
    collator->setStrength(icu::Collator::SECONDARY); // ignore case, keep accents
    std::stable_sort(out.begin(), out.end(), [&](ZelkLanguage a, ZelkLanguage b) {
        // ICU calls do nothing once their status holds an error, so each comparison starts with a
        // fresh one.
        UErrorCode compareStatus = U_ZERO_ERROR;
        auto ua = icu::UnicodeString::fromUTF8(
            icu::StringPiece(a.englishName().data(), static_cast<int32_t>(a.englishName().size())));
        auto ub = icu::UnicodeString::fromUTF8(
            icu::StringPiece(b.englishName().data(), static_cast<int32_t>(b.englishName().size())));
        return collator->compare(ua, ub, compareStatus) == UCOL_LESS;
    });
    return out;
}

std::optional<ZelkLanguage> ZelkLanguage::fromRawValue(std::string_view raw) {
    for (const auto& row : table)
        if (row.tag == raw)
            return ZelkLanguage(row.value);
    return std::nullopt;
}

// Goes from the most specific rule to the least: the whole tag, then the Chinese, Portuguese and
// Norwegian families, then the first subtag alone. The families must come before the last step
// because the table has no plain "zh", "pt" or "no" row. For example, "de_CH" becomes "de-ch",
// equals no row, belongs to no family and is found through "de".
std::optional<ZelkLanguage> ZelkLanguage::match(std::string_view tag) {
    std::string cleaned = zelk::unicode::trimmed(tag);
    std::replace(cleaned.begin(), cleaned.end(), '_', '-');
    if (cleaned.empty())
        return std::nullopt;

    const std::string lower = zelk::unicode::lowercased(cleaned);
    for (const auto& row : table)
        if (asciiLowercased(row.tag) == lower)
            return ZelkLanguage(row.value);

    // The dash in "zh-" keeps longer codes that merely begin with "zh" out of this branch. A
    // script or region marker selects traditional Chinese, as in "zh-TW"; a tag without one, such
    // as "zh" or "zh-SG", gives simplified.
    if (lower == "zh" || startsWith(lower, "zh-")) {
        for (std::string_view marker : {"hant", "-tw", "-hk", "-mo"})
            if (lower.find(marker) != std::string::npos)
                return ZelkLanguage(zhHant);
        return ZelkLanguage(zhHans);
    }
    // Plain "pt" and regions other than Portugal, such as "pt-AO", give Brazilian Portuguese.
    if (lower == "pt" || startsWith(lower, "pt-"))
        return ZelkLanguage(startsWith(lower, "pt-pt") ? ptPT : ptBR);
    // Nynorsk and the general code "no" share the Bokmål case: "nn-NO" gives nb. Requiring
    // equality or a following dash keeps other codes with the same first letters out.
    for (std::string_view norwegian : {"no", "nb", "nn"})
        if (lower == norwegian || startsWith(lower, std::string(norwegian) + "-"))
            return ZelkLanguage(nb);

    // Finds the first non-empty piece between dashes, so "-de" still yields "de". When the tag is
    // nothing but dashes, base keeps the whole text and matches no row. Both views point into
    // lower, which must outlive them.
    std::string_view base = lower;
    std::string_view rest = lower;
    while (!rest.empty()) {
        auto dash = rest.find('-');
        std::string_view piece = rest.substr(0, dash);
        if (!piece.empty()) {
            base = piece;
            break;
        }
        rest = dash == std::string_view::npos ? std::string_view{} : rest.substr(dash + 1);
    }
    // The older codes for Hebrew and Indonesian; the table knows these languages only as "he" and
    // "id".
    if (base == "iw")
        return ZelkLanguage(he);
    if (base == "in")
        return ZelkLanguage(id);
    // A base cut from the tag holds no dash, so rows such as "pt-BR" cannot match here.
    for (const auto& row : table)
        if (asciiLowercased(row.tag) == base)
            return ZelkLanguage(row.value);
    return std::nullopt;
}

// The order of the tags is the order of preference, and unknown ones are skipped: {"xx", "de-AT"}
// gives German.
ZelkLanguage ZelkLanguage::resolve(const std::vector<std::string>& tags) {
    for (const auto& tag : tags)
        if (auto language = match(tag))
            return *language;
    return en;
}

ZelkLanguage ZelkLanguage::systemResolved() {
    return resolve(platform::services().locale->preferredLanguages());
}

// Apart from trimming, the entry is returned as stored. It may name no known language, so callers
// must pass it through match().
std::string ZelkLanguage::storedPreferenceCode() {
    auto stored = platform::services().defaults->string(defaultsKey);
    if (!stored)
        return std::string(systemPreferenceCode);
    std::string code = zelk::unicode::trimmed(*stored);
    return code.empty() ? std::string(systemPreferenceCode) : code;
}

bool ZelkLanguage::isFollowingSystem() {
    return isSystemCode(storedPreferenceCode());
}

// A stored tag that matches nothing is left in the defaults and only bypassed, so
// isFollowingSystem() is still false in that case.
ZelkLanguage ZelkLanguage::current() {
    std::string code = storedPreferenceCode();
    if (!isSystemCode(code))
        if (auto language = match(code))
            return *language;
    return systemResolved();
}

// A raised guard holds back only the write. The catalog is still preloaded and observers still
// hear of the language, while current() goes on reading the stored entry.
void ZelkLanguage::setCurrent(ZelkLanguage language) {
    if (ZelkLanguagePersistenceGuard::shared().depth() == 0)
        platform::services().defaults->setString(defaultsKey, language.rawValue());
    preloadAndAnnounce(language);
}

// Writes whatever the guard's depth, so it also works inside the body of applyFollowSystem(). The
// notification carries the resolved language's tag, not "system".
void ZelkLanguage::setFollowSystem() {
    platform::services().defaults->setString(defaultsKey, systemPreferenceCode);
    preloadAndAnnounce(systemResolved());
}

void ZelkLanguage::applyFollowSystem(const std::function<void()>& body) {
    setFollowSystem();
    auto& guard = ZelkLanguagePersistenceGuard::shared();
    guard.raise();
    // Lower the depth again even when the body throws, so that later choices are stored.
    struct Lowering {
        // A reference is enough because the shared guard is never destroyed.
        ZelkLanguagePersistenceGuard& guard;
        ~Lowering() { guard.lower(); }
    } lowering{guard};
    // Calling an empty std::function would throw, so a missing body is simply skipped.
    if (body)
        body();
}

nlohmann::json ZelkLanguage::toJSON() const {
    return std::string(rawValue());
}

// The exact tag is tried before the looser rules: "pt-BR" is found at once, while " pt_PT " is
// trimmed, fails the exact test and is found by match(). A value that is not a string becomes
// empty text, because get_ref() may only be asked for the type the value holds.
ZelkLanguage ZelkLanguage::fromJSON(const nlohmann::json& value) {
    std::string text =
        value.is_string() ? zelk::unicode::trimmed(value.get_ref<const std::string&>()) : std::string();
    if (text.empty() || isSystemCode(text))
        return systemResolved();
    if (auto exact = fromRawValue(text))
        return *exact;
    if (auto matched = match(text))
        return *matched;
    return systemResolved();
}

ZelkLanguage ZelkLanguageSelection::resolvedLanguage() const {
    return language_ ? *language_ : ZelkLanguage::systemResolved();
}

// A stored tag that matches no language gives an explicit selection of the system's language, not
// system().
ZelkLanguageSelection ZelkLanguageSelection::current() {
    if (isSystemCode(ZelkLanguage::storedPreferenceCode()))
        return system();
    return explicitLanguage(ZelkLanguage::current());
}

// Never deleted, so code running during static destruction can still use it.
ZelkLanguagePersistenceGuard& ZelkLanguagePersistenceGuard::shared() {
    static ZelkLanguagePersistenceGuard* instance = new ZelkLanguagePersistenceGuard();
    return *instance;
}

// A count instead of a flag lets calls nest or overlap between threads: after two raises, one
// lower() leaves the depth at 1 and storing stays off.
void ZelkLanguagePersistenceGuard::raise() {
    std::lock_guard lock(lock_);
    ++suppressDepth_;
}

// An unmatched call at 0 computes -1 and stores 0. A negative depth would fail the == 0 test in
// setCurrent() and stop choices from being stored.
void ZelkLanguagePersistenceGuard::lower() {
    std::lock_guard lock(lock_);
    suppressDepth_ = std::max<std::int64_t>(0, suppressDepth_ - 1);
}

// A snapshot: another thread may change the depth as soon as the lock is released.
std::int64_t ZelkLanguagePersistenceGuard::depth() const {
    std::lock_guard lock(lock_);
    return suppressDepth_;
}
