/*
 * Builds an application's menu bar from element descriptions made of closures, and asks those
 * closures again whenever a menu is about to open, so titles, visibility and enabled state follow
 * the application. The rules sit in named child records on the actions and menus, where the
 * refresh and trigger code looks them up. Edit and window commands travel as action names and are
 * resolved against the focused widget or this process's windows when used. The launcher creates
 * the controller before it tells the delegate that launching has finished, so the delegate can
 * already reach the menu bar, and then enters the event loop.
 */
#include "ZelkKit/Design/ZelkAppKitMainMenu.hpp"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ZelkKit/Cloud/ZelkFeedbackService.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkWindowActivation.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "platform/Services.hpp"

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString menuTitle(const std::string& text) {
    // Qt reads an ampersand in menu text as a mnemonic marker, so titles such as "Send Feedback &
    // Ideas…" must be escaped before they reach a menu or action.
    return zelkEscapeMnemonics(qs(text));
}

// What the controller keeps for one built object. Each record is a child of its action or menu,
// so it goes when that object goes: a later object at the same address never finds it.
struct ItemBinding {
    std::function<std::string()> title;
    // Empty means enabled.
    std::function<bool()> isEnabled;
    // Empty means visible. A hidden item also counts as disabled, so its shortcut does nothing
    // either.
    std::function<bool()> isHidden;
    // When true, the item is refused while a text field has focus, which leaves the keystroke's
    // meaning to typing.
    bool skipWhenEditingText = false;
    std::function<void()> action;
};

// The object name decides which fields are in use; the others stay empty. One owner may carry
// several records under different names, as a standard action does with its title and its action
// name.
class BindingRecord : public QObject {
public:
    BindingRecord(QObject* owner, const char* name) : QObject(owner) {
        setObjectName(QString::fromLatin1(name));
    }
    ItemBinding binding;                                   // zelkItemBinding
    std::function<std::string()> title;                    // zelkTitleUpdater, zelkMenuRegistry
    std::function<bool()> isHidden;                        // zelkHiddenCheck
    std::string standardAction;                            // zelkStandardAction
    std::function<std::vector<ZelkMenuElement>()> builder; // zelkMenuRegistry of a nested submenu
};

constexpr const char* kBinding = "zelkItemBinding";
constexpr const char* kTitle = "zelkTitleUpdater";
constexpr const char* kHidden = "zelkHiddenCheck";
constexpr const char* kStandard = "zelkStandardAction";
constexpr const char* kMenuRegistry = "zelkMenuRegistry";
// A pure marker: its record holds no data, and only its presence tells listWindows which entries
// it made.
constexpr const char* kWindowListItem = "zelkWindowListItem";

// Looks at direct children only, so a submenu's record is not taken for its parent's. Both name
// and type must match. Returns null for a null owner or when nothing is found.
BindingRecord* record(const QObject* owner, const char* name) {
    if (!owner)
        return nullptr;
    for (QObject* child : owner->children())
        if (child->objectName() == QLatin1String(name))
            if (auto* found = dynamic_cast<BindingRecord*>(child))
                return found;
    return nullptr;
}

// Reuses a record of that name, because record() returns the first match and a second one would
// never be read.
BindingRecord* ensureRecord(QObject* owner, const char* name) {
    if (auto* existing = record(owner, name))
        return existing;
    return new BindingRecord(owner, name);
}

void dropRecord(QObject* owner, const char* name) {
    // Deleting null does nothing, so a missing record is fine. Deleting a found one also takes it
    // out of the owner's child list.
    delete record(owner, name);
}

bool ruleHidden(const ItemBinding& binding) {
    return binding.isHidden ? binding.isHidden() : false;
}

// The order matters: a hidden item, or one that yields to text input, is refused without asking
// its isEnabled closure. With no closure at all the item is enabled.
bool ruleEnabled(const ItemBinding& binding) {
    if (ruleHidden(binding))
        return false;
    if (binding.skipWhenEditingText && ZelkAppMenuController::isTextInputFocused())
        return false;
    return binding.isEnabled ? binding.isEnabled() : true;
}

// May return null when no window is active and there is no studio window;
// zelkCanPerformStandardAction tests for that before the result is used.
QWidget* targetWindow() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return ZelkAppActivationDelegate::studioWindow();
}

// The exact type test leaves out dialogs, tool windows and popups, which have window types of
// their own. Windows that are neither visible nor minimised are skipped.
std::vector<QWidget*> normalWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowType() == Qt::Window && (widget->isVisible() || widget->isMinimized()))
            windows.push_back(widget);
    return windows;
}

// The slot a text widget offers for an edit action ("copy:" -> "copy").
std::string editSlot(const std::string& standardAction) {
    static const char* edits[] = {"undo:", "redo:", "cut:", "copy:", "paste:", "selectAll:"};
    for (const char* edit : edits)
        if (standardAction == edit)
            return standardAction.substr(0, standardAction.size() - 1);
    // An empty result tells the callers that this is not an edit action, and they go on to the
    // window commands.
    return {};
}

} // namespace

// Turns a key and modifier flags into a Qt shortcut. "z" with command and shift gives Qt::CTRL,
// Qt::SHIFT and Z; "Z" with command alone gives the same. An empty key gives an empty sequence,
// meaning no shortcut.
QKeySequence zelkKeySequence(const std::string& keyEquivalent, ZelkKeyModifiers modifiers) {
    if (keyEquivalent.empty())
        return {};
    QString key = qs(keyEquivalent);
    int combined = 0;
    if (modifiers & zelkCommandKey)
        combined |= Qt::CTRL;
    if (modifiers & zelkOptionKey)
        combined |= Qt::ALT;
    if (modifiers & zelkControlKey)
        combined |= Qt::META;
    // An upper-case letter as key equivalent implies Shift.
    if ((modifiers & zelkShiftKey) || (key.size() == 1 && key[0].isUpper()))
        combined |= Qt::SHIFT;
    // The key is parsed alone and the modifier bits are merged into its code afterwards. The case
    // test has to come before this line, since toUpper() removes the difference between "z" and
    // "Z".
    const QKeySequence plain(key.toUpper());
    if (plain.isEmpty())
        return {};
    return QKeySequence(QKeyCombination::fromCombined(plain[0].toCombined() | combined));
}

// --- Elements --------------------------------------------------------------------------------

ZelkMenuElement ZelkMenuElement::item(std::function<std::string()> title, std::string keyEquivalent,
                                      ZelkKeyModifiers modifiers, std::function<bool()> isEnabled,
                                      std::function<bool()> isHidden, bool skipWhenEditingText,
                                      std::function<void()> action) {
    return {Item{std::move(title), std::move(keyEquivalent), modifiers, std::move(isEnabled),
                 std::move(isHidden), skipWhenEditingText, std::move(action)}};
}

ZelkMenuElement ZelkMenuElement::divider(std::function<bool()> isHidden) {
    return {Divider{std::move(isHidden)}};
}

// The entries come from a function rather than a list, because menuNeedsUpdate calls it again each
// time the submenu opens.
ZelkMenuElement ZelkMenuElement::submenu(std::function<std::string()> title,
                                         std::function<std::vector<ZelkMenuElement>()> items) {
    return {Submenu{std::move(title), std::move(items)}};
}

ZelkMenuElement ZelkMenuElement::languageSubmenu(std::function<ZelkLanguage()> current,
                                                 std::function<void(ZelkLanguage)> onSelect) {
    auto title = [current] { return zelkText("Language", "Dil", std::nullopt, current()); };
    // Runs again on every opening, so the tick is worked out once per build and each entry can
    // return a fixed string as its title. Everything is captured by value, as the closure outlives
    // this call.
    auto items = [current, onSelect] {
        const ZelkLanguage chosen = current();
        const ZelkLanguage system = ZelkLanguage::systemResolved();
        const bool following = ZelkLanguage::isFollowingSystem();
        const std::string mark = "✓ ";
        std::vector<ZelkMenuElement> elements;
        const std::string systemTitle = (following ? mark : std::string()) +
                                        zelkText("System Language", "Sistem Dili", std::nullopt, chosen) +
                                        " (" + std::string(system.nativeName()) + ")";
        // The key is empty, so no shortcut is set and the modifier has no effect.
        elements.push_back(ZelkMenuElement::item([systemTitle] { return systemTitle; }, "", zelkCommandKey,
                                                 {}, {}, false,
                                                 [onSelect] {
                                                     ZelkLanguage::applyFollowSystem([&] {
                                                         if (onSelect)
                                                             onSelect(ZelkLanguage::systemResolved());
                                                     });
                                                 }));
        elements.push_back(ZelkMenuElement::divider());
        for (const auto& language : ZelkLanguage::sortedCases()) {
            // While the system language is followed, the tick belongs to the first entry; the
            // language that equals the current one stays unmarked, so two ticks never show.
            const std::string itemTitle =
                (!following && language == chosen ? mark : std::string()) + language.displayName();
            elements.push_back(ZelkMenuElement::item([itemTitle] { return itemTitle; }, "", zelkCommandKey,
                                                     {}, {}, false,
                                                     [language, onSelect] {
                                                         // The choice is stored before the callback runs, so
                                                         // onSelect is told of a change already made.
                                                         ZelkLanguage::setCurrent(language);
                                                         if (onSelect)
                                                             onSelect(language);
                                                     }));
        }
        return elements;
    };
    return submenu(std::move(title), std::move(items));
}

ZelkCustomMenu::ZelkCustomMenu(std::function<std::string()> menuTitle,
                               std::vector<ZelkMenuElement> menuElements)
    : title(std::move(menuTitle)), elements(std::move(menuElements)) {}

// Wraps the fixed text in a closure that owns it, so the controller handles both kinds of title in
// the same way.
ZelkCustomMenu::ZelkCustomMenu(std::string fixedTitle, std::vector<ZelkMenuElement> menuElements)
    : title([fixedTitle = std::move(fixedTitle)] { return fixedTitle; }), elements(std::move(menuElements)) {}

// --- Standard actions ------------------------------------------------------------------------

bool zelkCanPerformStandardAction(const std::string& standardAction) {
    // Edit actions are open to any focused widget whose meta-object has the slot, inherited ones
    // included: "copy:" becomes "copy" and is looked up as "copy()". This shows that the slot
    // exists, not that there is something to copy or undo.
    if (const std::string slot = editSlot(standardAction); !slot.empty()) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return false;
        const QByteArray signature = QByteArray::fromStdString(slot) + "()";
        return focus->metaObject()->indexOfMethod(signature.constData()) >= 0;
    }
    if (standardAction == "hide:")
        return !normalWindows().empty();
    if (standardAction == "unhideAllApplications:") {
        for (QWidget* window : normalWindows())
            if (window->isMinimized())
                return true;
        return false;
    }
    if (standardAction == "performMiniaturize:" || standardAction == "performClose:")
        return targetWindow() != nullptr;
    if (standardAction == "terminate:" || standardAction == "arrangeInFront:")
        return true;
    // Other applications' windows are not ours to hide on this desktop.
    return false;
}

bool zelkPerformStandardAction(const std::string& standardAction) {
    // The branches below rely on this check: it ensures that a focus widget or target window
    // exists before it is used. Unsupported names such as "hideOtherApplications:" stop here with
    // false.
    if (!zelkCanPerformStandardAction(standardAction))
        return false;
    if (const std::string slot = editSlot(standardAction); !slot.empty())
        return QMetaObject::invokeMethod(QApplication::focusWidget(), slot.c_str());
    // Hiding is done by minimising every normal window, and showing all restores every minimised
    // one, including those the user minimised separately.
    if (standardAction == "hide:") {
        for (QWidget* window : normalWindows())
            window->showMinimized();
    } else if (standardAction == "unhideAllApplications:") {
        for (QWidget* window : normalWindows())
            if (window->isMinimized())
                window->showNormal();
    } else if (standardAction == "performMiniaturize:") {
        targetWindow()->showMinimized();
    } else if (standardAction == "performClose:") {
        targetWindow()->close();
    } else if (standardAction == "arrangeInFront:") {
        for (QWidget* window : normalWindows())
            if (!window->isMinimized())
                window->raise();
    } else if (standardAction == "terminate:") {
        QApplication::quit();
    }
    return true;
}

// --- Controller ------------------------------------------------------------------------------

std::function<std::string()> ZelkAppMenuController::text(const char* english, const char* turkish) const {
    // The closure copies the language function but keeps the two raw pointers, so callers must
    // pass text that outlives the menus, such as literals. The language is read on each call,
    // which lets titles change without rebuilding. language_ must hold a callable, as an empty
    // std::function throws when called.
    return [language = language_, english, turkish] {
        return zelkText(english, turkish, std::nullopt, language());
    };
}

ZelkAppMenuController::ZelkAppMenuController(
    std::string appName, std::function<ZelkLanguage()> language, std::function<std::string()> settingsTitle,
    std::function<void()> onOpenSettings, std::vector<ZelkMenuElement> fileMenuItems,
    std::optional<ZelkEditMenuOverrides> editOverrides, std::vector<ZelkCustomMenu> customMenus,
    std::string closeWindowKeyEquivalent, ZelkKeyModifiers closeWindowModifiers)
    : appName_(std::move(appName)), language_(std::move(language)), settingsTitle_(std::move(settingsTitle)),
      onOpenSettings_(std::move(onOpenSettings)),
      closeWindowKeyEquivalent_(std::move(closeWindowKeyEquivalent)),
      closeWindowModifiers_(closeWindowModifiers) {
    // Starts without a parent; installMenuBar gives it one later, and run uses the missing parent
    // as the sign that nobody has placed the bar yet.
    mainMenu_ = new QMenuBar;
    mainMenu_->setObjectName(QStringLiteral("zelkMainMenu"));

    QMenu* applicationMenu = makeMenu([appName = appName_] { return appName; }, mainMenu_);
    applicationMenu->setObjectName(QStringLiteral("zelkApplicationMenu"));
    populateApplicationMenu(applicationMenu);
    mainMenu_->addMenu(applicationMenu);

    // An empty list leaves the File menu out altogether, while Edit and Window are always built.
    if (!fileMenuItems.empty()) {
        QMenu* file = makeMenu(text("File", "Dosya"), mainMenu_);
        appendElements(fileMenuItems, file);
        mainMenu_->addMenu(file);
    }
    QMenu* edit = makeMenu(text("Edit", "Düzen"), mainMenu_);
    populateEditMenu(edit, editOverrides);
    mainMenu_->addMenu(edit);
    for (auto& custom : customMenus) {
        QMenu* menu = makeMenu(custom.title, mainMenu_);
        appendElements(custom.elements, menu);
        mainMenu_->addMenu(menu);
    }
    // Kept as a member because menuNeedsUpdate compares against this pointer to know which menu
    // gets the window list.
    windowsMenu_ = makeMenu(text("Window", "Pencere"), mainMenu_);
    populateWindowMenu(windowsMenu_);
    mainMenu_->addMenu(windowsMenu_);
}

ZelkAppMenuController::~ZelkAppMenuController() {
    *alive_ = false;
    // The menus are children of the bar, and the actions and records hang below them, so this one
    // delete clears the whole tree.
    delete mainMenu_.data();
}

// Places the bar by what the window offers: the menu bar slot of a QMainWindow, else that of its
// layout, else as a plain child. Does nothing without a window or a bar.
void ZelkAppMenuController::installMenuBar(QWidget* window) {
    if (!window || !mainMenu_)
        return;
    if (auto* main = dynamic_cast<QMainWindow*>(window)) {
        main->setMenuBar(mainMenu_);
    } else if (window->layout()) {
        window->layout()->setMenuBar(mainMenu_);
    } else {
        mainMenu_->setParent(window);
        // A child added to a window that is already visible stays hidden until it is shown
        // explicitly.
        mainMenu_->show();
    }
}

// Creates a menu whose title is evaluated now and stored for later refreshes, and hooks up its
// opening and closing. The registry record made here is what menuNeedsUpdate and appendElements
// rely on.
QMenu* ZelkAppMenuController::makeMenu(std::function<std::string()> title, QWidget* parent) {
    auto* menu = new QMenu(menuTitle(title()), parent);
    ensureRecord(menu, kMenuRegistry)->title = std::move(title);
    // The callback holds only a weak reference, so lock() fails once the controller's flag is gone
    // and "this" is not touched. Using the menu as context also ends the connection with the menu.
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, alive] {
        if (alive.lock())
            menuNeedsUpdate(menu);
    });
    // Closed again, every bound entry is armed for its shortcut; the shortcut checks the entry's
    // state itself before running it.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* action : menu->actions())
            if (record(action, kBinding) || record(action, kStandard)) {
                // Qt does not fire the shortcut of a hidden or disabled action. An Undo greyed out
                // at the last opening would otherwise stay dead to its key after the state had
                // changed.
                action->setVisible(true);
                action->setEnabled(true);
            }
    });
    return menu;
}

bool ZelkAppMenuController::isTextInputFocused() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !QApplication::activeWindow())
        return false;
    // Climbs the parent chain so that focus on a child widget inside an editor counts as text
    // input too.
    for (QWidget* widget = focus; widget; widget = widget->parentWidget())
        if (dynamic_cast<QLineEdit*>(widget) || dynamic_cast<QTextEdit*>(widget) ||
            dynamic_cast<QPlainTextEdit*>(widget))
            return true;
    return false;
}

// Adds the elements at the end without clearing the menu, and calls itself for submenus. Each item
// becomes an action with a record of its rules, and its trigger goes through handleMenuAction. The
// closures are copied into the records, so the caller's vector may be temporary.
void ZelkAppMenuController::appendElements(const std::vector<ZelkMenuElement>& elements, QMenu* menu) {
    std::weak_ptr<bool> alive = alive_;
    for (const auto& element : elements) {
        if (const auto* item = std::get_if<ZelkMenuElement::Item>(&element.value)) {
            auto* action = new QAction(menuTitle(item->title ? item->title() : std::string()), menu);
            if (!item->keyEquivalent.empty())
                action->setShortcut(zelkKeySequence(item->keyEquivalent, item->modifiers));
            if (item->isHidden)
                action->setVisible(!item->isHidden());
            // The enabled state is not set here: validateMenuItem sets it when the menu opens, and
            // handleMenuAction checks the rule before running.
            auto* binding = ensureRecord(action, kBinding);
            binding->binding = ItemBinding{item->title, item->isEnabled, item->isHidden,
                                           item->skipWhenEditingText, item->action};
            QObject::connect(action, &QAction::triggered, action, [this, action, alive] {
                if (alive.lock())
                    handleMenuAction(action);
            });
            menu->addAction(action);
        } else if (const auto* sub = std::get_if<ZelkMenuElement::Submenu>(&element.value)) {
            QMenu* nested = makeMenu(sub->title, menu);
            // makeMenu has already created this record, so the lookup finds it. A builder stored
            // here makes menuNeedsUpdate rebuild the submenu instead of refreshing its entries.
            record(nested, kMenuRegistry)->builder = sub->items;
            QAction* opener = menu->addMenu(nested);
            // The opener's text is refreshed when the parent menu opens, before the submenu itself
            // does, so it needs a title record of its own.
            ensureRecord(opener, kTitle)->title = sub->title;
            // Filled at once as well as on opening, so that the nested entries and their shortcuts
            // exist before the submenu is first shown.
            if (sub->items)
                appendElements(sub->items(), nested);
        } else if (const auto* divider = std::get_if<ZelkMenuElement::Divider>(&element.value)) {
            QAction* separator = menu->addSeparator();
            if (divider->isHidden) {
                separator->setVisible(!divider->isHidden());
                // The record is needed only for a separator with a rule; plain ones stay visible.
                ensureRecord(separator, kHidden)->isHidden = divider->isHidden;
            }
        }
    }
}

// Brings one bound item up to date from its closures and returns whether it is enabled. An item
// without a binding is left as it is and reported as enabled.
bool ZelkAppMenuController::validateMenuItem(QAction* item) {
    auto* bound = record(item, kBinding);
    if (!bound)
        return true;
    const ItemBinding& binding = bound->binding;
    if (binding.title)
        item->setText(menuTitle(binding.title()));
    item->setVisible(!ruleHidden(binding));
    const bool enabled = ruleEnabled(binding);
    item->setEnabled(enabled);
    return enabled;
}

// Drops the records of the menu's entries and, going down, those of its submenus. The menu's own
// registry record is kept on purpose: menuNeedsUpdate still needs its builder after this call.
void ZelkAppMenuController::unregisterBindings(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        dropRecord(action, kBinding);
        dropRecord(action, kHidden);
        dropRecord(action, kTitle);
        if (QMenu* sub = action->menu()) {
            unregisterBindings(sub);
            dropRecord(sub, kMenuRegistry);
        }
    }
}

void ZelkAppMenuController::menuNeedsUpdate(QMenu* menu) {
    BindingRecord* registry = record(menu, kMenuRegistry);
    if (registry && registry->title)
        menu->setTitle(menuTitle(registry->title()));
    // A menu with a builder is emptied and built again, so even the number of its entries may
    // change. Other menus keep their actions and only have them refreshed below.
    if (registry && registry->builder) {
        unregisterBindings(menu);
        // Submenus are collected before clear(), which removes the actions but does not delete the
        // submenus. Without the deletes below, each opening would leave another set behind as
        // children of this menu.
        std::vector<QMenu*> nested;
        for (QAction* action : menu->actions())
            if (QMenu* sub = action->menu())
                nested.push_back(sub);
        menu->clear();
        for (QMenu* sub : nested)
            delete sub;
        appendElements(registry->builder(), menu);
        return;
    }
    // A bound item gets its text, visibility and state from validateMenuItem alone. Others may
    // carry several records: the Quit entry has both a title and a standard action, so the checks
    // are not exclusive.
    for (QAction* action : menu->actions()) {
        if (record(action, kBinding)) {
            validateMenuItem(action);
            continue;
        }
        if (auto* title = record(action, kTitle); title && title->title)
            action->setText(menuTitle(title->title()));
        if (auto* hidden = record(action, kHidden); hidden && hidden->isHidden)
            action->setVisible(!hidden->isHidden());
        if (auto* standard = record(action, kStandard))
            action->setEnabled(zelkCanPerformStandardAction(standard->standardAction));
    }
    if (menu == windowsMenu_)
        listWindows(menu);
}

// Rebuilds the list of open windows at the end of the menu. Entries from the last opening are
// found by their marker and deleted first, or they would pile up. actions() returns a copy of the
// list, so deleting inside the loop is sound.
void ZelkAppMenuController::listWindows(QMenu* menu) {
    for (QAction* action : menu->actions())
        if (record(action, kWindowListItem))
            delete action;
    const auto windows = normalWindows();
    if (windows.empty())
        return;
    // The separator carries the marker too, so it goes with the window entries next time. Without
    // windows none is added.
    ensureRecord(menu->addSeparator(), kWindowListItem);
    QWidget* active = QApplication::activeWindow();
    for (QWidget* window : windows) {
        QString title = window->windowTitle();
        if (title.isEmpty())
            title = qs(appName_);
        auto* action = new QAction(zelkEscapeMnemonics(title), menu);
        ensureRecord(action, kWindowListItem);
        action->setCheckable(true);
        action->setChecked(window == active);
        // The window may be destroyed between opening the menu and the click; the QPointer then
        // reads as null and the click does nothing.
        QPointer<QWidget> target(window);
        QObject::connect(action, &QAction::triggered, action, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->show();
            target->raise();
            target->activateWindow();
        });
        menu->addAction(action);
    }
}

void ZelkAppMenuController::handleMenuAction(QAction* item) {
    auto* bound = record(item, kBinding);
    if (!bound)
        return;
    // A shortcut reaches here without the menu having been opened: check the state now.
    if (!ruleEnabled(bound->binding))
        return;
    // Copied out of the record before the call, since the action may rebuild the menu and delete
    // the record that holds the function while it is still running.
    const auto action = bound->binding.action;
    if (action)
        action();
}

// Adds one item through appendElements, so it gets the same record and checks as declared items. A
// one-item list puts the new action last, which is why back() finds it.
QAction* ZelkAppMenuController::addBound(QMenu* menu, std::function<std::string()> title,
                                         const std::string& key, ZelkKeyModifiers modifiers,
                                         std::function<bool()> isEnabled, std::function<void()> action) {
    appendElements({ZelkMenuElement::item(std::move(title), key, modifiers, std::move(isEnabled), {}, false,
                                          std::move(action))},
                   menu);
    return menu->actions().back();
}

// Standard entries carry no binding: a title record and an action name are enough for the refresh.
// The trigger calls zelkPerformStandardAction, which makes its own check, so it does not need the
// controller.
QAction* ZelkAppMenuController::addStandard(QMenu* menu, std::function<std::string()> title,
                                            const std::string& key, ZelkKeyModifiers modifiers,
                                            const char* standardAction) {
    auto* action = new QAction(menuTitle(title()), menu);
    if (!key.empty())
        action->setShortcut(zelkKeySequence(key, modifiers));
    ensureRecord(action, kTitle)->title = std::move(title);
    ensureRecord(action, kStandard)->standardAction = standardAction;
    const std::string name = standardAction;
    QObject::connect(action, &QAction::triggered, action, [name] { zelkPerformStandardAction(name); });
    menu->addAction(action);
    return action;
}

void ZelkAppMenuController::populateApplicationMenu(QMenu* menu) {
    // Without a settings callback both the entry and its separator are left out.
    if (onOpenSettings_) {
        auto title = settingsTitle_ ? settingsTitle_ : text("Settings…", "Ayarlar…");
        addBound(menu, title, ",", zelkCommandKey, {}, onOpenSettings_);
        menu->addSeparator();
    }
    const std::string appName = appName_;
    // Copies are captured by the closures below instead of "this", so they do not depend on the
    // controller's lifetime.
    const auto language = language_;
    addBound(menu, text("Send Feedback & Ideas…", "Geri Bildirim & Fikir Gönder…"), "", zelkCommandKey, {},
             [appName, language] {
                 // The version is read on the click rather than when the menu is built, with 1.0.0
                 // and 100 standing in when there is no bundle service.
                 const auto& bundle = platform::services().bundle;
                 const ZelkAppVersion version = bundle ? ZelkAppVersion::current(*bundle, "1.0.0", "100")
                                                       : ZelkAppVersion{"1.0.0", "100"};
                 ZelkFeedbackService::openInBrowser(appName, version, ZelkFeedbackKind::feature, language());
             });
    menu->addSeparator();
    addStandard(
        menu,
        [language, appName] {
            return zelkText("Hide " + appName, appName + " Uygulamasını Gizle", std::nullopt, language());
        },
        "h", zelkCommandKey, "hide:");
    // zelkCanPerformStandardAction refuses this name, so the entry is greyed out when the menu
    // opens and its shortcut has no effect.
    addStandard(menu, text("Hide Others", "Diğerlerini Gizle"), "h", zelkCommandKey | zelkOptionKey,
                "hideOtherApplications:");
    addStandard(menu, text("Show All", "Tümünü Göster"), "", 0, "unhideAllApplications:");
    menu->addSeparator();
    addStandard(
        menu,
        [language, appName] {
            return zelkText("Quit " + appName, appName + " Uygulamasından Çık", std::nullopt, language());
        },
        "q", zelkCommandKey, "terminate:");
}

// Fills the Edit menu. An entry without a replacement becomes a standard action; one with a
// replacement becomes a bound item that still serves a focused text field first.
void ZelkAppMenuController::populateEditMenu(QMenu* menu,
                                             const std::optional<ZelkEditMenuOverrides>& overrides) {
    struct Entry {
        const char* english;
        const char* turkish;
        const char* key;
        ZelkKeyModifiers modifiers;
        const char* standard;
        std::function<void()> replacement;
        std::function<bool()> canPerform; // undo and redo only
    };
    const ZelkEditMenuOverrides none;
    // Missing overrides are read as a set of empty ones, so both cases take the same path. The
    // reference is used only within this call; the closures copy what they need.
    const ZelkEditMenuOverrides& o = overrides ? *overrides : none;
    const auto add = [&](const Entry& entry) {
        if (!entry.replacement) {
            addStandard(menu, text(entry.english, entry.turkish), entry.key, entry.modifiers, entry.standard);
            return;
        }
        std::function<bool()> enabled;
        // Undo and redo get an enabled rule; replaced cut, copy, paste and select all get none and
        // stay enabled.
        if (entry.canPerform || std::string(entry.standard) == "undo:" ||
            std::string(entry.standard) == "redo:") {
            // Text focus comes first: with canUndo returning false, Undo is still enabled inside a
            // text field, and disabled elsewhere. Without a canUndo function it is enabled
            // everywhere.
            enabled = [can = entry.canPerform] { return isTextInputFocused() || !can || can(); };
        }
        const std::string standard = entry.standard;
        addBound(menu, text(entry.english, entry.turkish), entry.key, entry.modifiers, enabled,
                 [standard, replacement = entry.replacement] {
                     // Decided at the moment of the click, so the same shortcut edits the text in
                     // a field and runs the application's own command elsewhere.
                     if (isTextInputFocused())
                         zelkPerformStandardAction(standard);
                     else
                         replacement();
                 });
    };
    add({"Undo", "Geri Al", "z", zelkCommandKey, "undo:", o.undo, o.canUndo});
    add({"Redo", "Yinele", "z", zelkCommandKey | zelkShiftKey, "redo:", o.redo, o.canRedo});
    menu->addSeparator();
    add({"Cut", "Kes", "x", zelkCommandKey, "cut:", o.cut, {}});
    add({"Copy", "Kopyala", "c", zelkCommandKey, "copy:", o.copy, {}});
    add({"Paste", "Yapıştır", "v", zelkCommandKey, "paste:", o.paste, {}});
    // Duplicate has no standard counterpart, so it appears only with an override, and it runs that
    // override whatever has focus.
    if (o.duplicate)
        addBound(menu, text("Duplicate", "Çoğalt"), "d", zelkCommandKey, {}, o.duplicate);
    add({"Select All", "Tümünü Seç", "a", zelkCommandKey, "selectAll:", o.selectAll, {}});
}

void ZelkAppMenuController::populateWindowMenu(QMenu* menu) {
    addStandard(menu, text("Minimize", "Küçült"), "m", zelkCommandKey, "performMiniaturize:");
    // The key is configurable; an empty one leaves the entry without a shortcut.
    addStandard(menu, text("Close Window", "Pencereyi Kapat"), closeWindowKeyEquivalent_,
                closeWindowModifiers_, "performClose:");
    menu->addSeparator();
    addStandard(menu, text("Bring All to Front", "Tümünü Öne Getir"), "", 0, "arrangeInFront:");
}

// --- Launcher --------------------------------------------------------------------------------

namespace ZelkAppKitLauncher {
namespace {
// Both are held in statics, so they stay alive while the event loop runs and the accessors below
// can hand out plain pointers. Being declared later, the controller is destroyed before the
// delegate.
std::shared_ptr<ZelkApplicationDelegate> strongDelegate;
std::unique_ptr<ZelkAppMenuController> strongMenuController;
} // namespace

// Needs an existing QApplication, because the controller creates widgets at once. It also calls
// the title functions while building, so the language function must be usable by now. Blocks until
// the event loop ends and returns its exit code.
int run(std::string appName, std::shared_ptr<ZelkApplicationDelegate> applicationDelegate,
        std::function<ZelkLanguage()> language, std::function<std::string()> settingsTitle,
        std::function<void()> onOpenSettings, std::vector<ZelkMenuElement> fileMenuItems,
        std::optional<ZelkEditMenuOverrides> editOverrides, std::vector<ZelkCustomMenu> customMenus,
        std::string closeWindowKeyEquivalent, ZelkKeyModifiers closeWindowModifiers) {
    strongDelegate = std::move(applicationDelegate);
    strongMenuController = std::make_unique<ZelkAppMenuController>(
        std::move(appName), std::move(language), std::move(settingsTitle), std::move(onOpenSettings),
        std::move(fileMenuItems), std::move(editOverrides), std::move(customMenus),
        std::move(closeWindowKeyEquivalent), closeWindowModifiers);
    // The delegate makes the windows and may put the menu bar on its main window; one that does
    // not (the kit's own activation delegate) has it put on the studio window here.
    if (strongDelegate)
        strongDelegate->applicationDidFinishLaunching();
    if (QMenuBar* bar = strongMenuController->mainMenu(); bar && !bar->parentWidget())
        strongMenuController->installMenuBar(ZelkAppActivationDelegate::studioWindow());
    return QApplication::exec();
}

// Null until run has created the controller. The pointer is borrowed and must not be deleted by
// the caller.
ZelkAppMenuController* menuController() {
    return strongMenuController.get();
}

// Null before run, or when run was given no delegate; ownership stays with the launcher.
ZelkApplicationDelegate* delegate() {
    return strongDelegate.get();
}

} // namespace ZelkAppKitLauncher
