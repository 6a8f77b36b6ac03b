/*
 * Turns a system prompt and a user prompt into one HTTP POST to the configured AI provider, and
 * the reply into plain answer text or a typed error. A table holds the fixed facts about each
 * provider, and the names, default settings and stored form all come from it. complete() drives
 * the exchange: makeRequest() checks the URL and the key and builds the JSON body, the session
 * sends it, and decodeReply() reads what comes back. Input that fails the checks is never sent,
 * but its error reaches the caller's completion as well.
 */
#include "ZelkKit/Cloud/ZelkAssistantClient.hpp"

#include <charconv>

#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"

namespace {

// The views point at string literals, so an entry and whatever is handed out from it stay valid
// for the whole run.
struct ProviderInfo {
    ZelkAIProvider provider;
    std::string_view raw;
    std::string_view english;
    std::string_view turkish;
    std::string_view endpoint;
    std::string_view model;
};

// Rows must stand in the order of the enum's numeric values, because info() indexes with them: the
// provider with value 1 gets the second row. The second column is what encodeAIConfig() stores, so
// changing one there makes configurations saved with the old text undecodable.
constexpr std::array<ProviderInfo, 3> kProviders{{
    {ZelkAIProvider::ollamaLocal, "ollamaLocal", "Local Ollama (100% Offline)",
     "Yerel Ollama (%100 Çevrimdışı)", "http://127.0.0.1:11434/api/chat", "llama3.2"},
    {ZelkAIProvider::openAI, "openAI", "OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)",
     "https://api.openai.com/v1/chat/completions", "gpt-4o-mini"},
    {ZelkAIProvider::vanteloCredits, "vanteloCredits", "Vantelo Credits (account.vantelo.com)",
     "Vantelo Kredisi (account.vantelo.com)", "https://api.vantelo.com/v1/ai/chat", "vantelo-assistant"},
}};

// The provider must have a row in the table; the index is not checked.
const ProviderInfo& info(ZelkAIProvider provider) {
    return kProviders[static_cast<std::size_t>(provider)];
}

// The language is asked for at each call, so texts follow a change of it.
std::string localized(std::string_view en, std::string_view tr) {
    return zelkText(en, tr, std::nullopt, ZelkLanguage::current());
}

// Any character that could end or split a header line: the C0 and C1 controls, DEL, and the line
// and paragraph separators. In UTF-8 a C1 control is 0xC2 0x80-0x9F and the separators are
// 0xE2 0x80 0xA8-0xA9.
bool hasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Past the end this gives 0, which lies in none of the ranges tested below, so a sequence
        // cut off at the end of the text is not matched and nothing is read out of bounds.
        const auto next = [&](std::size_t offset) {
            return i + offset < text.size() ? static_cast<unsigned char>(text[i + offset]) : 0;
        };
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // U+0085 is C2 85 and is caught; the no-break space, C2 A0, is past the range and passes.
        if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F)
            return true;
        if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9))
            return true;
    }
    return false;
}

// Null both for a value that is no object and for a missing key. A key holding JSON null still
// gives a pointer, so callers check the type. The pointer leads into `object` and must not outlive
// it.
const zelk::json::Json* objectMember(const zelk::json::Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Tries three reply shapes in turn: choices[0].message.content, then message.content, then
// response. A missing or wrongly typed part only moves on to the next shape, so
// {"choices":[],"message":{"content":"Hi"}} gives "Hi". The first string found wins, even an empty
// one.
std::optional<std::string> answerIn(const zelk::json::Json& reply) {
    if (const auto* choices = objectMember(reply, "choices");
        choices && choices->is_array() && !choices->empty())
        if (const auto* message = objectMember(choices->front(), "message"); message && message->is_object())
            if (const auto* content = objectMember(*message, "content"); content && content->is_string())
                return content->get<std::string>();
    if (const auto* message = objectMember(reply, "message"); message && message->is_object())
        if (const auto* content = objectMember(*message, "content"); content && content->is_string())
            return content->get<std::string>();
    if (const auto* response = objectMember(reply, "response"); response && response->is_string())
        return response->get<std::string>();
    return std::nullopt;
}

} // namespace

std::string_view toRaw(ZelkAIProvider provider) {
    return info(provider).raw;
}

// The match is exact, case included: "openai" finds nothing.
template <> std::optional<ZelkAIProvider> fromRaw<ZelkAIProvider>(std::string_view raw) {
    for (const auto& entry : kProviders)
        if (entry.raw == raw)
            return entry.provider;
    return std::nullopt;
}

std::string displayName(ZelkAIProvider provider) {
    return localized(info(provider).english, info(provider).turkish);
}
std::string_view defaultEndpoint(ZelkAIProvider provider) {
    return info(provider).endpoint;
}
std::string_view defaultModel(ZelkAIProvider provider) {
    return info(provider).model;
}

// Only an absent argument takes the provider's default; an empty string is kept as given.
ZelkAIConfig::ZelkAIConfig(ZelkAIProvider provider, std::optional<std::string> endpointURL,
                           std::optional<std::string> model)
    : provider(provider),
      endpointURL(endpointURL ? std::move(*endpointURL) : std::string(defaultEndpoint(provider))),
      model(model ? std::move(*model) : std::string(defaultModel(provider))) {}

// The API key has no place here; makeRequest() takes it as a separate argument.
zelk::json::Json encodeAIConfig(const ZelkAIConfig& config) {
    return {{"provider", std::string(toRaw(config.provider))},
            {"endpointURL", config.endpointURL},
            {"model", config.model}};
}

// All three members must be present; unlike in the constructor, no default stands in for a missing
// one. The URL is not checked until makeRequest().
std::optional<ZelkAIConfig> decodeAIConfig(const zelk::json::Json& json) {
    try {
        zelk::json::toObject(json);
        const auto provider =
            fromRaw<ZelkAIProvider>(zelk::json::required(json, "provider", zelk::json::toString));
        if (!provider)
            return std::nullopt;
        return ZelkAIConfig(*provider, zelk::json::required(json, "endpointURL", zelk::json::toString),
                            zelk::json::required(json, "model", zelk::json::toString));
    } catch (const zelk::json::DecodeError&) {
        return std::nullopt;
    }
}

std::string ZelkAIClientError::errorDescription() const {
    switch (kind) {
    case Kind::httpError: {
        // A 64-bit number needs at most 20 characters with its sign, so the conversion cannot run
        // out of room. No terminator is written, hence the string built from the range.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, statusCode).ptr;
        return "HTTP " + std::string(digits, end) + ": " + message;
    }
    case Kind::invalidEndpoint:
        return localized("Invalid AI endpoint URL.", "Geçersiz AI uç noktası adresi.");
    case Kind::missingAPIKey:
        return localized("API key or Vantelo credit token is required for this provider.",
                         "Bu sağlayıcı için API anahtarı veya Vantelo kredi jetonu gereklidir.");
    case Kind::emptyResponse:
        return localized("Provider returned an empty response.", "Sağlayıcı boş yanıt döndürdü.");
    case Kind::invalidAPIKey:
        return localized("The API key contains characters that cannot be sent.",
                         "API anahtarı gönderilemeyen karakterler içeriyor.");
    }
    // Each case above returns, so this is reached only by a value that none of them names.
    return "AI client error";
}

std::string ZelkAIReplyNotJSON::errorDescription() const {
    return localized("The provider's reply could not be read.", "Sağlayıcının yanıtı okunamadı.");
}

std::string errorDescription(const ZelkAIError& error) {
    return std::visit(
        [](const auto& value) {
            // The transport error names its text differently; each other alternative must offer
            // errorDescription() or this does not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, ZelkHTTPError>)
                return value.localizedDescription();
            else
                return value.errorDescription();
        },
        error);
}

// Nothing is sent here. The URL is checked before the key, so when both are bad the URL is what
// gets reported.
zelk::Result<ZelkHTTPRequest, ZelkAIClientError>
ZelkAIClient::makeRequest(std::string_view systemPrompt, std::string_view userPrompt,
                          const ZelkAIConfig& config, std::optional<std::string_view> apiKey) {
    using Error = ZelkAIClientError;
    // Plain http only reaches this machine (the local server); a key never travels in the clear.
    if (ZelkHTTP::checkURL(config.endpointURL))
        return zelk::fail(Error{Error::Kind::invalidEndpoint});
    // For the local provider a key passed in is ignored and no Authorization header is added.
    const bool needsKey = config.provider != ZelkAIProvider::ollamaLocal;
    std::string key;
    if (needsKey) {
        // Trimming comes before the test, so a key of nothing but spaces counts as missing.
        key = apiKey ? zelk::unicode::trimmed(*apiKey) : std::string();
        if (key.empty())
            return zelk::fail(Error{Error::Kind::missingAPIKey});
        // A line break inside the key would end the Authorization line, and the rest would be
        // taken as a header of its own.
        if (hasControlCharacter(key))
            return zelk::fail(Error{Error::Kind::invalidAPIKey});
    }

    zelk::json::Json body = {
        {"model", zelk::unicode::repairedUTF8(config.model)},
        {"messages", zelk::json::Json::array(
                         {{{"role", "system"}, {"content", zelk::unicode::repairedUTF8(systemPrompt)}},
                          {{"role", "user"}, {"content", zelk::unicode::repairedUTF8(userPrompt)}}})},
    };
    // Ollama streams by default, sending a series of JSON objects, while decodeReply() parses the
    // body as a single document.
    if (!needsKey)
        body["stream"] = false;

    ZelkHTTPRequest request;
    request.url = config.endpointURL;
    request.method = "POST";
    request.timeout = timeout;
    request.maxReplyBytes = maxReplyBytes;
    request.headers.emplace_back("Content-Type", "application/json");
    if (needsKey)
        request.headers.emplace_back("Authorization", "Bearer " + key);
    // Every string was repaired to UTF-8 above and there is no number, so encoding cannot fail.
    request.body = zelk::json::encode(body).value_or("{}");
    return request;
}

ZelkAIResult ZelkAIClient::decodeReply(long statusCode, std::string_view body) {
    using Error = ZelkAIClientError;
    // The status is judged before the body is parsed, so an error page that is not JSON still
    // yields its HTTP error.
    if (statusCode < 200 || statusCode > 299) {
        // At most 300 graphemes of the body are kept, cut between characters as a reader sees
        // them; a body that is not valid UTF-8 leaves the message empty.
        std::string message =
            zelk::unicode::isValidUTF8(body) ? zelk::unicode::graphemePrefix(body, 300) : std::string();
        return zelk::fail(ZelkAIError(Error{Error::Kind::httpError, statusCode, std::move(message)}));
    }
    const auto json = zelk::json::parse(body);
    if (!json)
        return zelk::fail(ZelkAIError(ZelkAIReplyNotJSON{}));
    // Valid JSON of another type, such as [] or "ok", counts as a reply without an answer, not as
    // unreadable.
    if (!json->is_object())
        return zelk::fail(ZelkAIError(Error{Error::Kind::emptyResponse}));
    const auto answer = answerIn(*json);
    if (!answer)
        return zelk::fail(ZelkAIError(Error{Error::Kind::emptyResponse}));
    return zelk::unicode::trimmed(*answer);
}

// The prompts and the key are copied into the request before this returns, so the caller's buffers
// need to last only for the call.
ZelkHTTPTask ZelkAIClient::complete(std::string_view systemPrompt, std::string_view userPrompt,
                                    const ZelkAIConfig& config, std::optional<std::string_view> apiKey,
                                    std::function<void(ZelkAIResult)> completion) const {
    auto request = makeRequest(systemPrompt, userPrompt, config, apiKey);
    if (!request) {
        // Shared by the returned task and the queued callback, which looks at it only when it
        // runs, so a flag set before then keeps the completion from being called.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        session_->deliver([completion = std::move(completion), error = request.error(), cancelled]() {
            if (!cancelled->load())
                completion(zelk::fail(ZelkAIError(error)));
        });
        return ZelkHTTPTask(cancelled);
    }
    // The callback captures the completion but not the client. Only a failed transfer arrives as
    // an error here; a reply with status 500 is a result, and decodeReply() turns it into one.
    return session_->send(std::move(*request), [completion = std::move(completion)](ZelkHTTPResult result) {
        if (!result) {
            completion(zelk::fail(ZelkAIError(result.error())));
            return;
        }
        completion(decodeReply(result->statusCode, result->body));
    });
}
