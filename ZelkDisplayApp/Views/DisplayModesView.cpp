/*
 * Shows the displays as a list and the modes of the selected display as a grid of tiles. The view
 * model holds the state: a click on a row writes the selection, the switch writes the HiDPI
 * filter, and an Apply button requests a mode. Changes to the displays, selection, filter or
 * language arrive through subscriptions and run sync, which rewrites the whole view. There, rows_
 * and tiles_ are first brought in line with the wanted keys, creating widgets through makeRow and
 * makeTile, and then the widgets are filled in through rowParts_ and tileParts_. Those two maps
 * must not outlive the widgets they point to, so sync prunes them right after each key update.
 */
#include "ZelkDisplayApp/Views/DisplayModesView.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using studio::plainLabel;
using studio::withAlpha;

namespace {

QColor token(ZelkColor color) {
    return color.toQColor();
}

// "<width>×<height> px · <rate> Hz", the rate rounded half away from zero.
QString tileDetail(const DisplayModeOption& mode) {
    // These are the mode's pixel counts. A mode of 3840 by 2160 pixels at 59.94 Hz reads
    // "3840×2160 px · 60 Hz".
    return studio::roundedText(static_cast<double>(mode.pixelWidth)) + QStringLiteral("×") +
           studio::roundedText(static_cast<double>(mode.pixelHeight)) + QStringLiteral(" px · ") +
           studio::roundedText(mode.refreshRateHz) + QStringLiteral(" Hz");
}

} // namespace

DisplayModesView::DisplayModesView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                   QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(18);

    listColumn_ = new QWidget(this);
    listColumn_->setFixedWidth(280);
    auto* list = new QVBoxLayout(listColumn_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    heading = plainLabel(QString(), 12, QFont::DemiBold, token(ZelkGlassTokens::textSecondary), listColumn_);
    list->addWidget(heading);
    list->addStretch();
    root->addWidget(listColumn_);
    // Rows go in at index 1, between the heading at index 0 and the stretch that pushes them to
    // the top.
    rows_ = studio::boxRows<std::uint32_t>(list, 1, [this](const std::uint32_t& id) { return makeRow(id); });

    modeColumn = new QWidget(this);
    auto* column = new QVBoxLayout(modeColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    headerTitle =
        studio::elidedLabel(QString(), 16, QFont::Bold, token(ZelkGlassTokens::textPrimary), modeColumn);
    headerSubtitle =
        plainLabel(QString(), 12, QFont::Normal, token(ZelkGlassTokens::textSecondary), modeColumn);
    titles->addWidget(headerTitle);
    titles->addWidget(headerSubtitle);
    header->addLayout(titles);
    header->addStretch();
    hidpiSwitch = new StudioSwitch(accent_, modeColumn);
    header->addWidget(hidpiSwitch);
    column->addLayout(header);
    grid_ = new QWidget;
    auto* gridLayout = new studio::AdaptiveGridLayout(220, 12, 12, grid_);
    auto* gridPage = new QWidget;
    auto* gridPageLayout = new QVBoxLayout(gridPage);
    gridPageLayout->setContentsMargins(0, 0, 0, 0);
    gridPageLayout->addWidget(grid_);
    // Keeps a grid with few tiles at the top of the scroll page instead of spreading it over the
    // height.
    gridPageLayout->addStretch();
    column->addWidget(studio::scrollPage(gridPage), 1);
    root->addWidget(modeColumn, 1);
    // Takes the room of a hidden mode column, so the display list stays at the top left.
    root->addStretch();
    tiles_ =
        studio::gridRows<std::string>(gridLayout, [this](const std::string& id) { return makeTile(id); });

    // Only the view model is written here; the subscription to this value then runs sync, which
    // picks the tiles again.
    connect(hidpiSwitch, &QAbstractButton::toggled, this,
            [this](bool on) { viewModel_->onlyHiDPIModes = on; });

    auto& vm = *viewModel_;
    // The parameter is generic because the four published values have different types. The value
    // itself is ignored, since sync reads everything afresh from the view model.
    const auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(vm.displays.subscribe(resync));
    subscriptions_.push_back(vm.selectedDisplayID.subscribe(resync));
    subscriptions_.push_back(vm.onlyHiDPIModes.subscribe(resync));
    subscriptions_.push_back(vm.language.subscribe(resync));
    sync();
}

DisplayModesView::~DisplayModesView() {
    // The callbacks capture this, so they are dropped before the members they use are destroyed.
    subscriptions_.clear();
}

// Builds the row for a display ID that rows_ does not know yet and records its parts under that
// ID. Name, mode and colours stay unset until sync, which finds the row through rowParts_, so a
// row missing from that map would remain blank.
QWidget* DisplayModesView::makeRow(std::uint32_t displayID) {
    DisplayRow parts;
    parts.panel = new studio::PressablePanel(
        12, [this, displayID] { viewModel_->selectedDisplayID = displayID; }, listColumn_);
    auto* layout = new QHBoxLayout(parts.panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    parts.symbol =
        new ZelkSymbolView(QStringLiteral("display"), token(ZelkGlassTokens::textSecondary), 16, parts.panel);
    layout->addWidget(parts.symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    parts.name =
        studio::elidedLabel(QString(), 13, QFont::DemiBold, token(ZelkGlassTokens::textPrimary), parts.panel);
    parts.mode =
        plainLabel(QString(), 11, QFont::Normal, token(ZelkGlassTokens::textSecondary), parts.panel, true);
    texts->addWidget(parts.name);
    texts->addWidget(parts.mode);
    layout->addLayout(texts, 1);
    rowParts_[displayID] = parts;
    return parts.panel;
}

// Builds the tile for one mode ID and records its parts for sync to fill. The button's handler
// keeps the ID and not the mode, because the tile may stay in use while the list of modes behind
// it is replaced.
QWidget* DisplayModesView::makeTile(const std::string& modeID) {
    ModeTile parts;
    parts.modeID = modeID;
    auto* content = new QWidget;
    auto* card = new ZelkGlassCard(14, 12, content);
    parts.tile = card;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    parts.resolution =
        plainLabel(QString(), 14, QFont::Bold, token(ZelkGlassTokens::textPrimary), content, true);
    titleLine->addWidget(parts.resolution);
    parts.badge = studio::chipLabel(withAlpha(accent_, 0.28), Qt::white, 9.5, false, 6, 2, content);
    parts.badge->setText(QStringLiteral("HiDPI"));
    titleLine->addWidget(parts.badge);
    titleLine->addStretch();
    texts->addLayout(titleLine);
    parts.detail =
        plainLabel(QString(), 11, QFont::Normal, token(ZelkGlassTokens::textSecondary), content, true);
    texts->addWidget(parts.detail);
    layout->addLayout(texts, 1);
    parts.currentMark = new ZelkSymbolView(QStringLiteral("checkmark.circle.fill"),
                                           token(ZelkGlassTokens::success), 18, content);
    layout->addWidget(parts.currentMark);
    parts.applyButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, content);
    layout->addWidget(parts.applyButton);
    connect(parts.applyButton, &QAbstractButton::clicked, this, [this, modeID] {
        // The tile's mode as the shown display lists it now.
        const auto shown = viewModel_->selectedDisplay();
        // The display may have gone, or may no longer list this mode, by the time of the click. In
        // both cases nothing is applied.
        if (!shown)
            return;
        for (const auto& mode : shown->availableModes)
            if (mode.id == modeID) {
                // The mode refers into the local copy of the display, so it stays valid during
                // this call even if the view model replaces its list of displays.
                viewModel_->applyDisplayMode(mode, shown->displayID);
                return;
            }
    });
    tileParts_[modeID] = parts;
    return card;
}

void DisplayModesView::sync() {
    const auto& vm = *viewModel_;
    const ZelkLanguage language = vm.language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    heading->setText(t("Displays", "Ekranlar"));

    const auto& displays = vm.displays.get();
    const auto shown = vm.selectedDisplay();
    std::vector<std::uint32_t> ids;
    for (const auto& d : displays)
        ids.push_back(d.displayID);
    rows_.sync(ids);
    // Drops the parts of rows that rows_ no longer has, as their pointers must not be used again.
    // If the IDs go from 1, 2, 3 to 1, 3, the entry for 2 is removed here.
    std::erase_if(rowParts_, [this](const auto& entry) { return rows_.row(entry.first) == nullptr; });
    for (const auto& d : displays) {
        // Looked up with find because the index operator would add an entry full of null pointers
        // for an ID without a row.
        auto found = rowParts_.find(d.displayID);
        if (found == rowParts_.end())
            continue;
        auto& parts = found->second;
        // Stored in the map's entry, so the copies that displayRows returns carry the selection
        // too. Without a selected display, no row is marked.
        parts.selected = shown && shown->displayID == d.displayID;
        parts.symbol->setSymbolName(d.isBuiltIn ? QStringLiteral("laptopcomputer")
                                                : QStringLiteral("display"));
        parts.symbol->setColor(parts.selected ? accent_ : token(ZelkGlassTokens::textSecondary));
        parts.name->setText(QString::fromStdString(d.name));
        parts.mode->setVisible(d.currentMode.has_value());
        if (d.currentMode)
            parts.mode->setText(QString::fromStdString(d.currentMode->resolutionLabel() + " · " +
                                                       d.currentMode->detailLabel()));
        parts.panel->setLook(parts.selected ? withAlpha(accent_, 0.22) : token(ZelkGlassTokens::surface1),
                             parts.selected ? withAlpha(accent_, 0.65)
                                            : token(ZelkGlassTokens::borderSubtle));
    }

    // The mode column holds nothing without a display.
    modeColumn->setVisible(shown.has_value());
    // Stays empty when no display is selected, and syncing the tiles with an empty list removes
    // them all. That is why the early return comes only after the tiles and their parts are
    // updated.
    std::vector<std::string> modeIDs;
    if (shown) {
        headerTitle->setText(QString::fromStdString(shown->name));
        headerSubtitle->setText(
            t("Select a HiDPI or native resolution mode.", "HiDPI veya yerel çözünürlük modunu seçin."));
        hidpiSwitch->setText(t("HiDPI Only", "Sadece HiDPI"));
        {
            // Setting the switch from code also emits toggled, whose handler writes the filter
            // back to the view model and could start another sync inside this one.
            const QSignalBlocker quiet(hidpiSwitch);
            hidpiSwitch->setChecked(vm.onlyHiDPIModes.get());
        }
        // With the filter on, a mode that is not HiDPI gets no tile even if it is the current one,
        // so the grid may show no check mark at all.
        for (const auto& mode : shown->availableModes)
            if (!vm.onlyHiDPIModes.get() || mode.isHiDPI)
                modeIDs.push_back(mode.id);
    }
    tiles_.sync(modeIDs);
    std::erase_if(tileParts_, [this](const auto& entry) { return tiles_.row(entry.first) == nullptr; });
    if (!shown)
        return;
    // Runs over all modes, including those the filter left out; these have no entry in the map and
    // are skipped.
    for (const auto& mode : shown->availableModes) {
        auto found = tileParts_.find(mode.id);
        if (found == tileParts_.end())
            continue;
        auto& parts = found->second;
        parts.resolution->setText(QString::fromStdString(mode.resolutionLabel()));
        parts.badge->setVisible(mode.isHiDPI);
        parts.detail->setText(tileDetail(mode));
        // The check mark and the Apply button exclude each other, so the mode in use cannot be
        // applied again from its tile.
        parts.currentMark->setVisible(mode.isCurrent);
        parts.applyButton->setVisible(!mode.isCurrent);
        parts.applyButton->setText(t("Apply", "Uygula"));
    }
}

// Returns the parts in the order of the rows on screen, which the map's own order need not match.
// Rows are matched by widget pointer because rows() yields widgets and not IDs. The copies hold
// plain pointers, good only until a later sync removes the row.
std::vector<DisplayModesView::DisplayRow> DisplayModesView::displayRows() const {
    std::vector<DisplayRow> out;
    for (auto* row : rows_.rows())
        for (const auto& [id, parts] : rowParts_)
            if (parts.panel == row)
                out.push_back(parts);
    return out;
}

// Works like displayRows, for the tiles that passed the filter in the last sync; the list is empty
// when no display is selected.
std::vector<DisplayModesView::ModeTile> DisplayModesView::modeTiles() const {
    std::vector<ModeTile> out;
    for (auto* tile : tiles_.rows())
        for (const auto& [id, parts] : tileParts_)
            if (parts.tile == tile)
                out.push_back(parts);
    return out;
}
