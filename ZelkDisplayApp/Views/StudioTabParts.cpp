/*
 * Supplies the building blocks the studio's tabs are made from: labels, cards, fields, buttons,
 * pressable panels and a grid that chooses its number of columns. The label and control functions
 * set fonts and colours in one place, by palette where that is enough and by style sheet where a
 * shape or border is needed. The grid does its measuring and its placing in a single routine, so
 * the height it reports for a width is the height it then uses. Several functions return widgets
 * without a parent, which the caller has to put into a layout or under a parent.
 */
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkGlassStyle.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace studio {

namespace {

// Writes a colour for a style sheet, with alpha as a fraction of three decimals: white with alpha
// 128 of 255 becomes rgba(255,255,255,0.502).
QString css(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// The monospaced font takes its pixel size from the system font made first, so both kinds come out
// equally large for the same request.
QFont labelFont(double pixelSize, QFont::Weight weight, bool monospaced) {
    QFont font = zelkSystemFont(pixelSize, weight);
    if (monospaced) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(font.pixelSize());
        fixed.setWeight(weight);
        return fixed;
    }
    return font;
}

} // namespace

// Scales the alpha the colour already has instead of replacing it: 0.5 scaled by 0.4 gives 0.2. A
// factor from 0 to 1 keeps the result in range.
QColor withAlpha(const QColor& color, double alpha) {
    QColor out = color;
    out.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return out;
}

namespace {

// A template so that the caller gets back the label type it passed in; elidedLabel() needs its own
// type, not a plain QLabel. Plain text format makes a name containing markup show as typed.
template <class Label>
Label* plainStyled(Label* label, const QString& text, double pixelSize, QFont::Weight weight,
                   const QColor& color, bool monospaced) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(labelFont(pixelSize, weight, monospaced));
    // The colour goes into the palette, not a style sheet: a style sheet puts the widget under
    // Qt's style-sheet style, whose polishing and size hints cost many times the plain style's.
    // Labels paint no background of their own, so the ground shows through.
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

} // namespace

QLabel* plainLabel(const QString& text, double pixelSize, QFont::Weight weight, const QColor& color,
                   QWidget* parent, bool monospaced) {
    auto* label = plainStyled(new QLabel(parent), text, pixelSize, weight, color, monospaced);
    // A long text gives way (clipped) rather than widening the whole page.
    label->setMinimumWidth(1);
    return label;
}

StudioElidedLabel* elidedLabel(const QString& text, double pixelSize, QFont::Weight weight,
                               const QColor& color, QWidget* parent, bool monospaced) {
    return plainStyled(new StudioElidedLabel(QString(), parent), text, pixelSize, weight, color, monospaced);
}

// Makes an empty pill-shaped label; the caller sets the text. The radius is half of the text
// height plus padding: a 14 pixel font with padV 3 is 20 high and gets a radius of 10. The font
// must be set before this is measured.
QLabel* chipLabel(const QColor& fill, const QColor& textColor, double pixelSize, bool monospaced, int padH,
                  int padV, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(labelFont(pixelSize, QFont::Bold, monospaced));
    const int height = QFontMetrics(label->font()).height() + 2 * padV;
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: %3px; padding: %4px %5px;")
                             .arg(css(textColor), css(fill))
                             .arg(height / 2)
                             .arg(padV)
                             .arg(padH));
    // Keeps the chip at the size of its text, since a layout that stretched it would spoil the
    // round ends.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// Hands back two things: the card as the result and, through column, the layout to fill. The
// layout sits on the content widget, so column->parentWidget() gives the parent for the card's
// parts.
ZelkGlassCard* glassCard(double padding, double cornerRadius, int spacing, QVBoxLayout*& column,
                         QWidget* parent) {
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return new ZelkGlassCard(padding, cornerRadius, content, parent);
}

// The title starts out empty and is handed back through the reference, so the caller can set it
// again when the language changes.
QWidget* cardTitle(const QString& symbolName, QLabel*& title) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor primary = ZelkGlassTokens::textPrimary.toQColor();
    layout->addWidget(new ZelkSymbolView(symbolName, primary, 15, box));
    title = elidedLabel(QString(), 14.5, QFont::Bold, primary, box);
    layout->addWidget(title);
    return box;
}

// The page follows the viewport's width and never scrolls sideways, so its contents have to fit by
// wrapping, eliding or using fewer columns. The scroll area takes ownership of the page.
QScrollArea* scrollPage(QWidget* page) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ZelkGlassStyle::glassScrollBar(*scroll->verticalScrollBar());
    scroll->setWidget(page);
    // No style sheet here (every widget of the page would inherit Qt's slow style-sheet style): the
    // scroll area has no frame and paints nothing, and setWidget turns filling on for the page: off
    // again, so the window's ground shows through.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return scroll;
}

QAbstractButton* plainSymbolButton(const char* symbolName, const QColor& color, int pixelSize,
                                   QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(ZelkSymbols::pixmap(symbolName, color, pixelSize, 2.0)));
    button->setIconSize(QSize(pixelSize, pixelSize));
    // Keeps the symbol's name on the button, as the name cannot be read back from the icon's
    // pixels.
    button->setProperty(ZelkSymbols::kNameProperty, QString::fromLatin1(symbolName));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    return button;
}

QLineEdit* glassField() {
    auto* field = new ZelkGlassInputField(8, 10, 6);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                             .arg(css(ZelkGlassTokens::textPrimary.toQColor())));
    QPalette colors = field->palette();
    colors.setColor(QPalette::PlaceholderText, ZelkGlassTokens::textMuted.toQColor());
    field->setPalette(colors);
    return field;
}

namespace {

// The style sheet fills a checked box in the accent; the white tick on top makes the state
// readable at a glance (a plain filled square is easily taken for a disabled one).
class GlassCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The base class draws first, so the tick lies over the filled box. Its points are fractions
    // of the indicator's rectangle and move with it: in a 20 pixel box they are (4.8, 10.4), (8.6,
    // 14.4) and (15.4, 6).
    void paintEvent(QPaintEvent* event) override {
        QCheckBox::paintEvent(event);
        if (checkState() == Qt::Unchecked)
            return;
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRectF box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.30);
        painter.drawPath(tick);
    }
};

} // namespace

// The style sheet draws the box and its accent fill but no image; the tick comes from
// GlassCheckBox::paintEvent().
QCheckBox* glassCheckBox(const QString& text, double pixelSize, QFont::Weight weight) {
    auto* box = new GlassCheckBox(text);
    box->setFont(zelkSystemFont(pixelSize, weight));
    box->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; background: transparent; spacing: 7px; }"
                       "QCheckBox::indicator { width: 14px; height: 14px; border-radius: 4px;"
                       " border: 1px solid rgba(255,255,255,110); background: rgba(255,255,255,26); }"
                       "QCheckBox::indicator:checked { background: %2; border-color: %2;"
                       " image: none; }")
            .arg(css(ZelkGlassTokens::textPrimary.toQColor()),
                 css(accentColor(ZelkProductPalette::deepCobalt).toQColor())));
    return box;
}

RoundedPanel::RoundedPanel(double cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {}

// Returns early when nothing changed, so callers can set the look on every sync without causing a
// repaint.
void RoundedPanel::setLook(const QColor& fill, const QColor& border, double borderWidth) {
    if (fill == fill_ && border == border_ && borderWidth == borderWidth_)
        return;
    fill_ = fill;
    border_ = border;
    borderWidth_ = borderWidth;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half of the border would fall outside the widget and be cut
    // off. Moving the shape in by half the width, 1 pixel for a border of 2, keeps all of it
    // visible.
    const double inset = borderWidth_ / 2;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(border_.alpha() > 0 && borderWidth_ > 0 ? QPen(border_, borderWidth_) : QPen(Qt::NoPen));
    painter.setBrush(fill_);
    painter.drawRoundedRect(shape, cornerRadius_, cornerRadius_);
}

PressablePanel::PressablePanel(double cornerRadius, std::function<void()> onPress, QWidget* parent)
    : RoundedPanel(cornerRadius, parent), onPress_(std::move(onPress)) {
    setCursor(Qt::PointingHandCursor);
}

void PressablePanel::press() {
    if (onPress_)
        onPress_();
}

// Acts on release, and only inside the panel, so a press can be taken back by dragging off before
// letting go.
void PressablePanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}

AdaptiveGridLayout::AdaptiveGridLayout(int minimumWidth, int columnSpacing, int rowSpacing, QWidget* parent)
    : QLayout(parent), minimumWidth_(minimumWidth), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not the widgets in them; those belong to their parent widget.
AdaptiveGridLayout::~AdaptiveGridLayout() {
    for (auto* item : items_)
        delete item;
}

// Asks for a new layout only when the value differs, as the monitors tab calls this after each
// refresh of its cards.
void AdaptiveGridLayout::setMinimumWidth(int minimumWidth) {
    if (minimumWidth == minimumWidth_)
        return;
    minimumWidth_ = minimumWidth;
    invalidate();
}

// Each column needs its width plus one gap, except the last, so one gap is added to the total
// before dividing. With a minimum of 470 and gaps of 16, a width of 956 gives 972 / 486 = 2
// columns and 955 gives 1. A width below the minimum would give 0, which is raised to 1.
int AdaptiveGridLayout::columnsFor(int width, int minimumWidth, int spacing) {
    if (minimumWidth <= 0)
        return 1;
    return std::max(1, (width + spacing) / (minimumWidth + spacing));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
}

// Qt walks a layout by raising the index until it gets null, so an index past the end must be
// answered, not treated as an error.
QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// The item passes to the caller, who has to delete it; the destructor no longer sees it.
QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    auto* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), false);
}

int AdaptiveGridLayout::columnMinimum() const {
    // A column is never narrower than its widest item can shrink to.
    int widest = minimumWidth_;
    for (auto* item : items_)
        if (!item->isEmpty())
            widest = std::max(widest, item->minimumSize().width());
    return widest;
}

// The preferred size is that of a single column, with the height all items need when stacked at
// that width.
QSize AdaptiveGridLayout::sizeHint() const {
    const int width = columnMinimum();
    return {width, doLayout(QRect(0, 0, width, 0), false)};
}

// Leaves out minimumWidth_ on purpose of shrinking: a narrow page may squeeze the one remaining
// column below it, down to what the widest item can bear. The height is 0 because the real one
// depends on the width and comes from heightForWidth().
QSize AdaptiveGridLayout::minimumSize() const {
    int widest = 0;
    for (auto* item : items_)
        if (!item->isEmpty())
            widest = std::max(widest, item->minimumSize().width());
    return {widest, 0};
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

// Measures the rows and, when apply is true, also places the items. Hidden items are skipped and
// leave no gap. The result is the height from the top of the first row to the bottom of the last,
// or 0 with nothing to show.
int AdaptiveGridLayout::doLayout(const QRect& rect, bool apply) const {
    std::vector<QLayoutItem*> visible;
    for (auto* item : items_)
        if (!item->isEmpty())
            visible.push_back(item);
    if (visible.empty())
        return 0;
    int columns = columnsFor(rect.width(), columnMinimum(), columnSpacing_);
    // At a width of 1500 with a minimum of 440 and gaps of 16, three columns fit. Two items bring
    // that down to two columns, each (1500 - 16) / 2 = 742 wide instead of 489.
    if (spreadsFewItems_)
        columns = std::min(columns, static_cast<int>(visible.size()));
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * columnSpacing_) / columns);
    int y = rect.y();
    for (std::size_t start = 0; start < visible.size(); start += static_cast<std::size_t>(columns)) {
        int rowHeight = 0;
        const std::size_t end = std::min(visible.size(), start + static_cast<std::size_t>(columns));
        for (std::size_t i = start; i < end; ++i) {
            auto* item = visible[i];
            const int h =
                item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            // The tallest item sets the height of its row, so the whole row is measured before any
            // item in it is placed.
            rowHeight = std::max(rowHeight, h);
        }
        if (apply)
            for (std::size_t i = start; i < end; ++i) {
                const int column = static_cast<int>(i - start);
                // An item aligned to the top keeps its own height (QWidgetItem sees to that).
                visible[i]->setGeometry(
                    QRect(rect.x() + column * (columnWidth + columnSpacing_), y, columnWidth, rowHeight));
            }
        y += rowHeight + rowSpacing_;
    }
    // The loop adds a gap after every row, so the last one is taken off: two rows of 100 with a
    // gap of 16 give 216.
    return y - rowSpacing_ - rect.y();
}

// Cuts towards zero instead of rounding: 59.94 gives "59" and -0.5 gives "0". NaN, infinities and
// sizes above 1e15 give a dash, which also keeps the cast within the range of long long, where it
// would otherwise be undefined.
QString truncatedText(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        return QStringLiteral("–");
    const long long whole = static_cast<long long>(std::trunc(value));
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, whole);
    // to_chars() writes no terminating zero, so the length is taken from the end pointer it
    // returns.
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

} // namespace studio
