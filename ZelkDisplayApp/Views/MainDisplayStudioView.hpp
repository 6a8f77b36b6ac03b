#pragma once
// The root view of the studio window: ground, header (brand, version badge, tabs, quick actions),
// the keep-or-revert banner, the selected tab's content and the toast. It reads the view model's
// published values, updates its widgets in place and calls one view-model operation per action.
#include <map>
#include <memory>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"

class DisplayCardView;
class QGridLayout;
class QLabel;
class QScrollArea;
class QSlider;
class StudioSwitch;
class StudioTabButton;
class ZelkGroundBackground;
class ZelkStyledButton;
class ZelkToastBanner;

// Builds the content of a tab other than the monitors workspace (StudioTabViews.cpp).
QWidget* makeStudioTabView(DisplayStudioTab tab, const std::shared_ptr<DisplayStudioViewModel>& viewModel,
                           QColor accent);

class MainDisplayStudioView : public QWidget {
public:
    MainDisplayStudioView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent, QWidget* parent = nullptr);
    ~MainDisplayStudioView() override;

    // For tests: the parts by role.
    std::map<DisplayStudioTab, StudioTabButton*> tabButtons;
    ZelkStyledButton* identifyButton = nullptr;
    ZelkStyledButton* cinemaButton = nullptr;
    ZelkStyledButton* resetButton = nullptr;
    QWidget* revertBanner = nullptr;
    QLabel* revertText = nullptr;
    ZelkStyledButton* keepButton = nullptr;
    ZelkStyledButton* revertButton = nullptr;
    QLabel* masterTitle = nullptr;
    StudioSwitch* linkSwitch = nullptr;
    QSlider* masterSlider = nullptr;
    QLabel* masterPercent = nullptr;
    std::vector<ZelkStyledButton*> presetButtons;
    QLabel* subtitle = nullptr;
    QWidget* tabContent() const { return tabContent_; }
    ZelkToastBanner* toast() const { return toast_; }
    // The cards in display order.
    std::vector<DisplayCardView*> cards() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeMonitorsWorkspace();
    void showTab(DisplayStudioTab tab);
    void syncTexts();
    void syncDisplays();
    void syncMaster();
    void syncPresets();
    void syncBanner();
    void syncToast();
    void layoutCards();
    void placeToast();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    ZelkGroundBackground* ground_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* tabContent_ = nullptr;
    DisplayStudioTab shownTab_ = DisplayStudioTab::monitors;
    QWidget* presetRow_ = nullptr;
    QLabel* hotkeyHint_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    int gridColumns_ = 0;
    std::vector<std::pair<std::uint32_t, QPointer<DisplayCardView>>> cards_;
    ZelkToastBanner* toast_ = nullptr;
    std::vector<zelk::Subscription> subscriptions_;
};
