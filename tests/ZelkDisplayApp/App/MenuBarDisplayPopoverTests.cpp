// The quick panel as the shell shows it: 320 wide whatever the names, every control inside, and
// placed on screen from its final size the first time it opens.
#include <filesystem>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Support/ui/WidgetTestHelpers.hpp"
#include "Support/ui/WithoutCompositing.hpp"
#include "ZelkDisplayApp/App/ZelkDisplayApp.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"

using namespace std::chrono_literals;

namespace {

using zelk::test::longName;
using zelk::test::settle;
using zelk::test::shownToolTip;

// Each test gets a shell over a view model whose displays all have 80-character names, so the
// panel is under pressure for width from the start.
class PopoverTest : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        auto scenario = platform::sim::SimScenario::builtInDefault();
        // The name is dereferenced without a check, so every display of the scenario must have
        // one.
        for (auto& display : scenario.displays)
            display.name = longName(*display.name, 80);
        // The long names have to be in the scenario before the desk is installed and the view
        // model started; the shell comes last because it is built on that view model.
        installDesk(scenario);
        startViewModel();
        shell = std::make_unique<ZelkDisplayApp>(vm, ZelkDisplayApp::Options{false});
        shell->onTerminated = [] {};
    }
    void TearDown() override {
        // The shell goes first and its deferred deletions run while the view model and the
        // services still exist; only then does the base class take those down.
        shell.reset();
        settle();
        StudioViewModelTest::TearDown();
    }
    void useLongPresetNames() {
        // This works on a copy of the list: the new names reach the view model only through the
        // assignment after the loop.
        auto presets = vm->presets.get();
        for (auto& preset : presets)
            preset.name = longName(preset.name, 120);
        vm->presets = presets;
    }
    QRect availableArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    std::unique_ptr<ZelkDisplayApp> shell;
};

TEST_F(PopoverTest, LongNamesKeepThePanel320WideWithEveryControlInside) {
    useLongPresetNames();
    // Translated labels have other widths, so the panel is opened and measured anew in each
    // language.
    for (const auto language : {ZelkLanguage(ZelkLanguage::en), ZelkLanguage(ZelkLanguage::tr)}) {
        vm->language = language;
        shell->showPopover(QPoint(availableArea().center().x(), availableArea().top() + 2));
        settle();
        QWidget* window = shell->popoverWindow();
        auto* view = shell->popoverView();
        const std::string tag(language.rawValue());
        EXPECT_EQ(window->width(), 320) << tag;
        EXPECT_EQ(view->width(), 320) << tag;

        int checked = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // Hidden widgets are passed over, since their geometry says nothing about what the
            // user sees.
            if (!widget->isVisible())
                continue;
            // Positions are taken relative to the window, however deeply a widget is nested.
            // QRect::right() is left + width - 1, so a widget at x 300 that is 20 wide ends at
            // 319, the last column allowed in a window 320 wide.
            const QRect frame(widget->mapTo(window, QPoint(0, 0)), widget->size());
            EXPECT_GE(frame.left(), 0) << tag << " " << typeid(*widget).name();
            EXPECT_LE(frame.right(), window->width() - 1) << tag << " " << typeid(*widget).name();
            ++checked;
        }
        // Keeps the loop from passing on an empty or nearly empty panel: at least 21 visible
        // widgets must have been measured.
        EXPECT_GT(checked, 20) << tag;

        // Names on one line, cut at the end; the whole name stays with the control.
        ASSERT_EQ(view->displayRows().size(), 4u);
        for (const auto& row : view->displayRows()) {
            // The shown text ends with an ellipsis while text() still holds all 80 characters, so
            // the cut concerns the drawing and not the stored name.
            EXPECT_TRUE(row.name->shownText().endsWith(QChar(0x2026))) << row.name->shownText().toStdString();
            EXPECT_EQ(row.name->text().size(), 80);
            // A wrapped name would need at least two line spacings: with a spacing of 15 pixels
            // the label has to stay below 30.
            EXPECT_LT(row.name->height(), 2 * row.name->fontMetrics().lineSpacing()) << "one line";
        }
        ASSERT_EQ(view->presetButtons.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(shownToolTip(*view->presetButtons[i]).toStdString(), vm->presets.get()[i].name);

        const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "views";
        std::filesystem::create_directories(folder);
        window->grab().save(
            QString::fromStdString((folder / ("popover-long-names-" + tag + ".png")).string()));
        shell->hidePopover();
    }
}

// The counterpart to the long names: with the default presets no title may be shortened, and when
// one preset is then renamed, its neighbours must keep their whole titles.
TEST_F(PopoverTest, BuiltInPresetNamesShowWholeAndOnlyWhatDoesNotFitIsShortened) {
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "views";
    std::filesystem::create_directories(folder);
    for (const auto language : {ZelkLanguage(ZelkLanguage::en), ZelkLanguage(ZelkLanguage::tr)}) {
        // The end of each round renames the second preset, so the defaults are put back before the
        // next language is measured.
        vm->presets = DisplayPreset::defaultPresets();
        vm->language = language;
        shell->showPopover(QPoint(availableArea().center().x(), availableArea().top() + 2));
        settle();
        auto* view = shell->popoverView();
        const std::string tag(language.rawValue());
        ASSERT_EQ(view->presetButtons.size(), 3u) << tag;
        for (auto* button : view->presetButtons) {
            // The tip carries the full name, so equality means that nothing was cut from the drawn
            // title.
            EXPECT_EQ(button->shownTitle(), shownToolTip(*button)) << tag;
            EXPECT_GE(button->width(), button->sizeHint().width()) << tag;
        }
        for (auto* button : {view->cinemaButton, view->identifyButton, view->wakeButton, view->openButton,
                             view->resetButton, view->quitButton})
            EXPECT_EQ(button->shownTitle(), button->text()) << tag;
        // A button showing only a symbol says what it does.
        for (auto* button : view->findChildren<QAbstractButton*>())
            if (button->text().isEmpty())
                EXPECT_FALSE(button->toolTip().isEmpty()) << tag;
        EXPECT_EQ(view->refreshButton->toolTip(), language == ZelkLanguage::tr
                                                      ? QStringLiteral("Ekranları Yenile")
                                                      : QStringLiteral("Refresh Displays"));
        shell->popoverWindow()->grab().save(
            QString::fromStdString((folder / ("popover-" + tag + ".png")).string()));

        // One long name beside two short ones: only the long one gives way, with "…".
        auto presets = vm->presets.get();
        // Markup in a name is shown as it is written, in the tip too.
        presets[1].name = longName("<b>Deep</b> Work", 90);
        vm->presets = presets;
        // The view takes up the new names here; the buttons are looked up again afterwards instead
        // of relying on pointers from before the change.
        settle();
        const auto& buttons = view->presetButtons;
        ASSERT_EQ(buttons.size(), 3u) << tag;
        EXPECT_EQ(buttons[0]->shownTitle(), QStringLiteral("Daylight Studio")) << tag;
        EXPECT_TRUE(buttons[1]->shownTitle().endsWith(QChar(0x2026)))
            << buttons[1]->shownTitle().toStdString();
        // All 90 characters must come back. Had the tags been taken as markup, their seven
        // characters would be missing from the text the tip shows.
        EXPECT_EQ(shownToolTip(*buttons[1]).size(), 90) << tag;
        EXPECT_EQ(buttons[2]->shownTitle(), QStringLiteral("Night Warmth")) << tag;
        // With a view 320 wide the limit is 306, so the long middle name cannot push the third
        // button into the right margin.
        EXPECT_LE(buttons[2]->geometry().right(), view->width() - 14) << tag;
        shell->hidePopover();
    }
}

// Opens the panel near three edges of the screen and checks that its first geometry is already the
// final one, then lets the last panel grow while it is open.
TEST_F(PopoverTest, TheFirstOpeningLiesOnTheScreenAndKeepsItsPlace) {
    useLongPresetNames();
    const QRect area = availableArea();
    struct Case {
        const char* what;
        QPoint at;
    } cases[] = {
        {"at the right edge", QPoint(area.right() - 4, area.top() + 2)},
        {"at the left edge", QPoint(area.left() + 3, area.top() + 2)},
        {"at the bottom, opening upwards", QPoint(area.right() - 40, area.bottom() - 1)},
    };
    // The bottom case has to stay last, because the checks after the loop use the shell it leaves
    // open. That panel is opened from area.bottom() - 1 and so must end at area.bottom() - 2.
    for (const auto& c : cases) {
        // A new shell for each case makes every opening a first one; the old shell and its
        // deferred deletions are finished before the next is built.
        shell.reset();
        settle();
        shell = std::make_unique<ZelkDisplayApp>(vm, ZelkDisplayApp::Options{false});
        shell->showPopover(c.at);
        QWidget* window = shell->popoverWindow();
        // Read before any posted event runs, so that a layout pass which moves or enlarges the
        // panel later shows up as a difference after settle().
        const QRect first = window->geometry();
        settle();
        EXPECT_EQ(window->geometry(), first) << c.what << ": the panel moved or grew after it was shown";
        EXPECT_EQ(first.width(), 320) << c.what;
        EXPECT_TRUE(area.contains(first)) << c.what << " at " << first.x() << "," << first.y() << " "
                                          << first.width() << "x" << first.height();
    }
    // The upward panel ends above the point it was opened from.
    EXPECT_EQ(shell->popoverWindow()->geometry().bottom(), area.bottom() - 2);

    // A display that arrives while the panel is open makes it taller; it stays on the screen.
    const int heightBefore = shell->popoverWindow()->height();
    // The panel still open here is the one at the bottom edge, so the added height has to go
    // upwards for it to stay within the area.
    connectSideMonitor();
    settle();
    EXPECT_GT(shell->popoverWindow()->height(), heightBefore);
    EXPECT_TRUE(area.contains(shell->popoverWindow()->geometry()));
}

// Where nothing blends a window with the desktop its clear corners would show black: the panel's
// window is cut to the panel's rounded outline, and the cut grows with the panel.
TEST_F(PopoverTest, WithoutCompositingThePanelsWindowIsCutToItsRoundedOutlineAsItGrows) {
    // Set before the panel opens, so that it is cut from its first showing; the destructor puts
    // the default back even when an assertion leaves the test early.
    zelk::test::WithoutCompositing noCompositor;
    // A reference to the shared flag, not a copy: the assignment at the end of the test changes
    // what the open window goes by.
    auto& composited = DisplayOverlayComposition::composited();
    shell->showPopover(QPoint(availableArea().center().x(), availableArea().top() + 2));
    settle();
    QWidget* window = shell->popoverWindow();
    zelk::test::expectCutToRoundedWindow(*window, "opened");

    const int heightBefore = window->height();
    connectSideMonitor();
    settle();
    // Without real growth the second outline check would only repeat the first, so the test stops
    // here if the height is unchanged.
    ASSERT_GT(window->height(), heightBefore);
    zelk::test::expectCutToRoundedWindow(*window, "grown");

    // Turned on while the window is open and checked without running events in between, so the cut
    // must be gone at once. An empty mask means the whole window is shown.
    composited = true;
    EXPECT_TRUE(window->mask().isEmpty());
}

} // namespace
