/*
 * Checks creation, parsing and writing of UUIDs. A Uuid is sixteen bytes; random fills them,
 * string writes them as 36 upper-case characters, and parse reads such text back or gives an empty
 * result. One test forks the process to show that parent and child draw different identifiers.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "ZelkKit/Utilities/ZelkUUID.hpp"

using zelk::Uuid;

TEST(Uuid, RandomIsVersion4WrittenUpperCase) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid uuid = Uuid::random();
        // The version sits in the high half of byte 6. Six bytes make twelve digits, plus two
        // dashes, so the same digit is character 14 of the text. The top two bits of byte 8 must
        // be 10, the standard variant.
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes[8] & 0xC0, 0x80);
        const std::string text = uuid.string();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(text[k], '-');
            else
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[k])) ||
                            (text[k] >= 'A' && text[k] <= 'F'))
                    << text;
        }
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    // A repeated identifier would collapse in the set and lower this count.
    EXPECT_EQ(seen.size(), 200u);
}

// Identifiers come from a generator in the process; a child must not go on with a copy of it.
TEST(Uuid, AForkedChildDoesNotRepeatItsParent) {
    (void)Uuid::random();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A generator was already in use before the fork, so the child starts with a copy of its
    // state. The child only sends its bytes and leaves through _exit, which skips the exit
    // handlers and the rest of the test run it inherited.
    if (child == 0) {
        const Uuid uuid = Uuid::random();
        const bool sent = ::write(channel[1], uuid.bytes.data(), uuid.bytes.size()) == 16;
        ::_exit(sent ? 0 : 1);
    }
    const Uuid inParent = Uuid::random();
    Uuid inChild;
    // The read waits for the child's bytes, so no other synchronisation is needed.
    EXPECT_EQ(::read(channel[0], inChild.bytes.data(), inChild.bytes.size()), 16);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(channel[0]);
    ::close(channel[1]);
    EXPECT_NE(inParent, inChild);
    EXPECT_EQ(inChild.bytes[6] >> 4, 4);
}

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lower->bytes[0], 0xE6);
    EXPECT_EQ(lower->bytes[15], 0x5F);
}

TEST(Uuid, RejectsMalformedText) {
    // Several cases have the right length of 36, so length alone is not enough: dash positions and
    // each digit must be checked. The leading plus would slip through a conversion that accepts
    // signs.
    const char* cases[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // long
        "E621E1F8C36C-495A-93FC-0C247A3E6E5F0",   // dash missing
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",   // dash moved
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",   // not hex
        "E621E1F8 C36C 495A 93FC 0C247A3E6E5F",   // blanks for dashes
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", // braces
        "+621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5\xC3",
    };
    for (const char* text : cases)
        EXPECT_FALSE(Uuid::parse(text)) << text;
}
