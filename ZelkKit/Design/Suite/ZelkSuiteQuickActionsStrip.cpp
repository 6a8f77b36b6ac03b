/*
 * Offers a row of chips that send commands to the other members of the suite. The strip's
 * constructor turns the current app, the installed members and the two optional status records
 * into a list of ChipSpec entries, and addChip makes one button from each. A click runs trigger,
 * which sends the command over the shared bus and then reports the outcome through the feedback
 * callback, if there is one. The list is built once, so the counts in the titles stay as they were
 * at construction. An empty list collapses the strip to zero height, and sizeHint and paintEvent
 * follow suit by testing chips_.
 */
#include "ZelkKit/Design/Suite/ZelkSuiteQuickActionsStrip.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "ZelkKit/Design/Suite/ZelkSuiteViewParts.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Suite/ZelkSuiteApp.hpp"
#include "ZelkKit/Suite/ZelkSuiteCommandBus.hpp"

namespace {

// Used by both sizeHint and paintEvent, like the paddings below. The two must use the same
// figures, or the title no longer fits the chip measured for it.
constexpr double kSymbolTextSpacing = 5;

double horizontalPadding(bool compact) { return compact ? 8 : 10; }
double verticalPadding(bool compact) { return compact ? 4 : 5; }

} // namespace

ZelkSuiteActionChip::ZelkSuiteActionChip(const QString& title, const QString& symbolName, ZelkColor tint,
                                         bool emphasized, bool compact, const QString& helpText, QWidget* parent)
    : QAbstractButton(parent), title_(title), symbolName_(symbolName), tint_(tint), emphasized_(emphasized), compact_(compact) {
    setAccessibleName(title);
    setToolTip(helpText);
    // A second copy of the name, readable from outside through the property. Painting uses
    // symbolName_, so changing the property does not change the picture.
    setProperty(ZelkSymbols::kNameProperty, symbolName);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions keeps the chip at its sizeHint, so a crowded row overflows into the
    // scroll area instead of squeezing titles.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An emphasized chip gets about twice the fill and border strength, and its content turns white to
// stand out against the stronger tint.
ZelkColor ZelkSuiteActionChip::fillColor() const { return tint_.withAlpha(emphasized_ ? 0.30 : 0.14); }
ZelkColor ZelkSuiteActionChip::borderColor() const { return tint_.withAlpha(emphasized_ ? 0.65 : 0.32); }
ZelkColor ZelkSuiteActionChip::contentColor() const { return emphasized_ ? ZelkColor::white() : tint_; }

QFont ZelkSuiteActionChip::titleFont() const { return zelkSystemFont(compact_ ? 10 : 11, QFont::DemiBold); }
double ZelkSuiteActionChip::symbolSize() const { return compact_ ? 9.5 : 10.5; }

// Adds up symbol, gap, title and padding, and rounds up so that no fraction of the title is lost.
// A compact chip with a title 40 wide and 12 high needs 9.5 + 5 + 40 + 16 = 70.5, so 71 wide, and
// 12 + 8 = 20 high.
QSize ZelkSuiteActionChip::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const double content = symbolSize() + kSymbolTextSpacing + metrics.horizontalAdvance(title_);
    const double high = std::max(symbolSize(), metrics.height());
    return QSize(static_cast<int>(std::ceil(content + 2 * horizontalPadding(compact_))),
                 static_cast<int>(std::ceil(high + 2 * verticalPadding(compact_))));
}

void ZelkSuiteActionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(zelkCapsule(box), fillColor().toQColor());
    painter.setPen(QPen(borderColor().toQColor(), 1));
    painter.drawPath(zelkCapsule(zelkStrokeBorderRect(box)));

    const QColor content = contentColor().toQColor();
    const double x = horizontalPadding(compact_);
    const double size = symbolSize();
    // Centred vertically: in a chip 22 high, a symbol of 10.5 starts at 5.75.
    ZelkSymbols::paint(painter, QRectF(x, (height() - size) / 2, size, size), symbolName_.toStdString(), content,
                       size);
    painter.setFont(titleFont());
    painter.setPen(content);
    // The text starts after padding, symbol and gap, at 10 + 10.5 + 5 = 25.5 in the regular size.
    // The box runs to the chip's right edge, right padding included, so small rounding differences
    // do not clip the title.
    const QRectF textRect(x + size + kSymbolTextSpacing, 0, width() - x - size - kSymbolTextSpacing, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title_);
}

// One chip before it becomes a widget. The entries are filled by position, so the field order must
// match the lists in the constructor. symbol is a bare pointer, which is fine for string literals:
// they outlive every copy of the entry.
struct ZelkSuiteQuickActionsStrip::ChipSpec {
    ZelkSuiteApp target;
    std::string enTitle, trTitle;
    const char* symbol;
    ZelkColor tint;
    bool emphasized;
    std::string enHelp, trHelp;
    ZelkSuiteCommandKind kind;
    bool bringToFront;
    std::string enToast, trToast;
};

// Works in two stages: first collect the entries, then build widgets only if there are any.
// vmSummary and killStatus are read here and not stored, so showing new counts takes a new strip.
ZelkSuiteQuickActionsStrip::ZelkSuiteQuickActionsStrip(ZelkSuiteApp currentApp,
                                                       std::optional<ZelkVirtualMemorySummary> vmSummary,
                                                       std::optional<ZelkKillLiveStatus> killStatus,
                                                       ZelkLanguage language, bool compact, Feedback onFeedback,
                                                       QWidget* parent)
    : QWidget(parent), currentApp_(currentApp), language_(language), compact_(compact),
      onFeedback_(std::move(onFeedback)) {
    using K = ZelkSuiteCommandKind;
    using A = ZelkSuiteApp;
    // Leaves out the app the strip is shown in, which would be sending commands to itself, and
    // members that are not installed.
    const auto shows = [currentApp](A app) { return app != currentApp && isInstalled(app); };
    std::vector<ChipSpec> specs;
    if (shows(A::zelkRAM)) {
        specs.push_back({A::zelkRAM, "Smart RAM Offload", "Akıllı RAM Aç", "bolt.fill", ZelkSuiteColors::violet, false,
                         "Trigger ZelkRAM smart memory offload in the background",
                         "Arka planda ZelkRAM akıllı bellek rahatlatmayı çalıştır", K::ramSmartOffload, false,
                         "Sent Smart RAM Offload to ZelkRAM", "ZelkRAM Akıllı RAM Açma tetiklendi"});
        // Offered only when there is something to thaw; a missing summary counts as nothing. With
        // three frozen apps the title reads "Thaw Apps (3)".
        if (vmSummary && vmSummary->frozenAppCount >= 1) {
            const std::string count = std::to_string(vmSummary->frozenAppCount);
            specs.push_back({A::zelkRAM, "Thaw Apps (" + count + ")", "Donukları Uyandır (" + count + ")",
                             "sun.max.fill", ZelkGlassTokens::warning, false, "Resume all apps frozen by ZelkRAM",
                             "ZelkRAM tarafından dondurulan tüm uygulamaları uyandır", K::ramThawAll, false,
                             "Sent Thaw All command to ZelkRAM", "ZelkRAM tüm donukları uyandırma komutu gönderildi"});
        }
        // The compact form drops the chips that open a full view. Those dropped, here and below,
        // are exactly the ones that ask for the target to be brought to the front.
        if (!compact)
            specs.push_back({A::zelkRAM, "Virtual Disk Lab", "Sanal Disk Lab", "externaldrive.badge.timemachine",
                             ZelkSuiteColors::violet, false, "Open ZelkRAM Virtual Disk & mmap Pool Lab",
                             "ZelkRAM Sanal Disk ve Bellek Havuzu Laboratuvarını aç", K::ramOpenDiskLab, true,
                             "Opening ZelkRAM Virtual Disk Lab", "ZelkRAM Sanal Disk Laboratuvarı açılıyor"});
    }
    if (shows(A::zelkKill)) {
        // Unlike the thaw chip, the kill chip is there even without a count. Two problem apps give
        // "Kill Frozen (2)" with emphasis; zero or no status gives the plain title without it. No
        // other chip is ever emphasized.
        const bool counted = killStatus && killStatus->problematicCount >= 1;
        const std::string suffix = counted ? " (" + std::to_string(killStatus->problematicCount) + ")" : "";
        specs.push_back({A::zelkKill, "Kill Frozen" + suffix, "Donmuşları Öldür" + suffix, "xmark.octagon.fill",
                         ZelkGlassTokens::danger, counted, "Terminate unresponsive or frozen apps via ZelkKill",
                         "Yanıt vermeyen/donmuş uygulamaları ZelkKill ile sonlandır", K::killAllFrozen, false,
                         "Sent Kill All Frozen command to ZelkKill",
                         "ZelkKill'e donmuş uygulamaları öldürme komutu gönderildi"});
        specs.push_back({A::zelkKill, "Target Window", "Pencere Hedefle", "scope", ZelkSuiteColors::rose, false,
                         "Activate ZelkKill crosshair to click-kill any frozen window",
                         "Herhangi bir donmuş pencereyi tıklayıp öldürmek için ZelkKill nişangahını aç",
                         K::killOpenCrosshair, false, "ZelkKill window targeter activated",
                         "ZelkKill pencere hedefleme nişangahı açıldı"});
        specs.push_back({A::zelkKill, "Quick Kill HUD", "Hızlı Öldür HUD", "bolt.circle.fill", ZelkSuiteColors::rose,
                         false, "Toggle ZelkKill floating Quick Kill HUD",
                         "ZelkKill yüzen Hızlı Öldürme panelini aç/kapat", K::killToggleQuickHUD, false,
                         "Toggled ZelkKill Quick HUD", "ZelkKill Hızlı Öldür HUD açıldı/kapatıldı"});
        if (!compact)
            specs.push_back({A::zelkKill, "24h Usage", "24s Analiz", "chart.bar.xaxis", ZelkSuiteColors::rose, false,
                             "Open ZelkKill 24h CPU / RAM / Disk analytics",
                             "ZelkKill 24 saatlik CPU / RAM / Disk analizini aç", K::killOpenAnalytics24h, true,
                             "Opening ZelkKill 24h Analytics", "ZelkKill 24 Saatlik Analiz açılıyor"});
    }
    // Neither status record plays a part here, so these chips depend only on the installed members
    // and the compact flag.
    if (shows(A::zelkPulse)) {
        specs.push_back({A::zelkPulse, "Pulse HUD", "Pulse HUD", "rectangle.inset.topright.filled",
                         ZelkSuiteColors::cyan, false, "Show or hide the ZelkPulse floating desktop telemetry HUD",
                         "ZelkPulse masaüstü yüzen sensör HUD'unu aç/kapat", K::pulseToggleHUD, false,
                         "Toggled ZelkPulse Floating HUD", "ZelkPulse Masaüstü HUD açıldı/kapatıldı"});
        if (!compact)
            specs.push_back({A::zelkPulse, "Thermals & Fan", "Sıcaklık & Fan", "thermometer.medium",
                             ZelkSuiteColors::cyan, false,
                             "Open ZelkPulse live thermal sensors, fan RPM & power view",
                             "ZelkPulse canlı sıcaklık sensörleri, fan RPM ve güç ekranını aç",
                             K::pulseOpenThermalsPower, true, "Opening ZelkPulse Thermals & Power",
                             "ZelkPulse Sıcaklık ve Fan ekranı açılıyor"});
    }

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The layout is already installed but stays empty. Returning here leaves chips_ empty, which
    // the other methods take as the sign to show nothing.
    if (specs.empty()) {
        // Nothing to offer: no bar, no title, no background.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(0);
        return;
    }

    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* stack = new QHBoxLayout(row);
    stack->setSpacing(compact ? 6 : 8);
    if (compact) {
        stack->setContentsMargins(2, 0, 2, 0);
    } else {
        stack->setContentsMargins(14, 7, 14, 7);
        title_ = new QWidget;
        auto* titleRow = new QHBoxLayout(title_);
        titleRow->setContentsMargins(0, 0, 2, 0);
        titleRow->setSpacing(5);
        auto* symbol = new ZelkSymbolView("square.grid.2x2.fill", ZelkGlassTokens::textMuted.toQColor(), 10);
        titleRow->addWidget(symbol, 0, Qt::AlignVCenter);
        titleRow->addWidget(zelkSuiteLabel(zelkText("Suite Actions", "Suite Hızlı İşlemler", std::nullopt, language),
                                           zelkSystemFont(10.5, QFont::Bold), ZelkGlassTokens::textMuted),
                            0, Qt::AlignVCenter);
        stack->addWidget(title_, 0, Qt::AlignVCenter);
    }
    // Needs the layout already set on row, because addChip reaches it through row->layout(). It
    // must also come before the height is taken from the row's size hint below.
    for (const ChipSpec& entry : specs) addChip(row, entry);
    // Takes up the spare width, so the chips stay packed to the left in a wide strip.
    stack->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Hides the bars without turning scrolling off: a row wider than the strip can still be moved,
    // for example with a horizontal wheel gesture.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row grow to the width of the viewport. It does not shrink below its minimum size,
    // and that is when scrolling begins.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(row);
    row->setAutoFillBackground(false); // the scroll area turns it on; the bar's own fill shows through
    // Without this the scroll area would choose its own height. The value is taken once, so a
    // taller chip added later would be cut off.
    scroll->setFixedHeight(row->sizeHint().height());
    scroll_ = scroll;
    outer->addWidget(scroll);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Title and help text are put into the strip's language here, while the toast texts travel
// untranslated in the entry until trigger picks one.
void ZelkSuiteQuickActionsStrip::addChip(QWidget* row, const ChipSpec& entry) {
    const auto text = [this](const std::string& en, const std::string& tr) {
        return QString::fromStdString(zelkText(en, tr, std::nullopt, language_));
    };
    auto* chip = new ZelkSuiteActionChip(text(entry.enTitle, entry.trTitle), QString::fromLatin1(entry.symbol),
                                         entry.tint, entry.emphasized, compact_, text(entry.enHelp, entry.trHelp));
    // The entry is captured by value because the constructor's list is gone by the time of a
    // click. With the strip as context object, the connection ends when the strip is destroyed.
    QObject::connect(chip, &QAbstractButton::clicked, this, [this, entry] {
        trigger(entry.kind, entry.target, entry.bringToFront, entry.enToast, entry.trToast);
    });
    row->layout()->addWidget(chip);
    // The cast relies on the constructor having given row a QHBoxLayout; with another layout type
    // it would be undefined behaviour.
    static_cast<QHBoxLayout*>(row->layout())->setAlignment(chip, Qt::AlignVCenter);
    chips_.push_back(chip);
}

// Sends first and reports second, so the command goes out even when no feedback callback was
// given. The callback gets exactly one message per click, already in the strip's language.
void ZelkSuiteQuickActionsStrip::trigger(ZelkSuiteCommandKind kind, ZelkSuiteApp target, bool bringToFront,
                                         const std::string& enToast, const std::string& trToast) {
    const bool sent =
        ZelkSuiteCommandBus::shared()->send(kind, currentApp_, target, std::nullopt, std::nullopt, std::nullopt,
                                            /*launchIfNeeded=*/true, bringToFront);
    if (!onFeedback_) return;
    if (sent) {
        onFeedback_(zelkText(enToast, trToast, std::nullopt, language_));
    } else {
        // Whatever went wrong, the user's remedy is the same: the member has to be there.
        const std::string raw(toRaw(target));
        onFeedback_(zelkText(raw + " is not installed", raw + " kurulu değil", std::nullopt, language_));
    }
}

// The explicit zero matches the fixed height of an empty strip. Otherwise the base class takes the
// hint from the layout.
QSize ZelkSuiteQuickActionsStrip::sizeHint() const {
    if (chips_.empty()) return {0, 0};
    return QWidget::sizeHint();
}

// Only the full form with chips has a background of its own; in the compact form whatever lies
// behind the strip shows through. The row and the viewport do not fill themselves, so this colour
// is visible between the chips.
void ZelkSuiteQuickActionsStrip::paintEvent(QPaintEvent*) {
    if (compact_ || chips_.empty()) return;
    QPainter painter(this);
    painter.fillRect(rect(), ZelkGlassTokens::surface1.toQColor());
}
