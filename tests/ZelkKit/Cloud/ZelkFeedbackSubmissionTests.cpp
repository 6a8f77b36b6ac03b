/*
 * Covers sending a feedback form, from the input checks to the receipt. makeSubmissionRequest
 * checks the input and the address and builds the multipart body, submit sends it through an HTTP
 * client to a loopback server, and decodeReply turns status and body into a receipt or an error.
 * The fixture's send wraps submit and pumps the executor until the result is in. The timing tests
 * run against the real clock, with the client's limits shrunk to a second or two. Reading
 * screenshot files and naming clipboard images are tested without the network.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Cloud/ZelkFeedbackServiceSubmission.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "platform/Services.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;
using zelk::test::CannedReply;
using zelk::test::LoopbackHTTPServer;
using zelk::test::RecordedRequest;

namespace {

// Only the first part is sent, as app_version; "142" does not appear among the expected fields.
const ZelkAppVersion kVersion{"1.4.2", "142"};

// Each screenshot gets a random id. It does not become part of the form, which is why the
// exact-bytes test below can compare a whole body.
ZelkFeedbackScreenshot shot(std::string filename, std::string mime, std::string data) {
    return {zelk::Uuid::random(), std::move(filename), std::move(mime), std::move(data)};
}

// Bytes that a careless encoder would change: NUL, CR, LF, a boundary-like line, high bytes.
std::string awkwardBytes(std::size_t size, unsigned seed) {
    // The s suffix is needed because the text holds a NUL: as a plain C string it would end right
    // after the first eight bytes.
    std::string data = "\x89PNG\r\n\x1a\n\0--ZelkFeedback-\r\n--\r\n"s;
    // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on each run and a
    // failure can be repeated.
    unsigned value = seed;
    while (data.size() < size) {
        value = value * 1103515245u + 12345u;
        data += static_cast<char>((value >> 16) & 0xFF);
    }
    // Matters for sizes below the 30 bytes of the fixed opening, which the loop does not shorten.
    data.resize(size);
    return data;
}

// The tests create their own clients on this executor, since several of them need different time
// limits.
struct SubmissionTest : testing::Test {
    std::shared_ptr<platform::sim::ManualExecutor> executor =
        std::make_shared<platform::sim::ManualExecutor>();
    LoopbackHTTPServer server;

    void SetUp() override {
        zelk::test::reinstallServices();
        unsetenv("VANTELO_FEEDBACK_BASE_URL");
        ZelkLanguage::setCurrent(ZelkLanguage::en);
    }

    // Sends one form with a fixed app, sender and subject, so that a test names only what it
    // varies. Without a base the loopback server is used.
    std::optional<ZelkFeedbackResult> send(ZelkHTTPClient& client, std::string email, std::string message,
                                           std::vector<ZelkFeedbackScreenshot> screenshots = {},
                                           ZelkFeedbackKind kind = ZelkFeedbackKind::bug,
                                           std::optional<std::string> base = std::nullopt,
                                           std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        std::optional<ZelkFeedbackResult> outcome;
        const std::string address = base.value_or(server.baseURL());
        ZelkFeedbackService::submit("ZelkDisplay", kVersion, kind, email, "  Ada  ", "Gamma drifts", message,
                                    screenshots, ZelkLanguage::en, address, client,
                                    [&](ZelkFeedbackResult result) { outcome.emplace(std::move(result)); });
        // patience bounds how long the test waits and is not a limit of the client. To see a
        // timeout reported by the client it has to be longer than the client's own limit;
        // otherwise the result is simply nullopt.
        zelk::test::pumpUntil(
            *executor, [&] { return outcome.has_value(); }, patience);
        return outcome;
    }
};

// The body is read by Python's parser rather than by code from this project, so a mistake in the
// encoder cannot be hidden by the same mistake in a decoder.
TEST_F(SubmissionTest, MultipartBodyReadsBackWithAnIndependentParser) {
    // Size and seed differ between the two files, so files that were swapped or sent twice would
    // be noticed.
    const std::string first = awkwardBytes(70'000, 1);
    const std::string second = awkwardBytes(1'234, 2);
    ZelkHTTPClient client({}, executor);
    std::optional<ZelkFeedbackResult> outcome;
    // The inputs are padded with blanks, the file name holds quotes and a line break, and the base
    // ends in a slash. The checks below expect each of these to be cleaned up before sending.
    ZelkFeedbackService::submit(
        "Zelk Display", kVersion, ZelkFeedbackKind::bug, "  ada@example.org\n", "  Ada  ",
        "  Brightness resets ", "  The left monitor forgets its brightness. Ünïcödé ✓ ",
        {shot("shot \"one\"\r\n.png", "image/png", first), shot("two.jpg", "image/jpeg", second)},
        ZelkLanguage::ptBR, server.baseURL() + "/", client,
        [&](ZelkFeedbackResult result) { outcome.emplace(std::move(result)); });
    ASSERT_TRUE(zelk::test::pumpUntil(*executor, [&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok()) << outcome->error().errorDescription();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    // The base was passed with a trailing slash, which must not lead to a doubled one here.
    EXPECT_EQ(request.target, "/api/v1/feedback");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // The header carries the program name as given, with its space, and not the slug.
    EXPECT_EQ(request.header("User-Agent"), "Vantelo/Zelk Display ZelkKit");
    const std::string contentType = request.header("Content-Type");
    ASSERT_EQ(contentType.rfind("multipart/form-data; boundary=ZelkFeedback-", 0), 0u) << contentType;
    // 13 is the length of "ZelkFeedback-", so what remains is the random part of the boundary.
    const std::string uuid = contentType.substr(contentType.find("ZelkFeedback-") + 13);
    ASSERT_TRUE(zelk::Uuid::parse(uuid).has_value());
    // Printing the parsed value again and comparing it catches an id written in another form, such
    // as other letter case.
    EXPECT_EQ(uuid, zelk::Uuid::parse(uuid)->string()) << "upper case";

    const std::string parsed = zelk::test::parseMultipartWithPython(request);
    // An empty string is how the helper reports failure, so it is ruled out before the JSON is
    // parsed.
    ASSERT_FALSE(parsed.empty()) << "python3 could not read the body";
    const auto json = zelk::json::parse(parsed);
    ASSERT_TRUE(json);
    // An array of pairs and not an object, so the order of the fields is compared along with their
    // values.
    const zelk::json::Json expectedFields = zelk::json::Json::array({
        {"type", "bug"},
        {"program_slug", "zelkdisplay"},
        {"program_name", "Zelk Display"},
        {"email", "ada@example.org"},
        {"sender_name", "Ada"},
        {"subject", "Brightness resets"},
        {"message", "The left monitor forgets its brightness. Ünïcödé ✓"},
        {"app_version", "1.4.2"},
        {"os_info", "macOS 14.5.0 (Apple Silicon)"},
        {"locale", "pt-BR"},
        {"source", "desktop_app"},
    });
    EXPECT_EQ((*json)["fields"], expectedFields);
    const auto& files = (*json)["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["name"], "screenshots[]");
    // Quotes and line breaks are removed from the name, because it stands inside a quoted value of
    // a header line: shot "one"\r\n.png becomes shot one.png.
    EXPECT_EQ(files[0]["filename"], "shot one.png");
    EXPECT_EQ(files[0]["type"], "image/png");
    EXPECT_EQ(files[1]["filename"], "two.jpg");
    EXPECT_EQ(files[1]["type"], "image/jpeg");
    // The loop variable is unsigned so that high bytes give valid indexes: 0x89 yields '8' and
    // '9', while a negative char would index outside the table.
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes)
            out += {digits[c >> 4], digits[c & 15]};
        return out;
    };
    // Compared inside EXPECT_TRUE, so a mismatch reports false and does not print the 140,000
    // digits of the first file.
    EXPECT_TRUE(files[0]["hex"] == hex(first));
    EXPECT_TRUE(files[1]["hex"] == hex(second));
}

TEST(FeedbackFormBody, ExactBytesEmptyFieldsLeftOut) {
    // The empty sender_name yields no part at all, while the line break inside the message is kept
    // as it is. In the file name the quote and the line feed are dropped. The data needs its
    // explicit length of 3 to keep the NUL, and the s suffix on the expected text serves the same
    // purpose.
    const std::string body = ZelkFeedbackService::buildMultipartBody(
        "B", {{"type", "bug"}, {"sender_name", ""}, {"message", "x\r\ny"}},
        {{zelk::Uuid::random(), "a\"b\nc.gif", "image/gif", std::string("G\0F", 3)}});
    EXPECT_EQ(body, "--B\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nbug\r\n"
                    "--B\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nx\r\ny\r\n"
                    "--B\r\nContent-Disposition: form-data; name=\"screenshots[]\"; filename=\"abc.gif\"\r\n"
                    "Content-Type: image/gif\r\n\r\nG\0F\r\n"
                    "--B--\r\n"s);
    // Without fields and files only the closing boundary is left.
    EXPECT_EQ(ZelkFeedbackService::buildMultipartBody("B", {}, {}), "--B--\r\n");
}

// Where several inputs are wrong, the first check decides which error the user sees, so some rows
// break two rules at once.
TEST_F(SubmissionTest, ChecksComeInOrderAndNothingIsSent) {
    const std::string ok = "Ten chars!";
    // One byte over the limit and, below, exactly at it: the limit itself is still allowed.
    const std::string big(ZelkFeedbackService::maxScreenshotBytes + 1, 'x');
    const std::string exact(ZelkFeedbackService::maxScreenshotBytes, 'x');
    struct Case {
        std::string email, message;
        std::vector<ZelkFeedbackScreenshot> screenshots;
        std::optional<ZelkFeedbackError> error;
    };
    const std::vector<Case> cases = {
        {"a@b.c", ok, {}, std::nullopt},
        {" a@b.c ", ok, {}, std::nullopt},
        {"ab@c", "short", {}, ZelkFeedbackError::invalidEmail()}, // e-mail first, without a "."
        {"a.b@", ok, {}, ZelkFeedbackError::invalidEmail()},      // four characters
        {"ab.cd", ok, {}, ZelkFeedbackError::invalidEmail()},
        {"", "", {}, ZelkFeedbackError::invalidEmail()},
        {"a@b.c", "  123456789  ", {}, ZelkFeedbackError::messageTooShort()},
        {"a@b.c", "çğışöüÇĞİŞ", {}, std::nullopt}, // ten characters, twenty bytes
        {"a@b.c",
         "👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽",
         {},
         ZelkFeedbackError::messageTooShort()},
        {"a@b.c", ok, std::vector<ZelkFeedbackScreenshot>(6, shot("a.png", "image/png", big)),
         ZelkFeedbackError::tooManyScreenshots(5)},
        {"a@b.c", ok, std::vector<ZelkFeedbackScreenshot>(5, shot("a.png", "image/png", "x")), std::nullopt},
        {"a@b.c", ok, {shot("a.png", "image/png", exact)}, std::nullopt},
        {"a@b.c",
         ok,
         {shot("a.png", "image/png", "x"), shot("b.png", "image/png", big)},
         ZelkFeedbackError::screenshotTooLarge(5)},
    };
    for (const auto& c : cases) {
        // Builds the request without sending it, which lets the accepted rows be checked without
        // an exchange.
        const auto request = ZelkFeedbackService::makeSubmissionRequest(
            "ZelkDisplay", kVersion, ZelkFeedbackKind::bug, c.email, "", "", c.message, c.screenshots,
            ZelkLanguage::en, server.baseURL());
        ASSERT_EQ(request.ok(), !c.error.has_value()) << "[" << c.email << "] [" << c.message << "]";
        if (c.error) {
            EXPECT_EQ(request.error(), *c.error) << c.email << " " << c.message;
        }
    }

    // Through submit: the error comes back on the main thread and the server hears nothing.
    ZelkHTTPClient client({}, executor);
    auto outcome = send(client, "nobody", "long enough message");
    // A refused form still reaches the completion, so a caller has one place to handle errors.
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error(), ZelkFeedbackError::invalidEmail());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SubmissionTest, AddressesThatCannotReceiveFeedback) {
    // E-mail and message are valid here, so the address is what fails. "///" is not blank and is
    // refused, while the blanks tested below pass on to the built-in address.
    for (const char* base : {"http://feedback.example.com", "ftp://127.0.0.1", "https://exa mple.com",
                             "https://example.com?x=1", "///"}) {
        const auto request = ZelkFeedbackService::makeSubmissionRequest(
            "ZelkDisplay", kVersion, ZelkFeedbackKind::bug, "a@b.c", "", "", "long enough", {},
            ZelkLanguage::en, std::string_view(base));
        ASSERT_FALSE(request.ok()) << base;
        EXPECT_EQ(request.error(), ZelkFeedbackError::invalidEndpoint()) << base;
    }
    // Spaces only fall back to the built-in address, which is https.
    const auto fallback = ZelkFeedbackService::makeSubmissionRequest(
        "ZelkDisplay", kVersion, ZelkFeedbackKind::bug, "a@b.c", "", "", "long enough", {}, ZelkLanguage::en,
        std::string_view("   "));
    // The fallback is only built and never sent, so the test does not touch the public server.
    ASSERT_TRUE(fallback.ok());
    EXPECT_EQ(fallback->url, "https://vantelo.com/api/v1/feedback");
    // 25 seconds without progress, not 25 seconds for the whole exchange, which has room for five
    // of the largest screenshots over a slow link.
    EXPECT_EQ(fallback->stallTimeout, std::optional<std::chrono::milliseconds>(std::chrono::seconds(25)));
    // Five screenshots of 5 MB are 25 MB; in 15 minutes that needs a little under 30 kB a second.
    EXPECT_GE(fallback->timeout, std::chrono::minutes(15));
}

TEST_F(SubmissionTest, SubjectFallbackAndNewAppSlug) {
    struct Case {
        ZelkFeedbackKind kind;
        const char* subject;
        ZelkLanguage language;
        const char* expectedSubject;
        const char* expectedSlug;
    };
    // " ab " has two characters after trimming and is replaced by the app name and the title of
    // the kind, while "abc" with three is kept. The replacement follows the submission's language:
    // the second row expects the Turkish title although English is the current language. A new app
    // idea sends "new_app" as its slug, whatever app it comes from.
    const Case cases[] = {
        {ZelkFeedbackKind::bug, " ab ", ZelkLanguage::en, "ZelkDisplay — Bug Report", "zelkdisplay"},
        {ZelkFeedbackKind::feature, "", ZelkLanguage::tr, "ZelkDisplay — Özellik & İyileştirme",
         "zelkdisplay"},
        {ZelkFeedbackKind::newApp, "abc", ZelkLanguage::en, "abc", "new_app"},
    };
    for (const auto& c : cases) {
        const auto request = ZelkFeedbackService::makeSubmissionRequest("ZelkDisplay", kVersion, c.kind,
                                                                        "a@b.c", "", c.subject, "long enough",
                                                                        {}, c.language, server.baseURL());
        ASSERT_TRUE(request.ok());
        const std::string& body = request->body;
        // The search text runs from the field's name to the line break after the value, so the
        // whole value has to match and not just its beginning.
        EXPECT_NE(body.find(std::string("name=\"subject\"\r\n\r\n") + c.expectedSubject + "\r\n"),
                  std::string::npos)
            << c.subject;
        EXPECT_NE(body.find(std::string("name=\"program_slug\"\r\n\r\n") + c.expectedSlug + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(body.find("name=\"sender_name\""), std::string::npos) << "empty sender left out";
    }
    // A name without letters or digits sends no slug (except for a new app idea).
    const auto punctuation = ZelkFeedbackService::makeSubmissionRequest(
        "!!!", {"", "1"}, ZelkFeedbackKind::bug, "a@b.c", "", "Title", "long enough", {}, ZelkLanguage::en,
        server.baseURL());
    ASSERT_TRUE(punctuation.ok());
    // The field's name must be missing altogether, not present with an empty value. The same holds
    // for app_version, where the empty first part counts and the "1" is not used instead.
    EXPECT_EQ(punctuation->body.find("program_slug"), std::string::npos);
    EXPECT_EQ(punctuation->body.find("app_version"), std::string::npos);
}

// Replies with a 2xx status give a receipt even when the body is of little use, because the form
// has arrived; the other statuses give serverRejected.
TEST_F(SubmissionTest, EveryReplyClass) {
    const std::string thanks = "Thank you! Your feedback has been received.";
    struct Case {
        const char* name;
        CannedReply reply;
        std::optional<ZelkFeedbackReceipt> receipt;
        std::optional<ZelkFeedbackError> error;
    };
    // Missing parts of a receipt are filled in: the code becomes "ZELK-FB-OK", the count becomes
    // the number of screenshots sent, here 2, and the message becomes the thanks text. Strings
    // that are present but empty are kept in a receipt, whereas an empty message in a rejection is
    // replaced by "HTTP 500". A reply over the cap is a network failure even though its status is
    // 200.
    const std::vector<Case> cases = {
        {"full JSON",
         {200, R"({"reference_code":"FB-42","attachments_count":1,"message":"Got it"})"},
         ZelkFeedbackReceipt{"FB-42", 1, "Got it"},
         std::nullopt},
        {"partial JSON",
         {201, R"({"reference_code":"FB-7","attachments_count":"2"})"},
         ZelkFeedbackReceipt{"FB-7", 2, thanks},
         std::nullopt},
        {"empty strings kept",
         {200, R"({"reference_code":"","message":""})"},
         ZelkFeedbackReceipt{"", 2, ""},
         std::nullopt},
        {"empty body", {200, ""}, ZelkFeedbackReceipt{"ZELK-FB-OK", 2, thanks}, std::nullopt},
        {"not an object", {200, R"(["FB-1"])"}, ZelkFeedbackReceipt{"ZELK-FB-OK", 2, thanks}, std::nullopt},
        {"422 with message",
         {422, R"({"message":"Email domain is blocked"})"},
         std::nullopt,
         ZelkFeedbackError::serverRejected("Email domain is blocked")},
        {"400 without message",
         {400, "<html>bad</html>"},
         std::nullopt,
         ZelkFeedbackError::serverRejected("HTTP 400")},
        {"500 with empty message",
         {500, R"({"message":""})"},
         std::nullopt,
         ZelkFeedbackError::serverRejected("HTTP 500")},
        {"503", {503, ""}, std::nullopt, ZelkFeedbackError::serverRejected("HTTP 503")},
        {"over the cap",
         {200, std::string(ZelkFeedbackService::maxReplyBytes + 1, ' ')},
         std::nullopt,
         ZelkFeedbackError::networkFailure("The server's reply is too large.")},
    };
    ZelkHTTPClient client({}, executor);
    // Two screenshots are sent so that the count of 1 in the first row can only come from the
    // server's reply.
    const std::vector<ZelkFeedbackScreenshot> two{shot("a.png", "image/png", "A"),
                                                  shot("b.png", "image/png", "B")};
    for (const auto& c : cases) {
        // The handler refers to the current row. This works because send has finished before the
        // loop moves on and the next handler replaces this one.
        server.setHandler([&](const RecordedRequest&) { return c.reply; });
        auto outcome = send(client, "a@b.c", "long enough message", two);
        ASSERT_TRUE(outcome) << c.name;
        ASSERT_EQ(outcome->ok(), c.receipt.has_value()) << c.name;
        if (c.receipt) {
            EXPECT_EQ(outcome->value(), *c.receipt) << c.name;
        }
        if (c.error) {
            EXPECT_EQ(outcome->error(), *c.error) << c.name;
        }
    }
}

TEST_F(SubmissionTest, RedirectIsNotFollowedAndTimeoutIsANetworkFailure) {
    // Any other path would answer with a good receipt, so a client that followed the redirect
    // would report success with the code "WRONG" and fail the test.
    server.setHandler([&](const RecordedRequest& request) {
        if (request.target != "/api/v1/feedback")
            return CannedReply{200, R"({"reference_code":"WRONG"})"};
        return CannedReply{302, "", {{"Location", server.baseURL() + "/moved"}}};
    });
    ZelkHTTPClient client({.timeoutLimit = 300ms}, executor);
    auto outcome = send(client, "a@b.c", "long enough message");
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error(), ZelkFeedbackError::serverRejected("HTTP 302"));
    // A single request confirms that the new location was not asked.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SubmissionTest, ASlowButMovingUploadOutlastsTheLimitAndAStalledOneTimesOut) {
    // The limit shrunk to one second: the note with two screenshots takes about three at the
    // server's pace, longer than the limit, and keeps moving.
    ZelkHTTPClient client({.timeoutLimit = 1s}, executor);
    // Two files of 1,200,000 bytes at 800,000 bytes a second take about three seconds, against a
    // limit of one.
    server.setReceiveRate(800'000);
    server.setHandler([](const RecordedRequest&) {
        return CannedReply{200, R"({"reference_code":"SLOW-1"})"};
    });
    const std::vector<ZelkFeedbackScreenshot> shots{shot("a.png", "image/png", awkwardBytes(1'200'000, 3)),
                                                    shot("b.png", "image/png", awkwardBytes(1'200'000, 4))};
    // steady_clock does not jump when the system time is adjusted, so the measured span can be
    // relied on.
    const auto started = std::chrono::steady_clock::now();
    auto outcome =
        send(client, "a@b.c", "long enough message", shots, ZelkFeedbackKind::bug, std::nullopt, 20s);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->ok()) << outcome->error().errorDescription();
    EXPECT_EQ(outcome->value().referenceCode, "SLOW-1");
    // Without this check the test could pass on an upload that finished within the limit and so
    // proved nothing about it.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 1s) << "the exchange outlasted the limit";

    // Received whole, then nothing comes back.
    server.setReceiveRate(0);
    // The reply is held back for 60 seconds, longer than the 30 the test waits, so a result can
    // only come from the client's own limit of one second.
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, "{}", {}, 60s}; });
    outcome = send(client, "a@b.c", "long enough message", {}, ZelkFeedbackKind::bug, std::nullopt, 30s);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error(), ZelkFeedbackError::networkFailure("The request timed out."));
    // The failure's text is wrapped in a sentence that points the user to the browser as another
    // way to send feedback.
    EXPECT_EQ(outcome->error().errorDescription(),
              "Could not reach vantelo.com (The request timed out.). You can open the feedback page in your "
              "browser instead.");
}

TEST_F(SubmissionTest, AReplyTrickledAFewBytesASecondEndsAtTheCeiling) {
    // Bytes keep coming, three a second, so the stall limit never fires; the ceiling on the whole
    // exchange, shrunk from minutes to two seconds, does.
    ZelkHTTPClient client({.exchangeLimit = 2s}, executor);
    server.setHandler([](const RecordedRequest&) {
        CannedReply reply{200, std::string(600, ' ')};
        // 600 bytes at three a second would take 200 seconds, far beyond the 30 the test waits.
        // The bytes arrive about a third of a second apart, so the connection does not look
        // stalled.
        reply.bodyBytesPerSecond = 3;
        return reply;
    });
    auto outcome = send(client, "a@b.c", "long enough message", {}, ZelkFeedbackKind::bug, std::nullopt, 30s);
    ASSERT_TRUE(outcome) << "still open after 30 seconds";
    ASSERT_FALSE(outcome->ok());
    // The ceiling reports the same text as a stall, so the user sees no difference between the
    // two.
    EXPECT_EQ(outcome->error(), ZelkFeedbackError::networkFailure("The request timed out."));
}

// The errors are built once, before the language changes, and still give both texts: the language
// is read when the description is asked for, not when the error is made.
TEST_F(SubmissionTest, ErrorTextsFollowTheCurrentLanguage) {
    struct Row {
        ZelkFeedbackError error;
        const char* english;
        const char* turkish;
    };
    // The numbers in the texts come from the error's argument. A server's rejection is shown word
    // for word in both languages, and the reason inside a network failure is not translated
    // either.
    const Row rows[] = {
        {ZelkFeedbackError::tooManyScreenshots(5), "You can attach up to 5 screenshots.",
         "En fazla 5 ekran görüntüsü ekleyebilirsiniz."},
        {ZelkFeedbackError::screenshotTooLarge(5), "Each screenshot must be smaller than 5 MB.",
         "Her ekran görüntüsü en fazla 5 MB olabilir."},
        {ZelkFeedbackError::serverRejected("Nope"), "Nope", "Nope"},
        {ZelkFeedbackError::networkFailure("offline"),
         "Could not reach vantelo.com (offline). You can open the feedback page in your browser instead.",
         "vantelo.com adresine ulaşılamadı (offline). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz."},
        {ZelkFeedbackError::invalidEndpoint(), "Feedback server address could not be resolved.",
         "Geri bildirim sunucu adresi çözümlenemedi."},
        {ZelkFeedbackError::invalidEmail(), "Please enter a valid email address.",
         "Lütfen geçerli bir e-posta adresi girin."},
        {ZelkFeedbackError::messageTooShort(), "Please write a bit more detail (at least 10 characters).",
         "Lütfen en az 10 karakterlik kısa bir açıklama yazın."},
    };
    for (const auto& row : rows) {
        ZelkLanguage::setCurrent(ZelkLanguage::en);
        EXPECT_EQ(row.error.errorDescription(), row.english);
        ZelkLanguage::setCurrent(ZelkLanguage::tr);
        EXPECT_EQ(row.error.errorDescription(), row.turkish);
    }
    // The thanks text of a receipt follows the submission's language instead.
    EXPECT_EQ(ZelkFeedbackService::decodeReply(200, "", 0, ZelkLanguage::tr)->message,
              "Teşekkürler! Geri bildiriminiz bize ulaştı.");
}

TEST_F(SubmissionTest, ScreenshotFilesAreCheckedBeforeReading) {
    const auto folder = zelk::test::makeTempFolder("shots");
    // Fills a file with the letter p. The content is no real image, so status and type must come
    // from size and name.
    auto write = [&](const std::string& name, std::size_t size) {
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'p');
        return folder / name;
    };
    using Status = ZelkFeedbackService::ScreenshotFileStatus;
    const auto exact =
        ZelkFeedbackService::readScreenshotFile(write("exact.PNG", ZelkFeedbackService::maxScreenshotBytes));
    // Stops the test here if the file was not added, because the lines below dereference the
    // screenshot.
    ASSERT_EQ(exact.status, Status::added);
    EXPECT_EQ(exact.screenshot->data.size(), std::size_t(ZelkFeedbackService::maxScreenshotBytes));
    EXPECT_EQ(exact.screenshot->filename, "exact.PNG");
    // The type follows from the extension without regard to case, while the file name above keeps
    // its capitals.
    EXPECT_EQ(exact.screenshot->mimeType, "image/png");
    EXPECT_EQ(
        ZelkFeedbackService::readScreenshotFile(write("big.jpg", ZelkFeedbackService::maxScreenshotBytes + 1))
            .status,
        Status::tooLarge);
    // An empty file has a status of its own, apart from unreadable, which covers a missing file
    // and a folder in the next lines.
    EXPECT_EQ(ZelkFeedbackService::readScreenshotFile(write("empty.png", 0)).status, Status::empty);
    EXPECT_EQ(ZelkFeedbackService::readScreenshotFile(folder / "missing.png").status, Status::unreadable);
    EXPECT_EQ(ZelkFeedbackService::readScreenshotFile(folder).status, Status::unreadable);
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
    // reader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(ZelkFeedbackService::readScreenshotFile(folder / "pipe.png").status, Status::unreadable);

    // A device that never ends is not a regular file, so nothing is read from it.
    EXPECT_EQ(ZelkFeedbackService::readScreenshotFile("/dev/zero").status, Status::unreadable);

    // An extension that is unknown or missing gives image/png. In "dir.jpg/a" the dot belongs to
    // the folder, so the file itself has no extension.
    const std::pair<const char*, const char*> types[] = {
        {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"},   {"a.webp", "image/webp"},
        {"a.GIF", "image/gif"},  {"a.PNG", "image/png"},     {"noextension", "image/png"},
        {"a.tiff", "image/png"}, {"dir.jpg/a", "image/png"},
    };
    for (const auto& [name, mime] : types)
        EXPECT_EQ(ZelkFeedbackService::mimeTypeForFilename(name), mime) << name;
}

TEST(FeedbackClipboardScreenshot, NameAndType) {
    // The time is passed in, so the name can be predicted. The 999 milliseconds are cut off and
    // not rounded up: the name ends in 1700000000, not in 1700000001.
    const auto shot = ZelkFeedbackService::makeClipboardScreenshot(
        "png", std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999)));
    EXPECT_EQ(shot.filename, "clipboard-1700000000.png");
    EXPECT_EQ(shot.mimeType, "image/png");
    EXPECT_EQ(shot.data, "png");
    EXPECT_EQ(shot.formattedSize(), "3 B");
}

} // namespace
