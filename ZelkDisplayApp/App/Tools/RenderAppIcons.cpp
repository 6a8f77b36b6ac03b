// Renders the application icon (the product's emblem on the deep-cobalt ground) as PNG files in
// the XDG icon theme layout: <folder>/hicolor/<n>x<n>/apps/zelkdisplay.png. Run by the build.
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemCanvas.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"

namespace {

// Everything is drawn in proportion to the size, so each icon is rendered afresh instead of being
// scaled from a larger one.
QImage renderIcon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto stops = groundStops(ZelkProductPalette::deepCobalt);
    // A 4% margin on each side: at 512 the tile starts at 20.48 and is 471.04 wide, with 112.64
    // for its corners.
    const QRectF tile(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    QLinearGradient ground(tile.topLeft(), tile.bottomRight());
    ground.setColorAt(0, stops.topLeft.toQColor());
    ground.setColorAt(0.5, stops.middle.toQColor());
    ground.setColorAt(1, stops.bottomRight.toQColor());
    painter.fillPath(zelkContinuousRoundedRect(tile, size * 0.22), ground);
    // The emblem is made for the full square, not the inset tile, and is drawn last so that it
    // lies over the ground.
    const QImage emblem = ZelkEmblemRenderer::makeBitmap(ZelkAppIdentity::zelkDisplay, size);
    painter.drawImage(QRectF(0, 0, size, size), emblem);
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // Qt reads this when the application object is made, so it must be set before; no display is
    // then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDir output(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        // One arg() fills both places: 16 gives hicolor/16x16/apps.
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        if (!output.mkpath(folder)) return 1;
        const QString file = output.filePath(folder + QStringLiteral("/zelkdisplay.png"));
        // The first failure ends the run with status 1; icons already written stay.
        if (!renderIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
