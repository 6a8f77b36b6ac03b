/*
 * Compares images channel by channel and turns widgets into images that tests can compare or save.
 * compareImages does the counting, and imagesMatch reduces its result to yes or no. renderWidget
 * finishes polishing, layout and posted events before it grabs, so the picture shows the settled
 * widget.
 */
#include "Support/ui/ImageCompare.hpp"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QLayout>
#include <QWidget>

namespace zelk::test {

ImageDifference compareImages(const QImage& a, const QImage& b, int tolerance) {
    ImageDifference result;
    // Images of different size are not compared: the counts stay 0, so a caller has to look at
    // sameSize before it trusts them.
    if (a.size() != b.size())
        return result;
    result.sameSize = true;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            // The channel that differs most decides: (10, 20, 30, 255) against (12, 20, 25, 255)
            // gives 5, which counts as differing at tolerance 4 but not at tolerance 5.
            const int delta =
                std::max({std::abs(qRed(l[x]) - qRed(r[x])), std::abs(qGreen(l[x]) - qGreen(r[x])),
                          std::abs(qBlue(l[x]) - qBlue(r[x])), std::abs(qAlpha(l[x]) - qAlpha(r[x]))});
            result.maxChannelDelta = std::max(result.maxChannelDelta, delta);
            if (delta > tolerance)
                ++result.differingPixels;
        }
    }
    return result;
}

bool imagesMatch(const QImage& a, const QImage& b, int tolerance) {
    const auto difference = compareImages(a, b, tolerance);
    return difference.sameSize && difference.differingPixels == 0;
}

QColor pixelAt(const QImage& image, int x, int y) {
    return QColor::fromRgba(image.convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

bool colorNear(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

std::filesystem::path designOutputFolder() {
    auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "design";
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path saveRender(const QImage& image, const std::string& name) {
    auto file = designOutputFolder() / (name + ".png");
    image.save(QString::fromStdString(file.string()), "PNG");
    return file;
}

QImage renderWidget(QWidget& widget) {
    widget.ensurePolished();
    // A pending layout is applied now, so that the children have their final places when the
    // widget is grabbed.
    if (widget.layout())
        widget.layout()->activate();
    QApplication::processEvents();
    return widget.grab().toImage();
}

} // namespace zelk::test
