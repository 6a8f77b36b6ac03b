#pragma once
// The content of a picture-in-picture window: the latest frame fitted into a rounded dark ground
// (or a placeholder while there is none), and a control overlay with the display's name, its
// resolution and frame rate, refresh, pin and close buttons, and an opacity slider. The overlay is
// shown while the pointer is inside, while there is no frame, and while permission is needed. The
// view follows its state alone; every action goes through a callback.
#include <functional>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include "ZelkDisplayApp/Views/DisplayPIPWindowState.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"

class QLabel;
class QSlider;
class StudioElidedLabel;
class ZelkStyledButton;
class ZelkSymbolView;

struct DisplayPIPContentCallbacks {
    std::function<void(double)> onOpacityChanged;
    std::function<void()> onTogglePin;
    std::function<void()> onManualRefresh;
    std::function<void()> onRequestPermission;
    std::function<void()> onClose;
};

// A round 24 × 24 button with one symbol; the symbol's name is kept as "zelkSymbolName".
class DisplayPIPRoundButton : public QAbstractButton {
public:
    explicit DisplayPIPRoundButton(QWidget* parent = nullptr);
    void setLook(const QString& symbolName, const QColor& symbolColor, double symbolSize, const QColor& fill);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor symbolColor_;
    double symbolSize_ = 11;
    QColor fill_;
};

class DisplayPIPContentView : public QWidget {
public:
    DisplayPIPContentView(std::shared_ptr<DisplayPIPWindowState> state, ZelkLanguage language,
                          DisplayPIPContentCallbacks callbacks, QColor accent, QWidget* parent = nullptr);
    ~DisplayPIPContentView() override;

    // Parts for tests: which are shown follows the state.
    QWidget* topControlBar() const { return topBar_; }
    QWidget* bottomControlBar() const { return bottomBar_; }
    QWidget* placeholderContent() const { return placeholder_; }
    QLabel* placeholderText() const { return placeholderText_; }
    QLabel* nameLabel() const;
    QLabel* resolutionLabel() const { return resolution_; }
    QLabel* percentLabel() const { return percent_; }
    QSlider* opacitySlider() const { return slider_; }
    DisplayPIPRoundButton* refreshButton() const { return refresh_; }
    DisplayPIPRoundButton* pinButton() const { return pin_; }
    DisplayPIPRoundButton* closeButton() const { return close_; }
    ZelkStyledButton* permissionButton() const { return permissionButton_; }
    QColor statusDotColor() const;

    // The rounded shape the content draws at `size`.
    static QPainterPath outline(QSize size);

    // The slider's range, kept as thousandths.
    static constexpr int kSliderMinimum = 350;
    static constexpr int kSliderMaximum = 1000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void buildTopBar();
    void buildBottomBar();
    void buildPlaceholder();
    void sync();
    void placeParts();
    QString text(const char* en, const char* tr) const;

    std::shared_ptr<DisplayPIPWindowState> state_;
    ZelkLanguage language_;
    DisplayPIPContentCallbacks callbacks_;
    QColor accent_;
    std::vector<zelk::Subscription> subscriptions_;

    QWidget* topBar_ = nullptr;
    QWidget* statusDot_ = nullptr;
    StudioElidedLabel* name_ = nullptr;
    QLabel* resolution_ = nullptr;
    DisplayPIPRoundButton* refresh_ = nullptr;
    DisplayPIPRoundButton* pin_ = nullptr;
    DisplayPIPRoundButton* close_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* percent_ = nullptr;
    QWidget* placeholder_ = nullptr;
    ZelkSymbolView* placeholderSymbol_ = nullptr;
    QLabel* placeholderName_ = nullptr;
    QLabel* placeholderText_ = nullptr;
    QLabel* permissionNotice_ = nullptr;
    ZelkStyledButton* permissionButton_ = nullptr;
    QWidget* border_ = nullptr;
};
