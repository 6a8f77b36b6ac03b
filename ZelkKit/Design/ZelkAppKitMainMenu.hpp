#pragma once
// Menus described as plain values whose titles, enabled and hidden states are closures, turned
// into a QMenuBar with QMenus and QActions: the closures are evaluated again each time a menu is
// about to open, and nested submenus are rebuilt from their element lists then. The standard menu
// bar (application, File, Edit, the application's own menus and Window) is built from them, and a
// small launcher installs a delegate and that menu bar and runs the application.
//
// Everything here runs on the main (GUI) thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "ZelkKit/Localization/ZelkLanguage.hpp"

class QAction;
class QWidget;
class ZelkApplicationDelegate;

// The modifier keys of a key equivalent, named as the menus are described; on this desktop
// Command is Control, Option is Alt and Control is the Super (Meta) key.
enum ZelkKeyModifier : unsigned {
    zelkCommandKey = 1u << 0,
    zelkOptionKey = 1u << 1,
    zelkControlKey = 1u << 2,
    zelkShiftKey = 1u << 3,
};
using ZelkKeyModifiers = unsigned;

// The shortcut for a key equivalent ("z", ",", "Z") and its modifiers; empty for an empty key.
QKeySequence zelkKeySequence(const std::string& keyEquivalent, ZelkKeyModifiers modifiers);

struct ZelkMenuElement {
    struct Item {
        std::function<std::string()> title;
        std::string keyEquivalent; // empty: none
        ZelkKeyModifiers modifiers = zelkCommandKey;
        std::function<bool()> isEnabled; // absent: enabled
        std::function<bool()> isHidden;  // absent: shown
        bool skipWhenEditingText = false;
        std::function<void()> action;
    };
    struct Divider {
        std::function<bool()> isHidden;
    };
    struct Submenu {
        std::function<std::string()> title;
        std::function<std::vector<ZelkMenuElement>()> items;
    };

    std::variant<Item, Divider, Submenu> value;

    static ZelkMenuElement item(std::function<std::string()> title, std::string keyEquivalent,
                                ZelkKeyModifiers modifiers, std::function<bool()> isEnabled,
                                std::function<bool()> isHidden, bool skipWhenEditingText,
                                std::function<void()> action);
    static ZelkMenuElement divider(std::function<bool()> isHidden = {});
    static ZelkMenuElement submenu(std::function<std::string()> title,
                                   std::function<std::vector<ZelkMenuElement>()> items);

    // "Language": the follow-the-system item, a divider and the 37 languages by English name, the
    // chosen one marked "✓ ". Choosing stores the choice (keeping "system" stored for the system
    // item) and then calls `onSelect`.
    static ZelkMenuElement languageSubmenu(std::function<ZelkLanguage()> current,
                                           std::function<void(ZelkLanguage)> onSelect);
};

struct ZelkCustomMenu {
    std::function<std::string()> title;
    std::vector<ZelkMenuElement> elements;

    ZelkCustomMenu(std::function<std::string()> title, std::vector<ZelkMenuElement> elements);
    ZelkCustomMenu(std::string fixedTitle, std::vector<ZelkMenuElement> elements);
};

// Replacements for the Edit menu's actions; an absent closure keeps the standard action.
struct ZelkEditMenuOverrides {
    std::function<void()> undo;
    std::function<bool()> canUndo;
    std::function<void()> redo;
    std::function<bool()> canRedo;
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> duplicate; // adds a Duplicate entry
    std::function<void()> selectAll;
};

class ZelkAppMenuController {
public:
    // Builds the standard menu bar. `language` is asked every time a title is evaluated.
    ZelkAppMenuController(std::string appName, std::function<ZelkLanguage()> language,
                          std::function<std::string()> settingsTitle, std::function<void()> onOpenSettings,
                          std::vector<ZelkMenuElement> fileMenuItems,
                          std::optional<ZelkEditMenuOverrides> editOverrides, std::vector<ZelkCustomMenu> customMenus,
                          std::string closeWindowKeyEquivalent, ZelkKeyModifiers closeWindowModifiers);
    ~ZelkAppMenuController();
    ZelkAppMenuController(const ZelkAppMenuController&) = delete;
    ZelkAppMenuController& operator=(const ZelkAppMenuController&) = delete;

    QMenuBar* mainMenu() const { return mainMenu_; }
    QMenu* windowsMenu() const { return windowsMenu_; }
    // Puts the menu bar at the top of a window (the window owns it from then on).
    void installMenuBar(QWidget* window);

    // Whether the focused widget of the active window takes text (a line edit or text edit).
    static bool isTextInputFocused();

    // Brings one item's title, hidden and enabled states up to date; returns whether it is
    // enabled. Items the controller did not build are enabled and left alone.
    bool validateMenuItem(QAction* item);
    // What happens before a menu opens: its title, and either a rebuild (nested submenus) or a
    // refresh of each item.
    void menuNeedsUpdate(QMenu* menu);
    // Runs the bound action of an item, after checking again that the item is enabled.
    void handleMenuAction(QAction* item);

    // Builds elements into a menu (for menus of the application's own).
    void appendElements(const std::vector<ZelkMenuElement>& elements, QMenu* menu);

private:
    QMenu* makeMenu(std::function<std::string()> title, QWidget* parent);
    QAction* addBound(QMenu* menu, std::function<std::string()> title, const std::string& key,
                      ZelkKeyModifiers modifiers, std::function<bool()> isEnabled, std::function<void()> action);
    QAction* addStandard(QMenu* menu, std::function<std::string()> title, const std::string& key,
                         ZelkKeyModifiers modifiers, const char* standardAction);
    void populateApplicationMenu(QMenu* menu);
    void populateEditMenu(QMenu* menu, const std::optional<ZelkEditMenuOverrides>& overrides);
    void populateWindowMenu(QMenu* menu);
    void unregisterBindings(QMenu* menu);
    // The Window menu ends with the application's windows, the active one checked.
    void listWindows(QMenu* menu);
    std::function<std::string()> text(const char* english, const char* turkish) const;

    std::string appName_;
    std::function<ZelkLanguage()> language_;
    std::function<std::string()> settingsTitle_;
    std::function<void()> onOpenSettings_;
    std::string closeWindowKeyEquivalent_;
    ZelkKeyModifiers closeWindowModifiers_;
    QPointer<QMenuBar> mainMenu_;
    QPointer<QMenu> windowsMenu_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Sends a standard action ("copy:", "performClose:", ...) the way a menu entry without target
// would: to the focused widget or the active window. False when nothing takes it.
bool zelkPerformStandardAction(const std::string& standardAction);
bool zelkCanPerformStandardAction(const std::string& standardAction);

namespace ZelkAppKitLauncher {

// Keeps the delegate and a new controller for the rest of the process, tells the delegate that
// launching finished and runs the event loop. A QApplication must exist. Returns the loop's code.
int run(std::string appName, std::shared_ptr<ZelkApplicationDelegate> delegate, std::function<ZelkLanguage()> language,
        std::function<std::string()> settingsTitle, std::function<void()> onOpenSettings,
        std::vector<ZelkMenuElement> fileMenuItems, std::optional<ZelkEditMenuOverrides> editOverrides,
        std::vector<ZelkCustomMenu> customMenus, std::string closeWindowKeyEquivalent,
        ZelkKeyModifiers closeWindowModifiers);
// The controller made by run (nullptr before).
ZelkAppMenuController* menuController();
ZelkApplicationDelegate* delegate();

} // namespace ZelkAppKitLauncher
