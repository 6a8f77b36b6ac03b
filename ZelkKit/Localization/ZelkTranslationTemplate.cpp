/*
 * Compiles English patterns with numbered placeholders into literal pieces, matches formatted
 * English texts against them, and files the compiled templates for lookup.
 * CompiledTemplate::compile cuts the source at its placeholders; apply finds the pieces in a text,
 * takes what lies between them as values and pours those into the target. LoadedLanguageCatalog
 * compiles its templates once, in its constructor, and lookup falls back to them when neither the
 * key nor the English text is a stored string. The filing keys made by the constructor and the
 * keys tried by lookup must keep to the same lengths, or templates become unreachable.
 */
#include "ZelkKit/Localization/ZelkTranslationTemplate.hpp"

#include <algorithm>
#include <charconv>

#include "ZelkKit/Utilities/ZelkUnicode.hpp"

namespace {

// Plain ASCII without carriage returns has one grapheme cluster per byte ("\r\n" is one
// cluster), so the ICU calls can be skipped for the common case.
bool isSimpleASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

std::size_t characterCount(std::string_view text) {
    return isSimpleASCII(text) ? text.size() : zelk::unicode::graphemeCount(text);
}

std::string characterPrefix(std::string_view text, std::size_t count) {
    if (isSimpleASCII(text))
        return std::string(text.substr(0, count));
    return zelk::unicode::graphemePrefix(text, count);
}

// Whether a byte offset of `text` falls between two grapheme clusters, so that a literal matched
// there does not split a character (a base letter from its accent, an emoji from its modifier).
bool onCharacterBoundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size())
        return true;
    // If the offset splits a cluster, the cut-off head still counts it as one, but the whole
    // text's prefix with that many clusters runs past the offset. For "x" followed by a two-byte
    // combining accent, offset 1 gives a count of 1 and a prefix of 3 bytes, so the answer is
    // false.
    const std::size_t before = zelk::unicode::graphemeCount(text.substr(0, offset));
    return zelk::unicode::graphemePrefix(text, before).size() == offset;
}

std::string placeholder(std::size_t index) {
    // A 64-bit index has at most 20 decimal digits, so to_chars cannot run out of room and its
    // error code is not looked at.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    std::string out = "{";
    out.append(digits, end).push_back('}');
    return out;
}

// The index of a placeholder "{n}" starting at `at` (n in canonical decimal form, so "{01}" is
// literal text), and its length.
std::optional<std::pair<std::size_t, std::size_t>> placeholderAt(std::string_view text, std::size_t at) {
    if (text[at] != '{')
        return std::nullopt;
    std::size_t close = text.find('}', at + 1);
    if (close == std::string_view::npos || close == at + 1)
        return std::nullopt;
    std::string_view digits = text.substr(at + 1, close - at - 1);
    if (digits.size() > 1 && digits.front() == '0')
        return std::nullopt;
    // An unsigned target makes from_chars refuse a sign, and the end check refuses trailing
    // characters, so "{-1}" and "{1a}" stay literal text. An index too large for size_t fails as
    // well. "{12}" gives index 12 and length 4.
    std::size_t index = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return std::pair{index, close - at + 1};
}

} // namespace

namespace zelk::detail {

std::string graphemeSuffix(std::string_view text, std::size_t count) {
    if (isSimpleASCII(text))
        return std::string(text.substr(text.size() > count ? text.size() - count : 0));
    std::size_t total = zelk::unicode::graphemeCount(text);
    if (total <= count)
        return std::string(text);
    // The byte size of everything before the last `count` clusters is the offset where the suffix
    // begins.
    return std::string(text.substr(zelk::unicode::graphemePrefix(text, total - count).size()));
}

} // namespace zelk::detail

std::optional<CompiledTemplate> CompiledTemplate::compile(std::string_view rawSource,
                                                          std::string_view target) {
    // The literals are later compared byte by byte with NFC text, so the source has to be in the
    // same form. The target is only copied out and keeps its own form.
    const std::string source = zelk::unicode::nfc(rawSource);
    CompiledTemplate compiled;
    std::size_t position = 0;
    // "Saved {0} of {1} files" gives the literals "Saved ", " of " and " files", with a weight of
    // 6 + 4 + 6 = 16.
    for (std::size_t index = 0;; ++index) {
        const std::string needle = placeholder(index);
        std::size_t found = source.find(needle, position);
        if (found == std::string::npos)
            break;
        compiled.sourceLiterals_.push_back(source.substr(position, found - position));
        position = found + needle.size();
    }
    if (compiled.sourceLiterals_.empty())
        return std::nullopt; // no "{0}"
    // The tail is stored even when empty, which keeps one literal more than there are
    // placeholders; placeholderCount() and apply() rely on that.
    compiled.sourceLiterals_.push_back(source.substr(position));

    for (const auto& literal : compiled.sourceLiterals_)
        compiled.literalWeight_ += characterCount(literal);
    if (compiled.literalWeight_ < 2)
        return std::nullopt;
    compiled.targetTemplate_ = std::string(target);
    return compiled;
}

std::optional<std::string> CompiledTemplate::apply(std::string_view rawText) const {
    const std::string text = zelk::unicode::nfc(rawText);
    if (characterCount(text) < literalWeight_)
        return std::nullopt;

    const std::string& first = sourceLiterals_.front();
    const std::string& last = sourceLiterals_.back();
    // Keeps the first and last literal from claiming the same bytes, and the subtractions below
    // from wrapping around.
    if (first.size() + last.size() > text.size())
        return std::nullopt;
    if (text.compare(0, first.size(), first) != 0)
        return std::nullopt;
    if (text.compare(text.size() - last.size(), last.size(), last) != 0)
        return std::nullopt;
    const bool ascii = isSimpleASCII(text);
    auto boundary = [&](std::size_t offset) { return ascii || onCharacterBoundary(text, offset); };
    if (!boundary(first.size()) || !boundary(text.size() - last.size()))
        return std::nullopt;

    // For "Saved 3 of 12 files" the middle is "3 of 12": the separator " of " is found at 1,
    // giving "3", and the rest from position 5 gives "12".
    const std::string_view middle =
        std::string_view(text).substr(first.size(), text.size() - first.size() - last.size());
    // The values are views into `text`, so they must not outlive this call.
    std::vector<std::string_view> values;
    values.reserve(placeholderCount());
    std::size_t position = 0;
    for (std::size_t i = 1; i + 1 < sourceLiterals_.size(); ++i) {
        const std::string& separator = sourceLiterals_[i];
        // Two adjacent placeholders leave nothing to tell where one value ends, so such a template
        // matches no text.
        if (separator.empty())
            return std::nullopt;
        // A hit that splits a character is skipped and the search resumes one byte later. Hits are
        // relative to the middle, while boundary() expects offsets in the whole text, hence the
        // added first.size().
        std::size_t found = middle.find(separator, position);
        while (found != std::string_view::npos &&
               (!boundary(first.size() + found) || !boundary(first.size() + found + separator.size())))
            found = middle.find(separator, found + 1);
        if (found == std::string_view::npos || found == position)
            return std::nullopt;
        values.push_back(middle.substr(position, found - position));
        position = found + separator.size();
    }
    if (position >= middle.size())
        return std::nullopt; // the last value would be empty
    values.push_back(middle.substr(position));

    // One pass: each placeholder of the target is replaced by its value, and inserted values are
    // never scanned again.
    std::string out;
    out.reserve(targetTemplate_.size() + text.size());
    std::string_view target = targetTemplate_;
    for (std::size_t i = 0; i < target.size();) {
        // An index without a value stays in the output as written. The target may reorder, repeat
        // or omit placeholders.
        if (auto found = placeholderAt(target, i); found && found->first < values.size()) {
            out.append(values[found->first]);
            i += found->second;
        } else {
            out.push_back(target[i]);
            ++i;
        }
    }
    return out;
}

namespace zelk::detail {

LoadedLanguageCatalog::LoadedLanguageCatalog(const std::map<std::string, std::string>& strings,
                                             const std::map<std::string, std::string>& templates) {
    // Two keys that become equal in NFC share one entry, and the later one in map order wins.
    for (const auto& [key, value] : strings)
        if (!value.empty())
            strings_[zelk::unicode::nfc(key)] = value;

    for (const auto& [source, target] : templates) {
        if (target.empty())
            continue;
        auto compiled = CompiledTemplate::compile(source, target);
        if (!compiled)
            continue;
        // The first literal decides if it has two characters or more, otherwise the last one:
        // "Saved {0}" is filed under "Sav", "{0} files" under "les". A two-character literal is
        // filed under both its characters, which is why lookup tries lengths 3 and 2.
        const std::string& first = compiled->sourceLiterals().front();
        const std::string& last = compiled->sourceLiterals().back();
        // A template that begins and ends with a placeholder or a single character could never be
        // found by the lookup below, so it is not filed at all.
        if (characterCount(first) >= 2)
            byPrefix_[characterPrefix(first, 3)].push_back(std::move(*compiled));
        else if (characterCount(last) >= 2)
            bySuffix_[graphemeSuffix(last, 3)].push_back(std::move(*compiled));
    }
    auto heaviestFirst = [](const CompiledTemplate& a, const CompiledTemplate& b) {
        return a.literalWeight() > b.literalWeight();
    };
    // lookup returns the first template that applies, so the more specific ones must come first;
    // equal weights keep the order of the source map.
    for (auto* index : {&byPrefix_, &bySuffix_})
        for (auto& [_, list] : *index)
            std::stable_sort(list.begin(), list.end(), heaviestFirst);
}

std::optional<std::string> LoadedLanguageCatalog::lookup(std::optional<std::string_view> key,
                                                         std::string_view rawEnglish) const {
    if (key) {
        auto found = strings_.find(zelk::unicode::nfc(*key));
        if (found != strings_.end() && !found->second.empty())
            return found->second;
    }
    const std::string english = zelk::unicode::nfc(rawEnglish);
    if (auto found = strings_.find(english); found != strings_.end() && !found->second.empty())
        return found->second;

    // A filed template has at least two literal characters and a value of at least one, so shorter
    // texts cannot match.
    if (characterCount(english) <= 2 || (byPrefix_.empty() && bySuffix_.empty()))
        return std::nullopt;
    auto tryList = [&](const TemplateIndex& index, const std::string& filing) -> std::optional<std::string> {
        auto found = index.find(filing);
        if (found == index.end())
            return std::nullopt;
        for (const auto& candidate : found->second)
            if (auto filled = candidate.apply(english))
                return filled;
        return std::nullopt;
    };
    // Weight ranks templates only within one list: a match in an earlier list wins over a heavier
    // template in a later one.
    if (auto hit = tryList(byPrefix_, characterPrefix(english, 3)))
        return hit;
    if (auto hit = tryList(byPrefix_, characterPrefix(english, 2)))
        return hit;
    if (auto hit = tryList(bySuffix_, graphemeSuffix(english, 3)))
        return hit;
    if (auto hit = tryList(bySuffix_, graphemeSuffix(english, 2)))
        return hit;
    return std::nullopt;
}

} // namespace zelk::detail
