/*
 * Draws the contents of the overlay panels from values given at construction. The pill and the
 * badge are painted by hand: font metrics give the text heights, and the blocks are stacked from
 * these. Their outline() is both the painted background and the shape the panel's window can be
 * cut to, so the two agree. The curtain paints a veil; a blackout also lays out a symbol, a title
 * and a wake button as child widgets, and reports a wake through its callback.
 */
#include "ZelkDisplayApp/Views/DisplayOverlayViews.hpp"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace {

const QColor kNavy(13, 28, 56);

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Pixel sizes are whole numbers here, so a request for 11.5 becomes 12.
QFont monospaced(double pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

// Shared by pillHeight() and paintEvent(), whose sums must agree for the content to fit the pill.
constexpr double kPillPadH = 16, kPillPadV = 12, kBarHeight = 6, kStackSpacing = 8;

} // namespace

DisplayOSDPillView::DisplayOSDPillView(DisplayOSDMessage message, QColor accent, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), accent_(accent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Read from message_, as the constructor's argument has already been moved from.
    setProperty(ZelkSymbols::kNameProperty, QString::fromStdString(message_.symbolName));
}

// NaN counts as zero, and values outside 0 to 1 are clamped. On a track of 248, 0.5 gives 124,
// while 0.01 gives 6 instead of 2.48; 6 is also the bar's height, so the shortest fill is as wide
// as it is high. The outer min keeps the fill inside a track narrower than 6.
double DisplayOSDPillView::progressFillWidth(double trackWidth, double value) {
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    return std::min(trackWidth, std::max(6.0, trackWidth * v));
}

// Must add up the same blocks that paintEvent() draws. With line heights of 14 and 13 the head is
// 14 + 1 + 13 = 28, so the pill is 24 + 28 = 52 high, or 66 with the bar's 8 + 6.
int DisplayOSDPillView::pillHeight() const {
    const QFontMetrics name(zelkSystemFont(11.5, QFont::DemiBold));
    const QFontMetrics title(zelkSystemFont(10.5));
    const double head = std::max<double>(16, name.height() + 1 + title.height());
    return static_cast<int>(std::ceil(kPillPadV * 2 + head + (hasProgressBar() ? kStackSpacing + kBarHeight : 0)));
}

// A pill 66 high in the 86 high panel starts at y = 10.
QRectF DisplayOSDPillView::pillRect(QSizeF size) const {
    const double height = pillHeight();
    return QRectF(0, (size.height() - height) / 2.0, size.width(), height);
}

QPainterPath DisplayOSDPillView::outline(QSizeF size) const {
    return zelkContinuousRoundedRect(pillRect(size), 16);
}

void DisplayOSDPillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = pillRect(size());
    painter.fillPath(outline(size()), withAlpha(kNavy, 0.92));
    painter.setPen(QPen(ZelkGlassTokens::borderStrong.toQColor(), 1));
    painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(pill), 16));

    const QRectF content = pill.adjusted(kPillPadH, kPillPadV, -kPillPadH, -kPillPadV);
    const QFont nameFont = zelkSystemFont(11.5, QFont::DemiBold);
    const QFont titleFont = zelkSystemFont(10.5);
    const QFontMetricsF nameMetrics(nameFont), titleMetrics(titleFont);
    const double headHeight = std::max(16.0, nameMetrics.height() + 1 + titleMetrics.height());
    const QRectF head(content.left(), content.top(), content.width(), headHeight);

    ZelkSymbols::paint(painter, QRectF(head.left(), head.center().y() - 10, 20, 20), message_.symbolName, accent_,
                       16);
    double trailing = head.right();
    if (message_.badge) {
        const QFont badgeFont = monospaced(12, QFont::Bold);
        const QString badge = QString::fromStdString(*message_.badge);
        const double badgeWidth = QFontMetricsF(badgeFont).horizontalAdvance(badge);
        painter.setFont(badgeFont);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(head.right() - badgeWidth, head.top(), badgeWidth, head.height()),
                         Qt::AlignVCenter | Qt::AlignRight, badge);
        trailing -= badgeWidth + 8;
    }
    // Text starts after the 20 wide symbol box and a gap of 8, and ends 8 before a badge. In a 280
    // wide pill it runs from 44 to 264, a width of 220; a badge 30 wide leaves 182. A very wide
    // badge would make the width negative, so it stops at 0.
    const double textLeft = head.left() + 20 + 8;
    const double textWidth = std::max(0.0, trailing - textLeft);
    const double textTop = head.center().y() - (nameMetrics.height() + 1 + titleMetrics.height()) / 2;
    painter.setFont(nameFont);
    painter.setPen(ZelkGlassTokens::textPrimary.toQColor());
    painter.drawText(QRectF(textLeft, textTop, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(QString::fromStdString(message_.displayName), Qt::ElideRight, textWidth));
    painter.setFont(titleFont);
    painter.setPen(ZelkGlassTokens::textSecondary.toQColor());
    painter.drawText(QRectF(textLeft, textTop + nameMetrics.height() + 1, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(QString::fromStdString(message_.title), Qt::ElideRight, textWidth));

    // The same condition as hasProgressBar(), by which pillHeight() reserved the room below the
    // head.
    if (message_.value) {
        const QRectF track(content.left(), head.bottom() + kStackSpacing, content.width(), kBarHeight);
        painter.fillPath(zelkCapsule(track), QColor(255, 255, 255, 36));
        QRectF fill = track;
        fill.setWidth(progressFillWidth(track.width(), *message_.value));
        painter.fillPath(zelkCapsule(fill), accent_);
    }
}

DisplayIdentifyBadgeView::DisplayIdentifyBadgeView(int index, DisplayDescriptor display, QColor accent,
                                                   QWidget* parent)
    : QWidget(parent), index_(index), display_(std::move(display)), accent_(accent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QString DisplayIdentifyBadgeView::modeLine() const {
    if (!display_.currentMode) return {};
    return QString::fromStdString(display_.currentMode->resolutionLabel() + " · " +
                                  display_.currentMode->detailLabel());
}

// Depends on the size alone, so identify() can call it without keeping the badge.
QPainterPath DisplayIdentifyBadgeView::outline(QSizeF size) {
    return zelkContinuousRoundedRect(QRectF(QPointF(), size), 24);
}

void DisplayIdentifyBadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = rect();
    painter.fillPath(outline(card.size()), withAlpha(kNavy, 0.94));
    painter.setPen(QPen(withAlpha(accent_, 0.85), 2));
    painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(card, 2), 24));

    const QFont numberFont = zelkSystemFont(56, QFont::Black);
    const QFont nameFont = zelkSystemFont(14, QFont::Bold);
    const QFont modeFont = monospaced(11.5, QFont::Normal);
    const QFontMetricsF numberMetrics(numberFont), nameMetrics(nameFont), modeMetrics(modeFont);
    const QString mode = modeLine();
    // The total must match the steps of y below, or the block is not centred. With line heights of
    // 66, 17 and 14 it is 66 + 6 + 17 + 6 + 14 = 109, which starts at 20.5 in a card 150 high;
    // without a mode line it is 89 and starts at 30.5.
    double total = numberMetrics.height() + 6 + nameMetrics.height();
    if (!mode.isEmpty()) total += 6 + modeMetrics.height();
    double y = (card.height() - total) / 2;
    const double inner = card.width() - 24;

    painter.setFont(numberFont);
    painter.setPen(accent_);
    painter.drawText(QRectF(0, y, card.width(), numberMetrics.height()), Qt::AlignCenter, QString::number(index_));
    y += numberMetrics.height() + 6;
    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(12, y, inner, nameMetrics.height()), Qt::AlignCenter,
                     nameMetrics.elidedText(QString::fromStdString(display_.name), Qt::ElideRight, inner));
    if (!mode.isEmpty()) {
        y += nameMetrics.height() + 6;
        painter.setFont(modeFont);
        painter.setPen(ZelkGlassTokens::textSecondary.toQColor());
        painter.drawText(QRectF(12, y, inner, modeMetrics.height()), Qt::AlignCenter,
                         modeMetrics.elidedText(mode, Qt::ElideRight, inner));
    }
}

PrivacyCurtainContentView::PrivacyCurtainContentView(QString displayName, bool blackout, double opacity,
                                                     std::function<void()> onWake, QWidget* parent,
                                                     bool wakeKeyWorks)
    : QWidget(parent), blackout_(blackout), opacity_(opacity), onWake_(std::move(onWake)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A dimming veil stops here, so titleLabel() and wakeButton() return null for it.
    if (!blackout_) return;
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    // This stretch and the one at the end hold the group in the vertical middle.
    column->addStretch();
    auto* symbol = new ZelkSymbolView(QStringLiteral("eye.slash.fill"), QColor(255, 255, 255, 89), 38, this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    // Shown as is in every language.
    title_ = zelkPlainLabel(displayName + QStringLiteral(" — Privacy Blackout"), this);
    title_->setFont(zelkSystemFont(14, QFont::DemiBold));
    QPalette colors = title_->palette();
    colors.setColor(QPalette::WindowText, QColor(255, 255, 255, 107));
    title_->setPalette(colors);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    // Taken from the view model, so the prompt follows the combination defined there.
    const auto wakeKey =
        DisplayStudioViewModel::hotkeyCombination(DisplayStudioViewModel::GlobalHotkey::cinemaFocus);
    wakeButton_ = new ZelkStyledButton(
        wakeKeyWorks ? QStringLiteral("Click or Press %1 to Wake").arg(studio::keyText(wakeKey))
                     : QStringLiteral("Click to Wake"),
        ZelkGlassButtonStyle{false}, this);
    QObject::connect(wakeButton_, &QAbstractButton::clicked, this, [this] {
        if (onWake_) onWake_();
    });
    column->addWidget(wakeButton_, 0, Qt::AlignHCenter);
    column->addStretch();
}

// Clamping keeps the alpha within the range setAlphaF() accepts. A blackout is not forced opaque:
// it is as dark as the opacity it was given.
void PrivacyCurtainContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor veil(Qt::black);
    veil.setAlphaF(static_cast<float>(std::clamp(opacity_, 0.0, 1.0)));
    painter.fillRect(rect(), veil);
}

// Acts on release, so a press dragged off the curtain before letting go does not wake. A left
// click on the wake button is consumed by the button and goes through its own signal, so it does
// not call onWake_ a second time here.
void PrivacyCurtainContentView::mouseReleaseEvent(QMouseEvent* event) {
    if (blackout_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onWake_)
        onWake_();
}
