/*
 * Checks the text helpers for trimming, user-perceived characters, composition, case mapping and
 * UTF-8 repair. The functions take and return UTF-8 strings, and where the tests give them invalid
 * bytes, these come out as U+FFFD instead of causing a failure. Since ASCII text takes a separate
 * path, one test compares that path with ICU's own tables.
 */
#include <gtest/gtest.h>

#include <string>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "ZelkKit/Utilities/ZelkUnicode.hpp"

namespace unicode = zelk::unicode;

TEST(Unicode, TrimmingWithAndWithoutLineBreaks) {
    struct Case {
        std::string text;
        std::string trimmed;    // white space and line breaks
        std::string whitespace; // white space only
    };
    // The two functions differ at line breaks: trimmedWhitespace stops at the first one, so "\t\n
    // x \n\t" loses only its outer tabs and keeps the spaces inside the breaks.
    const Case cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {"  Studio Display\t", "Studio Display", "Studio Display"},
        {"\n\r\nname\n", "name", "\n\r\nname\n"},
        {" \xC2\xA0"
         "a b\xE3\x80\x80",
         "a b", "a b"}, // NBSP, ideographic space
        {"\xE2\x80\xA8x\xC2\x85\xE2\x80\xA9", "x",
         "\xE2\x80\xA8x\xC2\x85\xE2\x80\xA9"}, // U+2028, U+0085, U+2029
        {"\t\n x \n\t", "x", "\n x \n"},
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},                                      // zero-width space is not White_Space
        {" \xFF ", "\xEF\xBF\xBD", "\xEF\xBF\xBD"}, // invalid byte read as U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::trimmed(c.text), c.trimmed) << c.text;
        EXPECT_EQ(unicode::trimmedWhitespace(c.text), c.whitespace) << c.text;
    }
}

TEST(Unicode, GraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string firstTwo;
    };
    // Counts follow what a reader sees, not bytes or code points. Two regional indicators form one
    // flag, three people linked by two joiners form one family, and CR LF is one cluster. In the
    // jamo row the first two code points join into a syllable and the third starts another, giving
    // 2.
    const Case cases[] = {
        {"", 0, ""},
        {"abc", 3, "ab"},
        {"e\xCC\x81"
         "e\xCC\x81x",
         3,
         "e\xCC\x81"
         "e\xCC\x81"},                                                                 // e + combining acute
        {"\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7!", 2, "\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7!"}, // flag + "!"
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1,
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"}, // ZWJ family
        {"\r\nx", 2, "\r\nx"},
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x84\x80", 2, "\xE1\x84\x80\xE1\x85\xA1\xE1\x84\x80"}, // jamo syllable
        {"\xFFx", 2, "\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::graphemeCount(c.text), c.count) << c.text;
        EXPECT_EQ(unicode::graphemePrefix(c.text, 2), c.firstTwo) << c.text;
    }
    // A prefix is cut only between clusters, so one cluster of "e" plus accent keeps all three
    // bytes. A limit beyond the end returns the whole text.
    EXPECT_EQ(unicode::graphemePrefix("e\xCC\x81x", 0), "");
    EXPECT_EQ(unicode::graphemePrefix("e\xCC\x81x", 1), "e\xCC\x81");
    EXPECT_EQ(unicode::graphemePrefix("e\xCC\x81x", 99), "e\xCC\x81x");
}

TEST(Unicode, CanonicalComposition) {
    EXPECT_EQ(unicode::nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(unicode::nfc("\xE2\x84\xAB"), "\xC3\x85"); // ANGSTROM SIGN -> A with ring
    EXPECT_EQ(unicode::nfc("plain"), "plain");
    EXPECT_TRUE(unicode::equalNFC("Cafe\xCC\x81", "Caf\xC3\xA9"));
    // Both sides compose to the same letter, A with ring, although neither is stored in that form.
    EXPECT_TRUE(unicode::equalNFC("\xE2\x84\xAB", "A\xCC\x8A"));
    EXPECT_FALSE(unicode::equalNFC("Caf\xC3\xA9", "Cafe"));
    EXPECT_FALSE(unicode::equalNFC("\xEF\xAC\x81", "fi")); // compatibility forms stay apart
}

TEST(Unicode, CaseMappingIgnoresTheLocale) {
    struct Case {
        std::string text;
        std::string lower;
        std::string upper;
    };
    const Case cases[] = {
        {"Istanbul", "istanbul", "ISTANBUL"},
        {"\xC4\xB0zmir", "i\xCC\x87zmir", "\xC4\xB0ZMIR"}, // dotted capital I keeps its dot
        {"\xC4\xB1rmak", "\xC4\xB1rmak", "IRMAK"},         // dotless small i
        {"Stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", "\xCE\xA3\xCE\x91\xCE\xA3"}, // final sigma
        {"A\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::lowercased(c.text), c.lower) << c.text;
        EXPECT_EQ(unicode::uppercased(c.text), c.upper) << c.text;
    }
}

// ASCII text is answered without ICU: every character must come out as ICU's tables have it.
TEST(Unicode, AsciiAgreesWithTheUnicodeTables) {
    // ICU functions do nothing when handed a status that already shows failure, so it has to start
    // as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    // toUTF8String returns a reference to out, but the lambda's deduced return type is a plain
    // string, so the caller gets a copy and not a dangling reference.
    const auto utf8 = [](const icu::UnicodeString& text) {
        std::string out;
        return text.toUTF8String(out);
    };
    for (char32_t c = 0; c < 0x80; ++c) {
        // Built from a length and a character because the loop starts at NUL, which would end a C
        // string.
        const std::string one(1, static_cast<char>(c));
        const icu::UnicodeString unicode(static_cast<UChar32>(c));
        const bool space = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
        EXPECT_EQ(unicode::trimmed(one + "x" + one), space ? "x" : one + "x" + one) << int(c);
        // The extra letter puts each character in a longer text and must itself be mapped. ICU's
        // answer is computed on a copy, because toLower and toUpper change the string in place and
        // the later checks need the original.
        EXPECT_EQ(unicode::lowercased("Q" + one),
                  utf8(icu::UnicodeString(unicode).toLower(icu::Locale::getRoot()).insert(0, u'q')))
            << int(c);
        EXPECT_EQ(unicode::uppercased("q" + one),
                  utf8(icu::UnicodeString(unicode).toUpper(icu::Locale::getRoot()).insert(0, u'Q')))
            << int(c);
        EXPECT_EQ(unicode::nfc(one), utf8(composition->normalize(unicode, status))) << int(c);
    }
}

TEST(Unicode, ValidatesAndRepairsUTF8) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // The number of replacements follows how far a sequence could have been valid. E2 82 is a
    // proper start, so both bytes give one U+FFFD. ED may not be followed by A0, so ED, A0 and 80
    // each give their own, three in all. C0 can never start a character, which makes C0 AF two.
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBE", true, "\xEF\xBF\xBE"}, // a noncharacter is still well-formed
        {"a\xFF"
         "b",
         false, "a" + fffd + "b"},
        {"\xC3", false, fffd},                       // truncated at the end
        {"\xE2\x82x", false, fffd + "x"},            // truncated three-byte sequence is one subpart
        {"\xC0\xAF", false, fffd + fffd},            // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd}, // surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF0\x9F\x98", false, fffd},
        {"\x80\x80", false, fffd + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::isValidUTF8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(unicode::repairedUTF8(c.bytes), c.repaired) << c.bytes;
        // Repair must leave nothing to repair, and for valid input the row above expects the bytes
        // unchanged.
        EXPECT_TRUE(unicode::isValidUTF8(unicode::repairedUTF8(c.bytes)));
    }
}
