/*
 * Paints a capsule button from one memory summary and turns a click into the owner's action or a
 * launch of the RAM member. The constructor works out the title once. sizeHint and paintEvent then
 * share that string, the same font and the same spacing values, so the measured width fits what is
 * painted. Colour and symbol are derived from the stored summary each time they are asked for.
 * Nothing replaces that summary, so a changed memory state needs a new pill.
 */
#include "ZelkKit/Design/Suite/ZelkVirtualMemoryHeaderPill.hpp"

#include <cmath>

#include <QPainter>

#include "ZelkKit/Design/Suite/ZelkSuiteViewParts.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Suite/ZelkSuiteApp.hpp"

namespace {
// Shared by sizeHint and paintEvent, so a change here moves both. Everything but the text takes 9
// + 6 + 5 + 10 + 5 + 9 = 44 units of width.
constexpr double kPadX = 9, kPadY = 4, kSpacing = 5, kDot = 6, kSymbol = 10;
QFont titleFont() { return zelkMonospacedFont(11, QFont::DemiBold); }
} // namespace

ZelkVirtualMemoryHeaderPill::ZelkVirtualMemoryHeaderPill(ZelkVirtualMemorySummary summary, ZelkLanguage language,
                                                         std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), summary_(std::move(summary)), language_(language), onTap_(std::move(onTap)) {
    // Reads the member, because the parameter has already been moved from.
    title_ = QString::fromStdString(pillTitle(summary_, language_));
    // The title is painted by hand and never set as button text, so assistive tools need it given
    // here.
    setAccessibleName(title_);
    setToolTip(QString::fromStdString(zelkText("Virtual Memory active — click to open ZelkRAM",
                                               "Sanal Bellek aktif — ZelkRAM ile yönetmek için tıklayın",
                                               std::nullopt, language_)));
    setProperty(ZelkSymbols::kNameProperty, symbolName());
    setCursor(Qt::PointingHandCursor);
    // A layout may neither stretch nor squeeze the pill; it keeps the width that sizeHint measured
    // for the title.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { tapped(); });
}

ZelkColor ZelkVirtualMemoryHeaderPill::statusColor(const ZelkVirtualMemorySummary& summary) {
    if (summary.pressureLevel == "critical") return ZelkGlassTokens::danger;
    // Tested before the warning level, so warning pressure during an active expansion still gives
    // violet.
    if (summary.isZelkRAMVirtualExpansionActive()) return ZelkSuiteColors::violet;
    if (summary.pressureLevel == "warning") return ZelkGlassTokens::warning;
    return ZelkSuiteColors::cyan;
}

std::string ZelkVirtualMemoryHeaderPill::pillTitle(const ZelkVirtualMemorySummary& summary, ZelkLanguage language) {
    const std::string prefix = zelkText("VM", "Sanal Bellek", std::nullopt, language);
    const std::string badge = summary.compactBadgeText();
    // With an empty badge the English title is "VM ON"; a badge "X" gives "VM: X".
    return badge.empty() ? prefix + " ON" : prefix + ": " + badge;
}

QString ZelkVirtualMemoryHeaderPill::symbolName() const {
    return summary_.isZelkRAMVirtualExpansionActive() ? QStringLiteral("externaldrive.badge.timemachine")
                                                      : QStringLiteral("memorychip");
}

void ZelkVirtualMemoryHeaderPill::tapped() {
    if (onTap_) {
        onTap_();
        return;
    }
    (void)launch(ZelkSuiteApp::zelkRAM); // not installed: nothing happens, nothing to report
}

QSize ZelkVirtualMemoryHeaderPill::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const double content = kDot + kSpacing + kSymbol + kSpacing + metrics.horizontalAdvance(title_);
    // Rounded up so that a fractional text width is not cut. A title 60 wide gives 6 + 5 + 10 + 5
    // + 60 = 86, and 104 with both paddings.
    return QSize(static_cast<int>(std::ceil(content + 2 * kPadX)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * kPadY)));
}

void ZelkVirtualMemoryHeaderPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ZelkColor color = statusColor();
    const QRectF box(rect());
    painter.fillPath(zelkCapsule(box), color.withAlpha(0.2).toQColor());
    painter.setPen(QPen(color.withAlpha(0.45).toQColor(), 1));
    painter.drawPath(zelkCapsule(zelkStrokeBorderRect(box)));

    double x = kPadX;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color.toQColor());
    // kDot is a double, so the division keeps halves: a height of 21 puts the dot at 7.5.
    painter.drawEllipse(QRectF(x, (height() - kDot) / 2, kDot, kDot));
    x += kDot + kSpacing;
    ZelkSymbols::paint(painter, QRectF(x, (height() - kSymbol) / 2, kSymbol, kSymbol), symbolName().toStdString(),
                       color.toQColor(), kSymbol);
    x += kSymbol + kSpacing;
    painter.setFont(titleFont());
    painter.setPen(color.toQColor());
    // The extra 1 leaves the text a little slack. At a width of 104, x is 35 and the box is 104 -
    // 35 - 9 + 1 = 61 for a title 60 wide.
    painter.drawText(QRectF(x, 0, width() - x - kPadX + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title_);
}
