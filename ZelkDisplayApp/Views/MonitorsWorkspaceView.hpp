#pragma once
// The monitors tab: the master card (link switch, master brightness, the first presets) above the
// grid of display cards, in a vertical scroll area. Like every other tab it is one object: it owns
// its widgets and its subscriptions and goes away as a whole when another tab is shown, so nothing
// outside it keeps a pointer into it.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QColor>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"

class DisplayCardView;
class QLabel;
class QSlider;
class StudioSwitch;
class ZelkStyledButton;

class MonitorsWorkspaceView : public QWidget {
public:
    MonitorsWorkspaceView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                          QWidget* parent = nullptr);
    ~MonitorsWorkspaceView() override;

    // For tests: the master card's parts, the preset buttons and the cards, in list order.
    QLabel* masterTitle = nullptr;
    StudioSwitch* linkSwitch = nullptr;
    QSlider* masterSlider = nullptr;
    QLabel* masterPercent = nullptr;
    QLabel* hotkeyHint = nullptr;
    // The hot keys beside the presets: "Ctrl+Alt+↑/↓ · Ctrl+Alt+B · Ctrl+Alt+I · Ctrl+Alt+0", less
    // those another program holds (they do nothing here).
    static QString hotkeyHintText(const DisplayStudioViewModel& viewModel);
    std::vector<ZelkStyledButton*> presetButtons() const;
    std::vector<DisplayCardView*> cards() const;
    // How many columns the card grid shows at its current width.
    int cardColumns() const;

private:
    QWidget* makePresetButton(const zelk::Uuid& id);
    QWidget* makeCard(std::uint32_t displayID);
    void syncTexts();
    void syncMaster();
    void syncPresets();
    void syncCards();
    void refreshCards();
    void fitColumns();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    studio::KeyedRows<zelk::Uuid> presetRows_;
    studio::KeyedRows<std::uint32_t> cardRows_;
    studio::AdaptiveGridLayout* grid_ = nullptr;
    std::vector<zelk::Subscription> subscriptions_;
};
