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
class MonitorsWorkspaceView;
class QLabel;
class QPropertyAnimation;
class StudioTabButton;
class ZelkGroundBackground;
class ZelkStyledButton;
class ZelkToastBanner;

// Builds the content of a tab (StudioTabViews.cpp).
QWidget* makeStudioTabView(DisplayStudioTab tab, const std::shared_ptr<DisplayStudioViewModel>& viewModel,
                           QColor accent);

class MainDisplayStudioView : public QWidget {
public:
    MainDisplayStudioView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                          QWidget* parent = nullptr);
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
    QLabel* subtitle = nullptr;
    QWidget* tabContent() const { return tabContent_; }
    // The monitors tab while it is shown, else null.
    MonitorsWorkspaceView* monitorsWorkspace() const;
    ZelkToastBanner* toast() const { return toast_; }
    // The cards in display order (none while another tab is shown).
    std::vector<DisplayCardView*> cards() const;
    // The window's menu bar (a desktop without a tray has no other place for its commands): under
    // the header, which shares the window's top with the drawn window buttons.
    void setMenuBar(QWidget* bar);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    void showTab(DisplayStudioTab tab);
    void syncTexts();
    void syncBanner();
    void syncToast();
    void fitHeader();
    void placeToast();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    ZelkGroundBackground* ground_ = nullptr;
    QWidget* headerContent_ = nullptr;
    QString cinemaCaption_;
    QString resetCaption_;
    QWidget* column_ = nullptr;
    QWidget* tabContent_ = nullptr;
    DisplayStudioTab shownTab_ = DisplayStudioTab::monitors;
    ZelkToastBanner* toast_ = nullptr;
    QPointer<QPropertyAnimation> toastEntry_;
    std::vector<zelk::Subscription> subscriptions_;
};
