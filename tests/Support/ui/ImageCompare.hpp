#pragma once
// Helpers for tests that look at pixels: comparing two images with a per-channel tolerance,
// reading one pixel as straight (not premultiplied) RGBA, and saving renders for review by eye
// under the build tree.
#include <filesystem>
#include <string>

#include <QColor>
#include <QImage>

class QWidget;

namespace zelk::test {

struct ImageDifference {
    bool sameSize = false;
    int maxChannelDelta = 0;  // largest difference of R, G, B or A over all pixels
    long differingPixels = 0; // pixels where some channel differs by more than the tolerance
};

// Compares straight RGBA values (both images are converted to ARGB32 first).
ImageDifference compareImages(const QImage& a, const QImage& b, int tolerance);
// True when both have the same size and no channel differs by more than `tolerance`.
bool imagesMatch(const QImage& a, const QImage& b, int tolerance);

// The straight colour of one pixel.
QColor pixelAt(const QImage& image, int x, int y);
// True when every channel of `actual` is within `tolerance` (0-255 scale) of `expected`.
bool colorNear(const QColor& actual, const QColor& expected, int tolerance);

// The folder for rendered PNGs of the design tests (created on demand).
std::filesystem::path designOutputFolder();
// Saves `image` as <folder>/<name>.png; returns the path.
std::filesystem::path saveRender(const QImage& image, const std::string& name);
// Lays out and renders a widget (offscreen) into an image of its current size.
QImage renderWidget(QWidget& widget);

} // namespace zelk::test
