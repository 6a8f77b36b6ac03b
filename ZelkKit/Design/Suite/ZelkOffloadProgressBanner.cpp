/*
 * Builds and paints a banner for one offload record. The constructor does nearly all the work: it
 * picks a size table and an accent colour, fills the header row, then adds the bar, the detail
 * line and, in the full form, four step pills. A part the record does not call for is never
 * created, so its pointer stays null. The accent is worked out once and shared by the badge,
 * percentage, bar, current pill and background. Nothing here changes the labels afterwards;
 * paintEvent only draws the rounded background behind the child widgets.
 */
#include "ZelkKit/Design/Suite/ZelkOffloadProgressBanner.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZelkKit/Design/Suite/ZelkSuiteViewParts.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"

namespace {

// The two tables below fill these fields by position, so a new or moved field needs the same
// change in both rows.
struct Sizes {
    int rowSpacing, insetX, insetY;
    double cornerRadius, iconSize, badgeFont, titleFont, bytesFont, percentFont, cancelFont, barHeight,
        detailFont;
    int detailLines;
};
constexpr Sizes kFull{8, 14, 10, 11, 14, 9.5, 12.5, 10.5, 11.5, 10.5, 7, 10.5, 1};
// Smaller than the full form in every measure except the last: the detail text may take two lines
// here instead of one.
constexpr Sizes kCompact{6, 10, 8, 10, 12, 9, 11, 9.5, 10.5, 9.5, 5, 9.5, 2};

// A plain button showing one symbol.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, ZelkColor color, double size, QWidget* parent = nullptr)
        : QAbstractButton(parent), color_(color), size_(size) {
        // The name lives only in this property. paintEvent reads it back each time, so a changed
        // property shows at the next repaint.
        setProperty(ZelkSymbols::kNameProperty, symbol);
        setCursor(Qt::PointingHandCursor);
        // Leaves 3 units around the symbol on each side: size 9.5 rounds up to 10, which gives a
        // 16 x 16 button.
        setFixedSize(static_cast<int>(std::ceil(size_)) + 6, static_cast<int>(std::ceil(size_)) + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZelkSymbols::paint(painter, QRectF(rect()), property(ZelkSymbols::kNameProperty).toString().toStdString(),
                           color_.toQColor(), size_);
    }

private:
    ZelkColor color_;
    double size_;
};

} // namespace

// The order of the tests matters: a completed summary is green even if its last pressure was
// "critical". The strings must match exactly; any other value, the empty one included, gives
// violet.
ZelkColor ZelkOffloadProgressBanner::accentColor(const ZelkRAMOffloadLiveProgress& progress) {
    if (progress.isCompletedSummary) return ZelkGlassTokens::success;
    if (progress.livePressure == "critical") return ZelkGlassTokens::danger;
    if (progress.livePressure == "warning") return ZelkGlassTokens::warning;
    return ZelkSuiteColors::violet;
}

// Rounds to the nearest whole number, halves upwards: 0.125 gives 12.5 and shows 13, while 1.3 is
// first cut to 1 and shows 100.
std::int64_t ZelkOffloadProgressBanner::percentage(double fractionCompleted) {
    // The same clamped fraction as the bar, so the figure never disagrees with what is drawn.
    return static_cast<std::int64_t>(std::round(ZelkSuiteProgressBar::clampedFraction(fractionCompleted) * 100));
}

// The accent is computed from progress_, not from the parameter, which has been moved from by
// then. This relies on progress_ being declared before accent_ in the class.
ZelkOffloadProgressBanner::ZelkOffloadProgressBanner(ZelkRAMOffloadLiveProgress progress, ZelkLanguage language,
                                                     bool compact, std::function<void()> onCancel,
                                                     std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), language_(language), compact_(compact),
      accent_(accentColor(progress_)) {
    const Sizes& s = compact ? kCompact : kFull;
    const auto text = [language](const std::string& en, const std::string& tr) {
        return zelkText(en, tr, std::nullopt, language);
    };

    auto* column = new QVBoxLayout(this);
    column->setSpacing(s.rowSpacing);
    column->setContentsMargins(s.insetX, s.insetY, s.insetX, s.insetY);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // isRunning alone picks the icon. While running, spinner_ and statusIcon_ point to the same
    // widget; otherwise spinner_ stays null, which is what showsSpinner() tests.
    if (progress_.isRunning) {
        spinner_ = new ZelkSmallSpinner;
        statusIcon_ = spinner_;
    } else {
        statusIcon_ = new ZelkSymbolView("checkmark.seal.fill", ZelkGlassTokens::success.toQColor(),
                                         static_cast<int>(s.iconSize));
    }
    header->addWidget(statusIcon_, 0, Qt::AlignVCenter);

    const std::string steps = std::to_string(progress_.stepIndex) + "/" + std::to_string(progress_.totalSteps);
    const std::string badgeText =
        progress_.isCompletedSummary ? text("DONE", "TAMAMLANDI") : text("STEP " + steps, "ADIM " + steps);
    auto* badgeBox = new ZelkCapsuleBox(accent_.withAlpha(0.24));
    auto* badgeRow = new QHBoxLayout(badgeBox);
    badgeRow->setContentsMargins(6, 2, 6, 2);
    badge_ = zelkSuiteLabel(badgeText, zelkMonospacedFont(s.badgeFont, QFont::Bold), accent_);
    badgeRow->addWidget(badge_);
    header->addWidget(badgeBox, 0, Qt::AlignVCenter);

    title_ = new ZelkElidedLabel(QString::fromStdString(text(progress_.phaseTitleEN, progress_.phaseTitleTR)),
                                 Qt::ElideRight);
    title_->setFont(zelkSystemFont(s.titleFont, QFont::DemiBold));
    zelkSetLabelColor(title_, ZelkGlassTokens::textPrimary);
    // The explicit minimum lets the layout squeeze the title down to 20 before other parts suffer.
    // With the only stretch factor in the row, the title also takes up the spare width and pushes
    // the figures to the right.
    title_->setMinimumWidth(20);
    header->addWidget(title_, 1, Qt::AlignVCenter);
    header->addSpacing(4);

    // Without a target the text would end in a meaningless "/ 0", so the label is left out and
    // bytes_ stays null.
    if (progress_.isRunning && progress_.targetBytes > 0) {
        bytes_ = zelkSuiteLabel(ZelkByteFormatter::format(progress_.allocatedBytes) + " / " +
                                    ZelkByteFormatter::format(progress_.targetBytes),
                                zelkMonospacedFont(s.bytesFont, QFont::DemiBold), ZelkGlassTokens::textSecondary);
        header->addWidget(bytes_, 0, Qt::AlignVCenter);
    }
    percent_ = zelkSuiteLabel(std::to_string(percentage(progress_.fractionCompleted)) + "%",
                              zelkMonospacedFont(s.percentFont, QFont::Bold), accent_);
    header->addWidget(percent_, 0, Qt::AlignVCenter);

    // At most one of the two buttons exists, since one needs a running record and the other a
    // stopped one. An empty callback gets no button, because calling an empty std::function
    // throws.
    if (progress_.isRunning && onCancel) {
        auto* button = new ZelkStyledButton(QString::fromStdString(text("Cancel", "İptal")), ZelkGlassButtonStyle{false});
        button->setLabelFont(s.cancelFont, QFont::DemiBold);
        QObject::connect(button, &QAbstractButton::clicked, this, [onCancel] { onCancel(); });
        cancel_ = button;
        header->addWidget(button, 0, Qt::AlignVCenter);
    } else if (!progress_.isRunning && onDismiss) {
        dismiss_ = new SymbolButton("xmark", ZelkGlassTokens::textMuted, 9.5);
        QObject::connect(dismiss_, &QAbstractButton::clicked, this, [onDismiss] { onDismiss(); });
        header->addWidget(dismiss_, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    bar_ = new ZelkSuiteProgressBar(progress_.fractionCompleted,
                                    {s.barHeight, ZelkColor::white(0.1), accent_.withAlpha(0.75), accent_, 6});
    column->addWidget(bar_);

    const std::string detail = text(progress_.detailEN, progress_.detailTR);
    if (!detail.empty()) {
        // The wrapped label is capped at a whole number of lines: with a line spacing of 12 and
        // two lines it is at most 24 high, and longer text is cut off there. The one-line form
        // elides instead.
        if (s.detailLines > 1) {
            detail_ = zelkSuiteLabel(detail, zelkMonospacedFont(s.detailFont), ZelkGlassTokens::textSecondary);
            detail_->setWordWrap(true);
            detail_->setMaximumHeight(QFontMetrics(detail_->font()).lineSpacing() * s.detailLines);
        } else {
            detail_ = new ZelkElidedLabel(QString::fromStdString(detail), Qt::ElideRight);
            detail_->setFont(zelkMonospacedFont(s.detailFont));
            zelkSetLabelColor(detail_, ZelkGlassTokens::textSecondary);
        }
        column->addWidget(detail_);
    }

    // The numbers passed here are compared with stepIndex, so they count from 1. In the compact
    // form pills_ stays empty.
    if (!compact) {
        auto* grid = new ZelkAdaptiveGrid(135, 6, 6);
        grid->addItem(stepPill(1, "1. Measure RAM", "1. Bellek Ölçümü").view);
        grid->addItem(stepPill(2, "2. Freeze Idle Apps", "2. Pasifleri Dondur").view);
        grid->addItem(stepPill(3, "3. Swap Wave", "3. Swap Dalgası").view);
        grid->addItem(stepPill(4, "4. Release & Verify", "4. İade & Sonuç").view);
        column->addWidget(grid);
    }
}

// Derives a pill's state from the record. With stepIndex 3 in a running record, pills 1 and 2 are
// done, 3 is current and 4 is pending. If the record is neither running nor a completed summary,
// pill 3 is pending too.
ZelkOffloadProgressBanner::StepPill ZelkOffloadProgressBanner::stepPill(int index, const char* en, const char* tr) {
    const bool done = progress_.isCompletedSummary || index < progress_.stepIndex;
    const bool current = progress_.isRunning && index == progress_.stepIndex;
    StepPill pill{};
    double opacity = 0.06;
    QFont::Weight weight = QFont::DemiBold;
    if (done) {
        pill.state = StepState::done;
        pill.color = ZelkGlassTokens::success;
        pill.symbolName = "checkmark.circle.fill";
        // Both flags hold only for a completed summary that is still marked running; its current
        // step then keeps the done look with the stronger fill.
        opacity = current ? 0.22 : 0.14;
    } else if (current) {
        pill.state = StepState::current;
        pill.color = accent_;
        pill.symbolName = "bolt.circle.fill";
        opacity = 0.22;
    } else {
        pill.state = StepState::pending;
        pill.color = ZelkGlassTokens::textMuted;
        pill.symbolName = "circle";
        weight = QFont::Normal;
    }
    pill.view = new ZelkCapsuleBox(pill.color.withAlpha(opacity));
    auto* row = new QHBoxLayout(pill.view);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(4);
    // Equal stretches here and after the title keep symbol and text centred when the grid makes
    // the pill wider than its content.
    row->addStretch(1);
    row->addWidget(new ZelkSymbolView(pill.symbolName, pill.color.toQColor(), 10), 0, Qt::AlignVCenter);
    pill.title = zelkSuiteLabel(zelkText(en, tr, std::nullopt, language_), zelkSystemFont(9.5, weight), pill.color);
    row->addWidget(pill.title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Stores a copy of the record for stepPills(); the copy and the returned value point to the
    // same widgets.
    pills_.push_back(pill);
    return pill;
}

void ZelkOffloadProgressBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = compact_ ? kCompact.cornerRadius : kFull.cornerRadius;
    // The fill goes first so that the border, drawn with the same radius, stays visible on top of
    // it.
    painter.fillPath(zelkContinuousRoundedRect(QRectF(rect()), radius), accent_.withAlpha(0.12).toQColor());
    painter.setPen(QPen(accent_.withAlpha(0.4).toQColor(), 1));
    painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(QRectF(rect())), radius));
}
