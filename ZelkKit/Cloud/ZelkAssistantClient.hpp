#pragma once
// The kit's assistant client: one chat turn (a system and a user prompt) sent to one of three
// back-ends, answered by the assistant's text. It keeps no history and stores no key; every call
// brings its own configuration and key.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ZelkKit/Cloud/ZelkHTTPClient.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkResult.hpp"

enum class ZelkAIProvider { ollamaLocal, openAI, vanteloCredits };

inline constexpr std::array<ZelkAIProvider, 3> allZelkAIProviders = {
    ZelkAIProvider::ollamaLocal, ZelkAIProvider::openAI, ZelkAIProvider::vanteloCredits};

// The case name: "ollamaLocal", "openAI", "vanteloCredits"; reading back is exact.
std::string_view toRaw(ZelkAIProvider provider);
template <> std::optional<ZelkAIProvider> fromRaw<ZelkAIProvider>(std::string_view raw);
// In the current interface language.
std::string displayName(ZelkAIProvider provider);
std::string_view defaultEndpoint(ZelkAIProvider provider);
std::string_view defaultModel(ZelkAIProvider provider);

struct ZelkAIConfig {
    ZelkAIProvider provider = ZelkAIProvider::ollamaLocal;
    std::string endpointURL;
    std::string model;

    // A missing address or model takes the provider's default; an empty one is kept.
    explicit ZelkAIConfig(ZelkAIProvider provider, std::optional<std::string> endpointURL = std::nullopt,
                          std::optional<std::string> model = std::nullopt);
    friend bool operator==(const ZelkAIConfig&, const ZelkAIConfig&) = default;
};

// {"provider", "endpointURL", "model"}; decoding needs all three and a known provider.
zelk::json::Json encodeAIConfig(const ZelkAIConfig& config);
std::optional<ZelkAIConfig> decodeAIConfig(const zelk::json::Json& json);

struct ZelkAIClientError {
    enum class Kind {
        httpError,       // statusCode and message: the back-end answered with a failure status
        invalidEndpoint, // not an address, or plain http to another machine
        missingAPIKey,
        emptyResponse,
        invalidAPIKey, // the key holds control characters, which no header may carry
    };
    Kind kind = Kind::emptyResponse;
    long statusCode = 0;
    std::string message;

    std::string errorDescription() const;
    friend bool operator==(const ZelkAIClientError&, const ZelkAIClientError&) = default;
};

// The reply of a 2xx status was not JSON at all.
struct ZelkAIReplyNotJSON {
    std::string errorDescription() const;
};

// What a turn can fail with: the client's own errors, the transport's, or a reply that is not JSON.
using ZelkAIError = std::variant<ZelkAIClientError, ZelkHTTPError, ZelkAIReplyNotJSON>;
std::string errorDescription(const ZelkAIError& error);

using ZelkAIResult = zelk::Result<std::string, ZelkAIError>;

class ZelkAIClient {
public:
    // A back-end writes at length; the reply is still bounded.
    static constexpr std::size_t maxReplyBytes = 8 << 20;
    static constexpr std::chrono::seconds timeout{90};

    explicit ZelkAIClient(ZelkHTTPClient& session = ZelkHTTPClient::shared()) : session_(&session) {}

    // Sends the turn and returns at once; `completion` runs on the main executor with the answer
    // (trimmed) or the error, also when the request could not be made.
    ZelkHTTPTask complete(std::string_view systemPrompt, std::string_view userPrompt,
                          const ZelkAIConfig& config, std::optional<std::string_view> apiKey,
                          std::function<void(ZelkAIResult)> completion) const;

    // The request `complete` sends: checks of the address and the key, headers and JSON body.
    static zelk::Result<ZelkHTTPRequest, ZelkAIClientError>
    makeRequest(std::string_view systemPrompt, std::string_view userPrompt, const ZelkAIConfig& config,
                std::optional<std::string_view> apiKey);
    // The answer in a reply: the OpenAI-style choices, else the chat message, else "response".
    static ZelkAIResult decodeReply(long statusCode, std::string_view body);

private:
    ZelkHTTPClient* session_;
};
