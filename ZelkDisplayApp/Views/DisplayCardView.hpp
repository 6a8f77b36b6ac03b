#pragma once
// The control card of one display in the monitors workspace: who the display is and a control
// for everything the view model drives per display. The card shows the record it was last given
// (setDisplay updates it in place, with the controls' signals blocked) and calls one view-model
// operation per user action.
#include <array>
#include <memory>

#include <QColor>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"

class QHBoxLayout;
class QLabel;
class QSlider;
class ZelkStyledButton;
class ZelkSymbolView;
class StudioSymbolTile;

class DisplayCardView : public QWidget {
public:
    DisplayCardView(const DisplayDescriptor& display, std::shared_ptr<DisplayStudioViewModel> viewModel,
                    QColor accent, QWidget* parent = nullptr);

    // Shows a newer record of the same display (and the view model's related published values).
    void setDisplay(const DisplayDescriptor& display);
    // Re-reads the view model's values this card shows besides the record (language, settings,
    // picture-in-picture windows, probe texts, virtual displays).
    void refresh();
    const DisplayDescriptor& display() const { return display_; }
    // The card width at which its header shows whole: name, badges, mode line and controls.
    int wholeHeaderWidth() const;

    // For tests: the controls by what they do.
    struct SliderRow {
        ZelkSymbolView* symbol = nullptr;
        QLabel* title = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        QWidget* row = nullptr;
    };
    SliderRow brightnessRow, contrastRow, warmthRow, volumeRow;
    std::array<QSlider*, 3> rgbSliders{};
    QWidget* rgbRow = nullptr;
    QWidget* inputBlock = nullptr;
    ZelkStyledButton* pipButton = nullptr;
    ZelkStyledButton* curtainButton = nullptr;
    ZelkStyledButton* muteButton = nullptr;
    ZelkStyledButton* probeButton = nullptr;
    ZelkStyledButton* standbyButton = nullptr;
    std::vector<ZelkStyledButton*> inputButtons; // in the order of the input sources
    QLabel* nameLabel = nullptr;
    QLabel* mainBadge = nullptr;
    QLabel* virtualBadge = nullptr;
    QLabel* modeLabel = nullptr;
    QLabel* backendLabel = nullptr;
    QLabel* inputTitle = nullptr;
    QLabel* probeText = nullptr;

private:
    static constexpr int kPadding = 18;

    SliderRow makeSliderRow(const char* symbol, QWidget* parent);
    void sync();
    double brightnessMinimum() const;

    DisplayDescriptor display_;
    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    StudioSymbolTile* displaySymbol_ = nullptr;
    QHBoxLayout* header_ = nullptr;
};
