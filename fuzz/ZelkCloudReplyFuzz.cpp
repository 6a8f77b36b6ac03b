// Feeds arbitrary server replies to the decoders of the feedback service and the assistant
// client, as a broken, hostile or impostor server would send them. The first two bytes choose the
// status code, the rest is the body. Each decoder must answer with a value or its own error;
// any crash, hang, exception or sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ZelkKit/Cloud/ZelkAssistantClient.hpp"
#include "ZelkKit/Cloud/ZelkFeedbackServiceSubmission.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // 100...611: every class of status, informational to server errors and a few beyond.
    const long status = 100 + ((data[0] << 8 | data[1]) % 512);
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

    const auto receipt = ZelkFeedbackService::decodeReply(status, body, 3, ZelkLanguage::en);
    if (receipt.ok() != (status >= 200 && status <= 299))
        std::abort();
    if (!receipt.ok() &&
        (receipt.error().kind != ZelkFeedbackError::Kind::serverRejected || receipt.error().text.empty()))
        std::abort();

    const auto answer = ZelkAIClient::decodeReply(status, body);
    if (answer.ok()) {
        if (!zelk::unicode::isValidUTF8(answer.value()))
            std::abort();
    } else if (const auto* error = std::get_if<ZelkAIClientError>(&answer.error())) {
        if (error->kind == ZelkAIClientError::Kind::httpError &&
            zelk::unicode::graphemeCount(error->message) > 300)
            std::abort();
    }
    return 0;
}
