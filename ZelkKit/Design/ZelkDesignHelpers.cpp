#include "ZelkKit/Design/ZelkDesignHelpers.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QToolTip>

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

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Appends the lines of `paragraph` (no line break in it) no wider than `width`: broken at blanks,
// which stay at the end of the line they close, and a word wider than a whole line between its
// characters, each line of it as full as it gets.
void wrapParagraph(const QString& paragraph, const QFontMetricsF& metrics, qreal width, QStringList& lines) {
    QString line;
    qreal used = 0;
    bool hasWord = false;
    QString blanks; // after the line's last word, not placed yet
    for (qsizetype at = 0; at < paragraph.size();) {
        qsizetype end = at;
        const bool blank = isBlank(paragraph[at]);
        while (end < paragraph.size() && isBlank(paragraph[end]) == blank)
            ++end;
        const QString run = paragraph.mid(at, end - at);
        at = end;
        if (blank) {
            blanks += run;
            continue;
        }
        const qreal runWidth = metrics.horizontalAdvance(run);
        const qreal blanksWidth = metrics.horizontalAdvance(blanks);
        if (hasWord && used + blanksWidth + runWidth > width) {
            lines << line + blanks;
            line.clear();
            used = 0;
        } else {
            // Blanks that open the paragraph stay as they are.
            line += blanks;
            used += blanksWidth;
        }
        blanks.clear();
        hasWord = true;
        if (used + runWidth <= width) {
            line += run;
            used += runWidth;
            continue;
        }
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
        for (qsizetype from = 0, to = graphemes.toNextBoundary(); to > from; from = to, to = graphemes.toNextBoundary()) {
            const QString piece = run.mid(from, to - from);
            const qreal pieceWidth = metrics.horizontalAdvance(piece);
            if (!line.isEmpty() && used + pieceWidth > width) {
                lines << line;
                line.clear();
                used = 0;
            }
            line += piece;
            used += pieceWidth;
        }
    }
    lines << line + blanks;
}

} // namespace

qreal zelkToolTipLineWidth() {
    const QFontMetricsF metrics(QToolTip::font());
    qreal width = metrics.averageCharWidth() * 60;
    // Room for the tip's margins and frame on the narrowest screen.
    for (const QScreen* screen : QGuiApplication::screens())
        width = std::min(width, screen->availableGeometry().width() - 40.0);
    return std::max(width, metrics.averageCharWidth() * 4);
}

QString zelkPlainToolTip(const QString& text) {
    if (text.isEmpty())
        return text; // no tip at all
    // Qt's tip label chooses its own width for rich text, down to a quarter of its usual one, and
    // then breaks lines wherever Unicode allows (after ":", "/", "-"). The lines are broken here
    // instead (<br>, apart from the text's own line breaks), and the label told to keep them.
    const QFontMetricsF metrics(QToolTip::font());
    const qreal width = zelkToolTipLineWidth();
    QStringList paragraphs;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QStringList lines;
        wrapParagraph(paragraph, metrics, width, lines);
        for (QString& line : lines)
            line = line.toHtmlEscaped();
        paragraphs << lines.join(QStringLiteral("<br>"));
    }
    return QStringLiteral("<p style=\"white-space:pre\">") + paragraphs.join(QLatin1Char('\n')) +
           QStringLiteral("</p>");
}

QString zelkEscapeMnemonics(const QString& title) {
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}
