/*
 * Builds the topology tab and runs two of its cards, the arrangement map and the application
 * rules, from one shared view model. Data flows in one direction: a user action writes to the view
 * model or the form state, a subscription or a direct call then runs sync(), and sync() rewrites
 * the existing widgets. In the map and the rules card, sync() first matches the keyed rows to the
 * current ids, then drops the stored widget pointers of rows that are gone, and only then fills in
 * texts and colours. The map has no layout, so it also computes its tiles' geometry after each
 * sync and each resize.
 */
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkDisplayApp/Views/TopologyAutoProfileCardView.hpp"
#include "ZelkDisplayApp/Views/VirtualDisplayAndPIPCardView.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using studio::plainLabel;
using studio::withAlpha;

namespace {

QColor token(ZelkColor color) {
    return color.toQColor();
}

} // namespace

// --- Arrangement map ------------------------------------------------------------------------------

std::vector<QRectF> TopologyCanvas::tileRects(const std::vector<DisplayRect>& frames, QSizeF size) {
    std::vector<QRectF> out;
    if (frames.empty())
        return out;
    // The bounds start from the first frame and not from zero, so an arrangement that lies away
    // from the origin is not stretched to include it. Frames at x 1920 to 3840 alone give a width
    // of 1920, not 3840.
    double minX = frames.front().x, minY = frames.front().y;
    double maxX = frames.front().x + frames.front().width, maxY = frames.front().y + frames.front().height;
    for (const auto& f : frames) {
        minX = std::min(minX, f.x);
        minY = std::min(minY, f.y);
        maxX = std::max(maxX, f.x + f.width);
        maxY = std::max(maxY, f.y + f.height);
    }
    // At least 1 in each direction, so frames without any size cannot cause a division by zero in
    // the scale.
    const double w = std::max(maxX - minX, 1.0);
    const double h = std::max(maxY - minY, 1.0);
    // One scale serves both axes, so the displays keep their proportions; the tighter axis
    // decides. Two 1920 × 1080 frames side by side in an 800 × 220 canvas give min(176 / 1080, 744
    // / 3840) = 0.163, so the height decides and each tile is about 313 × 176. The canvas must be
    // larger than 56 × 44 for the scale to be positive, which the size limits set in the
    // constructor ensure.
    const double scale = std::min((size.height() - 44) / h, (size.width() - 56) / w);
    // Centres the scaled union and subtracts its scaled origin, so displays left of or above the
    // primary one, with negative coordinates, still land inside. In the two-display example the
    // map is about 626 wide, which leaves an offset of about 87 on each side.
    const double offsetX = (size.width() - w * scale) / 2 - minX * scale;
    const double offsetY = (size.height() - h * scale) / 2 - minY * scale;
    for (const auto& f : frames) {
        // The minimum size grows a tile around its centre without moving its neighbours. At a
        // scale of 0.04 a 1920 × 1080 frame would be 77 × 43 and becomes 90 × 56, so small tiles
        // can overlap or reach into the margins.
        const double tileW = std::max(f.width * scale, 90.0);
        const double tileH = std::max(f.height * scale, 56.0);
        const double cx = offsetX + (f.x + f.width / 2) * scale;
        const double cy = offsetY + (f.y + f.height / 2) * scale;
        out.emplace_back(cx - tileW / 2, cy - tileH / 2, tileW, tileH);
    }
    return out;
}

// Sets up the keyed tiles before subscribing, because sync() needs them. The last sync() fills the
// map at construction, whether or not subscribing reports a first value.
TopologyCanvas::TopologyCanvas(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                               QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    setFixedHeight(220);
    setMinimumWidth(200);
    // Tiles are positioned by place() and not by a layout, so the index handed to the second
    // callback is unused. The explicit show() matters because Qt keeps a child hidden when it is
    // created after its parent became visible, as happens when a display is plugged in later.
    tiles_ = studio::KeyedRows<std::uint32_t>([this](const std::uint32_t& id) { return makeTile(id); },
                                              [](QWidget* tile, int) {
                                                  tile->raise(); // later tiles lie on top
                                                  tile->show();
                                              },
                                              [](QWidget*) {});
    auto& vm = *viewModel_;
    // The parameter is generic because the subscribed values have different types; sync() reads
    // the current state from the view model itself.
    const auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(vm.displays.subscribe(resync));
    subscriptions_.push_back(vm.selectedDisplayID.subscribe(resync));
    sync();
}

// Drops the subscriptions while the members that sync() uses still exist, since their callbacks
// hold a plain this pointer.
TopologyCanvas::~TopologyCanvas() {
    subscriptions_.clear();
}

// Creates the widgets of one tile without any display data; sync() fills them in, both for a new
// tile and on later changes. Only the id is captured for the click, so a tile stays valid while
// the display's name, mode or frame changes.
QWidget* TopologyCanvas::makeTile(std::uint32_t displayID) {
    Tile parts;
    std::weak_ptr<DisplayStudioViewModel> weak = viewModel_;
    parts.panel = new studio::PressablePanel(
        10,
        [weak, displayID] {
            if (auto vm = weak.lock()) {
                // The display is selected before the tab is switched, so the monitors tab opens
                // with the choice already made.
                vm->selectedDisplayID = displayID;
                vm->selectedTab = DisplayStudioTab::monitors;
            }
        },
        this);
    auto* column = new QVBoxLayout(parts.panel);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(3);
    // The stretches above and below the texts, and on both sides of the top line, keep them
    // centred when the tile is larger than they need.
    column->addStretch();
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->addStretch();
    parts.number = plainLabel(QString(), 11, QFont::Black, accent_, parts.panel, true);
    // The number always shows whole: the name beside it gives way.
    parts.number->setMinimumWidth(0);
    parts.name = studio::elidedLabel(QString(), 11, QFont::Bold, Qt::white, parts.panel);
    top->addWidget(parts.number);
    top->addWidget(parts.name);
    top->addStretch();
    column->addLayout(top);
    parts.mode =
        plainLabel(QString(), 10, QFont::Normal, token(ZelkGlassTokens::textSecondary), parts.panel, true);
    parts.values = plainLabel(QString(), 9.5, QFont::Normal, accent_, parts.panel, true);
    column->addWidget(parts.mode, 0, Qt::AlignHCenter);
    column->addWidget(parts.values, 0, Qt::AlignHCenter);
    column->addStretch();
    // Registers the widgets under the display's id, where sync() and place() look them up. An
    // entry left from an earlier tile with the same id is overwritten.
    tileParts_[displayID] = parts;
    return parts.panel;
}

// Brings the tiles in line with the published displays and selection. Tiles of displays that stay
// are updated and not rebuilt.
void TopologyCanvas::sync() {
    const auto& vm = *viewModel_;
    const auto& displays = vm.displays.get();
    const auto selected = vm.selectedDisplay();
    std::vector<std::uint32_t> ids;
    for (const auto& d : displays)
        ids.push_back(d.displayID);
    tiles_.sync(ids);
    // Must follow tiles_.sync(): the entries hold plain widget pointers, and one whose row no
    // longer exists must not be used by the loop below or by place().
    std::erase_if(tileParts_, [this](const auto& entry) { return tiles_.row(entry.first) == nullptr; });
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& d = displays[i];
        auto found = tileParts_.find(d.displayID);
        if (found == tileParts_.end())
            continue;
        auto& parts = found->second;
        // Without a selected display no tile is marked.
        parts.selected = selected && selected->displayID == d.displayID;
        // The number is the position in the list counted from 1, not the display's id, so it can
        // change when the list changes.
        parts.number->setText(QStringLiteral("[%1]").arg(i + 1));
        parts.name->setText(QString::fromStdString(d.name));
        // A display without a current mode hides the line, so the old text left in the label is
        // not seen.
        parts.mode->setVisible(d.currentMode.has_value());
        if (d.currentMode)
            parts.mode->setText(QString::fromStdString(d.currentMode->resolutionLabel()));
        parts.values->setText(studio::percentText(d.brightness) + QStringLiteral(" · ") +
                              studio::truncatedText(d.colorTemperatureKelvin) + QLatin1Char('K'));
        // Blackout wins over selection for the fill, here black at 85 percent. The border still
        // follows the selection, so a selected display that is blacked out keeps its accent
        // outline of width 2.
        const QColor fill = d.isPrivacyBlackout ? QColor(0, 0, 0, 217)
                            : parts.selected    ? withAlpha(accent_, 0.28)
                                                : token(ZelkGlassTokens::surface2);
        parts.panel->setLook(fill, parts.selected ? accent_ : token(ZelkGlassTokens::borderStrong),
                             parts.selected ? 2 : 1);
    }
    // Needed on each sync and not just on resize, because a display can move or change resolution
    // while the canvas keeps its size.
    place();
}

// Collects frames and panels as parallel lists. A display without a tile is left out of both, so
// the indexes stay matched and its frame does not affect the scale.
void TopologyCanvas::place() {
    const auto& displays = viewModel_->displays.get();
    std::vector<DisplayRect> frames;
    std::vector<QWidget*> panels;
    for (const auto& d : displays)
        if (auto found = tileParts_.find(d.displayID); found != tileParts_.end()) {
            frames.push_back(d.frame);
            panels.push_back(found->second.panel);
        }
    // tileRects() returns one rectangle per frame in the same order, or none for no frames, so the
    // index is valid for panels too.
    const auto rects = tileRects(frames, QSizeF(size()));
    for (std::size_t i = 0; i < rects.size(); ++i)
        panels[i]->setGeometry(rects[i].toRect());
}

void TopologyCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Paints only the map's background; the tiles are child widgets and paint themselves on top. The
// inset of half a pixel keeps the outline of width 1 inside the widget, where its outer half would
// otherwise be cut off.
void TopologyCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 0, 0, 71));
    painter.setPen(QPen(token(ZelkGlassTokens::borderSubtle), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// Goes through the rows first because tileParts_ is sorted by display id. With displays listed as
// 7, 3 the map alone would return 3 before 7.
std::vector<TopologyCanvas::Tile> TopologyCanvas::tiles() const {
    std::vector<Tile> out;
    for (auto* tile : tiles_.rows())
        for (const auto& [id, parts] : tileParts_)
            if (parts.panel == tile)
                out.push_back(parts);
    return out;
}

// --- Application rules ----------------------------------------------------------------------------

AppRulesCardView::AppRulesCardView(std::shared_ptr<DisplayStudioViewModel> viewModel,
                                   AppDisplayRuleFormState& form, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), form_(form), accent_(accent) {
    // The card keeps a reference to the caller's form and not a copy, so the handlers below write
    // straight into the tab's state. That state has to exist for as long as they can run.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    // glassCard() sets column to the card's inner layout, which takes all the content below; it is
    // null before this call. cardTitle() sets title in the same way.
    outer->addWidget(studio::glassCard(18, 16, 12, column, this));

    auto* header = new QHBoxLayout;
    header->addWidget(studio::cardTitle(QStringLiteral("paintpalette.fill"), title));
    header->addStretch();
    activeChip =
        studio::chipLabel(withAlpha(token(ZelkGlassTokens::success), 0.25), Qt::white, 10.5, true, 8, 3);
    header->addWidget(activeChip);
    enabledSwitch = new StudioSwitch(accent_);
    header->addWidget(enabledSwitch);
    column->addLayout(header);
    description = plainLabel(QString(), 12, QFont::Normal, token(ZelkGlassTokens::textSecondary));
    description->setWordWrap(true);
    column->addWidget(description);

    auto* formRow = new QHBoxLayout;
    formRow->setSpacing(8);
    pickButton = new QToolButton;
    pickButton->setFixedWidth(155);
    // A press anywhere on the button opens the menu; the button has no click action of its own.
    pickButton->setPopupMode(QToolButton::InstantPopup);
    pickButton->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(255,255,255,26);"
                                             " border: 1px solid rgba(255,255,255,36); border-radius: 6px;"
                                             " padding: 4px 8px; }"));
    pickMenu = new QMenu(pickButton);
    pickButton->setMenu(pickMenu);
    connect(pickMenu, &QMenu::aboutToShow, this, [this] { rebuildPickMenu(); });
    formRow->addWidget(pickButton);
    nameField = studio::glassField();
    bundleField = studio::glassField();
    formRow->addWidget(nameField, 1);
    formRow->addWidget(bundleField, 1);
    lockToggle = studio::glassCheckBox(QStringLiteral("6500K"));
    dimToggle = studio::glassCheckBox();
    formRow->addWidget(lockToggle);
    formRow->addWidget(dimToggle);
    addButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{});
    formRow->addWidget(addButton);
    column->addLayout(formRow);
    rows_ = studio::boxRows<zelk::Uuid>(column, 3, [this](const zelk::Uuid& id) { return makeRow(id); });

    // Changes a copy of the settings and assigns it whole, so the change goes through the
    // published value. persist() takes no argument, so the assignment has to come first. This
    // signal also fires when code changes the switch, which is why sync() blocks it.
    connect(enabledSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        auto settings = viewModel_->settings.get();
        settings.appAwareRulesEnabled = on;
        viewModel_->settings = settings;
        viewModel_->persist();
    });
    // textEdited fires for the user's typing and not for setText(), so sync() can show the form's
    // values without running these two handlers.
    connect(nameField, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.appName = text.toStdString(); });
    connect(bundleField, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.bundleID = text.toStdString(); });
    connect(lockToggle, &QCheckBox::toggled, this, [this](bool on) { form_.enforce6500K = on; });
    connect(dimToggle, &QCheckBox::toggled, this, [this](bool on) { form_.dimSecondary = on; });
    // Copies the form and clears its texts before adding the rule, so a sync() set off by the new
    // rule already shows empty fields. The two check boxes keep their values for the next rule.
    // The closing sync() empties the fields even if adding the rule published no change.
    connect(addButton, &QAbstractButton::clicked, this, [this] {
        const auto values = form_;
        form_.appName.clear();
        form_.bundleID.clear();
        viewModel_->addAppRule(values.appName, values.bundleID, values.enforce6500K, values.dimSecondary);
        sync();
    });

    auto& vm = *viewModel_;
    const auto resync = [this](const auto&) { sync(); };
    // Settings bring the switch and the rule list, the active rule name drives the chip, and the
    // language affects the card's translated texts.
    subscriptions_.push_back(vm.settings.subscribe(resync));
    subscriptions_.push_back(vm.activeAppRuleName.subscribe(resync));
    subscriptions_.push_back(vm.language.subscribe(resync));
    sync();
}

AppRulesCardView::~AppRulesCardView() {
    subscriptions_.clear();
}

void AppRulesCardView::rebuildPickMenu() {
    // Clearing also deletes the actions the menu owns, and their connections with them, so
    // repeated openings do not pile up handlers.
    pickMenu->clear();
    const auto apps = viewModel_->runningDesktopApps();
    if (apps.empty()) {
        // An empty menu would not open at all: say why there is nothing to pick.
        pickMenu
            ->addAction(studio::text("No other applications are running", "Çalışan başka uygulama yok",
                                     viewModel_->language.get()))
            ->setEnabled(false);
        return;
    }
    for (const auto& app : apps) {
        // Qt reads a single & in a menu text as a shortcut marker; escaping keeps it visible in
        // application names that contain one.
        auto* action = pickMenu->addAction(zelkEscapeMnemonics(QString::fromStdString(app.name)));
        action->setData(QString::fromStdString(app.bundleID));
        // The application is captured by value because the list it comes from is gone once this
        // method returns. Picking one only fills the form, leaving the check boxes alone; the rule
        // is added when the user presses the add button.
        connect(action, &QAction::triggered, this, [this, app] {
            form_.appName = app.name;
            form_.bundleID = app.bundleID;
            sync();
        });
    }
}

// Builds the widgets of one rule and stores them by id. The two tag texts are fixed here, while
// the name, identifier, tag visibility and tooltip come from sync().
QWidget* AppRulesCardView::makeRow(const zelk::Uuid& id) {
    RuleRow parts;
    auto* row = new studio::RoundedPanel(10);
    row->setLook(token(ZelkGlassTokens::surface2), Qt::transparent, 0);
    parts.row = row;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new ZelkSymbolView(QStringLiteral("app.badge.checkmark.fill"), accent_, 16, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    parts.name =
        studio::elidedLabel(QString(), 13, QFont::DemiBold, token(ZelkGlassTokens::textPrimary), row);
    parts.bundle =
        studio::elidedLabel(QString(), 10.5, QFont::Normal, token(ZelkGlassTokens::textMuted), row, true);
    texts->addWidget(parts.name);
    texts->addWidget(parts.bundle);
    layout->addLayout(texts, 1);
    parts.lockTag = studio::chipLabel(withAlpha(accent_, 0.24), Qt::white, 10.5, true, 8, 3, row);
    parts.lockTag->setText(QStringLiteral("6500K Lock"));
    parts.dimTag = studio::chipLabel(token(ZelkGlassTokens::surface3), Qt::white, 10.5, true, 8, 3, row);
    parts.dimTag->setText(QStringLiteral("Cinema Dim"));
    layout->addWidget(parts.lockTag);
    layout->addWidget(parts.dimTag);
    parts.trash = studio::plainSymbolButton("trash", token(ZelkGlassTokens::danger), 14, row);
    layout->addWidget(parts.trash);
    // Looks the rule up by id at the time of the click, because the rule may have changed since
    // the row was built; if it is already gone, nothing happens. The return leaves the loop at
    // once, as removing a rule changes the list being walked.
    connect(parts.trash, &QAbstractButton::clicked, this, [this, id] {
        for (const auto& rule : viewModel_->settings->appRules)
            if (rule.id == id) {
                viewModel_->removeAppRule(rule);
                return;
            }
    });
    rowParts_[id] = parts;
    return row;
}

// Rewrites the whole card from the settings, the active rule, the language and the form. It runs
// after the user's own actions as well as after outside changes, so it must not set off the
// handlers that save.
void AppRulesCardView::sync() {
    const auto& vm = *viewModel_;
    const ZelkLanguage language = vm.language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    title->setText(
        t("App-Aware Color Accuracy & Auto-Dim Rules", "Uygulama Bazlı Renk Doğruluğu & Otomatik Karartma"));
    const auto& active = vm.activeAppRuleName.get();
    activeChip->setVisible(active.has_value());
    if (active)
        setElidedText(*activeChip, QStringLiteral("ACTIVE: ") + QString::fromStdString(*active),
                      studio::kChipTextWidth);
    const auto& settings = vm.settings.get();
    {
        // Without the blocker, setChecked() would fire toggled when the value differs, and its
        // handler would write the settings again and save them.
        const QSignalBlocker quiet(enabledSwitch);
        enabledSwitch->setText(t("Enabled", "Aktif"));
        enabledSwitch->setChecked(settings.appAwareRulesEnabled);
    }
    description->setText(
        t("Automatically switch to neutral 6500K color accuracy (disabling warm night shift) or dim "
          "secondary monitors when design/video apps are active.",
          "Tasarım/video uygulamaları öne geldiğinde otomatik 6500K nötr renk doğruluğuna geçin veya "
          "ikincil ekranları karartın."));
    pickButton->setText(zelkEscapeMnemonics(t("Pick Running App", "Açık Uygulama Seç")));
    nameField->setPlaceholderText(t("App Name", "Uygulama Adı"));
    // A rule matches the identifier the desktop reports for an application: its desktop file's
    // name, or its window class when it has none.
    bundleField->setPlaceholderText(t("App ID", "Uygulama Kimliği"));
    bundleField->setToolTip(t("The application's desktop file name without \".desktop\" (firefox, "
                              "org.gnome.Nautilus), or its window class (WM_CLASS) when it has none",
                              "Uygulamanın \".desktop\" uzantısız masaüstü dosyası adı (firefox, "
                              "org.gnome.Nautilus); yoksa pencere sınıfı (WM_CLASS)"));
    dimToggle->setText(t("Dim 2nd", "2. Karart"));
    addButton->setText(t("Add", "Ekle"));
    // The form's values, shown without being written back.
    const QString name = QString::fromStdString(form_.appName);
    const QString bundle = QString::fromStdString(form_.bundleID);
    // Sets the text only when it differs, because setText() moves the cursor to the end. While the
    // user types in the middle of a name, the form already equals the field, so a sync at that
    // moment leaves the cursor alone.
    if (nameField->text() != name)
        nameField->setText(name);
    if (bundleField->text() != bundle)
        bundleField->setText(bundle);
    {
        const QSignalBlocker quietLock(lockToggle);
        const QSignalBlocker quietDim(dimToggle);
        lockToggle->setChecked(form_.enforce6500K);
        dimToggle->setChecked(form_.dimSecondary);
    }

    std::vector<zelk::Uuid> ids;
    for (const auto& rule : settings.appRules)
        ids.push_back(rule.id);
    rows_.sync(ids);
    // As in the map, this must come after the rows are synced, so no entry keeps pointers to a
    // removed row.
    std::erase_if(rowParts_, [this](const auto& entry) { return rows_.row(entry.first) == nullptr; });
    for (const auto& rule : settings.appRules) {
        auto found = rowParts_.find(rule.id);
        if (found == rowParts_.end())
            continue;
        auto& parts = found->second;
        parts.name->setText(QString::fromStdString(rule.appName));
        parts.bundle->setText(QString::fromStdString(rule.bundleIdentifier));
        parts.lockTag->setVisible(rule.enforceColorAccurate6500K);
        parts.dimTag->setVisible(rule.dimSecondaryDisplays);
        // Set on each sync and not in makeRow(), so existing rows follow a change of language.
        parts.trash->setToolTip(t("Delete Rule", "Kuralı Sil"));
    }
}

// Returns the rules in list order; rowParts_ alone would give them sorted by id.
std::vector<AppRulesCardView::RuleRow> AppRulesCardView::ruleRows() const {
    std::vector<RuleRow> out;
    for (auto* row : rows_.rows())
        for (const auto& [id, parts] : rowParts_)
            if (parts.row == row)
                out.push_back(parts);
    return out;
}

// --- The tab --------------------------------------------------------------------------------------

DisplayTopologyAndAppRulesView::DisplayTopologyAndAppRulesView(
    std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    // Puts all cards on one page inside a scroll area, so the tab can be smaller than its content.
    // The page is filled first and handed to scrollPage() at the end.
    auto* page = new QWidget;
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(18);

    QVBoxLayout* column = nullptr;
    root->addWidget(studio::glassCard(18, 16, 14, column, page));
    auto* header = new QHBoxLayout;
    header->addWidget(studio::cardTitle(QStringLiteral("rectangle.3.group.fill"), title));
    header->addStretch();
    identifyButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{});
    identifyButton->setSymbolName(QStringLiteral("number.square.fill"));
    cinemaButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false});
    cinemaButton->setSymbolName(QStringLiteral("moon.circle.fill"));
    wakeButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false});
    wakeButton->setSymbolName(QStringLiteral("eye.fill"));
    // The order in this list is the order of the buttons from left to right.
    for (auto* button : {identifyButton, cinemaButton, wakeButton})
        header->addWidget(button);
    column->addLayout(header);
    canvas = new TopologyCanvas(viewModel_, accent_);
    column->addWidget(canvas);

    autoProfileCard = new TopologyAutoProfileCardView(viewModel_);
    root->addWidget(autoProfileCard);
    // Uses the shared studio accent and not accent_, so the colour given to this constructor does
    // not reach this card.
    virtualCard = new VirtualDisplayAndPIPCardView(viewModel_, studio::accent());
    root->addWidget(virtualCard);
    // The card receives the tab's own form_ by reference, so form() shows what the user has typed
    // so far.
    appRulesCard = new AppRulesCardView(viewModel_, form_, accent_);
    root->addWidget(appRulesCard);
    root->addStretch();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(studio::scrollPage(page));

    // The buttons only pass the request on. Their look changes when the view model publishes the
    // result, so a cinema focus change started elsewhere shows here too.
    connect(identifyButton, &QAbstractButton::clicked, this, [this] { viewModel_->identifyDisplays(); });
    connect(cinemaButton, &QAbstractButton::clicked, this, [this] { viewModel_->toggleCinemaFocus(); });
    connect(wakeButton, &QAbstractButton::clicked, this, [this] { viewModel_->wakeAllBlackouts(); });

    auto& vm = *viewModel_;
    const auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(vm.isCinemaFocusActive.subscribe(resync));
    subscriptions_.push_back(vm.language.subscribe(resync));
    // Refused hot keys are watched because the labels of the identify and cinema buttons depend on
    // whether their key could be registered.
    subscriptions_.push_back(vm.refusedHotkeyCodes.subscribe(resync));
    sync();
}

DisplayTopologyAndAppRulesView::~DisplayTopologyAndAppRulesView() {
    subscriptions_.clear();
}

// Updates only the title and the three buttons; the cards below keep themselves current.
void DisplayTopologyAndAppRulesView::sync() {
    const auto& vm = *viewModel_;
    const ZelkLanguage language = vm.language.get();
    // This version escapes & because its texts go on buttons, where Qt would take a single one as
    // a shortcut marker. The title is a plain label that shows & as it is, so it uses
    // studio::text() directly; escaping would show it twice.
    const auto t = [language](std::string_view en, std::string_view tr) {
        return zelkEscapeMnemonics(studio::text(en, tr, language));
    };
    title->setText(studio::text("Physical Monitor Topology & Quick Actions",
                                "Fiziksel Monitör Düzeni & Hızlı Aksiyonlar", language));
    using Hotkey = DisplayStudioViewModel::GlobalHotkey;
    // Builds a button text whose {key} stands for the hot key's combination. The last argument is
    // false for a refused hot key, so the text can differ for a key that does not work.
    const auto namingKey = [&vm, language](std::string_view en, std::string_view tr, Hotkey hotkey) {
        return zelkEscapeMnemonics(studio::textNamingKey(en, tr,
                                                         DisplayStudioViewModel::hotkeyCombination(hotkey),
                                                         language, !vm.isHotkeyRefused(hotkey)));
    };
    identifyButton->setText(
        namingKey("Identify [1][2] ({key})", "Ekranları Tanımla ({key})", Hotkey::identify));
    const bool cinema = vm.isCinemaFocusActive.get();
    // While cinema focus is on, the text gives the state and names no key; when it is off, it
    // offers the action with its key.
    cinemaButton->setText(
        cinema ? t("Cinema Focus ON", "Sinema Odağı AÇIK")
               : namingKey("Cinema Focus ({key})", "Sinema Odağı ({key})", Hotkey::cinemaFocus));
    cinemaButton->setActive(cinema);
    wakeButton->setText(t("Wake All", "Hepsini Uyandır"));
}
