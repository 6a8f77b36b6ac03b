#pragma once
// Translation templates and the compiled per-language catalog that files them.
//
// Callers format numbers and names into their English text before asking for a translation, so
// a catalog cannot find "Saved 3 of 12 files" by its wording. A template pairs an English source
// pattern with numbered placeholders ("Saved {0} of {1} files") and a translated target
// ("{1} Dateien, davon {0} gespeichert"); matching the formatted English text against the source
// recovers the values and filling them into the target gives the translation.
//
// All texts are compared in NFC; character counts, prefixes and suffixes are by grapheme
// cluster.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CompiledTemplate {
public:
    // Placeholders of the source are recognised in increasing order only: the first "{0}", then
    // the first "{1}" behind it, and so on; the first index not found ends the pattern and the
    // rest is literal text. Gives nullopt when there is no "{0}" or the literals hold fewer than
    // two characters.
    static std::optional<CompiledTemplate> compile(std::string_view source, std::string_view target);

    // The filled target for an English text that matches the source, or nullopt. Values are found
    // leftmost and non-greedy, and each has at least one character. Every value is inserted once,
    // in one pass over the target: a value that itself contains "{1}" is never substituted again.
    std::optional<std::string> apply(std::string_view text) const;

    const std::vector<std::string>& sourceLiterals() const { return sourceLiterals_; }
    std::size_t placeholderCount() const { return sourceLiterals_.size() - 1; }
    const std::string& targetTemplate() const { return targetTemplate_; }
    // Characters in all literals together; the most specific template has the highest weight.
    std::size_t literalWeight() const { return literalWeight_; }

private:
    CompiledTemplate() = default;
    std::vector<std::string> sourceLiterals_;
    std::string targetTemplate_;
    std::size_t literalWeight_ = 0;
};

namespace zelk::detail {

// One language's merged catalog: translations by key or English text, and templates filed by
// the first (or, failing that, last) two or three characters of their literal text so that a
// lookup tries only a few short lists.
class LoadedLanguageCatalog {
public:
    LoadedLanguageCatalog() = default;
    // `strings` and `templates` hold only non-empty values; keys are normalised here.
    LoadedLanguageCatalog(const std::map<std::string, std::string>& strings,
                          const std::map<std::string, std::string>& templates);

    bool isEmpty() const { return strings_.empty() && byPrefix_.empty() && bySuffix_.empty(); }

    // By key (when given), then by English text, then through the templates.
    std::optional<std::string> lookup(std::optional<std::string_view> key, std::string_view english) const;

    using TemplateIndex = std::unordered_map<std::string, std::vector<CompiledTemplate>>;
    const TemplateIndex& byPrefix() const { return byPrefix_; }
    const TemplateIndex& bySuffix() const { return bySuffix_; }

private:
    std::unordered_map<std::string, std::string> strings_;
    TemplateIndex byPrefix_;
    TemplateIndex bySuffix_;
};

// The last `count` grapheme clusters of `text`.
std::string graphemeSuffix(std::string_view text, std::size_t count);

} // namespace zelk::detail
