/*
 * Builds and paints the studio's small controls: labels, badges, a slider, a combo box, tab
 * buttons and a switch. The self-painted ones measure their text in sizeHint with the font and
 * paddings that paintEvent uses, so a change to one must be made in the other or text is cut.
 * Setters that alter the look ask for a repaint, and for a new layout where the width changes too.
 * The slider and the switch keep their value in their Qt base class, and painting reads it from
 * there.
 */
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStylePainter>
#include <QToolTip>

#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace {

// Returns the label under its own type, so one helper serves both QLabel and StudioElidedLabel
// without a cast.
template <class Label>
Label* styled(Label* label, double pixelSize, QFont::Weight weight, ZelkColor color, bool monospaced) {
    QFont font = zelkSystemFont(pixelSize, weight);
    if (monospaced) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The size is read back from the system font, so a monospaced label has the same pixel
        // size as a proportional one beside it.
        fixed.setPixelSize(font.pixelSize());
        fixed.setWeight(weight);
        font = fixed;
    }
    label->setFont(font);
    // A palette, not a style sheet: style sheets make every widget slow to polish and paint.
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color.toQColor());
    label->setPalette(colors);
    return label;
}

} // namespace

QLabel* studioLabel(const QString& text, double pixelSize, QFont::Weight weight, ZelkColor color,
                    QWidget* parent, bool monospaced) {
    return styled(new QLabel(text, parent), pixelSize, weight, color, monospaced);
}

StudioElidedLabel* studioElidedLabel(const QString& text, double pixelSize, QFont::Weight weight,
                                     ZelkColor color, QWidget* parent, bool monospaced) {
    return styled(new StudioElidedLabel(text, parent), pixelSize, weight, color, monospaced);
}

StudioElidedLabel::StudioElidedLabel(const QString& text, QWidget* parent)
    : ZelkElidedLabel(text, Qt::ElideRight, parent) {
    // The width may shrink below the hint, which is what makes eliding happen, while the height
    // stays at one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize StudioElidedLabel::sizeHint() const {
    // One pixel of slack: text measured at its hint's width is never cut.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
}

QSize StudioElidedLabel::minimumSizeHint() const {
    // Room for a couple of letters and the ellipsis, never more than the whole text.
    const QFontMetrics metrics(font());
    const QSize whole = sizeHint();
    return {std::min(whole.width(), metrics.horizontalAdvance(QStringLiteral("Ww…"))), whole.height()};
}

// Works out the cut from the present width on each call; text() keeps the whole string.
QString StudioElidedLabel::shownText() const {
    const QFontMetrics metrics(font());
    return metrics.elidedText(text(), Qt::ElideRight, width());
}

bool StudioElidedLabel::event(QEvent* event) {
    // A tooltip set explicitly on the label takes precedence and is left to the base class.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // The whole text, only when part of it is hidden.
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), zelkPlainToolTip(text()), this);
        else
            QToolTip::hideText();
        // The event counts as handled even when nothing is shown, so it is not passed on to the
        // parent widget.
        return true;
    }
    return QLabel::event(event);
}

// Cuts the text once, with the font the label has now. Set the font first, and call again with the
// whole text when the font or the room changes, because the label itself keeps only the shortened
// form. The tooltip is cleared when the text fits, so one from an earlier, longer text does not
// linger.
void setElidedText(QLabel& label, const QString& text, int maximumWidth) {
    const QString shown = QFontMetrics(label.font()).elidedText(text, Qt::ElideRight, maximumWidth);
    label.setText(shown);
    label.setToolTip(shown == text ? QString() : zelkPlainToolTip(text));
}

QLabel* studioBadge(const QColor& fill, QWidget* parent) {
    return new StudioBadgeLabel(fill, parent);
}

ZelkStyledButton* studioIconButton(const char* symbolName, QWidget* parent) {
    auto* button = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, parent);
    button->setSymbolName(QString::fromLatin1(symbolName));
    return button;
}

QSlider* studioSlider(const QColor& tint, QWidget* parent) {
    return new StudioSlider(tint, parent);
}

// Draws the frame and the text as separate steps so that only the option's copy of the current
// text is shortened; the items keep their full names.
void StudioElidedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QString whole = option.currentText;
    option.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, field.width());
    // Set while painting because the cut depends on both the selected item and the present width.
    // A tooltip given to this box from elsewhere is overwritten here.
    setToolTip(option.currentText == whole ? QString() : zelkPlainToolTip(whole));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void StudioElidedComboBox::showPopup() {
    // The base class has to open the list first, since its geometry is corrected afterwards.
    QComboBox::showPopup();
    // The list sizes itself to its widest item, up to the whole screen: a long name would carry it
    // far outside the card. It is kept within the holder's width on this screen instead.
    QWidget* popup = view()->window();
    QWidget* holder = parentWidget();
    // If the view has no window of its own, window() is the one holding this box, and resizing
    // that would move the whole studio.
    if (!popup || popup == window() || !holder)
        return;
    // Global coordinates, because the popup is a top-level window and the screen's area is given
    // in them too.
    QRect bounds(holder->mapToGlobal(QPoint(0, 0)), holder->size());
    if (const QScreen* shown = screen())
        bounds = bounds.intersected(shown->availableGeometry());
    // With less room than the box itself is wide, for instance when the holder is mostly off the
    // screen, Qt's placement stays.
    if (bounds.width() < width())
        return;
    QRect frame = popup->geometry();
    frame.setWidth(std::min(frame.width(), bounds.width()));
    // QRect::right() is left + width - 1, hence the + 1. With bounds from 100 to 499 and a list at
    // 300 that is 600 wide, the width becomes 400 and the left edge 100. Narrowing first keeps the
    // upper limit from falling below the lower one, which clamp requires.
    frame.moveLeft(std::clamp(frame.left(), bounds.left(), bounds.right() + 1 - frame.width()));
    popup->setGeometry(frame);
}

StudioBadgeLabel::StudioBadgeLabel(const QColor& fill, QWidget* parent) : QLabel(parent), fill_(fill) {
    // Replaces whatever alpha the given colour had.
    fill_.setAlphaF(0.28f);
    setFont(zelkSystemFont(9.5, QFont::Bold));
    setAlignment(Qt::AlignCenter);
}

QSize StudioBadgeLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The capsule gets 6 pixels beside the text on each side and 2 above and below.
    return {metrics.horizontalAdvance(text()) + 12, metrics.height() + 4};
}

// Paints in place of QLabel, so the text is drawn literally and the label's palette colour has no
// effect.
void StudioBadgeLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(zelkCapsule(rect()), fill_);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

StudioSlider::StudioSlider(const QColor& tint, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), tint_(tint) {
    setMinimumWidth(60);
    setFixedHeight(18);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void StudioSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr double knob = 14;
    // The knob's centre travels from 7 to width - 7, so the knob is never cut at the ends. At a
    // width of 114 the span is 100, and the value 25 of 0 to 100 puts the centre at 32. moveTo
    // reverses this calculation and must use the same knob size.
    const double left = knob / 2, right = width() - knob / 2;
    const double span = std::max(1.0, right - left);
    // A slider whose minimum equals its maximum would divide by zero; its knob rests at the left.
    const double fraction =
        maximum() > minimum() ? double(value() - minimum()) / double(maximum() - minimum()) : 0.0;
    const double x = left + span * fraction;
    const double middle = height() / 2.0;
    const QRectF track(left, middle - 2, span, 4);
    painter.fillPath(zelkCapsule(track), QColor(255, 255, 255, isEnabled() ? 46 : 20));
    // The tinted part ends at the knob's centre, under the knob drawn last. A disabled slider
    // shows only the faint track.
    if (isEnabled())
        painter.fillPath(zelkCapsule(QRectF(left, middle - 2, x - left, 4)), tint_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 90));
    painter.drawEllipse(QRectF(x - knob / 2, middle - knob / 2, knob, knob));
}

void StudioSlider::mousePressEvent(QMouseEvent* event) {
    // A click on the track moves the knob there (and the drag continues from it).
    if (event->button() == Qt::LeftButton && isEnabled()) {
        // Marks the drag that the move and release handlers test for. It comes before moveTo, so
        // listeners hear sliderPressed before the value changes.
        setSliderDown(true);
        moveTo(event->position().x());
        event->accept();
        return;
    }
    QSlider::mousePressEvent(event);
}

void StudioSlider::mouseMoveEvent(QMouseEvent* event) {
    if (isSliderDown()) {
        moveTo(event->position().x());
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void StudioSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (isSliderDown()) {
        // Emits sliderReleased, on which a listener can treat the value as final.
        setSliderDown(false);
        event->accept();
        return;
    }
    QSlider::mouseReleaseEvent(event);
}

// Turns a horizontal position in the widget into a value. At a width of 114, x = 32 gives (32 - 7)
// / 100 = 0.25, which is 25 in a range of 0 to 100. The clamp holds the value at an end when the
// drag leaves the widget, and the least span of 1 avoids dividing by zero in a very narrow one.
void StudioSlider::moveTo(double x) {
    constexpr double knob = 14;
    const double span = std::max(1.0, width() - knob);
    const double fraction = std::clamp((x - knob / 2) / span, 0.0, 1.0);
    setValue(minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum()))));
}

StudioCapsuleLabel::StudioCapsuleLabel(QWidget* parent) : QLabel(parent) {
    setFont(zelkSystemFont(10.5, QFont::DemiBold));
    setAlignment(Qt::AlignCenter);
}

QSize StudioCapsuleLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // 8 pixels on each side of the text and 4 above and below.
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
}

void StudioCapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(zelkCapsule(area), ZelkGlassTokens::surface2.toQColor());
    painter.setPen(QPen(ZelkGlassTokens::borderSubtle.toQColor(), 1));
    // A pen is centred on its path, so a line along the widget's very edge would lose its outer
    // half; the border therefore gets a rectangle of its own.
    painter.drawPath(zelkCapsule(zelkStrokeBorderRect(area)));
    painter.setPen(ZelkGlassTokens::textPrimary.toQColor());
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter, text());
}

StudioSymbolTile::StudioSymbolTile(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    setFixedSize(38, 38);
}

void StudioSymbolTile::setSymbolName(const QString& name) {
    // The name is stored only as a dynamic property, which symbolName reads back. Changing a
    // property does not repaint by itself, hence the update.
    setProperty(ZelkSymbols::kNameProperty, name);
    update();
}

QString StudioSymbolTile::symbolName() const {
    return property(ZelkSymbols::kNameProperty).toString();
}

void StudioSymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent_;
    // Only the tile behind is faint; the symbol is painted with the accent as it was given.
    fill.setAlphaF(0.16f);
    painter.fillPath(zelkContinuousRoundedRect(rect(), 10), fill);
    ZelkSymbols::paint(painter, rect(), symbolName().toStdString(), accent_, 22);
}

StudioDivider::StudioDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
}

void StudioDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ZelkGlassTokens::borderSubtle.toQColor());
}

StudioTabButton::StudioTabButton(const QString& symbolName, const QColor& accent, QWidget* parent)
    : QAbstractButton(parent), symbolName_(symbolName), accent_(accent) {
    // Painting uses the member, so changing this property later does not change the symbol drawn.
    setProperty(ZelkSymbols::kNameProperty, symbolName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioTabButton::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    // The selected caption is bolder and so wider. Without a new layout the button would keep its
    // old width and the caption could be cut.
    updateGeometry();
    update();
}

// sizeHint and paintEvent both take the font from here, so the measured weight is the painted one.
QFont StudioTabButton::captionFont() const {
    return zelkSystemFont(12, selected_ ? QFont::DemiBold : QFont::Medium);
}

void StudioTabButton::setSymbolShown(bool shown) {
    if (symbolShown_ == shown)
        return;
    symbolShown_ = shown;
    updateGeometry();
    update();
}

namespace {
constexpr int kTabPadding = 11;
constexpr int kTabSymbol = 14;
constexpr int kTabSymbolGap = 6;
} // namespace

QSize StudioTabButton::sizeHint() const {
    const QFontMetrics metrics(captionFont());
    const int symbol = symbolShown_ ? kTabSymbol + kTabSymbolGap : 0;
    // A caption 40 pixels wide gives 11 + 20 + 40 + 11 = 82 with the symbol and 62 without it.
    return {kTabPadding + symbol + metrics.horizontalAdvance(text()) + kTabPadding,
            std::max(kTabSymbol, metrics.height()) + 14};
}

void StudioTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QColor fill = selected_ ? accent_ : ZelkGlassTokens::surface1.toQColor();
    // Only the accent is made translucent; the unselected surface and border keep the alpha of
    // their tokens.
    if (selected_)
        fill.setAlphaF(0.26f);
    QColor border = selected_ ? accent_ : ZelkGlassTokens::borderSubtle.toQColor();
    if (selected_)
        border.setAlphaF(0.65f);
    painter.fillPath(zelkContinuousRoundedRect(area, 9), fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(area), 9));
    const QColor caption = selected_ ? QColor(Qt::white) : ZelkGlassTokens::textSecondary.toQColor();
    double x = kTabPadding;
    if (symbolShown_) {
        ZelkSymbols::paint(painter, QRectF(x, (height() - kTabSymbol) / 2.0, kTabSymbol, kTabSymbol),
                           symbolName_.toStdString(), caption, 12);
        // The caption starts after the symbol and its gap, the same 20 pixels that sizeHint adds.
        // With the symbol hidden it starts at the padding.
        x += kTabSymbol + kTabSymbolGap;
    }
    painter.setFont(captionFont());
    painter.setPen(caption);
    painter.drawText(QRectF(x, 0, width() - x - kTabPadding, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

StudioSwitch::StudioSwitch(const QColor& accent, QWidget* parent) : QAbstractButton(parent), accent_(accent) {
    // QAbstractButton then toggles the state on a click, so no mouse handling is needed here.
    setCheckable(true);
    setFont(zelkSystemFont(11));
    setCursor(Qt::PointingHandCursor);
}

QSize StudioSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    // An 8 pixel gap and 30 for the 28 pixel track, leaving 2 spare at the right edge.
    return {metrics.horizontalAdvance(text()) + 8 + 30, std::max(18, metrics.height())};
}

void StudioSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.setPen(ZelkGlassTokens::textSecondary.toQColor());
    painter.drawText(QRectF(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QRectF track(textWidth + 8, (height() - 16) / 2.0, 28, 16);
    painter.fillPath(zelkCapsule(track), isChecked() ? accent_ : ZelkGlassTokens::surface3.toQColor());
    // QRectF::right() is exactly left + width, unlike QRect's. A caption of 40 puts the track at
    // 48 to 76, so the 12 pixel knob starts at 50 when off and at 62 when on, 2 pixels from the
    // end either way.
    const double knobX = isChecked() ? track.right() - 14 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(knobX, track.top() + 2, 12, 12));
}
