#pragma once
// Saves the studio window and the open quick panel in English and Turkish as PNG files
// (studio-en.png, popover-en.png, studio-tr.png, popover-tr.png), then puts the language back and,
// when asked, quits.
#include <QString>

#include "platform/Executor.hpp"

class DisplayStudioViewModel;
class ZelkDisplayApp;

class ScreenshotTour {
public:
    ScreenshotTour(ZelkDisplayApp& shell, DisplayStudioViewModel& viewModel, QString folder, bool quitAfter);
    ~ScreenshotTour();
    // Runs the tour now; false when a file could not be written.
    static bool capture(ZelkDisplayApp& shell, DisplayStudioViewModel& viewModel, const QString& folder);

private:
    platform::TaskHandle task_;
};
