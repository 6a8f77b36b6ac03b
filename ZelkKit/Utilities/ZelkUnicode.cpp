/*
 * Trims, counts, cuts, normalises, case-maps and orders UTF-8 text, with ICU supplying the Unicode
 * rules. Trimming, grapheme work and normalisation go through ValidText, so their byte offsets
 * refer to well-formed text; case mapping and sort keys rely on the repair made during conversion
 * to UTF-16. Normalisation and case mapping answer pure ASCII before either step. The state kept
 * between calls is one break iterator per thread, attached to a text for a single pass and then
 * detached.
 */
#include "ZelkKit/Utilities/ZelkUnicode.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace zelk::unicode {

namespace {

// U+FFFD takes three bytes in UTF-8, so a repaired text can be longer than its input: one stray
// byte becomes three.
constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

// Line breaks among the White_Space characters: LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR.
bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isWhiteSpace(UChar32 c) {
    if (c >= 0 && c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// Defined by subtraction, so a White_Space character is either blank or a line break, never both:
// tab and U+00A0 are blank, LF is not.
bool isBlank(UChar32 c) {
    return isWhiteSpace(c) && !isLineBreak(c);
}

// Most texts here (names, keys, file names) are ASCII, where case mapping and normalisation need
// no tables: answering them without ICU keeps its data out of a start.
bool isASCII(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Maps byte by byte and keeps the length, so it suits only text that isASCII has accepted; a
// multi-byte letter such as "é" would stay unmapped.
template <class Map> std::string mappedASCII(std::string_view text, Map map) {
    std::string out(text);
    for (char& c : out)
        c = map(c);
    return out;
}

// Scans inwards from both ends, one code point at a time, until `strip` refuses one. If everything
// is stripped, `start` reaches `length`, the second loop does not run and the result is empty. The
// result is a copy because `valid` may own the bytes and ends with this call.
template <class Predicate> std::string trimmedBy(std::string_view text, Predicate strip) {
    const ValidText valid(text);
    const auto* s = reinterpret_cast<const uint8_t*>(valid.view.data());
    const auto length = static_cast<int32_t>(valid.view.size());

    int32_t start = 0;
    while (start < length) {
        // U8_NEXT moves its index past the character before that character can be tested, so it
        // works on a copy and `start` moves only once the character is to be stripped.
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!strip(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Steps back to the first byte of the preceding character, but not below `start`. For "a"
        // followed by U+00A0 (three bytes), `previous` goes from 3 to 1, and `end` becomes 1.
        U8_PREV(s, start, previous, c);
        if (!strip(c))
            break;
        end = previous;
    }
    return std::string(
        valid.view.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// A character break iterator for the root locale, one per thread (creating one is costly and an
// iterator is not safe to share).
icu::BreakIterator* graphemeIterator() {
    // Runs on a thread's first call only. A failed creation is kept as null, which callers must
    // check for.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            created.reset();
        return created;
    }();
    return iterator.get();
}

// Calls `boundary(offset)` for each grapheme boundary after the start (UTF-8 byte offsets) until it
// returns false.
template <class Visit> void forEachGraphemeEnd(std::string_view valid, Visit boundary) {
    icu::BreakIterator* iterator = graphemeIterator();
    if (!iterator || valid.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the UTF-8 in place, which makes the iterator's offsets byte offsets. It does
    // not copy the bytes, so they must stay alive until utext_close.
    UText* text = utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
    if (U_FAILURE(status))
        return;
    iterator->setText(text, status);
    if (U_SUCCESS(status)) {
        // Moves to offset 0, which is not reported. For "e", U+0301, "x" the visits are 3 and 4:
        // the accent stays with its letter.
        iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next())
            if (!boundary(static_cast<std::size_t>(end)))
                break;
    }
    // Detach the iterator from the UText before closing it.
    iterator->setText(icu::UnicodeString());
    utext_close(text);
}

icu::UnicodeString toUnicode(std::string_view text) {
    // fromUTF8 reads ill-formed sequences as U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string trimmed(std::string_view text) {
    return trimmedBy(text, isWhiteSpace);
}

std::string trimmedWhitespace(std::string_view text) {
    return trimmedBy(text, isBlank);
}

std::size_t graphemeCount(std::string_view text) {
    const ValidText valid(text);
    std::size_t count = 0;
    forEachGraphemeEnd(valid.view, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const ValidText valid(text);
    std::size_t end = 0;
    std::size_t taken = 0;
    // The callback takes a cluster before it compares, so a count of 0 has to be kept out. For
    // "abc" and 2, the boundaries 1 and 2 are visited and `end` stays at 2; a count beyond the
    // text's clusters gives the whole text.
    if (count > 0) {
        forEachGraphemeEnd(valid.view, [&](std::size_t boundary) {
            end = boundary;
            return ++taken < count;
        });
    }
    return std::string(valid.view.substr(0, end));
}

std::string nfc(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    const ValidText valid(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(valid.view);
    const icu::StringPiece piece(valid.view.data(), static_cast<int32_t>(valid.view.size()));
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status))
        return std::string(valid.view);

    // ICU calls do nothing when handed a failing status, so an error left by the check above would
    // suppress the normalisation below.
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status))
        return std::string(valid.view);
    return out;
}

bool equalNFC(std::string_view a, std::string_view b) {
    // Makes U+00E9 equal to "e" followed by U+0301. Ill-formed input is repaired before comparing,
    // so the single bytes 0xFE and 0xFF also count as equal.
    return nfc(a) == nfc(b);
}

std::string lowercased(std::string_view text) {
    if (isASCII(text))
        return mappedASCII(text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string uppercased(std::string_view text) {
    if (isASCII(text))
        return mappedASCII(text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    // Full case mapping can change the length ("ß" becomes "SS"), so this path builds a new string
    // rather than mapping in place.
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string alphanumericsOnly(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    std::string kept;
    int64_t i = 0;
    while (i < length) {
        const int64_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // The index has already moved past the ill-formed bytes, so `continue` drops them without
        // looping forever. Keeping marks preserves decomposed accents; "a-é 1" gives "aé1".
        if (c < 0)
            continue;
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return kept;
}

bool isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

ValidText::ValidText(std::string_view bytes) {
    if (isValidUTF8(bytes)) {
        // Only borrowed: the caller's bytes must outlive this object. In the other branch
        // `storage` must be filled before `view` is pointed at it.
        view = bytes;
    } else {
        storage = repairedUTF8(bytes);
        view = storage;
    }
}

std::string repairedUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    int64_t i = 0;
    while (i < length) {
        const int64_t start = i;
        UChar32 c;
        // U8_NEXT consumes one maximal ill-formed subpart at a time, so each becomes one U+FFFD.
        U8_NEXT(s, i, length, c);
        if (c < 0)
            out += replacementCharacter;
        else
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::string localizedCaseInsensitiveSortKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // A fresh collator per call: a shared ICU collator is not safe to use from several threads.
    // Without a language setting the process locale is POSIX, whose order puts every capital first.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty())
        locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator)
        return lowercased(text);
    collator->setStrength(icu::Collator::SECONDARY); // ignore case, keep accents
    const auto unicode = toUnicode(text);
    // Without a buffer the collator only reports the size it needs, and the second call fills it.
    // That size includes the key's terminating zero byte, which therefore stays in the returned
    // string.
    const int32_t length = collator->getSortKey(unicode, nullptr, 0);
    std::string key(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
    return key;
}

} // namespace zelk::unicode
