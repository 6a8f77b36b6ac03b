#pragma once
// The automatic topology profiles card: the connected topology and the rule matching it, the
// master auto-switch, binding the connected topology to a picked preset, and the stored rules with
// enable / disable, apply now and remove.
#include <map>
#include <memory>
#include <vector>

#include <QColor>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"

class QAbstractButton;
class QComboBox;
class QLabel;
class StudioSwitch;
class ZelkStyledButton;
class ZelkSymbolView;

class TopologyAutoProfileCardView : public QWidget {
public:
    explicit TopologyAutoProfileCardView(std::shared_ptr<DisplayStudioViewModel> viewModel,
                                         QWidget* parent = nullptr);
    ~TopologyAutoProfileCardView() override;

    // The preset that the picker shows and binding uses: the picked one while it exists, else
    // the first preset (not written back), else the picked identifier unchanged.
    zelk::Uuid effectivePresetID() const;

    struct RuleRow {
        studio::RoundedPanel* row = nullptr;
        ZelkSymbolView* icon = nullptr;
        QLabel* label = nullptr;
        QLabel* currentChip = nullptr;
        QLabel* key = nullptr;
        QLabel* appliedAt = nullptr;
        QLabel* presetChip = nullptr;
        StudioSwitch* enabledSwitch = nullptr;
        ZelkStyledButton* applyButton = nullptr;
        QAbstractButton* trash = nullptr;
        bool current = false;
    };
    std::vector<RuleRow> ruleRows() const;

    QLabel* title = nullptr;
    QLabel* matchedChip = nullptr;
    StudioSwitch* autoSwitch = nullptr;
    QLabel* description = nullptr;
    QLabel* setupLabel = nullptr;
    QLabel* setupKey = nullptr;
    QComboBox* presetPicker = nullptr;
    ZelkStyledButton* bindButton = nullptr;
    QWidget* emptyBox = nullptr;
    QLabel* emptyText = nullptr;

private:
    QWidget* makeRow(const zelk::Uuid& id);
    std::optional<TopologyAutoProfileRule> ruleNow(const zelk::Uuid& id) const;
    void sync();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    zelk::Uuid selectedPresetID_;
    QWidget* rulesBox_ = nullptr;
    studio::KeyedRows<zelk::Uuid> rows_;
    std::map<zelk::Uuid, RuleRow> rowParts_;
    std::vector<zelk::Subscription> subscriptions_;
};
