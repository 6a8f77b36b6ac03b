/*
 * Builds the card that ties the connected monitor setup to a preset, and keeps it in step with the
 * view model. The constructor lays out widgets without their texts, wires the controls and
 * subscribes to view model values; sync() then writes texts, visibility and switch states from
 * those values. Controls act on the view model and the changes come back through the
 * subscriptions, except the preset picker, whose choice lives in this card and so calls sync()
 * itself. Stored rules are shown as rows keyed by rule id: rows_ holds the row widgets, and
 * rowParts_ holds pointers to the parts inside them, so both must be updated together.
 */
#include "ZelkDisplayApp/Views/TopologyAutoProfileCardView.hpp"

#include <chrono>

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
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

// The time of day in the user's short format, without the date.
QString shortTime(zelk::SystemTime time) {
    // Qt reads the count as milliseconds since 1970 in UTC and gives the date and time in local
    // time; time() then drops the date, so 14:05 yesterday and 14:05 today look the same.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
}

} // namespace

// The parameter is moved into viewModel_ before the body runs, so the body and its lambdas must go
// through the member; the parameter is empty by then.
TopologyAutoProfileCardView::TopologyAutoProfileCardView(std::shared_ptr<DisplayStudioViewModel> viewModel,
                                                         QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(studio::accent()) {
    // The starting choice is the first preset. With an empty list the id of the first default
    // preset stands in, so that selectedPresetID_ holds a preset's id from the start. Whether it
    // is in the list is checked later by effectivePresetID().
    const auto& presets = viewModel_->presets.get();
    selectedPresetID_ = presets.empty() ? DisplayPreset::defaultPresets().front().id : presets.front().id;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // glassCard() hands back the card's inner layout through this pointer, so it has to be called
    // before anything is added to the column.
    QVBoxLayout* column = nullptr;
    outer->addWidget(studio::glassCard(18, 16, 12, column, this));

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(studio::cardTitle(QStringLiteral("sparkles.tv.fill"), title));
    header->addStretch();
    matchedChip =
        studio::chipLabel(withAlpha(token(ZelkGlassTokens::success), 0.24), Qt::white, 10.5, true, 8, 3);
    header->addWidget(matchedChip);
    // Created unchecked and without a caption; the first sync() gives it both before the user can
    // act on it.
    autoSwitch = new StudioSwitch(accent_);
    header->addWidget(autoSwitch);
    column->addLayout(header);
    description = plainLabel(QString(), 12, QFont::Normal, token(ZelkGlassTokens::textSecondary));
    description->setWordWrap(true);
    column->addWidget(description);

    auto* bindRow = new QHBoxLayout;
    bindRow->setSpacing(10);
    auto* setup = new studio::RoundedPanel(10);
    setup->setLook(withAlpha(accent_, 0.14), withAlpha(accent_, 0.42));
    auto* setupLayout = new QHBoxLayout(setup);
    setupLayout->setContentsMargins(12, 8, 12, 8);
    setupLayout->setSpacing(8);
    setupLayout->addWidget(new ZelkSymbolView(QStringLiteral("cpu.fill"), accent_, 15, setup));
    auto* setupTexts = new QVBoxLayout;
    setupTexts->setSpacing(2);
    setupLabel =
        studio::elidedLabel(QString(), 12.5, QFont::DemiBold, token(ZelkGlassTokens::textPrimary), setup);
    setupKey =
        studio::elidedLabel(QString(), 10, QFont::Normal, token(ZelkGlassTokens::textMuted), setup, true);
    setupTexts->addWidget(setupLabel);
    setupTexts->addWidget(setupKey);
    setupLayout->addLayout(setupTexts);
    bindRow->addWidget(setup);
    bindRow->addStretch();
    presetPicker = new StudioElidedComboBox;
    // The fixed width keeps the bind row steady whatever the length of the chosen preset's name.
    presetPicker->setFixedWidth(170);
    bindRow->addWidget(presetPicker);
    bindButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{});
    bindButton->setSymbolName(QStringLiteral("link.badge.plus"));
    bindRow->addWidget(bindButton);
    column->addLayout(bindRow);

    emptyBox = new studio::RoundedPanel(10);
    // The member is a plain QWidget pointer, so the panel's own setLook() needs the cast; it holds
    // because the object was created as a RoundedPanel just above.
    static_cast<studio::RoundedPanel*>(emptyBox)->setLook(token(ZelkGlassTokens::surface1), Qt::transparent,
                                                          0);
    auto* emptyLayout = new QHBoxLayout(emptyBox);
    emptyLayout->setContentsMargins(10, 10, 10, 10);
    emptyLayout->setSpacing(8);
    emptyLayout->addWidget(
        new ZelkSymbolView(QStringLiteral("info.circle"), token(ZelkGlassTokens::textMuted), 13, emptyBox));
    emptyText = plainLabel(QString(), 11.5, QFont::Normal, token(ZelkGlassTokens::textMuted), emptyBox);
    emptyText->setWordWrap(true);
    emptyLayout->addWidget(emptyText, 1);
    column->addWidget(emptyBox);
    // The rows have a container of their own so that sync() can hide them all in one call and show
    // emptyBox in their place.
    rulesBox_ = new QWidget;
    auto* rules = new QVBoxLayout(rulesBox_);
    rules->setContentsMargins(0, 0, 0, 0);
    rules->setSpacing(8);
    column->addWidget(rulesBox_);
    // The factory only gets an id, so a new row starts blank and sync() fills it from the rule
    // with that id.
    rows_ = studio::boxRows<zelk::Uuid>(rules, 0, [this](const zelk::Uuid& id) { return makeRow(id); });

    // Changes one field in a copy of the settings and assigns the whole copy back, since the
    // assignment is what reaches the subscribers. persist() comes last, when the view model
    // already holds the new value. The toggled signal also fires when code changes the switch,
    // which is why sync() has to mute it.
    connect(autoSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        auto settings = viewModel_->settings.get();
        settings.topologyAutoSwitchEnabled = on;
        viewModel_->settings = settings;
        viewModel_->persist();
    });
    // Qt emits activated only for a choice by the user, so the setCurrentIndex() call in sync()
    // can't overwrite the pick. The index is a position in the preset list, which works because
    // sync() adds the items in that order; an index outside the list leaves the pick as it was.
    connect(presetPicker, &QComboBox::activated, this, [this](int index) {
        const auto& list = viewModel_->presets.get();
        if (index >= 0 && static_cast<std::size_t>(index) < list.size())
            selectedPresetID_ = list[static_cast<std::size_t>(index)].id;
        sync();
    });
    // The preset is worked out at the click, not when the button is wired, so a pick that has left
    // the list since then gives way to the first preset.
    connect(bindButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->bindCurrentTopology(effectivePresetID()); });

    auto& vm = *viewModel_;
    // The new value is ignored because sync() reads everything again from the view model; one
    // callback can therefore serve values of different types.
    const auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(vm.settings.subscribe(resync));
    subscriptions_.push_back(vm.presets.subscribe(resync));
    subscriptions_.push_back(vm.displays.subscribe(resync));
    subscriptions_.push_back(vm.currentTopologySignature.subscribe(resync));
    subscriptions_.push_back(vm.language.subscribe(resync));
    // The first fill has to wait until all the widgets exist, as sync() writes to them without
    // null checks.
    sync();
}

// The callbacks capture this card, and the shared view model may outlive it. The subscriptions are
// dropped before the members and child widgets that sync() writes to are destroyed.
TopologyAutoProfileCardView::~TopologyAutoProfileCardView() {
    subscriptions_.clear();
}

// With presets A and B and a stored pick C, this returns A but leaves C stored, so C is chosen
// again if it comes back to the list.
zelk::Uuid TopologyAutoProfileCardView::effectivePresetID() const {
    const auto& presets = viewModel_->presets.get();
    for (const auto& preset : presets)
        if (preset.id == selectedPresetID_)
            return selectedPresetID_;
    return presets.empty() ? selectedPresetID_ : presets.front().id;
}

// Finds the rule as it is at this moment and returns a copy, so a caller can pass it on while the
// stored list changes. The result is empty once the rule has been removed, and the row's controls
// then do nothing.
std::optional<TopologyAutoProfileRule> TopologyAutoProfileCardView::ruleNow(const zelk::Uuid& id) const {
    for (const auto& rule : viewModel_->settings->topologyRules)
        if (rule.id == id)
            return rule;
    return std::nullopt;
}

// Builds the widgets for one rule and wires them by id instead of by a captured rule, so that a
// click acts on the rule's present content. The parts are created with this row as their parent
// and go away with it.
QWidget* TopologyAutoProfileCardView::makeRow(const zelk::Uuid& id) {
    RuleRow parts;
    parts.row = new studio::RoundedPanel(10);
    auto* layout = new QHBoxLayout(parts.row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    parts.icon = new ZelkSymbolView(QStringLiteral("display.2"), accent_, 16, parts.row);
    layout->addWidget(parts.icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    parts.label =
        studio::elidedLabel(QString(), 12.5, QFont::DemiBold, token(ZelkGlassTokens::textPrimary), parts.row);
    parts.currentChip = studio::chipLabel(withAlpha(token(ZelkGlassTokens::success), 0.24), Qt::white, 9.5,
                                          true, 6, 2, parts.row);
    first->addWidget(parts.label);
    first->addWidget(parts.currentChip);
    first->addStretch();
    texts->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    parts.key =
        studio::elidedLabel(QString(), 10, QFont::Normal, token(ZelkGlassTokens::textMuted), parts.row, true);
    parts.appliedAt =
        plainLabel(QString(), 10, QFont::Normal, token(ZelkGlassTokens::textSecondary), parts.row, true);
    second->addWidget(parts.key);
    second->addWidget(parts.appliedAt);
    second->addStretch();
    texts->addLayout(second);
    // The stretch gives spare width to the texts, which keeps the chip, the switch and the buttons
    // at the right edge.
    layout->addLayout(texts, 1);
    parts.presetChip = studio::chipLabel(withAlpha(accent_, 0.22), Qt::white, 11, false, 9, 4, parts.row);
    layout->addWidget(parts.presetChip);
    parts.enabledSwitch = new StudioSwitch(accent_, parts.row);
    layout->addWidget(parts.enabledSwitch);
    parts.applyButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, parts.row);
    parts.applyButton->setSymbolName(QStringLiteral("play.fill"));
    layout->addWidget(parts.applyButton);
    parts.trash = studio::plainSymbolButton("trash", token(ZelkGlassTokens::danger), 14, parts.row);
    layout->addWidget(parts.trash);

    connect(parts.enabledSwitch, &QAbstractButton::toggled, this, [this, id](bool on) {
        if (auto rule = ruleNow(id))
            viewModel_->toggleTopologyRule(*rule, on);
    });
    connect(parts.applyButton, &QAbstractButton::clicked, this, [this, id] {
        if (auto rule = ruleNow(id))
            viewModel_->applyTopologyRuleNow(*rule);
    });
    connect(parts.trash, &QAbstractButton::clicked, this, [this, id] {
        if (auto rule = ruleNow(id))
            viewModel_->removeTopologyRule(*rule);
    });
    // Must happen before the factory returns: sync() looks the new row up in this map in the same
    // pass and skips a rule that has no entry.
    rowParts_[id] = parts;
    return parts.row;
}

// Overwrites the whole visible state from the view model, so it can run after any change, in any
// order and more than once.
void TopologyAutoProfileCardView::sync() {
    const auto& vm = *viewModel_;
    const ZelkLanguage language = vm.language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    const auto& settings = vm.settings.get();
    const auto& signature = vm.currentTopologySignature.get();

    title->setText(t("Automatic Monitor Topology Profiles", "Otomatik Monitör Kurulumu Profilleri"));
    // Without a match the chip is only hidden and keeps its old text, which is replaced before it
    // shows again.
    const auto matching = vm.matchingCurrentTopologyRule();
    matchedChip->setVisible(matching.has_value());
    if (matching)
        setElidedText(*matchedChip,
                      t("MATCHED: ", "EŞLEŞTİ: ") + QString::fromStdString(vm.presetName(matching->presetID)),
                      studio::kChipTextWidth);
    {
        // Without the blocker, setChecked() would fire toggled, whose handler writes the settings
        // and persists them although the user did nothing. The braces end the muting right after
        // the update.
        const QSignalBlocker quiet(autoSwitch);
        autoSwitch->setText(t("Auto-Switch", "Otomatik Geçiş"));
        autoSwitch->setChecked(settings.topologyAutoSwitchEnabled);
    }
    description->setText(
        t("Detects hardware monitor reconfigurations automatically (0.8s debounce) and applies the "
          "bound Display Preset whenever you plug in or unplug external displays.",
          "Harici monitör takıldığında veya çıkarıldığında donanım imzasını otomatik algılar (0.8sn) ve "
          "bağlı ekran profilini anında uygular."));
    setupLabel->setText(QString::fromStdString(signature.label));
    setupKey->setText(QString::fromStdString(signature.key));

    // The picker lists the presets by name; its shown entry follows the effective choice.
    const auto& presets = vm.presets.get();
    const zelk::Uuid effective = effectivePresetID();
    {
        const QSignalBlocker quiet(presetPicker);
        // The items are rebuilt only when the count or a name at some position differs. Items
        // "Desk, Film" against presets "Desk, Games" differ at index 1 and are all replaced.
        // Differing counts stop the loop before it starts, so presets is not read past its end.
        bool same = presetPicker->count() == static_cast<int>(presets.size());
        for (int i = 0; same && i < presetPicker->count(); ++i)
            same = presetPicker->itemText(i).toStdString() == presets[static_cast<std::size_t>(i)].name;
        if (!same) {
            presetPicker->clear();
            for (const auto& preset : presets) {
                const QString name = QString::fromStdString(preset.name);
                presetPicker->addItem(name);
                // The open list may end a long name in "…".
                presetPicker->setItemData(presetPicker->count() - 1, zelkPlainToolTip(name), Qt::ToolTipRole);
            }
        }
        // The index is set even when the items were kept, because the pick may have changed alone.
        // With ids A, B, C and B effective it becomes 1; with no presets it stays -1, which clears
        // the box's selection.
        int shown = -1;
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presets[i].id == effective)
                shown = static_cast<int>(i);
        presetPicker->setCurrentIndex(shown);
    }
    bindButton->setText(
        zelkEscapeMnemonics(t("Bind Preset to Current Setup", "Mevcut Kuruluma Preset Bağla")));
    // With an empty preset list effectivePresetID() falls back to an id that is not in it, so
    // binding also waits for a preset and not just for a display.
    bindButton->setEnabled(!vm.displays->empty() && !presets.empty());

    emptyBox->setVisible(settings.topologyRules.empty());
    rulesBox_->setVisible(!settings.topologyRules.empty());
    emptyText->setText(
        t("No topology rules saved yet. Bind a preset above to remember this desk setup.",
          "Henüz kayıtlı kurulum kuralı yok. Mevcut masa düzeninizi hatırlamak için yukarıdan bir "
          "preset bağlayın."));

    std::vector<zelk::Uuid> ids;
    for (const auto& rule : settings.topologyRules)
        ids.push_back(rule.id);
    // Rows are matched first, then stale parts go, then the loop writes. If rules A, B become A,
    // C, this call makes a row for C, and makeRow() adds its parts; B no longer has a row, so its
    // entry is erased before its pointers could be used.
    rows_.sync(ids);
    std::erase_if(rowParts_, [this](const auto& entry) { return rows_.row(entry.first) == nullptr; });
    for (const auto& rule : settings.topologyRules) {
        auto found = rowParts_.find(rule.id);
        if (found == rowParts_.end())
            continue;
        auto& parts = found->second;
        // A rule counts as current by its key alone: the label plays no part, and a disabled rule
        // is marked as well.
        parts.current = rule.topologyKey == signature.key;
        parts.row->setLook(parts.current ? withAlpha(accent_, 0.12) : token(ZelkGlassTokens::surface2),
                           parts.current ? withAlpha(accent_, 0.45) : token(ZelkGlassTokens::borderSubtle));
        parts.icon->setSymbolName(parts.current ? QStringLiteral("checkmark.seal.fill")
                                                : QStringLiteral("display.2"));
        parts.icon->setColor(parts.current ? token(ZelkGlassTokens::success) : accent_);
        parts.label->setText(QString::fromStdString(rule.topologyLabel));
        parts.currentChip->setVisible(parts.current);
        parts.currentChip->setText(t("CURRENT", "AKTİF"));
        parts.key->setText(QString::fromStdString(rule.topologyKey));
        // A rule that was never applied hides its time instead of showing an empty one.
        parts.appliedAt->setVisible(rule.lastAppliedAt.has_value());
        if (rule.lastAppliedAt)
            parts.appliedAt->setText(QStringLiteral("· ") + shortTime(*rule.lastAppliedAt));
        setElidedText(*parts.presetChip, QString::fromStdString(vm.presetName(rule.presetID)),
                      studio::kChipTextWidth);
        {
            // Muted for the same reason as the master switch: a refresh must not call
            // toggleTopologyRule() as if the user had switched the rule.
            const QSignalBlocker quiet(parts.enabledSwitch);
            parts.enabledSwitch->setChecked(rule.isEnabled);
        }
        parts.applyButton->setToolTip(t("Apply Preset Now", "Profili Şimdi Uygula"));
        parts.trash->setToolTip(t("Forget This Setup", "Bu Kurulumu Unut"));
        parts.enabledSwitch->setToolTip(
            t("Apply Automatically on This Setup", "Bu Kurulumda Otomatik Uygula"));
    }
}

// Walks rows_ on the outside because the map is sorted by id, not by row: rows B, A come out as B,
// A although the map holds A first. The entries are copies, but their pointers still refer to the
// live widgets and last only as long as the rows do.
std::vector<TopologyAutoProfileCardView::RuleRow> TopologyAutoProfileCardView::ruleRows() const {
    std::vector<RuleRow> out;
    for (auto* row : rows_.rows())
        for (const auto& [id, parts] : rowParts_)
            if (parts.row == row)
                out.push_back(parts);
    return out;
}
