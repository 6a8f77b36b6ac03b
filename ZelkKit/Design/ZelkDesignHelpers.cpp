#include "ZelkKit/Design/ZelkDesignHelpers.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QLabel>

namespace {

// Corner shape: the curve leaves the side kCornerSpan x r before the corner and passes the
// corner's diagonal kDiagonalInset x r from both sides (a circular arc passes at 0.2929 r).
constexpr double kCornerSpan = 1.3;
constexpr double kDiagonalInset = 0.29;

void addCorner(QPainterPath& path, QPointF corner, QPointF towardsStart, QPointF towardsEnd, double span,
               double inset) {
    const double middle = (span + 2 * inset) / 2;
    path.cubicTo(corner + towardsStart * middle, corner + towardsStart * (2 * inset),
                 corner + (towardsStart + towardsEnd) * inset);
    path.cubicTo(corner + towardsEnd * (2 * inset), corner + towardsEnd * middle, corner + towardsEnd * span);
}

} // namespace

QPainterPath zelkContinuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (!(radius > 0) || r.isEmpty()) {
        path.addRect(r);
        return path;
    }
    const double maxSpan = std::min(r.width(), r.height()) / 2;
    const double span = std::min(radius * kCornerSpan, maxSpan);
    const double inset = span / kCornerSpan * kDiagonalInset;

    path.moveTo(r.left() + span, r.top());
    path.lineTo(r.right() - span, r.top());
    addCorner(path, r.topRight(), {-1, 0}, {0, 1}, span, inset);
    path.lineTo(r.right(), r.bottom() - span);
    addCorner(path, r.bottomRight(), {0, -1}, {-1, 0}, span, inset);
    path.lineTo(r.left() + span, r.bottom());
    addCorner(path, r.bottomLeft(), {1, 0}, {0, -1}, span, inset);
    path.lineTo(r.left(), r.top() + span);
    addCorner(path, r.topLeft(), {0, 1}, {1, 0}, span, inset);
    path.closeSubpath();
    return path;
}

QPainterPath zelkCapsule(const QRectF& rect) {
    QPainterPath path;
    const QRectF r = rect.normalized();
    const double radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QRectF zelkStrokeBorderRect(const QRectF& rect, double lineWidth) {
    const double half = lineWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

int zelkTextStylePixelSize(ZelkTextStyle style) {
    switch (style) {
    case ZelkTextStyle::headline:
    case ZelkTextStyle::body:
        return 13;
    case ZelkTextStyle::callout:
        return 12;
    case ZelkTextStyle::subheadline:
        return 11;
    case ZelkTextStyle::footnote:
    case ZelkTextStyle::caption:
    case ZelkTextStyle::caption2:
        return 10;
    }
    return 13;
}

QFont zelkFont(ZelkTextStyle style) {
    return zelkFont(style, style == ZelkTextStyle::headline ? QFont::Bold : QFont::Normal);
}

QFont zelkFont(ZelkTextStyle style, QFont::Weight weight) {
    return zelkSystemFont(zelkTextStylePixelSize(style), weight);
}

QFont zelkSystemFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    const double rounded = std::isfinite(pixelSize) ? std::round(pixelSize) : 13.0;
    font.setPixelSize(static_cast<int>(std::clamp(rounded, 1.0, 512.0)));
    font.setWeight(weight);
    return font;
}

QLabel* zelkPlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString zelkPlainToolTip(const QString& text) {
    if (text.isEmpty())
        return text; // no tip at all
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString zelkEscapeMnemonics(const QString& title) {
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}
