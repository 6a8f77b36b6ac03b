#include "ZelkDisplayApp/App/ZelkDisplayApp.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
#include "platform/Services.hpp"

namespace {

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
    }
    MainDisplayStudioView* view = nullptr;

private:
    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    zelk::Subscription reopenObserver_;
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
    frame.moveLeft(
        std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
    frame.moveTop(
        std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    return frame;
}

QPixmap trayPixmap(const QString& text) {
    const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        return f;
    }();
    const int height = 22;
    const int textWidth = text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text);
    QPixmap pixmap(height + (textWidth ? 4 + textWidth : 0), height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    ZelkSymbols::paint(painter, QRectF(0, 0, height, height), "display.2", Qt::white, 16);
    if (textWidth) {
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(height + 4, 0, textWidth, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    return pixmap;
}

} // namespace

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
        tray_->show();
    }
    // With no tray the studio window is the way in; nothing is wrong with that.
    updateTrayIcon();
    subscriptions_.push_back(viewModel_->displays.subscribe([this](const auto&) { updateTrayIcon(); }));
    subscriptions_.push_back(viewModel_->language.subscribe([this](const auto&) { retitleCommands(); }));
}

ZelkDisplayApp::~ZelkDisplayApp() {
    subscriptions_.clear();
    delete popoverWindow_;
    delete studioWindow_;
    delete tray_;
    delete commandMenu_;
}

void ZelkDisplayApp::buildCommandMenu() {
    // The menu's title reads the same in every language.
    commandMenu_ = new QMenu(QStringLiteral("ZelkDisplay"));
    const auto add = [this](QKeySequence shortcut, std::function<void()> action) {
        auto* command = commandMenu_->addAction(QString());
        command->setShortcut(shortcut);
        command->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(command, &QAction::triggered, commandMenu_, [action] { action(); });
        commands_.push_back(command);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { viewModel_->refreshDisplays(false, "manual"); });
    const auto step = [this](bool increase) {
        const auto& settings = viewModel_->settings.get();
        viewModel_->setAllBrightness(steppedBrightness(viewModel_->linkedBrightnessValue(), settings.brightnessStep,
                                                       settings.minimumSafeBrightness, increase));
    };
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up), [step] { step(true); });
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down), [step] { step(false); });
    commandMenu_->addSeparator();
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0), [this] { viewModel_->resetAllGamma(); });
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
    for (std::size_t i = 0; i < commands_.size(); ++i)
        commands_[i]->setText(zelkEscapeMnemonics(studio::text(titles[i].first, titles[i].second, language)));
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
    tray_->setIcon(QIcon(trayPixmap(trayText())));
}

void ZelkDisplayApp::openStudio() {
    if (!studioWindow_) {
        auto* window = new StudioWindow(viewModel_, [this] { openStudio(); });
        studioView_ = window->view;
        studioWindow_ = window;
        for (auto* command : commands_) window->addAction(command);
    }
    if (studioWindow_->isMinimized()) studioWindow_->showNormal();
    studioWindow_->show();
    studioWindow_->raise();
    studioWindow_->activateWindow();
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
    // Observers release what they hold (virtual displays) before the post returns.
    zelk::NotificationCenter::shared().post(zelk::applicationWillTerminateNotification);
    if (const auto& gamma = platform::services().gamma) gamma->restoreSystemColor();
    hidePopover();
    if (onTerminated)
        onTerminated();
    else
        QCoreApplication::quit();
}
