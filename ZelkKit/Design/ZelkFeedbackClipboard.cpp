/*
 * Turns clipboard contents into a PNG screenshot for the feedback form. Sources are tried in a
 * fixed order: PNG bytes, then other encoded formats, then a decoded image, and the first that
 * yields data wins. An empty string stands for "nothing yet" throughout, so a format that fails to
 * decode simply lets the next one try.
 */
#include "ZelkKit/Design/ZelkFeedbackClipboard.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/Services.hpp"

namespace {

// Returns an empty string both for a null image and for a failed encoding.
std::string pngOf(const QImage& image) {
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes.toStdString();
}

} // namespace

namespace ZelkFeedbackService {

std::optional<ZelkFeedbackScreenshot> screenshotFromMimeData(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    std::string png;
    if (mime->hasFormat(QStringLiteral("image/png")))
        png = mime->data(QStringLiteral("image/png")).toStdString();
    // Other encoded images (JPEG and the like) are decoded and written again as PNG.
    for (const char* format : {"image/jpeg", "image/bmp", "image/tiff", "image/gif", "image/webp"}) {
        if (!png.empty())
            break;
        if (mime->hasFormat(QLatin1String(format)))
            png = pngOf(QImage::fromData(mime->data(QLatin1String(format))));
    }
    // Reached when no listed format gave data, for example with a bare bitmap.
    if (png.empty() && mime->hasImage())
        png = pngOf(qvariant_cast<QImage>(mime->imageData()));
    if (png.empty())
        return std::nullopt;
    // The platform clock takes precedence when one is installed; otherwise the system time stamps
    // the screenshot.
    const auto now =
        platform::services().clock ? platform::services().clock->wallNow() : std::chrono::system_clock::now();
    return makeClipboardScreenshot(std::move(png), now);
}

std::optional<ZelkFeedbackScreenshot> readScreenshotFromPasteboard() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? screenshotFromMimeData(clipboard->mimeData()) : std::nullopt;
}

} // namespace ZelkFeedbackService
