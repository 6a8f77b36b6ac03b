#include "ZelkDisplayApp/App/ZelkDisplayApp.hpp"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "Platform/Linux/X11CompositorWatch.hpp"
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"
#include "ZelkDisplayApp/Views/StudioCloseChoiceDialog.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassStyle.hpp"
#include "ZelkKit/Design/ZelkQtLanguage.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"
#include "ZelkKit/System/ZelkKeyNotation.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
#include "platform/Hotkeys.hpp"
#include "platform/Services.hpp"

namespace {

// `frame` moved into `area` as far as it fits; where it is larger, its top-left corner goes to the
// area's.
QRect keptInside(QRect frame, QRect area) {
    frame.moveLeft(
        std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(
        std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    return frame;
}

// The studio window: the root view filling a window with the product title and its sizes.
class StudioWindow : public QWidget {
public:
    StudioWindow(std::shared_ptr<DisplayStudioViewModel> viewModel, std::function<void()> onReopen)
        : viewModel_(std::move(viewModel)) {
        setWindowTitle(QString::fromUtf8(ZelkDisplayApp::kStudioTitle));
        setObjectName(QStringLiteral("studio"));
        setMinimumSize(1020, 660);
        resize(1180, 760);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new MainDisplayStudioView(viewModel_, studio::accent(), this);
        layout->addWidget(view);
        zelkUnifiedTitlebarWindow(this, ZelkUnifiedTitlebarMode::unifiedHeader, 16, 14);
        // The reopen notification belongs to the window's content: it acts while the window exists.
        reopenObserver_ = zelk::NotificationCenter::shared().observe(
            zelkReopenStudioWindow, [onReopen](const zelk::Notification&) { onReopen(); });
        for (QScreen* screen : QGuiApplication::screens())
            followScreen(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) { followScreen(screen); });
        connect(
            qApp, &QGuiApplication::screenRemoved, this, [this] { screensChanged(); }, Qt::QueuedConnection);
    }
    MainDisplayStudioView* view = nullptr;
    // Asked before the window closes; false keeps it open.
    std::function<bool()> mayClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (mayClose && !mayClose()) {
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (std::exchange(fitWhenShown_, false))
            keepOnScreen();
    }

private:
    // Queued: every screen has its new size by then, and the window its new screen.
    void followScreen(QScreen* screen) {
        connect(
            screen, &QScreen::geometryChanged, this, [this] { screensChanged(); }, Qt::QueuedConnection);
        connect(
            screen, &QScreen::availableGeometryChanged, this, [this] { screensChanged(); },
            Qt::QueuedConnection);
    }

    void screensChanged() {
        if (isVisible())
            keepOnScreen();
        else
            fitWhenShown_ = true;
    }

    // A screen smaller than the window (or one that became smaller) must not leave the window partly
    // outside it: the window moves onto the usable area of its screen, and shrinks, down to its
    // minimum, where it is larger. A maximised or full-screen window is the window manager's.
    void keepOnScreen() {
        if (isMinimized() || isMaximized() || isFullScreen())
            return;
        const QRect frame = frameGeometry();
        QScreen* target = QGuiApplication::screenAt(frame.center());
        if (!target)
            target = screen();
        if (!target)
            return;
        const QRect area = target->availableGeometry();
        if (area.contains(frame))
            return;
        const QSize decoration = frame.size() - size();
        const QSize fitted = frame.size().boundedTo(area.size()).expandedTo(minimumSize() + decoration);
        if (fitted != frame.size())
            resize(fitted - decoration);
        move(keptInside(QRect(frame.topLeft(), fitted), area).topLeft());
    }

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    zelk::Subscription reopenObserver_;
    // The first show, and the next after the screens changed while the window was hidden, fit it to
    // its screen: a small screen (1024 x 768) does not hold its usual size.
    bool fitWhenShown_ = true;
};

// The quick panel's window: a frameless popup that closes when the user clicks elsewhere.
class PopoverWindow : public QWidget {
public:
    PopoverWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setProperty(zelkPanelWindowProperty, true);
        setWindowTitle(QStringLiteral("ZelkDisplay"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    // Its final size, as it will be shown: polished and laid out now rather than at the show.
    QSize settledSize() {
        ensurePolished();
        layout()->activate();
        adjustSize();
        return size();
    }
    // Run when the panel changes size while it is open (a display came or went).
    std::function<void()> onResized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (isVisible() && onResized)
            onResized();
    }
};

// The panel's frame: its top edge centred under `anchor`, above it when there is no room below,
// and inside `area`.
QRect popoverFrame(QSize size, QRect anchor, QRect area) {
    QRect frame(QPoint(anchor.center().x() - size.width() / 2, anchor.y() + anchor.height()), size);
    if (frame.bottom() > area.bottom())
        frame.moveBottom(anchor.top() - 1);
    return keptInside(frame, area);
}

// The command's text with its key as the menu shows it: "Title\tCtrl+Alt+↑".
QString commandText(const QString& title, const ZelkHotkeyDescriptor& key) {
    return zelkEscapeMnemonics(title) + QLatin1Char('\t') + studio::keyText(key);
}

// The Qt key of a layout-independent key code, for the commands the studio window answers.
QKeySequence keySequence(const ZelkHotkeyDescriptor& combination) {
    static const std::map<std::uint32_t, Qt::Key> keys = {
        {0x7E, Qt::Key_Up}, {0x7D, Qt::Key_Down}, {0x1D, Qt::Key_0}, {0x0F, Qt::Key_R}};
    const auto found = keys.find(combination.keyCode);
    if (found == keys.end())
        return {};
    using namespace platform::HotkeyModifiers;
    Qt::KeyboardModifiers modifiers;
    if (combination.carbonModifiers & command)
        modifiers |= Qt::ControlModifier;
    if (combination.carbonModifiers & option)
        modifiers |= Qt::AltModifier;
    if (combination.carbonModifiers & shift)
        modifiers |= Qt::ShiftModifier;
    if (combination.carbonModifiers & control)
        modifiers |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(modifiers, found->second));
}

} // namespace

QImage ZelkDisplayApp::trayIconImage(const QString& text, const QPalette& palette, int size,
                                     qreal devicePixelRatio) {
    // The panel's colours are not known: the glyphs take the palette's text colour and a ring of
    // its window colour, so they read on a panel of either kind.
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor edge = palette.color(QPalette::Active, QPalette::Window);
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The tray gives a square: the symbol above, the percentage below, each as large as fits.
    const qreal side = size;
    const QRectF symbolRect =
        text.isEmpty() ? QRectF(0, 0, side, side) : QRectF(side * 0.2, 0, side * 0.6, side * 0.55);
    QPainterPath glyphs;
    if (!text.isEmpty()) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setWeight(QFont::Bold);
        font.setStretch(QFont::SemiCondensed);
        int pixelSize = size / 2;
        font.setPixelSize(pixelSize);
        while (pixelSize > 6 && QFontMetricsF(font).horizontalAdvance(text) > side)
            font.setPixelSize(--pixelSize);
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(text);
        glyphs.addText(QPointF((side - width) / 2, side - metrics.descent()), font, text);
    }
    painter.setPen(QPen(edge, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyphs);
    painter.fillPath(glyphs, ink);
    // The symbol comes from the icon font: its ring is the same glyph in the edge colour around it.
    for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        ZelkSymbols::paint(painter, symbolRect.translated(offset), "display.2", edge, symbolRect.height());
    ZelkSymbols::paint(painter, symbolRect, "display.2", ink, symbolRect.height());
    return image;
}

void ZelkDisplayApp::configureApplication() {
    QApplication::setApplicationName(QStringLiteral("ZelkDisplay"));
    // No display name: Qt would append it to every window title, and the studio's title names the
    // product already.
    QApplication::setDesktopFileName(QStringLiteral("zelkdisplay"));
    QApplication::setStyle(new ZelkGlassStyle);
    // The tray keeps the application when its window is closed.
    QApplication::setQuitOnLastWindowClosed(false);
}

ZelkDisplayApp::ZelkDisplayApp(std::shared_ptr<DisplayStudioViewModel> viewModel, Options options)
    : viewModel_(std::move(viewModel)) {
    buildCommandMenu();
    if (options.useSystemTray && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon;
        tray_->setToolTip(QStringLiteral("ZelkDisplay"));
        tray_->setContextMenu(commandMenu_);
        QObject::connect(tray_, &QSystemTrayIcon::activated, tray_, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) togglePopoverAtTrayIcon();
        });
        // An icon first: a tray icon shown without one stays blank.
        updateTrayIcon();
        tray_->show();
    }
    // With no tray the studio window is the way in, and its menu bar holds the command menu.
    subscriptions_.push_back(viewModel_->displays.subscribe([this](const auto&) { updateTrayIcon(); }));
    subscriptions_.push_back(viewModel_->language.subscribe([this](const auto&) { retitleCommands(); }));
    // Qt's own texts (the file dialog) and the kit's parts that have no view model to ask follow the
    // interface language.
    zelkApplyQtLanguage(viewModel_->language.get());
    subscriptions_.push_back(
        viewModel_->language.subscribe([](ZelkLanguage language) { zelkApplyQtLanguage(language); }));
    subscriptions_.push_back(
        viewModel_->refusedHotkeyCodes.subscribe([this](const auto&) { retitleCommands(); }));
    // Without a compositing manager the overlays' transparent corners would show black, and so would
    // a dimming curtain: cinema focus then dims through the gamma.
    compositorWatch_ = platform::native::X11CompositorWatch::startForApplication(
        [weak = std::weak_ptr(viewModel_)](bool composited) {
            DisplayOverlayComposition::composited() = composited;
            if (auto viewModel = weak.lock())
                viewModel->setOverlaysTranslucent(composited);
        });
}

ZelkDisplayApp::~ZelkDisplayApp() {
    if (compositorWatch_) {
        compositorWatch_.reset();
        DisplayOverlayComposition::composited() = true;
    }
    subscriptions_.clear();
    delete popoverWindow_;
    delete studioWindow_;
    delete tray_;
    delete commandMenu_;
}

void ZelkDisplayApp::buildCommandMenu() {
    // The menu's title reads the same in every language.
    commandMenu_ = new QMenu(QStringLiteral("ZelkDisplay"));
    // The menu's commands carry no shortcut of their own: the studio window holds the keys (see
    // openStudio), and the menu only names them beside the titles.
    const auto add = [this](ZelkHotkeyDescriptor key, std::function<void()> action) {
        auto* command = commandMenu_->addAction(QString());
        QObject::connect(command, &QAction::triggered, commandMenu_, [action] { action(); });
        commands_.push_back(command);
        commandKeys_.push_back(key);
    };
    using Hotkey = DisplayStudioViewModel::GlobalHotkey;
    add(kRefreshKey, [this] { viewModel_->refreshDisplays(false, "manual"); });
    const auto step = [this](bool increase) {
        const auto& settings = viewModel_->settings.get();
        viewModel_->setAllBrightness(steppedBrightness(viewModel_->linkedBrightnessValue(), settings.brightnessStep,
                                                       settings.minimumSafeBrightness, increase));
    };
    add(DisplayStudioViewModel::hotkeyCombination(Hotkey::brightnessUp), [step] { step(true); });
    add(DisplayStudioViewModel::hotkeyCombination(Hotkey::brightnessDown), [step] { step(false); });
    commandMenu_->addSeparator();
    add(DisplayStudioViewModel::hotkeyCombination(Hotkey::resetColor),
        [this] { viewModel_->resetAllGamma(); });
    // The quick panel's own ways out, for the tray's context menu and a window without a tray.
    commandMenu_->addSeparator();
    openStudioAction_ = commandMenu_->addAction(QString());
    QObject::connect(openStudioAction_, &QAction::triggered, commandMenu_, [this] { openStudio(); });
    quitAction_ = commandMenu_->addAction(QString());
    QObject::connect(quitAction_, &QAction::triggered, commandMenu_, [this] { terminate("quit"); });
    retitleCommands();
}

void ZelkDisplayApp::retitleCommands() {
    const auto language = viewModel_->language.get();
    const std::pair<const char*, const char*> titles[] = {
        {"Refresh Connected Displays", "Bağlı Ekranları Yenile"},
        {"Increase Brightness (All)", "Parlaklığı Artır (Tümü)"},
        {"Decrease Brightness (All)", "Parlaklığı Azalt (Tümü)"},
        {"Reset All Gamma & Color", "Tüm Gamma ve Renkleri Sıfırla"},
    };
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        // While another program holds a key it reaches neither the hot key nor the window: the
        // menu does not name it. The window keeps its shortcut, which works once the key is free.
        const bool keyWorks = viewModel_->refusedHotkeyCodes->count(commandKeys_[i].keyCode) == 0;
        const QString title = studio::text(titles[i].first, titles[i].second, language);
        commands_[i]->setText(keyWorks ? commandText(title, commandKeys_[i]) : zelkEscapeMnemonics(title));
    }
    openStudioAction_->setText(zelkEscapeMnemonics(studio::text("Open Studio", "Stüdyoyu Aç", language)));
    quitAction_->setText(zelkEscapeMnemonics(studio::text("Quit", "Çıkış", language)));
}

double ZelkDisplayApp::steppedBrightness(double linked, double step, double minimum, bool increase) {
    double value = increase ? linked + step : linked - step;
    if (!(value > minimum)) value = minimum;
    if (value > 1) value = 1;
    return value;
}

QString ZelkDisplayApp::trayText() const {
    const auto& displays = viewModel_->displays.get();
    return displays.empty() ? QString() : studio::percentText(displays.front().brightness);
}

void ZelkDisplayApp::updateTrayIcon() {
    if (!tray_) return;
    const QString text = trayText();
    const QPalette palette = QGuiApplication::palette();
    QIcon icon;
    // The tray picks the size it needs; each is drawn for the screen's pixel density.
    const qreal ratio =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(trayIconImage(text, palette, size, ratio)));
    tray_->setIcon(icon);
    tray_->setToolTip(text.isEmpty() ? QStringLiteral("ZelkDisplay")
                                     : QStringLiteral("ZelkDisplay — ") + text);
}

void ZelkDisplayApp::openStudio() {
    if (!studioWindow_) {
        auto* window = new StudioWindow(viewModel_, [this] { openStudio(); });
        studioView_ = window->view;
        studioWindow_ = window;
        window->mayClose = [this] { return studioWindowMayClose(); };
        // The window's own keys for the commands, whatever the global hot keys managed to take.
        for (std::size_t i = 0; i < commands_.size(); ++i) {
            auto* key = new QAction(window);
            key->setShortcut(keySequence(commandKeys_[i]));
            key->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(key, &QAction::triggered, commands_[i], &QAction::trigger);
            window->addAction(key);
        }
        if (!tray_) {
            auto* bar = new QMenuBar(window);
            bar->addMenu(commandMenu_);
            studioView_->setMenuBar(bar);
        }
    }
    if (studioWindow_->isMinimized()) studioWindow_->showNormal();
    studioWindow_->show();
    studioWindow_->raise();
    studioWindow_->activateWindow();
}

bool ZelkDisplayApp::studioWindowMayClose() {
    const auto& defaults = platform::services().defaults;
    // The session ending closes the windows too: a question then would hold the logout up.
    if (tray_ || terminating_ || !defaults || qApp->isSavingSession()) return true;
    const auto answer = defaults->string(kCloseWithoutTrayDefault);
    if (answer == "keepRunning") return true;
    if (answer == "quit") {
        terminate("window-closed");
        return true;
    }
    // Not answered yet (or unreadable): ask, once at a time, while the window stays.
    if (!closeChoice_) {
        auto* dialog = new StudioCloseChoiceDialog(viewModel_->language.get(), studioWindow_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->onChoice = [this](StudioCloseChoiceDialog::Choice choice) {
            const bool quit = choice == StudioCloseChoiceDialog::Choice::quit;
            if (const auto& store = platform::services().defaults)
                store->setString(kCloseWithoutTrayDefault, quit ? "quit" : "keepRunning");
            viewModel_->logger().log(ZelkLogLevel::info, "lifecycle",
                                     std::string("Closing the window without a tray now ") +
                                         (quit ? "quits" : "keeps running in the background"));
            if (quit)
                terminate("window-closed");
            else if (studioWindow_)
                studioWindow_->hide();
        };
        closeChoice_ = dialog;
        dialog->open();
    }
    closeChoice_->raise();
    closeChoice_->activateWindow();
    return false;
}

void ZelkDisplayApp::didFinishLaunching() { delegate_.applicationDidFinishLaunching(); }

void ZelkDisplayApp::reopen() {
    delegate_.handleReopen();
    // Before the window's content exists nobody listens for the reopen notification.
    if (!studioWindow_ || !studioWindow_->isVisible()) openStudio();
}

void ZelkDisplayApp::showPopover(QPoint at) {
    showPopoverBelow(QRect(at, QSize(1, 0)));
}

void ZelkDisplayApp::showPopoverBelow(QRect anchor) {
    if (!popoverWindow_) {
        auto* window = new PopoverWindow;
        popoverView_ = new MenuBarDisplayPopoverView(
            viewModel_,
            [this] {
                hidePopover();
                openStudio();
            },
            [this] { terminate("quit"); }, studio::accent(), window);
        window->layout()->addWidget(popoverView_);
        window->onResized = [this] { placePopover(); };
        popoverWindow_ = window;
    }
    popoverAnchor_ = anchor;
    placePopover();
    popoverWindow_->show();
    popoverWindow_->raise();
}

void ZelkDisplayApp::placePopover() {
    auto* window = static_cast<PopoverWindow*>(popoverWindow_.data());
    const QSize size = window->settledSize();
    // The screen that holds the anchor (the tray icon), though the panel may open beside it.
    QScreen* screen = QGuiApplication::screenAt(popoverAnchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect frame =
        screen ? popoverFrame(size, popoverAnchor_, screen->availableGeometry())
               : QRect(QPoint(popoverAnchor_.center().x() - size.width() / 2, popoverAnchor_.y()), size);
    if (window->pos() != frame.topLeft())
        window->move(frame.topLeft());
}

void ZelkDisplayApp::hidePopover() {
    if (popoverWindow_) popoverWindow_->hide();
}

void ZelkDisplayApp::togglePopoverAtTrayIcon() {
    if (popoverWindow_ && popoverWindow_->isVisible()) {
        hidePopover();
        return;
    }
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    if (icon.isValid() && !icon.isEmpty())
        showPopoverBelow(icon.adjusted(0, -4, 0, 4));
    else
        showPopover(QCursor::pos());
}

void ZelkDisplayApp::terminate(const std::string& reason) {
    if (terminating_) return;
    terminating_ = true;
    viewModel_->logger().log(ZelkLogLevel::info, "lifecycle", "Application will terminate (reason=" + reason + ")");
    // A mode change nobody confirmed goes back first, while every display is still as it was.
    viewModel_->revertPendingModeBeforeQuit();
    // Every display gets its ramps back while it is still there: a virtual display's output keeps
    // them after it is released.
    if (const auto& gamma = platform::services().gamma) gamma->restoreSystemColor();
    viewModel_->saveBeforeQuit();
    // Observers release what they hold (virtual displays) before the post returns.
    zelk::NotificationCenter::shared().post(zelk::applicationWillTerminateNotification);
    hidePopover();
    if (onTerminated)
        onTerminated();
    else
        QCoreApplication::quit();
}
