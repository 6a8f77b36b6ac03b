/*
 * Exercises the HTTP client against a real server on the loopback interface, after a table of
 * address rules that needs no network. Completions are delivered through a manual executor, so
 * they run only while the test thread pumps it. A typical test sets the server's handler, sends,
 * pumps until an outcome arrives, then looks at both that outcome and the requests the server
 * recorded. The last test also replaces the process-wide platform services and has to put them
 * back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Cloud/ZelkHTTPClient.hpp"
#include "platform/Services.hpp"

using namespace std::chrono_literals;
using zelk::test::CannedReply;
using zelk::test::LoopbackHTTPServer;
using zelk::test::RecordedRequest;

namespace {

struct TransportTest : testing::Test {
    std::shared_ptr<platform::sim::ManualExecutor> executor =
        std::make_shared<platform::sim::ManualExecutor>();
    LoopbackHTTPServer server;

    // Turns the asynchronous send into a blocking call by pumping the executor on this thread
    // until the completion has filled the local. The result is empty if pumping gives up first, so
    // callers test the optional itself before asking it for ok().
    std::optional<ZelkHTTPResult> exchange(ZelkHTTPClient& client, ZelkHTTPRequest request) {
        std::optional<ZelkHTTPResult> outcome;
        client.send(std::move(request), [&](ZelkHTTPResult result) { outcome.emplace(std::move(result)); });
        zelk::test::pumpUntil(*executor, [&] { return outcome.has_value(); });
        return outcome;
    }
    // No method is set here, yet the server is expected to see POST, so tests built on this also
    // rely on the request's default.
    ZelkHTTPRequest post(std::string path = "/echo") {
        ZelkHTTPRequest request;
        request.url = server.baseURL() + path;
        request.body = "hello";
        return request;
    }
};

TEST(HTTPAddressRules, HttpsAnywhereAndPlainHttpOnlyToThisMachine) {
    struct Case {
        const char* url;
        std::optional<ZelkHTTPErrorKind> refusal;
    };
    const Case cases[] = {
        {"https://example.com/api", std::nullopt},
        {"HTTPS://Example.com", std::nullopt},
        {"http://127.0.0.1:11434/api/chat", std::nullopt},
        {"http://127.8.9.10/", std::nullopt},
        {"http://localhost:8080/x", std::nullopt},
        {"http://[::1]:9/", std::nullopt},
        {"http://example.com/api", ZelkHTTPErrorKind::insecureURL},
        {"http://128.0.0.1/", ZelkHTTPErrorKind::insecureURL},
        {"http://127.0.0.1.example.com/", ZelkHTTPErrorKind::insecureURL},
        {"http://localhost.example.com/", ZelkHTTPErrorKind::insecureURL},
        {"ftp://example.com/file", ZelkHTTPErrorKind::invalidURL},
        {"file:///etc/passwd", ZelkHTTPErrorKind::invalidURL},
        {"", ZelkHTTPErrorKind::invalidURL},
        {"not a url", ZelkHTTPErrorKind::invalidURL},
    };
    for (const auto& c : cases) {
        const auto refusal = ZelkHTTP::checkURL(c.url);
        // Must be an assertion that stops the test: once both sides agree on presence, a refusal
        // from the client guarantees that the expected kind below can be dereferenced.
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.url;
        if (refusal) {
            EXPECT_EQ(refusal->kind, *c.refusal) << c.url;
        }
    }
}

TEST_F(TransportTest, SendsMethodHeadersAndBodyAndReturnsBeforeTheReply) {
    // The 300 ms delay keeps the reply outstanding during the first runPending, so the empty
    // outcome there shows that send did not wait.
    server.setHandler([](const RecordedRequest&) { return CannedReply{201, "made", {}, 300ms}; });
    ZelkHTTPClient client({}, executor);
    auto request = post("/things?x=1");
    // A raw line break in a value would end the header and start a new one. Dropping the CR and
    // both LFs leaves "aInjected: yesb" as one harmless value, which the server-side checks below
    // expect.
    request.headers = {{"Content-Type", "text/plain"}, {"X-Evil", "a\r\nInjected: yes\nb"}};
    std::optional<ZelkHTTPResult> outcome;
    client.send(request, [&](ZelkHTTPResult result) { outcome.emplace(std::move(result)); });
    // The caller's thread is free at once; the completion only arrives through the executor.
    executor->runPending();
    EXPECT_FALSE(outcome.has_value());
    ASSERT_TRUE(zelk::test::pumpUntil(*executor, [&] { return outcome.has_value(); }));

    ASSERT_TRUE(outcome->ok()) << outcome->error().detail;
    EXPECT_EQ((*outcome)->statusCode, 201);
    EXPECT_EQ((*outcome)->body, "made");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/things?x=1");
    EXPECT_EQ(seen[0].body, "hello");
    EXPECT_EQ(seen[0].header("X-Evil"), "aInjected: yesb");
    EXPECT_FALSE(seen[0].hasHeader("Injected"));
    // An Expect header would have the client wait for an interim answer before it sends the body.
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
}

TEST_F(TransportTest, RedirectIsNotFollowed) {
    // The two targets answer differently, so a client that followed the redirect would show up as
    // status 200 as well as a second recorded request.
    server.setHandler([&](const RecordedRequest& request) {
        if (request.target == "/elsewhere")
            return CannedReply{200, "followed"};
        return CannedReply{302, "", {{"Location", server.baseURL() + "/elsewhere"}}};
    });
    ZelkHTTPClient client({}, executor);
    auto outcome = exchange(client, post());
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ((*outcome)->statusCode, 302);
    // Gives a stray second request time to arrive; counting at once could pass too early.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TransportTest, ReplyOverTheCapIsAnError) {
    // With an announced length the excess can be seen from the header; without one it shows only
    // as bytes are counted. Both ways must fail at 4097 bytes against a cap of 4096.
    for (bool announced : {true, false}) {
        server.setHandler([&](const RecordedRequest&) {
            CannedReply reply{200, std::string(4097, 'x')};
            reply.sendContentLength = announced;
            return reply;
        });
        ZelkHTTPClient client({}, executor);
        auto request = post();
        request.maxReplyBytes = 4096;
        auto outcome = exchange(client, request);
        ASSERT_TRUE(outcome && !outcome->ok()) << announced;
        EXPECT_EQ(outcome->error().kind, ZelkHTTPErrorKind::replyTooLarge) << announced;

        // Exactly the cap is still a reply.
        server.setHandler([&](const RecordedRequest&) { return CannedReply{200, std::string(4096, 'x')}; });
        outcome = exchange(client, request);
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ((*outcome)->body.size(), 4096u);
    }
}

TEST_F(TransportTest, SilentServerTimesOut) {
    // The reply is held ten times longer than the client's 300 ms limit, so the limit has to end
    // the exchange.
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, "late", {}, 3s}; });
    ZelkHTTPClient client({.timeoutLimit = 300ms}, executor);
    auto outcome = exchange(client, post());
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().kind, ZelkHTTPErrorKind::timedOut);
    EXPECT_FALSE(outcome->error().localizedDescription().empty());
}

TEST_F(TransportTest, RefusedAddressNeverReachesTheNetwork) {
    ZelkHTTPClient client({}, executor);
    auto request = post();
    // The .invalid domain never resolves, so a client that tried it would report a network
    // failure. Getting insecureURL shows the address was checked first, and that a refusal still
    // arrives through the completion.
    request.url = "http://example.invalid/feedback";
    auto outcome = exchange(client, request);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().kind, ZelkHTTPErrorKind::insecureURL);
}

TEST_F(TransportTest, NobodyListeningIsAConnectionFailure) {
    int closedPort;
    {
        // Borrows a port number from a short-lived server; leaving the scope destroys it before
        // the number is used.
        LoopbackHTTPServer gone;
        closedPort = gone.port();
    }
    ZelkHTTPClient client({}, executor);
    auto request = post();
    request.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    auto outcome = exchange(client, request);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().kind, ZelkHTTPErrorKind::cannotConnect);
}

TEST_F(TransportTest, CancelledTaskNeverCompletes) {
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, "ok", {}, 200ms}; });
    ZelkHTTPClient client({}, executor);
    bool completed = false;
    auto task = client.send(post(), [&](ZelkHTTPResult) { completed = true; });
    // Waits until the request has reached the server, so the cancel hits an exchange in flight and
    // not one that has yet to start.
    ASSERT_TRUE(server.waitForRequests(1));
    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    // The condition is never true, so this pumps for the whole 600 ms, well past the 200 ms reply
    // delay.
    zelk::test::pumpUntil(
        *executor, [] { return false; }, 600ms);
    EXPECT_FALSE(completed);

    // A reply already posted when the cancel comes is dropped on the main thread too.
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, "ok"}; });
    auto second = client.send(post(), [&](ZelkHTTPResult) { completed = true; });
    // The count includes the first, cancelled request, hence two.
    ASSERT_TRUE(server.waitForRequests(2));
    std::this_thread::sleep_for(200ms); // the worker has posted by now
    second.cancel();
    executor->runPending();
    EXPECT_FALSE(completed);
}

TEST_F(TransportTest, ClientGoingAwayStopsItsWorkers) {
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, "ok", {}, 2s}; });
    bool completed = false;
    {
        // The inner scope destroys the client while the server still holds the reply for 2 s. The
        // flag lives outside it, so it can be checked afterwards.
        ZelkHTTPClient client({}, executor);
        client.send(post(), [&](ZelkHTTPResult) { completed = true; });
        ASSERT_TRUE(server.waitForRequests(1));
    }
    executor->runPending();
    EXPECT_FALSE(completed);
}

} // namespace

// The process-wide client is ended with the platform's threads, without the way out naming it.
TEST_F(TransportTest, SharedClientStopsWithThePlatformServices) {
    auto services = platform::services();
    // Changes only the executor in a copy of the current services, so the shared client's
    // completions land where this test can pump them.
    services.mainExecutor = executor;
    platform::installServices(services);
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, "ok", {}, 500ms}; });
    bool completed = false;
    ZelkHTTPClient::shared().send(post(), [&](ZelkHTTPResult) { completed = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    platform::shutDownServices();
    // Pumps for up to 1500 ms, three times the reply delay, so a request that outlived the
    // shutdown would have time to complete.
    zelk::test::pumpUntil(
        *executor, [&] { return completed; }, 1500ms);
    EXPECT_FALSE(completed);
    zelk::test::reinstallServices();
}
