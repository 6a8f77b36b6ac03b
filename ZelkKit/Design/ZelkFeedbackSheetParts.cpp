/*
 * Draws the feedback sheet's small widgets by hand with QPainter. Setters such as setBusy and
 * setSelected only store a flag and ask for a repaint; the paint events then read the flags. The
 * paddings and symbol sizes in a widget's size hint or layout are repeated as numbers in its paint
 * event, so the two must change together. ProminentButton owns a Spinner that animates itself
 * while it is shown, and Thumbnail reports a click on its remove button through a callback instead
 * of changing any data.
 */
#include "ZelkKit/Design/ZelkFeedbackSheetParts.hpp"

#include <cmath>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace zelk::feedbacksheet {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QFont monoFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// The colour goes on WindowText, the role QLabel draws its text with. The palette starts from the
// label's own, so its other roles stay as they were.
QLabel* label(const QString& text, const QFont& font, ZelkColor color, QWidget* parent) {
    QLabel* made = zelkPlainLabel(text, parent);
    made->setFont(font);
    QPalette colors = made->palette();
    colors.setColor(QPalette::WindowText, color.toQColor());
    made->setPalette(colors);
    return made;
}

// With a translucent background Qt paints nothing under the widget, so whatever lies behind shows
// through outside the rounded corners.
RoundedPanel::RoundedPanel(double cornerRadius, ZelkColor fill, std::optional<ZelkColor> outline,
                           QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), fill_(fill), outline_(outline) {
    setAttribute(Qt::WA_TranslucentBackground);
}

// The fill goes first and the outline on top of it. The outline's radius is 0.5 smaller, half the
// width of its pen, to follow the edge of the fill: radius 8 gives 7.5.
void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(zelkContinuousRoundedRect(rect(), cornerRadius_), fill_.toQColor());
    if (outline_) {
        painter.setPen(QPen(outline_->toQColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(rect()), cornerRadius_ - 0.5));
    }
}

// The timer is prepared but not started here; showEvent does that. A step of 30 degrees each 80 ms
// makes a full turn in 12 steps, 960 ms.
Spinner::Spinner(ZelkColor color, QWidget* parent)
    : QWidget(parent), color_(color), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(12, 12);
    timer_->setInterval(80);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        // The remainder keeps the angle within 0 to 330: after 330 comes 0.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

// Running the timer only between show and hide spares a hidden spinner its wake-ups and repaints.
void Spinner::showEvent(QShowEvent*) {
    timer_->start();
}
void Spinner::hideEvent(QHideEvent*) {
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and reaches 1 beyond its path, so an inset of 1.5 keeps the ring inside
    // the widget, with a 9 x 9 path in the 12 x 12 square.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor faint = color_.toQColor();
    faint.setAlphaF(0.25f);
    painter.setPen(QPen(faint, 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(color_.toQColor(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise. The minus sign makes the
    // arc turn clockwise; at 30 degrees it starts at -480 and spans 1600, which is 100 degrees.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

// The fixed size policy holds the button to its size hint. The spinner is hidden explicitly,
// because a child otherwise appears together with its parent.
ProminentButton::ProminentButton(const QString& title, ZelkColor accent, QFont font, double horizontalPadding,
                                 double verticalPadding, QWidget* parent)
    : QAbstractButton(parent), accent_(accent), font_(std::move(font)), horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding), spinner_(new Spinner(ZelkColor::white(), this)) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spinner_->hide();
}

// Changes the look and the width but leaves the button enabled; blocking clicks is up to the
// caller. updateGeometry is needed because the size hint depends on the flag.
void ProminentButton::setBusy(bool busy) {
    busy_ = busy;
    spinner_->setVisible(busy);
    updateGeometry();
    update();
}

// Measures with font_, the font paintEvent draws in, not with the widget's own font. A title 100
// wide with padding 14 needs 128, or 128 + 12 + 6 = 146 while busy.
QSize ProminentButton::sizeHint() const {
    const QFontMetrics metrics(font_);
    double width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding_;
    if (busy_)
        width += spinner_->width() + 6;
    // The spinner's height counts even when it is hidden, so the button does not grow taller when
    // it turns busy.
    const double height = std::max(metrics.height(), spinner_->height()) + 2 * verticalPadding_;
    // Rounded up, so a fractional padding does not cut into the title.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent_.toQColor();
    // Disabled is tested first, so a disabled button is faded and does not also take the pressed
    // shade.
    if (!isEnabled())
        fill.setAlphaF(0.45f);
    else if (isDown())
        fill = fill.darker(115);
    painter.fillPath(zelkContinuousRoundedRect(rect(), 6), fill);
    painter.setFont(font_);
    QColor ink = Qt::white;
    if (!isEnabled())
        ink.setAlphaF(0.8f);
    painter.setPen(ink);
    QRectF area = QRectF(rect()).adjusted(horizontalPadding_, 0, -horizontalPadding_, 0);
    // The spinner is placed during painting because its position depends on the current size and
    // reading direction. The text area then gives up the spinner's width plus 6, the same 18 that
    // sizeHint added.
    if (busy_) {
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        const int x =
            rightToLeft ? static_cast<int>(area.right()) - spinner_->width() : static_cast<int>(area.left());
        spinner_->move(x, (height() - spinner_->height()) / 2);
        if (rightToLeft)
            area.adjust(0, 0, -(spinner_->width() + 6), 0);
        else
            area.adjust(spinner_->width() + 6, 0, 0, 0);
    }
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, text());
}

KindCell::KindCell(ZelkFeedbackKind kind, const QString& title, ZelkColor accent, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), accent_(accent) {
    setText(title);
    // symbolName's result is passed with its length, so it need not end in a zero byte.
    setProperty(ZelkSymbols::kNameProperty,
                QString::fromUtf8(symbolName(kind).data(), symbolName(kind).size()));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A repaint is enough: sizeHint measures with the bold weight either way, so selecting a cell does
// not move the grid.
void KindCell::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QFont KindCell::titleFont() const {
    return zelkFont(ZelkTextStyle::caption, selected_ ? QFont::DemiBold : QFont::Medium);
}

// Measured in the weight of a selected title, the wider case. The sum is padding, symbol, gap,
// title and padding: a title 60 wide gives 10 + 16 + 8 + 60 + 10 = 104. The height leaves 8 above
// and 8 below.
QSize KindCell::sizeHint() const {
    const QFontMetrics metrics(zelkFont(ZelkTextStyle::caption, QFont::DemiBold));
    return {10 + 16 + 8 + metrics.horizontalAdvance(text()) + 10, std::max(16, metrics.height()) + 16};
}

// The width may shrink far below the title, since paintEvent elides it; the height may not.
QSize KindCell::minimumSizeHint() const {
    return {10, sizeHint().height()};
}

void KindCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(zelkContinuousRoundedRect(rect(), 10),
                     (selected_ ? ZelkGlassTokens::surface3 : ZelkGlassTokens::surface1).toQColor());
    QColor outline = selected_ ? accent_.toQColor() : ZelkGlassTokens::borderSubtle.toQColor();
    if (selected_)
        outline.setAlphaF(0.85f);
    // No brush has been set, so drawPath strokes the outline and leaves the fill below untouched.
    painter.setPen(QPen(outline, 1));
    painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(rect()), 9.5));

    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the symbol moves to the right end and the text box gives up its
    // right side instead of its left. In a cell 160 wide, inner is 140 and the text gets 140 - 24
    // = 116.
    const QRectF inner = QRectF(rect()).adjusted(10, 8, -10, -8);
    const QRectF symbolBox = rightToLeft ? QRectF(inner.right() - 16, inner.top(), 16, inner.height())
                                         : QRectF(inner.left(), inner.top(), 16, inner.height());
    const auto symbol = symbolName(kind_);
    ZelkSymbols::paint(painter, symbolBox, symbol,
                       (selected_ ? accent_ : ZelkGlassTokens::textSecondary).toQColor(), 13);
    const QRectF textBox = rightToLeft ? inner.adjusted(0, 0, -(16 + 8), 0) : inner.adjusted(16 + 8, 0, 0, 0);
    painter.setFont(titleFont());
    painter.setPen(Qt::white);
    // Uses the weight being drawn, so a selected title can be cut a little earlier than an
    // unselected one.
    const QString elided =
        QFontMetrics(titleFont()).elidedText(text(), Qt::ElideRight, static_cast<int>(textBox.width()));
    painter.drawText(textBox,
                     Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     elided);
}

SymbolButton::SymbolButton(const QString& symbolName, ZelkColor color, int pixelSize, QWidget* parent)
    : QAbstractButton(parent), color_(color), pixelSize_(pixelSize) {
    setProperty(ZelkSymbols::kNameProperty, symbolName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The extra 4 makes the clickable square larger than the symbol: size 13 gives 17.
QSize SymbolButton::sizeHint() const {
    return {pixelSize_ + 4, pixelSize_ + 4};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressing scales the colour's own opacity, so a half-transparent symbol goes from 0.5 to
    // 0.35.
    QColor color = color_.toQColor();
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.7f);
    ZelkSymbols::paint(painter, rect(), property(ZelkSymbols::kNameProperty).toString().toStdString(), color,
                       pixelSize_);
}

// The bytes are decoded once, here, and the image keeps its own pixels, so the screenshot need not
// outlive the thumbnail. Data that does not decode leaves a null image, which the layout and
// paintEvent both allow for.
Thumbnail::Thumbnail(const ZelkFeedbackScreenshot& screenshot, std::function<void()> onRemove,
                     QWidget* parent)
    : QWidget(parent), image_(QImage::fromData(reinterpret_cast<const uchar*>(screenshot.data.data()),
                                               static_cast<int>(screenshot.data.size()))) {
    setAttribute(Qt::WA_TranslucentBackground);
    // 124 is the 112 of the picture plus a margin of 6 on either side.
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    // Reserves the 68 that paintEvent fills with the picture. Without an image the size row moves
    // up and the card is shorter.
    if (!image_.isNull())
        column->addSpacing(68);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(label(qs(screenshot.formattedSize()),
                         monoFont(zelkTextStylePixelSize(ZelkTextStyle::caption2)),
                         ZelkGlassTokens::textMuted));
    row->addStretch(1);
    remove_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), ZelkGlassTokens::danger,
                               zelkTextStylePixelSize(ZelkTextStyle::caption) + 2);
    // The callback can lead to this thumbnail being taken out of its strip while the click is
    // still being delivered, so nothing here touches the thumbnail after the call.
    QObject::connect(remove_, &QAbstractButton::clicked, this,
                     [onRemove = std::move(onRemove)] { onRemove(); });
    row->addWidget(remove_);
    column->addLayout(row);
}

void Thumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillPath(zelkContinuousRoundedRect(rect(), 10), ZelkGlassTokens::surface1.toQColor());
    if (image_.isNull())
        return;
    // Matches the constructor's margin of 6 and its spacer of 68; the picture is painted, not laid
    // out.
    const QRectF frame(6, 6, 112, 68);
    // Fill the frame keeping the aspect ratio; what overflows is cut off.
    const QSizeF scaled = QSizeF(image_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    // Centres the scaled picture on the frame. An image of 200 x 100 scales by 0.68 to 136 x 68,
    // so target starts at 62 - 68 = -6 and 12 is cut off at either side.
    const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    // save and restore keep the clip to this one drawing.
    painter.save();
    painter.setClipPath(zelkContinuousRoundedRect(frame, 8));
    painter.drawImage(target, image_);
    painter.restore();
}

} // namespace zelk::feedbacksheet
