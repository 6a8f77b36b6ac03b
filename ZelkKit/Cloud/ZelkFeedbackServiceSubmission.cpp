/*
 * Checks a feedback form, packs it with its screenshots into one multipart POST, sends it and
 * turns the reply into a receipt or an error. submit drives the flow: makeSubmissionRequest
 * validates and builds, the session sends, and decodeReply reads the answer. A form that fails a
 * check is not sent, yet its error still arrives through completion. Screenshots are made
 * beforehand from a file or the clipboard, and their number and size are checked when the request
 * is built. Error texts follow the current interface language, while the default subject and
 * thanks use the language passed in.
 */
#include "ZelkKit/Cloud/ZelkFeedbackServiceSubmission.hpp"

#include <charconv>

#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"

namespace {

constexpr std::string_view kCRLF = "\r\n";

// A 64-bit value needs at most 20 characters with its sign, so to_chars cannot run out of room. It
// ignores the locale, so no grouping marks get into file names or messages.
std::string decimal(long long value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string localized(std::string_view en, std::string_view tr) {
    return zelkText(en, tr, std::nullopt, ZelkLanguage::current());
}

// The host of the built-in address, named in the network failure text whatever address is used.
std::string makerDomain() {
    return ZelkHTTP::hostOf(ZelkFeedbackService::defaultBaseURL)
        .value_or(std::string(ZelkFeedbackService::defaultBaseURL));
}

} // namespace

std::string ZelkFeedbackScreenshot::formattedSize() const {
    return ZelkByteFormatter::format(static_cast<std::int64_t>(data.size()));
}

// limit is a count for tooManyScreenshots and whole megabytes for screenshotTooLarge, as
// makeSubmissionRequest fills them in.
std::string ZelkFeedbackError::errorDescription() const {
    switch (kind) {
    case Kind::tooManyScreenshots:
        return localized("You can attach up to " + decimal(limit) + " screenshots.",
                         "En fazla " + decimal(limit) + " ekran görüntüsü ekleyebilirsiniz.");
    case Kind::screenshotTooLarge:
        return localized("Each screenshot must be smaller than " + decimal(limit) + " MB.",
                         "Her ekran görüntüsü en fazla " + decimal(limit) + " MB olabilir.");
    case Kind::serverRejected:
        // A server that rejects without words still gets a readable banner.
        return this->text.empty() ? std::string("HTTP") : this->text;
    case Kind::networkFailure: {
        const std::string domain = makerDomain();
        return localized("Could not reach " + domain + " (" + this->text +
                             "). You can open the feedback page in your browser instead.",
                         domain + " adresine ulaşılamadı (" + this->text +
                             "). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz.");
    }
    case Kind::invalidEndpoint:
        return localized("Feedback server address could not be resolved.",
                         "Geri bildirim sunucu adresi çözümlenemedi.");
    case Kind::invalidEmail:
        return localized("Please enter a valid email address.", "Lütfen geçerli bir e-posta adresi girin.");
    case Kind::messageTooShort:
        return localized("Please write a bit more detail (at least 10 characters).",
                         "Lütfen en az 10 karakterlik kısa bir açıklama yazın.");
    }
    return "Feedback error";
}

namespace ZelkFeedbackService {

// Writes the fields, then the screenshots, then the closing delimiter. A part is "--" with the
// boundary, its header lines, a blank line, the content and a line end. The boundary must not
// occur inside any content, or the receiver would split that part early. Field names are written
// as given, so they must hold no quotes or line breaks.
std::string buildMultipartBody(std::string_view boundary,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::vector<ZelkFeedbackScreenshot>& screenshots) {
    // An estimate of the payload plus delimiters and headers, so that large screenshots are not
    // copied again as the string grows. A low guess costs another allocation but does not change
    // the body.
    std::size_t total = 64;
    for (const auto& shot : screenshots)
        total += shot.data.size() + shot.filename.size() + 160;
    for (const auto& [name, value] : fields)
        total += name.size() + value.size() + 96;
    std::string body;
    body.reserve(total);

    for (const auto& [name, value] : fields) {
        // An empty value gets no part, so a blank sender name or version is absent from the form
        // rather than sent empty.
        if (value.empty())
            continue;
        body.append("--").append(boundary).append(kCRLF);
        body.append("Content-Disposition: form-data; name=\"")
            .append(name)
            .append("\"")
            .append(kCRLF)
            .append(kCRLF);
        body.append(value).append(kCRLF);
    }
    for (const auto& shot : screenshots) {
        std::string filename;
        // A quote would end the quoted name early and a line break would start a new header line,
        // so they are dropped: a"b.png becomes ab.png.
        for (char c : shot.filename)
            if (c != '"' && c != '\r' && c != '\n')
                filename += c;
        body.append("--").append(boundary).append(kCRLF);
        body.append("Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"")
            .append(filename)
            .append("\"")
            .append(kCRLF);
        // The media type is ours (from the file name or the clipboard), but a header line must
        // stay one line whatever it holds.
        body.append("Content-Type: ").append(ZelkHTTP::headerSafe(shot.mimeType)).append(kCRLF).append(kCRLF);
        body.append(shot.data).append(kCRLF);
    }
    body.append("--").append(boundary).append("--").append(kCRLF);
    return body;
}

// The checks run in the order email, message, screenshot count, screenshot size, address, and the
// first failure is returned. The body, which copies the screenshots, is built after they have
// passed.
zelk::Result<ZelkHTTPRequest, ZelkFeedbackError>
makeSubmissionRequest(std::string_view appName, const ZelkAppVersion& version, ZelkFeedbackKind kind,
                      std::string_view email, std::string_view senderName, std::string_view subject,
                      std::string_view message, const std::vector<ZelkFeedbackScreenshot>& screenshots,
                      ZelkLanguage language, std::optional<std::string_view> baseURL) {
    const std::string trimmedEmail = zelk::unicode::trimmed(email);
    if (trimmedEmail.find('@') == std::string::npos || trimmedEmail.find('.') == std::string::npos ||
        zelk::unicode::graphemeCount(trimmedEmail) < 5)
        return zelk::fail(ZelkFeedbackError::invalidEmail());
    const std::string trimmedMessage = zelk::unicode::trimmed(message);
    // Counts characters as a reader sees them, after trimming: a letter with a combining accent
    // counts once, and blanks at the ends do not count.
    if (zelk::unicode::graphemeCount(trimmedMessage) < 10)
        return zelk::fail(ZelkFeedbackError::messageTooShort());
    if (screenshots.size() > static_cast<std::size_t>(maxScreenshots))
        return zelk::fail(ZelkFeedbackError::tooManyScreenshots(maxScreenshots));
    // The limit itself is allowed: 5,242,880 bytes pass, one more fails. The error carries
    // megabytes, 5242880 >> 20 = 5.
    for (const auto& shot : screenshots)
        if (static_cast<std::int64_t>(shot.data.size()) > maxScreenshotBytes)
            return zelk::fail(
                ZelkFeedbackError::screenshotTooLarge(static_cast<int>(maxScreenshotBytes >> 20)));

    // Feedback goes out over https, or plain http to this machine only (a local test server).
    const std::string base = resolvedBaseURL(baseURL);
    if (!isAcceptableBaseURL(base))
        return zelk::fail(ZelkFeedbackError::invalidEndpoint());
    std::string url = base + std::string(submissionPath);
    if (ZelkHTTP::checkURL(url))
        return zelk::fail(ZelkFeedbackError::invalidEndpoint());

    // Random for each request, so it is very unlikely to occur inside a message or image. The
    // Content-Type header and the body must use this same string, or the receiver cannot find the
    // parts.
    const std::string boundary = "ZelkFeedback-" + zelk::Uuid::random().string();
    std::string finalSubject = zelk::unicode::trimmed(subject);
    // A short subject is replaced, not refused: "Hi" on a bug report from Zelk Display becomes
    // "Zelk Display — Bug Report" in English.
    if (zelk::unicode::graphemeCount(finalSubject) < 3)
        finalSubject = std::string(appName) + " — " + title(kind, language);

    // For a new app idea the slug is the fixed "new_app", while program_name still carries the
    // name passed in.
    const std::vector<std::pair<std::string, std::string>> fields{
        {"type", std::string(toRaw(kind))},
        {"program_slug",
         kind == ZelkFeedbackKind::newApp ? std::string("new_app") : normalizedAppSlug(appName)},
        {"program_name", std::string(appName)},
        {"email", trimmedEmail},
        {"sender_name", zelk::unicode::trimmed(senderName)},
        {"subject", finalSubject},
        {"message", trimmedMessage},
        {"app_version", version.shortVersion},
        {"os_info", currentOSDescription()},
        {"locale", std::string(language.rawValue())},
        {"source", "desktop_app"},
    };

    ZelkHTTPRequest request;
    request.url = std::move(url);
    request.method = "POST";
    // An idle limit, and a generous one on the whole exchange: a note with screenshots on a slow
    // link takes as long as it takes while bytes keep moving, but not for days.
    request.stallTimeout = submissionTimeout;
    request.timeout = submissionCeiling;
    request.maxReplyBytes = maxReplyBytes;
    request.headers = {
        {"Content-Type", "multipart/form-data; boundary=" + boundary},
        {"Accept", "application/json"},
        {"User-Agent", "Vantelo/" + std::string(appName) + " ZelkKit"},
    };
    request.body = buildMultipartBody(boundary, fields, screenshots);
    return request;
}

// The status alone decides between receipt and error; the JSON just fills in details. A 2xx reply
// that is not JSON, or not an object, still gives a receipt with the default values.
ZelkFeedbackResult decodeReply(long statusCode, std::string_view body, std::int64_t screenshotsSent,
                               ZelkLanguage language) {
    const auto json = zelk::json::parse(body);
    const bool isObject = json && json->is_object();
    if (statusCode >= 200 && statusCode <= 299) {
        ZelkFeedbackReceipt receipt{"ZELK-FB-OK", screenshotsSent,
                                    zelkText("Thank you! Your feedback has been received.",
                                             "Teşekkürler! Geri bildiriminiz bize ulaştı.", std::nullopt,
                                             language)};
        if (isObject) {
            if (auto it = json->find("reference_code"); it != json->end() && it->is_string())
                receipt.referenceCode = it->get<std::string>();
            // is_number_integer also holds for unsigned numbers. One above INT64_MAX, such as
            // 9223372036854775808, does not fit the signed count, so the number sent is kept
            // instead.
            if (auto it = json->find("attachments_count"); it != json->end() && it->is_number_integer())
                receipt.attachmentsCount = it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX
                                               ? screenshotsSent
                                               : it->get<std::int64_t>();
            if (auto it = json->find("message"); it != json->end() && it->is_string())
                receipt.message = it->get<std::string>();
        }
        return receipt;
    }
    // The server's own words come first; without a non-empty message the error text is the status,
    // such as "HTTP 503".
    if (isObject)
        if (auto it = json->find("message");
            it != json->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return zelk::fail(ZelkFeedbackError::serverRejected(it->get<std::string>()));
    return zelk::fail(ZelkFeedbackError::serverRejected("HTTP " + decimal(statusCode)));
}

ZelkHTTPTask submit(std::string_view appName, const ZelkAppVersion& version, ZelkFeedbackKind kind,
                    std::string_view email, std::string_view senderName, std::string_view subject,
                    std::string_view message, const std::vector<ZelkFeedbackScreenshot>& screenshots,
                    ZelkLanguage language, std::optional<std::string_view> baseURL, ZelkHTTPClient& session,
                    std::function<void(ZelkFeedbackResult)> completion) {
    auto request = makeSubmissionRequest(appName, version, kind, email, senderName, subject, message,
                                         screenshots, language, baseURL);
    if (!request) {
        // The returned task and the closure share this flag. The closure reads it when it runs, so
        // setting it before then keeps completion from being called.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        session.deliver([completion = std::move(completion), error = request.error(), cancelled]() {
            if (!cancelled->load())
                completion(zelk::fail(error));
        });
        return ZelkHTTPTask(cancelled);
    }
    // Counted now, because the reply may come when the caller's vector is gone.
    const auto count = static_cast<std::int64_t>(screenshots.size());
    return session.send(std::move(*request), [completion = std::move(completion), count,
                                              language](ZelkHTTPResult result) {
        // A failed exchange becomes networkFailure. A reply with a failure status is not an error
        // at this level; decodeReply turns it into serverRejected.
        if (!result) {
            completion(zelk::fail(ZelkFeedbackError::networkFailure(result.error().localizedDescription())));
            return;
        }
        completion(decodeReply(result->statusCode, result->body, count, language));
    });
}

std::string mimeTypeForFilename(std::string_view filename) {
    const auto slash = filename.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    // The extension follows the last dot of the last path component: "dir.x/Photo.JPG" gives
    // "jpg". A leading dot does not start one, so ".gif" has none and falls through to PNG.
    const auto dot = name.find_last_of('.');
    const std::string extension = dot == std::string_view::npos || dot == 0
                                      ? std::string()
                                      : zelk::unicode::lowercased(name.substr(dot + 1));
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "webp")
        return "image/webp";
    if (extension == "gif")
        return "image/gif";
    return "image/png";
}

ScreenshotFileRead readScreenshotFile(const std::filesystem::path& file) {
    auto read = zelk::files::readAll(file, static_cast<std::size_t>(maxScreenshotBytes));
    if (!read) {
        // A file over the limit gets its own status, so the caller can tell it from one that could
        // not be read.
        const bool tooLarge = read.error() == std::make_error_code(std::errc::file_too_large);
        return {tooLarge ? ScreenshotFileStatus::tooLarge : ScreenshotFileStatus::unreadable, std::nullopt};
    }
    std::string data = std::move(read).value();
    if (data.empty())
        return {ScreenshotFileStatus::empty, std::nullopt};
    // Just the last path component is kept, so the user's directory names do not go out with the
    // form.
    const std::string filename = file.filename().string();
    return {ScreenshotFileStatus::added,
            ZelkFeedbackScreenshot{zelk::Uuid::random(), filename, mimeTypeForFilename(filename),
                                   std::move(data)}};
}

// The time is cut to whole seconds: 90.7 seconds after the epoch gives "clipboard-90.png". Two
// images from the same second share a name but get separate random ids. The size is not checked
// here but in makeSubmissionRequest.
ZelkFeedbackScreenshot makeClipboardScreenshot(std::string pngData,
                                               std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return ZelkFeedbackScreenshot{zelk::Uuid::random(), "clipboard-" + decimal(seconds) + ".png", "image/png",
                                  std::move(pngData)};
}

} // namespace ZelkFeedbackService
