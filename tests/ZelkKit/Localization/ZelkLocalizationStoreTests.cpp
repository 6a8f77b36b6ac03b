/*
 * Checks how translation catalogs are found on disk, merged, cached and overridden, and which text
 * a lookup finally returns. Tests write small catalog files into temporary folders, build a store
 * over them and call resolve with an optional key, the English text, the Turkish text and a
 * language. A loaded custom pack answers first, then the language's own source, then its fallback
 * catalog, and the English text is the last resort. Catalogs stay cached, so a file written after
 * the first lookup shows up only once the cache is dropped. The process-wide store is reset for
 * each test because it outlives them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Localization/ZelkLocalizationStore.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace {

namespace fs = std::filesystem;
using L = ZelkLanguage;

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is flushed and closed at the end of the statement, before a store reads the file. Binary mode
// keeps the LZFSE bytes unchanged.
void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// An LZFSE stream of one stored (uncompressed) block.
std::string storedLZFSE(std::string_view payload) {
    std::string out = "bvx-";
    auto size = static_cast<std::uint32_t>(payload.size());
    // The payload size follows the block mark as four bytes, lowest first, whatever the byte order
    // of the machine: a size of 2 gives 2, 0, 0, 0 and 300 gives 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    out.append(payload).append("bvx$");
    return out;
}

// Every standard folder lives under a fresh temporary root: the user's Application Support, the
// bundle's resources and the development folder (through ZELK_DEV_CATALOGS).
class ZelkLocalizationStoreTest : public testing::Test {
protected:
    // The services and the environment variable are set before the shared store is reloaded, so
    // that its next lookup works with this test's folders. Clearing the custom pack is a separate
    // step, because overrides are held apart from the cached catalogs.
    void SetUp() override {
        root = zelk::test::makeTempFolder("catalogs");
        auto services = platform::sim::makeServices(root);
        services.bundle =
            std::make_shared<platform::sim::SimBundle>(nlohmann::json::object(), root / "bundle");
        platform::installServices(services);
        development = root / "development";
        setenv("ZELK_DEV_CATALOGS", development.c_str(), 1);
        ZelkLocalizationStore::shared().reloadCatalogs();
        ZelkLocalizationStore::shared().clearCustomPack();
    }
    // The environment belongs to the whole process, so the variable would otherwise point later
    // tests at this test's folder.
    void TearDown() override { unsetenv("ZELK_DEV_CATALOGS"); }

    fs::path root;
    fs::path development;
};

TEST_F(ZelkLocalizationStoreTest, FolderListInPrecedenceOrder) {
    // Folders given to the constructor come first, in the order given. They are listed although
    // nothing here creates them, so the list is no proof that a folder exists.
    ZelkLocalizationStore store({root / "extraA", root / "extraB"});
    const fs::path shared = root / ".local/share/Vantelo/Localizations";
    EXPECT_EQ(ZelkLocalizationStore::sharedSuiteLocalizationsDirectory(), shared);
    EXPECT_EQ(ZelkLocalizationStore::customLanguagePacksDirectory(), shared / "Custom");
    const std::vector<fs::path> expected = {
        root / "extraA", root / "extraB", shared / "Custom", root / "bundle/Localizations",
        shared,          development};
    EXPECT_EQ(store.candidateDirectories(), expected);

    store.registerSearchDirectory(root / "extraB"); // already there: list unchanged
    EXPECT_EQ(store.candidateDirectories(), expected);
    // A new folder goes to the front, ahead of those from the constructor, so the latest
    // registration has the highest precedence.
    store.registerSearchDirectory(root / "newest");
    EXPECT_EQ(store.candidateDirectories().front(), root / "newest");
    EXPECT_EQ(store.candidateDirectories().size(), expected.size() + 1);
}

TEST_F(ZelkLocalizationStoreTest, EarlierFoldersWinKeyByKey) {
    const fs::path shared = ZelkLocalizationStore::sharedSuiteLocalizationsDirectory();
    const std::vector<fs::path> folders = {root / "extra", shared / "Custom", root / "bundle/Localizations",
                                           shared, development};
    // Folder i holds "k<j>" = "f<i>" for every j <= i, so "k<j>" must come from folder j; each
    // folder but the last has an empty "hidden" that must not hide the last folder's value.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        nlohmann::json map = nlohmann::json::object();
        for (std::size_t j = 0; j <= i; ++j)
            map["k" + std::to_string(j)] = "f" + std::to_string(i);
        map["hidden"] = i + 1 < folders.size() ? "" : "from the last folder";
        write(folders[i] / "fr.json", map.dump());
    }
    // Created after the files are written, so its first lookup finds every folder filled.
    ZelkLocalizationStore store({root / "extra"});
    // Folders are merged by key, not by file. "k0" is in all five and comes from folder 0; "k3" is
    // only in folders 3 and 4 and comes from folder 3; "k4" is only in the last.
    for (std::size_t j = 0; j < folders.size(); ++j)
        EXPECT_EQ(store.resolve(std::nullopt, "k" + std::to_string(j), "", L::fr), "f" + std::to_string(j));
    EXPECT_EQ(store.resolve(std::nullopt, "hidden", "", L::fr), "from the last folder");

    // Registering a folder puts it first and drops the cache.
    write(root / "newest/fr.json", R"({"k1":"newest"})");
    store.registerSearchDirectory(root / "newest");
    EXPECT_EQ(store.resolve(std::nullopt, "k1", "", L::fr), "newest");
    // The new folder lacks "k0", so the older value still shows through.
    EXPECT_EQ(store.resolve(std::nullopt, "k0", "", L::fr), "f0");
}

TEST_F(ZelkLocalizationStoreTest, AnotherUsersCatalogInTheUsersFoldersIsPassedOver) {
    const fs::path shared = ZelkLocalizationStore::sharedSuiteLocalizationsDirectory();
    // "Open" is the telling key: the Custom folder ranks ahead of the bundle, so "installed" can
    // come back only if the file of the other user is left out.
    write(root / "bundle/Localizations/fr.json", R"({"Open":"installed","Quit":"installed"})");
    write(shared / "Custom/fr.json", R"({"Open":"planted"})");
    write(shared / "fr.json", R"({"Quit":"planted"})");
    // Changing a file's owner normally needs root. Without it the skip ends the test here, before
    // any lookup.
    for (const auto& planted : {shared / "Custom/fr.json", shared / "fr.json"})
        if (::chown(planted.c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "giving a file to another user needs root";
    ZelkLocalizationStore store;
    EXPECT_EQ(store.resolve(std::nullopt, "Open", "", L::fr), "installed");
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", L::fr), "installed");
}

TEST_F(ZelkLocalizationStoreTest, FileFormsWithinOneFolder) {
    const auto fixture = zelk::files::readAll(zelk::test::fixturesFolder() / "lzfse/de.json.lzfse");
    // Has to stop the test on failure, because the table below takes the value out of the result.
    ASSERT_TRUE(fixture.ok());
    struct Case {
        const char* name;
        // With nullopt the file is not written at all, which differs from writing an empty one.
        std::optional<std::string> lzfse, json;
        std::string expected; // for "Brightness"
    };
    // The compressed file is tried first. If it cannot be unpacked, the plain file is used, but
    // one that unpacks to "{}" counts as read, so the plain file is ignored and the English text
    // comes back. A plain file is tried as a pack and then as a flat map of strings. That is why
    // {"code":"de","Brightness":"flat"} still works, while a file whose "strings" is an empty
    // object fails both ways: an object is no string value.
    const std::vector<Case> cases = {
        {"compressed wins over plain", fixture.value(), R"({"Brightness":"plain"})", "Helligkeit"},
        {"fake compression falls back to plain", R"({"Brightness":"fake"})", R"({"Brightness":"plain"})",
         "plain"},
        {"stored block", storedLZFSE(R"({"Brightness":"stored"})"), R"({"Brightness":"plain"})", "stored"},
        {"{} ends the folder", storedLZFSE("{}"), R"({"Brightness":"plain"})", "Brightness"},
        {"pack with strings", std::nullopt, R"({"code":"de","isRTL":false,"strings":{"Brightness":"pack"}})",
         "pack"},
        {"pack of another type is not read", std::nullopt, R"({"isRTL":"no","strings":{"Brightness":"x"}})",
         "Brightness"},
        {"empty pack read as flat map fails", std::nullopt, R"({"code":"de","strings":{},"templates":{}})",
         "Brightness"},
        {"pack without entries is read again as a flat map", std::nullopt,
         R"({"code":"de","Brightness":"flat"})", "flat"},
        {"broken JSON", std::nullopt, R"({"Brightness":)", "Brightness"},
        {"non-string value", std::nullopt, R"({"Brightness":1})", "Brightness"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and store, so no compressed file or cached catalog from one
        // case can win in the next.
        const fs::path folder = zelk::test::makeTempFolder("forms");
        if (c.lzfse)
            write(folder / "de.json.lzfse", *c.lzfse);
        if (c.json)
            write(folder / "de.json", *c.json);
        ZelkLocalizationStore store({folder});
        // The Turkish text is passed along to show that it is not used for German: a failed
        // catalog gives "Brightness", not "Parlaklık".
        EXPECT_EQ(store.resolve(std::nullopt, "Brightness", "Parlaklık", L::de), c.expected);
    }
}

TEST_F(ZelkLocalizationStoreTest, LookupOrderAndFallbackCatalogs) {
    const fs::path folder = root / "catalogs";
    // English is answered from the text passed in, so this catalog has no effect.
    write(folder / "en.json", R"({"Quit":"never read"})");
    write(folder / "pt-BR.json", R"({"Quit":"Sair","Open":"Abrir"})");
    // The text contains a closing parenthesis followed by a quote, which would end a plain raw
    // string early, hence the named delimiter.
    write(folder / "pt-PT.json", R"json({"Open":"Abrir (PT)"})json");
    write(folder / "zh-Hans.json", R"({"strings":{"Quit":"退出"},"templates":{"Total {0}":"共 {0}"}})");
    write(folder / "de.json", R"({"strings":{"Quit":"Beenden","key.quit":"Schließen"}})");
    ZelkLocalizationStore store({folder});

    struct Case {
        std::optional<std::string> key;
        const char* en;
        const char* tr;
        ZelkLanguage language;
        const char* expected;
    };
    // Turkish uses its own argument, and an empty one gives the English text. Other languages try
    // the key, then the English text: "missing.key" still finds "Beenden". Then the parent is
    // asked: pt-PT has no "Quit" and gets "Sair" from pt-BR. zh-Hant has no file, so zh-Hans
    // answers, templates included: "Total 4" fits "Total {0}" and becomes "共 4". Spanish and
    // Norwegian have neither a catalog nor a parent catalog here, so they stay English.
    const std::vector<Case> cases = {
        {std::nullopt, "Quit", "Çık", L::en, "Quit"},      {std::nullopt, "Quit", "Çık", L::tr, "Çık"},
        {std::nullopt, "Quit", "", L::tr, "Quit"},         {std::nullopt, "Quit", "", L::de, "Beenden"},
        {"key.quit", "Quit", "", L::de, "Schließen"},      {"missing.key", "Quit", "", L::de, "Beenden"},
        {std::nullopt, "Open", "", L::ptPT, "Abrir (PT)"}, {std::nullopt, "Quit", "", L::ptPT, "Sair"},
        {std::nullopt, "Quit", "", L::zhHant, "退出"},     {std::nullopt, "Total 4", "", L::zhHant, "共 4"},
        {std::nullopt, "Quit", "", L::es, "Quit"},         {std::nullopt, "Quit", "", L::nb, "Quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.en) + " in " + std::string(c.language.rawValue()));
        EXPECT_EQ(store.resolve(c.key, c.en, c.tr, c.language), c.expected);
    }
}

TEST_F(ZelkLocalizationStoreTest, CatalogsAreCachedUntilReloaded) {
    const fs::path folder = root / "cache";
    ZelkLocalizationStore store({folder});
    store.preloadIfNeeded(L::it); // no file yet: cached as empty
    write(folder / "it.json", R"({"Quit":"Esci"})");
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", L::it), "Quit");
    store.reloadCatalogs();
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", L::it), "Esci");
    write(folder / "it.json", R"({"Quit":"Chiudi"})");
    // Rewriting the file alone changes nothing, as the store goes on using the copy it has read.
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", L::it), "Esci");
    store.registerSearchDirectory(folder); // already known, but the cache is emptied
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", L::it), "Chiudi");
}

TEST_F(ZelkLocalizationStoreTest, CustomPacksOverrideEveryLanguage) {
    const fs::path folder = root / "packs";
    write(folder / "de.json", R"({"Quit":"Beenden","Open":"Öffnen"})");
    ZelkLocalizationStore store({folder});

    write(folder / "flat.json", R"({"code":"xx","nativeName":"Native","Quit":"Custom quit","Open":""})");
    ASSERT_TRUE(store.loadJSONPack(folder / "flat.json").ok());
    // The pack's code "xx" does not limit it to one language. It even overrides English and
    // Turkish, which otherwise use the texts passed in.
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "Çık", L::en), "Custom quit");
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "Çık", L::tr), "Custom quit");
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", L::de), "Custom quit");
    EXPECT_EQ(store.resolve(std::nullopt, "Open", "", L::de), "Öffnen"); // empty override is ignored
    EXPECT_EQ(store.resolve(std::nullopt, "code", "", L::en), "xx");     // a flat map keeps every entry
    // The key is looked up in the overrides too, so "Quit" is found although the English text
    // differs.
    EXPECT_EQ(store.resolve("Quit", "Something else", "", L::en), "Custom quit");

    // A pack contributes its "strings" only and replaces the earlier pack completely.
    write(folder / "pack.json.lzfse",
          storedLZFSE(
              R"({"code":"de","isRTL":false,"strings":{"Open":"Custom open"},"templates":{"A {0}":"B"}})"));
    ASSERT_TRUE(store.loadJSONPack(folder / "pack.json.lzfse").ok());
    EXPECT_EQ(store.resolve(std::nullopt, "Open", "", L::de), "Custom open");
    // The first pack's "Quit" is gone, so the folder's catalog answers again. Below, "code"
    // returns itself, because the second pack's code is not among its strings.
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", L::de), "Beenden");
    EXPECT_EQ(store.resolve(std::nullopt, "code", "", L::en), "code");

    // Failures are reported and leave the overrides as they were.
    using Kind = ZelkLocalizationPackError::Kind;
    write(folder / "broken.json", "{");
    write(folder / "neither.json", R"({"isRTL":1})");
    write(folder / "bad.json.lzfse", R"({"Open":"not compressed"})");
    // The kind tells which step failed. {"isRTL":1} parses, but is neither a pack nor a flat map
    // of strings, so it is reported like broken JSON. Plain JSON under a compressed name is a
    // decompression error.
    const std::vector<std::pair<fs::path, Kind>> failures = {
        {folder / "missing.json", Kind::unreadable},
        {folder / "broken.json", Kind::invalidJSON},
        {folder / "neither.json", Kind::invalidJSON},
        {folder / "bad.json.lzfse", Kind::decompression}};
    for (const auto& [file, kind] : failures) {
        auto result = store.loadJSONPack(file);
        // The error may be read only from a failed result, so a success has to end the test here.
        ASSERT_FALSE(result.ok()) << file;
        EXPECT_EQ(result.error().kind, kind) << file;
    }
    EXPECT_EQ(store.resolve(std::nullopt, "Open", "", L::de), "Custom open");

    store.clearCustomPack();
    // No reload is needed: the catalog was only covered by the override.
    EXPECT_EQ(store.resolve(std::nullopt, "Open", "", L::de), "Öffnen");
}

TEST_F(ZelkLocalizationStoreTest, KeysAndTextsCompareInNFC) {
    const fs::path folder = root / "nfc";
    // The doubled backslash leaves the escape to the JSON parser, so the key is stored as "e" plus
    // a combining accent. The composed and the decomposed spelling then have to reach the same
    // entry.
    write(folder / "fr.json", "{\"Cafe\\u0301\":\"Café (fr)\"}");
    ZelkLocalizationStore store({folder});
    EXPECT_EQ(store.resolve(std::nullopt, "Café", "", L::fr), "Café (fr)");
    EXPECT_EQ(store.resolve(std::nullopt, "Cafe\u0301", "", L::fr), "Café (fr)");
}

TEST_F(ZelkLocalizationStoreTest, ZelkTextFindsTheCompressedGermanCatalog) {
    const fs::path shared = ZelkLocalizationStore::sharedSuiteLocalizationsDirectory();
    // copy_file does not create parent folders.
    fs::create_directories(shared);
    fs::copy_file(zelk::test::fixturesFolder() / "lzfse/de.json.lzfse", shared / "de.json.lzfse");
    // zelkText uses the shared store, which has to forget any German catalog it cached before the
    // file was copied.
    ZelkLocalizationStore::shared().reloadCatalogs();

    EXPECT_EQ(zelkText("Brightness", "Parlaklık", std::nullopt, L::de), "Helligkeit");
    // The translation puts the two numbers in the opposite order, so this shows that values are
    // placed by their placeholder's number and not by position. The key is the third argument
    // here, unlike in resolve, where it is the first.
    EXPECT_EQ(zelkText("Saved 3 of 12 files", "", std::nullopt, L::de), "12 Dateien, davon 3 gespeichert");
    EXPECT_EQ(zelkText("Unified Multi-Display Control (2 connected)", "", std::nullopt, L::de),
              "Gemeinsame Steuerung (2 verbunden)");
    EXPECT_EQ(zelkText("Brightness", "Parlaklık", std::nullopt, L::tr), "Parlaklık");
    EXPECT_EQ(zelkText("Not translated", "", std::nullopt, L::de), "Not translated");
}

} // namespace
