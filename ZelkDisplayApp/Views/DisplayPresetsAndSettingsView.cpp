/*
 * Builds two scrolling studio pages over one shared DisplayStudioViewModel: scene presets with the
 * night warmth schedule, and general settings with the global shortcuts. The constructors create
 * the widgets mostly without text, connect them, subscribe to the view model's published values
 * and finish with sync(). From then on data runs in a circle: a control changes the view model,
 * its subscribers call sync(), and sync() writes the stored state and the texts of the current
 * language back into the widgets. Check boxes are set with their signals blocked, which keeps that
 * circle from feeding itself. The views hold widget pointers and subscriptions, while settings and
 * presets live in the view model.
 */
#include "ZelkDisplayApp/Views/DisplayPresetsAndSettingsView.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using studio::plainLabel;

namespace {

QColor token(ZelkColor color) {
    return color.toQColor();
}

// Bounds of the night temperature slider in kelvin. Setting up the slider, reading its position
// and placing its handle all go through this one mapping; with different ones a handle would stand
// for another value than the one saved.
const studio::DoubleSliderMapping kNightWarmthRange(2700, 5500);
// Both ends are inclusive, so the stepper offers 24 hours, 0 to 23.
constexpr std::int64_t kFirstHour = 0;
constexpr std::int64_t kLastHour = 23;

// A stored hour shown inside the stepper's range (a hand-edited file may hold any number).
std::int64_t shownHour(std::int64_t stored) {
    // Clamps only the returned value; the stored one stays as it is until stepHour() writes a new
    // hour. A stored 30 is treated as 23 and a stored -5 as 0.
    return std::clamp(stored, kFirstHour, kLastHour);
}

// Pads to two digits with a separate "0" argument: 7 gives "07:00", 22 gives "22:00", and an
// out-of-range 30 gives "23:00".
QString hourText(std::int64_t hour) {
    const auto h = shownHour(hour);
    return QStringLiteral("%1%2:00").arg(h < 10 ? QStringLiteral("0") : QString()).arg(h);
}

// The widget argument is ignored; the box gets its parent when it is added to a layout. Its text
// is left empty because sync() sets it with the language.
QCheckBox* studioCheckBox(QWidget*, double pixelSize = 13, QFont::Weight weight = QFont::Normal) {
    return studio::glassCheckBox(QString(), pixelSize, weight);
}

// Hands back two things: the page as the result and its layout through `column`. The page owns the
// layout but has no parent itself until fill() puts it into the host, so each call here needs a
// matching fill().
QWidget* pageWith(QVBoxLayout*& column) {
    auto* page = new QWidget;
    column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    return page;
}

// Call once per host, and only while the host has no layout: a QWidget takes just one, and a
// second would not be installed.
void fill(QWidget* host, QWidget* page) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(studio::scrollPage(page));
}

} // namespace

// --- Presets --------------------------------------------------------------------------------------

DisplayPresetsView::DisplayPresetsView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                       QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    // pageWith() sets this pointer; likewise glassCard() sets the layout pointer of each card
    // below, which is why they start as null and are used only after the call.
    QVBoxLayout* root = nullptr;
    auto* page = pageWith(root);
    root->setSpacing(18);

    QVBoxLayout* presets = nullptr;
    root->addWidget(studio::glassCard(18, 16, 12, presets, page));
    presetsTitle = plainLabel(QString(), 15, QFont::Bold, token(ZelkGlassTokens::textPrimary));
    presets->addWidget(presetsTitle);
    auto* grid = new QWidget;
    auto* gridLayout = new studio::AdaptiveGridLayout(220, 12, 12, grid);
    presets->addWidget(grid);
    // Tiles are not made here. The callback builds one for a preset id when tiles_.sync() needs a
    // new row, first in the sync() that ends this constructor.
    tiles_ = studio::gridRows<zelk::Uuid>(gridLayout, [this](const zelk::Uuid& id) { return makeTile(id); });
    auto* saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(0, 6, 0, 0);
    saveRow->setSpacing(10);
    nameField = studio::glassField();
    saveRow->addWidget(nameField, 1);
    saveButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{});
    saveRow->addWidget(saveButton);
    presets->addLayout(saveRow);

    QVBoxLayout* night = nullptr;
    root->addWidget(studio::glassCard(18, 16, 12, night, page));
    nightToggle = studioCheckBox(nullptr, 14, QFont::DemiBold);
    night->addWidget(nightToggle);
    auto* hours = new QHBoxLayout;
    hours->setSpacing(18);
    // Builds one hour control and stores its widgets in the members passed by reference. The click
    // handlers copy `start` because they run long after this call has returned and its parameter
    // is gone.
    const auto stepper = [&](QLabel*& label, ZelkStyledButton*& down, ZelkStyledButton*& up, bool start) {
        auto* box = new QHBoxLayout;
        box->setSpacing(6);
        label = plainLabel(QString(), 13, QFont::Normal, token(ZelkGlassTokens::textSecondary));
        box->addWidget(label);
        down = new ZelkStyledButton(QStringLiteral("−"), ZelkGlassButtonStyle{false});
        up = new ZelkStyledButton(QStringLiteral("+"), ZelkGlassButtonStyle{false});
        box->addWidget(down);
        box->addWidget(up);
        connect(down, &QAbstractButton::clicked, this, [this, start] { stepHour(start, -1); });
        connect(up, &QAbstractButton::clicked, this, [this, start] { stepHour(start, +1); });
        hours->addLayout(box);
    };
    stepper(startLabel, startDown, startUp, true);
    stepper(endLabel, endDown, endUp, false);
    hours->addStretch();
    night->addLayout(hours);
    auto* temperature = new QHBoxLayout;
    temperatureTitle = plainLabel(QString(), 13, QFont::Normal, token(ZelkGlassTokens::textSecondary));
    temperature->addWidget(temperatureTitle);
    temperatureSlider = studioSlider(accent_);
    // Done before valueChanged is connected below, so a value change caused by setting the range
    // cannot reach the handler that writes and saves the settings.
    kNightWarmthRange.configure(*temperatureSlider);
    temperature->addWidget(temperatureSlider, 1);
    temperatureValue =
        plainLabel(QString(), 12, QFont::Bold, token(ZelkGlassTokens::textPrimary), nullptr, true);
    temperature->addWidget(temperatureValue);
    night->addLayout(temperature);
    root->addStretch();
    fill(this, page);

    // Typing changes nothing in the view model; sync() runs here to enable or disable the save
    // button for the new text.
    connect(nameField, &QLineEdit::textChanged, this, [this](const QString&) { sync(); });
    connect(saveButton, &QAbstractButton::clicked, this, [this] {
        // The name goes as typed; the field empties whether or not a preset was added.
        const std::string name = nameField->text().toStdString();
        // The name must be copied before this. Clearing emits textChanged, so sync() runs at once
        // and disables the save button before the preset is added.
        nameField->clear();
        viewModel_->addCustomPreset(name);
    });
    // Enter in the field saves as the button does; a disabled button (a blank name) ignores it.
    connect(nameField, &QLineEdit::returnPressed, saveButton, &QAbstractButton::click);
    // The settings are copied, changed and assigned back whole, because the assignment is what
    // notifies subscribers. The schedule is evaluated last so that it sees the new switch state.
    connect(nightToggle, &QCheckBox::toggled, this, [this](bool on) {
        auto settings = viewModel_->settings.get();
        settings.nightScheduleEnabled = on;
        viewModel_->settings = settings;
        viewModel_->persist();
        viewModel_->evaluateNightSchedule();
    });
    // Runs for each new slider position, also during a drag, and saves each time.
    connect(temperatureSlider, &QSlider::valueChanged, this, [this](int position) {
        auto settings = viewModel_->settings.get();
        settings.nightWarmthKelvin = kNightWarmthRange.toValue(position);
        viewModel_->settings = settings;
        viewModel_->persist();
    });

    auto& vm = *viewModel_;
    // The parameter is generic because the published values have different types. It is ignored:
    // sync() reads the whole state from the view model again, so one callback serves all
    // subscriptions.
    const auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(vm.presets.subscribe(resync));
    subscriptions_.push_back(vm.settings.subscribe(resync));
    subscriptions_.push_back(vm.language.subscribe(resync));
    sync();
}

// The callbacks hold a plain `this`, and the shared view model may outlive the view. Clearing them
// first ends the notifications while the members that sync() uses still exist.
DisplayPresetsView::~DisplayPresetsView() {
    subscriptions_.clear();
}

// Moves the start or end hour by delta without wrapping: 23 plus 1 stays 23. The two hours are not
// compared with each other, so a span over midnight such as 22 to 6 can be set.
void DisplayPresetsView::stepHour(bool start, int delta) {
    auto settings = viewModel_->settings.get();
    auto& hour = start ? settings.nightStartHour : settings.nightEndHour;
    // Steps from the hour the user sees, not from the stored number: with 30 stored, the label
    // shows 23:00 and minus gives 22, not 29.
    const auto next = std::clamp(shownHour(hour) + delta, kFirstHour, kLastHour);
    // Compares with the stored hour, so a step that leaves it unchanged, such as minus at 0,
    // neither notifies nor saves.
    if (next == hour)
        return;
    hour = next;
    viewModel_->settings = settings;
    viewModel_->persist();
}

// Creates the widgets of one tile and records them in tileParts_; names, values and button texts
// come from sync(). The handlers keep only the preset's id, since the preset itself may change or
// go while the tile exists.
QWidget* DisplayPresetsView::makeTile(const zelk::Uuid& id) {
    PresetTile parts;
    auto* tile = new studio::RoundedPanel(12);
    tile->setLook(token(ZelkGlassTokens::surface2), Qt::transparent, 0);
    parts.tile = tile;
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    parts.symbol = new ZelkSymbolView(QString(), accent_, 15, tile);
    top->addWidget(parts.symbol);
    parts.name =
        studio::elidedLabel(QString(), 13.5, QFont::DemiBold, token(ZelkGlassTokens::textPrimary), tile);
    top->addWidget(parts.name, 1);
    parts.deleteButton = studio::plainSymbolButton("trash", token(ZelkGlassTokens::danger), 14, tile);
    top->addWidget(parts.deleteButton);
    column->addLayout(top);
    parts.values =
        plainLabel(QString(), 11.5, QFont::Normal, token(ZelkGlassTokens::textSecondary), tile, true);
    column->addWidget(parts.values);
    parts.activateButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{}, tile);
    column->addWidget(parts.activateButton, 0, Qt::AlignLeft);
    // Looks the preset up at click time, so a click uses its current values, and does nothing if
    // the id is gone. It returns a copy, so removePreset() is not handed a reference into the very
    // list it changes.
    const auto presetNow = [this, id]() -> std::optional<DisplayPreset> {
        for (const auto& preset : viewModel_->presets.get())
            if (preset.id == id)
                return preset;
        return std::nullopt;
    };
    connect(parts.activateButton, &QAbstractButton::clicked, this, [this, presetNow] {
        if (auto preset = presetNow())
            viewModel_->applyPreset(*preset, true, true);
    });
    connect(parts.deleteButton, &QAbstractButton::clicked, this, [this, presetNow] {
        if (auto preset = presetNow())
            viewModel_->removePreset(*preset);
    });
    // sync() finds the tile's widgets through this entry; without it the tile would stay blank.
    tileParts_[id] = parts;
    return tile;
}

// Rewrites the whole page from the view model. It can run at any time after construction and
// repeatedly, as it keeps no state of its own beyond the tiles.
void DisplayPresetsView::sync() {
    const auto& vm = *viewModel_;
    const ZelkLanguage language = vm.language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    presetsTitle->setText(t("Scene Presets", "Ekran Sahneleri"));

    std::vector<zelk::Uuid> ids;
    for (const auto& preset : vm.presets.get())
        ids.push_back(preset.id);
    // Must come before the loop below: it calls makeTile() for new ids, which adds the tileParts_
    // entries the loop fills.
    tiles_.sync(ids);
    // Drops the entries whose tile has just lost its row, so no pointers to removed widgets remain
    // in the map.
    std::erase_if(tileParts_, [this](const auto& entry) { return tiles_.row(entry.first) == nullptr; });
    for (const auto& preset : vm.presets.get()) {
        // Uses find() rather than operator[], which would insert an entry with no widgets behind
        // it for the lines below to use.
        auto found = tileParts_.find(preset.id);
        if (found == tileParts_.end())
            continue;
        auto& parts = found->second;
        parts.symbol->setSymbolName(QString::fromStdString(preset.symbolName));
        parts.name->setText(QString::fromStdString(preset.name));
        parts.values->setText(studio::percentText(preset.brightness) + QStringLiteral(" · ") +
                              studio::truncatedText(preset.colorTemperatureKelvin) + QLatin1Char('K'));
        // Built-in presets can be activated but offer no delete button.
        parts.deleteButton->setVisible(!preset.isBuiltInPreset);
        parts.deleteButton->setToolTip(t("Delete Preset", "Profili Sil"));
        parts.activateButton->setText(t("Activate Scene", "Sahneyi Uygula"));
    }

    nameField->setPlaceholderText(
        t("Save current screen look as preset...", "Mevcut ekran görünümünü profil olarak kaydet..."));
    saveButton->setText(t("Save Preset", "Profili Kaydet"));
    // Only the test uses the trimmed text: three spaces leave the button disabled, while " Film "
    // enables it and is passed on with its spaces.
    saveButton->setEnabled(!nameField->text().trimmed().isEmpty());

    const auto& settings = vm.settings.get();
    {
        // Without the blocker, setChecked() could emit toggled, and the handler would write, save
        // and evaluate the schedule although the user did nothing. The braces limit the blocking
        // to these two calls.
        const QSignalBlocker quiet(nightToggle);
        nightToggle->setText(
            t("Automatic Circadian Night Warmth Schedule", "Otomatik Gece Sıcaklık Zamanlayıcısı"));
        nightToggle->setChecked(settings.nightScheduleEnabled);
    }
    startLabel->setText(t("Start", "Başlangıç") + QStringLiteral(": ") + hourText(settings.nightStartHour));
    endLabel->setText(t("End", "Bitiş") + QStringLiteral(": ") + hourText(settings.nightEndHour));
    // The limits are tested on the shown hour: with 30 stored, 23:00 is displayed, plus is
    // disabled and minus still works.
    startDown->setEnabled(shownHour(settings.nightStartHour) > kFirstHour);
    startUp->setEnabled(shownHour(settings.nightStartHour) < kLastHour);
    endDown->setEnabled(shownHour(settings.nightEndHour) > kFirstHour);
    endUp->setEnabled(shownHour(settings.nightEndHour) < kLastHour);
    temperatureTitle->setText(t("Night Temperature", "Gece Sıcaklığı"));
    studio::syncSlider(*temperatureSlider, kNightWarmthRange, settings.nightWarmthKelvin);
    // The text shows the stored value, also one outside the slider's range.
    temperatureValue->setText(studio::truncatedText(settings.nightWarmthKelvin) + QLatin1Char('K'));
}

// Returns the tiles in grid order. tileParts_ is ordered by id, so each row is matched to its
// entry by widget pointer. The copies hold pointers to widgets the view still owns, which a later
// sync() may remove.
std::vector<DisplayPresetsView::PresetTile> DisplayPresetsView::presetTiles() const {
    std::vector<PresetTile> out;
    for (auto* tile : tiles_.rows())
        for (const auto& [id, parts] : tileParts_)
            if (parts.tile == tile)
                out.push_back(parts);
    return out;
}

// --- Settings -------------------------------------------------------------------------------------

const std::vector<DisplayStudioViewModel::GlobalHotkey>& DisplaySettingsView::shortcutHotkeys() {
    using Hotkey = DisplayStudioViewModel::GlobalHotkey;
    // The order matters: the constructor creates one shortcut row per entry, and sync() pairs its
    // descriptions with these by index. The list is static, so the returned reference stays valid.
    static const std::vector<Hotkey> hotkeys{Hotkey::brightnessUp, Hotkey::brightnessDown,
                                             Hotkey::resetColor};
    return hotkeys;
}

DisplaySettingsView::DisplaySettingsView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                         QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), accent_(accent) {
    QVBoxLayout* root = nullptr;
    auto* page = pageWith(root);
    root->setSpacing(16);

    QVBoxLayout* general = nullptr;
    root->addWidget(studio::glassCard(18, 16, 14, general, page));
    generalTitle = plainLabel(QString(), 15, QFont::Bold, token(ZelkGlassTokens::textPrimary));
    general->addWidget(generalTitle);
    profileProblemLabel = plainLabel(QString(), 12.5, QFont::DemiBold, token(ZelkGlassTokens::warning));
    savingFailsLabel = plainLabel(QString(), 12.5, QFont::DemiBold, token(ZelkGlassTokens::warning));
    // Both texts are long sentences; wrapping keeps them from forcing the page wider. sync() shows
    // each label only while its problem lasts.
    for (QLabel* label : {profileProblemLabel, savingFailsLabel}) {
        label->setWordWrap(true);
        general->addWidget(label);
    }
    preferDDCToggle = studioCheckBox(nullptr);
    floatingOSDToggle = studioCheckBox(nullptr);
    launchAtLoginToggle = studioCheckBox(nullptr);
    for (auto* toggle : {preferDDCToggle, floatingOSDToggle, launchAtLoginToggle})
        general->addWidget(toggle);
    launchAtLoginErrorLabel = plainLabel(QString(), 12.5, QFont::DemiBold, token(ZelkGlassTokens::danger));
    launchAtLoginErrorLabel->setWordWrap(true);
    general->addWidget(launchAtLoginErrorLabel);
    auto* languageRow = new QHBoxLayout;
    languageTitle = plainLabel(QString(), 13, QFont::Normal, token(ZelkGlassTokens::textPrimary));
    languageRow->addWidget(languageTitle);
    languageRow->addStretch();
    // The picker is a child widget and is destroyed by the QWidget base, after the viewModel_
    // member. Its binding therefore holds a weak pointer and falls back to the current global
    // language once the view model is gone.
    std::weak_ptr<DisplayStudioViewModel> weak = viewModel_;
    languagePicker = new ZelkLanguagePicker(
        std::nullopt,
        ZelkBinding<ZelkLanguage>{
            [weak] { return weak.lock() ? weak.lock()->language.get() : ZelkLanguage::current(); },
            [weak](ZelkLanguage language) {
                if (auto vm = weak.lock())
                    vm->language = language;
                ZelkLanguage::setCurrent(language);
            }},
        false);
    languageRow->addWidget(languagePicker);
    general->addLayout(languageRow);

    QVBoxLayout* shortcuts = nullptr;
    root->addWidget(studio::glassCard(18, 16, 8, shortcuts, page));
    shortcutsTitle = plainLabel(QString(), 15, QFont::Bold, token(ZelkGlassTokens::textPrimary));
    shortcuts->addWidget(shortcutsTitle);
    // The three label lists grow together, one entry per hotkey, so an index means the same
    // shortcut in each of them and in shortcutHotkeys().
    for (auto hotkey : shortcutHotkeys()) {
        auto* row = new QHBoxLayout;
        // The key combination is set only here; sync() updates just the description and the
        // refusal note beside it.
        auto* key = plainLabel(studio::keyText(DisplayStudioViewModel::hotkeyCombination(hotkey)), 12,
                               QFont::Bold, accent_, nullptr, true);
        // The background is white at alpha 26 of 255, about 10 percent, and the text takes the
        // accent colour.
        key->setStyleSheet(QStringLiteral("color: %1; background: rgba(255,255,255,26); border-radius: 6px;"
                                          " padding: 3px 8px;")
                               .arg(accent_.name()));
        auto* description = plainLabel(QString(), 12.5, QFont::Normal, token(ZelkGlassTokens::textSecondary));
        auto* refused = plainLabel(QString(), 12, QFont::DemiBold, token(ZelkGlassTokens::warning));
        row->addWidget(key);
        row->addWidget(description);
        row->addWidget(refused);
        row->addStretch();
        shortcuts->addLayout(row);
        shortcutKeyLabels.push_back(key);
        shortcutDescriptions.push_back(description);
        shortcutRefusedLabels.push_back(refused);
    }
    root->addStretch();
    fill(this, page);

    // The preference is stored and saved before the displays are refreshed, so the refresh already
    // finds the new choice.
    connect(preferDDCToggle, &QCheckBox::toggled, this, [this](bool on) {
        auto settings = viewModel_->settings.get();
        settings.preferHardwareDDC = on;
        viewModel_->settings = settings;
        viewModel_->persist();
        viewModel_->refreshDisplays(false, "manual");
    });
    connect(floatingOSDToggle, &QCheckBox::toggled, this, [this](bool on) {
        auto settings = viewModel_->settings.get();
        settings.showFloatingOSD = on;
        viewModel_->settings = settings;
        viewModel_->persist();
    });
    connect(launchAtLoginToggle, &QCheckBox::toggled, this, [this](bool on) {
        viewModel_->toggleLaunchAtLogin(on);
        // The switch follows what the platform reports, also when it reports no change.
        sync();
    });

    // The entry's program may have gone since the state was last read.
    viewModel_->refreshLaunchAtLogin();
    auto& vm = *viewModel_;
    const auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(vm.settings.subscribe(resync));
    subscriptions_.push_back(vm.launchAtLogin.subscribe(resync));
    subscriptions_.push_back(vm.launchAtLoginCannotStart.subscribe(resync));
    subscriptions_.push_back(vm.language.subscribe(resync));
    subscriptions_.push_back(vm.refusedHotkeyCodes.subscribe(resync));
    subscriptions_.push_back(vm.profileLoadProblem.subscribe(resync));
    subscriptions_.push_back(vm.isSaveFailing.subscribe(resync));
    sync();
}

// As in the presets view, the callbacks into this object end before its members are destroyed.
DisplaySettingsView::~DisplaySettingsView() {
    subscriptions_.clear();
}

// Rewrites texts, switches and warnings from the view model. The toggle handler for launch at
// login also calls it directly, because a refused change may publish nothing.
void DisplaySettingsView::sync() {
    const auto& vm = *viewModel_;
    const ZelkLanguage language = vm.language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    generalTitle->setText(t("General & Hardware", "Genel ve Donanım"));
    // An empty text means the profile has no load problem, and the label is hidden.
    const std::string loadProblem = vm.profileLoadProblemText();
    profileProblemLabel->setVisible(!loadProblem.empty());
    profileProblemLabel->setText(QString::fromStdString(loadProblem));
    savingFailsLabel->setVisible(vm.isSaveFailing.get());
    savingFailsLabel->setText(
        t("Changes are not being saved: the last save could not write the profile file. Each change "
          "tries again, and the first save that works writes them all.",
          "Değişiklikler kaydedilemiyor: son kayıt profil dosyasını yazamadı. Her değişiklikte yeniden "
          "denenir ve ilk başarılı kayıt hepsini yazar."));
    const auto& settings = vm.settings.get();
    const std::pair<QCheckBox*, bool> states[] = {{preferDDCToggle, settings.preferHardwareDDC},
                                                  {floatingOSDToggle, settings.showFloatingOSD},
                                                  {launchAtLoginToggle, vm.launchAtLogin.get()}};
    for (const auto& [toggle, on] : states) {
        // Blocks toggled for this one box during the update. Otherwise showing a stored state
        // would run the user handlers, which save, refresh the displays or switch launch at login,
        // and the last of these calls sync() again.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    }
    // A check box takes a single ampersand as the mark of a keyboard mnemonic and does not display
    // it; escaping keeps the text as written.
    preferDDCToggle->setText(
        zelkEscapeMnemonics(t("Prefer Hardware DDC/CI over Software Gamma on external monitors",
                              "Harici monitörlerde donanımsal DDC/CI öncelikli kullan")));
    floatingOSDToggle->setText(zelkEscapeMnemonics(t("Show Floating Marivel Glass OSD on adjustments",
                                                     "Değişikliklerde yüzen cam OSD göstergesi göster")));
    launchAtLoginToggle->setText(zelkEscapeMnemonics(t("Launch at Login", "Oturum Açılışında Başlat")));
    launchAtLoginErrorLabel->setVisible(vm.launchAtLoginCannotStart.get());
    launchAtLoginErrorLabel->setText(
        t("The autostart entry names a program that is missing or cannot be run, so it never starts. "
          "Switch Launch at Login on to write it again.",
          "Otomatik başlatma kaydı, bulunmayan ya da çalıştırılamayan bir programı gösteriyor; bu yüzden "
          "hiç başlamıyor. Yeniden yazmak için Oturum Açılışında Başlat'ı açın."));
    languageTitle->setText(t("Interface Language", "Arayüz Dili"));
    languagePicker->setLanguage(language);
    shortcutsTitle->setText(t("Global Shortcuts", "Global Kısayollar"));
    // Matched by position with shortcutHotkeys(): brightness up, brightness down, colour reset. A
    // hotkey added there needs its description at the same place here, since the loop below runs
    // over the rows and would read past the end of a shorter table.
    const std::pair<std::string_view, std::string_view> descriptions[] = {
        {"Increase all display brightness", "Tüm ekranların parlaklığını artır"},
        {"Decrease all display brightness", "Tüm ekranların parlaklığını azalt"},
        {"Emergency restore of neutral gamma", "Acil nötr gamma sıfırlama"}};
    for (std::size_t i = 0; i < shortcutDescriptions.size(); ++i) {
        shortcutDescriptions[i]->setText(t(descriptions[i].first, descriptions[i].second));
        shortcutRefusedLabels[i]->setText(t("In use by another program", "Başka bir program kullanıyor"));
        shortcutRefusedLabels[i]->setVisible(vm.isHotkeyRefused(shortcutHotkeys()[i]));
    }
}
