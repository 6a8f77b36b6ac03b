#pragma once
// The presets tab (scene presets with the save row, and the night schedule) and the settings tab
// (general switches, interface language, the fixed shortcut list). Both read the view model's
// published values, update their widgets in place and act only on the user's own changes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class ZelkLanguagePicker;
class ZelkStyledButton;
class ZelkSymbolView;

class DisplayPresetsView : public QWidget {
public:
    DisplayPresetsView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent, QWidget* parent = nullptr);
    ~DisplayPresetsView() override;

    struct PresetTile {
        QWidget* tile = nullptr;
        ZelkSymbolView* symbol = nullptr;
        QLabel* name = nullptr;
        QLabel* values = nullptr;
        QAbstractButton* deleteButton = nullptr;
        ZelkStyledButton* activateButton = nullptr;
    };
    // For tests: the tiles in list order and the controls.
    std::vector<PresetTile> presetTiles() const;
    QLabel* presetsTitle = nullptr;
    QLineEdit* nameField = nullptr;
    ZelkStyledButton* saveButton = nullptr;
    QCheckBox* nightToggle = nullptr;
    QLabel* startLabel = nullptr;
    QLabel* endLabel = nullptr;
    ZelkStyledButton* startDown = nullptr;
    ZelkStyledButton* startUp = nullptr;
    ZelkStyledButton* endDown = nullptr;
    ZelkStyledButton* endUp = nullptr;
    QLabel* temperatureTitle = nullptr;
    QSlider* temperatureSlider = nullptr;
    QLabel* temperatureValue = nullptr;

private:
    QWidget* makeTile(const zelk::Uuid& id);
    void stepHour(bool start, int delta);
    void sync();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    studio::KeyedRows<zelk::Uuid> tiles_;
    std::map<zelk::Uuid, PresetTile> tileParts_;
    std::vector<zelk::Subscription> subscriptions_;
};

class DisplaySettingsView : public QWidget {
public:
    DisplaySettingsView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent, QWidget* parent = nullptr);
    ~DisplaySettingsView() override;

    // The hot keys of the shortcut list, in its order (Up, Down, 0).
    static const std::vector<DisplayStudioViewModel::GlobalHotkey>& shortcutHotkeys();

    QLabel* generalTitle = nullptr;
    // Shown while the profile file could not be used as it was at start (saving is held back, or
    // defaults replaced it and a copy was kept): what happened and where the copy is.
    QLabel* profileProblemLabel = nullptr;
    // Shown while saves fail, until one succeeds.
    QLabel* savingFailsLabel = nullptr;
    QCheckBox* preferDDCToggle = nullptr;
    QCheckBox* floatingOSDToggle = nullptr;
    QCheckBox* launchAtLoginToggle = nullptr;
    // Under the switch while the autostart entry there can never start; hidden otherwise.
    QLabel* launchAtLoginErrorLabel = nullptr;
    QLabel* languageTitle = nullptr;
    ZelkLanguagePicker* languagePicker = nullptr;
    QLabel* shortcutsTitle = nullptr;
    std::vector<QLabel*> shortcutKeyLabels;
    std::vector<QLabel*> shortcutDescriptions;
    // "In use by another program" beside a hot key that could not be registered; hidden otherwise.
    std::vector<QLabel*> shortcutRefusedLabels;

private:
    void sync();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    std::vector<zelk::Subscription> subscriptions_;
};
