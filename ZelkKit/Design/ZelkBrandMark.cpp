/*
 * Paints a mark centred in a fixed-size widget. Each paint resolves the style to an optional
 * application: with a value, its emblem image is drawn, and without one the vector outlines are
 * filled instead. The vector painter is a free function that needs only a painter and a rectangle,
 * so it also works outside the widget.
 */
#include "ZelkKit/Design/ZelkBrandMark.hpp"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemCanvas.hpp"

namespace ZelkBrandMarkGeometry {

const std::array<Piece, 3>& allPieces() {
    static const std::array<Piece, 3> pieces{topRightPiece, leftPiece, bottomRightPiece};
    return pieces;
}

} // namespace ZelkBrandMarkGeometry

void paintBrenmoorVectorMark(QPainter& painter, const QRectF& rect) {
    // Both gradients span the whole rectangle, not a single piece, so the shading runs on unbroken
    // across the gaps.
    const double w = rect.width(), h = rect.height();
    QLinearGradient body(rect.topLeft(), rect.topLeft() + QPointF(w, h));
    body.setColorAt(0, Qt::white);
    body.setColorAt(0.55, ZelkColor::fromHex(0xEEF1F6).toQColor());
    body.setColorAt(1, ZelkColor::fromHex(0xC3CAD8).toQColor());

    QLinearGradient sheen(rect.topLeft() + QPointF(0, h), rect.topLeft() + QPointF(w, 0));
    sheen.setColorAt(0.3, ZelkColor::white(0).toQColor());
    sheen.setColorAt(0.5, ZelkColor::white(0.55).toQColor());
    sheen.setColorAt(0.7, ZelkColor::white(0).toQColor());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Each axis has its own scale, so a non-square rectangle stretches the mark. At width 128, sx
    // is 2 and x = 29 lands 58 from the left edge.
    const double sx = w / ZelkBrandMarkGeometry::viewBoxSize, sy = h / ZelkBrandMarkGeometry::viewBoxSize;
    for (const auto& piece : ZelkBrandMarkGeometry::allPieces()) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(rect.left() + piece[0].x() * sx, rect.top() + piece[0].y() * sy);
        for (std::size_t i = 1; i < piece.size(); ++i)
            path.lineTo(rect.left() + piece[i].x() * sx, rect.top() + piece[i].y() * sy);
        path.closeSubpath();
        painter.fillPath(path, body);
        painter.fillPath(path, sheen);
    }
    painter.restore();
}

// A NaN, infinite, zero or negative size becomes 0, which keeps the later arithmetic finite.
ZelkBrandMark::ZelkBrandMark(double size, ZelkBrandMarkStyle style, QWidget* parent)
    : QWidget(parent), size_(std::isfinite(size) && size > 0 ? size : 0), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::optional<ZelkAppIdentity> ZelkBrandMark::shownApp() const {
    switch (style_.kind) {
    case ZelkBrandMarkStyle::Kind::app:
        return style_.member;
    case ZelkBrandMarkStyle::Kind::currentApp:
        return ZelkAppIdentities::current();
    case ZelkBrandMarkStyle::Kind::brenmoorSuite:
        return std::nullopt;
    }
    return std::nullopt;
}

QSize ZelkBrandMark::sizeHint() const {
    // Capped before the cast, because converting a double too large for int is undefined; 20.5
    // gives 21. Painting still uses the uncapped size_.
    const int side = static_cast<int>(std::ceil(std::min(size_, 4096.0)));
    return {side, side};
}

void ZelkBrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    if (auto app = shownApp()) {
        // A null emblem leaves the widget empty; the vector mark is not a fallback.
        const auto emblem = ZelkEmblemRenderer::image(*app, size_, 2, false);
        if (!emblem.isNull())
            painter.drawImage(frame, emblem.image);
        return;
    }
    paintBrenmoorVectorMark(painter, frame);
}
