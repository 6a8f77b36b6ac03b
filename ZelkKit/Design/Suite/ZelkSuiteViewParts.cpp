/*
 * Draws the suite's shared small widgets with QPainter and sets up their labels and fonts. Bars
 * and capsules keep the values given at construction, and their shapes are worked out from the
 * current size at each paint. The progress bar turns its fraction into a fill width through static
 * helpers, which need no widget. The grid applies the same column and row-height rules when it
 * reports a height and when it places items, so the two must change together.
 */
#include "ZelkKit/Design/Suite/ZelkSuiteViewParts.hpp"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include "ZelkKit/Design/ZelkDesignHelpers.hpp"

QFont zelkMonospacedFont(double pixelSize, QFont::Weight weight) {
    QFont font = zelkSystemFont(pixelSize, weight);
    font.setFamily(QStringLiteral("monospace"));
    // The style hint lets Qt choose another fixed-pitch face when no family called "monospace" is
    // found.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// Edits a copy of the label's palette, so its other roles stay as they were. ZelkElidedLabel
// paints with WindowText, so that role must be among those set.
void zelkSetLabelColor(QLabel* label, const ZelkColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.toQColor());
    palette.setColor(QPalette::Text, color.toQColor());
    label->setPalette(palette);
}

QLabel* zelkSuiteLabel(const std::string& text, const QFont& font, const ZelkColor& color, QWidget* parent) {
    QLabel* label = zelkPlainLabel(QString::fromStdString(text), parent);
    label->setFont(font);
    zelkSetLabelColor(label, color);
    return label;
}

ZelkCapsuleBox::ZelkCapsuleBox(ZelkColor fill, std::optional<ZelkColor> border, double cornerRadius,
                               QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), cornerRadius_(cornerRadius) {}

void ZelkCapsuleBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto shape = [this](const QRectF& r) {
        // A negative radius, the constructor's default, selects the capsule; 0 or more goes to the
        // rounded rectangle.
        return cornerRadius_ < 0 ? zelkCapsule(r) : zelkContinuousRoundedRect(r, cornerRadius_);
    };
    painter.fillPath(shape(QRectF(rect())), fill_.toQColor());
    if (border_) {
        painter.setPen(QPen(border_->toQColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape(zelkStrokeBorderRect(QRectF(rect()))));
    }
}

ZelkSuiteProgressBar::ZelkSuiteProgressBar(double fraction, Look look, QWidget* parent)
    : QWidget(parent), fraction_(fraction), look_(look) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ZelkSuiteProgressBar::clampedFraction(double fraction) {
    // Records decoded from another member's file may carry any number; the bar never leaves its track.
    if (std::isnan(fraction))
        return 0;
    // NaN has to be gone by here, because std::clamp would hand it back unchanged; infinities end
    // at 0 or 1.
    return std::clamp(fraction, 0.0, 1.0);
}

// On a bar 100 wide with a minimum of 4, a fraction of 0.01 gives 4 instead of 1, and 0.5 gives
// 50. The outer min keeps the minimum from overrunning a bar narrower than itself, so a width of 3
// gives 3.
double ZelkSuiteProgressBar::fillWidth(double fraction, double width, double minimumFill) {
    const double c = clampedFraction(fraction);
    if (c <= 0)
        return 0;
    return std::min(width, std::max(c * width, minimumFill));
}

QSize ZelkSuiteProgressBar::sizeHint() const {
    return {100, static_cast<int>(std::lround(look_.height))};
}
QSize ZelkSuiteProgressBar::minimumSizeHint() const {
    return {10, static_cast<int>(std::lround(look_.height))};
}

void ZelkSuiteProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track keeps its own height and is centred when a layout makes the widget taller.
    const QRectF bar(0, (height() - look_.height) / 2, width(), look_.height);
    painter.fillPath(zelkCapsule(bar), look_.track.toQColor());
    const double w = currentFillWidth();
    if (w <= 0)
        return;
    const QRectF fill(bar.left(), bar.top(), w, bar.height());
    // The gradient spans the fill, not the track, so the end colour is reached at the fill's edge
    // at each fraction.
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, look_.gradientStart.toQColor());
    gradient.setColorAt(1, look_.gradientEnd.toQColor());
    painter.fillPath(zelkCapsule(fill), gradient);
}

ZelkSmallSpinner::ZelkSmallSpinner(QWidget* parent) : QWidget(parent) {
    setProperty("zelkSymbolName", QStringLiteral("progress.spinner"));
    setFixedSize(sizeHint());
}

void ZelkSmallSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(ZelkGlassTokens::textMuted.toQColor(), 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(ZelkGlassTokens::textPrimary.toQColor(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
    // makes the 100-degree arc turn clockwise as angle_ grows.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void ZelkSmallSpinner::timerEvent(QTimerEvent*) {
    // At 30 degrees per 80 ms tick, a full turn takes 12 ticks, or 960 ms.
    angle_ = (angle_ + 30) % 360;
    update();
}
void ZelkSmallSpinner::showEvent(QShowEvent*) {
    // A repeated show event must not start a second timer, since its id would overwrite the first
    // and leave that one running after hideEvent.
    if (timer_ == 0)
        timer_ = startTimer(80);
}
void ZelkSmallSpinner::hideEvent(QHideEvent*) {
    if (timer_ != 0)
        killTimer(timer_);
    timer_ = 0;
}

ZelkAdaptiveGrid::ZelkAdaptiveGrid(double minimumColumnWidth, double columnSpacing, double rowSpacing,
                                   QWidget* parent)
    : QWidget(parent), minimumColumnWidth_(minimumColumnWidth), columnSpacing_(columnSpacing),
      rowSpacing_(rowSpacing) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The grid becomes the item's parent and so deletes it; items fill rows in the order they were
// added. Placing at once covers the case where no resize follows.
void ZelkAdaptiveGrid::addItem(QWidget* item) {
    item->setParent(this);
    items_.push_back(item);
    updateGeometry();
    place();
}

int ZelkAdaptiveGrid::columnCount(int width) const {
    // Adding one spacing to the width accounts for n columns having only n - 1 gaps. With a
    // minimum of 260 and spacing of 14, a width of 534 gives 548 / 274 = 2 columns, and 533 gives
    // 1.
    const int fit =
        static_cast<int>(std::floor((width + columnSpacing_) / (minimumColumnWidth_ + columnSpacing_)));
    // As many columns as fit, also more than there are items (they then fill the first ones).
    return std::max(fit, 1);
}

namespace {
int itemHeight(const QWidget* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}
} // namespace

// Sums the tallest item of each row plus the gaps between rows, with no gap before the first. The
// column width is cut to whole units as in place(), so wrapped text is measured at the width it
// will get.
int ZelkAdaptiveGrid::heightForWidth(int width) const {
    if (items_.empty())
        return 0;
    const int columns = columnCount(width);
    const int columnWidth = static_cast<int>((width - columnSpacing_ * (columns - 1)) / columns);
    int total = 0;
    for (std::size_t start = 0; start < items_.size(); start += columns) {
        int rowHeight = 0;
        for (std::size_t i = start; i < std::min(items_.size(), start + columns); ++i)
            rowHeight = std::max(rowHeight, itemHeight(items_[i], columnWidth));
        total += rowHeight + (start == 0 ? 0 : static_cast<int>(rowSpacing_));
    }
    return total;
}

QSize ZelkAdaptiveGrid::sizeHint() const {
    const int w = static_cast<int>(minimumColumnWidth_);
    return {w, heightForWidth(w)};
}
QSize ZelkAdaptiveGrid::minimumSizeHint() const {
    return {static_cast<int>(minimumColumnWidth_) / 2, 0};
}

void ZelkAdaptiveGrid::resizeEvent(QResizeEvent*) {
    place();
}

void ZelkAdaptiveGrid::place() {
    if (items_.empty())
        return;
    const int columns = columnCount(width());
    const double columnWidth = (width() - columnSpacing_ * (columns - 1)) / columns;
    int y = 0;
    for (std::size_t start = 0; start < items_.size(); start += columns) {
        int rowHeight = 0;
        for (std::size_t i = start; i < std::min(items_.size(), start + columns); ++i)
            rowHeight = std::max(rowHeight, itemHeight(items_[i], static_cast<int>(std::floor(columnWidth))));
        for (std::size_t i = start; i < std::min(items_.size(), start + columns); ++i) {
            // Positions come from the unrounded column width, so rounding does not add up along a
            // row. Four columns in 801 with spacing 8 are 194.25 wide and start at 0, 202, 405 and
            // 607.
            const double x = static_cast<double>(i - start) * (columnWidth + columnSpacing_);
            items_[i]->setGeometry(static_cast<int>(std::lround(x)), y,
                                   static_cast<int>(std::floor(columnWidth)), rowHeight);
        }
        y += rowHeight + static_cast<int>(rowSpacing_);
    }
}

ZelkElidedLabel::ZelkElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    // Ignoring the width hint keeps a long text from widening the layout around it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ZelkElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ZelkElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Shortening happens at paint time, so text() keeps the full string and a resize brings hidden
    // characters back.
    const QString shown = fontMetrics().elidedText(text(), mode_, width());
    painter.drawText(rect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}
