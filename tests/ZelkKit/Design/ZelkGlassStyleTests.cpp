// The application style keeps menus and drop-down lists in the dark glass colours: context menus,
// the menus of buttons and the tray, combo boxes and their lists, as Qt's own style draws them;
// tool tips and Qt's file dialog too, and symbol buttons keep their symbol under the pointer.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/ZelkGlassStyle.hpp"
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"
#include "ZelkKit/Design/ZelkQtLanguage.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace {

using zelk::test::pixelAt;

// HSL lightness is the mean of the strongest and the weakest channel, from 0 to 1, and ignores
// alpha. The navy (13, 28, 56) used further down gives (56 + 13) / 2 / 255, about 0.14, and counts
// as dark.
bool dark(const QColor& color) {
    return color.lightnessF() < 0.25;
}
// The two limits leave a gap on purpose of the checks: a mid grey, at about 0.5, is neither dark
// nor light and so fails whichever of the two is asked for.
bool light(const QColor& color) {
    return color.lightnessF() > 0.8;
}

// The style belongs to the whole application, not to one widget, so it is set once for the suite
// and before any test makes a widget.
class GlassStyleTest : public testing::Test {
protected:
    // QApplication takes ownership of the style, so nothing here deletes it. It stays installed
    // after the last test.
    static void SetUpTestSuite() { QApplication::setStyle(new ZelkGlassStyle); }
};

// Dark ground, light text, for the roles a list or a menu is drawn with.
void expectGlassColours(const QPalette& palette, const std::string& what) {
    // A colour asked for by role alone comes from the palette's current group, which a widget sets
    // to active, inactive or disabled by its state. Pass the palette of an enabled widget, or
    // dimmed text is measured. The checks don't stop at the first failure, so one run names each
    // wrong role.
    EXPECT_TRUE(dark(palette.color(QPalette::Window))) << what;
    EXPECT_TRUE(dark(palette.color(QPalette::Base))) << what;
    EXPECT_TRUE(dark(palette.color(QPalette::Button))) << what;
    EXPECT_TRUE(light(palette.color(QPalette::WindowText))) << what;
    EXPECT_TRUE(light(palette.color(QPalette::Text))) << what;
    EXPECT_TRUE(light(palette.color(QPalette::ButtonText))) << what;
    EXPECT_TRUE(light(palette.color(QPalette::HighlightedText))) << what;
    // The highlight has a looser limit than the grounds: it may stand out from them, but has to
    // stay under half lightness for the light highlighted text to be readable on it.
    EXPECT_LT(palette.color(QPalette::Highlight).lightnessF(), 0.5) << what;
}

} // namespace

TEST_F(GlassStyleTest, MenusAndDropDownListsAreDark) {
    QMenu menu;
    menu.addAction(QStringLiteral("Open Studio"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"))->setEnabled(false);
    // Qt polishes a widget when it is first shown, and that is when a style can change its
    // palette. This menu is not shown, so polishing is asked for before the palette is read.
    menu.ensurePolished();
    expectGlassColours(menu.palette(), "menu");
    // The disabled group is named explicitly because the menu itself is enabled, though its Quit
    // entry is not. Dimmer text is what sets such an entry apart.
    EXPECT_LT(menu.palette().color(QPalette::Disabled, QPalette::Text).lightnessF(),
              menu.palette().color(QPalette::Text).lightnessF());
    // Drawn by the platform's style, the menu's ground is dark too.
    const QImage shown = menu.grab().toImage();
    zelk::test::saveRender(shown, "glass-menu");
    // The palette alone doesn't prove what is painted, so a pixel is read too: half way across and
    // close to the bottom edge, below the text of the last entry.
    EXPECT_TRUE(dark(pixelAt(shown, shown.width() / 2, shown.height() - 3)));

    // The menu bar a window without a tray shows.
    QMenuBar bar;
    bar.addMenu(QStringLiteral("ZelkDisplay"));
    bar.ensurePolished();
    expectGlassColours(bar.palette(), "menu bar");

    // A text field's own context menu.
    QLineEdit field;
    // The caller owns this menu. Declared after the field, it is also destroyed before it.
    std::unique_ptr<QMenu> context(field.createStandardContextMenu());
    context->ensurePolished();
    expectGlassColours(context->palette(), "context menu");

    // A combo box, closed and open.
    QComboBox combo;
    combo.addItems({QStringLiteral("Daylight Studio"), QStringLiteral("Deep Work")});
    combo.show();
    expectGlassColours(combo.palette(), "combo box");
    combo.showPopup();
    // The open list sits in a popup window of its own, reached through the view. Both that window
    // and the view inside it are checked, since each has its own palette.
    QWidget* list = combo.view()->window();
    // If the view's window were the combo box itself, the checks below would only repeat those of
    // the closed box, so the test stops here.
    ASSERT_NE(list, &combo);
    expectGlassColours(list->palette(), "combo list");
    expectGlassColours(combo.view()->palette(), "combo list view");
    const QImage open = list->grab().toImage();
    zelk::test::saveRender(open, "glass-combo-list");
    // Read near the right edge, because the entries' short texts start at the left.
    EXPECT_TRUE(dark(pixelAt(open, open.width() - 4, open.height() / 2)));
    combo.hidePopup();
}

TEST_F(GlassStyleTest, TheLanguagePickersListIsDarkAndOwnColoursStay) {
    ZelkLanguagePicker picker(std::nullopt, ZelkLanguage::en, false, {});
    picker.show();
    picker.comboBox()->showPopup();
    expectGlassColours(picker.comboBox()->view()->palette(), "language list");
    picker.comboBox()->hidePopup();

    // A colour a widget sets itself is kept.
    QComboBox tinted;
    // A palette remembers which roles were set on it. Only the button text is set here, so that
    // role has to survive polishing while the other roles are still open to the style.
    QPalette own = tinted.palette();
    own.setColor(QPalette::ButtonText, Qt::yellow);
    tinted.setPalette(own);
    tinted.show();
    EXPECT_EQ(tinted.palette().color(QPalette::ButtonText), QColor(Qt::yellow));
    // Keeping one colour of its own must not cost the widget the rest of the glass colours.
    EXPECT_TRUE(dark(tinted.palette().color(QPalette::Button)));
}

TEST_F(GlassStyleTest, ToolTipsAreDark) {
    QWidget owner;
    owner.setToolTip(QStringLiteral("Refresh Displays"));
    owner.resize(80, 40);
    owner.show();
    QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), owner.toolTip(), &owner);
    // Qt shows tool tips in a private label class with no public way to reach it, so it is looked
    // up by class name among the top-level windows. A hidden tip can linger there, hence the
    // visibility check.
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    ASSERT_NE(tip, nullptr);
    // Tool tips have their own pair of palette roles, which expectGlassColours doesn't cover.
    EXPECT_TRUE(dark(tip->palette().color(QPalette::ToolTipBase)));
    EXPECT_TRUE(light(tip->palette().color(QPalette::ToolTipText)));
    const QImage shown = tip->grab().toImage();
    zelk::test::saveRender(shown, "glass-tool-tip");
    EXPECT_TRUE(dark(pixelAt(shown, 2, shown.height() / 2)));
    QToolTip::hideText();
}

TEST_F(GlassStyleTest, TheFileDialogIsDarkThroughout) {
    QFileDialog dialog;
    // A native dialog is drawn by the system and has no Qt widgets inside to find or measure. The
    // option has to be set before the dialog is shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.resize(640, 420);
    dialog.show();
    expectGlassColours(dialog.palette(), "file dialog");
    // Its parts made by Qt: the name field, the file list, the buttons.
    ASSERT_NE(dialog.findChild<QLineEdit*>(), nullptr);
    expectGlassColours(dialog.findChild<QLineEdit*>()->palette(), "name field");
    ASSERT_NE(dialog.findChild<QTreeView*>(), nullptr);
    expectGlassColours(dialog.findChild<QTreeView*>()->palette(), "file list");
    // The last enabled button is taken, whichever it is. A disabled one would report its disabled
    // group, where dimmed text could fail the light check.
    QPushButton* cancel = nullptr;
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->isEnabled())
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    expectGlassColours(cancel->palette(), "button");
    const QImage shown = dialog.grab().toImage();
    zelk::test::saveRender(shown, "glass-file-dialog");
    EXPECT_TRUE(dark(pixelAt(shown, 4, shown.height() / 2)));
}

// Saving over a file that is there: the question Qt's file dialog asks is dark like the dialog.
TEST_F(GlassStyleTest, TheFileDialogsReplaceQuestionIsDarkToo) {
    const auto folder = zelk::test::makeTempFolder("replace-question");
    // The question only comes up when the chosen name exists already, so the file is written
    // first.
    ASSERT_TRUE(zelk::files::writeAtomically(folder / "zelkdisplay.log", "kept\n"));
    for (const auto language : {ZelkLanguage::en, ZelkLanguage::tr}) {
        SCOPED_TRACE(language == ZelkLanguage::en ? "English" : "Turkish");
        // Set before the dialog is built, so that the texts Qt looks up while building it are in
        // this language.
        zelkApplyQtLanguage(language);
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDirectory(QString::fromStdString(folder.string()));
        dialog.selectFile(QStringLiteral("zelkdisplay.log"));
        dialog.resize(640, 420);
        dialog.show();
        // The question runs its own event loop and is gone once answered: looked at from there.
        bool asked = false;
        // The accept call below doesn't return while the question is open, so the checks run from
        // a timer that fires inside the question's event loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer ticks every 10 ms: ticks before the question is visible do nothing, and
            // asked keeps a later tick from checking it twice.
            if (!question || !question->isVisible() || asked)
                return;
            asked = true;
            const QImage shown = question->grab().toImage();
            zelk::test::saveRender(shown, language == ZelkLanguage::en ? "glass-file-dialog-replace-en"
                                                                       : "glass-file-dialog-replace-tr");
            expectGlassColours(question->palette(), "question");
            // Each label is asked for the role it really paints its text with, which need not be
            // the same for all of them.
            for (auto* label : question->findChildren<QLabel*>())
                EXPECT_TRUE(light(label->palette().color(label->foregroundRole())))
                    << label->text().toStdString();
            for (auto* button : question->findChildren<QPushButton*>()) {
                expectGlassColours(button->palette(), "question's button");
                EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
            }
            EXPECT_TRUE(dark(pixelAt(shown, 4, shown.height() / 2)));
            EXPECT_TRUE(dark(pixelAt(shown, shown.width() - 4, 4)));
            // Its symbol is drawn in the glass colours (the warning tint), not a stock picture.
            const QImage symbol = question->iconPixmap().toImage();
            int painted = 0, tinted = 0;
            const QColor warning = ZelkGlassTokens::warning.toQColor();
            for (int y = 0; y < symbol.height(); ++y)
                for (int x = 0; x < symbol.width(); ++x) {
                    const QColor pixel = symbol.pixelColor(x, y);
                    // Pixels at the soft edges are left out: at low alpha the stored colour is too
                    // coarse to compare.
                    if (pixel.alpha() < 200)
                        continue;
                    ++painted;
                    if (std::abs(pixel.hslHue() - warning.hslHue()) < 8 &&
                        std::abs(pixel.red() - warning.red()) < 24)
                        ++tinted;
                }
            EXPECT_GT(painted, 0);
            // Whole-number arithmetic: of 205 painted pixels, 205 * 9 / 10 gives 184, so at least
            // 185 must have the tint. The rest may be a detail in another colour.
            EXPECT_GT(tinted, painted * 9 / 10);
            // Answering no ends the question's event loop and lets accept return. Without it the
            // test would hang.
            question->reject();
        });
        poll.start(10);
        // QFileDialog makes accept protected, while QDialog has it public. The call is virtual, so
        // the file dialog's own version still runs.
        static_cast<QDialog&>(dialog).accept(); // the Save button
        poll.stop();
        // The checks above sit in a timer callback, so without this line a question that never
        // came up would pass unnoticed.
        EXPECT_TRUE(asked);
    }
    // The language applies to the whole application, so later tests get English back.
    zelkApplyQtLanguage(ZelkLanguage::en);
}

TEST_F(GlassStyleTest, ASymbolButtonUnderThePointerKeepsItsSymbolOnAFaintTint) {
    QWidget ground;
    QPalette navy = ground.palette();
    navy.setColor(QPalette::Window, QColor(13, 28, 56));
    ground.setPalette(navy);
    ground.setAutoFillBackground(true);
    ground.resize(60, 40);
    auto* button = new QToolButton(&ground);
    // An auto-raise button draws its panel only when it is hovered or pressed, which is the case
    // under test.
    button->setAutoRaise(true);
    button->setIcon(QIcon(ZelkSymbols::pixmap("arrow.clockwise", Qt::white, 14)));
    button->setGeometry(10, 5, 30, 30);
    ground.show();
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "under the pointer");
        // No real pointer moves in the test, so the attribute Qt keeps for hovering is set by
        // hand.
        button->setAttribute(Qt::WA_UnderMouse, true);
        button->setDown(pressed);
        const QImage shown = ground.grab().toImage();
        zelk::test::saveRender(shown, pressed ? "glass-tool-button-pressed" : "glass-tool-button-hover");
        // Beside the symbol, inside the button: a tint on the navy, not a light panel.
        const QColor beside = pixelAt(shown, 13, 20);
        // The button starts at x = 10 and spans y from 5 to 34, so (13, 20) is just inside its
        // left edge at mid height. The lightness there must lie between the bare navy's, about
        // 0.14, and 0.4.
        EXPECT_LT(beside.lightnessF(), 0.4) << beside.name().toStdString();
        EXPECT_GT(beside.lightnessF(), QColor(13, 28, 56).lightnessF()) << "no tint under the pointer";
        button->setDown(false);
    }
}
