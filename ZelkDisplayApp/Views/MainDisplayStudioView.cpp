/*
 * Builds the studio window's root view and keeps it in step with the view model. Data goes round
 * in one direction: a click calls the view model or sets one of its values, and a subscription
 * then brings the change back to the widgets. The constructor therefore creates the widgets first,
 * subscribes next, and last applies the current values by hand. One tab's content exists at a time
 * and is replaced on a switch. The header gives up captions and symbols step by step as it gets
 * narrower, and the toast floats outside the layouts, so this code places it itself.
 */
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayCardView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"
#include "ZelkDisplayApp/Views/StudioHeaderParts.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"

namespace {

// One header tab: its key, its symbol and its captions in two languages. The symbol name is read
// as Latin-1 when the button is made, while the captions hold UTF-8 letters such as "ö" and go
// through studio::text.
struct TabInfo {
    DisplayStudioTab tab;
    const char* symbol;
    const char* en;
    const char* tr;
};

// The order here is the order of the buttons in the header. makeHeader creates a button for each
// entry and syncTexts captions them from the same table, so a tab left out would have neither.
constexpr TabInfo kTabs[] = {
    {DisplayStudioTab::monitors, "display.2", "Monitors", "Monitörler"},
    {DisplayStudioTab::topology, "rectangle.3.group.fill", "Topology & Apps", "Düzen & Kurallar"},
    {DisplayStudioTab::modes, "rectangle.expand.vertical", "HiDPI & Modes", "HiDPI & Modlar"},
    {DisplayStudioTab::presets, "sun.haze.fill", "Presets", "Profiller"},
    {DisplayStudioTab::settings, "slider.horizontal.3", "Settings", "Ayarlar"},
};

// Forgets the measured sizes of a layout and of the layouts nested in it, so that it can be
// measured again at once (Qt does this only when it next lays the widget out).
void invalidateAll(QLayout& layout) {
    // An item's layout() is null for widgets and spacers, so the recursion follows nested layouts
    // only.
    for (int i = 0; i < layout.count(); ++i)
        if (auto* nested = layout.itemAt(i)->layout())
            invalidateAll(*nested);
    layout.invalidate();
}

} // namespace

MainDisplayStudioView::MainDisplayStudioView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                             QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    // The ground fills the view without margins. The toast is later made a child of the view
    // itself, not of the ground, and so lies outside this layout.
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
    // Neither button hides the banner. It goes when the view model's countdown drops below 1 and
    // syncBanner runs.
    connect(keepButton, &QAbstractButton::clicked, this, [this] { viewModel_->confirmAppliedDisplayMode(); });
    connect(revertButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->revertAppliedDisplayMode("user-or-timeout"); });

    // Must be set before showTab, which appends the tab's content to this widget's layout, below
    // the header, divider and banner added so far.
    column_ = ground_;
    showTab(viewModel_->selectedTab.get());

    auto& vm = *viewModel_;
    // The buttons follow every notification, but the content is built only when the tab differs
    // from the shown one. A repeated value thus does not throw away the state of the open tab.
    subscriptions_.push_back(vm.selectedTab.subscribe([this](DisplayStudioTab tab) {
        for (auto& [key, button] : tabButtons)
            button->setSelected(key == tab);
        if (tab != shownTab_)
            showTab(tab);
    }));
    subscriptions_.push_back(
        vm.isCinemaFocusActive.subscribe([this](bool active) { cinemaButton->setActive(active); }));
    subscriptions_.push_back(vm.pendingModeRevertCountdown.subscribe([this](int) { syncBanner(); }));
    subscriptions_.push_back(vm.language.subscribe([this](const auto&) {
        syncTexts();
        // The open tab shows the new language too: it is built again.
        if (shownTab_ != DisplayStudioTab::monitors)
            showTab(shownTab_);
    }));
    // A refused hotkey changes the tool tip of the identify button, which is written in syncTexts.
    subscriptions_.push_back(vm.refusedHotkeyCodes.subscribe([this](const auto&) { syncTexts(); }));
    // The view model sets the error flag before the message: both are read when the message comes.
    subscriptions_.push_back(vm.toastMessage.subscribe([this](const auto&) { syncToast(); }));

    // From here on the widgets get their starting state, without relying on a subscription to
    // report the value it finds.
    for (auto& [key, button] : tabButtons)
        button->setSelected(key == vm.selectedTab.get());
    cinemaButton->setActive(vm.isCinemaFocusActive.get());
    syncTexts();
    syncBanner();
    syncToast();
}

// The callbacks capture this view, and the view model is shared and may outlive it. They are
// dropped first, while the widgets they touch still exist.
MainDisplayStudioView::~MainDisplayStudioView() {
    subscriptions_.clear();
}

// Creates the brand, the tab buttons and the quick actions with empty captions; syncTexts must run
// afterwards to fill them in.
QWidget* MainDisplayStudioView::makeHeader() {
    // The header bar merges with the window's title bar: it starts right of the window buttons and
    // its empty parts move the window.
    auto* header = new QWidget;
    // Kept because eventFilter recognises the header by this pointer and fitHeader measures its
    // layout.
    headerContent_ = header;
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
    titleLine->addWidget(
        studioLabel(QStringLiteral("ZelkDisplay"), 16, QFont::Bold, ZelkGlassTokens::textPrimary, header));
    titleLine->addWidget(makeStudioVersionBadge(viewModel_, header));
    titleLine->addStretch();
    titles->addLayout(titleLine);
    // The subtitle gives way first when the window is narrow: the tab captions never do.
    subtitle = studioElidedLabel(QString(), 11, QFont::Normal, ZelkGlassTokens::textSecondary, header);
    titles->addWidget(subtitle);
    brand->addLayout(titles);
    row->addLayout(brand);
    row->addStretch();

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(6);
    for (const auto& info : kTabs) {
        auto* button = new StudioTabButton(QString::fromLatin1(info.symbol), accent_, header);
        const auto tab = info.tab;
        // The click only sets the selected tab. The subscription marks the button and swaps the
        // content, so a change made elsewhere takes the same path.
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
    // The room the header gets depends on the window buttons too: it is fitted whenever it changes.
    header->installEventFilter(this);
    return new ZelkUnifiedHeaderBar(header, 52, 18, 8, Qt::transparent, ground_);
}

// Index 1 is the place right after the header, which is the column's first item, and before the
// divider. The cast holds because the constructor gave the ground a QVBoxLayout.
void MainDisplayStudioView::setMenuBar(QWidget* bar) {
    static_cast<QBoxLayout*>(ground_->layout())->insertWidget(1, bar);
}

// Reacts to a change of width only, since fitHeader compares nothing but widths. The event is
// passed on, so the header still handles its own resize.
bool MainDisplayStudioView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == headerContent_ && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->size().width() !=
            static_cast<QResizeEvent*>(event)->oldSize().width())
        fitHeader();
    return QWidget::eventFilter(watched, event);
}

// Tries three levels, from everything shown to the sparsest, and stops at the first that fits.
// With 900 pixels of room and levels needing 1000, 880 and 800, level 1 stays. Each call starts
// again at level 0, so captions return when the window widens. If even level 2 is too wide, it is
// kept.
void MainDisplayStudioView::fitHeader() {
    // The tab captions always show in full. Where the header has no room for everything, the
    // quick actions show only their symbols (their captions become tool tips), and then the tabs
    // drop their symbols too.
    const int room = headerContent_->width();
    for (int level = 0; level < 3; ++level) {
        const bool quickSymbolsOnly = level >= 1;
        // The captions come from the stored members, because the button's own text may have been
        // emptied by an earlier call.
        for (auto [button, caption] :
             {std::pair{cinemaButton, cinemaCaption_}, std::pair{resetButton, resetCaption_}}) {
            button->setText(quickSymbolsOnly ? QString() : caption);
            button->setToolTip(quickSymbolsOnly ? caption : QString());
        }
        for (auto& [tab, button] : tabButtons)
            button->setSymbolShown(level < 2);
        // The texts have just changed. Without this the next line would measure the widths of the
        // level before.
        invalidateAll(*headerContent_->layout());
        if (headerContent_->layout()->minimumSize().width() <= room)
            return;
    }
}

// Builds the content anew even if the tab is already shown, which the language subscription relies
// on.
void MainDisplayStudioView::showTab(DisplayStudioTab tab) {
    shownTab_ = tab;
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    if (tabContent_) {
        layout->removeWidget(tabContent_);
        // Deleted on a later turn: hidden now so that it never shows behind the new tab.
        tabContent_->hide();
        tabContent_->deleteLater();
    }
    tabContent_ = makeStudioTabView(tab, viewModel_, accent_);
    // The stretch of 1 gives the tab the height that the header, divider and banner leave over.
    layout->addWidget(tabContent_, 1);
    if (toast_)
        toast_->raise();
}

// Rewrites the captions in the current language. The cinema and reset captions are only stored
// here; fitHeader decides whether they appear as text or as tool tips.
void MainDisplayStudioView::syncTexts() {
    const auto language = viewModel_->language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    subtitle->setText(t("DDC/CI · HiDPI · Virtual · Live PIP", "DDC/CI · HiDPI · Sanal Ekran · Canlı PIP"));
    for (const auto& info : kTabs)
        tabButtons[info.tab]->setText(t(info.en, info.tr));
    // invalidateAll reaches layouts but not the buttons inside them, so each button reports its
    // new size itself before fitHeader measures.
    for (auto& [tab, button] : tabButtons)
        button->updateGeometry();
    using Hotkey = DisplayStudioViewModel::GlobalHotkey;
    // The last argument is false while the system hotkey is refused.
    identifyButton->setToolTip(
        studio::textNamingKey("Identify Displays ({key})", "Ekranları Tanımla ({key})",
                              DisplayStudioViewModel::hotkeyCombination(Hotkey::identify), language,
                              !viewModel_->isHotkeyRefused(Hotkey::identify)));
    cinemaCaption_ = t("Cinema", "Sinema");
    resetCaption_ = t("Reset", "Sıfırla");
    fitHeader();
    keepButton->setText(t("Keep Resolution", "Koru"));
    revertButton->setText(t("Revert Now", "Geri Al"));
    syncBanner();
}

// Shows the banner while the countdown is 1 or more. At 10 it reads "reverting in 10s...", and at
// 0 or below it is hidden and its old text is left alone.
void MainDisplayStudioView::syncBanner() {
    const int countdown = viewModel_->pendingModeRevertCountdown.get();
    revertBanner->setVisible(countdown >= 1);
    if (countdown < 1)
        return;
    const std::string n = studio::roundedText(countdown).toStdString();
    revertText->setText(
        studio::text("Keep new resolution? Automatically reverting in " + n + "s...",
                     "Yeni çözünürlük korunsun mu? " + n + " saniye içinde otomatik geri alınacak...",
                     viewModel_->language.get()));
}

std::vector<DisplayCardView*> MainDisplayStudioView::cards() const {
    auto* workspace = monitorsWorkspace();
    return workspace ? workspace->cards() : std::vector<DisplayCardView*>{};
}

// The cast tells by the content's real type whether the monitors tab is open, so no second pointer
// has to be kept in step with showTab. Before the first tab it yields null too.
MonitorsWorkspaceView* MainDisplayStudioView::monitorsWorkspace() const {
    return dynamic_cast<MonitorsWorkspaceView*>(tabContent_);
}

// An unchanged toast stays as it is, a changed one slides out while its successor slides in, and
// an empty message only sends the old one away. The error flag counts as well: the same words with
// another flag make a new banner.
void MainDisplayStudioView::syncToast() {
    const auto& message = viewModel_->toastMessage.get();
    if (toast_ && message && toast_->message() == QString::fromStdString(*message) &&
        toast_->isError() == viewModel_->toastIsError.get())
        return;
    if (toast_) {
        // The old banner leaves downwards (0.2 s, ease in and out) and is then removed.
        auto* leaving = toast_;
        // Forgotten before the exit starts, so that placeToast no longer moves the leaving banner
        // and the next one starts without an entry animation.
        toast_ = nullptr;
        toastEntry_ = nullptr;
        // No start value is set, so the banner leaves from wherever it is, even halfway through
        // its entry. The animation is the banner's child and is deleted with it.
        auto* exit = new QPropertyAnimation(leaving, "pos", leaving);
        exit->setDuration(200);
        exit->setEasingCurve(QEasingCurve::InOutQuad);
        exit->setEndValue(QPoint(leaving->x(), height()));
        connect(exit, &QPropertyAnimation::finished, leaving, &QObject::deleteLater);
        exit->start();
    }
    if (!message)
        return;
    toast_ = new ZelkToastBanner(QString::fromStdString(*message), viewModel_->toastIsError.get(), this);
    toast_->adjustSize();
    // No entry animation exists yet, so this sets the final geometry. It is read back as the
    // target, and then the banner is moved below the bottom edge to slide up from there.
    placeToast();
    const QPoint target = toast_->pos();
    toast_->move(target.x(), height());
    toast_->show();
    toast_->raise();
    toastEntry_ = new QPropertyAnimation(toast_, "pos", toast_);
    toastEntry_->setDuration(200);
    toastEntry_->setEasingCurve(QEasingCurve::InOutQuad);
    toastEntry_->setEndValue(target);
    // The animation deletes itself at the end, which turns the QPointer null. placeToast reads
    // that as the sign that the banner has arrived.
    toastEntry_->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainDisplayStudioView::placeToast() {
    if (!toast_)
        return;
    // Leaves at least 20 pixels at each side and 22 below. In a view of 1000 by 700, a banner of
    // 300 by 40 lands at x 350 and y 638.
    const QSize size = toast_->sizeHint().boundedTo(QSize(width() - 40, 200));
    const QRect place((width() - size.width()) / 2, height() - 22 - size.height(), size.width(),
                      size.height());
    if (toastEntry_) {
        // Still sliding in: it ends where the banner belongs at the new size, not at the old one.
        toastEntry_->setEndValue(place.topLeft());
        // Only the size is set here, because the running animation owns the position.
        toast_->resize(place.size());
        return;
    }
    toast_->setGeometry(place);
}

// No layout holds the toast, so it has to be placed again after each resize.
void MainDisplayStudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToast();
}
