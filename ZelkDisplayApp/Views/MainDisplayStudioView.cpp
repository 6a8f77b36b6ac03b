#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayCardView.hpp"
#include "ZelkDisplayApp/Views/StudioHeaderParts.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"

using studio::DoubleSliderMapping;

namespace {

struct TabInfo {
    DisplayStudioTab tab;
    const char* symbol;
    const char* en;
    const char* tr;
};

constexpr TabInfo kTabs[] = {
    {DisplayStudioTab::monitors, "display.2", "Monitors", "Monitörler"},
    {DisplayStudioTab::topology, "rectangle.3.group.fill", "Topology & Apps", "Düzen & Kurallar"},
    {DisplayStudioTab::modes, "rectangle.expand.vertical", "HiDPI & Modes", "HiDPI & Modlar"},
    {DisplayStudioTab::presets, "sun.haze.fill", "Presets", "Profiller"},
    {DisplayStudioTab::settings, "slider.horizontal.3", "Settings", "Ayarlar"},
};

constexpr int kCardMinimumWidth = 440;
constexpr int kGridSpacing = 16;

// A scroll area whose page is transparent, over the window's ground.
QScrollArea* clearScrollArea(QWidget* page) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAutoFillBackground(false);
    area->setWidget(page);
    // Both the viewport and the page are filled by default: the ground shows through neither.
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return area;
}

} // namespace

MainDisplayStudioView::MainDisplayStudioView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                             QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    ground_ = new ZelkGroundBackground(ZelkProductPalette::deepCobalt, this);
    rootLayout->addWidget(ground_);

    auto* column = new QVBoxLayout(ground_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new StudioDivider(ground_));

    // The keep-or-revert banner.
    revertBanner = new StudioTintedBar(ZelkGlassTokens::warning.withAlpha(0.22).toQColor(), ground_);
    auto* banner = new QHBoxLayout(revertBanner);
    banner->setContentsMargins(20, 10, 20, 10);
    banner->setSpacing(12);
    banner->addWidget(new ZelkSymbolView(QStringLiteral("clock.badge.exclamationmark.fill"),
                                         ZelkGlassTokens::warning.toQColor(), 16, revertBanner));
    revertText = studioLabel(QString(), 13, QFont::DemiBold, ZelkColor::white(), revertBanner);
    banner->addWidget(revertText);
    banner->addStretch();
    keepButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{}, revertBanner);
    revertButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, revertBanner);
    banner->addWidget(keepButton);
    banner->addWidget(revertButton);
    column->addWidget(revertBanner);
    connect(keepButton, &QAbstractButton::clicked, this, [this] { viewModel_->confirmAppliedDisplayMode(); });
    connect(revertButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->revertAppliedDisplayMode("user-or-timeout"); });

    column_ = ground_;
    showTab(viewModel_->selectedTab.get());

    auto& vm = *viewModel_;
    subscriptions_.push_back(vm.selectedTab.subscribe([this](DisplayStudioTab tab) {
        for (auto& [key, button] : tabButtons) button->setSelected(key == tab);
        if (tab != shownTab_) showTab(tab);
    }));
    subscriptions_.push_back(vm.displays.subscribe([this](const auto&) {
        syncDisplays();
        syncMaster();
    }));
    subscriptions_.push_back(vm.settings.subscribe([this](const auto&) {
        syncMaster();
        for (auto* card : cards()) card->refresh();
    }));
    subscriptions_.push_back(vm.presets.subscribe([this](const auto&) { syncPresets(); }));
    subscriptions_.push_back(vm.isCinemaFocusActive.subscribe([this](bool active) { cinemaButton->setActive(active); }));
    subscriptions_.push_back(vm.pendingModeRevertCountdown.subscribe([this](int) { syncBanner(); }));
    subscriptions_.push_back(vm.language.subscribe([this](const auto&) {
        syncTexts();
        // The open tab shows the new language too: it is built again.
        if (shownTab_ != DisplayStudioTab::monitors) showTab(shownTab_);
    }));
    subscriptions_.push_back(vm.toastMessage.subscribe([this](const auto&) { syncToast(); }));
    subscriptions_.push_back(vm.toastIsError.subscribe([this](bool) { syncToast(); }));
    const auto refreshCards = [this](const auto&) {
        for (auto* card : cards()) card->refresh();
    };
    subscriptions_.push_back(vm.activePIPDisplayIDs.subscribe(refreshCards));
    subscriptions_.push_back(vm.ddcProbeTextByDisplayID.subscribe(refreshCards));
    subscriptions_.push_back(vm.activeVirtualDisplays.subscribe(refreshCards));

    for (auto& [key, button] : tabButtons) button->setSelected(key == vm.selectedTab.get());
    cinemaButton->setActive(vm.isCinemaFocusActive.get());
    syncTexts();
    syncBanner();
    syncToast();
}

MainDisplayStudioView::~MainDisplayStudioView() { subscriptions_.clear(); }

QWidget* MainDisplayStudioView::makeHeader() {
    // The header bar merges with the window's title bar: it starts right of the window buttons and
    // its empty parts move the window.
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->addWidget(new ZelkBrandMark(24, ZelkBrandMarkStyle::currentApp(), header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // The product title reads the same in every language.
    titleLine->addWidget(studioLabel(QStringLiteral("ZelkDisplay"), 16, QFont::Bold, ZelkGlassTokens::textPrimary, header));
    titleLine->addWidget(makeStudioVersionBadge(viewModel_, header));
    titleLine->addStretch();
    titles->addLayout(titleLine);
    subtitle = studioLabel(QString(), 11, QFont::Normal, ZelkGlassTokens::textSecondary, header);
    titles->addWidget(subtitle);
    brand->addLayout(titles);
    row->addLayout(brand);
    row->addStretch();

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(6);
    for (const auto& info : kTabs) {
        auto* button = new StudioTabButton(QString::fromLatin1(info.symbol), accent_, header);
        const auto tab = info.tab;
        connect(button, &QAbstractButton::clicked, this, [this, tab] { viewModel_->selectedTab = tab; });
        tabButtons[tab] = button;
        tabs->addWidget(button);
    }
    row->addLayout(tabs);
    row->addStretch();

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    identifyButton = studioIconButton("number.square", header);
    cinemaButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, header);
    cinemaButton->setSymbolName(QStringLiteral("moon.circle.fill"));
    resetButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, header);
    resetButton->setSymbolName(QStringLiteral("arrow.counterclockwise"));
    actions->addWidget(identifyButton);
    actions->addWidget(cinemaButton);
    actions->addWidget(resetButton);
    row->addLayout(actions);
    connect(identifyButton, &QAbstractButton::clicked, this, [this] { viewModel_->identifyDisplays(); });
    connect(cinemaButton, &QAbstractButton::clicked, this, [this] { viewModel_->toggleCinemaFocus(); });
    connect(resetButton, &QAbstractButton::clicked, this, [this] { viewModel_->resetAllGamma(); });
    return new ZelkUnifiedHeaderBar(header, 52, 18, 8, Qt::transparent, ground_);
}

QWidget* MainDisplayStudioView::makeMonitorsWorkspace() {
    auto* page = new QWidget;
    auto* workspace = new QVBoxLayout(page);
    workspace->setContentsMargins(22, 22, 22, 22);
    workspace->setSpacing(18);

    // The master card.
    auto* content = new QWidget;
    auto* card = new ZelkGlassCard(16, 16, content, page);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new ZelkSymbolView(QStringLiteral("sparkles.rectangle.stack"),
                                           ZelkGlassTokens::textPrimary.toQColor(), 14, content));
    masterTitle = studioLabel(QString(), 13.5, QFont::DemiBold, ZelkGlassTokens::textPrimary, content);
    titleRow->addWidget(masterTitle);
    titleRow->addStretch();
    linkSwitch = new StudioSwitch(accent_, content);
    titleRow->addWidget(linkSwitch);
    stack->addLayout(titleRow);
    connect(linkSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        auto settings = viewModel_->settings.get();
        settings.linkBrightnessAcrossDisplays = on;
        viewModel_->settings = settings;
        viewModel_->persist();
    });

    auto* sliderRow = new QHBoxLayout;
    sliderRow->setSpacing(12);
    sliderRow->addWidget(new ZelkSymbolView(QStringLiteral("sun.min"), ZelkGlassTokens::textSecondary.toQColor(), 14,
                                            content));
    masterSlider = studioSlider(accent_, content);
    sliderRow->addWidget(masterSlider, 1);
    sliderRow->addWidget(new ZelkSymbolView(QStringLiteral("sun.max.fill"), accent_, 14, content));
    masterPercent = studioLabel(QString(), 12.5, QFont::Bold, ZelkGlassTokens::textPrimary, content, true);
    masterPercent->setFixedWidth(44);
    masterPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliderRow->addWidget(masterPercent);
    stack->addLayout(sliderRow);
    connect(masterSlider, &QSlider::valueChanged, this, [this](int position) {
        const DoubleSliderMapping range(viewModel_->settings.get().minimumSafeBrightness, 1);
        viewModel_->setAllBrightness(range.toValue(position));
    });

    presetRow_ = new QWidget(content);
    auto* presets = new QHBoxLayout(presetRow_);
    presets->setContentsMargins(0, 0, 0, 0);
    presets->setSpacing(8);
    presets->addStretch();
    // Shown as is in every language.
    hotkeyHint_ = studioLabel(QStringLiteral("⌥⌘↑/↓ · ⌥⌘B · ⌥⌘I · ⌥⌘0"), 11, QFont::Normal, ZelkGlassTokens::textMuted,
                              presetRow_, true);
    presets->addWidget(hotkeyHint_);
    stack->addWidget(presetRow_);
    workspace->addWidget(card);

    // The card grid: as many columns of at least 440 as fit.
    grid_ = new QWidget(page);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(kGridSpacing);
    gridLayout_->setVerticalSpacing(kGridSpacing);
    workspace->addWidget(grid_);
    workspace->addStretch();
    return clearScrollArea(page);
}

void MainDisplayStudioView::showTab(DisplayStudioTab tab) {
    shownTab_ = tab;
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    if (tabContent_) {
        layout->removeWidget(tabContent_);
        // Deleted on a later turn: hidden now so that it never shows behind the new tab.
        tabContent_->hide();
        tabContent_->deleteLater();
    }
    cards_.clear();
    masterTitle = nullptr;
    linkSwitch = nullptr;
    masterSlider = nullptr;
    masterPercent = nullptr;
    presetButtons.clear();
    grid_ = nullptr;
    gridLayout_ = nullptr;
    gridColumns_ = 0;
    if (tab == DisplayStudioTab::monitors) {
        tabContent_ = makeMonitorsWorkspace();
    } else {
        tabContent_ = makeStudioTabView(tab, viewModel_, accent_);
    }
    layout->addWidget(tabContent_, 1);
    if (tab == DisplayStudioTab::monitors) {
        syncTexts();
        syncDisplays();
        syncMaster();
        syncPresets();
    }
    if (toast_) toast_->raise();
}

void MainDisplayStudioView::syncTexts() {
    const auto language = viewModel_->language.get();
    const auto t = [language](std::string_view en, std::string_view tr) { return studio::text(en, tr, language); };
    subtitle->setText(t("DDC/CI · HiDPI · Virtual · Live PIP", "DDC/CI · HiDPI · Sanal Ekran · Canlı PIP"));
    for (const auto& info : kTabs) tabButtons[info.tab]->setText(t(info.en, info.tr));
    for (auto& [tab, button] : tabButtons) button->updateGeometry();
    cinemaButton->setText(t("Cinema", "Sinema"));
    resetButton->setText(t("Reset", "Sıfırla"));
    keepButton->setText(t("Keep Resolution", "Koru"));
    revertButton->setText(t("Revert Now", "Geri Al"));
    syncBanner();
    if (linkSwitch) linkSwitch->setText(t("Link Brightness", "Parlaklığı Eşitle"));
    syncMaster();
    for (auto* card : cards()) card->refresh();
}

void MainDisplayStudioView::syncBanner() {
    const int countdown = viewModel_->pendingModeRevertCountdown.get();
    revertBanner->setVisible(countdown >= 1);
    if (countdown < 1) return;
    const std::string n = studio::roundedText(countdown).toStdString();
    revertText->setText(studio::text("Keep new resolution? Automatically reverting in " + n + "s...",
                                     "Yeni çözünürlük korunsun mu? " + n + " saniye içinde otomatik geri alınacak...",
                                     viewModel_->language.get()));
}

void MainDisplayStudioView::syncMaster() {
    if (!masterTitle) return;
    const auto language = viewModel_->language.get();
    const std::string n = std::to_string(viewModel_->displays.get().size());
    masterTitle->setText(studio::text("Unified Multi-Display Control (" + n + " connected)",
                                      "Birleşik Çoklu Monitör Kontrolü (" + n + " ekran bağlı)", language));
    const auto& settings = viewModel_->settings.get();
    {
        QSignalBlocker blocker(linkSwitch);
        linkSwitch->setChecked(settings.linkBrightnessAcrossDisplays);
    }
    const double linked = viewModel_->linkedBrightnessValue();
    const DoubleSliderMapping range(settings.minimumSafeBrightness, 1);
    range.configure(*masterSlider);
    studio::syncSlider(*masterSlider, range, linked);
    masterPercent->setText(studio::percentText(linked));
}

void MainDisplayStudioView::syncPresets() {
    if (!presetRow_) return;
    for (auto* button : presetButtons) {
        button->hide();
        button->deleteLater();
    }
    presetButtons.clear();
    auto* layout = static_cast<QHBoxLayout*>(presetRow_->layout());
    const auto& presets = viewModel_->presets.get();
    for (std::size_t i = 0; i < presets.size() && i < 4; ++i) {
        const DisplayPreset preset = presets[i];
        auto* button = new ZelkStyledButton(zelkEscapeMnemonics(QString::fromStdString(preset.name)),
                                            ZelkGlassButtonStyle{false}, presetRow_);
        button->setSymbolName(QString::fromStdString(preset.symbolName));
        button->setProperty("zelkPresetID", QString::fromStdString(preset.id.string()));
        connect(button, &QAbstractButton::clicked, this,
                [this, preset] { viewModel_->applyPreset(preset, true, true); });
        layout->insertWidget(static_cast<int>(i), button);
        presetButtons.push_back(button);
    }
}

void MainDisplayStudioView::syncDisplays() {
    if (!grid_) return;
    const auto& displays = viewModel_->displays.get();
    std::vector<std::pair<std::uint32_t, QPointer<DisplayCardView>>> next;
    for (const auto& display : displays) {
        DisplayCardView* card = nullptr;
        for (auto& [id, existing] : cards_)
            if (id == display.displayID && existing) {
                card = existing;
                existing = nullptr; // taken
                break;
            }
        if (card)
            card->setDisplay(display);
        else
            card = new DisplayCardView(display, viewModel_, accent_, grid_);
        next.emplace_back(display.displayID, card);
    }
    for (auto& [id, leftover] : cards_)
        if (leftover) {
            leftover->hide();
            leftover->deleteLater();
        }
    cards_ = std::move(next);
    gridColumns_ = 0; // lay out again
    layoutCards();
}

void MainDisplayStudioView::layoutCards() {
    if (!gridLayout_) return;
    const int width = this->width() - 44; // the workspace's padding

    const int columns = std::max(1, (width + kGridSpacing) / (kCardMinimumWidth + kGridSpacing));
    if (columns == gridColumns_) return;
    gridColumns_ = columns;
    for (auto& [id, card] : cards_)
        if (card) gridLayout_->removeWidget(card);
    for (int c = 0; c < gridLayout_->columnCount(); ++c) gridLayout_->setColumnStretch(c, 0);
    int index = 0;
    for (auto& [id, card] : cards_) {
        if (!card) continue;
        gridLayout_->addWidget(card, index / columns, index % columns, Qt::AlignTop);
        ++index;
    }
    for (int c = 0; c < columns; ++c) gridLayout_->setColumnStretch(c, 1);
}

std::vector<DisplayCardView*> MainDisplayStudioView::cards() const {
    std::vector<DisplayCardView*> out;
    for (const auto& [id, card] : cards_)
        if (card) out.push_back(card);
    return out;
}

void MainDisplayStudioView::syncToast() {
    const auto& message = viewModel_->toastMessage.get();
    if (toast_ && message && toast_->message() == QString::fromStdString(*message) &&
        toast_->isError() == viewModel_->toastIsError.get())
        return;
    if (toast_) {
        // The old banner leaves downwards (0.2 s, ease in and out) and is then removed.
        auto* leaving = toast_;
        toast_ = nullptr;
        auto* exit = new QPropertyAnimation(leaving, "pos", leaving);
        exit->setDuration(200);
        exit->setEasingCurve(QEasingCurve::InOutQuad);
        exit->setEndValue(QPoint(leaving->x(), height()));
        connect(exit, &QPropertyAnimation::finished, leaving, &QObject::deleteLater);
        exit->start();
    }
    if (!message) return;
    toast_ = new ZelkToastBanner(QString::fromStdString(*message), viewModel_->toastIsError.get(), this);
    toast_->adjustSize();
    placeToast();
    const QPoint target = toast_->pos();
    toast_->move(target.x(), height());
    toast_->show();
    toast_->raise();
    auto* enter = new QPropertyAnimation(toast_, "pos", toast_);
    enter->setDuration(200);
    enter->setEasingCurve(QEasingCurve::InOutQuad);
    enter->setEndValue(target);
    enter->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainDisplayStudioView::placeToast() {
    if (!toast_) return;
    const QSize size = toast_->sizeHint().boundedTo(QSize(width() - 40, 200));
    toast_->setGeometry((width() - size.width()) / 2, height() - 22 - size.height(), size.width(), size.height());
}

void MainDisplayStudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToast();
    layoutCards();
}
