/*
 * Finds the text to show in a language and loads the catalogs it comes from. resolve() asks the
 * custom overrides first, then the literals for English and Turkish or the catalogs for other
 * languages, and ends at the English text. A catalog is merged from the files of several folders
 * when first needed and then kept under its tag until the cache is cleared. lock_ guards the
 * overrides, the registered folders and the cache, but is released while files are read. The
 * atomic hasOverrides_ spares resolve() that lock while no overrides are loaded.
 */
#include "ZelkKit/Localization/ZelkLocalizationStore.hpp"

#include <algorithm>
#include <cstdlib>

#include "ZelkKit/Localization/ZelkLZFSE.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace fs = std::filesystem;
using zelk::detail::LoadedLanguageCatalog;

namespace {

using StringMap = std::map<std::string, std::string>;

// Only the last extension counts, so "de.json.lzfse" and "DE.JSON.LZFSE" both pass.
bool hasLZFSEExtension(const fs::path& file) {
    return zelk::unicode::lowercased(file.extension().string()) == ".lzfse";
}

// An object whose values are all strings; anything else throws DecodeError.
StringMap toStringMap(const zelk::json::Json& value) {
    StringMap out;
    for (const auto& [key, entry] : zelk::json::toObject(value).items())
        out[key] = zelk::json::toString(entry);
    return out;
}

// Turns a wrong shape into nullopt so that callers can try the other file format. One value that
// is not a string rejects the whole map, which is how a pack with an object under "strings" is
// told from a flat map.
std::optional<StringMap> flatMap(const zelk::json::Json& value) {
    try {
        return toStringMap(value);
    } catch (const zelk::json::DecodeError&) {
        return std::nullopt;
    }
}

// Later folders are visited first, so an entry copied here replaces one from a folder of lower
// precedence; empty values are never copied and so never hide anything. Keys are compared in
// NFC, so a composed and a decomposed spelling of one text are the same entry.
void mergeNonEmpty(StringMap& into, const StringMap& from) {
    // Within one file the map is visited in byte order, so of two spellings with the same NFC form
    // the later one wins: "é" written as e plus accent comes first and is replaced by the composed
    // one.
    for (const auto& [key, value] : from)
        if (!value.empty())
            into[zelk::unicode::nfc(key)] = value;
}

// The development folder: named by ZELK_DEV_CATALOGS in any build; in debug builds the source
// tree's catalogs serve by default so that translators see their edits without installing.
std::optional<fs::path> developmentFolder() {
    // An empty variable counts as unset.
    if (const char* named = std::getenv("ZELK_DEV_CATALOGS"); named && *named)
        return fs::path(named);
#ifndef NDEBUG
    return fs::path(ZELK_SOURCE_RESOURCES) / "Localizations";
#else
    return std::nullopt;
#endif
}

} // namespace

// A DecodeError in any field discards the whole pack, so callers never receive a partly filled
// one.
std::optional<ZelkLocalizationPack> ZelkLocalizationPack::fromJSON(const nlohmann::json& value) {
    using namespace zelk::json;
    try {
        ZelkLocalizationPack pack;
        pack.code = optional<std::string>(value, "code", {}, toString);
        pack.nativeName = optional<std::string>(value, "nativeName", {}, toString);
        pack.englishName = optional<std::string>(value, "englishName", {}, toString);
        pack.isRTL = optional<bool>(value, "isRTL", false, toBool);
        pack.strings = optional<StringMap>(value, "strings", {}, toStringMap);
        pack.templates = optional<StringMap>(value, "templates", {}, toStringMap);
        return pack;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

nlohmann::json ZelkLocalizationPack::toJSON() const {
    return nlohmann::json{{"code", code},   {"nativeName", nativeName}, {"englishName", englishName},
                          {"isRTL", isRTL}, {"strings", strings},       {"templates", templates}};
}

// Never deleted, so texts can still be resolved during static destruction.
ZelkLocalizationStore& ZelkLocalizationStore::shared() {
    static auto* store = new ZelkLocalizationStore();
    return *store;
}

ZelkLocalizationStore::ZelkLocalizationStore(std::vector<fs::path> searchDirectories)
    : extraSearchDirectories_(std::move(searchDirectories)) {}

std::string ZelkLocalizationStore::resolve(std::optional<std::string_view> key, std::string_view en,
                                           std::string_view tr, ZelkLanguage language) {
    // The acquire pairs with the release in loadJSONPack() and clearCustomPack(). Normalizing
    // happens only when overrides exist, and before the lock is taken, to keep the locked part
    // short.
    if (hasOverrides_.load(std::memory_order_acquire)) {
        const std::string normalizedEnglish = zelk::unicode::nfc(en);
        const std::optional<std::string> normalizedKey =
            key ? std::optional(zelk::unicode::nfc(*key)) : std::nullopt;
        std::lock_guard lock(lock_);
        // Checked again under the lock, because the overrides may have been cleared since the flag
        // was read.
        if (!customOverrides_.empty()) {
            // The key goes before the English text. An empty override does not count: if
            // "menu.save" maps to "" and "Save" to "Sichern", the second lookup supplies
            // "Sichern".
            if (normalizedKey) {
                auto found = customOverrides_.find(*normalizedKey);
                if (found != customOverrides_.end() && !found->second.empty())
                    return found->second;
            }
            auto found = customOverrides_.find(normalizedEnglish);
            if (found != customOverrides_.end() && !found->second.empty())
                return found->second;
        }
    }
    if (language == ZelkLanguage::en)
        return std::string(en);
    if (language == ZelkLanguage::tr)
        return std::string(tr.empty() ? en : tr);

    if (auto text = catalog(language)->lookup(key, en))
        return *text;
    // The parent is asked only for entries the language's own catalog lacks, and its catalog may
    // be read from disk at this point, since preloadIfNeeded() loads only the language itself.
    if (auto parent = language.fallbackParent())
        if (auto text = catalog(*parent)->lookup(key, en))
            return *text;
    return std::string(en);
}

// English and Turkish texts come from the literals in the calling code, so there is no catalog to
// load for them.
void ZelkLocalizationStore::preloadIfNeeded(ZelkLanguage language) {
    if (language == ZelkLanguage::en || language == ZelkLanguage::tr)
        return;
    (void)catalog(language);
}

// The newest folder goes to the front and so outranks those registered earlier; a folder already
// in the list keeps its place. The cache is cleared in both cases, so the next lookup merges the
// files again.
void ZelkLocalizationStore::registerSearchDirectory(const fs::path& folder) {
    std::lock_guard lock(lock_);
    if (std::find(extraSearchDirectories_.begin(), extraSearchDirectories_.end(), folder) ==
        extraSearchDirectories_.end())
        extraSearchDirectories_.insert(extraSearchDirectories_.begin(), folder);
    loadedCatalogs_.clear();
}

// Replaces the overrides as a whole instead of adding to them. Everything that can fail is done on
// local data before the lock is taken, so after an error the previous overrides still apply.
zelk::Result<void, ZelkLocalizationPackError> ZelkLocalizationStore::loadJSONPack(const fs::path& file) {
    using Kind = ZelkLocalizationPackError::Kind;
    auto bytes = zelk::files::readAll(file);
    if (!bytes.ok())
        return zelk::fail(
            ZelkLocalizationPackError{Kind::unreadable, bytes.error(), bytes.error().message()});
    std::string data = std::move(bytes.value());
    if (hasLZFSEExtension(file)) {
        auto decoded = zelk::lzfse::decompress(data);
        if (!decoded)
            return zelk::fail(ZelkLocalizationPackError{Kind::decompression, {}, "not valid LZFSE data"});
        data = std::move(*decoded);
    }
    auto json = zelk::json::parse(data);
    if (!json)
        return zelk::fail(ZelkLocalizationPackError{Kind::invalidJSON, {}, "not valid JSON"});

    StringMap strings;
    // The flat form is tried first here, the reverse of loadCatalogFromDisk(). Only the strings of
    // a full pack become overrides; its templates are not used.
    if (auto flat = flatMap(*json)) {
        strings = std::move(*flat);
    } else if (auto pack = ZelkLocalizationPack::fromJSON(*json)) {
        strings = std::move(pack->strings);
    } else {
        return zelk::fail(
            ZelkLocalizationPackError{Kind::invalidJSON, {}, "neither a string map nor a language pack"});
    }

    // Keys are stored in NFC because resolve() normalizes what it looks up. Empty values are kept
    // and passed over there.
    std::unordered_map<std::string, std::string> overrides;
    for (auto& [key, value] : strings)
        overrides[zelk::unicode::nfc(key)] = std::move(value);
    // The map and its flag change under one lock, so two threads loading or clearing packs cannot
    // leave them disagreeing.
    std::lock_guard lock(lock_);
    customOverrides_ = std::move(overrides);
    hasOverrides_.store(!customOverrides_.empty(), std::memory_order_release);
    return {};
}

void ZelkLocalizationStore::clearCustomPack() {
    std::lock_guard lock(lock_);
    customOverrides_.clear();
    hasOverrides_.store(false, std::memory_order_release);
}

// Catalogs already handed out stay valid for their holders, because the cache only drops its
// shared pointers.
void ZelkLocalizationStore::reloadCatalogs() {
    std::lock_guard lock(lock_);
    loadedCatalogs_.clear();
}

fs::path ZelkLocalizationStore::sharedSuiteLocalizationsDirectory() {
    return platform::services().folders->applicationSupport() / "Vantelo" / "Localizations";
}

fs::path ZelkLocalizationStore::customLanguagePacksDirectory() {
    return sharedSuiteLocalizationsDirectory() / "Custom";
}

// Highest precedence first: registered folders, custom packs, the bundle, the shared folder, then
// the development folder. It takes lock_ itself for the copy, so catalog() releases the lock
// before loading.
std::vector<fs::path> ZelkLocalizationStore::candidateDirectories() const {
    std::vector<fs::path> folders;
    {
        std::lock_guard lock(lock_);
        folders = extraSearchDirectories_;
    }
    folders.push_back(customLanguagePacksDirectory());
    // Appending to an empty path would give the relative path "Localizations", which depends on
    // the working directory.
    if (fs::path resources = platform::services().bundle->resourceFolder(); !resources.empty())
        folders.push_back(resources / "Localizations");
    folders.push_back(sharedSuiteLocalizationsDirectory());
    if (auto development = developmentFolder())
        folders.push_back(*development);
    return folders;
}

ZelkLocalizationStore::Catalog ZelkLocalizationStore::catalog(ZelkLanguage language) {
    const std::string code(language.rawValue());
    {
        std::lock_guard lock(lock_);
        if (auto found = loadedCatalogs_.find(code); found != loadedCatalogs_.end())
            return found->second;
    }
    // Two threads that miss together both read the files. The later store replaces the earlier
    // one, and each caller keeps a complete catalog.
    Catalog loaded = loadCatalogFromDisk(code);
    std::lock_guard lock(lock_);
    loadedCatalogs_[code] = loaded;
    return loaded;
}

ZelkLocalizationStore::Catalog ZelkLocalizationStore::loadCatalogFromDisk(std::string_view code) const {
    StringMap strings;
    StringMap templates;
    const auto folders = candidateDirectories();
    const fs::path usersOwn[] = {customLanguagePacksDirectory(), sharedSuiteLocalizationsDirectory()};
    // Walks from the lowest precedence to the highest so that later copies win: a "Save" from the
    // bundle is replaced by a non-empty one from the custom folder, while entries found only in
    // the bundle remain.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        // The user's own folders hold only the user's files; another user's file there is
        // passed over like a damaged one. Installed catalogs belong to whoever installed them.
        const bool mustBeOwn =
            std::find(std::begin(usersOwn), std::end(usersOwn), *folder) != std::end(usersOwn);
        // The compressed file is preferred. Each break leaves only this inner loop, so the plain
        // file is read only when the compressed one is absent or unusable, and a damaged file
        // never ends the whole search.
        for (const char* extension : {".json.lzfse", ".json"}) {
            const fs::path file = *folder / (std::string(code) + extension);
            // With an error code, an inaccessible folder gives false instead of an exception.
            std::error_code error;
            if (!fs::is_regular_file(file, error) || (mustBeOwn && !zelk::files::isOwnedByUser(file)))
                continue;
            auto bytes = zelk::files::readAll(file);
            if (!bytes.ok())
                continue;
            std::string data = std::move(bytes.value());
            if (hasLZFSEExtension(file)) {
                auto decoded = zelk::lzfse::decompress(data);
                if (!decoded)
                    continue;
                data = std::move(*decoded);
            }
            auto json = zelk::json::parse(data);
            if (!json)
                continue;
            // A pack without strings or templates is not accepted, so that a flat map which
            // happens to read as an empty pack still reaches the test below.
            if (auto pack = ZelkLocalizationPack::fromJSON(*json);
                pack && (!pack->strings.empty() || !pack->templates.empty())) {
                mergeNonEmpty(strings, pack->strings);
                mergeNonEmpty(templates, pack->templates);
                break;
            }
            if (auto flat = flatMap(*json)) {
                mergeNonEmpty(strings, *flat);
                break;
            }
        }
    }
    // Languages without entries share one empty catalog. catalog() caches it like any other, so
    // the folders are not searched again for each text, and files added later are seen only after
    // the cache is cleared.
    static const Catalog empty = std::make_shared<const LoadedLanguageCatalog>();
    if (strings.empty() && templates.empty())
        return empty;
    return std::make_shared<const LoadedLanguageCatalog>(strings, templates);
}
