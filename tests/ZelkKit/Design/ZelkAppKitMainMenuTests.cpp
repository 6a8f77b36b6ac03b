/*
 * Checks the menu controller by reading action titles, shortcuts, visibility and enabled state
 * from the Qt menus it builds, and by triggering actions directly. No menu is popped up: a test
 * emits the signal that announces an opening, and the controller brings titles and states up to
 * date in answer. A changed variable therefore shows in a menu only after the next opening. Menus
 * and actions are addressed by position, so a new or moved entry shifts the indices used in
 * several tests. Tests that need keyboard focus skip themselves when the platform grants none.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkKit/Design/ZelkAppKitMainMenu.hpp"
#include "ZelkKit/Design/ZelkWindowActivation.hpp"

namespace {

// Bar actions without a submenu are passed over, so an index into the result counts menus only.
// The pointers are borrowed from the bar, and the caller deletes none of them.
std::vector<QMenu*> topMenus(QMenuBar* bar) {
    std::vector<QMenu*> menus;
    for (QAction* action : bar->actions())
        if (action->menu())
            menus.push_back(action->menu());
    return menus;
}

// Separators become a dash, so the order and grouping of a whole menu can be compared as one list.
// Hidden actions are listed as well, because visibility is not looked at. The raw text is used, in
// which Qt writes a literal ampersand as two.
std::vector<std::string> titles(QMenu* menu) {
    std::vector<std::string> shown;
    for (QAction* action : menu->actions())
        shown.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    return shown;
}

// Emitting the signal runs directly connected slots before the call returns, so expectations can
// follow at once without an event loop and with nothing on the screen.
void open(QMenu* menu) {
    menu->aboutToShow();
}

// Keeps the values that the closures handed to the controller read, together with typed pointers
// to the simulated services. Those pointers belong to the installed service set, so they must be
// fetched again whenever the services are reinstalled.
class MenuTest : public testing::Test {
protected:
    // New services before each test keep stored defaults and recorded workspace actions from
    // leaking into the next one. The casts must come after the reinstall, or they would point into
    // the replaced set.
    void SetUp() override {
        zelk::test::reinstallServices();
        defaults = dynamic_cast<platform::sim::MemoryDefaults*>(platform::services().defaults.get());
        locale = dynamic_cast<platform::sim::FixedLocale*>(platform::services().locale.get());
    }
    // The defaults describe the smallest menu bar, and a test passes only what it wants to differ.
    // The language closure captures the fixture and reads its field at each call, so assigning
    // that field is enough to switch language, and the controller must not outlive the fixture.
    std::unique_ptr<ZelkAppMenuController> make(std::vector<ZelkMenuElement> file = {},
                                                std::optional<ZelkEditMenuOverrides> overrides = std::nullopt,
                                                std::vector<ZelkCustomMenu> custom = {},
                                                std::function<void()> onOpenSettings = {},
                                                std::function<std::string()> settingsTitle = {},
                                                std::string closeKey = "w") {
        return std::make_unique<ZelkAppMenuController>(
            "Zelk Tool", [this] { return language; }, settingsTitle, onOpenSettings, std::move(file),
            std::move(overrides), std::move(custom), closeKey, zelkCommandKey);
    }
    // Casting to a reference throws when the installed workspace is of another type, where the
    // pointer casts in SetUp would give null.
    platform::sim::RecordingWorkspace& workspace() {
        return dynamic_cast<platform::sim::RecordingWorkspace&>(*platform::services().workspace);
    }

    // Tests assign this in the middle of a run and then reopen a menu, which is how a language
    // change reaches titles that are already built.
    ZelkLanguage language = ZelkLanguage::en;
    platform::sim::MemoryDefaults* defaults = nullptr;
    platform::sim::FixedLocale* locale = nullptr;
};

TEST_F(MenuTest, StandardMenuBarInEnglishAndTurkish) {
    auto controller = make({}, std::nullopt, {ZelkCustomMenu("View", {})});
    auto menus = topMenus(controller->mainMenu());
    ASSERT_EQ(menus.size(), 4u); // application, Edit, View, Window: no File without entries
    EXPECT_EQ(menus[0]->title(), "Zelk Tool");
    EXPECT_EQ(menus[1]->title(), "Edit");
    EXPECT_EQ(menus[2]->title(), "View");
    // Compared by address instead of title, which proves that the menu in the bar and the one the
    // controller hands out are the same object.
    EXPECT_EQ(menus[3], controller->windowsMenu());
    // Without settings the application menu begins with the feedback entry.
    EXPECT_EQ(titles(menus[0]), (std::vector<std::string>{"Send Feedback && Ideas…", "—", "Hide Zelk Tool",
                                                          "Hide Others", "Show All", "—", "Quit Zelk Tool"}));
    EXPECT_EQ(titles(menus[1]),
              (std::vector<std::string>{"Undo", "Redo", "—", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(titles(menus[3]),
              (std::vector<std::string>{"Minimize", "Close Window", "—", "Bring All to Front"}));
    // Command is Control and Option is Alt on this desktop.
    EXPECT_EQ(menus[0]->actions()[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H));
    // Separators take up an index too. In the application menu above, feedback is 0, the separator
    // 1, Hide 2 and Hide Others 3; here 1 is Redo.
    EXPECT_EQ(menus[1]->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(menus[3]->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_TRUE(menus[3]->actions()[3]->shortcut().isEmpty());

    // Titles follow the language when a menu opens.
    language = ZelkLanguage::tr;
    for (QMenu* menu : menus)
        open(menu);
    EXPECT_EQ(menus[1]->title(), "Düzen");
    EXPECT_EQ(menus[3]->title(), "Pencere");
    EXPECT_EQ(titles(menus[0]),
              (std::vector<std::string>{"Geri Bildirim && Fikir Gönder…", "—", "Zelk Tool Uygulamasını Gizle",
                                        "Diğerlerini Gizle", "Tümünü Göster", "—",
                                        "Zelk Tool Uygulamasından Çık"}));

    QMenuBar* bar = controller->mainMenu();
    // The bar was never shown and no layout has sized it, so it gets its preferred size before it
    // is drawn.
    bar->resize(bar->sizeHint());
    zelk::test::saveRender(zelk::test::renderWidget(*bar), "menu-bar");
    // Only the application and Edit menus are drawn. The pictures are saved without being
    // compared, so this loop checks nothing about their looks.
    for (std::size_t i : {0u, 1u}) {
        menus[i]->resize(menus[i]->sizeHint());
        zelk::test::saveRender(zelk::test::renderWidget(*menus[i]), "menu-" + std::to_string(i));
    }
}

TEST_F(MenuTest, SettingsFileAndCloseWindowOptions) {
    int settingsOpened = 0;
    // One file entry, a settings action with its own title and an empty close key: each of these
    // three departs from the defaults of make and is checked separately below.
    auto controller = make(
        {ZelkMenuElement::item([] { return std::string("New"); }, "n", zelkCommandKey, {}, {}, false, [] {})},
        std::nullopt, {}, [&] { ++settingsOpened; }, [] { return std::string("Preferences"); }, "");
    auto menus = topMenus(controller->mainMenu());
    // Application, File, Edit and Window. The single file entry brings in the File menu, and no
    // custom menu is passed.
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_EQ(menus[1]->title(), "File");
    EXPECT_EQ(titles(menus[0])[0], "Preferences");
    EXPECT_EQ(titles(menus[0])[1], "—");
    EXPECT_EQ(menus[0]->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menus[0]->actions()[0]->trigger();
    EXPECT_EQ(settingsOpened, 1);
    language = ZelkLanguage::tr;
    open(menus[0]);
    // The settings title comes from the owner's closure, which returns the same text in both
    // languages, so switching to Turkish must leave it alone.
    EXPECT_EQ(titles(menus[0])[0], "Preferences");
    // An empty key equivalent leaves Close Window without shortcut.
    EXPECT_TRUE(controller->windowsMenu()->actions()[1]->shortcut().isEmpty());

    // The feedback entry opens the feedback page for this application.
    menus[0]->actions()[2]->trigger();
    // The settings entry and its separator push feedback from index 0 to index 2. A count of one
    // also shows that triggering the settings entry earlier recorded nothing in the workspace.
    ASSERT_EQ(workspace().actions().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Whatever follows the last ampersand is left open, while the Turkish path shows that the
    // address follows the current language.
    EXPECT_EQ(
        workspace().actions()[0].rfind("open https://vantelo.com/tr/geri-bildirim?type=feature&source="
                                       "desktop_app&os=macOS%2014.5.0%20%28Apple%20Silicon%29&app=zelktool&",
                                       0),
        0u);
}

TEST_F(MenuTest, ValidateAndDispatchFollowTheClosures) {
    // One combination of closures and the state expected after opening. An empty optional means
    // that no closure is passed at all, which is a different case from a closure returning false.
    struct Row {
        std::optional<bool> enabled; // absent closure when nullopt
        std::optional<bool> hidden;
        bool expectVisible;
        bool expectEnabled;
    };
    // Being hidden wins over being enabled: the row with both set to true still expects a disabled
    // item. With neither closure the item is visible and enabled.
    const Row rows[] = {
        {std::nullopt, std::nullopt, true, true}, {true, std::nullopt, true, true},
        {false, std::nullopt, true, false},       {true, true, false, false},
        {std::nullopt, false, true, true},        {false, true, false, false},
    };
    for (const auto& row : rows) {
        int runs = 0;
        int enabledAsked = 0;
        std::function<bool()> isEnabled;
        // Without a value the function object stays empty, and that is what the controller sees as
        // no closure. The answer is copied into the lambda, while the counters are captured by
        // reference and live as long as this pass of the loop.
        if (row.enabled)
            isEnabled = [&, value = *row.enabled] {
                ++enabledAsked;
                return value;
            };
        std::function<bool()> isHidden;
        if (row.hidden)
            isHidden = [value = *row.hidden] { return value; };
        // Declared after the counters and closures, so it is destroyed before them and cannot call
        // into variables that are gone.
        auto controller =
            make({}, std::nullopt,
                 {ZelkCustomMenu(
                     "Tools", {ZelkMenuElement::item([] { return std::string("Run"); }, "r", zelkCommandKey,
                                                     isEnabled, isHidden, false, [&] { ++runs; })})});
        // Index 2 is the custom menu: the application menu and Edit come first, and File is absent
        // because its list is empty.
        QMenu* tools = topMenus(controller->mainMenu())[2];
        QAction* run = tools->actions()[0];
        EXPECT_EQ(run->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        open(tools);
        EXPECT_EQ(run->isVisible(), row.expectVisible);
        EXPECT_EQ(run->isEnabled(), row.expectEnabled);
        // Not asked for a hidden item.
        if (row.hidden.value_or(false)) {
            EXPECT_EQ(enabledAsked, 0);
        }
        // A shortcut with the menu closed checks the state again before it runs.
        tools->aboutToHide();
        // Closing the menu enables the item again even where its closure says false. Qt does not
        // fire the shortcut of a disabled action, so an item left disabled would stay deaf to its
        // key after the closure's answer had changed.
        EXPECT_TRUE(run->isEnabled());
        run->trigger();
        // For the row with enabled set to false, the trigger does reach the controller because the
        // action is enabled again, yet the closure is asked once more and the count stays 0.
        EXPECT_EQ(runs, row.expectEnabled ? 1 : 0);
    }
    // An action the controller did not build is enabled and does nothing.
    auto controller = make();
    QAction foreign("Foreign");
    EXPECT_TRUE(controller->validateMenuItem(&foreign));
    // Nothing is asserted here: the check is that the call returns normally for an action that has
    // no entry behind it.
    controller->handleMenuAction(&foreign);
}

TEST_F(MenuTest, HiddenDividersAndSkipWhileEditingText) {
    bool dividerHidden = true;
    int runs = 0;
    // The flag set to true before the run closure is what ties this item to text editing. The
    // divider takes a closure as well, and it reads the local variable at each call.
    auto controller =
        make({}, std::nullopt,
             {ZelkCustomMenu("Tools", {ZelkMenuElement::item([] { return std::string("Delete"); }, "",
                                                             zelkShiftKey, {}, {}, true, [&] { ++runs; }),
                                       ZelkMenuElement::divider([&] { return dividerHidden; })})});
    QMenu* tools = topMenus(controller->mainMenu())[2];
    EXPECT_TRUE(tools->actions()[0]->shortcut().isEmpty()); // no key, whatever the modifiers
    // No opening has happened yet, so the divider's closure must already have been asked while the
    // menu was being built.
    EXPECT_FALSE(tools->actions()[1]->isVisible());
    dividerHidden = false;
    open(tools);
    EXPECT_TRUE(tools->actions()[1]->isVisible());

    QWidget window;
    auto* edit = new QLineEdit(&window);
    // A layout constructed with a widget installs itself there, which is why the next line can
    // reach it through the window. The window owns both the layout and the field.
    new QVBoxLayout(&window);
    window.layout()->addWidget(edit);
    window.show();
    window.activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    // Everything below depends on the field really holding the focus. Without it the item would
    // correctly stay enabled and the expectations would fail for no fault of the menu.
    if (!ZelkAppMenuController::isTextInputFocused())
        GTEST_SKIP() << "the platform gives no focus to the test window";
    // The enabled state is worked out on opening, so the menu has to be opened again after each
    // change of focus, here and once more after the field loses it.
    open(tools);
    EXPECT_FALSE(tools->actions()[0]->isEnabled());
    tools->actions()[0]->trigger();
    EXPECT_EQ(runs, 0);
    edit->clearFocus();
    // Moving the focus to the plain window leaves no text input focused while the window itself
    // stays active.
    window.setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(ZelkAppMenuController::isTextInputFocused());
    open(tools);
    EXPECT_TRUE(tools->actions()[0]->isEnabled());
}

// With no text field focused the overrides run. With one focused, an action the field knows itself
// goes to the field, and an action it lacks still goes to the override.
TEST_F(MenuTest, EditOverridesGiveWayToAFocusedTextField) {
    int copies = 0, duplicates = 0, undos = 0;
    bool canUndo = false;
    ZelkEditMenuOverrides overrides;
    overrides.copy = [&] { ++copies; };
    overrides.duplicate = [&] { ++duplicates; };
    overrides.undo = [&] { ++undos; };
    // Captured by reference, so setting the variable later changes the answer the next time Edit
    // opens.
    overrides.canUndo = [&] { return canUndo; };
    overrides.canRedo = [] { return false; }; // without redo: ignored, Redo stays standard
    auto controller = make({}, overrides);
    QMenu* edit = topMenus(controller->mainMenu())[1];
    // Compared with the standard seven entries and separators, only Duplicate is new, placed
    // before Select All. The overrides for Copy and Undo change what these entries do, not where
    // they stand.
    EXPECT_EQ(titles(edit), (std::vector<std::string>{"Undo", "Redo", "—", "Cut", "Copy", "Paste",
                                                      "Duplicate", "Select All"}));
    EXPECT_EQ(edit->actions()[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    open(edit);
    EXPECT_FALSE(edit->actions()[0]->isEnabled());
    // The menu still shows the state from the previous opening, so Undo becomes available only
    // through the next one.
    canUndo = true;
    open(edit);
    EXPECT_TRUE(edit->actions()[0]->isEnabled());
    edit->actions()[0]->trigger();
    EXPECT_EQ(undos, 1);

    edit->actions()[4]->trigger(); // Copy with no text field focused
    edit->actions()[6]->trigger();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(duplicates, 1);

    QWidget window;
    auto* field = new QLineEdit("selected words", &window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(field);
    window.show();
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    if (!ZelkAppMenuController::isTextInputFocused())
        GTEST_SKIP() << "the platform gives no focus to the test window";
    // A line edit copies only its selection. Without this step the clipboard would not receive the
    // text compared below.
    field->selectAll();
    edit->actions()[4]->trigger();
    // The count stays at 1 from the earlier trigger, and the clipboard shows that the field did
    // the copying instead.
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "selected words");
    // A line edit has no duplicate command to give way to, so the override runs despite the focus
    // and the count goes from 1 to 2.
    edit->actions()[6]->trigger();
    EXPECT_EQ(duplicates, 2);
}

TEST_F(MenuTest, NestedSubmenusAreRebuiltOnEachOpening) {
    int outerBuilds = 0;
    auto inner =
        ZelkMenuElement::submenu([] { return std::string("Inner"); },
                                 [] {
                                     return std::vector<ZelkMenuElement>{ZelkMenuElement::item(
                                         [] { return std::string("Leaf"); }, "", 0, {}, {}, false, [] {})};
                                 });
    // The inner element is captured by value and handed out again by each build. What must be new
    // after an opening is the Qt menu made from it, not the element.
    auto outer = ZelkMenuElement::submenu([] { return std::string("Outer"); },
                                          [&, inner] {
                                              ++outerBuilds;
                                              return std::vector<ZelkMenuElement>{inner};
                                          });
    auto controller = make({}, std::nullopt, {ZelkCustomMenu("Tools", {outer})});
    QMenu* tools = topMenus(controller->mainMenu())[2];
    QMenu* outerMenu = tools->actions()[0]->menu();
    ASSERT_NE(outerMenu, nullptr);
    // The first build happens together with the menu bar, before any opening.
    EXPECT_EQ(outerBuilds, 1);
    // A QPointer turns null when its object is destroyed, which lets the test observe the deletion
    // where a plain pointer would merely dangle.
    QPointer<QMenu> oldInner = outerMenu->actions()[0]->menu();
    QPointer<QAction> oldLeaf = oldInner->actions()[0];
    open(outerMenu);
    EXPECT_EQ(outerBuilds, 2);
    // No events are processed between the opening and this check, so the old submenu and its leaf
    // must be destroyed within the opening itself; a deferred deletion would still leave them
    // alive here.
    EXPECT_TRUE(oldInner.isNull());
    EXPECT_TRUE(oldLeaf.isNull());
    ASSERT_NE(outerMenu->actions()[0]->menu(), nullptr);
    EXPECT_EQ(titles(outerMenu->actions()[0]->menu()), std::vector<std::string>{"Leaf"});
}

TEST_F(MenuTest, LanguageSubmenuSwitchesTheLanguage) {
    // The system entry names the language that the preferred list resolves to, so this has to be
    // set before the controller builds its menu. The code de-DE gives Deutsch.
    locale->setPreferredLanguages({"de-DE"});
    defaults->setString(ZelkLanguage::defaultsKey, "system");
    std::vector<std::string> selected;
    auto controller =
        make({}, std::nullopt,
             {ZelkCustomMenu("View", {ZelkMenuElement::languageSubmenu([this] { return language; },
                                                                       [&](ZelkLanguage chosen) {
                                                                           language = chosen;
                                                                           // Acts as an owner that stores whatever it is
                                                                           // handed. That makes the system entry the hard case:
                                                                           // the menu has to keep its own stored word although
                                                                           // this call is made with a concrete language.
                                                                           ZelkLanguage::setCurrent(chosen);
                                                                           selected.push_back(std::string(
                                                                               chosen.rawValue()));
                                                                       })})});
    QMenu* view = topMenus(controller->mainMenu())[2];
    QMenu* languages = view->actions()[0]->menu();
    EXPECT_EQ(view->actions()[0]->text(), "Language");
    auto shown = titles(languages);
    // The system entry, one separator and 37 further entries.
    ASSERT_EQ(shown.size(), 39u);
    EXPECT_EQ(shown[0], "✓ System Language (Deutsch)");
    EXPECT_EQ(shown[1], "—");
    EXPECT_EQ(shown[2], "العربية (Arabic)");
    EXPECT_EQ(
        std::count_if(shown.begin(), shown.end(), [](const std::string& t) { return t.starts_with("✓"); }),
        1);

    // A language item stores the language, then tells the owner.
    const int french =
        static_cast<int>(std::find(shown.begin(), shown.end(), "Français (French)") - shown.begin());
    languages->actions()[french]->trigger();
    EXPECT_EQ(defaults->string(ZelkLanguage::defaultsKey), "fr");
    EXPECT_EQ(selected, std::vector<std::string>{"fr"});
    EXPECT_EQ(ZelkLanguage::current(), ZelkLanguage::fr);
    // The check mark belongs to the titles, so it moves only when the submenu opens again. The
    // titles are then read afresh, and French is still found at the same index.
    open(languages);
    shown = titles(languages);
    EXPECT_EQ(shown[french], "✓ Français (French)");
    EXPECT_FALSE(shown[0].starts_with("✓"));

    // The system item keeps "system" stored although the owner stores what it is given.
    languages->actions()[0]->trigger();
    EXPECT_EQ(defaults->string(ZelkLanguage::defaultsKey), "system");
    // The owner gets the resolved language and not the stored word, so the last value reported is
    // de while the defaults hold system.
    EXPECT_EQ(selected.back(), "de");
    EXPECT_EQ(ZelkLanguage::current(), ZelkLanguage::de);
    languages->resize(languages->sizeHint());
    open(languages);
    zelk::test::saveRender(zelk::test::renderWidget(*languages), "menu-language");
}

TEST_F(MenuTest, StandardWindowActions) {
    QWidget studio;
    // The ampersand in the title must come out doubled in the menu, or Qt would take it for a
    // mnemonic and drop it from the display.
    studio.setWindowTitle("Studio & Co");
    studio.show();
    QApplication::processEvents();
    auto controller = make();
    QMenu* windows = controller->windowsMenu();
    open(windows);
    open(windows); // listed once however often the menu opens
    EXPECT_EQ(titles(windows), (std::vector<std::string>{"Minimize", "Close Window", "—",
                                                         "Bring All to Front", "—", "Studio && Co"}));
    studio.showMinimized();
    // The last action is the entry of the listed window, and triggering it brings the window back
    // from its minimised state.
    windows->actions().back()->trigger();
    EXPECT_FALSE(studio.isMinimized());
    EXPECT_TRUE(zelkCanPerformStandardAction("performMiniaturize:"));
    EXPECT_FALSE(zelkCanPerformStandardAction("hideOtherApplications:"));
    // Hiding the application shows here as minimised windows, so the same property serves to check
    // both this action and the one that undoes it.
    EXPECT_TRUE(zelkPerformStandardAction("hide:"));
    EXPECT_TRUE(studio.isMinimized());
    EXPECT_TRUE(zelkPerformStandardAction("unhideAllApplications:"));
    EXPECT_FALSE(studio.isMinimized());
}

TEST_F(MenuTest, TheLauncherWithTheKitsOwnDelegatePutsTheMenuBarOnTheStudioWindow) {
    QMainWindow studio;
    studio.show();
    QApplication::processEvents();
    // The loop ends as soon as it starts; the launch work is done before it runs.
    QTimer::singleShot(0, qApp, &QApplication::quit);
    // Blocks in the event loop until the queued quit is handled, so the timer has to be set before
    // this call.
    ZelkAppKitLauncher::run(
        "Zelk Tool", std::make_shared<ZelkAppActivationDelegate>(), [] { return ZelkLanguage::en; }, {}, {},
        {}, std::nullopt, {}, "w", zelkCommandKey);
    ASSERT_NE(ZelkAppKitLauncher::menuController(), nullptr);
    QMenuBar* bar = ZelkAppKitLauncher::menuController()->mainMenu();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->window(), &studio);
    // QMainWindow makes an empty menu bar when asked for one it does not have, so only the
    // comparison with the controller's bar proves that the right one was installed.
    EXPECT_EQ(studio.menuBar(), bar);
}

} // namespace
