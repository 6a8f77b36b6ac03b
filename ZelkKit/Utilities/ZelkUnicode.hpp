#pragma once
// Unicode helpers on ICU, used everywhere texts are trimmed, counted, compared or lower-cased.
// All take and give UTF-8. Invalid UTF-8 in the input is read as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::unicode {

// Trims white space and line breaks (Unicode White_Space, which includes U+0085, U+2028, U+2029)
// from both ends.
std::string trimmed(std::string_view text);
// Trims only white space that is not a line break (blank, tab, U+00A0 and the other spaces).
std::string trimmedWhitespace(std::string_view text);

// Number of extended grapheme clusters ("user-perceived characters").
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters.
std::string graphemePrefix(std::string_view text, std::size_t count);

// Canonical composition (NFC).
std::string nfc(std::string_view text);
bool equalNFC(std::string_view a, std::string_view b);

// Locale-independent case mapping (the root locale: "I" -> "i" in every language).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Only the letters, marks and digits of any script (general categories L, M and N).
std::string alphanumericsOnly(std::string_view text);

// A key that orders texts as the user's language sorts them, ignoring case but not accents:
// compare two keys as bytes ("Alpha" < "beta" < "Émile" < "gamma" in English).
std::string localizedCaseInsensitiveSortKey(std::string_view text);

bool isValidUTF8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

// Text known to be valid UTF-8, as a view: the bytes themselves when they are valid (no copy),
// else their repair, kept here.
struct ValidText {
    explicit ValidText(std::string_view bytes);
    ValidText(const ValidText&) = delete; // the view may point into storage
    ValidText& operator=(const ValidText&) = delete;

    std::string storage;
    std::string_view view;
};

} // namespace zelk::unicode
