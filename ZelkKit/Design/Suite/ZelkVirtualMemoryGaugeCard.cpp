/*
 * Builds a card from one virtual memory record: a header with badges and command buttons, two
 * gauges and four figure tiles. The constructor stores the record first, since the header helpers
 * read it through the member, then fills a column from top to bottom and wraps it in a glass card.
 * One status colour, derived from the record, tints the header and the virtual memory gauge. The
 * helpers also note the labels, bars and buttons they create in members, while the widgets
 * themselves go into the layouts. A click sends its command over the shared bus and may pass a
 * confirmation to the host.
 */
#include "ZelkKit/Design/Suite/ZelkVirtualMemoryGaugeCard.hpp"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ZelkKit/Design/Suite/ZelkSuiteViewParts.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Suite/ZelkSuiteCommandBus.hpp"
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"

namespace {

std::string F(std::int64_t bytes) { return ZelkByteFormatter::format(bytes); }

// An empty list gives an empty string, which statPill takes as a sign to leave out the detail
// line.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Halves round away from zero, so 62.5 becomes 63.
long long roundedPercent(double percent) { return static_cast<long long>(std::round(percent)); }

// The badges beside the buttons while both fit on one line, else the buttons under the badges.
class FittingHeader : public QWidget {
public:
    // The buttons may be null, and then the badges get the whole width; the badges must exist.
    // Both become children of the header, which positions them itself without a layout.
    FittingHeader(QWidget* badges, QWidget* buttons) : badges_(badges), buttons_(buttons) {
        badges_->setParent(this);
        if (buttons_) buttons_->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Compares the badges' preferred width, not their wrapped one. Badges of 300 and buttons of
    // 200 need 508 with the gap, so they share a line at 508 and stack at 507.
    bool stacked(int width) const {
        if (!buttons_) return false;
        return idealBadgesWidth() + kGap + buttons_->sizeHint().width() > width;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The badges need a layout that can tell its height for a width, because a plain QWidget
        // answers -1 here.
        const int badges = badges_->heightForWidth(badgeWidth(width));
        if (!buttons_) return badges;
        const int buttons = buttons_->sizeHint().height();
        return stacked(width) ? badges + kStackSpacing + buttons : std::max(badges, buttons);
    }
    QSize sizeHint() const override {
        // This is exactly the width at which stacked() is still false, so the preferred size is
        // the one-line arrangement.
        const int w = idealBadgesWidth() + (buttons_ ? kGap + buttons_->sizeHint().width() : 0);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {100, heightForWidth(100)}; }

protected:
    // Repeats the decisions of heightForWidth() with the same helpers. If the two disagreed, the
    // lower part of the header would be cut off or leave a gap.
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        const int bw = badgeWidth(w);
        const int badgesHigh = badges_->heightForWidth(bw);
        if (!buttons_) {
            badges_->setGeometry(0, 0, bw, badgesHigh);
            return;
        }
        const QSize buttons = buttons_->sizeHint();
        if (stacked(w)) {
            badges_->setGeometry(0, 0, bw, badgesHigh);
            // Stacked buttons start at the left edge and are narrowed to the header when they
            // would be wider than it.
            buttons_->setGeometry(0, badgesHigh + kStackSpacing, std::min(buttons.width(), w), buttons.height());
        } else {
            const int high = std::max(badgesHigh, buttons.height());
            // On a shared line the lower of the two parts is centred against the taller one.
            badges_->setGeometry(0, (high - badgesHigh) / 2, bw, badgesHigh);
            buttons_->setGeometry(w - buttons.width(), (high - buttons.height()) / 2, buttons.width(),
                                  buttons.height());
        }
    }

private:
    static constexpr int kGap = 8;
    static constexpr int kStackSpacing = 8;
    int idealBadgesWidth() const { return badges_->sizeHint().width(); }
    // The badges get the full width when they stand alone or above the buttons, otherwise what the
    // buttons and the gap leave over.
    int badgeWidth(int width) const {
        if (!buttons_ || stacked(width)) return width;
        return width - kGap - buttons_->sizeHint().width();
    }

    QWidget* badges_;
    QWidget* buttons_;
};

} // namespace

// The order of the tests is the priority: critical pressure hides an active expansion, which in
// turn hides swap use. A single byte of swap is enough to leave the success colour.
ZelkColor ZelkVirtualMemoryGaugeCard::statusColor(const ZelkVirtualMemorySummary& summary) {
    if (summary.pressureLevel == "critical") return ZelkGlassTokens::danger;
    if (summary.isZelkRAMVirtualExpansionActive()) return ZelkSuiteColors::violet;
    if (summary.swapUsedBytes >= 1) return ZelkSuiteColors::cyan;
    return ZelkGlassTokens::success;
}

long long ZelkVirtualMemoryGaugeCard::swapPercent(const ZelkVirtualMemorySummary& summary) {
    const double ratio =
        static_cast<double>(summary.swapUsedBytes) / static_cast<double>(summary.swapTotalBytes) * 100.0;
    // With a total of 0, nothing used gives NaN and so 0, while any positive use gives infinity,
    // which the cap below turns into 100. NaN must be caught before the cast, as converting it to
    // an integer is undefined.
    if (std::isnan(ratio) || ratio < 0) return 0;
    return roundedPercent(std::min(ratio, 100.0));
}

std::string ZelkVirtualMemoryGaugeCard::text(const std::string& en, const std::string& tr) const {
    return zelkText(en, tr, std::nullopt, language_);
}

ZelkVirtualMemoryGaugeCard::ZelkVirtualMemoryGaugeCard(ZelkVirtualMemorySummary summary, ZelkLanguage language,
                                                       ZelkColor accentColor, ZelkSuiteApp sourceApp,
                                                       std::function<void(const std::string&)> onFeedback,
                                                       QWidget* parent)
    : QWidget(parent), summary_(std::move(summary)), language_(language), accentColor_(accentColor),
      sourceApp_(sourceApp), onFeedback_(std::move(onFeedback)) {
    // Refers to the member, because the constructor's parameter has already been moved from.
    const ZelkVirtualMemorySummary& s = summary_;
    const ZelkColor status = statusColor(s);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The two helpers may run in either order, since C++ does not fix it for arguments; they fill
    // different members, so the result is the same.
    header_ = new FittingHeader(headerTitleBadges(s.isAnyVirtualMemoryActive(), status), headerActionButtons());
    column->addWidget(header_);

    // With these figures the gauges stand side by side from a width of 534 and one above the other
    // below it.
    auto* gaugeGrid = new ZelkAdaptiveGrid(260, 14, 10);
    gaugeGrid->addItem(gaugeBar(text("Physical RAM", "Fiziksel RAM"),
                                F(s.physicalUsedBytes) + " / " + F(s.physicalTotalBytes) + " (" +
                                    std::to_string(roundedPercent(s.physicalUsedPercent())) + "%)",
                                s.physicalUsedPercent() / 100, accentColor_));
    const std::string virtualValue =
        s.totalVirtualAllocatedBytes() < 1
            ? text("0 B (Standby)", "0 B (Boşta)")
            : F(s.totalVirtualUsedBytes()) + " / " + F(s.totalVirtualAllocatedBytes()) + " (" +
                  std::to_string(roundedPercent(s.virtualUsedPercent())) + "%)";
    // The record gives percentages from 0 to 100 while the bar takes a fraction, hence the
    // division.
    gaugeGrid->addItem(gaugeBar(text("Virtual RAM Area (Swap + ZelkRAM)", "Sanal RAM Alanı (Swap + ZelkRAM)"),
                                virtualValue, s.virtualUsedPercent() / 100, status));
    column->addWidget(gaugeGrid);

    auto* tileGrid = new ZelkAdaptiveGrid(155, 8, 8);
    // The swap label is the system's own term and stays untranslated.
    const std::string swapLabel =
        s.swapFileCount < 1 ? "Swap" : "Swap (" + std::to_string(s.swapFileCount) + ")";
    // Without any swap space the detail stays empty and the tile has no third line, so no
    // percentage of a zero total is shown.
    const std::string swapDetail = s.swapTotalBytes < 1 ? std::string()
                                                        : std::to_string(swapPercent(s)) + "% \u2022 " +
                                                              (s.swapEncrypted ? "AES-XTS" : "Plain");
    // The tint follows the bytes in use, so swap space that exists but is empty keeps the
    // secondary colour.
    tileGrid->addItem(statPill(swapLabel, F(s.swapUsedBytes) + " / " + F(s.swapTotalBytes), swapDetail,
                               s.swapUsedBytes >= 1 ? ZelkSuiteColors::cyan : ZelkGlassTokens::textSecondary));
    // The pool count alone decides between "Off" and the figures, which are actual bytes on disk
    // against virtual size.
    tileGrid->addItem(statPill(text("mmap Disk Pools", "Disk Bellek Havuzu"),
                               s.activeDiskPoolCount < 1
                                   ? text("Off", "Kapalı")
                                   : F(s.diskPoolActualDiskBytes) + " / " + F(s.diskPoolVirtualBytes),
                               joined(s.diskPoolNames),
                               s.activeDiskPoolCount >= 1 ? ZelkSuiteColors::violet : ZelkGlassTokens::textMuted));
    tileGrid->addItem(statPill(text("Virtual APFS Disk", "Sanal APFS Disk"),
                               s.mountedSparseDiskCount < 1
                                   ? text("Off", "Kapalı")
                                   : F(s.sparseDiskActualBytes) + " / " + F(s.sparseDiskVirtualBytes),
                               joined(s.sparseDiskNames),
                               s.mountedSparseDiskCount >= 1 ? ZelkSuiteColors::mint : ZelkGlassTokens::textMuted));
    const std::string frozen = std::to_string(s.frozenAppCount);
    // Two subjects share this tile, and a mounted RAM disk takes the value line. With one disk and
    // 3 frozen applications the value is the disk size; with no disk it is "3 frozen". Reclaimed
    // bytes likewise come before the disk names, and either subject is enough for the warning
    // tint.
    tileGrid->addItem(statPill(
        text("RAM-Disk / Frozen", "RAM-Disk / Donuk"),
        s.mountedRAMDiskCount >= 1 ? F(s.ramDiskTotalBytes) : text(frozen + " frozen", frozen + " donuk"),
        s.reclaimedFromFrozenBytes >= 1 ? "\u2193 " + F(s.reclaimedFromFrozenBytes) : joined(s.ramDiskNames),
        s.mountedRAMDiskCount > 0 || s.frozenAppCount >= 1 ? ZelkGlassTokens::warning : ZelkGlassTokens::textMuted));
    column->addWidget(tileGrid);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ZelkGlassCard(14, 13, content));
}

// The cast relies on header_ holding the FittingHeader made in the constructor. The answer follows
// the header's current width, so it means little before the card has been laid out.
bool ZelkVirtualMemoryGaugeCard::headerIsStacked() const {
    return static_cast<FittingHeader*>(header_)->stacked(header_->width());
}

// Inside this method the parameter statusColor hides the static method of the same name.
QWidget* ZelkVirtualMemoryGaugeCard::headerTitleBadges(bool vmActive, ZelkColor statusColor) {
    auto* box = new QWidget;
    auto* flow = new ZelkFlowLayout(7, 5, box);
    flow->setContentsMargins(0, 0, 0, 0);

    auto* titleRow = new QWidget;
    auto* row = new QHBoxLayout(titleRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ZelkSymbolView("externaldrive.badge.timemachine", statusColor.toQColor(), 13), 0,
                   Qt::AlignVCenter);
    row->addWidget(zelkSuiteLabel(text("Virtual Memory & ZelkRAM Pools", "Sanal Bellek & ZelkRAM Havuzları"),
                                  zelkFont(ZelkTextStyle::subheadline, QFont::Bold), ZelkGlassTokens::textPrimary),
                   0, Qt::AlignVCenter);
    flow->addWidget(titleRow);

    // Wraps a label in a tinted capsule, appends it to the flow and hands the label back through
    // `out`. Badges appear in the order of the calls.
    const auto badge = [flow](const std::string& label, const QFont& font, ZelkColor color, ZelkColor fill, int padX,
                              QLabel** out) {
        auto* capsule = new ZelkCapsuleBox(fill);
        auto* inner = new QHBoxLayout(capsule);
        inner->setContentsMargins(padX, 2, padX, 2);
        *out = zelkSuiteLabel(label, font, color);
        inner->addWidget(*out);
        // A fixed size policy keeps the capsule at the size of its text and padding.
        capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        flow->addWidget(capsule);
    };
    // Wording and colour come from separate tests, so critical pressure paints the badge in the
    // danger colour whether it reads active or standby.
    badge(vmActive ? text("ACTIVE", "AÇIK") : text("STANDBY", "HAZIR"), zelkMonospacedFont(9.5, QFont::Bold),
          statusColor, statusColor.withAlpha(0.22), 7, &stateBadge_);
    if (summary_.isZelkRAMRunning)
        badge(QCoreApplication::translate("ZelkVirtualMemoryGaugeCard", "ZelkRAM Live").toStdString(),
              zelkSystemFont(9.5, QFont::DemiBold), ZelkGlassTokens::success, ZelkGlassTokens::success.withAlpha(0.18),
              6, &liveBadge_);
    // The effective capacity is shown only once at least one byte of virtual memory is allocated.
    if (summary_.totalVirtualAllocatedBytes() >= 1) {
        const std::string figure = F(summary_.totalEffectiveMemoryCapacityBytes());
        badge(text("Effective: " + figure, "Efektif: " + figure), zelkMonospacedFont(9.5, QFont::DemiBold),
              ZelkGlassTokens::textSecondary, ZelkGlassTokens::surface2, 6, &effectiveBadge_);
    }
    return box;
}

// Returns null when ZelkRAM is not installed, which FittingHeader accepts as a header without
// buttons.
QWidget* ZelkVirtualMemoryGaugeCard::headerActionButtons() {
    if (!isInstalled(ZelkSuiteApp::zelkRAM)) return nullptr;
    struct Spec {
        std::string title;
        const char* symbol;
        bool active;
        ZelkSuiteCommandKind kind;
        bool bringToFront;
        std::optional<std::string> confirmation;
    };
    std::vector<Spec> specs;
    specs.push_back({text("Smart Offload", "Akıllı RAM Aç"), "bolt.fill", true, ZelkSuiteCommandKind::ramSmartOffload,
                     false, text("Triggered ZelkRAM Smart RAM Offload", "ZelkRAM Akıllı RAM Açma tetiklendi")});
    // This entry exists only while something is frozen, so the position of the Disk Lab button in
    // buttons_ is 1 or 2. Code that picks buttons by index has to allow for that.
    if (summary_.frozenAppCount >= 1) {
        const std::string count = std::to_string(summary_.frozenAppCount);
        specs.push_back({text("Thaw (" + count + ")", "Uyandır (" + count + ")"), "sun.max.fill", false,
                         ZelkSuiteCommandKind::ramThawAll, false,
                         text("Sent Thaw All to ZelkRAM", "ZelkRAM donukları uyandırma komutu gönderildi")});
    }
    // The one command here that asks for its target to come to the front; it has no confirmation
    // text, so a click on it does not call onFeedback_.
    specs.push_back({text("Disk Lab", "Disk Lab"), "externaldrive.badge.timemachine", false,
                     ZelkSuiteCommandKind::ramOpenDiskLab, true, std::nullopt});

    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const Spec& entry : specs) {
        // Qt reads "&" in a button's text as a shortcut marker, so the title is escaped first.
        auto* button = new ZelkStyledButton(zelkEscapeMnemonics(QString::fromStdString(entry.title)),
                                            ZelkGlassButtonStyle{entry.active});
        button->setSymbolName(QString::fromLatin1(entry.symbol));
        button->setLabelFont(zelkTextStylePixelSize(ZelkTextStyle::caption2), QFont::Bold);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // The entry is captured by value because specs is gone by the time of a click. Passing the
        // card as context ends the connection when the card is destroyed.
        QObject::connect(button, &QAbstractButton::clicked, this, [this, entry] {
            const bool sent = ZelkSuiteCommandBus::shared()->send(entry.kind, sourceApp_, ZelkSuiteApp::zelkRAM,
                                                                  std::nullopt, std::nullopt, std::nullopt, true,
                                                                  entry.bringToFront);
            // Three conditions must hold: the bus returned true, the host supplied a callback, and
            // the entry carries a text. Calling an empty std::function would throw.
            if (sent && onFeedback_ && entry.confirmation) onFeedback_(*entry.confirmation);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
    return box;
}

// Returns a widget without a parent, which the caller must place. The fraction can be passed on as
// it is, because the bar limits it to 0...1 itself.
QWidget* ZelkVirtualMemoryGaugeCard::gaugeBar(const std::string& title, const std::string& valueText,
                                              double fraction, ZelkColor tint) {
    auto* gauge = new QWidget;
    auto* column = new QVBoxLayout(gauge);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* row = new QHBoxLayout;
    auto* titleLabel =
        zelkSuiteLabel(title, zelkFont(ZelkTextStyle::caption2, QFont::Bold), ZelkGlassTokens::textSecondary);
    auto* valueLabel = zelkSuiteLabel(valueText, zelkMonospacedFont(10.5, QFont::DemiBold), ZelkGlassTokens::textPrimary);
    // No line limit: a long title wraps rather than running under the figures.
    titleLabel->setWordWrap(true);
    // The title asks for no width of its own and, with the row's only stretch, takes what the
    // figures leave over before it wraps.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(titleLabel, 1, Qt::AlignVCenter);
    row->addWidget(valueLabel, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // The bar is 6 high and any non-zero fraction fills at least 4: on a bar 200 wide, 1% would be
    // 2 and is drawn as 4.
    auto* bar = new ZelkSuiteProgressBar(fraction, {6, ZelkColor::white(0.08), tint, tint.withAlpha(0.55), 4});
    column->addWidget(bar);
    // Entries follow the order of the calls, so the physical gauge comes first and the virtual one
    // second.
    gauges_.push_back({titleLabel, valueLabel, bar, tint});
    return gauge;
}

QWidget* ZelkVirtualMemoryGaugeCard::statPill(const std::string& label, const std::string& value,
                                              const std::string& detail, ZelkColor tint) {
    auto* tile = new ZelkCapsuleBox(ZelkGlassTokens::surface1, std::nullopt, 8);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(9, 7, 9, 7);
    column->setSpacing(2);
    auto* labelView = new ZelkElidedLabel(QString::fromStdString(label), Qt::ElideRight);
    labelView->setFont(zelkSystemFont(9.5));
    zelkSetLabelColor(labelView, ZelkGlassTokens::textMuted);
    auto* valueView = new ZelkElidedLabel(QString::fromStdString(value), Qt::ElideRight);
    valueView->setFont(zelkMonospacedFont(10.5, QFont::Bold));
    zelkSetLabelColor(valueView, tint);
    column->addWidget(labelView);
    column->addWidget(valueView);
    QLabel* detailView = nullptr;
    if (!detail.empty()) {
        // Cutting in the middle keeps both ends of a list of names readable, where the lines above
        // lose their end.
        detailView = new ZelkElidedLabel(QString::fromStdString(detail), Qt::ElideMiddle);
        detailView->setFont(zelkMonospacedFont(9));
        zelkSetLabelColor(detailView, ZelkGlassTokens::textSecondary);
        column->addWidget(detailView);
    }
    // The grid gives the tiles of a row one height, so the stretch takes the spare room and keeps
    // the text at the top in a tile without a detail line.
    column->addStretch(1);
    // The detail pointer is null for a tile built without a detail text, so readers of tiles_ must
    // check it.
    tiles_.push_back({labelView, valueView, detailView, tint});
    return tile;
}
