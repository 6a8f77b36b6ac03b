#pragma once
// Sending one feedback note to the maker's feedback server: a multipart form with up to five
// screenshots, answered by a receipt or by one of seven feedback errors. Everything is checked
// before anything is sent; the exchange itself runs on the shared HTTP transport.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZelkKit/Cloud/ZelkFeedbackService.hpp"
#include "ZelkKit/Cloud/ZelkHTTPClient.hpp"
#include "ZelkKit/Utilities/ZelkResult.hpp"
#include "ZelkKit/Utilities/ZelkUUID.hpp"

struct ZelkFeedbackScreenshot {
    zelk::Uuid id;
    std::string filename;
    std::string mimeType;
    std::string data; // the encoded image, bytes as they are

    // The size of `data` for people ("1.2 MB").
    std::string formattedSize() const;
};

struct ZelkFeedbackReceipt {
    std::string referenceCode;
    std::int64_t attachmentsCount = 0;
    std::string message;
    friend bool operator==(const ZelkFeedbackReceipt&, const ZelkFeedbackReceipt&) = default;
};

struct ZelkFeedbackError {
    enum class Kind {
        tooManyScreenshots, // limit: the most screenshots
        screenshotTooLarge, // limit: the largest size in MB
        serverRejected,     // text: the server's message
        networkFailure,     // text: what went wrong on the way
        invalidEndpoint,
        invalidEmail,
        messageTooShort,
    };
    Kind kind = Kind::networkFailure;
    int limit = 0;
    std::string text;

    static ZelkFeedbackError tooManyScreenshots(int max) { return {Kind::tooManyScreenshots, max, {}}; }
    static ZelkFeedbackError screenshotTooLarge(int maxMB) { return {Kind::screenshotTooLarge, maxMB, {}}; }
    static ZelkFeedbackError serverRejected(std::string message) {
        return {Kind::serverRejected, 0, std::move(message)};
    }
    static ZelkFeedbackError networkFailure(std::string detail) {
        return {Kind::networkFailure, 0, std::move(detail)};
    }
    static ZelkFeedbackError invalidEndpoint() { return {Kind::invalidEndpoint, 0, {}}; }
    static ZelkFeedbackError invalidEmail() { return {Kind::invalidEmail, 0, {}}; }
    static ZelkFeedbackError messageTooShort() { return {Kind::messageTooShort, 0, {}}; }

    // The text to show, in the current interface language; never empty.
    std::string errorDescription() const;
    friend bool operator==(const ZelkFeedbackError&, const ZelkFeedbackError&) = default;
};

using ZelkFeedbackResult = zelk::Result<ZelkFeedbackReceipt, ZelkFeedbackError>;

namespace ZelkFeedbackService {

inline constexpr std::string_view submissionPath = "/api/v1/feedback";
// How long the exchange may go without a byte moving, and how long it may take in all: five
// screenshots of the largest size take about 15 minutes over a 256 kbit/s upload.
inline constexpr std::chrono::seconds submissionTimeout{25};
inline constexpr std::chrono::minutes submissionCeiling{30};
// The server answers with a few short fields; anything longer is not its answer.
inline constexpr std::size_t maxReplyBytes = 1 << 20;

// The form body: one part per non-empty field, then one file part "screenshots[]" per screenshot
// (file names without quotation marks, CR or LF), then the closing boundary.
std::string buildMultipartBody(std::string_view boundary,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::vector<ZelkFeedbackScreenshot>& screenshots);

// Everything `submit` does before sending: the checks in their order, then the request with its
// form fields, boundary, headers and body.
zelk::Result<ZelkHTTPRequest, ZelkFeedbackError>
makeSubmissionRequest(std::string_view appName, const ZelkAppVersion& version, ZelkFeedbackKind kind,
                      std::string_view email, std::string_view senderName, std::string_view subject,
                      std::string_view message, const std::vector<ZelkFeedbackScreenshot>& screenshots,
                      ZelkLanguage language, std::optional<std::string_view> baseURL = std::nullopt);

// The server's answer to a receipt or an error: 2xx gives a receipt whose missing or mistyped
// fields take their defaults; any other status is rejected with the server's message or
// "HTTP <status>".
ZelkFeedbackResult decodeReply(long statusCode, std::string_view body, std::int64_t screenshotsSent,
                               ZelkLanguage language);

// Sends the note and returns at once; `completion` runs on the main executor with the receipt or
// the error (also when a check fails before sending). Cancelling the task drops the completion.
ZelkHTTPTask submit(std::string_view appName, const ZelkAppVersion& version, ZelkFeedbackKind kind,
                    std::string_view email, std::string_view senderName, std::string_view subject,
                    std::string_view message, const std::vector<ZelkFeedbackScreenshot>& screenshots,
                    ZelkLanguage language, std::optional<std::string_view> baseURL, ZelkHTTPClient& session,
                    std::function<void(ZelkFeedbackResult)> completion);

// --- Screenshots from outside -------------------------------------------------------------------

// "image/jpeg" for jpg/jpeg, "image/webp", "image/gif", else "image/png"; by the extension alone.
std::string mimeTypeForFilename(std::string_view filename);

enum class ScreenshotFileStatus { added, unreadable, empty, tooLarge };
struct ScreenshotFileRead {
    ScreenshotFileStatus status = ScreenshotFileStatus::unreadable;
    std::optional<ZelkFeedbackScreenshot> screenshot; // with `added` only
};
// Reads a chosen image file. Only a regular file is read, its size is checked first, and no more
// than maxScreenshotBytes + 1 bytes are ever read from it.
ScreenshotFileRead readScreenshotFile(const std::filesystem::path& file);

// A pasted image (PNG bytes): named "clipboard-<seconds since 1970>.png".
ZelkFeedbackScreenshot makeClipboardScreenshot(std::string pngData,
                                               std::chrono::system_clock::time_point now);

} // namespace ZelkFeedbackService
