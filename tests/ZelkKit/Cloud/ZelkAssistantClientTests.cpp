/*
 * Checks the assistant client from configuration to decoded answer. The fixture sends a prompt
 * through a real HTTP session to a loopback server, pumps a manual executor until the completion
 * has run, and the tests then compare either the request the server recorded or the result that
 * came back. Code that needs no traffic, such as the config coding, makeRequest and decodeReply,
 * is called directly. The current language is global state that the display names and error texts
 * read, so it has to be set before a text is compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Cloud/ZelkAssistantClient.hpp"

using namespace std::chrono_literals;
using zelk::test::CannedReply;
using zelk::test::LoopbackHTTPServer;
using zelk::test::RecordedRequest;

namespace {

struct AssistantTest : testing::Test {
    std::shared_ptr<platform::sim::ManualExecutor> executor =
        std::make_shared<platform::sim::ManualExecutor>();
    // Members are initialised in the order they are declared, so executor must stay above session,
    // whose initialiser uses it.
    ZelkHTTPClient session{{}, executor};
    LoopbackHTTPServer server;

    // Runs before each test of the fixture. A test may leave Turkish as the current language, so
    // English is set again here instead of being assumed.
    void SetUp() override {
        zelk::test::reinstallServices();
        ZelkLanguage::setCurrent(ZelkLanguage::en);
    }

    // Turns the callback interface into a plain call: it starts the exchange, pumps the executor
    // and hands back what the completion stored. The result is nullopt if the pump gives up first,
    // so callers test the optional before they look at the result inside it.
    std::optional<ZelkAIResult> ask(const ZelkAIConfig& config, std::optional<std::string_view> key,
                                    std::string system = "You are terse.", std::string user = "Hi") {
        std::optional<ZelkAIResult> outcome;
        // The client is a temporary that is gone at the end of this statement, before the pump
        // starts. A running exchange therefore must not depend on that object; the session belongs
        // to the fixture and is still there.
        ZelkAIClient(session).complete(system, user, config, key,
                                       [&](ZelkAIResult result) { outcome.emplace(std::move(result)); });
        zelk::test::pumpUntil(*executor, [&] { return outcome.has_value(); });
        return outcome;
    }
};

TEST(AssistantProviders, NamesEndpointsAndModels) {
    zelk::test::reinstallServices();
    ZelkLanguage::setCurrent(ZelkLanguage::tr);
    EXPECT_EQ(displayName(ZelkAIProvider::ollamaLocal), "Yerel Ollama (%100 Çevrimdışı)");
    EXPECT_EQ(displayName(ZelkAIProvider::openAI), "OpenAI Uyumlu (Kendi Anahtarın)");
    // rfind with position 0 can only match at the start, so a result of 0 means "begins with". The
    // text after the bracket is left open on purpose of the comparison: only the translated
    // opening is pinned.
    EXPECT_EQ(displayName(ZelkAIProvider::vanteloCredits).rfind("Vantelo Kredisi (", 0), 0u);
    ZelkLanguage::setCurrent(ZelkLanguage::en);
    EXPECT_EQ(displayName(ZelkAIProvider::ollamaLocal), "Local Ollama (100% Offline)");
    EXPECT_EQ(displayName(ZelkAIProvider::openAI), "OpenAI-Compatible (BYO Key)");
    EXPECT_EQ(displayName(ZelkAIProvider::vanteloCredits).rfind("Vantelo Credits (", 0), 0u);

    EXPECT_EQ(defaultEndpoint(ZelkAIProvider::ollamaLocal), "http://127.0.0.1:11434/api/chat");
    EXPECT_EQ(defaultModel(ZelkAIProvider::ollamaLocal), "llama3.2");
    EXPECT_EQ(defaultModel(ZelkAIProvider::openAI), "gpt-4o-mini");
    // The two remote providers must default to https, while the local one above is plain http on
    // the loopback address.
    for (ZelkAIProvider provider : {ZelkAIProvider::openAI, ZelkAIProvider::vanteloCredits})
        EXPECT_EQ(defaultEndpoint(provider).rfind("https://", 0), 0u);
    EXPECT_NE(defaultEndpoint(ZelkAIProvider::openAI).find("/v1/chat/completions"), std::string::npos);
    EXPECT_NE(defaultEndpoint(ZelkAIProvider::vanteloCredits).find("/v1/ai/chat"), std::string::npos);

    // Raw values are what the stored configuration holds, so each provider has to survive the trip
    // to its raw value and back.
    for (ZelkAIProvider provider : allZelkAIProviders)
        EXPECT_EQ(fromRaw<ZelkAIProvider>(toRaw(provider)), provider);
    // Raw values are matched with their exact case: "openAI" is known, "OpenAI" is not.
    EXPECT_FALSE(fromRaw<ZelkAIProvider>("OpenAI").has_value());
}

TEST(AssistantConfig, DefaultsAndCoding) {
    const ZelkAIConfig defaults(ZelkAIProvider::openAI);
    EXPECT_EQ(defaults.endpointURL, defaultEndpoint(ZelkAIProvider::openAI));
    EXPECT_EQ(defaults.model, "gpt-4o-mini");
    // An empty string passed explicitly is kept and not replaced by the default; only an argument
    // left out gets the default. The refusal test below relies on this to reach invalidEndpoint
    // with an empty address.
    const ZelkAIConfig empty(ZelkAIProvider::openAI, std::string(), std::string());
    EXPECT_EQ(empty.endpointURL, "");
    EXPECT_EQ(empty.model, "");

    // Both sides are compared as parsed values, so spacing in the literal does not matter.
    EXPECT_EQ(
        encodeAIConfig(defaults),
        zelk::json::Json::parse(
            R"({"provider":"openAI","endpointURL":"https://api.openai.com/v1/chat/completions","model":"gpt-4o-mini"})"));
    EXPECT_EQ(decodeAIConfig(encodeAIConfig(defaults)), defaults);
    EXPECT_EQ(
        decodeAIConfig(zelk::json::Json::parse(R"({"provider":"openAI","endpointURL":"x","model":"m"})"))
            ->provider,
        ZelkAIProvider::openAI);
    // Decoding is all or nothing. The four inputs are a missing model, an unknown provider, a
    // number where the address should be, and an array instead of an object; in none of them does
    // a default fill the gap.
    for (const char* broken : {R"({"provider":"openAI","endpointURL":"x"})",
                               R"({"provider":"gemini","endpointURL":"x","model":"m"})",
                               R"({"provider":"openAI","endpointURL":1,"model":"m"})", "[]"})
        EXPECT_FALSE(decodeAIConfig(zelk::json::Json::parse(broken)).has_value()) << broken;
}

// Bodies are compared byte for byte, so a change in key order or spacing fails here even when the
// JSON means the same.
TEST_F(AssistantTest, RequestBodiesAndHeadersMatchTheGoldenForms) {
    struct Case {
        ZelkAIProvider provider;
        const char* path;
        std::optional<std::string_view> key;
        const char* authorization; // nullptr: no header
        const char* body;
    };
    // The two local rows differ only in the key and expect the same request: that provider sends
    // no Authorization header even when a key is given. The third row shows the trimming, where "
    // sk-test-123 \t" becomes "Bearer sk-test-123". Only the local provider's body carries
    // "stream":false.
    const Case cases[] = {
        {ZelkAIProvider::ollamaLocal, "/api/chat", std::nullopt, nullptr,
         R"({"messages":[{"content":"You are terse.","role":"system"},{"content":"Hi","role":"user"}],"model":"llama3.2","stream":false})"},
        {ZelkAIProvider::ollamaLocal, "/api/chat", "ignored-key", nullptr,
         R"({"messages":[{"content":"You are terse.","role":"system"},{"content":"Hi","role":"user"}],"model":"llama3.2","stream":false})"},
        {ZelkAIProvider::openAI, "/v1/chat/completions", "  sk-test-123 \t", "Bearer sk-test-123",
         R"({"messages":[{"content":"You are terse.","role":"system"},{"content":"Hi","role":"user"}],"model":"gpt-4o-mini"})"},
        {ZelkAIProvider::vanteloCredits, "/v1/ai/chat", "credit-token", "Bearer credit-token",
         R"({"messages":[{"content":"You are terse.","role":"system"},{"content":"Hi","role":"user"}],"model":"vantelo-assistant"})"},
    };
    // One reply serves the three providers, because the "response" field is read whichever of them
    // was asked.
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, R"({"response":"ok"})"}; });
    // The server's list of requests grows over the loop, so the case at index i reads entry i.
    // This holds only while each ask sends exactly one request; at() throws if none arrived.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        // The model is left out, so the model names in the expected bodies are the providers'
        // defaults.
        const ZelkAIConfig config(c.provider, server.baseURL() + c.path);
        auto outcome = ask(config, c.key);
        ASSERT_TRUE(outcome && outcome->ok()) << toRaw(c.provider);
        EXPECT_EQ(outcome->value(), "ok");
        const auto request = server.requests().at(seen++);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.body, c.body) << toRaw(c.provider);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // Presence is checked apart from the value, so that a row without a key proves the header
        // is absent and not merely empty.
        EXPECT_EQ(request.hasHeader("Authorization"), c.authorization != nullptr);
        if (c.authorization) {
            EXPECT_EQ(request.header("Authorization"), c.authorization);
        }
    }

    // Empty prompts are still sent, both of them.
    const auto request = ZelkAIClient::makeRequest("", "", ZelkAIConfig(ZelkAIProvider::openAI), "k");
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(
        request->body,
        R"({"messages":[{"content":"","role":"system"},{"content":"","role":"user"}],"model":"gpt-4o-mini"})");
    EXPECT_EQ(request->url, defaultEndpoint(ZelkAIProvider::openAI));
    EXPECT_EQ(request->timeout, std::chrono::seconds(90));
}

// Problems with the key or the address must come back through the same completion as other errors,
// but before anything goes out on the network.
TEST_F(AssistantTest, RefusedBeforeAnyRequest) {
    using Kind = ZelkAIClientError::Kind;
    struct Case {
        ZelkAIConfig config;
        std::optional<std::string_view> key;
        Kind kind;
    };
    // This address is acceptable, so in the rows that use it the key is the only thing wrong, and
    // a request that slipped through would show up in the server's list.
    const std::string local = server.baseURL() + "/v1/chat/completions";
    // A key with nothing left after trimming, such as " \n\t", counts as missing; a control
    // character left inside makes it invalid. A line feed there would end the Authorization line
    // and begin another header. The key with a NUL needs its explicit length of 4, or it would be
    // read as plain "sk", which other tests use as a good key. DEL stands last in its key, so
    // trimming must not remove it. The last three rows concern the address: empty, plain http to a
    // remote host, and a leading space, which is not trimmed there.
    const Case cases[] = {
        {ZelkAIConfig(ZelkAIProvider::openAI, local), std::nullopt, Kind::missingAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), " \n\t", Kind::missingAPIKey},
        {ZelkAIConfig(ZelkAIProvider::vanteloCredits, local), "", Kind::missingAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-abc\nX-Injected: 1", Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-a\rbc", Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), std::string_view("sk\0x", 4), Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-a\x7f", Kind::invalidAPIKey},
        // The other Unicode controls and the line and paragraph separators, inside the key.
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-a\u0085bc", Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-a\u0080bc", Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-a\u009Fbc", Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-a\u2028bc", Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, local), "sk-a\u2029bc", Kind::invalidAPIKey},
        {ZelkAIConfig(ZelkAIProvider::openAI, std::string()), "sk", Kind::invalidEndpoint},
        {ZelkAIConfig(ZelkAIProvider::openAI, "http://api.example.com/v1/chat"), "sk", Kind::invalidEndpoint},
        {ZelkAIConfig(ZelkAIProvider::ollamaLocal, " http://127.0.0.1:11434/api/chat"), std::nullopt,
         Kind::invalidEndpoint},
    };
    for (const auto& c : cases) {
        auto outcome = ask(c.config, c.key);
        ASSERT_TRUE(outcome && !outcome->ok());
        // The error is a variant. get_if gives a null pointer for another alternative, so a
        // transport error fails the next check instead of throwing.
        const auto* error = std::get_if<ZelkAIClientError>(&outcome->error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind, c.kind) << c.config.endpointURL << " " << (c.key ? *c.key : "none");
    }
    // Requests are kept across the loop, so one look at the end covers each row that points at
    // this server.
    EXPECT_TRUE(server.requests().empty());
}

// The reply's form is recognised from its fields and not from the provider: the OpenAI form is
// read here although the local provider is asked.
TEST_F(AssistantTest, RepliesOfEveryForm) {
    // Exactly one of answer and kind is set in each row; the loop uses answer to decide whether
    // success is expected.
    struct Case {
        const char* name;
        CannedReply reply;
        std::optional<std::string> answer;
        std::optional<ZelkAIClientError::Kind> kind;
    };
    // The fields are tried in the order choices, message, response, and the first that yields a
    // string wins. In "mistyped fall through" the content is the number 5 and message is a string
    // instead of an object, so "r" from response is taken. The answer is trimmed: "  Hello
    // there.\n" gives "Hello there.". A blank answer trims to "" and is still a success;
    // emptyResponse means that no usable field was found.
    const Case cases[] = {
        {"OpenAI style",
         {200,
          R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"  Hello there.\n"}}]})"},
         "Hello there.",
         std::nullopt},
        {"Ollama style",
         {200, R"({"model":"llama3.2","message":{"role":"assistant","content":"Merhaba"},"done":true})"},
         "Merhaba",
         std::nullopt},
        {"choices win over response",
         {200, R"({"response":"r","choices":[{"message":{"content":"c"}}]})"},
         "c",
         std::nullopt},
        {"empty choices fall through",
         {200, R"({"choices":[],"message":{"content":"m"},"response":"r"})"},
         "m",
         std::nullopt},
        {"mistyped fall through",
         {200, R"({"choices":[{"message":{"content":5}}],"message":"x","response":"r"})"},
         "r",
         std::nullopt},
        {"white space answer", {200, R"({"response":"  \n "})"}, "", std::nullopt},
        {"none of the three",
         {200, R"({"output":"x"})"},
         std::nullopt,
         ZelkAIClientError::Kind::emptyResponse},
        {"not an object", {200, R"(["x"])"}, std::nullopt, ZelkAIClientError::Kind::emptyResponse},
        {"server error", {500, "boom"}, std::nullopt, ZelkAIClientError::Kind::httpError},
    };
    for (const auto& c : cases) {
        server.setHandler([&](const RecordedRequest&) { return c.reply; });
        auto outcome =
            ask(ZelkAIConfig(ZelkAIProvider::ollamaLocal, server.baseURL() + "/api/chat"), std::nullopt);
        ASSERT_TRUE(outcome) << c.name;
        ASSERT_EQ(outcome->ok(), c.answer.has_value()) << c.name;
        if (c.answer) {
            EXPECT_EQ(outcome->value(), *c.answer) << c.name;
        } else {
            const auto* error = std::get_if<ZelkAIClientError>(&outcome->error());
            ASSERT_NE(error, nullptr) << c.name;
            EXPECT_EQ(error->kind, *c.kind) << c.name;
        }
    }
}

// The limit counts characters, not bytes. "ş" takes two bytes in UTF-8, so the 300 expected
// characters are 150 + 150 * 2 = 450 bytes of a 600-byte body. A cut at 300 bytes would keep only
// 200 characters.
TEST_F(AssistantTest, FailureStatusCarriesTheFirst300Characters) {
    std::string body;
    for (int i = 0; i < 400; ++i)
        body += i % 2 ? "ş" : "a";
    server.setHandler([&](const RecordedRequest&) { return CannedReply{401, body}; });
    auto outcome = ask(ZelkAIConfig(ZelkAIProvider::openAI, server.baseURL() + "/v1/chat/completions"), "sk");
    ASSERT_TRUE(outcome && !outcome->ok());
    const auto& error = std::get<ZelkAIClientError>(outcome->error());
    EXPECT_EQ(error.statusCode, 401);
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += i % 2 ? "ş" : "a";
    EXPECT_EQ(error.message, expected);
    EXPECT_EQ(errorDescription(outcome->error()), "HTTP 401: " + expected);

    // A body that is not UTF-8 gives an empty message.
    EXPECT_EQ(std::get<ZelkAIClientError>(ZelkAIClient::decodeReply(503, "\xff\xfe").error()).message, "");
}

// Invalid JSON has its own error type, apart from emptyResponse, which stands for valid JSON
// without an answer.
TEST_F(AssistantTest, TransportAndJSONFailuresKeepTheirOwnKind) {
    server.setHandler([](const RecordedRequest&) { return CannedReply{200, "<html>not json</html>"}; });
    const ZelkAIConfig config(ZelkAIProvider::ollamaLocal, server.baseURL() + "/api/chat");
    auto outcome = ask(config, std::nullopt);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_TRUE(std::holds_alternative<ZelkAIReplyNotJSON>(outcome->error()));

    // The body is one byte over the cap and consists of blanks, which are not JSON either. Getting
    // replyTooLarge and not the JSON error shows that the size is judged before the body is
    // parsed.
    server.setHandler([](const RecordedRequest&) {
        return CannedReply{200, std::string(ZelkAIClient::maxReplyBytes + 1, ' ')};
    });
    outcome = ask(config, std::nullopt);
    ASSERT_TRUE(outcome && !outcome->ok());
    const auto* transport = std::get_if<ZelkHTTPError>(&outcome->error());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->kind, ZelkHTTPErrorKind::replyTooLarge);
}

TEST(AssistantErrors, TextsInBothLanguages) {
    zelk::test::reinstallServices();
    using Kind = ZelkAIClientError::Kind;
    const std::tuple<Kind, const char*, const char*> rows[] = {
        {Kind::invalidEndpoint, "Invalid AI endpoint URL.", "Geçersiz AI uç noktası adresi."},
        {Kind::missingAPIKey, "API key or Vantelo credit token is required for this provider.",
         "Bu sağlayıcı için API anahtarı veya Vantelo kredi jetonu gereklidir."},
        {Kind::emptyResponse, "Provider returned an empty response.", "Sağlayıcı boş yanıt döndürdü."},
    };
    // errorDescription takes no language argument and reads the global one, so the language is
    // switched before each call.
    for (const auto& [kind, english, turkish] : rows) {
        ZelkLanguage::setCurrent(ZelkLanguage::en);
        EXPECT_EQ(ZelkAIClientError{kind}.errorDescription(), english);
        ZelkLanguage::setCurrent(ZelkLanguage::tr);
        EXPECT_EQ(ZelkAIClientError{kind}.errorDescription(), turkish);
    }
    // Turkish is still current here after the loop. The text is the same in both languages, since
    // it is built from the status and the server's message.
    EXPECT_EQ((ZelkAIClientError{Kind::httpError, 503, "down"}).errorDescription(), "HTTP 503: down");
}

} // namespace
