// The studio window laid out at its minimum and default sizes, in English and Turkish, on a desk
// whose displays, presets and applications carry very long names: every visible control stays
// inside the window horizontally (the tabs scroll vertically), and long names end in "…" instead
// of widening the layout. Renders at the minimum size are saved for a look.
#include <filesystem>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Platform/Sim/SimSession.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "Support/ui/WidgetTestHelpers.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayCardView.hpp"
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkDisplayApp/Views/TopologyAutoProfileCardView.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Design/ZelkUnifiedTitlebar.hpp"

namespace {

using zelk::test::longName;
using zelk::test::settle;
using zelk::test::shownToolTip;

std::string languageName(ZelkLanguage language) {
    return language == ZelkLanguage::tr ? "tr" : "en";
}

// The rectangle a widget must stay inside: the viewport of the scroll area it lies in, else the
// window.
QWidget* frameOf(QWidget* widget, QWidget* window) {
    // Climbs from the widget's parent and stops at the first viewport, so in nested scroll areas
    // the innermost one counts. Comparing with viewport() matters: a scroll bar or other part of
    // the area is not scrolled content and is measured against the next frame out. The result is
    // an ancestor of the widget, as mapTo() in misfits() requires.
    for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
            area && area->viewport() == up)
            return up;
    return window;
}

// Every visible widget that sticks out of its frame sideways, or a label whose text is cut
// without an ellipsis, as "what: why" lines.
std::vector<std::string> misfits(QWidget& window) {
    std::vector<std::string> out;
    for (auto* widget : window.findChildren<QWidget*>()) {
        // Hidden pages and widgets without width have nothing to stick out. A child that is a
        // window of its own, such as a pop-up list, is placed in screen coordinates and is not
        // part of this layout.
        if (!widget->isVisibleTo(&window) || widget->width() <= 0 || widget->isWindow())
            continue;
        QWidget* frame = frameOf(widget, &window);
        const QPoint left = widget->mapTo(frame, QPoint(0, 0));
        // Read as a property so that labels and buttons answer alike; a widget without a text
        // gives an empty string.
        const QString text = widget->property("text").toString();
        const std::string what =
            std::string(widget->metaObject()->className()) + " \"" + text.left(40).toStdString() + "\"";
        // Both edges are in the frame's coordinates. A widget at x 600 with width 500 ends at 1100
        // and is reported in a frame of 1020, while one that ends exactly at 1020 fits.
        if (left.x() < 0 || left.x() + widget->width() > frame->width())
            out.push_back(what + ": x " + std::to_string(left.x()) + " + " + std::to_string(widget->width()) +
                          " outside " + std::to_string(frame->width()));
        auto* label = qobject_cast<QLabel*>(widget);
        // Wrapping labels may be narrower than their hint and elided ones are cut on purpose, so
        // neither counts. One pixel is forgiven: a hint of 101 in a width of 100 passes, 102 is
        // reported.
        if (label && !label->wordWrap() && !dynamic_cast<StudioElidedLabel*>(label) && !text.isEmpty() &&
            label->sizeHint().width() > label->width() + 1)
            out.push_back(what + ": cut to " + std::to_string(label->width()) + " of " +
                          std::to_string(label->sizeHint().width()));
    }
    return out;
}

// The studio as the application frames it: the root view filling a window with a unified title
// bar.
std::unique_ptr<QWidget> makeStudioWindow(const std::shared_ptr<DisplayStudioViewModel>& vm,
                                          MainDisplayStudioView*& view) {
    // The window owns the view through Qt's parent link, so the pointer handed back in view is
    // good only while the returned window lives.
    auto window = std::make_unique<QWidget>();
    window->setMinimumSize(1020, 660);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new MainDisplayStudioView(vm, studio::accent(), window.get());
    layout->addWidget(view);
    zelkUnifiedTitlebarWindow(window.get(), ZelkUnifiedTitlebarMode::unifiedHeader, 16, 14);
    return window;
}

class StudioLayoutTest : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        // The order matters: the base fixture comes first, the desk and the login state are put in
        // place before the view model starts, and the presets are renamed afterwards because they
        // come from the running view model.
        StudioViewModelTest::SetUp();
        auto scenario = platform::sim::SimScenario::builtInDefault();
        for (auto& display : scenario.displays)
            display.name = longName("Display " + std::to_string(display.id), 80);
        installDesk(scenario);
        // The settings page with its longest state: an autostart entry that cannot start.
        dynamic_cast<platform::sim::SimLoginItems&>(*platform::services().loginItems)
            .setStatus(platform::LoginItemStatus::notFound);
        startViewModel();
        // This is a copy, so the new names change nothing in the view model until the list is
        // assigned back.
        auto presets = vm->presets.get();
        for (std::size_t i = 0; i < presets.size(); ++i)
            presets[i].name = longName("Preset " + std::to_string(i), 120);
        vm->presets = presets;
        // The profile card's picker then has a current preset, whose name is 120 characters long.
        // The id is untouched by the renaming, so it still finds the preset.
        vm->bindCurrentTopology(presets.front().id);
        vm->addAppRule(longName("Application", 100), longName("com.example.bundle", 100), true, true);
        executor->runPending();
    }

    std::unique_ptr<QWidget> makeWindow(MainDisplayStudioView*& view) { return makeStudioWindow(vm, view); }
};

// Looped over by the tests that visit the tabs; a new tab has to be added here to be checked.
constexpr DisplayStudioTab kTabs[] = {DisplayStudioTab::monitors, DisplayStudioTab::topology,
                                      DisplayStudioTab::modes, DisplayStudioTab::presets,
                                      DisplayStudioTab::settings};

} // namespace

// Walks 2 sizes, 2 languages and 5 tabs, 20 states of one window, so leftovers from an earlier
// state would show as well. The 10 states at the minimum size are also saved as pictures.
TEST_F(StudioLayoutTest, EveryControlStaysInsideTheWindowAtTheMinimumAndDefaultSizes) {
    MainDisplayStudioView* view = nullptr;
    auto window = makeWindow(view);
    window->show();
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "layout";
    std::filesystem::create_directories(folder);
    for (const QSize size : {QSize(1020, 660), QSize(1180, 760)})
        for (const auto language : {ZelkLanguage::en, ZelkLanguage::tr})
            for (const auto tab : kTabs) {
                vm->language = language;
                vm->selectedTab = tab;
                window->resize(size);
                // The three changes above reach the layout through events; geometry read before
                // this call could be that of the previous state.
                settle();
                const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                                          " " + languageName(language) + " tab " + std::string(toRaw(tab));
                // A layout that needs more room than asked could keep the window larger, and then
                // the checks below would pass at the wrong size.
                ASSERT_EQ(window->size(), size) << where;
                for (const auto& misfit : misfits(*window))
                    ADD_FAILURE() << where << ": " << misfit;
                // misfits() looks for cut text in labels alone, so a squeezed tab caption is
                // caught here by comparing the button with its hint.
                for (const auto& [key, button] : view->tabButtons)
                    EXPECT_GE(button->width(), button->sizeHint().width())
                        << where << " caption of tab " << toRaw(key);
                if (size.width() == 1020)
                    zelk::test::renderWidget(*window).save(
                        QString::fromStdString((folder / ("studio-" + languageName(language) + "-" +
                                                          std::string(toRaw(tab)) + ".png"))
                                                   .string()),
                        "PNG");
            }
}

TEST_F(StudioLayoutTest, CardsTakeAsManyColumnsAsTheirContentAllowsAndLongNamesEndInAnEllipsis) {
    MainDisplayStudioView* view = nullptr;
    auto window = makeWindow(view);
    window->show();
    window->resize(1020, 660);
    settle();
    auto* workspace = view->monitorsWorkspace();
    ASSERT_NE(workspace, nullptr);
    // Two columns of at least 440 fit beside each other at the minimum width.
    EXPECT_EQ(workspace->cardColumns(), 2);
    // text() keeps the full name of 80 characters from SetUp(), while shownText() is what was
    // fitted into the label, so the name is shortened in the display and not in the data.
    for (auto* card : view->cards()) {
        auto* name = dynamic_cast<StudioElidedLabel*>(card->nameLabel);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().size(), 80);
        EXPECT_TRUE(name->isElided());
        EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("…"))) << name->shownText().toStdString();
    }
    // The master card keeps its switch and percentage in view.
    for (QWidget* part :
         {static_cast<QWidget*>(workspace->linkSwitch), static_cast<QWidget*>(workspace->masterPercent)}) {
        const QPoint at = part->mapTo(window.get(), QPoint(0, 0));
        EXPECT_LE(at.x() + part->width(), window->width());
        EXPECT_GE(part->width(), part->sizeHint().width());
    }
    window->resize(1900, 900);
    settle();
    EXPECT_EQ(workspace->cardColumns(), 3);
}

TEST_F(StudioLayoutTest, TheProfileCardsPresetPickerEndsALongPresetInAnEllipsis) {
    MainDisplayStudioView* view = nullptr;
    auto window = makeWindow(view);
    window->show();
    window->resize(1020, 660);
    vm->selectedTab = DisplayStudioTab::topology;
    settle();
    const auto pickers = window->findChildren<StudioElidedComboBox*>();
    ASSERT_EQ(pickers.size(), 1u);
    auto* picker = pickers.front();
    ASSERT_EQ(picker->currentText().size(), 120);
    // grab() paints at once without waiting for the event loop, and its picture is dropped. The
    // tool tip is read after it, from a picker that has been painted at its final width.
    picker->grab(); // paints the closed face
    // Cut to the picker's width, so the whole name is its tool tip.
    EXPECT_EQ(shownToolTip(*picker), picker->currentText());
}

TEST_F(StudioLayoutTest, ALongToastLiesInsideTheWindowOnTwoLinesEndingInAnEllipsis) {
    MainDisplayStudioView* view = nullptr;
    auto window = makeWindow(view);
    window->show();
    window->resize(1020, 660);
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "layout";
    std::filesystem::create_directories(folder);
    for (const auto language : {ZelkLanguage::en, ZelkLanguage::tr}) {
        vm->language = language;
        // Adding the rule raises a toast, and a name of 300 characters cannot fit on its two
        // lines. The language is set first because the message is written when the rule is added.
        vm->addAppRule(longName("Colour Grading Suite", 300), "grading", true, false);
        settle();
        ZelkToastBanner* toast = view->toast();
        ASSERT_NE(toast, nullptr);
        // It slides in from the bottom edge: wait until it rests 22 above it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // QRect::bottom() is top + height - 1, hence the extra 1: in a view 600 high the toast
        // rests with its bottom at 577. The deadline ends the wait if it does not get there, and
        // the checks below then see it where it is.
        while (toast->geometry().bottom() != view->height() - 22 - 1 &&
               std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const std::string where = languageName(language);
        const QRect frame(toast->mapTo(window.get(), QPoint(0, 0)), toast->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(frame)) << where;
        EXPECT_GE(frame.left(), ZelkToastBanner::kSideMargin) << where;
        EXPECT_LE(frame.right(), window->width() - ZelkToastBanner::kSideMargin) << where;
        const QStringList lines = toast->messageLabel()->text().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), 2) << where;
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        EXPECT_EQ(shownToolTip(*toast).toStdString(), *vm->toastMessage.get()) << where;
        zelk::test::renderWidget(*window).save(
            QString::fromStdString((folder / ("studio-long-toast-" + where + ".png")).string()), "PNG");
    }
}

// The simulated desk (four displays) in a window maximised on a 1920 × 1080 screen, then with two
// of them gone: the cards are no narrower than at the default size, so names with room beside them
// show whole.
class MaximisedStudioTest : public zelk::test::StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        // The desk keeps its built-in names here, because the test asks that names of ordinary
        // length show whole; StudioLayoutTest gives its displays 80 characters.
        installDesk(platform::sim::SimScenario::builtInDefault());
        startViewModel();
    }
};

TEST_F(MaximisedStudioTest, CardsAreNoNarrowerThanAtTheDefaultSizeAndShowNamesThatFit) {
    MainDisplayStudioView* view = nullptr;
    auto window = makeStudioWindow(vm, view);
    window->show();
    const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "layout";
    std::filesystem::create_directories(folder);
    for (const std::size_t displays : {4u, 2u}) {
        // Displays are only taken away here, which is why 4 comes before 2. The count is asked
        // anew before each step: at 4 nothing is disconnected, at 2 the last one goes twice.
        while (desk->displayIDs().size() > displays)
            desk->disconnect(desk->displayIDs().back());
        // Advancing the executor's clock runs what the disconnection has scheduled, without a real
        // second going by.
        executor->advance(std::chrono::seconds(1));
        // Zero means not measured yet. It starts afresh for each number of displays, and the 1180
        // pass fills it, so that pass compares with itself and the 1920 pass with it.
        int narrowestAtDefault = 0;
        for (const QSize size : {QSize(1180, 760), QSize(1920, 1050)}) {
            window->resize(size);
            settle();
            const auto cards = view->cards();
            ASSERT_EQ(cards.size(), displays);
            const std::string where =
                std::to_string(displays) + " displays at " + std::to_string(size.width());
            int narrowest = cards.front()->width();
            for (auto* card : cards)
                narrowest = std::min(narrowest, card->width());
            if (narrowestAtDefault == 0)
                narrowestAtDefault = narrowest;
            EXPECT_GE(narrowest, narrowestAtDefault) << where;
            for (auto* card : cards) {
                for (auto* label : {card->nameLabel, card->modeLabel}) {
                    auto* elided = dynamic_cast<StudioElidedLabel*>(label);
                    ASSERT_NE(elided, nullptr);
                    EXPECT_FALSE(elided->isElided()) << where << ": " << elided->shownText().toStdString();
                }
            }
            zelk::test::renderWidget(*window).save(
                QString::fromStdString((folder / ("studio-" + std::to_string(displays) + "-displays-" +
                                                  std::to_string(size.width()) + ".png"))
                                           .string()),
                "PNG");
        }
    }
}

TEST_F(StudioLayoutTest, ButtonsWithoutACaptionHaveAToolTipAndTheAppRuleFieldNamesWhatARuleMatches) {
    vm->addCustomPreset("Evening");
    executor->runPending();
    MainDisplayStudioView* view = nullptr;
    auto window = makeWindow(view);
    window->show();
    window->resize(1180, 760);
    // Counted so that the test cannot pass by finding no such button at all.
    int captionless = 0;
    for (const auto language : {ZelkLanguage::en, ZelkLanguage::tr})
        for (const auto tab : kTabs) {
            vm->language = language;
            vm->selectedTab = tab;
            settle();
            const std::string where = languageName(language) + " tab " + std::string(toRaw(tab));
            EXPECT_TRUE(view->identifyButton->text().isEmpty());
            // The tip is compared up to the opening bracket, so the header's button has to name a
            // key here, but which one is left to the hot key tests.
            EXPECT_TRUE(view->identifyButton->toolTip().startsWith(
                language == ZelkLanguage::en ? QStringLiteral("Identify Displays (")
                                             : QStringLiteral("Ekranları Tanımla (")))
                << where << ": the header's identify button";
            // The content is fetched again for each tab, since selecting a tab changes what
            // tabContent() returns.
            for (auto* button : view->tabContent()->findChildren<QAbstractButton*>()) {
                if (!button->isVisibleTo(window.get()) || !button->text().isEmpty())
                    continue;
                ++captionless;
                EXPECT_FALSE(button->toolTip().isEmpty())
                    << where << ": " << button->metaObject()->className() << " "
                    << button->property(ZelkSymbols::kNameProperty).toString().toStdString();
            }
        }
    // The cards' picture-in-picture, curtain and mute buttons, the trash buttons of a preset, a
    // profile and a rule, and a profile's switch, in two languages.
    EXPECT_GE(captionless, 2 * 12);
    vm->selectedTab = DisplayStudioTab::topology;
    for (const auto& [language, placeholder] :
         {std::pair{ZelkLanguage::en, "App ID"}, std::pair{ZelkLanguage::tr, "Uygulama Kimliği"}}) {
        vm->language = language;
        settle();
        auto* tab = dynamic_cast<DisplayTopologyAndAppRulesView*>(view->tabContent());
        ASSERT_NE(tab, nullptr);
        auto* card = tab->appRulesCard;
        EXPECT_EQ(card->bundleField->placeholderText(), QString::fromUtf8(placeholder));
        EXPECT_TRUE(card->bundleField->toolTip().contains(QStringLiteral("WM_CLASS")));
        EXPECT_TRUE(card->bundleField->toolTip().contains(QStringLiteral(".desktop")));
    }
}

TEST_F(StudioLayoutTest, TheProfileCardsPresetPickerAndItsListStayInsideTheCard) {
    auto presets = vm->presets.get();
    // Replaces the 120-character name from SetUp(), so item 0 of the picker has 80 characters.
    presets.front().name = longName("Preset", 80);
    vm->presets = presets;
    MainDisplayStudioView* view = nullptr;
    auto window = makeWindow(view);
    window->show();
    vm->selectedTab = DisplayStudioTab::topology;
    for (const QSize size : {QSize(1020, 660), QSize(1920, 1050)}) {
        window->resize(size);
        settle();
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        TopologyAutoProfileCardView* cardView = nullptr;
        for (auto* widget : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<TopologyAutoProfileCardView*>(widget))
                cardView = found;
        ASSERT_NE(cardView, nullptr);
        auto* picker = dynamic_cast<StudioElidedComboBox*>(cardView->presetPicker);
        ASSERT_NE(picker, nullptr);
        ASSERT_EQ(picker->itemText(0).size(), 80);
        // The card: the card view's child that holds the picker.
        QWidget* card = picker;
        // The climb ends because the card view is an ancestor of the picker; from a widget outside
        // it the loop would run off the top of the tree.
        while (card->parentWidget() != cardView)
            card = card->parentWidget();
        // Screen coordinates, because the open list is a window of its own and shares no parent
        // coordinates with the card.
        const QRect cardRect(card->mapToGlobal(QPoint(0, 0)), card->size());
        // Sideways only: the list may drop below the card's lower edge.
        const auto inside = [&](const QRect& rect) {
            return rect.left() >= cardRect.left() && rect.right() <= cardRect.right();
        };
        EXPECT_TRUE(inside(QRect(picker->mapToGlobal(QPoint(0, 0)), picker->size()))) << where;
        picker->showPopup();
        settle();
        QWidget* popup = picker->view()->window();
        ASSERT_TRUE(popup->isVisible()) << where;
        EXPECT_TRUE(inside(popup->geometry()))
            << where << ": list at " << popup->x() << " + " << popup->width() << ", card at " << cardRect.x()
            << " + " << cardRect.width();
        EXPECT_GE(popup->width(), picker->width()) << where;
        EXPECT_EQ(shownToolTip(picker->itemData(0, Qt::ToolTipRole).toString()), picker->itemText(0)) << where;
        if (size.width() == 1020) {
            const auto folder = std::filesystem::path(ZELK_TEST_OUTPUT_DIR) / "layout";
            std::filesystem::create_directories(folder);
            popup->grab().save(QString::fromStdString((folder / "topology-preset-list.png").string()), "PNG");
        }
        // Closed before the next resize, so the list is opened and measured afresh at the second
        // size.
        picker->hidePopup();
    }
}
