// The mouse wheel over a slider or a drop-down of a scrolling studio page scrolls the page unless
// that control has keyboard focus, so reading down the page never changes a setting. The wheel is
// turned as the window system delivers it (a spontaneous event: Qt then gives wheel focus first and
// passes a wheel the control leaves to its parents), on the real pages with the application style.
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayApp/Views/DisplayCardView.hpp"
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkDisplayApp/Views/TopologyAutoProfileCardView.hpp"
#include "ZelkKit/Design/ZelkGlassStyle.hpp"

namespace {

// Three notches down over the middle of `target`.
void turnWheelDown(QWidget* target) {
    const QPointF local = QRectF(target->rect()).center();
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -3 * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // Sent through notify(): sendEvent() would mark it synthesized again.
    qApp->notify(target, &wheel);
}

QScrollBar* pageScrollBar(QWidget* control) {
    for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(parent))
            return scroll->verticalScrollBar();
    return nullptr;
}

class StudioWheelTest : public zelk::test::StudioViewModelTest {
protected:
    static void SetUpTestSuite() { QApplication::setStyle(new ZelkGlassStyle); }
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
    }
};

struct WheelCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>(std::shared_ptr<DisplayStudioViewModel>)> makePage;
    std::function<QWidget*(QWidget& page)> control;
    std::function<int(QWidget* control)> value;
};

int sliderValue(QWidget* control) {
    return static_cast<QSlider*>(control)->value();
}
int comboIndex(QWidget* control) {
    return static_cast<QComboBox*>(control)->currentIndex();
}

} // namespace

TEST_F(StudioWheelTest, TheWheelScrollsThePageUnlessTheControlHasFocus) {
    const WheelCase cases[] = {
        {"brightness slider of a display card",
         [](auto vm) { return std::make_unique<MonitorsWorkspaceView>(vm, studio::accent()); },
         [](QWidget& page) -> QWidget* {
             return static_cast<MonitorsWorkspaceView&>(page).cards().at(0)->brightnessRow.slider;
         },
         sliderValue},
        {"preset drop-down of the topology card",
         [](auto vm) { return std::make_unique<DisplayTopologyAndAppRulesView>(vm, studio::accent()); },
         [](QWidget& page) -> QWidget* {
             return static_cast<DisplayTopologyAndAppRulesView&>(page).autoProfileCard->presetPicker;
         },
         comboIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = c.makePage(vm);
        page->resize(1180, 360); // shorter than the page's content: it scrolls
        page->show();
        QApplication::setActiveWindow(page.get());
        QWidget* control = c.control(*page);
        QScrollBar* bar = pageScrollBar(control);
        ASSERT_NE(bar, nullptr);
        ASSERT_GT(bar->maximum(), 0);
        const int before = c.value(control);

        // Without focus: the page scrolls, the value stays, and the wheel gave no focus.
        bar->setValue(0);
        ASSERT_FALSE(control->hasFocus());
        turnWheelDown(control);
        EXPECT_EQ(c.value(control), before);
        EXPECT_GT(bar->value(), 0) << "the page did not scroll";
        EXPECT_FALSE(control->hasFocus());

        // With focus (a click or Tab put it there): the control takes the wheel, the page stays.
        bar->setValue(0);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        turnWheelDown(control);
        EXPECT_NE(c.value(control), before);
        EXPECT_EQ(bar->value(), 0);
    }
}
