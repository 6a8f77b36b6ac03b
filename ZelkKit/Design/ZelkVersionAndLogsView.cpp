/*
 * Draws a small version badge and the sheet that opens from it, which shows version details, the
 * release history and the runtime log. A click on the badge button only sets a presented flag; the
 * subscription to that flag opens or closes the dialog, and the dialog's destruction clears the
 * flag again. Inside the sheet, data flows one way: showing it or pressing a log control writes to
 * uiState_, and subscriptions rebuild the lists or adjust the controls from there. The cards must
 * therefore be built before the subscriptions are made, because the callbacks use the widgets the
 * cards create. Subscriptions are dropped first on destruction, so none of them runs against a
 * view being torn down.
 */
#include "ZelkKit/Design/ZelkVersionAndLogsView.hpp"

#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextLayout>
#include <QVBoxLayout>

#include "ZelkKit/Design/Emblems/ZelkAppIdentity.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkFeedbackButton.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkGlassStyle.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "platform/Services.hpp"

namespace {

// Passes the length along because a string_view need not end in a null byte. Bytes that are not
// valid UTF-8 become replacement characters instead of causing a failure.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QFont takes whole pixel sizes only, so a fractional size is rounded, halves upwards: 9.5 becomes
// 10.
QFont monoFont(double pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

// Works on a copy of the widget's palette so the other roles, such as the highlight colours used
// for selected text, stay as they were.
void setTextColor(QWidget* widget, const ZelkColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.toQColor());
    palette.setColor(QPalette::Text, color.toQColor());
    widget->setPalette(palette);
}

QLabel* textLabel(const QString& text, const QFont& font, const ZelkColor& color, QWidget* parent = nullptr) {
    QLabel* label = zelkPlainLabel(text, parent);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// A title with its symbol in front, as the cards head their sections.
QWidget* symbolTitle(const QString& text, const char* symbol, const QFont& font, const ZelkColor& color) {
    // The symbol takes its size from the font's pixel size, so the font must have been set in
    // pixels; QFont reports -1 for one set in points. The row has no parent yet, and the layout
    // the caller adds it to takes it over.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new ZelkSymbolView(QString::fromLatin1(symbol), color.toQColor(), font.pixelSize()));
    layout->addWidget(textLabel(text, font, color));
    return row;
}

// Text that wraps at word boundaries and, where one word is wider than the line (a whole address
// or path in a log line), inside the word: such a line never makes the sheet wider than its
// window. It can be selected with the mouse and copied (Ctrl+C, the context menu, and on X11 the
// primary selection), always exactly as it is.
class WrappingText : public QWidget {
public:
    // The text goes both into text_, which selection and copying read, and into layout_, which
    // draws it. Cursor positions found in the layout are used as indexes into text_, so the two
    // must always hold the same string.
    WrappingText(const QString& text, const QFont& font, const ZelkColor& color, ZelkLanguage language)
        : text_(text), language_(language) {
        setFont(font);
        setTextColor(this, color);
        setAccessibleName(text);
        setCursor(Qt::IBeamCursor);
        // Without focus the widget would get no key presses, so Ctrl+C would not work, and no
        // focus-out event to drop the selection. Click focus leaves these texts out of the Tab
        // order.
        setFocusPolicy(Qt::ClickFocus);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        layout_.setText(text_);
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
    }

    // A drag to the left or upwards puts position_ before anchor_, so the smaller of the two is
    // the start. With anchor_ 7 and position_ 3 this returns the 4 characters from index 3. Equal
    // ends give an empty string.
    QString selectedText() const {
        return text_.mid(std::min(anchor_, position_), std::abs(position_ - anchor_));
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layOut(width); }
    QSize sizeHint() const override {
        // One line when it fits a comfortable measure, otherwise that measure and as many lines as needed.
        const QFontMetrics metrics(font());
        // The extra pixel keeps a text that should fit on one line from wrapping because its width
        // was rounded. With an average character width of 6 the limit is 480: a text 300 wide asks
        // for 301, one 2000 wide asks for 480 and wraps.
        const int width = std::min(metrics.horizontalAdvance(text_) + 1, metrics.averageCharWidth() * 80);
        // This leaves the shared layout at the hinted width, not the widget's real one, which is
        // why painting and hit testing call layOut() again before they use it.
        return {width, heightForWidth(width)};
    }
    // Only four average characters wide, so a layout may squeeze the text far below its preferred
    // width and let it wrap instead.
    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.averageCharWidth() * 4, metrics.lineSpacing()};
    }

protected:
    // The cached layout is keyed by width alone, so a new font at the same width would keep the
    // old line breaks and height. Setting the width to -1, which no widget has, forces the next
    // layOut() to start over.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange)
            laidOutWidth_ = -1;
        QWidget::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        // A size query may have laid the text out at some other width since the last paint. When
        // the width already matches, this costs only a comparison.
        layOut(width());
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        QList<QTextLayout::FormatRange> selection;
        // With both ends equal nothing is selected, and the list stays empty. Otherwise the range
        // needs a start and a positive length, whichever way the mouse was dragged.
        if (anchor_ != position_) {
            QTextLayout::FormatRange range;
            range.start = std::min(anchor_, position_);
            range.length = std::abs(position_ - anchor_);
            range.format.setBackground(palette().highlight());
            range.format.setForeground(palette().highlightedText());
            selection.push_back(range);
        }
        layout_.draw(&painter, QPointF(0, 0), selection);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons leave anchor_ and position_ alone, so a right click keeps the selection
        // that the context menu is about to copy.
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // Moving both ends to the click empties the old selection; a following drag moves only
        // position_, and anchor_ stays where the press was.
        anchor_ = position_ = cursorAt(event->position());
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Qt keeps sending moves to the widget where the press happened, even when the pointer has
        // left it. cursorAt() then picks the first line above the text and the last line below it,
        // so the selection still grows.
        if (!(event->buttons() & Qt::LeftButton))
            return QWidget::mouseMoveEvent(event);
        position_ = cursorAt(event->position());
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A plain click selects nothing and must not replace the primary selection, hence the
        // check on the two ends. supportsSelection() is false on platforms that have no such
        // selection.
        if (event->button() == Qt::LeftButton && anchor_ != position_ &&
            QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        QWidget::mouseReleaseEvent(event);
    }
    // Keys other than the copy and select-all shortcuts go to the base class, which ignores them
    // so that they can travel on to the parent widgets.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy))
            copy();
        else if (event->matches(QKeySequence::SelectAll))
            selectAll();
        else
            QWidget::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        // Selecting in another row leaves one highlighted text on screen; the context menu and a
        // visit to another window keep the selection.
        if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
            // Putting anchor_ on position_ is what empties the selection; the repaint then removes
            // the highlight.
            anchor_ = position_;
            update();
        }
        QWidget::focusOutEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        // Greyed out without a selection, in line with copy(), which does nothing in that case.
        menu.addAction(qs(zelkText("Copy", "Kopyala", std::nullopt, language_)), [this] { copy(); })
            ->setEnabled(anchor_ != position_);
        menu.addAction(qs(zelkText("Select All", "Tümünü Seç", std::nullopt, language_)),
                       [this] { selectAll(); });
        menu.exec(event->globalPos());
    }

private:
    // Lays the text out `width` wide (once per width); its height, at least one line.
    int layOut(int width) const {
        // Size queries, painting and mouse handling all come through here, often with the same
        // width in a row, so the line breaking is repeated only when the width differs from the
        // last one.
        if (width != laidOutWidth_) {
            layout_.setFont(font());
            double top = 0;
            // beginLayout() throws away the lines of the previous run. Each new line needs its
            // width set before its height can be read, because the width decides how much text it
            // takes.
            layout_.beginLayout();
            for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
                // A widget can still be 0 wide before its first real layout, so the line width is
                // kept at 1 or more.
                line.setLineWidth(std::max(width, 1));
                line.setPosition(QPointF(0, top));
                top += line.height();
            }
            layout_.endLayout();
            laidOutWidth_ = width;
            // Line heights may be fractional, so they are summed as double and rounded up once at
            // the end: three lines of 14.25 give 42.75 and then 43. Rounding down would cut off
            // the bottom of the last line.
            laidOutHeight_ = std::max(static_cast<int>(std::ceil(top)), QFontMetrics(font()).lineSpacing());
        }
        return laidOutHeight_;
    }
    int cursorAt(QPointF point) const {
        layOut(width());
        const int lines = layout_.lineCount();
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = layout_.lineAt(i);
            if (point.y() < line.rect().bottom() || i == lines - 1)
                return line.xToCursor(point.x());
        }
        return 0;
    }
    // Leaves the clipboard alone when nothing is selected, so a stray Ctrl+C does not replace what
    // was copied before with an empty text.
    void copy() const {
        if (anchor_ != position_)
            QGuiApplication::clipboard()->setText(selectedText());
    }
    void selectAll() {
        anchor_ = 0;
        position_ = static_cast<int>(text_.size());
        update();
    }

    QString text_;
    ZelkLanguage language_;
    // These three form a cache that the const size queries have to fill, which is why they are
    // mutable. laidOutHeight_ is valid only for laidOutWidth_, and -1 there means that nothing has
    // been laid out for the current font.
    mutable QTextLayout layout_;
    mutable int laidOutWidth_ = -1;
    mutable int laidOutHeight_ = 0;
    // Both ends count UTF-16 units, as QString and QTextLayout do. anchor_ stays where the
    // selection began, position_ follows the pointer, and equal values mean no selection.
    int anchor_ = 0;
    int position_ = 0;
};

// A rounded, filled panel behind a row or block.
class FilledPanel : public QWidget {
public:
    FilledPanel(ZelkColor fill, double radius) : fill_(fill), radius_(radius) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    // Only the rounded shape is filled, so whatever lies behind the panel shows at its corners.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(zelkContinuousRoundedRect(rect(), radius_), fill_.toQColor());
    }

private:
    ZelkColor fill_;
    double radius_;
};

QWidget* infoChip(const QString& title, const QString& value) {
    auto* chip = new FilledPanel(ZelkGlassTokens::surface2, 6);
    // The fixed policy keeps the chip at the size of its two labels; spare width in the row goes
    // to the stretch beside it.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(textLabel(title + QStringLiteral(":"), zelkFont(ZelkTextStyle::caption2), ZelkGlassTokens::textMuted));
    row->addWidget(textLabel(value, monoFont(zelkTextStylePixelSize(ZelkTextStyle::caption2), QFont::Bold),
                             ZelkGlassTokens::textPrimary));
    return chip;
}

// A plain button showing only a symbol.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const char* symbol, double pixelSize, ZelkColor color, QWidget* parent = nullptr)
        : QAbstractButton(parent), symbol_(symbol), pixelSize_(pixelSize), color_(color) {
        setProperty(ZelkSymbols::kNameProperty, QString::fromLatin1(symbol));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Two pixels of room on each side of the symbol, after rounding up: a size of 13 gives a
        // square of 17, and 18 gives 22.
        const int side = static_cast<int>(std::ceil(pixelSize_)) + 4;
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = color_.toQColor();
        // The pressed state shows as 70 percent of the colour's own opacity, so a colour that is
        // already translucent dims in proportion.
        if (isDown())
            color.setAlphaF(color.alphaF() * 0.7);
        ZelkSymbols::paint(painter, rect(), symbol_, color, pixelSize_);
    }

private:
    // Only the pointer is kept, so the text must outlive the button. The string literals passed in
    // this file do; the buffer of a temporary string would not.
    const char* symbol_;
    double pixelSize_;
    ZelkColor color_;
};

// A glass button with a symbol in front of its title, in the caption font.
ZelkStyledButton* captionButton(const QString& title, const char* symbol) {
    auto* button = new ZelkStyledButton(zelkEscapeMnemonics(title), ZelkGlassButtonStyle{false});
    button->setSymbolName(QString::fromLatin1(symbol));
    button->setLabelFont(zelkTextStylePixelSize(ZelkTextStyle::caption), QFont::Normal);
    return button;
}

// The level filter: four segments side by side, one selected.
class LevelPicker : public QWidget {
public:
    LevelPicker(std::vector<QString> titles, std::function<void(int)> onChoose)
        : titles_(std::move(titles)), onChoose_(std::move(onChoose)) {
        setObjectName(QStringLiteral("zelkLevelPicker"));
        setFixedWidth(230);
        setFixedHeight(24);
        setCursor(Qt::PointingHandCursor);
    }
    // Changes only the picture and does not call onChoose_. The view calls this when its selected
    // level changes, so reporting back from here would send the choice round in a circle.
    void setSelected(int index) {
        selected_ = index;
        setProperty("selectedIndex", index);
        update();
    }
    int selected() const { return selected_; }
    // Multiplying before dividing spreads the rounding over the segments, and each right edge
    // equals the next left edge, so no gap or overlap appears. At a width of 230 with four titles
    // the edges are 0, 57, 115, 172 and 230, giving widths of 57, 58, 57 and 58. It divides by the
    // number of titles, so the list must not be empty.
    QRect segment(int index) const {
        const int count = static_cast<int>(titles_.size());
        const int left = width() * index / count;
        const int right = width() * (index + 1) / count;
        return QRect(left, 0, right - left, height());
    }

protected:
    // A click only reports the index. The highlight moves when the owner answers with
    // setSelected(), so the picker shows the level that is really in force.
    void mousePressEvent(QMouseEvent* event) override {
        for (int i = 0; i < static_cast<int>(titles_.size()); ++i)
            if (segment(i).contains(event->position().toPoint()) && onChoose_) {
                onChoose_(i);
                return;
            }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        painter.fillPath(zelkContinuousRoundedRect(area, 7), ZelkGlassTokens::surface2.toQColor());
        painter.setPen(QPen(ZelkGlassTokens::borderSubtle.toQColor(), 1));
        painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(area), 6.5));
        painter.setFont(zelkSystemFont(11, QFont::Medium));
        for (int i = 0; i < static_cast<int>(titles_.size()); ++i) {
            // Two pixels are taken off each side, so a segment of 57 by 24 draws a highlight of 53
            // by 20 inside the outer border.
            const QRectF cell = QRectF(segment(i)).adjusted(2, 2, -2, -2);
            if (i == selected_) {
                painter.fillPath(zelkContinuousRoundedRect(cell, 5), ZelkGlassTokens::surface3.toQColor());
                painter.setPen(QPen(ZelkGlassTokens::borderStrong.toQColor(), 1));
                painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(cell), 4.5));
            }
            // Set again for each title, because the selected segment has just left its border pen
            // in the painter.
            painter.setPen((i == selected_ ? ZelkGlassTokens::textPrimary : ZelkGlassTokens::textSecondary).toQColor());
            painter.drawText(cell, Qt::AlignCenter, titles_[static_cast<std::size_t>(i)]);
        }
    }

private:
    std::vector<QString> titles_;
    std::function<void(int)> onChoose_;
    int selected_ = 0;
};

// There is no default label, so a compiler can warn when a new level has no case here. The return
// after the switch covers a value outside the listed levels.
ZelkColor levelColor(ZelkLogLevel level) {
    switch (level) {
    case ZelkLogLevel::debug:
        return ZelkGlassTokens::textMuted;
    case ZelkLogLevel::info:
        return ZelkGlassTokens::success;
    case ZelkLogLevel::warn:
        return ZelkGlassTokens::warning;
    case ZelkLogLevel::error:
        return ZelkGlassTokens::danger;
    }
    return ZelkGlassTokens::textMuted;
}

// takeAt() hands over the item but does not delete the widget it stands for, so both are deleted
// here. Widgets inside a nested layout would be left behind, so the lists cleared this way hold
// widgets directly. Deletion is immediate: any pointer kept to one of these widgets is dangling
// afterwards and must be reset by the caller.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

void transparentScrollArea(QScrollArea* scroll) {
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which is what makes the texts inside wrap;
    // sideways scrolling is switched off below to match.
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    // A bar that is always there keeps the viewport width the same when the content grows past the
    // window, so the wrapped texts do not break their lines anew at that moment.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ZelkGlassStyle::glassScrollBar(*scroll->verticalScrollBar());
}

} // namespace

// --- Badge -----------------------------------------------------------------------------------

namespace {
constexpr double kBadgeHorizontalPadding = 7;
constexpr double kBadgeVerticalPadding = 2.5;
// Used for both measuring and painting the badge. A different font in one of the two would make
// the text too wide for its capsule or leave it loose.
QFont badgeFont() {
    return monoFont(10, QFont::DemiBold);
}
} // namespace

ZelkVersionBadge::ZelkVersionBadge(ZelkAppVersion version, bool showBuild, QWidget* parent)
    : QWidget(parent), version_(std::move(version)), showBuild_(showBuild) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ZelkVersionBadge::text() const {
    return qs(showBuild_ ? version_.detailedDisplay() : version_.tag());
}

QSize ZelkVersionBadge::sizeHint() const {
    const QFontMetricsF metrics(badgeFont());
    // The padding counts twice, once per side, and the sum is rounded up so the text is not
    // clipped: a text 40.3 wide gives 54.3 and then 55.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * kBadgeHorizontalPadding)),
            static_cast<int>(std::ceil(metrics.height() + 2 * kBadgeVerticalPadding))};
}

void ZelkVersionBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(zelkCapsule(area), ZelkGlassTokens::surface2.toQColor());
    painter.setPen(QPen(ZelkGlassTokens::borderSubtle.toQColor(), 1));
    painter.drawPath(zelkCapsule(zelkStrokeBorderRect(area)));
    painter.setFont(badgeFont());
    painter.setPen(ZelkGlassTokens::textSecondary.toQColor());
    painter.drawText(area, Qt::AlignCenter, text());
}

// --- Badge button ----------------------------------------------------------------------------

namespace {
// A borderless button whose look is the badge inside it.
class BadgeButton : public QAbstractButton {
public:
    explicit BadgeButton(ZelkVersionBadge* badge, QWidget* parent) : QAbstractButton(parent), badge_(badge) {
        // Makes the badge a child of the button, which then owns and deletes it.
        badge_->setParent(this);
        // Lets clicks fall through the badge to the button beneath; otherwise the badge, which
        // covers the whole button, would be the widget receiving them.
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return badge_->sizeHint(); }

protected:
    // There is no layout inside the button, so the badge is stretched over it by hand at each
    // resize.
    void resizeEvent(QResizeEvent*) override { badge_->setGeometry(rect()); }
    // QAbstractButton leaves painting pure virtual, so an override is required. It stays empty
    // because the badge paints itself as a child widget.
    void paintEvent(QPaintEvent*) override {}

private:
    ZelkVersionBadge* badge_;
};
} // namespace

// Without a logger, the shared one for this app name is used. That lookup reads the member
// appName_, as the parameter has already been moved from, so appName_ has to be initialised before
// logger_. A logger passed in is kept as a bare pointer and must outlive the button and its sheet.
ZelkVersionBadgeButton::ZelkVersionBadgeButton(std::string appName, ZelkAppVersion version, ZelkAppLogger* logger,
                                               ZelkProductPalette palette, ZelkLanguage language, bool showBuild,
                                               bool showFeedbackButton, QWidget* parent)
    : QWidget(parent), appName_(std::move(appName)), version_(std::move(version)),
      logger_(logger ? logger : &ZelkAppLogger::shared(appName_)), palette_(palette), language_(language) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    badge_ = new ZelkVersionBadge(version_, showBuild);
    badgeButton_ = new BadgeButton(badge_, this);
    badgeButton_->setToolTip(helpText());
    row->addWidget(badgeButton_, 0, Qt::AlignVCenter);
    if (showFeedbackButton) {
        feedback_ = new ZelkFeedbackButton(appName_, version_, ZelkFeedbackKind::feature, language_,
                                           ZelkFeedbackButtonStyle::compactIcon, std::nullopt, this);
        row->addWidget(feedback_, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The click does not open the dialog itself. It sets the flag, and the subscription below
    // reacts, so code that sets the flag directly opens the sheet in the same way.
    QObject::connect(badgeButton_, &QAbstractButton::clicked, this, [this] { sheetState_.isPresented = true; });
    presentedSubscription_ = sheetState_.isPresented.subscribe([this](bool presented) {
        if (presented)
            present();
        else
            dismiss();
    });
}

ZelkVersionBadgeButton::~ZelkVersionBadgeButton() {
    // Dropped before the sheet is deleted: deleting it runs the destroyed handler, which clears
    // the flag, and that change must no longer reach dismiss() on an object being destroyed.
    presentedSubscription_.reset();
    // The dialog is a child of the window and not of this button, so it would otherwise outlive
    // the button whose logger and state it relies on.
    if (sheet_)
        delete sheet_.data();
}

QString ZelkVersionBadgeButton::helpText() const {
    const std::string shown = "v" + version_.shortVersion + " (" + version_.buildNumber + ")";
    return qs(zelkText("Version " + shown + " — Click to view Release History & Logs",
                       "Sürüm " + shown + " — Sürüm Geçmişi ve Logları görmek için tıklayın", std::nullopt,
                       language_));
}

// Finds the view among the dialog's direct children instead of keeping a second pointer that could
// go stale. The result is null while no sheet exists and must not be kept past the sheet's
// closing.
ZelkVersionAndLogsView* ZelkVersionBadgeButton::sheetView() const {
    if (!sheet_)
        return nullptr;
    for (QWidget* child : sheet_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* view = dynamic_cast<ZelkVersionAndLogsView*>(child))
            return view;
    return nullptr;
}

void ZelkVersionBadgeButton::present() {
    // One sheet per button: while one is open, a further request leaves it as it is.
    if (sheet_)
        return;
    auto* dialog = new QDialog(window());
    // Closing then also deletes the dialog, and its destroyed signal is what resets sheet_ and the
    // flag. Without this a closed sheet would still count as open, and present() would return
    // early from then on.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(qs(appName_) + QStringLiteral(" · ") +
                           qs(zelkText("Version & Logs", "Sürüm & Loglar", std::nullopt, language_)));
    dialog->setMinimumSize(ZelkVersionAndLogsView::minimumWidth, ZelkVersionAndLogsView::minimumHeight);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The close callback lives inside the view, which the dialog owns. A guarded pointer turns
    // null when the dialog goes, so a late call does nothing.
    QPointer<QDialog> guard(dialog);
    // The empty braces mean no fallback releases. Passing a close callback is what gives the view
    // its own background and header.
    layout->addWidget(new ZelkVersionAndLogsView(appName_, version_, *logger_, palette_, language_, {},
                                                 [guard] {
                                                     if (guard)
                                                         guard->close();
                                                 }));
    // Closing the sheet any way (its close button, Escape, the window manager) clears the flag.
    // The dialog is no dialog any more by then (only its QObject part is left): forget it first, so
    // that clearing the flag does not try to close it.
    QObject::connect(dialog, &QObject::destroyed, this, [this] {
        sheet_.clear();
        if (sheetState_.isPresented.get())
            sheetState_.isPresented = false;
    });
    sheet_ = dialog;
    dialog->resize(ZelkVersionAndLogsView::minimumWidth, ZelkVersionAndLogsView::minimumHeight);
    // Returns at once instead of waiting for the dialog to close. The view loads its data when its
    // show event arrives.
    dialog->show();
}

// Does not reset sheet_ itself; that happens in the destroyed handler once the closed dialog is
// really deleted.
void ZelkVersionBadgeButton::dismiss() {
    if (sheet_)
        sheet_->close();
}

// --- Sheet -----------------------------------------------------------------------------------

ZelkVersionAndLogsView::SaveLocationChooser& ZelkVersionAndLogsView::saveLocationChooser() {
    // Handed out by reference, so a caller can put another chooser in place of the dialog. The
    // setting is shared by all views in the process. With an empty chooser, exportLog() ends as if
    // the user had cancelled.
    static SaveLocationChooser chooser = &ZelkVersionAndLogsView::askWithSaveDialog;
    return chooser;
}

QString ZelkVersionAndLogsView::saveDialogFolder() {
    // Not the working folder, which for a program started from a menu is wherever the desktop was.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a documents folder that does not exist, so it is checked on disk, and
    // the home folder serves when the name is empty or no such directory is there.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

std::optional<std::filesystem::path> ZelkVersionAndLogsView::askWithSaveDialog(QWidget* parent,
                                                                               const QString& suggestedName) {
    // On the heap and watched: the window it belongs to may be closed, and take it along, while
    // the dialog waits.
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(saveDialogFolder());
    dialog->selectFile(suggestedName);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // exec() runs an event loop of its own, during which the parent may have been destroyed
    // together with this dialog. The pointer is null then, and neither the dialog nor the parent
    // may be touched.
    if (!dialog)
        return std::nullopt;
    // Read before the dialog is deleted in the next step, since the list comes from it.
    const QStringList chosen = dialog->selectedFiles();
    delete dialog;
    if (!accepted || chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.constFirst().toStdString());
}

// The logger is held by reference and must outlive the view. Whether onClose is set decides the
// form: with it the view draws its own ground and a header with a close button, without it the
// view shows only the cards, for embedding in other content.
ZelkVersionAndLogsView::ZelkVersionAndLogsView(std::string appName, ZelkAppVersion version, ZelkAppLogger& logger,
                                               ZelkProductPalette palette, ZelkLanguage language,
                                               std::vector<ZelkReleaseLogRecord> fallbackReleases,
                                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), appName_(std::move(appName)), version_(std::move(version)), logger_(logger),
      palette_(palette), language_(language), fallbackReleases_(std::move(fallbackReleases)),
      onClose_(std::move(onClose)) {
    setMinimumSize(minimumWidth, minimumHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* host = this;
    if (onClose_) {
        ground_ = new ZelkGroundBackground(palette_);
        outer->addWidget(ground_);
        host = ground_;
        auto* hostLayout = new QVBoxLayout(ground_);
        hostLayout->setContentsMargins(0, 0, 0, 0);
    }
    auto* scroll = new QScrollArea;
    transparentScrollArea(scroll);
    auto* column = new QWidget;
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(18, 18, 18, 18);
    columnLayout->setSpacing(16);
    if (onClose_)
        columnLayout->addWidget(buildHeader());
    columnLayout->addWidget(buildVersionCard());
    columnLayout->addWidget(buildReleaseCard());
    columnLayout->addWidget(buildLogCard());
    columnLayout->addStretch(1);
    // setWidget() switches on the column's background filling, so the call that switches it off
    // has to come after this one.
    scroll->setWidget(column);
    // The scroll area fills its widget's background by default; the ground shows through here.
    column->setAutoFillBackground(false);
    if (host == this)
        outer->addWidget(scroll);
    else
        host->layout()->addWidget(scroll);

    // From here on the callbacks may use releaseList_, logList_, copyButton_, clearFailedLabel_
    // and levelPicker_, all of them set by the builders above. Keeping the subscriptions in the
    // vector ties them to the view's lifetime.
    subscriptions_.push_back(uiState_.entries.subscribe([this](const auto&) { showEntries(); }));
    subscriptions_.push_back(uiState_.releases.subscribe([this](const auto&) { showReleases(); }));
    subscriptions_.push_back(uiState_.copiedToast.subscribe([this](bool) { updateCopyTitle(); }));
    // Whether the log is unreadable decides what the list shows, so a change here rebuilds the
    // same list as a change of the entries.
    subscriptions_.push_back(uiState_.logUnreadable.subscribe([this](bool) { showEntries(); }));
    subscriptions_.push_back(
        uiState_.clearFailed.subscribe([this](bool failed) { clearFailedLabel_->setVisible(failed); }));
    // The level's numeric value serves as the segment index. The cast to LevelPicker holds because
    // buildLogCard() creates exactly that type.
    subscriptions_.push_back(uiState_.selectedMinLevel.subscribe([this](ZelkLogLevel level) {
        static_cast<LevelPicker*>(levelPicker_)->setSelected(static_cast<int>(level));
    }));
    // Fills both lists from the current state, so they have content before the first show event
    // brings in loaded data.
    showReleases();
    showEntries();
}

// Cleared first so that no state change can call back into the view while its members are being
// destroyed.
ZelkVersionAndLogsView::~ZelkVersionAndLogsView() {
    subscriptions_.clear();
}

QString ZelkVersionAndLogsView::localized(const char* english, const char* turkish) const {
    return qs(zelkText(english, turkish, std::nullopt, language_));
}

// Called only when a close callback was given. header_, titleLabel_ and closeButton_ are set
// nowhere else, so code using them has to allow for a view without a header.
QWidget* ZelkVersionAndLogsView::buildHeader() {
    header_ = new QWidget;
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const auto member = ZelkAppIdentities::resolve(appName_);
    // An app name that does not resolve to a known identity gets the mark for the current app
    // instead.
    row->addWidget(new ZelkBrandMark(24, member ? ZelkBrandMarkStyle::app(*member) : ZelkBrandMarkStyle::currentApp()));
    titleLabel_ = textLabel(qs(appName_) + QStringLiteral(" · ") + localized("Version & Logs", "Sürüm & Loglar"),
                            zelkSystemFont(16, QFont::Bold), ZelkColor::white());
    row->addWidget(titleLabel_);
    row->addStretch(1);
    closeButton_ = new SymbolButton("xmark.circle.fill", 18, ZelkGlassTokens::textSecondary);
    // Escape presses this button, so the key and the mouse leave through the same onClose_ call.
    closeButton_->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    row->addWidget(closeButton_);
    return header_;
}

QWidget* ZelkVersionAndLogsView::buildVersionCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(symbolTitle(localized("Version & Release Info", "Sürüm Bilgileri"), "tag.fill",
                                    zelkFont(ZelkTextStyle::headline), accentColor(palette_)));
    titleRow->addStretch(1);
    titleRow->addWidget(new ZelkVersionBadge(version_, true));
    column->addLayout(titleRow);

    QLabel* description = textLabel(localized("Application version details, full release changelog from initial "
                                              "release to latest, and runtime logs.",
                                              "Uygulama sürüm bilgileri, ilk sürümden son sürüme kadar tüm "
                                              "değişiklik geçmişi ve çalışma logları."),
                                    zelkFont(ZelkTextStyle::caption), ZelkGlassTokens::textSecondary);
    description->setWordWrap(true);
    column->addWidget(description);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(12);
    chips->addWidget(infoChip(localized("Version", "Sürüm"), qs("v" + version_.shortVersion)));
    chips->addWidget(infoChip(QStringLiteral("Build"), qs("#" + version_.buildNumber)));
    chips->addStretch(1);
    chips->addWidget(new ZelkFeedbackButton(appName_, version_, ZelkFeedbackKind::feature, language_,
                                            ZelkFeedbackButtonStyle::labeledPill));
    // Only the file name is shown, and it is read once, when the card is built. The full path
    // appears in the log list when the log cannot be read.
    logFileLabel_ = textLabel(qs(logger_.currentLogFileURL().filename().string()),
                              monoFont(zelkTextStylePixelSize(ZelkTextStyle::caption2)), ZelkGlassTokens::textMuted);
    chips->addWidget(logFileLabel_);
    column->addLayout(chips);
    return new ZelkGlassCard(16, 14, content);
}

QWidget* ZelkVersionAndLogsView::buildReleaseCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(symbolTitle(localized("Release History (CHANGELOG)", "Sürüm Geçmişi (Değişiklik Logu)"),
                                  "clock.arrow.circlepath", zelkFont(ZelkTextStyle::headline),
                                  ZelkGlassTokens::textPrimary));
    // Left empty here and filled by showReleases(), which clears and refills it on each change
    // while the title above stays.
    releaseList_ = new QVBoxLayout;
    releaseList_->setSpacing(12);
    column->addLayout(releaseList_);
    return new ZelkGlassCard(16, 14, content);
}

QWidget* ZelkVersionAndLogsView::buildLogCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    toolbar->addWidget(symbolTitle(localized("Rotating Runtime Logs", "Uygulama Çalışma Logları"),
                                   "doc.text.magnifyingglass", zelkFont(ZelkTextStyle::headline),
                                   ZelkGlassTokens::textPrimary));
    toolbar->addStretch(1);
    // The titles must stand in the order of allZelkLogLevels, which turns a clicked index into a
    // level, and of the levels' numeric values, which turn a level back into an index. If the
    // orders differ, the highlighted segment and the active filter no longer agree.
    levelPicker_ = new LevelPicker({localized("All", "Tümü"), QStringLiteral("INFO+"), QStringLiteral("WARN+"),
                                    QStringLiteral("ERROR")},
                                   [this](int index) { selectMinimumLevel(allZelkLogLevels[static_cast<std::size_t>(index)]); });
    toolbar->addWidget(levelPicker_);

    refreshButton_ = new SymbolButton("arrow.clockwise", 13, ZelkGlassTokens::textPrimary);
    refreshButton_->setToolTip(localized("Refresh logs", "Logları yenile"));
    QObject::connect(refreshButton_, &QAbstractButton::clicked, this, [this] { refreshEntries(); });
    toolbar->addWidget(refreshButton_);
    column->addLayout(toolbar);

    // The actions on a line of their own, so the card fits the sheet's minimum width.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    copyButton_ = captionButton(localized("Copy", "Kopyala"), "doc.on.doc");
    QObject::connect(copyButton_, &QAbstractButton::clicked, this, [this] { copyLog(); });
    actions->addWidget(copyButton_);
    exportButton_ = captionButton(localized("Export…", "Dışa Aktar…"), "arrow.down.circle.fill");
    QObject::connect(exportButton_, &QAbstractButton::clicked, this, [this] { exportLog(); });
    actions->addWidget(exportButton_);
    folderButton_ = captionButton(localized("Folder", "Klasör"), "folder");
    QObject::connect(folderButton_, &QAbstractButton::clicked, this, [this] { revealLogFolder(); });
    actions->addWidget(folderButton_);
    clearButton_ = captionButton(localized("Clear", "Temizle"), "trash");
    QObject::connect(clearButton_, &QAbstractButton::clicked, this, [this] { clearLog(); });
    actions->addWidget(clearButton_);
    column->addLayout(actions);
    clearFailedLabel_ = textLabel(localized("Clear failed: a log file was not removed.",
                                            "Temizlenemedi: bir log dosyası silinmedi."),
                                  zelkFont(ZelkTextStyle::caption), ZelkGlassTokens::danger);
    clearFailedLabel_->setWordWrap(true);
    // Hidden explicitly, so the label takes no room and stays hidden when the card around it is
    // shown. The clearFailed subscription switches it later.
    clearFailedLabel_->setVisible(uiState_.clearFailed.get());
    column->addWidget(clearFailedLabel_);

    logList_ = new QVBoxLayout;
    logList_->setSpacing(4);
    column->addLayout(logList_);
    return new ZelkGlassCard(16, 14, content);
}

// Rebuilds the whole list from the state instead of comparing old with new, so calling it
// repeatedly gives the same result.
void ZelkVersionAndLogsView::showReleases() {
    clearLayout(releaseList_);
    // clearLayout() has just deleted the label, if there was one, so the old pointer must go
    // before anyone reads it.
    noReleasesLabel_ = nullptr;
    const auto& releases = uiState_.releases.get();
    if (releases.empty()) {
        noReleasesLabel_ = textLabel(localized("No release log records found for this build.",
                                               "Bu derleme için sürüm geçmişi kaydı bulunamadı."),
                                     zelkFont(ZelkTextStyle::caption), ZelkGlassTokens::textSecondary);
        releaseList_->addWidget(noReleasesLabel_);
        return;
    }
    const QFont caption2 = zelkFont(ZelkTextStyle::caption2);
    const QFont mono2 = monoFont(zelkTextStylePixelSize(ZelkTextStyle::caption2));
    for (const auto& record : releases) {
        auto* block = new FilledPanel(ZelkGlassTokens::surface1, 10);
        // releaseBlocks() recognises the blocks by this name, so the two have to change together.
        block->setObjectName(QStringLiteral("zelkReleaseBlock"));
        block->setProperty("recordId", qs(record.id()));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(5);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(textLabel(qs("v" + record.toVersion),
                                 monoFont(zelkTextStylePixelSize(ZelkTextStyle::subheadline), QFont::Bold),
                                 accentColor(palette_)));
        top->addWidget(textLabel(qs("Build " + std::to_string(record.toBuild) + " · " + record.bumpKind + "/" +
                                    record.section),
                                 mono2, ZelkGlassTokens::textSecondary));
        top->addStretch(1);
        top->addWidget(textLabel(qs(record.shortDate()), mono2, ZelkGlassTokens::textMuted));
        column->addLayout(top);
        const std::string summary = record.localizedSummary(language_);
        // A record without a summary in this language gets no row at all, which avoids an empty
        // line above its details.
        if (!summary.empty())
            column->addWidget(new WrappingText(qs(summary), zelkFont(ZelkTextStyle::caption, QFont::Medium),
                                               ZelkGlassTokens::textPrimary, language_));
        // Each detail is a widget of its own, so a mouse selection stays within one of them. The
        // bullet is part of its text and is copied along when the whole row is selected.
        for (const auto& detail : record.localizedDetails(language_))
            column->addWidget(new WrappingText(QStringLiteral("• ") + qs(detail), caption2,
                                               ZelkGlassTokens::textSecondary, language_));
        releaseList_->addWidget(block);
    }
}

// Cuts the time of day out of an ISO style timestamp: from one ending in T12:34:56.789Z it takes
// the 8 characters after the T, 12:34:56. Without a T it falls back to the first 8 characters.
// substr() stops at the end of the text, so shorter input gives a shorter result and not an error.
std::string ZelkVersionAndLogsView::timeColumn(std::string_view timestamp) {
    const auto t = timestamp.find('T');
    if (t == std::string_view::npos)
        return std::string(timestamp.substr(0, 8));
    return std::string(timestamp.substr(t + 1, 8));
}

// Shows one of three things: a notice with the log's path if it could not be read, a notice that
// nothing matches, or one row per entry. The unreadable case is tested first, because the entries
// are empty then too and would pass for a filter without matches.
void ZelkVersionAndLogsView::showEntries() {
    clearLayout(logList_);
    noEntriesLabel_ = nullptr;
    unreadableLabel_ = nullptr;
    if (uiState_.logUnreadable.get()) {
        // Where it is, so that the person can look; a path may be one long word.
        unreadableLabel_ = textLabel(localized("The log could not be read.", "Log okunamadı."),
                                     zelkFont(ZelkTextStyle::caption), ZelkGlassTokens::warning);
        unreadableLabel_->setContentsMargins(0, 8, 0, 0);
        logList_->addWidget(unreadableLabel_);
        logList_->addWidget(new WrappingText(qs(logger_.currentLogFileURL().string()),
                                             monoFont(zelkTextStylePixelSize(ZelkTextStyle::caption2)),
                                             ZelkGlassTokens::textMuted, language_));
        return;
    }
    const auto& entries = uiState_.entries.get();
    if (entries.empty()) {
        noEntriesLabel_ = textLabel(localized("No runtime log entries match the filter yet.",
                                              "Filtreye uyan çalışma logu henüz yok."),
                                    zelkFont(ZelkTextStyle::caption), ZelkGlassTokens::textSecondary);
        noEntriesLabel_->setContentsMargins(0, 8, 0, 8);
        logList_->addWidget(noEntriesLabel_);
        return;
    }
    // Multiplies the token's own opacity by 0.65, so log rows stay fainter than the release
    // blocks, which use the same colour undimmed.
    const ZelkColor rowFill = ZelkGlassTokens::surface1.withAlpha(ZelkGlassTokens::surface1.alpha * 0.65);
    for (const auto& entry : entries) {
        auto* row = new FilledPanel(rowFill, 6);
        // logRows() finds the rows by this name.
        row->setObjectName(QStringLiteral("zelkLogRow"));
        row->setProperty("entryId", qs(entry.id));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 3, 6, 3);
        layout->setSpacing(8);
        // Fixed widths make the time, level and category line up from row to row, although each
        // row has a layout of its own. The message has no fixed width and wraps in what remains.
        const auto column = [&](const QString& text, const QFont& font, const ZelkColor& color, int width) {
            QLabel* label = textLabel(text, font, color);
            label->setFixedWidth(width);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            layout->addWidget(label, 0, Qt::AlignTop);
        };
        column(qs(timeColumn(entry.timestamp)), monoFont(10), ZelkGlassTokens::textMuted, 66);
        column(qs(label(entry.level)), monoFont(9.5, QFont::Bold), levelColor(entry.level), 42);
        column(qs("[" + entry.category + "]"), monoFont(10), accentColor(palette_).withAlpha(0.9), 82);
        layout->addWidget(
            new WrappingText(qs(entry.message), zelkSystemFont(11), ZelkGlassTokens::textPrimary, language_),
            1, Qt::AlignTop);
        logList_->addWidget(row);
    }
}

void ZelkVersionAndLogsView::updateCopyTitle() {
    copyButton_->setText(uiState_.copiedToast.get() ? localized("Copied", "Kopyalandı") : localized("Copy", "Kopyala"));
}

// The list can also hold the notice for an empty history, so only widgets with the block's name
// count. The pointers are valid until the next showReleases(), which deletes the blocks.
std::vector<QWidget*> ZelkVersionAndLogsView::releaseBlocks() const {
    std::vector<QWidget*> blocks;
    for (int i = 0; i < releaseList_->count(); ++i)
        if (QWidget* w = releaseList_->itemAt(i)->widget(); w && w->objectName() == QLatin1String("zelkReleaseBlock"))
            blocks.push_back(w);
    return blocks;
}

// Filters by name as releaseBlocks() does, so neither the notices nor the path shown for an
// unreadable log count as rows. The next showEntries() deletes these widgets.
std::vector<QWidget*> ZelkVersionAndLogsView::logRows() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < logList_->count(); ++i)
        if (QWidget* w = logList_->itemAt(i)->widget(); w && w->objectName() == QLatin1String("zelkLogRow"))
            rows.push_back(w);
    return rows;
}

// Bundled release records come first; the fallback list is used when there is no bundle or it
// yields no records. The fallback is copied, not moved, so it is still there when the view is
// shown again.
void ZelkVersionAndLogsView::reloadAll() {
    std::vector<ZelkReleaseLogRecord> releases;
    if (const auto& bundle = platform::services().bundle)
        releases = ZelkReleaseLogReader::loadBundled(appName_, *bundle);
    if (releases.empty())
        releases = fallbackReleases_;
    uiState_.releases = std::move(releases);
    refreshEntries();
}

void ZelkVersionAndLogsView::selectMinimumLevel(ZelkLogLevel level) {
    // Must be stored before the refresh, which reads the level from the state to filter the
    // entries.
    uiState_.selectedMinLevel = level;
    refreshEntries();
}

void ZelkVersionAndLogsView::refreshEntries() {
    auto read = logger_.readRecentEntries(listedEntries, uiState_.selectedMinLevel.get());
    // Both assignments can trigger showEntries(), so the list matches the read only after the
    // second one. A failed read stores an empty list, which keeps entries from an earlier read
    // from lingering in the state.
    uiState_.logUnreadable = !read.ok();
    uiState_.entries = read ? std::move(*read) : std::vector<ZelkLogEntry>();
}

void ZelkVersionAndLogsView::copyLog() {
    // Reads from the logger again with the filter in force but a limit of its own, so the copied
    // text need not match the rows on screen in number.
    const std::string text = logger_.exportPlainText(copiedEntries, uiState_.selectedMinLevel.get());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(text));
    uiState_.copiedToast = true;
}

// Returns false both when the user cancels and when writing fails, so the result alone does not
// tell the two apart.
bool ZelkVersionAndLogsView::exportLog() {
    const QString suggested = qs(ZelkAppLogger::baseName(appName_) + "-log.txt");
    const auto target = saveLocationChooser() ? saveLocationChooser()(this, suggested) : std::nullopt;
    // The view itself may have been destroyed while the dialog waited, and the chooser then
    // returns nothing. No member may be used between the chooser's return and this check.
    if (!target)
        return false;
    // Collected after the dialog closes, so entries logged while the user was choosing a place are
    // included.
    const std::string text = logger_.exportPlainText(copiedEntries, uiState_.selectedMinLevel.get());
    // The user chose where it goes; what is written there is theirs to read like any document.
    return zelk::files::writeAtomically(*target, text, zelk::files::sharedFileMode).ok();
}

void ZelkVersionAndLogsView::revealLogFolder() {
    logger_.revealInFinder();
}

void ZelkVersionAndLogsView::clearLog() {
    // Each attempt overwrites the flag, so a later success hides the message of an earlier
    // failure. The refresh follows in both cases, as a failed clearing may have removed part of
    // the log.
    uiState_.clearFailed = !logger_.tryClear().ok();
    refreshEntries();
}

// Loads on each show event and not in the constructor, so a view that is hidden and shown again
// picks up new log entries, and one that is never shown reads no log entries.
void ZelkVersionAndLogsView::showEvent(QShowEvent* event) {
    reloadAll();
    QWidget::showEvent(event);
}
