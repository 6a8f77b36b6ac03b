/*
 * Builds the monitors tab and keeps its widgets in step with the view model. The constructor makes
 * the widgets, subscribes to the view model's published values, then fills everything once; after
 * that each change comes in through a subscription and ends in one of the sync or refresh methods.
 * User input goes the other way: the switch, the slider and the preset buttons write to the view
 * model and leave the redrawing to the subscriptions. Preset buttons and display cards are kept by
 * id, so a changed list is matched against existing rows, and every change to the cards ends by
 * fitting the grid's columns again.
 */
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayCardView.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/System/ZelkKeyNotation.hpp"

using studio::DoubleSliderMapping;

namespace {

// The floor for a column: the grid starts with it, and fitColumns() only ever raises it.
constexpr int kCardMinimumWidth = 440;
// A card's header counts toward the column width up to what each of two columns gets in the
// window at its minimum width (1020, less the margins and the scroll bar): a longer name ends in
// "…" rather than cost that window its second column.
constexpr int kCardHeaderWidthLimit = 470;
constexpr int kGridSpacing = 16;
// Only the first four presets of the list get a button; with fewer presets there are fewer
// buttons.
constexpr std::size_t kPresetButtons = 4;

} // namespace

// Joins the working hot keys in a fixed order: brightness, cinema focus, identify, reset colour.
// If only brightness down is refused, brightness up is still listed, by itself with its full
// combination. If every hot key is refused the result is empty, and the constructor's
// syncHotkeyHint hides the label.
QString MonitorsWorkspaceView::hotkeyHintText(const DisplayStudioViewModel& viewModel) {
    using Hotkey = DisplayStudioViewModel::GlobalHotkey;
    const auto works = [&viewModel](Hotkey hotkey) { return !viewModel.isHotkeyRefused(hotkey); };
    const auto up = DisplayStudioViewModel::hotkeyCombination(Hotkey::brightnessUp);
    const auto down = DisplayStudioViewModel::hotkeyCombination(Hotkey::brightnessDown);
    QStringList parts;
    // Up and down share their modifiers: "Ctrl+Alt+↑/↓".
    if (works(Hotkey::brightnessUp) && works(Hotkey::brightnessDown) &&
        up.carbonModifiers == down.carbonModifiers)
        parts << studio::keyText(up) + QLatin1Char('/') + QString::fromStdString(zelkKeyName(down.keyCode));
    else
        for (auto hotkey : {Hotkey::brightnessUp, Hotkey::brightnessDown})
            if (works(hotkey))
                parts << studio::keyText(DisplayStudioViewModel::hotkeyCombination(hotkey));
    for (auto hotkey : {Hotkey::cinemaFocus, Hotkey::identify, Hotkey::resetColor})
        if (works(hotkey))
            parts << studio::keyText(DisplayStudioViewModel::hotkeyCombination(hotkey));
    return parts.join(QStringLiteral(" · "));
}

// The order matters: the callbacks use the widgets, the keyed rows and the grid, so all of these
// exist before the first subscription is made. The sync calls at the end give the first contents.
MonitorsWorkspaceView::MonitorsWorkspaceView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                             QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    auto* page = new QWidget;
    auto* workspace = new QVBoxLayout(page);
    workspace->setContentsMargins(22, 22, 22, 22);
    workspace->setSpacing(18);

    // The master card.
    QVBoxLayout* stack = nullptr;
    auto* card = studio::glassCard(16, 16, 12, stack, page);
    // The widget that holds the card's column. The card's parts are made as its children, so they
    // go with the card.
    auto* content = stack->parentWidget();
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new ZelkSymbolView(QStringLiteral("sparkles.rectangle.stack"),
                                           ZelkGlassTokens::textPrimary.toQColor(), 14, content));
    masterTitle = studioElidedLabel(QString(), 13.5, QFont::DemiBold, ZelkGlassTokens::textPrimary, content);
    titleRow->addWidget(masterTitle);
    titleRow->addStretch();
    linkSwitch = new StudioSwitch(accent_, content);
    titleRow->addWidget(linkSwitch);
    stack->addLayout(titleRow);
    // Changes one field on a copy of the settings and assigns the whole back, so subscribers get a
    // complete set. syncMaster() sets this switch with its signals blocked, so only a real toggle
    // saves anything.
    connect(linkSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        auto settings = viewModel_->settings.get();
        settings.linkBrightnessAcrossDisplays = on;
        viewModel_->settings = settings;
        viewModel_->persist();
    });

    auto* sliderRow = new QHBoxLayout;
    sliderRow->setSpacing(12);
    sliderRow->addWidget(new ZelkSymbolView(QStringLiteral("sun.min"),
                                            ZelkGlassTokens::textSecondary.toQColor(), 14, content));
    masterSlider = studioSlider(accent_, content);
    sliderRow->addWidget(masterSlider, 1);
    sliderRow->addWidget(new ZelkSymbolView(QStringLiteral("sun.max.fill"), accent_, 14, content));
    masterPercent = studioLabel(QString(), 12.5, QFont::Bold, ZelkGlassTokens::textPrimary, content, true);
    // A fixed width keeps the slider from changing length as the number of digits changes.
    masterPercent->setFixedWidth(44);
    masterPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliderRow->addWidget(masterPercent);
    stack->addLayout(sliderRow);
    // The mapping is made anew for every move because minimumSafeBrightness is a setting that can
    // change. It must have the same ends as the one in syncMaster(), or a position would stand for
    // one value when shown and another when dragged.
    connect(masterSlider, &QSlider::valueChanged, this, [this](int position) {
        const DoubleSliderMapping range(viewModel_->settings.get().minimumSafeBrightness, 1);
        viewModel_->setAllBrightness(range.toValue(position));
    });

    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    presets->addStretch();
    // Shown as is in every language, made from the registered combinations.
    hotkeyHint = studioLabel(QString(), 11, QFont::Normal, ZelkGlassTokens::textMuted, content, true);
    presets->addWidget(hotkeyHint);
    stack->addLayout(presets);
    // The buttons come out of makePresetButton() without text; syncPresets() gives them their
    // names and symbols after each sync.
    presetRows_ = studio::boxRows<zelk::Uuid>(presets, 0,
                                              [this](const zelk::Uuid& id) { return makePresetButton(id); });
    workspace->addWidget(card);

    // The card grid: as many columns as fit, each at least 440 (or what a card needs) and wide
    // enough for every card's header to show whole, but no more columns than there are cards, so
    // that a wide window gives its width to the cards rather than to more, narrower columns.
    auto* grid = new QWidget(page);
    grid_ = new studio::AdaptiveGridLayout(kCardMinimumWidth, kGridSpacing, kGridSpacing, grid);
    grid_->setSpreadsFewItems(true);
    // The position argument is not used. A card being placed is taken out and added again at the
    // end, so the grid's order matches the list only when cards are placed one after another in
    // list order.
    cardRows_ = studio::KeyedRows<std::uint32_t>([this](const std::uint32_t& id) { return makeCard(id); },
                                                 [this](QWidget* card, int) {
                                                     grid_->removeWidget(card);
                                                     grid_->addWidget(card);
                                                     // The alignment belongs to the layout item, and
                                                     // addWidget() makes a new one, so it has to be set
                                                     // again after each placing. Without it a short card
                                                     // would be stretched to the height of its row.
                                                     grid_->setAlignment(card, Qt::AlignTop);
                                                     // The grid leaves out hidden widgets when it counts
                                                     // and measures, so a card has to be visible to get a
                                                     // place.
                                                     card->show();
                                                 },
                                                 [this](QWidget* card) { grid_->removeWidget(card); });
    workspace->addWidget(grid);
    workspace->addStretch();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(studio::scrollPage(page));

    auto& vm = *viewModel_;
    // A new list changes both the cards and the master card, whose title counts the displays.
    subscriptions_.push_back(vm.displays.subscribe([this](const auto&) {
        syncCards();
        syncMaster();
    }));
    subscriptions_.push_back(vm.settings.subscribe([this](const auto&) {
        syncMaster();
        refreshCards();
    }));
    subscriptions_.push_back(vm.presets.subscribe([this](const auto&) { syncPresets(); }));
    // syncTexts() covers the master card; the cards put their own texts in the new language when
    // refreshed.
    subscriptions_.push_back(vm.language.subscribe([this](const auto&) {
        syncTexts();
        refreshCards();
    }));
    const auto refresh = [this](const auto&) { refreshCards(); };
    subscriptions_.push_back(vm.activePIPDisplayIDs.subscribe(refresh));
    subscriptions_.push_back(vm.ddcProbeTextByDisplayID.subscribe(refresh));
    subscriptions_.push_back(vm.activeVirtualDisplays.subscribe(refresh));
    // An empty hint is hidden so that it takes no room in the row.
    const auto syncHotkeyHint = [this](const auto&) {
        hotkeyHint->setText(hotkeyHintText(*viewModel_));
        hotkeyHint->setVisible(!hotkeyHint->text().isEmpty());
    };
    subscriptions_.push_back(vm.refusedHotkeyCodes.subscribe(syncHotkeyHint));
    syncHotkeyHint(vm.refusedHotkeyCodes.get());

    // syncMaster() needs no call of its own here, as syncTexts() ends with it.
    syncCards();
    syncPresets();
    syncTexts();
}

// The callbacks capture this, so they are dropped first: a value published while the view is being
// torn down must not reach it.
MonitorsWorkspaceView::~MonitorsWorkspaceView() {
    subscriptions_.clear();
}

// The button holds the preset's id, not a copy of the preset. An edited preset is therefore
// applied with its present values, and a click for an id that is no longer in the list does
// nothing.
QWidget* MonitorsWorkspaceView::makePresetButton(const zelk::Uuid& id) {
    auto* button = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false});
    // A long preset name gives way (its button ends it in "…") instead of widening the card.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setProperty("zelkPresetID", QString::fromStdString(id.string()));
    connect(button, &QAbstractButton::clicked, this, [this, id] {
        // The preset as the list holds it now.
        for (const auto& preset : viewModel_->presets.get())
            if (preset.id == id) {
                viewModel_->applyPreset(preset, true, true);
                return;
            }
    });
    return button;
}

// Returns null when the id is not in the list. syncCards() takes its ids from that same list, so
// each of them is found.
QWidget* MonitorsWorkspaceView::makeCard(std::uint32_t displayID) {
    for (const auto& display : viewModel_->displays.get())
        if (display.displayID == displayID)
            return new DisplayCardView(display, viewModel_, accent_);
    return nullptr;
}

void MonitorsWorkspaceView::syncTexts() {
    const auto language = viewModel_->language.get();
    linkSwitch->setText(studio::text("Link Brightness", "Parlaklığı Eşitle", language));
    syncMaster();
}

void MonitorsWorkspaceView::syncMaster() {
    const auto language = viewModel_->language.get();
    const std::string n = std::to_string(viewModel_->displays.get().size());
    masterTitle->setText(studio::text("Unified Multi-Display Control (" + n + " connected)",
                                      "Birleşik Çoklu Monitör Kontrolü (" + n + " ekran bağlı)", language));
    const auto& settings = viewModel_->settings.get();
    {
        // setChecked() would otherwise emit toggled, and the handler would write and save the
        // settings again in answer to a settings change.
        const QSignalBlocker quiet(linkSwitch);
        linkSwitch->setChecked(settings.linkBrightnessAcrossDisplays);
    }
    const double linked = viewModel_->linkedBrightnessValue();
    const DoubleSliderMapping range(settings.minimumSafeBrightness, 1);
    // The range goes first and the position after it, because minimumSafeBrightness may have
    // changed since the last call and the position only has meaning within the range.
    range.configure(*masterSlider);
    studio::syncSlider(*masterSlider, range, linked);
    masterPercent->setText(studio::percentText(linked));
}

// Six presets give buttons for the first four, two presets give two. Rows are matched by id, so
// the texts are set again for each shown preset: a renamed one keeps its id and its button.
void MonitorsWorkspaceView::syncPresets() {
    const auto& presets = viewModel_->presets.get();
    const std::size_t shown = std::min(presets.size(), kPresetButtons);
    std::vector<zelk::Uuid> ids;
    for (std::size_t i = 0; i < shown; ++i)
        ids.push_back(presets[i].id);
    presetRows_.sync(ids);
    for (std::size_t i = 0; i < shown; ++i) {
        auto* button = static_cast<ZelkStyledButton*>(presetRows_.row(presets[i].id));
        if (!button)
            continue;
        // Qt reads a single "&" in a button's text as a shortcut mark, so a name such as "Day &
        // Night" would lose it.
        button->setText(zelkEscapeMnemonics(QString::fromStdString(presets[i].name)));
        button->setSymbolName(QString::fromStdString(presets[i].symbolName));
    }
}

// First matches the cards to the list by id, then hands each card its display's current data,
// since a display can change while its id stays the same. The columns are fitted last because new
// data can change the width of a header.
void MonitorsWorkspaceView::syncCards() {
    const auto& displays = viewModel_->displays.get();
    std::vector<std::uint32_t> ids;
    for (const auto& display : displays)
        ids.push_back(display.displayID);
    cardRows_.sync(ids);
    for (const auto& display : displays)
        if (auto* card = static_cast<DisplayCardView*>(cardRows_.row(display.displayID)))
            card->setDisplay(display);
    fitColumns();
}

// For changes that leave the list of displays alone, such as settings or language: the same cards
// read their state again. Their headers may come out wider or narrower, hence the new fit.
void MonitorsWorkspaceView::refreshCards() {
    for (auto* card : cards())
        card->refresh();
    fitColumns();
}

// Finds one minimum width for all columns, between 440 and 470. Widest headers of 300, 455 and 700
// give 440, 455 and 470. The grid may still use wider columns if a card cannot shrink that far.
void MonitorsWorkspaceView::fitColumns() {
    int widest = kCardMinimumWidth;
    for (auto* card : cards())
        widest = std::max(widest, std::min(card->wholeHeaderWidth(), kCardHeaderWidthLimit));
    grid_->setMinimumWidth(widest);
}

// The cast holds because makePresetButton() is the only maker of these rows; cards() relies on
// makeCard() in the same way.
std::vector<ZelkStyledButton*> MonitorsWorkspaceView::presetButtons() const {
    std::vector<ZelkStyledButton*> out;
    for (auto* row : presetRows_.rows())
        out.push_back(static_cast<ZelkStyledButton*>(row));
    return out;
}

std::vector<DisplayCardView*> MonitorsWorkspaceView::cards() const {
    std::vector<DisplayCardView*> out;
    for (auto* row : cardRows_.rows())
        out.push_back(static_cast<DisplayCardView*>(row));
    return out;
}

// Counts the cards that share the first card's top edge, which works because cards are aligned to
// the top of their row. Five cards at y 0, 0, 0, 300 and 300 give 3. The answer is meaningful only
// once the grid has been laid out.
int MonitorsWorkspaceView::cardColumns() const {
    const auto all = cards();
    if (all.empty())
        return 0;
    int columns = 0;
    for (auto* card : all)
        if (card->y() == all.front()->y())
            ++columns;
    return columns;
}
