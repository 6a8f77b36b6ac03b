/*
 * Builds the card for creating virtual displays and for opening live picture windows of any listed
 * display. It has three areas: preset tiles made once in the constructor, rows for the active
 * virtual displays, and a launcher tile for each display. The last two come and go with the view
 * model's lists, rows keyed by record id and launchers by display id. Clicks go to the view model
 * or its picture window controller, and changes in the subscribed values lead to sync(), which
 * rewrites texts, colours and visibility. Each keyed container has a map of widget pointers beside
 * it, which sync() trims whenever rows disappear.
 */
#include "ZelkDisplayApp/Views/VirtualDisplayAndPIPCardView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using studio::plainLabel;
using studio::withAlpha;

namespace {

QColor token(ZelkColor color) {
    return color.toQColor();
}

// A 7 × 7 circle.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(7, 7); }
    // update() schedules a repaint; without it the dot would keep its old colour until something
    // else caused one.
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An outline would straddle the edge of the widget's rectangle and be partly clipped, so
        // the circle is drawn as a fill only.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};

} // namespace

// The accent is passed in and copied, and it tints panels, symbols and texts both here and in
// sync(). The view model is moved into its member, so the body has to use viewModel_.
VirtualDisplayAndPIPCardView::VirtualDisplayAndPIPCardView(std::shared_ptr<DisplayStudioViewModel> viewModel,
                                                           QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Filled in by glassCard(), which returns the card and hands out its inner layout through this
    // pointer.
    QVBoxLayout* column = nullptr;
    outer->addWidget(studio::glassCard(18, 16, 14, column, this));

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(studio::cardTitle(QStringLiteral("pip.enter"), title));
    capabilityChip =
        studio::chipLabel(withAlpha(token(ZelkGlassTokens::success), 0.24), Qt::white, 10, true, 8, 3);
    header->addWidget(capabilityChip);
    header->addStretch();
    closeAllButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false});
    closeAllButton->setSymbolName(QStringLiteral("pip.remove"));
    disconnectAllButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false});
    disconnectAllButton->setSymbolName(QStringLiteral("xmark.circle"));
    header->addWidget(closeAllButton);
    header->addWidget(disconnectAllButton);
    column->addLayout(header);
    description = plainLabel(QString(), 12, QFont::Normal, token(ZelkGlassTokens::textSecondary));
    description->setWordWrap(true);
    column->addWidget(description);

    // The curated presets never change while the program runs: their tiles are made once.
    auto* presetGrid = new QWidget;
    auto* presetLayout = new studio::AdaptiveGridLayout(200, 10, 10, presetGrid);
    // Names, aspect labels, resolutions and refresh rates are written here for good, as they don't
    // depend on the language. The create button starts without a caption because its text and
    // enabled state change later; sync() sets both.
    for (const auto& preset : VirtualDisplayPreset::curatedPresets()) {
        PresetTile parts;
        auto* tile = new studio::RoundedPanel(12);
        tile->setLook(token(ZelkGlassTokens::surface2), token(ZelkGlassTokens::borderSubtle));
        parts.tile = tile;
        auto* tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(12, 12, 12, 12);
        tileColumn->setSpacing(6);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        parts.name = studio::elidedLabel(QString::fromStdString(preset.name()), 12.5, QFont::Bold,
                                         token(ZelkGlassTokens::textPrimary), tile);
        // The name takes the spare width, which holds the aspect chip at the tile's right edge; a
        // name too long for the room ends in "…".
        nameRow->addWidget(parts.name, 1);
        parts.aspect = studio::chipLabel(token(ZelkGlassTokens::surface3),
                                         token(ZelkGlassTokens::textSecondary), 9.5, true, 6, 2, tile);
        parts.aspect->setText(QString::fromStdString(preset.aspectLabel()));
        nameRow->addWidget(parts.aspect);
        tileColumn->addLayout(nameRow);
        parts.resolution =
            plainLabel(QString::fromStdString(DisplayStudioViewModel::virtualDisplaySummary(preset)), 10.5,
                       QFont::Normal, accent_, tile, true);
        tileColumn->addWidget(parts.resolution);
        auto* actionRow = new QHBoxLayout;
        parts.refresh = plainLabel(studio::truncatedText(preset.refreshRateHz()) + QStringLiteral(" Hz"), 10,
                                   QFont::Normal, token(ZelkGlassTokens::textMuted), tile, true);
        actionRow->addWidget(parts.refresh);
        actionRow->addStretch();
        parts.createButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{}, tile);
        parts.createButton->setSymbolName(QStringLiteral("plus.rectangle.on.rectangle"));
        parts.createButton->setLabelFont(11, QFont::DemiBold);
        actionRow->addWidget(parts.createButton);
        tileColumn->addLayout(actionRow);
        // The lambda keeps its own copy of the preset, so each button creates the one from its own
        // tile, even long after the loop has ended.
        connect(parts.createButton, &QAbstractButton::clicked, this,
                [this, preset] { viewModel_->createVirtualDisplay(preset); });
        presetLayout->addWidget(tile);
        // A copy of the pointers is enough here: the tiles stay for the life of the card, so this
        // list, unlike the maps for rows and launchers, is not trimmed.
        presetTiles_.push_back(parts);
    }
    column->addWidget(presetGrid);

    // One container holds both the heading and the rows, so sync() can hide the area with a single
    // call when there are no virtual displays.
    activeSection = new QWidget;
    auto* activeLayout = new QVBoxLayout(activeSection);
    activeLayout->setContentsMargins(0, 0, 0, 0);
    activeLayout->setSpacing(8);
    activeTitle =
        plainLabel(QString(), 12, QFont::DemiBold, token(ZelkGlassTokens::textSecondary), activeSection);
    activeLayout->addWidget(activeTitle);
    // The factory receives only the record's id; sync() writes the name, number and resolution
    // once the row exists.
    activeRows_ = studio::boxRows<zelk::Uuid>(activeLayout, 1,
                                              [this](const zelk::Uuid& id) { return makeActiveRow(id); });
    column->addWidget(activeSection);
    column->addWidget(new StudioDivider);

    pipTitle = plainLabel(QString(), 12, QFont::DemiBold, token(ZelkGlassTokens::textSecondary));
    column->addWidget(pipTitle);
    auto* launcherGrid = new QWidget;
    auto* launcherLayout = new studio::AdaptiveGridLayout(220, 10, 10, launcherGrid);
    // Launchers are keyed by display id and not by record id, because they cover every display in
    // the list, physical ones too.
    launchers_ = studio::gridRows<std::uint32_t>(
        launcherLayout, [this](const std::uint32_t& id) { return makeLauncher(id); });
    column->addWidget(launcherGrid);

    // No confirmation and no check for an empty set: sync() shows these two buttons only while
    // there is something to close or disconnect.
    connect(closeAllButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->pipController().closeAllPIPs(); });
    connect(disconnectAllButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->destroyAllVirtualDisplays(); });

    auto& vm = *viewModel_;
    // One callback serves all the subscriptions, as it ignores the value it is given and sync()
    // reads the current state itself.
    const auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(vm.displays.subscribe(resync));
    subscriptions_.push_back(vm.activeVirtualDisplays.subscribe(resync));
    subscriptions_.push_back(vm.activePIPDisplayIDs.subscribe(resync));
    subscriptions_.push_back(vm.virtualDisplayCapability.subscribe(resync));
    subscriptions_.push_back(vm.language.subscribe(resync));
    // Gives the widgets their first texts and builds the first rows and launchers, which needs the
    // containers above to be set up.
    sync();
}

// The callbacks hold a pointer to this card while the view model is shared and may live on, so
// they are dropped before the widgets they write to are destroyed.
VirtualDisplayAndPIPCardView::~VirtualDisplayAndPIPCardView() {
    subscriptions_.clear();
}

// Builds a blank row for one virtual display. The handlers keep the id, not the record, so they
// act on what the view model holds at the click.
QWidget* VirtualDisplayAndPIPCardView::makeActiveRow(const zelk::Uuid& id) {
    ActiveRow parts;
    auto* row = new studio::RoundedPanel(10);
    row->setLook(withAlpha(accent_, 0.1), withAlpha(accent_, 0.35));
    parts.row = row;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(new ZelkSymbolView(QStringLiteral("rectangle.badge.plus"), accent_, 16, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    parts.name =
        studio::elidedLabel(QString(), 12.5, QFont::DemiBold, token(ZelkGlassTokens::textPrimary), row);
    parts.number = plainLabel(QString(), 10, QFont::Normal, token(ZelkGlassTokens::textMuted), row, true);
    nameLine->addWidget(parts.name);
    nameLine->addWidget(parts.number);
    nameLine->addStretch();
    texts->addLayout(nameLine);
    parts.resolution =
        plainLabel(QString(), 10.5, QFont::Normal, token(ZelkGlassTokens::textSecondary), row, true);
    texts->addWidget(parts.resolution);
    layout->addLayout(texts, 1);
    parts.pipToggle = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, row);
    layout->addWidget(parts.pipToggle);
    parts.trash = studio::plainSymbolButton("trash", token(ZelkGlassTokens::danger), 14, row);
    layout->addWidget(parts.trash);

    // The picture window is addressed by display id, which only the record knows, so the record is
    // looked up by its own id first. If it has gone from the list, the click does nothing.
    connect(parts.pipToggle, &QAbstractButton::clicked, this, [this, id] {
        for (const auto& record : viewModel_->activeVirtualDisplays.get())
            if (record.id == id) {
                // Decided by the published mirror; opening goes through the view model, which can
                // open a window for a virtual display the list does not hold yet.
                if (viewModel_->activePIPDisplayIDs->count(record.displayID))
                    viewModel_->pipController().closePIP(record.displayID);
                else
                    viewModel_->openPIP(record.displayID);
                return;
            }
    });
    // Needs no lookup, since a virtual display is destroyed by the same id that keys the row.
    connect(parts.trash, &QAbstractButton::clicked, this,
            [this, id] { viewModel_->destroyVirtualDisplay(id); });
    // sync() finds the row's widgets through this entry in the same pass that made the row;
    // without it the row would stay blank.
    activeParts_[id] = parts;
    return row;
}

// Builds a tile that is pressed as a whole instead of holding a button. The press handler searches
// the list by display id, so the controller gets the display's current data, and a display that
// has gone is ignored.
QWidget* VirtualDisplayAndPIPCardView::makeLauncher(std::uint32_t displayID) {
    LauncherTile parts;
    parts.tile = new studio::PressablePanel(10, [this, displayID] {
        for (const auto& display : viewModel_->displays.get())
            if (display.displayID == displayID) {
                // The language is read at the press, so the call gets the one in use then and not
                // the one from when the tile was made.
                viewModel_->pipController().togglePIP(display, viewModel_->language.get());
                return;
            }
    });
    auto* layout = new QHBoxLayout(parts.tile);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    // StatusDot is private to this source file, so the tile's record keeps it under a wider type
    // and sync() casts it back to set the colour.
    parts.dot = new StatusDot(parts.tile);
    layout->addWidget(parts.dot);
    parts.displaySymbol =
        new ZelkSymbolView(QStringLiteral("display"), token(ZelkGlassTokens::textSecondary), 15, parts.tile);
    layout->addWidget(parts.displaySymbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    parts.name =
        studio::elidedLabel(QString(), 12, QFont::DemiBold, token(ZelkGlassTokens::textPrimary), parts.tile);
    parts.state = plainLabel(QString(), 10, QFont::Normal, token(ZelkGlassTokens::textSecondary), parts.tile);
    texts->addWidget(parts.name);
    texts->addWidget(parts.state);
    layout->addLayout(texts, 1);
    parts.pipSymbol = new ZelkSymbolView(QStringLiteral("pip.enter"), token(ZelkGlassTokens::textSecondary),
                                         12, parts.tile);
    layout->addWidget(parts.pipSymbol);
    // Stores the pointers only after all of them are set, because the map takes a copy.
    launcherParts_[displayID] = parts;
    return parts.tile;
}

// Rewrites the card from the view model's current values. It does not ask which value changed, so
// the order in which notifications arrive makes no difference.
void VirtualDisplayAndPIPCardView::sync() {
    const auto& vm = *viewModel_;
    const ZelkLanguage language = vm.language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    // This one flag decides the chip's text and colour and whether the create buttons can be
    // pressed, so the three can't disagree.
    const bool available = vm.virtualDisplayCapability->isAvailable;
    // The rows and the launchers both read their open state from this set, so a virtual display
    // shown in both areas has the same state in each.
    const auto& pipIDs = vm.activePIPDisplayIDs.get();
    const auto& virtuals = vm.activeVirtualDisplays.get();

    title->setText(t("Virtual HiDPI Displays & Live PIP", "Sanal Ekran & Canlı PIP"));
    capabilityChip->setText(available ? t("RandR Ready", "RandR Hazır") : t("API Restricted", "API Kısıtlı"));
    const QColor chipFill =
        withAlpha(available ? token(ZelkGlassTokens::success) : token(ZelkGlassTokens::warning), 0.24);
    capabilityChip->setProperty("chipFill", chipFill);
    // Replaces just the background declaration, up to its semicolon, and keeps the rest of the
    // chip's style. The new text has the same "background: …;" form, so the next pass finds it
    // again; a sheet spelled differently would not be changed. The opacity 0.24 is written with
    // three decimals, as 0.240.
    capabilityChip->setStyleSheet(
        capabilityChip->styleSheet().replace(QRegularExpression(QStringLiteral("background: [^;]*;")),
                                             QStringLiteral("background: rgba(%1,%2,%3,%4);")
                                                 .arg(chipFill.red())
                                                 .arg(chipFill.green())
                                                 .arg(chipFill.blue())
                                                 .arg(QString::number(chipFill.alphaF(), 'f', 3))));
    const QString pipCount = studio::roundedText(static_cast<double>(pipIDs.size()));
    closeAllButton->setVisible(!pipIDs.empty());
    closeAllButton->setText(zelkEscapeMnemonics(
        t(("Close PIPs (" + pipCount.toStdString() + ")"), ("PIP Kapat (" + pipCount.toStdString() + ")"))));
    disconnectAllButton->setVisible(!virtuals.empty());
    disconnectAllButton->setText(t("Disconnect All Virtual", "Tüm Sanal Ekranları Kapat"));
    description->setText(
        t("Spawn a dummy display on a spare X output in one click for a second screen or headless "
          "streaming—and mirror any display in an always-on-top floating Marivel Glass PIP window.",
          "Tek tıkla boş bir X çıkışında sanal ekran oluşturun ve herhangi bir fiziksel ya da sanal "
          "monitörü her zaman üstte kalan Marivel Glass canlı PIP penceresinde izleyin."));
    // Runs on every pass because the caption follows the language and the enabled state follows
    // the capability, while the tiles themselves stay.
    for (auto& parts : presetTiles_) {
        parts.createButton->setText(t("Create", "Oluştur"));
        parts.createButton->setEnabled(available);
    }

    activeSection->setVisible(!virtuals.empty());
    const std::string virtualCount = std::to_string(virtuals.size());
    activeTitle->setText(
        t("Active Virtual Displays (" + virtualCount + ")", "Aktif Sanal Ekranlar (" + virtualCount + ")"));
    std::vector<zelk::Uuid> virtualIDs;
    for (const auto& record : virtuals)
        virtualIDs.push_back(record.id);
    // Makes rows for new ids through makeActiveRow(), which also fills activeParts_. Entries whose
    // row is gone are erased next, before the loop could write through their pointers. If displays
    // 1, 2 become 2, 3, then 3 gains an entry, 1 loses its entry, and 2 keeps its widgets.
    activeRows_.sync(virtualIDs);
    std::erase_if(activeParts_,
                  [this](const auto& entry) { return activeRows_.row(entry.first) == nullptr; });
    for (const auto& record : virtuals) {
        auto found = activeParts_.find(record.id);
        if (found == activeParts_.end())
            continue;
        auto& parts = found->second;
        // The row is found by record id, but open windows are listed by display id, so the record
        // links the two.
        const bool open = pipIDs.count(record.displayID) > 0;
        parts.name->setText(QString::fromStdString(record.name));
        parts.number->setText(QStringLiteral("#") + QString::number(record.displayID));
        parts.resolution->setText(
            QString::fromStdString(DisplayStudioViewModel::virtualDisplaySummary(record.preset)));
        // Symbol and text name what a click will do, not the present state: while the window is
        // open they offer to close it. The active look is what marks it as open.
        parts.pipToggle->setSymbolName(open ? QStringLiteral("pip.exit") : QStringLiteral("pip.enter"));
        parts.pipToggle->setText(open ? t("Close PIP", "PIP Kapat") : t("Open Live PIP", "Canlı PIP Aç"));
        parts.pipToggle->setActive(open);
        parts.trash->setToolTip(t("Disconnect Virtual Display", "Sanal Ekranı Kaldır"));
    }

    pipTitle->setText(
        t("Live Floating PIP Mirror — Select Any Monitor", "Canlı Yüzen PIP Penceresi — Monitör Seçin"));
    std::vector<std::uint32_t> displayIDs;
    for (const auto& display : vm.displays.get())
        displayIDs.push_back(display.displayID);
    // The same order as for the rows: match the tiles to the list, drop stale entries, then write.
    // A display that stays connected keeps its tile and only has its contents refreshed.
    launchers_.sync(displayIDs);
    std::erase_if(launcherParts_,
                  [this](const auto& entry) { return launchers_.row(entry.first) == nullptr; });
    for (const auto& display : vm.displays.get()) {
        auto found = launcherParts_.find(display.displayID);
        if (found == launcherParts_.end())
            continue;
        auto& parts = found->second;
        // Kept in the stored parts, not just in a local, so that the copies from launcherTiles()
        // carry the state as well.
        parts.open = pipIDs.count(display.displayID) > 0;
        const bool isVirtual = viewModel_->virtualDisplayService().isVirtualDisplay(display.displayID);
        parts.tile->setLook(parts.open ? withAlpha(accent_, 0.18) : token(ZelkGlassTokens::surface2),
                            parts.open ? withAlpha(accent_, 0.6) : token(ZelkGlassTokens::borderSubtle));
        // The cast holds because makeLauncher() puts nothing but a StatusDot in this field.
        static_cast<StatusDot*>(parts.dot)->setColor(
            parts.open ? token(ZelkGlassTokens::success)
                       : withAlpha(token(ZelkGlassTokens::textMuted), 0.45));
        // The virtual test comes first, so a display that is both virtual and marked as built-in
        // gets the virtual symbol; an ordinary external one falls through to the last case.
        parts.displaySymbol->setSymbolName(isVirtual           ? QStringLiteral("sparkles.rectangle.stack")
                                           : display.isBuiltIn ? QStringLiteral("laptopcomputer")
                                                               : QStringLiteral("display"));
        parts.displaySymbol->setColor(parts.open ? accent_ : token(ZelkGlassTokens::textSecondary));
        parts.name->setText(QString::fromStdString(display.name));
        parts.state->setText(parts.open ? t("Live PIP Active", "Canlı PIP Açık")
                                        : t("Open Floating PIP", "Yüzen PIP Aç"));
        // Sets the label's whole style sheet anew, so the transparent background has to be
        // repeated for the tile's fill to show through. HexArgb puts the opacity in front: opaque
        // red would be #ffff0000.
        parts.state->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;")
                .arg((parts.open ? token(ZelkGlassTokens::success) : token(ZelkGlassTokens::textSecondary))
                         .name(QColor::HexArgb)));
        parts.pipSymbol->setSymbolName(parts.open ? QStringLiteral("pip.exit") : QStringLiteral("pip.enter"));
        parts.pipSymbol->setColor(parts.open ? accent_ : token(ZelkGlassTokens::textSecondary));
    }
}

// Returns copies in the order of the row container, since the map is sorted by id. The pointers
// inside belong to live widgets and must not be kept past a change that removes the row.
std::vector<VirtualDisplayAndPIPCardView::ActiveRow> VirtualDisplayAndPIPCardView::activeRows() const {
    std::vector<ActiveRow> out;
    for (auto* row : activeRows_.rows())
        for (const auto& [id, parts] : activeParts_)
            if (parts.row == row)
                out.push_back(parts);
    return out;
}

// Matches tiles to their parts by pointer. For tiles of displays 7 and 3 in that order the result
// is 7, 3, though the map visits 3 first; a tile without an entry is left out.
std::vector<VirtualDisplayAndPIPCardView::LauncherTile> VirtualDisplayAndPIPCardView::launcherTiles() const {
    std::vector<LauncherTile> out;
    for (auto* tile : launchers_.rows())
        for (const auto& [id, parts] : launcherParts_)
            if (parts.tile == tile)
                out.push_back(parts);
    return out;
}
