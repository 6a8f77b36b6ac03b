/*
 * Pins the exact text or digest that the byte formatters, the CSV quoting and the file checksums
 * give for chosen inputs. The formatter tests are plain tables of input and expected string, so a
 * change of rounding or unit shows up as a changed string. The checksum tests share a fixture that
 * writes small files into a temporary folder, then compare digests with fixed values worked out by
 * another tool. Failures are compared as error codes, which keeps a refused argument apart from a
 * file that cannot be found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"

namespace {
using namespace ZelkByteFormatter;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ByteFormatterTest, Sizes) {
    // The unit is picked before rounding, so 999999 stays in KB and prints as 1000.0 rather than
    // 1.0 MB. 1250 gives 1.2 because 1.25 is an exact tie and goes to the even digit, while 1.35
    // is stored slightly above the tie and gives 1.4. TB is the largest unit, so the maximum just
    // grows in digits.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},           {999, "999 B"},          {1000, "1.0 KB"},         {1536000, "1.5 MB"},
        {999999, "1000.0 KB"}, {2500000000, "2.50 GB"}, {-5, "0 B"},              {1000000000000, "1.00 TB"},
        {1250, "1.2 KB"},      {1350, "1.4 KB"},        {std::numeric_limits<std::int64_t>::max(), "9223372.04 TB"}};
    for (auto [bytes, text] : cases) EXPECT_EQ(format(bytes), text) << bytes;
}

TEST(ByteFormatterTest, RatesAndDurations) {
    // Whole bytes round half up here: 0.5 gives 1, where "%.0f" would give 0. Negative and
    // non-finite rates read as zero.
    const std::pair<double, const char*> rates[] = {{999.6, "1000 B/s"}, {1500, "1.5 KB/s"}, {-3, "0 B/s"},
                                                    {nan, "0 B/s"},      {inf, "0 B/s"},     {0.5, "1 B/s"},
                                                    {2.5e6, "2.5 MB/s"}, {1.25e9, "1.25 GB/s"}};
    for (auto [rate, text] : rates) EXPECT_EQ(formatRate(rate), text) << rate;
    // Seconds are rounded before they are split, so 59.5 carries into the minutes. Hours do not
    // wrap into days: 90061 is 25 hours, 1 minute and 1 second. A finite value too large to count,
    // such as 1e300, falls back to zero like the non-finite ones.
    const std::pair<double, const char*> durations[] = {{59.5, "01:00"},     {3599.4, "59:59"},   {3600, "1:00:00"},
                                                        {90061, "25:01:01"}, {-3, "00:00"},       {nan, "00:00"},
                                                        {inf, "00:00"},      {-inf, "00:00"},     {1e300, "00:00"}};
    for (auto [seconds, text] : durations) EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

// A rate far beyond any link still gets every digit "%.2f" writes.
TEST(ByteFormatterTest, HugeRatesKeepEveryDigit) {
    EXPECT_EQ(formatRate(1e70), "10000000000000000921119045676700069727922419559629237113585664.00 GB/s");
    EXPECT_EQ(
        formatRate(std::numeric_limits<double>::max()),
        "179769313486231564793826746329356487460061771816610493194377291867566634083253736182911671"
        "7802808644459281636809871223917508254623303542508952824391223228755068260245991425339269180741930617"
        "4512257450002018988036346834063734767464385187575978289431831638619848797025678745101459745707999309"
        "4755057664.00 GB/s");
    // 309 digits and the minus sign.
    EXPECT_EQ(zelk::fixedDecimal(-std::numeric_limits<double>::max(), 0).size(), 310u);
    EXPECT_EQ(zelk::fixedDecimal(0.125, 2), "0.12");
    // A negative number of decimals counts as zero, and the tie at 2.5 goes to the even 2.
    EXPECT_EQ(zelk::fixedDecimal(2.5, -1), "2");
}

TEST(ByteFormatterTest, SavingsAndCsvFields) {
    EXPECT_DOUBLE_EQ(savingsPercent(200, 150), 25);
    EXPECT_DOUBLE_EQ(savingsPercent(0, 150), 0);
    EXPECT_DOUBLE_EQ(savingsPercent(-10, 5), 0);
    // Growth is reported as a negative saving, not clamped to zero.
    EXPECT_DOUBLE_EQ(savingsPercent(100, 150), -50);
    EXPECT_EQ(csvSafeField("=SUM(A1)"), "\"'=SUM(A1)\"");
    EXPECT_EQ(csvSafeField("say \"hi\""), "\"say \"\"hi\"\"\"");
    // Only the very first character decides on the apostrophe, so a leading space leaves the field
    // as it is.
    EXPECT_EQ(csvSafeField(" +1"), "\" +1\"");
    EXPECT_EQ(csvSafeField(""), "\"\"");
    for (const char* lead : {"+", "-", "@", "\t", "\r"})
        EXPECT_EQ(csvSafeField(std::string(lead) + "x"), "\"'" + std::string(lead) + "x\"");
}

class ChecksumTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        auto path = folder / name;
        EXPECT_TRUE(zelk::files::writeAtomically(path, bytes));
        return path;
    }
    // GoogleTest builds a new fixture object for each test, so tests do not see each other's
    // files.
    std::filesystem::path folder = zelk::test::makeTempFolder("checksum");
};

// Digests from sha256sum.
TEST_F(ChecksumTest, Sha256MatchesAnIndependentToolForAnyChunkSize) {
    const std::pair<std::string, const char*> files[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"hello world\n", "a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};
    int index = 0;
    for (const auto& [bytes, digest] : files) {
        auto path = write("f" + std::to_string(index++), bytes);
        // The digest must not depend on how reads are split. Chunks of 7 leave one byte over from
        // 1000000, and 1 << 20 exceeds the whole file. The maximum cannot be allocated as a
        // buffer, so it has to work as a mere upper bound.
        for (std::int64_t chunk : std::initializer_list<std::int64_t>{bytes.size() < 100 ? std::int64_t{1} : std::int64_t{4095}, 7, 4096, 1 << 20, std::numeric_limits<std::int64_t>::max()}) {
            auto result = ZelkChecksum::sha256(path, chunk);
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_EQ(*result, digest) << "chunk " << chunk;
        }
    }
}

TEST_F(ChecksumTest, RefusedInputsAndFileErrors) {
    // The file exists, so the errors for bad sizes below can only come from the argument.
    auto path = write("x", "x");
    for (std::int64_t chunk : std::initializer_list<std::int64_t>{0, -1}) {
        auto result = ZelkChecksum::sha256(path, chunk);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::errc::invalid_argument);
    }
    EXPECT_EQ(ZelkChecksum::partialFingerprint(path, -1).error(), std::errc::invalid_argument);
    EXPECT_EQ(ZelkChecksum::sha256(folder / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(ZelkChecksum::partialFingerprint(folder / "missing", 4).error(), std::errc::no_such_file_or_directory);
}

// Digests from sha256sum of the size (8 bytes, little-endian) followed by the samples.
TEST_F(ChecksumTest, PartialFingerprint) {
    auto small = write("small", "hello world\n");
    EXPECT_EQ(*ZelkChecksum::partialFingerprint(small, 100),
              "99f4f280a5fd9d117b5aa133d12755b627c1708723e05e7009bcdc24d57c5763");
    auto digits = write("digits", "0123456789");
    // With a sample of 4 the hashed bytes are the size 10, then "0123" and "6789".
    EXPECT_EQ(*ZelkChecksum::partialFingerprint(digits, 4),
              "3d1f4dd94dbba9de54959a57551235d760a43d54b7c623832f1a925ca435d244");
    // Overlapping samples feed the shared bytes twice.
    EXPECT_EQ(*ZelkChecksum::partialFingerprint(digits, 8),
              "bbfa9849696087f5ca32455d57989e64536fb9912f4259130d09f02e32afe4c6");
    EXPECT_EQ(*ZelkChecksum::partialFingerprint(digits, 10),
              "c7d01a8b8038ab4b29bd6078e72a0ad3b427445336f5deea1563bfda52e167b3");
    // Only size, head and tail count.
    auto other = write("other", "0123XX6789");
    // The files differ only in the two middle bytes, which a sample of 4 skips, so equal
    // fingerprints do not prove equal contents.
    EXPECT_EQ(*ZelkChecksum::partialFingerprint(other, 4), *ZelkChecksum::partialFingerprint(digits, 4));
}
} // namespace
