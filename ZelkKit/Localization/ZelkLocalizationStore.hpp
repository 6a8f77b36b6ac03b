#pragma once
// The translation catalogs of the 35 languages other than English and Turkish, and custom
// overrides that apply to every language.
//
// A catalog file is "<tag>.json.lzfse" (LZFSE-compressed) or "<tag>.json", holding either a pack
// ({"code", "nativeName", "englishName", "isRTL", "strings", "templates"}) or a flat string map.
// Folders, first wins key by key:
//   1. folders registered at run time, newest first;
//   2. <Application Support>/Vantelo/Localizations/Custom;
//   3. the bundle's resource folder's "Localizations";
//   4. <Application Support>/Vantelo/Localizations, shared by the suite's applications;
//   5. the development folder: the folder named by the environment variable ZELK_DEV_CATALOGS
//      when it is set; otherwise, in debug builds only, resources/Localizations of the source
//      tree. Release builds never look at a path compiled into them.
// An empty value never hides a value of a later folder.
//
// One lock guards the overrides, the catalog cache and the folder list; files are read,
// decompressed and compiled outside it.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Localization/ZelkTranslationTemplate.hpp"
#include "ZelkKit/Utilities/ZelkResult.hpp"

// The JSON form of a catalog file. Every key may be missing or null; a present key of another
// type fails the whole pack.
struct ZelkLocalizationPack {
    std::string code;
    std::string nativeName;
    std::string englishName;
    bool isRTL = false;
    std::map<std::string, std::string> strings;
    std::map<std::string, std::string> templates;

    // nullopt when the value is not a pack (see above).
    static std::optional<ZelkLocalizationPack> fromJSON(const nlohmann::json& value);
    // All six keys.
    nlohmann::json toJSON() const;

    friend bool operator==(const ZelkLocalizationPack&, const ZelkLocalizationPack&) = default;
};

// Why a custom pack could not be loaded.
struct ZelkLocalizationPackError {
    enum class Kind { unreadable, decompression, invalidJSON };
    Kind kind = Kind::unreadable;
    std::error_code fileError; // for unreadable
    std::string message;
};

class ZelkLocalizationStore {
public:
    // The process-wide store, made on first use with no extra folders.
    static ZelkLocalizationStore& shared();

    // A separate store with its own lock, overrides and cache, searching `searchDirectories`
    // (first ones first) before the standard folders.
    explicit ZelkLocalizationStore(std::vector<std::filesystem::path> searchDirectories = {});

    // The lookup of zelkText() on this store.
    std::string resolve(std::optional<std::string_view> key, std::string_view en, std::string_view tr,
                        ZelkLanguage language);
    std::string string(std::string_view key, std::string_view en, std::string_view tr,
                       ZelkLanguage language) {
        return resolve(key, en, tr, language);
    }

    // Loads and caches the language's catalog unless it is English, Turkish or already cached.
    void preloadIfNeeded(ZelkLanguage language);

    // Puts the folder first (unless it is already registered) and empties the catalog cache.
    void registerSearchDirectory(const std::filesystem::path& folder);
    // Replaces the custom overrides by the pack's strings (a flat map, or a pack's "strings").
    // On failure nothing changes.
    zelk::Result<void, ZelkLocalizationPackError> loadJSONPack(const std::filesystem::path& file);
    void clearCustomPack();
    // Empties the catalog cache; catalogs are read again on their next use.
    void reloadCatalogs();

    static std::filesystem::path sharedSuiteLocalizationsDirectory();
    static std::filesystem::path customLanguagePacksDirectory();

    // The folders searched, in precedence order (first wins).
    std::vector<std::filesystem::path> candidateDirectories() const;

private:
    using Catalog = std::shared_ptr<const zelk::detail::LoadedLanguageCatalog>;

    Catalog catalog(ZelkLanguage language);
    Catalog loadCatalogFromDisk(std::string_view code) const;

    mutable std::mutex lock_;
    std::unordered_map<std::string, std::string> customOverrides_;
    // Whether customOverrides_ holds anything, readable without the lock: most lookups find no
    // overrides and, for English and Turkish, then need neither the lock nor a string built.
    std::atomic<bool> hasOverrides_{false};
    std::unordered_map<std::string, Catalog> loadedCatalogs_;
    std::vector<std::filesystem::path> extraSearchDirectories_;
};
