/*
 * Logs one line at launch, then answers reopen requests by raising an existing window or posting a
 * notification. Launch and reopen share one window search, repeated on each request, so no window
 * pointer is kept between calls. The bundle, system information and executor services may each be
 * absent, and each use has its own fallback.
 */
#include "ZelkKit/Design/ZelkWindowActivation.hpp"

#include <chrono>

#include <QApplication>
#include <QWidget>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
#include "platform/Services.hpp"

namespace {

// A missing bundle, missing key, non-string value and empty string all give nullopt, so
// launchAppName can simply try its next source.
std::optional<std::string> nonEmptyInfoString(std::string_view key) {
    const auto& bundle = platform::services().bundle;
    if (!bundle)
        return std::nullopt;
    const auto value = bundle->infoValue(key);
    if (value && value->is_string() && !value->get<std::string>().empty())
        return value->get<std::string>();
    return std::nullopt;
}

bool canBeStudioWindow(const QWidget* widget) {
    if (!widget || !widget->isWindow() || widget->windowType() != Qt::Window)
        return false;
    if (widget->property(zelkPanelWindowProperty).toBool())
        return false;
    // A minimised window counts too, so a reopen restores it instead of posting a request for
    // another one.
    return widget->isVisible() || widget->isMinimized();
}

} // namespace

std::string ZelkAppActivationDelegate::launchAppName() {
    if (auto name = nonEmptyInfoString("CFBundleDisplayName"))
        return *name;
    if (auto name = nonEmptyInfoString("CFBundleName"))
        return *name;
    const auto& system = platform::services().systemInfo;
    return system ? system->processName() : std::string();
}

// Without a bundle or system information, the name "App" gives "App v1.0.0 (100) launched ()".
std::string ZelkAppActivationDelegate::launchLine(std::string_view appName) {
    const auto& bundle = platform::services().bundle;
    const ZelkAppVersion version =
        bundle ? ZelkAppVersion::current(*bundle, "1.0.0", "100") : ZelkAppVersion{"1.0.0", "100"};
    const auto& system = platform::services().systemInfo;
    const std::string systemDescription = system ? system->osDescription() : std::string();
    return std::string(appName) + " v" + version.shortVersion + " (" + version.buildNumber + ") launched (" +
           systemDescription + ")";
}

// The delayed call captures nothing and searches for the window only when it runs; without an
// executor, only the log line is written.
void ZelkAppActivationDelegate::applicationDidFinishLaunching() {
    const std::string appName = launchAppName();
    ZelkAppLogger::shared(appName).log(ZelkLogLevel::info, "lifecycle", launchLine(appName));
    // The window is not on screen yet while the application finishes launching.
    if (const auto& executor = platform::services().mainExecutor)
        executor->after(std::chrono::milliseconds(frontDelayMilliseconds), [] { bringStudioWindowToFront(); });
}

// The flag is taken as given: if it is true but no window qualifies, nothing is raised and nothing
// is posted.
bool ZelkAppActivationDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows)
        bringStudioWindowToFront();
    else
        zelk::NotificationCenter::shared().post(zelkReopenStudioWindow);
    return true;
}

bool ZelkAppActivationDelegate::handleReopen() {
    return applicationShouldHandleReopen(hasVisibleStudioWindow());
}

QWidget* ZelkAppActivationDelegate::studioWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (canBeStudioWindow(widget))
            return widget;
    return nullptr;
}

bool ZelkAppActivationDelegate::hasVisibleStudioWindow() {
    return studioWindow() != nullptr;
}

void ZelkAppActivationDelegate::bringStudioWindowToFront() {
    QWidget* window = studioWindow();
    if (!window)
        return;
    // Clears only the minimised bit, so a window that was minimised while maximised comes back
    // maximised.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
