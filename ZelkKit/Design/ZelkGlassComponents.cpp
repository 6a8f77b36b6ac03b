/*
 * Paints the glass-styled widgets: a gradient ground, a card, a button, a toast banner and a text
 * field. They share a pattern of filling a rounded shape and then stroking a one-pixel border over
 * it. The button derives its look afresh from its style, its pressed state and its overrides each
 * time it measures, hit-tests or paints, so these agree without a cached look. The toast breaks
 * its message with one helper both when it proposes a size and when it is given one, so the text
 * shown follows the width it really has.
 */
#include "ZelkKit/Design/ZelkGlassComponents.hpp"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace {

// The pen is centred on the path, so half of its one-pixel width falls on each side. That is why
// callers with rounded rectangles pass an adjusted rectangle and a corner radius 0.5 smaller than
// that of the fill.
void strokeBorder(QPainter& painter, const QPainterPath& path, const ZelkColor& color) {
    QPen pen(color.toQColor(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The title as shown: "&&" becomes "&", a single "&" (a mnemonic marker) disappears.
QString withoutMnemonics(const QString& title) {
    QString shown;
    shown.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == QLatin1Char('&')) {
            if (i + 1 < title.size() && title[i + 1] == QLatin1Char('&')) {
                shown.append(QLatin1Char('&'));
                // Steps over the second "&" of the pair, so it is not taken for a marker of its
                // own: "Save && E&xit" becomes "Save & Exit".
                ++i;
            }
            continue;
        }
        shown.append(title[i]);
    }
    return shown;
}

constexpr int kSymbolSpacing = 6;

// A message as a toast shows it when its text may be `textWidth` wide: on one line, or on two
// with the second ending in "…" when the rest does not fit on it (`cut`).
struct ToastLines {
    QStringList lines;
    bool cut = false;
};

ToastLines toastLines(const QString& message, const QFont& font, double textWidth) {
    // Line breaks in a message would make more lines than the banner has: they read as blanks.
    QString text = message;
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    text = text.trimmed();
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= textWidth)
        return {{text}};
    QTextLayout layout(text, font);
    QTextOption option;
    // Prefers to break between words, but splits a word longer than the line rather than letting
    // it run past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(textWidth);
    // The text length is only meaningful once the line has been given its width, as that is what
    // decides where it breaks. Everything from this index on goes to the second line.
    const int firstEnd = first.textStart() + first.textLength();
    layout.endLayout();
    const QString rest = text.mid(firstEnd).trimmed();
    // The layout can fit the whole text on the line although the metrics measured it as slightly
    // too wide; it then stays a single line.
    if (rest.isEmpty())
        return {{text}};
    const QString second = metrics.elidedText(rest, Qt::ElideRight, textWidth);
    // Eliding returns the text unchanged when it fits, so a difference means that something was
    // cut.
    return {{text.left(firstEnd).trimmed(), second}, second != rest};
}

} // namespace

// --- Ground ----------------------------------------------------------------------------------

ZelkGroundBackground::ZelkGroundBackground(ZelkProductPalette palette, QWidget* parent)
    : QWidget(parent), palette_(palette) {
    // Tells Qt not to clear the background before painting. This holds only as long as paintEvent
    // covers the whole rectangle with opaque colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZelkGroundBackground::setPalette(ZelkProductPalette palette) {
    palette_ = palette;
    update();
}

void ZelkGroundBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = rect();
    // The gradient runs from the leading top corner to the opposite bottom corner, and the glow
    // sits in the leading one, so both are mirrored in right-to-left layouts.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QPointF leadingTop = rightToLeft ? area.topRight() : area.topLeft();
    const QPointF trailingBottom = rightToLeft ? area.bottomLeft() : area.bottomRight();

    const auto stops = groundStops(palette_);
    QLinearGradient ground(leadingTop, trailingBottom);
    ground.setColorAt(0, stops.topLeft.toQColor());
    ground.setColorAt(0.5, stops.middle.toQColor());
    ground.setColorAt(1, stops.bottomRight.toQColor());
    painter.fillRect(area, ground);

    constexpr double glowRadius = 520;
    // The focal radius of 20 keeps the glow at full strength near the corner before it starts to
    // fade.
    QRadialGradient glow(leadingTop, glowRadius, leadingTop, 20);
    glow.setColorAt(0, ZelkColor::white(0.09).toQColor());
    glow.setColorAt(1, ZelkColor::white(0).toQColor());
    // Past its radius the glow is fully transparent: only the square around its circle is filled.
    const QRectF glowBox(leadingTop - QPointF(glowRadius, glowRadius), QSizeF(2 * glowRadius, 2 * glowRadius));
    // The glow is centred on a corner, so only a quarter of its box lies inside the widget: at
    // most 520x520, however large the window is.
    painter.fillRect(area.intersected(glowBox), glow);
}

// --- Card ------------------------------------------------------------------------------------

ZelkGlassCard::ZelkGlassCard(double padding, double cornerRadius, QWidget* content, QWidget* parent)
    : QWidget(parent), padding_(padding), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    // Layout margins are whole pixels and must not be negative, so 12.5 becomes 13 and a negative
    // padding becomes 0.
    const int margin = static_cast<int>(std::lround(std::max(0.0, padding)));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    if (content)
        setContent(content);
}

void ZelkGlassCard::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        // Deleted only when control returns to the event loop, so the old content may itself be
        // what triggered the replacement. Passing null leaves the card empty.
        content_->deleteLater();
    }
    content_ = content;
    if (content_)
        layout()->addWidget(content_);
}

void ZelkGlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(zelkContinuousRoundedRect(rect(), cornerRadius_), ZelkGlassTokens::surface1.toQColor());
    strokeBorder(painter,
                 zelkContinuousRoundedRect(zelkStrokeBorderRect(rect()), std::max(0.0, cornerRadius_ - 0.5)),
                 ZelkGlassTokens::borderSubtle);
}

// --- Button styles ---------------------------------------------------------------------------

ZelkButtonAppearance ZelkPrimaryButtonStyle::appearance(bool isPressed) const {
    ZelkButtonAppearance look;
    look.fontPixelSize = 13;
    look.fontWeight = QFont::DemiBold;
    look.labelColor = ZelkColor::black(0.9);
    look.horizontalPadding = 14;
    look.verticalPadding = 7;
    look.cornerRadius = 9;
    // Only the fill and the scale depend on the press. Font and padding do not, so the size hint
    // stays the same while the button is held down.
    look.fill = ZelkColor::white(isPressed ? 0.82 : 0.96);
    look.scale = isPressed ? 0.98 : 1.0;
    look.animatesPress = true;
    return look;
}

ZelkButtonAppearance ZelkGlassButtonStyle::appearance(bool isPressed) const {
    ZelkButtonAppearance look;
    look.fontPixelSize = 12.5;
    look.fontWeight = QFont::Medium;
    look.labelColor = ZelkGlassTokens::textPrimary;
    look.horizontalPadding = 11;
    look.verticalPadding = 6;
    look.cornerRadius = 8;
    look.fill = isActive ? ZelkGlassTokens::surface3 : ZelkGlassTokens::surface2;
    look.border = isActive ? ZelkGlassTokens::borderStrong : ZelkGlassTokens::borderSubtle;
    // A press only dims the whole button. The active state is shown separately, through a stronger
    // fill and border, so the two can combine.
    look.opacity = isPressed ? 0.78 : 1.0;
    return look;
}

// The style argument only selects this constructor; currentAppearance() builds a fresh primary
// style whenever it needs one.
ZelkStyledButton::ZelkStyledButton(const QString& title, ZelkPrimaryButtonStyle, QWidget* parent)
    : QAbstractButton(parent), primary_(true) {
    setText(title);
    setUp();
}

ZelkStyledButton::ZelkStyledButton(const QString& title, ZelkGlassButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), primary_(false), glass_(style) {
    setText(title);
    setUp();
}

ZelkStyledButton::~ZelkStyledButton() = default;

void ZelkStyledButton::setUp() {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    scaleAnimation_ = new QVariantAnimation(this);
    scaleAnimation_->setDuration(120);
    scaleAnimation_->setEasingCurve(QEasingCurve::OutQuad);
    // scale_ is what paintEvent uses. The animation only feeds it, so a button that is not
    // animating keeps the last value.
    QObject::connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scale_ = value.toDouble();
        update();
    });
    // Qt updates isDown() before it emits either signal, so pressedChanged() already reads the new
    // state.
    QObject::connect(this, &QAbstractButton::pressed, this, [this] { pressedChanged(); });
    QObject::connect(this, &QAbstractButton::released, this, [this] { pressedChanged(); });
}

void ZelkStyledButton::pressedChanged() {
    const auto look = currentAppearance();
    if (look.animatesPress) {
        scaleAnimation_->stop();
        // Starts from the scale currently shown, not from the end of the previous run. A quick
        // click released at 0.99 grows from 0.99 back to 1.0 without a jump.
        scaleAnimation_->setStartValue(scale_);
        scaleAnimation_->setEndValue(look.scale);
        scaleAnimation_->start();
    } else {
        scale_ = look.scale;
    }
    // Needed even when animating: fill and opacity change at once, while the animation covers only
    // the scale.
    update();
}

void ZelkStyledButton::setActive(bool active) {
    // Only the glass style reads this flag; a primary button looks the same either way.
    glass_.isActive = active;
    update();
}

void ZelkStyledButton::setSymbolName(const QString& symbolName) {
    // The name is kept as a dynamic property on the widget, not in a field, and symbolName() reads
    // it back from there. The geometry update is needed because a symbol widens the size hint.
    setProperty(ZelkSymbols::kNameProperty, symbolName);
    updateGeometry();
    update();
}

QString ZelkStyledButton::symbolName() const {
    return property(ZelkSymbols::kNameProperty).toString();
}

void ZelkStyledButton::setLabelFont(double pixelSize, QFont::Weight weight) {
    labelFont_ = std::make_pair(pixelSize, weight);
    updateGeometry();
    update();
}

void ZelkStyledButton::setPadding(double horizontal, double vertical) {
    padding_ = std::make_pair(horizontal, vertical);
    updateGeometry();
    update();
}

ZelkButtonAppearance ZelkStyledButton::currentAppearance() const {
    auto look = primary_ ? ZelkPrimaryButtonStyle{}.appearance(isDown()) : glass_.appearance(isDown());
    // Overrides go on last, so they win over either style in both the pressed and the released
    // state.
    if (labelFont_) {
        look.fontPixelSize = labelFont_->first;
        look.fontWeight = labelFont_->second;
    }
    if (padding_) {
        look.horizontalPadding = padding_->first;
        look.verticalPadding = padding_->second;
    }
    return look;
}

QSize ZelkStyledButton::sizeHint() const {
    const auto look = currentAppearance();
    const QFontMetricsF metrics(zelkSystemFont(look.fontPixelSize, look.fontWeight));
    // Measured without the mnemonic markers, as painted. For a glass button with a symbol, a title
    // 40 wide and a font 16 high, the width is 40 + 16 + 6 + 2 * 11 = 84 and the height 16 + 2 * 6
    // = 28.
    double width = metrics.horizontalAdvance(withoutMnemonics(text()));
    if (!symbolName().isEmpty())
        width += metrics.height() + kSymbolSpacing;
    return QSize(static_cast<int>(std::ceil(width + 2 * look.horizontalPadding)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * look.verticalPadding)));
}

QSize ZelkStyledButton::minimumSizeHint() const {
    const auto look = currentAppearance();
    const QFontMetricsF metrics(zelkSystemFont(look.fontPixelSize, look.fontWeight));
    return QSize(static_cast<int>(std::ceil(2 * look.horizontalPadding + metrics.height())),
                 static_cast<int>(std::ceil(metrics.height() + 2 * look.verticalPadding)));
}

bool ZelkStyledButton::hitButton(const QPoint& pos) const {
    // Clicks in the cut-off corners miss the button. The shape tested is the unscaled one, so the
    // target does not shrink with the press animation.
    return zelkContinuousRoundedRect(rect(), currentAppearance().cornerRadius).contains(QPointF(pos));
}

void ZelkStyledButton::paintEvent(QPaintEvent*) {
    const auto look = currentAppearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(look.opacity);
    const QPointF centre = QRectF(rect()).center();
    // Scaling about the centre makes the button shrink evenly: 100 wide at 0.98 leaves one pixel
    // free on each side.
    painter.translate(centre);
    painter.scale(scale_, scale_);
    painter.translate(-centre);

    const QRectF area = rect();
    painter.fillPath(zelkContinuousRoundedRect(area, look.cornerRadius), look.fill.toQColor());
    if (look.border)
        strokeBorder(painter, zelkContinuousRoundedRect(zelkStrokeBorderRect(area), look.cornerRadius - 0.5),
                     *look.border);

    const auto title = titleLayout(look);
    if (!symbolName().isEmpty())
        ZelkSymbols::paint(painter, title.symbol, symbolName().toStdString(), look.labelColor.toQColor(),
                           look.fontPixelSize);
    painter.setFont(zelkSystemFont(look.fontPixelSize, look.fontWeight));
    painter.setPen(look.labelColor.toQColor());
    painter.drawText(title.text, Qt::AlignLeft | Qt::AlignVCenter, title.shown);
}

ZelkStyledButton::TitleLayout ZelkStyledButton::titleLayout(const ZelkButtonAppearance& look) const {
    const QFontMetricsF metrics(zelkSystemFont(look.fontPixelSize, look.fontWeight));
    const QRectF content = QRectF(rect()).adjusted(look.horizontalPadding, look.verticalPadding,
                                                   -look.horizontalPadding, -look.verticalPadding);
    const QString whole = withoutMnemonics(text());
    const bool hasSymbol = !symbolName().isEmpty();
    const double symbolSide = metrics.height();
    const double wanted = metrics.horizontalAdvance(whole) + (hasSymbol ? symbolSide + kSymbolSpacing : 0);
    // Centres symbol and title as one group. In a content width of 100, a title 60 wide and a
    // 16-pixel symbol want 82, so the group starts 9 in and the text 31 in. When the group is too
    // wide it starts at the left edge instead and the title is elided to the room left.
    double x = content.left() + std::max(0.0, (content.width() - wanted) / 2);
    TitleLayout title;
    if (hasSymbol) {
        title.symbol = QRectF(x, content.center().y() - symbolSide / 2, symbolSide, symbolSide);
        x += symbolSide + kSymbolSpacing;
    }
    const double room = std::max(0.0, content.right() - x);
    title.text = QRectF(x, content.top(), room, content.height());
    title.shown = metrics.elidedText(whole, Qt::ElideRight, room);
    return title;
}

QString ZelkStyledButton::shownTitle() const {
    return titleLayout(currentAppearance()).shown;
}

// --- Toast -----------------------------------------------------------------------------------

ZelkToastBanner::ZelkToastBanner(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent), message_(message), isError_(isError) {
    setAttribute(Qt::WA_TranslucentBackground);
    const QFont font = zelkFont(ZelkTextStyle::callout, QFont::Medium);
    const ZelkColor symbolColor = isError ? ZelkGlassTokens::warning : ZelkGlassTokens::success;
    symbol_ = new ZelkSymbolView(isError ? QStringLiteral("exclamationmark.triangle.fill")
                                         : QStringLiteral("checkmark.circle.fill"),
                                 symbolColor.toQColor(), QFontMetrics(font).height(), this);
    label_ = zelkPlainLabel(message, this);
    label_->setFont(font);
    QPalette textPalette = label_->palette();
    textPalette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(textPalette);

    // The effect renders the banner with its children, so the shadow follows the painted capsule
    // and not the widget's rectangle. The widget takes ownership of it.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(ZelkColor::black(0.35).toQColor());
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
}

int ZelkToastBanner::textWidthAt(int bannerWidth) const {
    // The reverse of the width sum in sizeFor(); keep the two in step. The result can be zero or
    // negative for a narrow banner, so callers put a lower bound on it.
    return bannerWidth - kPadding.left() - kPadding.right() - symbol_->sizeHint().width() - kSpacing;
}

QSize ZelkToastBanner::sizeFor(const QStringList& lines) const {
    const QFontMetricsF metrics(label_->font());
    double textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const QSize symbol = symbol_->sizeHint();
    // Line spacing includes the leading, which is not needed below the last line: two lines of
    // height 16 with leading 2 take 2 * 18 - 2 = 34.
    const double textHeight = lines.size() * metrics.lineSpacing() - metrics.leading();
    return {kPadding.left() + symbol.width() + kSpacing + static_cast<int>(std::ceil(textWidth)) +
                kPadding.right(),
            kPadding.top() + std::max(symbol.height(), static_cast<int>(std::ceil(textHeight))) +
                kPadding.bottom()};
}

QSize ZelkToastBanner::sizeHint() const {
    int widest = kMaximumWidth;
    if (parentWidget())
        widest = std::min(widest, parentWidget()->width() - 2 * kSideMargin);
    // A parent too narrow for any text still gets a banner with room for a few characters.
    const int room = std::max(textWidthAt(widest), 4 * label_->fontMetrics().averageCharWidth());
    // The size comes from the lines as broken, not from the room offered, so a short message gets
    // a narrow banner. Rounding the text width up leaves resizeEvent() at least as much room as
    // the widest line needs.
    return sizeFor(toastLines(message_, label_->font(), room).lines);
}

void ZelkToastBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The lines are broken again for the width actually given, which may differ from the hint. The
    // bound keeps the line width positive.
    const int room = std::max(1, textWidthAt(width()));
    const auto shown = toastLines(message_, label_->font(), room);
    label_->setText(shown.lines.join(QLatin1Char('\n')));
    // The full message is offered as a tooltip only while part of it is cut; a later, wider size
    // clears it again.
    setToolTip(shown.cut ? zelkPlainToolTip(message_) : QString());
    const QSize symbol = symbol_->sizeHint();
    const QRect content = rect().marginsRemoved(kPadding);
    symbol_->setGeometry(
        QStyle::alignedRect(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, symbol, content));
    const int textLeft = symbol.width() + kSpacing;
    // The text takes everything beside the symbol. Both rectangles go through QStyle's direction
    // helpers, so in right-to-left layouts symbol and text swap sides together.
    label_->setGeometry(QStyle::visualRect(layoutDirection(), content, content.adjusted(textLeft, 0, 0, 0)));
}

void ZelkToastBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(zelkCapsule(rect()), ZelkColor::black(0.84).toQColor());
    strokeBorder(painter, zelkCapsule(zelkStrokeBorderRect(rect())), ZelkGlassTokens::borderSubtle);
}

// --- Input field -----------------------------------------------------------------------------

ZelkGlassInputField::ZelkGlassInputField(double cornerRadius, double horizontalPadding,
                                         double verticalPadding, QWidget* parent)
    : QLineEdit(parent), cornerRadius_(cornerRadius), verticalPadding_(verticalPadding) {
    setFrame(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(zelkSystemFont(12.5));
    QPalette colors = palette();
    // The base class would otherwise fill its background over the rounded surface that paintEvent
    // draws first.
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, ZelkGlassTokens::textPrimary.toQColor());
    colors.setColor(QPalette::PlaceholderText, ZelkGlassTokens::textMuted.toQColor());
    setPalette(colors);
    const int h = static_cast<int>(std::lround(horizontalPadding));
    const int v = static_cast<int>(std::lround(verticalPadding));
    setTextMargins(h, v, h, v);
}

QSize ZelkGlassInputField::sizeHint() const {
    const QSize base = QLineEdit::sizeHint();
    // Uses the unrounded padding and rounds the sum up: a font 16 high with padding 6.25 gives
    // 28.5, so 29. The base height still wins when it is larger.
    const int height = static_cast<int>(std::ceil(fontMetrics().height() + 2 * verticalPadding_));
    return {base.width(), std::max(base.height(), height)};
}

void ZelkGlassInputField::paintEvent(QPaintEvent* event) {
    {
        // The inner scope ends this painter before the base class opens its own, since a widget
        // can have only one active painter at a time. The base then draws text, selection and
        // cursor on top of the surface.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(zelkContinuousRoundedRect(rect(), cornerRadius_),
                         ZelkGlassTokens::surface2.toQColor());
        strokeBorder(painter, zelkContinuousRoundedRect(zelkStrokeBorderRect(rect()), cornerRadius_ - 0.5),
                     ZelkGlassTokens::borderSubtle);
    }
    QLineEdit::paintEvent(event);
}
