/*
 * Checks how a translation pattern such as "Total {0}" is split into literals, matched against a
 * finished text and filled into its translation, and how a catalog finds the right pattern
 * quickly. A template is compiled once from source and target, then applied to texts, giving
 * nullopt when they do not fit. The catalog tries exact strings first and then its templates,
 * which it files under the start or end of their literal text. Both the filing and the weight of a
 * template decide which one answers.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZelkKit/Localization/ZelkTranslationTemplate.hpp"

namespace {

using Literals = std::vector<std::string>;
using zelk::detail::LoadedLanguageCatalog;

TEST(CompiledTemplateCompile, LiteralsAndWeights) {
    struct Case {
        const char* source;
        std::optional<Literals> literals; // nullopt: does not compile
        std::size_t weight;
    };
    // With n placeholders there are n + 1 literals, and those at the edges or between neighbours
    // may be empty. The weight is the number of characters in all literals: "Saved ", " of " and "
    // files" give 6 + 4 + 6 = 16. A weight of 1 is too little to compile.
    const std::vector<Case> cases = {
        {"Saved {0} of {1} files", Literals{"Saved ", " of ", " files"}, 16},
        {"Total {0}", Literals{"Total ", ""}, 6},
        {"{0} of {1}", Literals{"", " of ", ""}, 4},
        {"{0}x", std::nullopt, 0},           // weight 1
        {"No placeholder", std::nullopt, 0}, // no "{0}"
        {"Only {1} here", std::nullopt, 0},
        {"Move {0}{1} now", Literals{"Move ", "", " now"}, 9},
        // The search for "{1}" starts behind "{0}", so the earlier "{1}" is literal text.
        {"Item {1} of {0}", Literals{"Item {1} of ", ""}, 12},
        // Characters are grapheme clusters: "é" and the flag count one each.
        {"Café 🇩🇪 {0}", Literals{"Café 🇩🇪 ", ""}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto compiled = CompiledTemplate::compile(c.source, "target");
        ASSERT_EQ(compiled.has_value(), c.literals.has_value());
        // A source that is meant to fail has nothing more to compare, and the optional must not be
        // dereferenced.
        if (!compiled)
            continue;
        EXPECT_EQ(compiled->sourceLiterals(), *c.literals);
        EXPECT_EQ(compiled->placeholderCount(), c.literals->size() - 1);
        EXPECT_EQ(compiled->literalWeight(), c.weight);
        EXPECT_EQ(compiled->targetTemplate(), "target");
    }
}

TEST(CompiledTemplateApply, MatchesAndFills) {
    struct Case {
        const char* source;
        const char* target;
        const char* text;
        std::optional<std::string> expected;
    };
    // A value must not be empty, so "Saved  of 12 files" fails, and so do touching placeholders,
    // where the first gets nothing. A value ends at the first place the next literal fits, while
    // the last literal has to end the text: in "A x B y B z C" the first value is "x" and the
    // second takes the rest, "y B z". In the target, "{1}{1}" repeats a value, and placeholders
    // with no value stay as written.
    const std::vector<Case> cases = {
        {"Saved {0} of {1} files", "{1} Dateien, davon {0} gespeichert", "Saved 3 of 12 files",
         "12 Dateien, davon 3 gespeichert"},
        {"Saved {0} of {1} files", "{1} Dateien, davon {0} gespeichert", "Saved  of 12 files", std::nullopt},
        {"Saved {0} of {1} files", "x", "Saved 3 of  files", std::nullopt},
        {"Saved {0} of {1} files", "x", "Saved 3 files", std::nullopt}, // shorter than the weight
        {"Saved {0} of {1} files", "x", "Saved 3 of 12 file", std::nullopt},
        {"A {0} B {1} C", "{0}|{1}", "A x B y B z C", "x|y B z"},
        {"Move {0}{1} now", "{0}{1}", "Move ab now", std::nullopt},
        {"Item {1} of {0}", "[{0}]", "Item {1} of 7", "[7]"},
        {"Item {1} of {0}", "[{0}]", "Item 3 of 7", std::nullopt},
        {"Total {0}", "Gesamt {0}", "Total ", std::nullopt},
        {"Total {0}", "Gesamt {0}", "Total 42", "Gesamt 42"},
        // The first and last literal may not overlap in the text.
        {"ab{0}ba", "{0}", "aba", std::nullopt},
        // Repeated, unused and unknown placeholders of the target.
        {"{0} and {1}.", "{1}{1} {2} {01} {0", "x and y.", "yy {2} {01} {0"},
        // Values are inserted once: a value that itself contains "{1}" stays as it is.
        {"Open {0} and {1}", "{1} / {0}", "Open {1} and X", "X / {1}"},
        // Texts are compared in NFC: a decomposed "é" matches a composed pattern.
        {"Café {0}", "Kaffee {0}", "Cafe\u0301 noir", "Kaffee noir"},
        // Literals match whole characters only: a modifier or accent is never split from its base.
        {"Go 👍{0}", "[{0}]", "Go 👍 now", "[ now]"},
        {"Go 👍{0}", "[{0}]", "Go 👍🏽 now", std::nullopt},
        {"{0} 👍{1}", "{0}|{1}", "a 👍🏽 b 👍c", "a 👍🏽 b|c"},
        {"Sir {0}", "[{0}]", "Sir \u0301x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " <- " + c.text);
        auto compiled = CompiledTemplate::compile(c.source, c.target);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->apply(c.text), c.expected);
    }
}

// Puts the English text first so that the key can be left out. The catalog's own lookup takes them
// the other way round.
std::optional<std::string> lookup(const LoadedLanguageCatalog& catalog, std::string_view english,
                                  std::optional<std::string_view> key = std::nullopt) {
    return catalog.lookup(key, english);
}

TEST(LoadedLanguageCatalog, FilesTemplatesByPrefixThenSuffix) {
    // The first argument holds exact strings, the second templates. A template is filed under up
    // to three characters at its start, or at its end if the start is too short: "Total {0}" under
    // "Tot", "{0} files" under "les". One character is not enough, so "x{0}y" is not filed, nor is
    // "{0} of {1}", whose outer literals are empty. An empty translation drops the template.
    LoadedLanguageCatalog catalog({}, {
                                          {"Total {0}", "Gesamt {0}"},
                                          {"{0} of {1}", "{0} von {1}"},
                                          {"Move {0}{1} now", "x"},
                                          {"{0} files", "{0} Dateien"},
                                          {"ab{0}", "AB{0}"},
                                          {"x{0}y", "never filed"},
                                          {"Empty {0}", ""},
                                          {"{0}!", "does not compile"},
                                      });
    // Keeps just the keys and list sizes, in a sorted map, so the comparison does not depend on
    // the order of the index.
    auto keys = [](const LoadedLanguageCatalog::TemplateIndex& index) {
        std::map<std::string, std::size_t> out;
        for (const auto& [key, list] : index)
            out[key] = list.size();
        return out;
    };
    EXPECT_EQ(keys(catalog.byPrefix()),
              (std::map<std::string, std::size_t>{{"Tot", 1}, {"Mov", 1}, {"ab", 1}}));
    EXPECT_EQ(keys(catalog.bySuffix()), (std::map<std::string, std::size_t>{{"les", 1}}));

    EXPECT_EQ(lookup(catalog, "Total 7"), "Gesamt 7");
    EXPECT_EQ(lookup(catalog, "12 files"), "12 Dateien");
    EXPECT_EQ(lookup(catalog, "ab5"), "AB5"); // under its 2-character prefix
    // The template would fit this text, but it is in neither index, so the lookup cannot reach it.
    EXPECT_EQ(lookup(catalog, "3 of 5"), std::nullopt);
    EXPECT_EQ(lookup(catalog, "Empty box"), std::nullopt);
}

TEST(LoadedLanguageCatalog, SearchOrderAndWeight) {
    // Within a list the template with more literal text wins.
    LoadedLanguageCatalog weighted({}, {{"Saved {0}", "short"}, {"Saved {0} of {1} files", "{1}/{0}"}});
    EXPECT_EQ(lookup(weighted, "Saved 3 of 12 files"), "12/3");
    EXPECT_EQ(lookup(weighted, "Saved everything"), "short");

    // A 3-character prefix beats a 2-character prefix, which beats any suffix.
    LoadedLanguageCatalog ordered({}, {{"Tot{0}", "P3:{0}"}, {"To{0}", "P2:{0}"}, {"{0} items", "S:{0}"}});
    EXPECT_EQ(lookup(ordered, "Total 5 items"), "P3:al 5 items");
    LoadedLanguageCatalog withoutThree({}, {{"To{0}", "P2:{0}"}, {"{0} items", "S:{0}"}});
    EXPECT_EQ(lookup(withoutThree, "Total 5 items"), "P2:tal 5 items");
    // "Total 5 items" ends in both "ems" and "ms", and the three-character suffix is tried first.
    // "40 ms" has no list under its last three characters, so "ms" answers with the value "40 ",
    // space included.
    LoadedLanguageCatalog suffixOnly({}, {{"{0} items", "S3:{0}"}, {"{0}ms", "S2:{0}"}});
    EXPECT_EQ(lookup(suffixOnly, "Total 5 items"), "S3:Total 5");
    EXPECT_EQ(lookup(suffixOnly, "40 ms"), "S2:40 ");
}

TEST(LoadedLanguageCatalog, StringsByKeyThenEnglishInNFC) {
    LoadedLanguageCatalog catalog(
        {{"settings.title", "Einstellungen"}, {"Cafe\u0301", "Kaffee"}, {"Quit", "Beenden"}},
        {{"Quit {0}", "{0} beenden"}});
    EXPECT_EQ(lookup(catalog, "Settings", "settings.title"), "Einstellungen");
    // An unknown key is no failure: the English text is tried next.
    EXPECT_EQ(lookup(catalog, "Quit", "missing.key"), "Beenden");
    EXPECT_EQ(lookup(catalog, "Café"), "Kaffee");
    // No exact string fits, so the template is used, even though "Quit" exists as a string.
    EXPECT_EQ(lookup(catalog, "Quit Studio"), "Studio beenden");
    EXPECT_EQ(lookup(catalog, "Nothing"), std::nullopt);
    EXPECT_TRUE(LoadedLanguageCatalog().isEmpty());
}

} // namespace
