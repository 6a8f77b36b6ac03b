#pragma once
// Asked the first time the studio window is closed on a desktop without a tray: with no tray icon
// the application would go on unseen (its hot keys, night schedule and display colours), so the
// person chooses between keeping it running in the background and quitting. A small frameless
// glass panel over the studio window; Escape keeps the window open and chooses nothing.
#include <functional>

#include <QDialog>

#include "ZelkKit/Localization/ZelkLanguage.hpp"

class QLabel;
class ZelkStyledButton;

class StudioCloseChoiceDialog : public QDialog {
public:
    enum class Choice { keepRunning, quit };

    StudioCloseChoiceDialog(ZelkLanguage language, QWidget* parent);
    // Run once with the person's answer, after the dialog has closed.
    std::function<void(Choice)> onChoice;

    QLabel* title = nullptr;
    QLabel* message = nullptr;
    ZelkStyledButton* keepRunningButton = nullptr;
    ZelkStyledButton* quitButton = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(Choice choice);
};
