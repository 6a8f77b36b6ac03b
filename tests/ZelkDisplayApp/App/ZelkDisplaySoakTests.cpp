// The whole interface under a seeded random walk of user actions on the simulated desk: the
// studio window, the quick panel, the overlays and the picture-in-picture windows, driven through
// their widgets as a user would (clicks, slider drags, typing, menu and list choices), with
// displays plugged and unplugged, applications coming to the front and time moving on. After every
// action the process is alive, what the cards and the quick panel show matches the view model, the
// open mirror windows are the ones the view model knows, and the profile file on disk decodes and
// holds the view model's presets and settings.
//
// The three fixed seeds walk 150 actions each, enough to reach every kind of change (a few
// seconds). ZELK_SOAK_ACTIONS sets the number of actions per seed (5 000 and more by hand),
// ZELK_SOAK_SEED runs that seed in place of the fixed ones, ZELK_SOAK_TRACE=1 prints every action
// as it runs (the trail of a crash).
#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/SimDeskFixture.hpp"
#include "ZelkDisplayApp/App/ZelkDisplayApp.hpp"
#include "ZelkDisplayApp/Views/DisplayCardView.hpp"
#include "ZelkDisplayApp/Views/DisplayModesView.hpp"
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/DisplayPIPWindowController.hpp"
#include "ZelkDisplayApp/Views/DisplayPresetsAndSettingsView.hpp"
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkDisplayApp/Views/TopologyAutoProfileCardView.hpp"
#include "ZelkDisplayApp/Views/VirtualDisplayAndPIPCardView.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"
#include "ZelkKit/Design/ZelkVersionAndLogsView.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

using namespace std::chrono_literals;

namespace {

// Also the least length at which the test at the end demands that the walk reached each listed
// kind of change; a walk asked to be shorter is checked action by action only.
constexpr int kActionsPerSeed = 150;

// Reads a positive whole number from the environment. Unset, empty, zero, negative, too large or
// followed by other characters, the value gives way to the fallback: "5000" gives 5000, while "5
// 000" stops at the blank and gives the fallback.
int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // An overflowing text makes strtol return the largest or smallest long, which the range check
    // turns down as well. The upper bound also keeps the cast to int exact.
    return end && *end == '\0' && value > 0 && value < 100'000'000 ? static_cast<int>(value) : fallback;
}

// Names that push layouts and text handling: long ones, Turkish and Arabic letters, markup and
// mnemonic look-alikes, blanks.
const std::vector<std::string>& soakNames() {
    // Built once, so callers may keep a reference to an entry. The walk picks entries by index out
    // of the list's size: adding, removing or reordering names changes what the fixed seeds do.
    static const std::vector<std::string> names = {
        "Evening",
        "Gece Modu Çalışma İçin",
        "قراءة ليلية",
        "<b>Bold</b> & Co",
        "&&Mnemonic",
        "   ",
        "",
        std::string(120, 'W'),
        "Ultra Long Preset Name For The Shared Editing Suite With Calibrated Colour Targets And Extra Words "
        "Until 120 ch",
        "Preset 1",
    };
    return names;
}

// Display names of monitors plugged in during the walk (80 characters among them).
const std::vector<std::string>& displayNames() {
    // Picked with repetition, so two connected monitors may carry the same name; they are told
    // apart by the display ID, never by this text.
    static const std::vector<std::string> names = {
        "Portable Monitor",
        "Çok Uzun Adlı Harici Ekran Modeli 34 İnç Kavisli Oyun ve Tasarım Monitörü Pro Max",
        std::string(80, 'M'),
        "شاشة العرض الخارجية",
    };
    return names;
}

// The one list behind the workspace's running applications, the rules typed by hand and the
// application brought to the front, so a rule added during the walk can name an application that
// later comes forward. Each call returns equal entries, with process identifiers 500 to 503 in
// list order.
std::vector<platform::RunningApplication> soakApplications() {
    std::vector<platform::RunningApplication> apps;
    const std::pair<const char*, const char*> list[] = {
        {"Video Player", "org.example.player"},
        {"Fotoğraf Düzenleyici", "org.example.photo"},
        {"محرر النصوص", "org.example.editor"},
        {"A Very Long Application Name That Keeps Going Well Past Any Row Width In The Card",
         "org.example.long"},
    };
    int pid = 500;
    for (const auto& [name, bundle] : list) {
        platform::RunningApplication app;
        app.localizedName = name;
        app.bundleIdentifier = bundle;
        app.processIdentifier = pid++;
        apps.push_back(app);
    }
    return apps;
}

// Whether a label shows `full`, whole or cut with an ellipsis at the end.
bool showsText(const QString& shown, const std::string& full) {
    const QString text = QString::fromStdString(full);
    if (shown == text)
        return true;
    // The ellipsis is taken off and the rest must be the start of the full name: "Portable…"
    // passes for "Portable Monitor", a name cut in its middle does not.
    return shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1));
}

// Rounds to the nearest whole percentage, halves away from zero: 0.736 gives 74%, 0.125 gives 13%.
// The consistency check compares this text with the labels letter by letter, so it has to round as
// the views do.
QString percent(double value) {
    return QString::number(std::llround(value * 100)) + QLatin1Char('%');
}

// The widgets of a type under `root` (the views carry no meta-object of their own, so
// findChildren cannot tell them apart).
template <class T> std::vector<T*> widgetsOf(QWidget* root) {
    // Hidden widgets are included, so callers that mean what the user sees test visibility
    // themselves. The root must not be null.
    std::vector<T*> out;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (auto* typed = dynamic_cast<T*>(widget))
            out.push_back(typed);
    return out;
}

// Starts at the widget itself and climbs its parents. The comparison is of exact dynamic types: an
// ancestor of a class derived from the given one does not count.
bool inside(const QWidget* widget, const std::type_info& type) {
    for (const QObject* object = widget; object; object = object->parent())
        if (typeid(*object) == type)
            return true;
    return false;
}

// What a user can reach in one window: shown, enabled controls of that window (not of its dialogs).
struct Reachable {
    // Bare pointers, good only until the next action, which may rebuild a view and delete its
    // controls. The walk therefore collects them afresh for each action and uses at most one of
    // them.
    std::vector<QAbstractButton*> buttons;
    std::vector<QSlider*> sliders;
    std::vector<QLineEdit*> fields;
    std::vector<QComboBox*> lists;
    std::vector<studio::PressablePanel*> panels;
    std::vector<QToolButton*> menuButtons;
};

Reachable reachable(QWidget* window, const std::set<QWidget*>& excluded = {}) {
    Reachable out;
    // A missing or hidden window gives empty lists; a draw from an empty list is null, and the
    // action helpers do nothing with null.
    if (!window || !window->isVisible())
        return out;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisible() || !widget->isEnabled() ||
            excluded.count(widget))
            continue;
        // The version badge and its sheet belong to the kit; their file dialogs would block.
        if (inside(widget, typeid(ZelkVersionBadgeButton)))
            continue;
        // The order of the casts matters. QToolButton is a QAbstractButton, so a tool button with
        // a menu has to be caught first, or it would be clicked as a plain button; one without a
        // menu falls through to the buttons. A read-only line edit ends up in no list.
        if (auto* tool = dynamic_cast<QToolButton*>(widget); tool && tool->menu())
            out.menuButtons.push_back(tool);
        else if (auto* button = dynamic_cast<QAbstractButton*>(widget))
            out.buttons.push_back(button);
        else if (auto* slider = dynamic_cast<QSlider*>(widget))
            out.sliders.push_back(slider);
        else if (auto* field = dynamic_cast<QLineEdit*>(widget); field && !field->isReadOnly())
            out.fields.push_back(field);
        else if (auto* list = dynamic_cast<QComboBox*>(widget))
            out.lists.push_back(list);
        else if (auto* panel = dynamic_cast<studio::PressablePanel*>(widget))
            out.panels.push_back(panel);
    }
    return out;
}

// One walk per seed, the test parameter. walk() takes a snapshot, lets act() do one random thing
// through the widgets, settles the event loop and the simulated executor, tallies what changed and
// checks the whole interface against the view model. The helpers below act() note what they are
// about to do and then do it. The random generator, the task deck and the tally are shared by them
// all, so a draw added anywhere shifts the rest of that seed's walk.
class InterfaceSoak : public zelk::test::SimDeskTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // The applications, controllers and profile folder are in place before the view model is
    // created, and the display callback is registered before it starts, so that a change reported
    // during the start is noticed too. The studio is opened here because later helpers use its
    // window without a null check.
    void SetUp() override {
        SimDeskTest::SetUp();
        workspace().setRunningApplications(soakApplications());
        profileFolder = zelk::test::makeTempFolder("soak-profiles");
        DisplayStudioViewModel::Dependencies dependencies;
        dependencies.osdController = std::make_shared<DisplayOSDOverlayController>();
        dependencies.identifyController = std::make_shared<DisplayIdentifyOverlayController>();
        dependencies.curtainController = std::make_shared<DisplayPrivacyCurtainController>();
        // Captures run on this thread between actions (each window has one at most in flight), the
        // one that waited longest every sixteenth action: the walk stays the same for a seed and its
        // time goes to the interface, not to drawing and scaling test patterns.
        pip = std::make_shared<DisplayPIPWindowController>(
            [this](std::function<void()> job) { captures.push_back(std::move(job)); });
        // The view model gets a share; the test keeps its own to reach the mirror windows' panels
        // and controls, which the view model knows by display ID only.
        dependencies.pipController = pip;
        // A temporary folder of its own keeps the walk away from real profiles and lets the check
        // below read back the file that the view model writes.
        dependencies.profileDirectory = profileFolder;
        // The platform's display changes, as the application hears them (on the platform's thread).
        reconfigurationToken =
            platform::services()
                .displayReconfiguration
                ->registerCallback([this](platform::DisplayID, std::uint32_t) { reconfigured = true; })
                .token;
        vm = DisplayStudioViewModel::create(std::move(dependencies));
        vm->start();
        executor->runPending();
        shell = std::make_unique<ZelkDisplayApp>(vm, ZelkDisplayApp::Options{false});
        shell->onTerminated = [] {};
        shell->openStudio();
        // The step is still 0 here, so this first settling paints the windows and may run a
        // waiting capture.
        settle();
    }
    void TearDown() override {
        // The callback holds a pointer to this fixture, so it goes first. The shell goes before
        // the view model it shows, the mirror windows are closed before the test gives up its
        // controller, and the last settling carries out deferred deletions while the simulated
        // desk still exists.
        platform::services().displayReconfiguration->removeCallback(reconfigurationToken);
        shell.reset();
        pip->closeAllPIPs();
        pip.reset();
        vm.reset();
        settle();
        SimDeskTest::TearDown();
    }

    static platform::sim::RecordingWorkspace& workspace() {
        // A cast to a reference: should the platform's workspace be of another kind, it throws
        // std::bad_cast instead of handing out null.
        return dynamic_cast<platform::sim::RecordingWorkspace&>(*platform::services().workspace);
    }

    // What the event loop would do between two user actions, deferred deletions included. The
    // windows paint after every fourth action only, whole: painting is most of an action's cost.
    void settle() {
        // Steps 0, 4, 8 and so on paint. The flag is set only where it differs, because turning
        // updates on makes Qt schedule a repaint of the whole window. Windows created by an action
        // take on the current state at the next settling.
        const bool paint = step % 4 == 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->updatesEnabled() != paint)
                window->setUpdatesEnabled(paint);
        // Work queued by the action runs before a capture is taken from the queue, and the
        // executor runs again after each later stage, since captures, events and deletions can
        // each queue more work.
        executor->runPending();
        if (step % 16 == 0 && !captures.empty()) {
            // Taken out and removed before it runs, so the queue is already in order if the job
            // leads to another capture being pushed.
            const auto job = std::move(captures.front());
            captures.pop_front();
            job();
        }
        executor->runPending();
        QCoreApplication::processEvents();
        // processEvents() called outside a running event loop leaves deleteLater() requests
        // waiting. Without this line, replaced widgets would pile up during the walk and still be
        // found as children of their windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        executor->runPending();
    }

    // --- The walk -------------------------------------------------------------------------------
    //
    // A seed gives the same walk in every build only while the draws come in an order the language
    // fixes: never two draws among the arguments of one call (or one constructor), whose order
    // the compiler chooses.

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    // Draws from the generator on each call, whatever the probability. Where it stands behind &&
    // or ||, the draw happens only if the left side leaves the result open, and that too is part
    // of a seed's walk.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    template <class T> T* any(const std::vector<T*>& list) {
        // An empty list gives null and uses up no draw; pick(0) would ask for a number between 0
        // and -1, which the distribution does not allow.
        return list.empty() ? nullptr : list[pick(static_cast<int>(list.size()))];
    }
    // One of the controls that a user could use now.
    template <class T> T* anyUsable(std::vector<T*> list) {
        // Filters a copy, so the caller's list stays whole. The draw is among the usable controls
        // only: with five buttons of which two are shown and enabled, each of the two has an even
        // chance. With none usable the result is null.
        std::erase_if(list,
                      [](T* widget) { return !widget || !widget->isVisible() || !widget->isEnabled(); });
        return any(list);
    }

    // Called before the action it describes: the last line then names what was under way if the
    // process dies, and the description is taken while the widget surely still exists. The trail
    // keeps the latest 40 lines for the failure message, which may span fewer than 40 actions, as
    // one action can note several.
    void note(std::string text) {
        if (std::getenv("ZELK_SOAK_TRACE")) {
            // Static, so the printed time runs from the previous note, also across seeds in one
            // process. A large figure therefore belongs to the work done after the line before it.
            static auto last = std::chrono::steady_clock::now();
            const auto now = std::chrono::steady_clock::now();
            std::fprintf(stderr, "soak %u #%d (+%lld ms): %s\n", seed, step,
                         (long long)std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count(),
                         text.c_str());
            last = now;
        }
        trail.push_back("#" + std::to_string(step) + " " + std::move(text));
        if (trail.size() > 40)
            trail.pop_front();
    }
    // The demangled name comes from malloc, hence the free, which also accepts the null of a
    // failed call. On failure the raw type name is used.
    static std::string typeName(const QObject& object) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
        std::string text = status == 0 && name ? name : typeid(object).name();
        std::free(name);
        return text;
    }
    static std::string describe(QWidget* widget) {
        std::string text = typeName(*widget);
        if (auto* button = dynamic_cast<QAbstractButton*>(widget))
            text += " '" + button->text().toStdString() + "'";
        if (auto* parent = widget->parentWidget())
            text += " in " + typeName(*parent);
        return text;
    }

    // Opened in SetUp. Closing or hiding is met by checking visibility and opening it again, not
    // by checking for null.
    QWidget* studio() const { return shell->studioWindow(); }

    // Presses the real tab button. The views may need the event loop to catch up, so callers that
    // go on to look for a view settle first.
    void clickTab(DisplayStudioTab tab) {
        auto* view = shell->studioView();
        if (!view)
            return;
        auto found = view->tabButtons.find(tab);
        if (found == view->tabButtons.end() || !found->second)
            return;
        note("tab " + std::string(toRaw(tab)));
        found->second->click();
    }

    void click(QAbstractButton* button) {
        // Tasks hand over buttons straight from a view, unfiltered, and draws may be null. A
        // button that a user could not press is left alone, and nothing is noted.
        if (!button || !button->isVisible() || !button->isEnabled())
            return;
        note("click " + describe(button));
        button->click();
    }

    void drag(QSlider* slider) {
        if (!slider)
            return;
        // A position anywhere in the range; in about 15 of 100 drags it is replaced by one of the
        // two ends, which an even draw over a wide range would seldom hit.
        int position = std::uniform_int_distribution<int>(slider->minimum(), slider->maximum())(random);
        if (chance(0.15))
            position = chance(0.5) ? slider->minimum() : slider->maximum();
        note("drag " + describe(slider) + " to " + std::to_string(position));
        // A handler of the press or of the move may rebuild the view and delete the slider. The
        // guard turns null then, and the remaining steps are left out.
        QPointer<QSlider> guard(slider);
        // Press, move and release in the order of a mouse drag, so that handlers tied to the start
        // and end of a drag run as well as those for the value.
        slider->setSliderDown(true);
        if (guard)
            slider->setSliderPosition(position);
        if (guard)
            slider->setSliderDown(false);
    }

    void type(QLineEdit* field, const std::string& text, bool pressReturn) {
        if (!field)
            return;
        note("type '" + text + "' into " + describe(field));
        QPointer<QLineEdit> guard(field);
        // With everything selected, the insertion replaces the old text instead of adding to it;
        // for an empty text, the backspace deletes the selection.
        field->selectAll();
        if (text.empty())
            field->backspace();
        else
            field->insert(QString::fromStdString(text));
        // Entering the text may already have removed the field, so the guard is asked before the
        // key is sent.
        if (guard && pressReturn) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &press);
        }
    }

    void choose(QComboBox* list) {
        if (!list || list->count() == 0)
            return;
        int index = pick(list->count());
        // The studio's random list choice can land on the language picker, which may offer more
        // languages. It takes a second draw here and is held to three; a tag the list lacks gives
        // -1 and ends the action below.
        if (auto* picker = settingsLanguagePicker(); picker && list == picker) {
            // The walk speaks English, Turkish and Arabic.
            static const char* tags[] = {"en", "tr", "ar"};
            index = list->findData(QString::fromLatin1(tags[pick(3)]));
        }
        if (index < 0 || list->itemText(index).isEmpty())
            return; // a separator
        note("choose " + std::to_string(index) + " '" + list->itemText(index).toStdString() + "' in " +
             describe(list));
        list->setCurrentIndex(index);
        // Setting the index in code does not emit activated(), which Qt keeps for a choice by the
        // user. Emitted by hand, it reaches handlers that listen to it, also when the chosen entry
        // was already current, as with a real choice.
        emit list->activated(index);
    }

    // Null unless a picker is visible at the moment; choose() then treats its list as an ordinary
    // one.
    QComboBox* settingsLanguagePicker() const {
        if (!studio())
            return nullptr;
        for (auto* picker : widgetsOf<ZelkLanguagePicker>(studio()))
            if (picker->isVisible())
                return picker->comboBox();
        return nullptr;
    }

    void chooseFromMenu(QToolButton* button) {
        if (!button)
            return;
        QMenu* menu = button->menu();
        // The menu is never opened, which would need a popup and its own event handling. Emitting
        // the signal lets a menu that fills itself on opening do so before its entries are read;
        // the matching signal at the end closes the pair.
        emit menu->aboutToShow();
        std::vector<QAction*> actions;
        for (QAction* action : menu->actions())
            if (action->isEnabled() && !action->isSeparator())
                actions.push_back(action);
        note("menu of " + describe(button) + " with " + std::to_string(actions.size()) + " entries");
        if (!actions.empty())
            actions[pick(static_cast<int>(actions.size()))]->trigger();
        emit menu->aboutToHide();
    }

    void pressPanel(studio::PressablePanel* panel) {
        if (!panel)
            return;
        note("press " + describe(panel));
        panel->press();
    }

    void useStudio() {
        if (!studio()->isVisible()) {
            note("open studio");
            shell->openStudio();
            return;
        }
        const auto parts = reachable(studio());
        // Of ten studio actions, four click, three drag, one types, one picks from a list or
        // presses a panel and one uses a menu. If the tab shows no control of the drawn kind,
        // nothing happens, and the checks after the action still run.
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return click(any(parts.buttons));
        case 4:
        case 5:
        case 6:
            return drag(any(parts.sliders));
        case 7: {
            const auto& names = soakNames();
            QLineEdit* field = any(parts.fields);
            const std::string& name = names[pick(static_cast<int>(names.size()))];
            const bool pressReturn = chance(0.3);
            return type(field, name, pressReturn);
        }
        case 8:
            // The conditional operator evaluates its condition first and then one branch only, so
            // the order of these draws is fixed by the language.
            return chance(0.5) ? choose(any(parts.lists)) : pressPanel(any(parts.panels));
        default:
            return chooseFromMenu(any(parts.menuButtons));
        }
    }

    // The view of `tab`, the studio opened and the tab chosen first where needed.
    template <class View> View* shownView(DisplayStudioTab tab) {
        if (!studio()->isVisible()) {
            note("open studio");
            shell->openStudio();
        }
        clickTab(tab);
        // The view may appear only once queued work and events have run. This is an additional
        // settling within the same step: on a painting step it paints again, and on a sixteenth
        // step it may take another capture.
        settle();
        for (auto* view : widgetsOf<View>(studio()))
            if (view->isVisible())
                return view;
        // Null when the tab shows no such view; the tasks then give up without acting.
        return nullptr;
    }

    // --- Tasks: what a user sets out to do, dealt from a shuffled deck --------------------------
    //
    // Random clicks seldom save and then delete a preset, or bind a setup and then remove it; a
    // short walk reaches every kind of change through these. A task that finds nothing to remove
    // makes something first, as a user would, and a task removes rather than uses while the walk
    // has not yet seen that kind of removal.

    bool unseen(const std::string& what) const { return !tally.count(what); }

    using Task = void (InterfaceSoak::*)();
    void doNextTask() {
        if (deck.empty()) {
            // Thirteen cards, the language switch being in twice. Thirteen tasks in a row from a
            // fresh deck thus cover each kind, whatever the shuffle; with about 30 tasks in 100
            // actions, a walk of 150 goes through the deck some three times.
            deck = {&InterfaceSoak::savePreset,
                    &InterfaceSoak::deleteOrApplyPreset,
                    &InterfaceSoak::bindSetup,
                    &InterfaceSoak::applyOrRemoveSetup,
                    &InterfaceSoak::addAppRule,
                    &InterfaceSoak::removeAppRule,
                    &InterfaceSoak::createVirtualDisplay,
                    &InterfaceSoak::useVirtualDisplay,
                    &InterfaceSoak::toggleMirror,
                    &InterfaceSoak::applyMode,
                    &InterfaceSoak::switchLanguage,
                    &InterfaceSoak::switchLanguage,
                    &InterfaceSoak::plugOrUnplug};
            std::shuffle(deck.begin(), deck.end(), random);
        }
        const Task task = deck.back();
        // Removed before the task runs, because applyMode may push itself on the back of the deck;
        // removing afterwards would throw away that new card.
        deck.pop_back();
        (this->*task)();
    }

    void savePreset() {
        auto* view = shownView<DisplayPresetsView>(DisplayStudioTab::presets);
        if (!view)
            return;
        const auto& names = soakNames();
        // The name may be empty or blanks only. Whether a preset results is left to the view: the
        // tally counts one only when the number of presets has grown.
        type(view->nameField, names[pick(static_cast<int>(names.size()))], false);
        click(view->saveButton);
    }

    void deleteOrApplyPreset() {
        auto* view = shownView<DisplayPresetsView>(DisplayStudioTab::presets);
        if (!view)
            return;
        std::vector<QAbstractButton*> remove, apply;
        for (const auto& tile : view->presetTiles()) {
            remove.push_back(tile.deleteButton);
            apply.push_back(tile.activateButton);
        }
        // Until a deletion has been seen, any usable delete button is pressed. After that, with
        // buttons of both kinds on show, 60 in 100 delete; the remaining 40 split evenly into
        // applying a preset and saving a new one.
        if (auto* button = anyUsable(remove); button && (unseen("preset deleted") || chance(0.6)))
            return click(button);
        if (chance(0.5))
            return click(anyUsable(apply));
        savePreset();
    }

    // Automatic setups, application rules and virtual displays all have their cards in this one
    // view, so their tasks start here.
    DisplayTopologyAndAppRulesView* topologyView() {
        return shownView<DisplayTopologyAndAppRulesView>(DisplayStudioTab::topology);
    }

    void bindSetup() {
        auto* view = topologyView();
        if (!view)
            return;
        auto* card = view->autoProfileCard;
        if (chance(0.5))
            choose(card->presetPicker);
        click(card->bindButton);
    }

    void applyOrRemoveSetup() {
        auto* view = topologyView();
        if (!view)
            return;
        std::vector<QAbstractButton*> apply, remove;
        for (const auto& row : view->autoProfileCard->ruleRows()) {
            apply.push_back(row.applyButton);
            remove.push_back(row.trash);
        }
        // A removal not chosen leads to applying a row; only when no row can be applied either is
        // a new setup bound, which gives a later turn something to remove.
        if (auto* button = anyUsable(remove); button && (unseen("topology rule removed") || chance(0.5)))
            return click(button);
        if (auto* button = anyUsable(apply))
            return click(button);
        bindSetup();
    }

    // A running application picked from the menu, or its name and identifier typed.
    void addAppRule() {
        auto* view = topologyView();
        if (!view)
            return;
        auto* card = view->appRulesCard;
        // The two ways share no draws, so the branch decides how many random numbers the rest of
        // the walk starts from. Both lead to the same add button, which is simply passed over if
        // it is not enabled.
        if (chance(0.7)) {
            chooseFromMenu(card->pickButton);
        } else {
            const auto apps = soakApplications();
            const auto& app = apps[pick(static_cast<int>(apps.size()))];
            type(card->nameField, *app.localizedName, false);
            type(card->bundleField, *app.bundleIdentifier, false);
        }
        if (chance(0.3))
            click(card->dimToggle);
        click(card->addButton);
    }

    void removeAppRule() {
        auto* view = topologyView();
        if (!view)
            return;
        std::vector<QAbstractButton*> buttons;
        for (const auto& row : view->appRulesCard->ruleRows())
            buttons.push_back(row.trash);
        // No chance is involved: if there is a rule that can be removed, it is. Adding is the way
        // out for an empty list.
        if (auto* button = anyUsable(buttons))
            return click(button);
        addAppRule();
    }

    void createVirtualDisplay() {
        auto* view = topologyView();
        if (!view)
            return;
        std::vector<QAbstractButton*> buttons;
        for (const auto& tile : view->virtualCard->presetTiles())
            buttons.push_back(tile.createButton);
        click(anyUsable(buttons));
    }

    // Its mirror toggled or it disconnected, one or all.
    void useVirtualDisplay() {
        auto* view = topologyView();
        if (!view)
            return;
        std::vector<QAbstractButton*> mirror, remove;
        for (const auto& row : view->virtualCard->activeRows()) {
            mirror.push_back(row.pipToggle);
            remove.push_back(row.trash);
        }
        // An empty list means that no virtual display is active, so one is made for a later turn.
        if (remove.empty())
            return createVirtualDisplay();
        if (chance(0.1))
            return click(view->virtualCard->disconnectAllButton);
        // Before the first removal, 10 in 100 turns disconnect all and the other 90 remove one.
        // Afterwards the 90 split evenly, 45 removing and 45 toggling a mirror.
        if (unseen("virtual display gone") || chance(0.5))
            return click(anyUsable(remove));
        click(anyUsable(mirror));
    }

    // A card's mirror button, or an open mirror window's close button.
    void toggleMirror() {
        // A copy, since closing a mirror changes the view model's own set while this one is still
        // in use.
        const auto open = vm->activePIPDisplayIDs.get();
        if (!open.empty() && (unseen("mirror closed") || chance(0.5))) {
            auto it = open.begin();
            std::advance(it, pick(static_cast<int>(open.size())));
            if (auto* content = pip->content(*it)) {
                // The close button shows only under the pointer, and click() passes over hidden
                // buttons: without the hover, the mirror would stay open.
                hoverMirror(*it);
                return click(content->closeButton());
            }
        }
        if (!shownView<MonitorsWorkspaceView>(DisplayStudioTab::monitors))
            return;
        std::vector<QAbstractButton*> buttons;
        for (auto* card : widgetsOf<DisplayCardView>(studio()))
            buttons.push_back(card->pipButton);
        click(anyUsable(buttons));
    }

    // The modes tab: another display's modes shown, or a mode applied; a countdown under way is
    // answered with Keep or Revert, or left to run out. Until the walk has seen a countdown end,
    // a mode is applied and the next task is this one again, which ends the countdown.
    void applyMode() {
        auto* view = shownView<DisplayModesView>(DisplayStudioTab::modes);
        if (!view)
            return;
        // The countdown's buttons belong to the studio view, not to the modes tab. Three in ten
        // turns let 13 seconds pass instead; the others press Keep or Revert with even odds.
        if (vm->pendingModeRevertCountdown.get() > 0 && (unseen("countdown ended") || chance(0.5))) {
            if (chance(0.3))
                return passTime(13s);
            auto* studioView = shell->studioView();
            return click(chance(0.5) ? studioView->keepButton : studioView->revertButton);
        }
        // Read before the click, and it also rules out the mere change of display below, so that a
        // short walk gets to a mode change early.
        const bool startCountdown = unseen("countdown ended");
        if (!startCountdown && chance(0.3)) {
            std::vector<studio::PressablePanel*> rows;
            for (const auto& row : view->displayRows())
                rows.push_back(row.panel);
            return pressPanel(anyUsable(rows));
        }
        std::vector<QAbstractButton*> buttons;
        for (const auto& tile : view->modeTiles())
            buttons.push_back(tile.applyButton);
        auto* button = anyUsable(buttons);
        click(button);
        // Pushed on the back, where the next card is taken, so the next task answers the
        // countdown. If the click started none, that turn applies another mode, and so on until a
        // countdown has been seen to end.
        if (button && startCountdown)
            deck.push_back(&InterfaceSoak::applyMode);
    }

    // Settings tab: English, Turkish or Arabic, not the one shown; the one the walk has switched
    // to least often, so that a short walk shows all three.
    void switchLanguage() {
        clickTab(DisplayStudioTab::settings);
        settle();
        auto* picker = settingsLanguagePicker();
        if (!picker)
            return;
        std::vector<int> choices;
        int fewest = std::numeric_limits<int>::max();
        for (const char* tag : {"en", "tr", "ar"}) {
            const int index = picker->findData(QString::fromLatin1(tag));
            // The language on show is passed over, so the task always asks for a change; an index
            // of -1 means the picker does not offer the tag.
            if (index < 0 || index == picker->currentIndex())
                continue;
            // Reading with [] creates an entry of 0. Since unseen() asks whether an entry exists,
            // it must not be used for the language names; the count itself stays right.
            const int times = tally[std::string("language ") + tag];
            // A lower count empties the list, an equal one joins it. With English on show, Turkish
            // reached once and Arabic not yet, Turkish is entered first with 1, then Arabic with 0
            // clears it and is the only choice left. With equal counts, both stay and the draw
            // decides.
            if (times < fewest)
                choices.clear();
            if (times <= fewest) {
                fewest = times;
                choices.push_back(index);
            }
        }
        if (choices.empty())
            return;
        const int index = choices[pick(static_cast<int>(choices.size()))];
        note("language '" + picker->itemText(index).toStdString() + "'");
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

    void usePopover() {
        QWidget* window = shell->popoverWindow();
        // A visible panel is hidden in one of ten turns, otherwise used; a hidden one is shown
        // without that draw.
        if (!window || !window->isVisible() || chance(0.1)) {
            if (window && window->isVisible()) {
                note("hide popover");
                return shell->hidePopover();
            }
            const int x = pick(2000);
            // Four in five anchors lie near the top of the screen, the others far down, so that
            // the panel is placed from both heights.
            const QPoint at(x, chance(0.8) ? 2 : 1000);
            note("show popover at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
            return shell->showPopover(at);
        }
        // The quit button is left out because pressing it would run the application's termination
        // path in the middle of the walk.
        const auto parts = reachable(window, {static_cast<QWidget*>(shell->popoverView()->quitButton)});
        if (chance(0.5))
            return drag(any(parts.sliders));
        click(any(parts.buttons));
    }

    void hoverMirror(std::uint32_t id) {
        note("hover PiP #" + std::to_string(id));
        // Sent straight to the content, with no real pointer needed. The content must exist: both
        // callers check it first.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(pip->content(id), &enter);
    }

    void usePIP() {
        const auto open = vm->activePIPDisplayIDs.get();
        if (open.empty())
            return toggleMirror();
        auto it = open.begin();
        std::advance(it, pick(static_cast<int>(open.size())));
        const std::uint32_t id = *it;
        auto* content = pip->content(id);
        auto* panel = pip->panel(id);
        if (!content || !panel)
            return;
        // Eight even choices: close, pin, refresh, opacity, hover alone and leave take one each,
        // and resizing takes the last two, a quarter of the turns.
        const int choice = pick(8);
        // Its controls show while the pointer is over the window.
        if (choice < 5)
            hoverMirror(id);
        switch (choice) {
        case 0:
            return click(content->closeButton());
        case 1:
            return click(content->pinButton());
        case 2:
            return click(content->refreshButton());
        case 3:
            return drag(content->opacitySlider());
        case 4:
            return;
        case 5: {
            note("leave PiP #" + std::to_string(id));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(content, &leave);
            return;
        }
        default: {
            // Widths run from 150 to 1049 and heights from 100 to 799, partly below the 300 by 185
            // that the check afterwards requires, so the panel has to hold its minimum itself. The
            // width is drawn in its own statement to fix the order of the draws.
            const int width = 150 + pick(900);
            const QSize size(width, 100 + pick(700));
            note("resize PiP #" + std::to_string(id) + " to " + std::to_string(size.width()) + "x" +
                 std::to_string(size.height()));
            panel->resize(size);
            return;
        }
        }
    }

    void plugOrUnplug() {
        std::vector<platform::DisplayID> externals;
        for (auto id : desk->displayIDs())
            if (!desk->properties(id).isBuiltin)
                externals.push_back(id);
        // With fewer than two external displays one is plugged in, with six or more one is taken
        // away. In between, an arrival not yet seen comes first, then a departure not yet seen,
        // and after both the odds are even. Virtual displays that the desk lists count as external
        // here.
        bool plug = externals.size() < 2;
        if (!plug && externals.size() < 6)
            plug = unseen("display arrived") || (!unseen("display left") && chance(0.5));
        if (plug) {
            platform::sim::SimDisplaySetup setup;
            // Numbers rise from 100 and are not used again, so what the view model still holds for
            // a monitor that has gone cannot be taken for the new one. Model and serial follow
            // from the number and differ as well.
            setup.id = nextDisplayID++;
            const auto& names = displayNames();
            setup.name = names[pick(static_cast<int>(names.size()))];
            setup.vendor = 0x3456;
            setup.model = 0x0100 + setup.id;
            setup.serial = setup.id;
            std::int64_t right = 0;
            for (auto id : desk->displayIDs()) {
                const auto bounds = desk->properties(id).bounds;
                // The new monitor goes to the right of all others, without overlap: with one
                // spanning 0 to 1920 and one 1920 to 4480, it starts at 4480.
                right = std::max<std::int64_t>(right, bounds.x + bounds.width);
            }
            setup.frame = {static_cast<double>(right), 0, 1920, 1080};
            setup.modes = {platform::sim::simMode(1920, 1080, 60), platform::sim::simMode(1280, 720, 60)};
            // Half the monitors offer DDC and get a location made from their number, such as
            // DP-100; the others have to be handled without it.
            setup.ddc = chance(0.5);
            if (setup.ddc)
                setup.ddcLocation = "DP-" + std::to_string(setup.id);
            note("plug #" + std::to_string(setup.id) + " '" + *setup.name + "'");
            desk->connect(setup);
            return;
        }
        const auto id = externals[pick(static_cast<int>(externals.size()))];
        // A virtual display is not unplugged: the desk ends it, a separate way for it to disappear
        // without the user having asked.
        if (vm->virtualDisplayService().isVirtualDisplay(id)) {
            note("platform ends virtual #" + std::to_string(id));
            desk->terminateVirtualDisplay(id);
        } else {
            note("unplug #" + std::to_string(id));
            desk->disconnect(id);
        }
    }

    void bringApplicationForward() {
        const auto apps = soakApplications();
        if (chance(0.2)) {
            note("nobody in front");
            // No application in front is a state of its own, which application rules must cope
            // with.
            workspace().setFrontmost(std::nullopt);
            return;
        }
        const auto& app = apps[pick(static_cast<int>(apps.size()))];
        note("front: " + *app.localizedName);
        workspace().setFrontmost(app);
    }

    void passTime() {
        // Spread around the 800 ms that the mirror check allows for a refresh: the first two stay
        // below it, the others go beyond it, and the longest lets a mode countdown run out. The
        // draw below must match the number of entries.
        static const platform::Duration steps[] = {50ms, 300ms, 900ms, 2800ms, 13s};
        passTime(steps[pick(5)]);
    }
    void passTime(platform::Duration step) {
        note("wait " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(step).count()) +
             " ms");
        // Moves the simulated clock and runs what falls due, so even 13 seconds cost no waiting.
        executor->advance(step);
    }

    void runCommand() {
        const auto& commands = shell->commands();
        auto* command = commands[pick(static_cast<int>(commands.size()))];
        note("command '" + command->text().toStdString() + "'");
        command->trigger();
    }

    void act() {
        // Out of 100 actions, on average 30 are tasks, 7 tab changes, 29 studio controls, 10 quick
        // panel, 7 mirror windows, 2 plugging, 1 application change, 2 commands and the last 12
        // pass time. The bounds are cumulative: moving one changes the share on both sides of it.
        const int roll = pick(100);
        if (roll < 30)
            return doNextTask();
        if (roll < 37)
            return clickTab(allDisplayStudioTabs()[pick(static_cast<int>(allDisplayStudioTabs().size()))]);
        if (roll < 66)
            return useStudio();
        if (roll < 76)
            return usePopover();
        if (roll < 83)
            return usePIP();
        if (roll < 85)
            return plugOrUnplug();
        if (roll < 86)
            return bringApplicationForward();
        if (roll < 88)
            return runCommand();
        passTime();
    }

    // --- What must hold after every action ------------------------------------------------------

    void expectConsistent() {
        // References and pointers into the view model's list are kept during the check, which is
        // sound only because nothing here changes the view model. A failed ASSERT leaves this
        // function alone; walk() finds the failure afterwards.
        const auto& displays = vm->displays.get();
        std::map<std::uint32_t, const DisplayDescriptor*> byID;
        for (const auto& display : displays)
            byID[display.displayID] = &display;

        // The quick panel: one row per display in order, its name and percentage; the first three
        // presets.
        if (auto* popover = shell->popoverView()) {
            const auto& rows = popover->displayRows();
            // An ASSERT, since the loop uses the row's index for both lists.
            ASSERT_EQ(rows.size(), displays.size()) << "quick panel rows";
            for (std::size_t i = 0; i < rows.size(); ++i) {
                ASSERT_EQ(rows[i].displayID, displays[i].displayID) << "quick panel row " << i;
                EXPECT_TRUE(showsText(rows[i].name->text(), displays[i].name))
                    << "quick panel shows '" << rows[i].name->text().toStdString() << "' for '"
                    << displays[i].name << "'";
                EXPECT_EQ(rows[i].percent->text(), percent(displays[i].brightness)) << displays[i].name;
            }
            const auto& presets = vm->presets.get();
            ASSERT_EQ(popover->presetButtons.size(), std::min<std::size_t>(3, presets.size()))
                << "quick panel presets";
            for (std::size_t i = 0; i < popover->presetButtons.size(); ++i)
                EXPECT_EQ(popover->presetButtons[i]->property("zelkPresetID").toString().toStdString(),
                          presets[i].id.string());
        }

        // The cards of the monitors tab: one per display, showing its record.
        if (studio() && studio()->isVisible() && vm->selectedTab.get() == DisplayStudioTab::monitors) {
            // No card twice, none for an unknown display and as many cards as displays: together
            // these mean exactly one card for each. Hidden cards are skipped.
            std::set<std::uint32_t> shown;
            for (auto* card : widgetsOf<DisplayCardView>(studio())) {
                if (!card->isVisible())
                    continue;
                const auto id = card->display().displayID;
                EXPECT_TRUE(shown.insert(id).second) << "two cards for display #" << id;
                auto found = byID.find(id);
                if (found == byID.end()) {
                    ADD_FAILURE() << "a card for display #" << id << " that the view model does not have";
                    continue;
                }
                const auto& d = *found->second;
                EXPECT_TRUE(showsText(card->nameLabel->text(), d.name))
                    << "card shows '" << card->nameLabel->text().toStdString() << "' for '" << d.name << "'";
                EXPECT_EQ(card->brightnessRow.value->text(), percent(d.brightness)) << d.name;
                EXPECT_EQ(card->contrastRow.value->text(), percent(d.contrast)) << d.name;
                EXPECT_EQ(card->warmthRow.value->text(),
                          QString::number(std::llround(d.colorTemperatureKelvin)) + QLatin1Char('K'))
                    << d.name;
                // The volume is compared for external displays only.
                if (!d.isBuiltIn) {
                    EXPECT_EQ(card->volumeRow.value->text(), percent(d.volume)) << d.name;
                }
            }
            EXPECT_EQ(shown.size(), displays.size()) << "cards on the monitors tab";
        }

        // Mirror windows: exactly the view model's, each shown, each of a listed display or of a
        // virtual display that the inventory may not list yet. A display that has gone keeps its
        // window until the refresh that follows the platform's last change (debounced by 0.8 s).
        std::set<std::uint32_t> mirrorable;
        for (const auto& display : displays)
            mirrorable.insert(display.displayID);
        for (const auto& virtualDisplay : vm->activeVirtualDisplays.get())
            mirrorable.insert(virtualDisplay.displayID);
        // On the simulated clock: after a change at 10.0 s, a mirror of an unlisted display is
        // accepted until just before 10.8 s and is a failure from then on.
        const bool refreshPending = executor->now() - lastReconfiguration < 800ms;
        const auto& mirrored = vm->activePIPDisplayIDs.get();
        for (auto id : mirrored) {
            EXPECT_TRUE(mirrorable.count(id) || refreshPending)
                << "a mirror window for display #" << id << " that is not listed";
            auto* panel = pip->panel(id);
            EXPECT_TRUE(panel && panel->isVisible()) << "mirror window of #" << id << " is not shown";
            if (panel) {
                // Holds also after the walk has asked for smaller sizes.
                EXPECT_GE(panel->width(), 300);
                EXPECT_GE(panel->height(), 185);
            }
        }
        // Counted from Qt's own list of windows, not from the controller, so a window that was
        // left behind, and that the view model no longer knows, shows up as a surplus.
        int shownMirrors = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (dynamic_cast<DisplayPIPPanel*>(window) && window->isVisible())
                ++shownMirrors;
        EXPECT_EQ(shownMirrors, static_cast<int>(mirrored.size())) << "mirror windows on screen";

        // The profile file decodes and holds what the view model would save.
        const auto file = profileFolder / DisplayProfileStore::fileName;
        // Until something has been saved there may be no file, and the comparison is left out.
        if (std::filesystem::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const auto json = zelk::json::parse(text.str());
            ASSERT_TRUE(json.has_value()) << "the profile file does not parse";
            DisplayProfileStore::StoredPayload payload;
            try {
                payload = DisplayProfileStore::StoredPayload::fromJSON(*json);
            } catch (const std::exception& error) {
                // A decoding error is turned into a test failure with its reason, so the report
                // still carries the seed and the last actions.
                FAIL() << "the profile file does not decode: " << error.what();
            }
            // Order counts too: the file's presets are compared with the view model's index by
            // index.
            ASSERT_EQ(payload.presets.size(), vm->presets.get().size()) << "presets in the file";
            for (std::size_t i = 0; i < payload.presets.size(); ++i)
                EXPECT_EQ(payload.presets[i], vm->presets.get()[i]) << "preset " << i << " in the file";
            // As written: dates keep the precision the file gives them.
            EXPECT_EQ(payload.settings.toJSON().dump(), vm->settings.get().toJSON().dump())
                << "settings in the file";
        }
    }

    // --- Tally: what the walk reached -----------------------------------------------------------

    struct Snapshot {
        // Sizes only, except that mode changes are the desk's running record, in which putting an
        // old mode back counts as a change like any other.
        std::size_t presets, appRules, topologyRules, virtualDisplays, mirrors, displays, modeChanges;
        ZelkLanguage language;
        int countdown;
    };
    Snapshot snapshot() const {
        // Filled by position: the seven sizes have one type, so a swap against the declaration
        // would compile and tally the wrong kinds.
        return {vm->presets.get().size(),
                vm->settings.get().appRules.size(),
                vm->settings.get().topologyRules.size(),
                vm->activeVirtualDisplays.get().size(),
                vm->activePIPDisplayIDs.get().size(),
                vm->displays.get().size(),
                desk->modeChanges().size(),
                vm->language.get(),
                vm->pendingModeRevertCountdown.get()};
    }
    // Works on the net difference over one action. Three virtual displays disconnected at once
    // count as one "virtual display gone", and something added and removed within the same action
    // is not seen.
    void count(const Snapshot& before, const Snapshot& after) {
        const auto moved = [this](const char* up, const char* down, std::size_t a, std::size_t b) {
            if (b > a)
                reached(up);
            if (b < a)
                reached(down);
        };
        moved("preset saved", "preset deleted", before.presets, after.presets);
        moved("app rule added", "app rule removed", before.appRules, after.appRules);
        moved("topology bound", "topology rule removed", before.topologyRules, after.topologyRules);
        moved("virtual display created", "virtual display gone", before.virtualDisplays,
              after.virtualDisplays);
        moved("mirror opened", "mirror closed", before.mirrors, after.mirrors);
        moved("display arrived", "display left", before.displays, after.displays);
        if (after.modeChanges > before.modeChanges)
            reached("mode changed");
        // Keep, Revert and running out all end at zero, so each of them counts.
        if (before.countdown > 0 && after.countdown == 0)
            reached("countdown ended");
        if (!(after.language == before.language))
            reached(std::string("language ") + std::string(after.language.rawValue()));
    }
    void reached(const std::string& what) {
        // The old value is tested before the increase, so the step is recorded the first time
        // only, also when an entry of 0 exists already.
        if (tally[what]++ == 0)
            firstReached[what] = step;
    }

    void walk(unsigned walkSeed, int actions) {
        seed = walkSeed;
        random.seed(walkSeed);
        // The step is a member because note() prints it and settle() decides by it when to paint
        // and when to run a capture.
        for (step = 0; step < actions; ++step) {
            const auto before = snapshot();
            act();
            settle();
            // Read and cleared in one go, after settling, so changes reported meanwhile are
            // included. The time taken is that of the action's end, never earlier than the change
            // itself, so the allowance for a pending refresh may run slightly long but not short.
            if (reconfigured.exchange(false))
                lastReconfiguration = executor->now();
            count(before, snapshot());
            expectConsistent();
            // True after a failed EXPECT as well as an ASSERT. The walk stops at the first action
            // that breaks something, so the trail ends with its cause and not with later
            // consequences.
            if (HasFailure()) {
                std::string trailText;
                for (const auto& line : trail)
                    trailText += "\n  " + line;
                FAIL() << "seed " << walkSeed << " after action " << step
                       << "; the last actions:" << trailText;
            }
        }
    }

    std::filesystem::path profileFolder;
    std::deque<std::function<void()>> captures;
    std::uint64_t reconfigurationToken = 0;
    // Atomic because the callback sets it on the platform's thread while the walk reads it on the
    // test's.
    std::atomic<bool> reconfigured = false;
    platform::MonotonicTime lastReconfiguration{};
    std::shared_ptr<DisplayPIPWindowController> pip;
    std::shared_ptr<DisplayStudioViewModel> vm;
    std::unique_ptr<ZelkDisplayApp> shell;
    std::mt19937 random;
    unsigned seed = 0;
    int step = 0;
    std::deque<std::string> trail;
    // Tasks are taken from the back; the deck is dealt anew only once it is empty, so a card
    // pushed on it delays the next shuffle.
    std::vector<Task> deck;
    // How many actions produced each kind of change. It steers the tasks during the walk and is
    // the final measure of coverage.
    std::map<std::string, int> tally;
    std::map<std::string, int> firstReached;
    platform::DisplayID nextDisplayID = 100;
};

TEST_P(InterfaceSoak, RandomUserActionsKeepTheInterfaceTrueToTheViewModel) {
    // The reader returns positive numbers or the fallback, so 0 can only mean that no seed was
    // chosen.
    const int chosenSeed = environmentNumber("ZELK_SOAK_SEED", 0);
    const unsigned walkSeed = chosenSeed > 0 ? static_cast<unsigned>(chosenSeed) : GetParam();
    // A chosen seed replaces the parameter, so running it under each parameter would repeat the
    // same walk. Only the instance with parameter 1 carries it out.
    if (chosenSeed > 0 && GetParam() != 1)
        GTEST_SKIP() << "ZELK_SOAK_SEED runs one walk";
    const int actions = environmentNumber("ZELK_SOAK_ACTIONS", kActionsPerSeed);
    walk(walkSeed, actions);
    std::string summary;
    // The map is sorted by name, so summaries of different seeds can be compared line by line;
    // "first" is the action that reached the change for the first time.
    for (const auto& [what, times] : tally)
        summary +=
            " " + what + "=" + std::to_string(times) + " (first #" + std::to_string(firstReached[what]) + ")";
    std::printf("soak seed %u: %d actions;%s\n", walkSeed, step, summary.c_str());
    // After a failure the walk was cut off, and a shorter one may not have got everywhere: in both
    // cases a missing kind of change says nothing.
    if (HasFailure() || actions < kActionsPerSeed)
        return;
    // A walk this long reaches every kind of change; a miss means a control went out of reach.
    for (const char* what :
         {"preset saved", "preset deleted", "app rule added", "app rule removed", "topology bound",
          "topology rule removed", "virtual display created", "virtual display gone", "mirror opened",
          "mirror closed", "display arrived", "display left", "mode changed", "countdown ended",
          "language en", "language tr", "language ar"})
        EXPECT_GT(tally[what], 0) << what;
}

// The value 1 has to stay among the seeds, because a seed given through the environment runs under
// that instance alone. Other values may reach different changes, and each has to reach the full
// list above within the default number of actions.
INSTANTIATE_TEST_SUITE_P(FixedSeeds, InterfaceSoak, ::testing::Values(1u, 2u, 3u));

} // namespace
