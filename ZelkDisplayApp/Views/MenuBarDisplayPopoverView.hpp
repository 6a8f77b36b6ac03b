#pragma once
// The quick panel of the tray icon: one brightness slider per display, the first three presets,
// cinema focus, identify, wake all, and the buttons that open the studio, reset colour and quit.
#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"

class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;
class StudioElidedLabel;
class ZelkStyledButton;
class ZelkSymbolView;

class MenuBarDisplayPopoverView : public QWidget {
public:
    static constexpr int kWidth = 320;

    MenuBarDisplayPopoverView(std::shared_ptr<DisplayStudioViewModel> viewModel,
                              std::function<void()> onOpenStudio, std::function<void()> onQuit, QColor accent,
                              QWidget* parent = nullptr);
    ~MenuBarDisplayPopoverView() override;
    // The rounded shape of the panel at `size`; the window that shows the panel is cut to it while
    // nothing blends it with the desktop.
    static QPainterPath outline(QSize size);

    struct DisplayRow {
        std::uint32_t displayID = 0;
        QWidget* row = nullptr;
        ZelkSymbolView* symbol = nullptr;
        StudioElidedLabel* name = nullptr;
        QLabel* percent = nullptr;
        QSlider* slider = nullptr;
    };
    const std::vector<DisplayRow>& displayRows() const { return rows_; }
    std::vector<ZelkStyledButton*> presetButtons;
    QToolButton* refreshButton = nullptr;
    ZelkStyledButton* cinemaButton = nullptr;
    ZelkStyledButton* identifyButton = nullptr;
    ZelkStyledButton* wakeButton = nullptr;
    ZelkStyledButton* openButton = nullptr;
    ZelkStyledButton* resetButton = nullptr;
    ZelkStyledButton* quitButton = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncDisplays();
    void syncPresets();
    void syncTexts();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    std::function<void()> onOpenStudio_;
    std::function<void()> onQuit_;
    QColor accent_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* presetRow_ = nullptr;
    std::vector<DisplayRow> rows_;
    std::vector<zelk::Subscription> subscriptions_;
};
