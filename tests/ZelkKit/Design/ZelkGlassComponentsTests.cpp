/*
 * Checks the design components at two levels: the plain calculations behind them, and the widgets
 * that use them. Flow layout, button styles and fonts are compared with exact numbers. Buttons,
 * symbols and the brand mark are also rendered into images, where single pixels are sampled for
 * colour and opacity. Text tests measure with the same font metrics as the widget, so they hold
 * for whichever font is installed. Most tests stand alone, but the brand mark test changes the
 * shared bundle service and has to restore it at its end.
 */
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QToolTip>
#include <gtest/gtest.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "Support/ui/WidgetTestHelpers.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace {

using zelk::test::colorNear;
using zelk::test::pixelAt;
using zelk::test::shownToolTip;

// The events go straight to the widget, so Qt does not look up what lies under the point. The
// widget itself has to decide whether the point belongs to it, which is what a click on a rounded
// corner tests.
void click(QWidget& widget, QPoint at) {
    const QPointF local(at);
    const QPointF global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// --- Flow layout -----------------------------------------------------------------------------

std::vector<QSizeF> sizes(std::initializer_list<std::pair<double, double>> list) {
    std::vector<QSizeF> result;
    for (auto [w, h] : list)
        result.emplace_back(w, h);
    return result;
}

// Children are measured with a spacing of 10 between neighbours and 6 between lines. An open
// proposal gives the natural width, 40 + 30 + 50 + 2 * 10 = 140. A finite one is returned as the
// width even if the children need less or more: the child of 150 in a proposal of 100 still
// reports 100.
TEST(FlowLayout, Measuring) {
    const struct {
        const char* name;
        std::optional<double> proposal;
        std::vector<QSizeF> children;
        QSizeF expected;
    } cases[] = {
        {"empty, open", std::nullopt, {}, {0, 0}},
        {"empty, finite", 200.0, {}, {200, 0}},
        {"open: one line, no trailing spacing",
         std::nullopt,
         sizes({{40, 10}, {30, 20}, {50, 15}}),
         {140, 20}},
        {"three of 40 fill 140 exactly", 140.0, sizes({{40, 10}, {40, 10}, {40, 10}}), {140, 10}},
        {"139.8 wraps the third", 139.8, sizes({{40, 10}, {40, 10}, {40, 10}}), {139.8, 10 + 6 + 10}},
        {"over-wide first child stays, next wraps", 100.0, sizes({{150, 12}, {20, 8}}), {100, 12 + 6 + 8}},
        {"line height is the tallest of the line",
         100.0,
         sizes({{40, 10}, {40, 30}, {40, 5}, {10, 7}}),
         {100, 30 + 6 + 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZelkFlowLayout::sizeThatFits(c.proposal, c.children, 10, 6), c.expected) << c.name;
}

// Placing is more lenient than measuring. The third child ends at 3 * 40 + 2 * 10 = 140, which is
// within half a point of 139.8 and stays on the line. At 139.4 the limit is 139.9, so it wraps to
// y = 10 + 6 = 16. Measuring the same children at 139.8 counts two lines.
TEST(FlowLayout, PlacingToleratesHalfAPoint) {
    const auto three = sizes({{40, 10}, {40, 10}, {40, 10}});
    auto frames = ZelkFlowLayout::place(QRectF(0, 0, 139.8, 100), three, 10, 6);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2], QRectF(100, 0, 40, 10)); // kept on the first line
    frames = ZelkFlowLayout::place(QRectF(0, 0, 139.4, 100), three, 10, 6);
    EXPECT_EQ(frames[2], QRectF(0, 16, 40, 10));

    // Offset bounds, an over-wide child alone on its line, and the line height rule.
    frames =
        ZelkFlowLayout::place(QRectF(5, 7, 100, 100), sizes({{30, 20}, {150, 12}, {20, 8}, {20, 4}}), 10, 6);
    EXPECT_EQ(frames[0], QRectF(5, 7, 30, 20));
    // The wide child does not fit after the first one and moves to y = 7 + 20 + 6 = 33. It keeps
    // its width of 150 although the bounds are only 100 wide.
    EXPECT_EQ(frames[1], QRectF(5, 33, 150, 12));
    // Nothing fits beside the wide child, so the next line starts at 33 + 12 + 6 = 51. The fourth
    // child follows on that line at x = 5 + 20 + 10 = 35.
    EXPECT_EQ(frames[2], QRectF(5, 51, 20, 8));
    EXPECT_EQ(frames[3], QRectF(35, 51, 20, 4));
}

TEST(FlowLayout, QtLayoutWrapsWidgets) {
    QWidget host;
    auto* flow = new ZelkFlowLayout(10, 6, &host);
    std::vector<QWidget*> children;
    for (int i = 0; i < 3; ++i) {
        auto* child = new QWidget;
        // A bare QWidget has no size hint of its own; the fixed size is what gives the layout 40
        // by 10 to measure.
        child->setFixedSize(40, 10);
        flow->addWidget(child);
        children.push_back(child);
    }
    EXPECT_EQ(flow->sizeHint(), QSize(140, 10));
    EXPECT_EQ(flow->heightForWidth(140), 10);
    // One pixel less than the 140 needed is beyond the half-point tolerance, so a second line is
    // added: 10 + 6 + 10 = 26.
    EXPECT_EQ(flow->heightForWidth(139), 26);
    // Setting the geometry is what moves the children. At 120 the first two take 90 and the third
    // would end at 140, so it goes to the second line.
    flow->setGeometry(QRect(0, 0, 120, 100));
    EXPECT_EQ(children[2]->geometry(), QRect(0, 16, 40, 10));
}

// --- Buttons ---------------------------------------------------------------------------------

TEST(ButtonStyles, PrimaryAppearance) {
    const auto idle = ZelkPrimaryButtonStyle{}.appearance(false);
    const auto pressed = ZelkPrimaryButtonStyle{}.appearance(true);
    EXPECT_EQ(idle.fontPixelSize, 13);
    EXPECT_EQ(idle.fontWeight, QFont::DemiBold);
    EXPECT_EQ(idle.labelColor, ZelkColor::black(0.9));
    EXPECT_EQ(idle.horizontalPadding, 14);
    EXPECT_EQ(idle.verticalPadding, 7);
    EXPECT_EQ(idle.cornerRadius, 9);
    EXPECT_EQ(idle.fill, ZelkColor::white(0.96));
    EXPECT_FALSE(idle.border.has_value());
    EXPECT_EQ(idle.scale, 1);
    EXPECT_EQ(pressed.fill, ZelkColor::white(0.82));
    EXPECT_EQ(pressed.scale, 0.98);
    EXPECT_EQ(pressed.opacity, 1);
    EXPECT_TRUE(pressed.animatesPress);
}

TEST(ButtonStyles, GlassAppearance) {
    const auto idle = ZelkGlassButtonStyle{false}.appearance(false);
    EXPECT_EQ(idle.fontPixelSize, 12.5);
    EXPECT_EQ(idle.fontWeight, QFont::Medium);
    EXPECT_EQ(idle.labelColor, ZelkGlassTokens::textPrimary);
    EXPECT_EQ(idle.horizontalPadding, 11);
    EXPECT_EQ(idle.verticalPadding, 6);
    EXPECT_EQ(idle.cornerRadius, 8);
    EXPECT_EQ(idle.fill, ZelkGlassTokens::surface2);
    EXPECT_EQ(idle.border, ZelkGlassTokens::borderSubtle);
    EXPECT_EQ(idle.opacity, 1);
    // Being active changes fill and border only through the tokens; a press is separate and can
    // come on top of it, as the next case shows.
    const auto active = ZelkGlassButtonStyle{true}.appearance(false);
    EXPECT_EQ(active.fill, ZelkGlassTokens::surface3);
    EXPECT_EQ(active.border, ZelkGlassTokens::borderStrong);
    const auto pressed = ZelkGlassButtonStyle{true}.appearance(true);
    EXPECT_EQ(pressed.opacity, 0.78);
    EXPECT_EQ(pressed.scale, 1);
    EXPECT_FALSE(pressed.animatesPress);
}

TEST(ButtonStyles, PressedGlassButtonIsDrawnFainterAndClicks) {
    ZelkStyledButton button("Apply", ZelkGlassButtonStyle{false});
    // Without a window or layout nothing sizes the button, so it takes its own hint. The sample
    // point and the click positions below depend on it.
    button.resize(button.sizeHint());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    const QImage idle = zelk::test::renderWidget(button);
    // setDown changes the look without a mouse event and emits no click, so the counter stays at 0
    // until the real click.
    button.setDown(true);
    EXPECT_EQ(button.currentAppearance().opacity, 0.78);
    const QImage pressed = zelk::test::renderWidget(button);
    // Two pixels from the left edge at half height lies in the padding of 11, clear of the title
    // and of the rounded corners. The pixel therefore shows the fill alone, and its alpha falls
    // with the opacity.
    const QPoint middle(2, button.height() / 2);
    EXPECT_LT(pixelAt(pressed, middle.x(), middle.y()).alpha(),
              pixelAt(idle, middle.x(), middle.y()).alpha());
    button.setDown(false);
    click(button, button.rect().center());
    EXPECT_EQ(clicks, 1);
    // The rounded corner is outside the hit shape.
    click(button, QPoint(0, 0));
    EXPECT_EQ(clicks, 1);
    // Padding: the title plus 11 on each side, one line plus 6 above and below.
    const QFontMetricsF metrics(zelkSystemFont(12.5, QFont::Medium));
    // The hint is a whole number of pixels, so the sum is rounded up; rounding down could cut the
    // title.
    EXPECT_EQ(button.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance("Apply") + 22)));
    EXPECT_EQ(button.sizeHint().height(), int(std::ceil(metrics.height() + 12)));
}

// Qt reads a single & in a button's text as the mark of a shortcut and draws a doubled one as a
// plain &. Each sign is doubled on its own, so two become four, and the button ends up with no
// shortcut.
TEST(DesignHelpers, MnemonicsAndPlainLabels) {
    EXPECT_EQ(zelkEscapeMnemonics("Dell & Co"), "Dell && Co");
    EXPECT_EQ(zelkEscapeMnemonics("&&"), "&&&&");
    QPushButton button(zelkEscapeMnemonics("Tom & Jerry"));
    EXPECT_TRUE(button.shortcut().isEmpty());
    // The label is created without a parent, so the unique_ptr owns it. Plain text has to be set
    // explicitly, because a QLabel by default guesses from the content and would render the tags.
    std::unique_ptr<QLabel> label(zelkPlainLabel("<b>Monitor</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>Monitor</b>");
}

// The label Qt shows `tip` in over `owner`, as the person sees it; null when none shows.
QLabel* shownTipLabel(QWidget& owner, const QString& tip) {
    QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), tip, &owner);
    // Qt's tip widget is a private class, so it is found by class name among the top-level
    // windows. It belongs to Qt: callers may measure it but must not delete it.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    return nullptr;
}

// Names in tips wrap at blanks only, in lines of a tip's width; a word longer than a line is broken
// where it must be, and the tip stays on the screen.
TEST(DesignHelpers, ToolTipsWrapAtBlanksInATipsWidth) {
    QWidget owner;
    owner.resize(80, 40);
    owner.show();
    const QFontMetricsF metrics(QToolTip::font());
    const qreal width = zelkToolTipLineWidth();
    EXPECT_GE(width, metrics.averageCharWidth() * 40);
    // A tip of one letter serves as the yardstick. Its height is that of one line with the frame,
    // and its width less the letter is the side margins. Both are used below to predict the size
    // of longer tips.
    QLabel* single = shownTipLabel(owner, zelkPlainToolTip(QStringLiteral("x")));
    ASSERT_NE(single, nullptr);
    const int oneLine = single->height();
    const int margins = single->width() - qCeil(metrics.horizontalAdvance(QStringLiteral("x")));
    QToolTip::hideText();

    const QString longWord = QString(200, QLatin1Char('W'));
    const QString sentence = QString::fromStdString(zelk::test::longName("Studio Display [1234:0027]", 300));
    struct Case {
        const char* tag;
        QString name;
    } cases[] = {
        {"vendor and product", QStringLiteral("Dell U2720Q [1234:0027]")},
        {"markup", QStringLiteral("<font color=red>RED</font> q")},
        {"one long word", longWord},
        {"many words", sentence},
        {"a word too long among short ones", QStringLiteral("Ekran ") + longWord + QStringLiteral(" sağda")},
        {"its own lines", QStringLiteral("Left panel\n  indented [12:34]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString tip = zelkPlainToolTip(c.name);
        // The tip holds the name, each blank where it was: a wrap keeps its blank at the line's end.
        EXPECT_EQ(zelk::test::shownToolTip(tip), c.name);
        const QString layout = zelk::test::shownToolTipLayout(tip);
        const QStringList lines = zelk::test::shownToolTipLines(tip);
        // `at` is where the current line starts in `layout`. Each step adds the line's length plus
        // one for the break after it, using the old `i` before it is increased.
        for (qsizetype i = 0, at = 0; i < lines.size(); at += lines[i].size() + 1, ++i) {
            const QString line = lines[i];
            // Blanks at the line's ends are left out, since a wrap keeps its blank and that blank
            // may hang over the width. The extra 1 allows for rounding.
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width + 1) << line.toStdString();
            // The last line is tested first, which also keeps layout[] and lines[i + 1] from being
            // read past their end.
            if (i + 1 == lines.size() || layout[at + line.size()] == QLatin1Char('\n'))
                continue; // the name's own line break
            const QString next = lines[i + 1];
            if (line.endsWith(QLatin1Char(' '))) {
                // Broken at a blank, and only because the next word did not fit.
                const QString word = next.section(QLatin1Char(' '), 0, 0);
                // Shows that the line was filled as far as possible. For "Ekran " before the long
                // word, `word` is the piece of that word on the next line, which fills a line by
                // itself, so the two together are too wide.
                EXPECT_GT(metrics.horizontalAdvance(line + word), width) << line.toStdString();
            } else {
                // Inside a word only where that word fills a line on its own.
                EXPECT_FALSE(line.contains(QLatin1Char(' '))) << line.toStdString();
                // One more character would have gone over the width, so the word was not broken
                // too early.
                EXPECT_GT(metrics.horizontalAdvance(line + next.left(1)), width) << line.toStdString();
            }
        }
        QLabel* label = shownTipLabel(owner, tip);
        ASSERT_NE(label, nullptr);
        // Saves a picture of each tip under its tag, so tags must stay distinct and usable as file
        // names.
        zelk::test::saveRender(label->grab().toImage(), std::string("tool-tip-") + c.tag);
        // Qt keeps the lines: no further break, and none of them cut.
        EXPECT_NEAR(label->height(), oneLine + (lines.size() - 1) * metrics.lineSpacing(), lines.size() + 1.0);
        EXPECT_LE(label->width(), width + margins + 2);
        EXPECT_LE(label->width(), label->screen()->availableGeometry().width());
        QToolTip::hideText();
    }
}

// Pixel sizes are whole numbers in QFont, so halves are rounded up: 12.5 gives 13 and 9.5 gives
// 10. A weight passed as the second argument replaces the one of the style, as with callout, which
// is normal by default.
TEST(DesignHelpers, TextStyles) {
    const std::tuple<ZelkTextStyle, int, QFont::Weight> cases[] = {
        {ZelkTextStyle::headline, 13, QFont::Bold},   {ZelkTextStyle::body, 13, QFont::Normal},
        {ZelkTextStyle::callout, 12, QFont::Normal},  {ZelkTextStyle::subheadline, 11, QFont::Normal},
        {ZelkTextStyle::footnote, 10, QFont::Normal}, {ZelkTextStyle::caption, 10, QFont::Normal},
        {ZelkTextStyle::caption2, 10, QFont::Normal},
    };
    for (const auto& [style, pixels, weight] : cases) {
        EXPECT_EQ(zelkFont(style).pixelSize(), pixels);
        EXPECT_EQ(zelkFont(style).weight(), weight);
    }
    EXPECT_EQ(zelkFont(ZelkTextStyle::callout, QFont::Medium).weight(), QFont::Medium);
    EXPECT_EQ(zelkSystemFont(12.5).pixelSize(), 13);
    EXPECT_EQ(zelkSystemFont(9.5).pixelSize(), 10);
}

TEST(DesignHelpers, ContinuousRoundedRect) {
    const QRectF rect(10, 20, 100, 40);
    const auto path = zelkContinuousRoundedRect(rect, 9);
    EXPECT_EQ(path.boundingRect(), rect);
    EXPECT_TRUE(path.contains(rect.center()));
    // Half a point from both edges is about 12 from the corner's centre at (19, 29), well beyond
    // the radius of 9.
    EXPECT_FALSE(path.contains(QPointF(10.5, 20.5)));    // the corner is rounded off
    EXPECT_TRUE(path.contains(QPointF(60, 20.2)));       // the straight top edge
    EXPECT_TRUE(path.contains(QPointF(10 + 9, 20 + 9))); // well inside the corner's curve
    // A radius beyond half the short side gives a shape no larger than the rectangle.
    EXPECT_EQ(zelkContinuousRoundedRect(rect, 500).boundingRect(), rect);
    // With radius 0 the corner is square, so a point right beside it is inside.
    EXPECT_TRUE(zelkContinuousRoundedRect(rect, 0).contains(QPointF(10.2, 20.2)));
}

// --- Toast and brand mark --------------------------------------------------------------------

TEST(ToastBanner, SymbolFollowsIsError) {
    ZelkToastBanner error("Could not <b>apply</b> & save", true);
    EXPECT_EQ(error.symbolView()->symbolName(), "exclamationmark.triangle.fill");
    EXPECT_EQ(error.symbolView()->color(), ZelkGlassTokens::warning.toQColor());
    EXPECT_EQ(error.messageLabel()->text(), "Could not <b>apply</b> & save");
    EXPECT_EQ(error.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(error.messageLabel()->font().pixelSize(), 12);
    EXPECT_EQ(error.messageLabel()->font().weight(), QFont::Medium);

    ZelkToastBanner fine("Preset applied", false);
    EXPECT_EQ(fine.symbolView()->symbolName(), "checkmark.circle.fill");
    EXPECT_EQ(fine.symbolView()->color(), ZelkGlassTokens::success.toQColor());
    fine.resize(fine.sizeHint());
    fine.show(); // a hidden widget hears of its size when it is shown
    // QRect::right() is the last pixel inside, left + width - 1, hence the extra 1 next to the
    // padding of 16.
    EXPECT_EQ(fine.messageLabel()->geometry().right(), fine.width() - 16 - 1);
    EXPECT_EQ(fine.symbolView()->geometry().left(), 16);
}

// The banner breaks its text itself and stores the lines in the label with newlines between them.
// Text that needs more than two lines is cut with an ellipsis, and the full message then moves
// into the tool tip. An uncut message gets no tool tip. The same `words` fit one line in a parent
// of 1020 and need two in one of 400.
TEST(ToastBanner, ALongMessageWrapsOntoTwoLinesAndEndsInAnEllipsisInsideItsParent) {
    const QString words =
        QStringLiteral("Switched the office monitor to HDMI 2 and kept its colour calibration");
    const QString unbroken(400, QLatin1Char('x'));
    // A name from the user that looks like markup, and blanks that markup would fold into one.
    const QString markup = QStringLiteral("Saved preset '<font color=red>x</font> &lt;b&gt;  two'. ") + words +
                           QLatin1Char(' ') + words;
    struct Case {
        QString message;
        int parentWidth;
        int lines;
        bool cut;
    };
    const Case cases[] = {
        {QStringLiteral("Preset applied"), 1020, 1, false},
        {words, 1020, 1, false},
        {words, 400, 2, false},
        {words + QLatin1Char(' ') + words + QLatin1Char(' ') + words, 1020, 2, true},
        {unbroken, 1020, 2, true},
        {words + QLatin1Char(' ') + words, 300, 2, true},
        {markup, 400, 2, true},
    };
    for (const auto& c : cases) {
        QWidget parent;
        parent.resize(c.parentWidth, 600);
        // The parent has its width before the banner is made and asked for its size, because the
        // limit depends on it. The parent also owns the banner and deletes it at the end of each
        // round.
        auto* toast = new ZelkToastBanner(c.message, false, &parent);
        parent.show();
        const QSize size = toast->sizeHint();
        const std::string where =
            std::to_string(c.message.size()) + " characters in " + std::to_string(c.parentWidth);
        EXPECT_LE(size.width(), ZelkToastBanner::kMaximumWidth) << where;
        // Two limits apply and the smaller one wins: the fixed maximum, and the parent's width
        // less a margin on each side.
        EXPECT_LE(size.width(), c.parentWidth - 2 * ZelkToastBanner::kSideMargin) << where;
        toast->resize(size);
        const QStringList lines = toast->messageLabel()->text().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), c.lines) << where;
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << where;
        EXPECT_EQ(shownToolTip(*toast).toStdString(), (c.cut ? c.message : QString()).toStdString()) << where;
        EXPECT_EQ(toast->message(), c.message);
        // Every line lies inside the banner's text area, which holds all of them.
        const QLabel* label = toast->messageLabel();
        for (const QString& line : lines)
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << where;
        EXPECT_GE(label->height(), label->sizeHint().height()) << where;
        EXPECT_LE(label->geometry().bottom(), toast->height() - 1) << where;
        // A wrap replaces exactly one blank, so joining the lines with blanks must give back the
        // message. After a cut, words are missing and this cannot hold.
        if (!c.cut)
            EXPECT_EQ(lines.join(QLatin1Char(' ')), c.message) << where;
    }
}

// shownApp() names the application whose emblem is drawn, and is empty when the vector mark is
// drawn in its place.
TEST(BrandMark, ShowsEmblemOrVectorMark) {
    EXPECT_EQ(ZelkBrandMark(28, ZelkBrandMarkStyle::app(ZelkAppIdentity::zelkRAM)).shownApp(),
              ZelkAppIdentity::zelkRAM);
    EXPECT_EQ(ZelkBrandMark(28, ZelkBrandMarkStyle::brenmoorSuite()).shownApp(), std::nullopt);
    // This application is a suite member...
    EXPECT_EQ(ZelkBrandMark(28, ZelkBrandMarkStyle::currentApp()).shownApp(), ZelkAppIdentity::zelkDisplay);
    // ... an application that is none shows the vector mark.
    auto* bundle = dynamic_cast<platform::sim::SimBundle*>(platform::services().bundle.get());
    // The cast gives null if the installed bundle service is not the simulated one, and the
    // assertion stops the test before the pointer is used.
    ASSERT_NE(bundle, nullptr);
    bundle->setInfo({{"CFBundleIdentifier", "org.example.viewer"}, {"CFBundleName", "Viewer"}});
    // Made after the bundle's identity has changed, so that the current application is looked up
    // under the new identifier.
    ZelkBrandMark mark(64, ZelkBrandMarkStyle::currentApp());
    EXPECT_EQ(mark.shownApp(), std::nullopt);
    mark.resize(64, 64);
    const QImage image = zelk::test::renderWidget(mark);
    EXPECT_GT(pixelAt(image, 16, 32).alpha(), 200); // inside the left piece
    // Later tests expect the usual identity. The checks since setInfo use EXPECT, which carries on
    // after a failure, so this line is reached even then.
    zelk::test::reinstallServices();
}

TEST(BrandMark, GeometryIsThreeEightPointPiecesInTheBox) {
    const auto& pieces = ZelkBrandMarkGeometry::allPieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], ZelkBrandMarkGeometry::topRightPiece);
    EXPECT_EQ(pieces[1], ZelkBrandMarkGeometry::leftPiece);
    EXPECT_EQ(pieces[2], ZelkBrandMarkGeometry::bottomRightPiece);
    // Both calls must return the same object: the list is built once and handed out by reference,
    // not copied for each caller.
    EXPECT_EQ(&ZelkBrandMarkGeometry::allPieces(), &pieces);
    for (const auto& piece : pieces)
        for (const auto& point : piece) {
            EXPECT_GE(point.x(), 0);
            EXPECT_LE(point.x(), ZelkBrandMarkGeometry::viewBoxSize);
            EXPECT_GE(point.y(), 0);
            EXPECT_LE(point.y(), ZelkBrandMarkGeometry::viewBoxSize);
        }
}

// --- Symbols ---------------------------------------------------------------------------------

// Every symbol name the interface shows, from the studio views to the suite and feedback views.
// clang-format off
const char* const kInterfaceSymbols[] = {
    "antenna.radiowaves.left.and.right", "app.badge.checkmark.fill", "arrow.clockwise",
    "arrow.counterclockwise", "arrow.down.circle.fill", "arrow.down.to.line.circle.fill",
    "arrow.left.arrow.right.circle.fill", "arrow.triangle.branch", "bolt.batteryblock.fill",
    "bolt.circle.fill", "bolt.fill", "bolt.horizontal.circle", "book.pages.fill", "brain.head.profile",
    "bubble.left.and.bubble.right.fill", "bubble.left.and.exclamationmark.bubble.right",
    "cable.connector.horizontal", "camera.aperture", "camera.filters", "chart.bar.xaxis",
    "checkerboard.shield", "checklist.checked", "checkmark", "checkmark.circle.fill",
    "checkmark.seal.fill", "checkmark.shield.fill", "circle", "circle.lefthalf.filled",
    "clock.arrow.circlepath", "clock.badge.exclamationmark.fill", "cpu.fill", "cup.and.saucer.fill",
    "cylinder.split.1x2.fill", "desktopcomputer.and.macbook", "display", "display.2",
    "doc.on.clipboard", "doc.on.doc", "doc.text.magnifyingglass",
    "envelope.badge.shield.half.filled.fill", "exclamationmark.triangle.fill",
    "externaldrive.badge.checkmark", "externaldrive.badge.timemachine",
    "externaldrive.fill.badge.checkmark", "eye.fill", "eye.slash", "eye.slash.fill", "film.fill",
    "flame.fill", "folder", "folder.fill.badge.gearshape", "globe", "info.circle",
    "iphone.and.arrow.forward", "iphone.gen3.radiowaves.left.and.right", "key.viewfinder",
    "ladybug.fill", "laptopcomputer", "lightbulb.fill", "link.badge.plus", "lock.display",
    "lock.shield.fill", "magnifyingglass.circle.fill", "memorychip", "memorychip.fill",
    "moon.circle.fill", "moon.stars.fill", "music.note.list", "network.badge.shield.half.filled",
    "number.square", "number.square.fill", "paintpalette.fill", "paperplane.fill",
    "photo.on.rectangle.angled", "pin.fill", "pin.slash", "pip.enter", "pip.exit", "pip.remove",
    "play.fill", "play.rectangle.on.rectangle.fill", "plus.circle", "plus.rectangle.on.rectangle",
    "point.3.connected.trianglepath.dotted", "rectangle.3.group.fill", "rectangle.badge.plus",
    "rectangle.connected.to.line.below", "rectangle.expand.vertical",
    "rectangle.inset.topright.filled", "rectangle.on.rectangle.angled",
    "rectangle.topthird.inset.filled", "ruler.fill", "safari", "scribble.variable", "server.rack",
    "shield.lefthalf.filled", "shippingbox.fill", "slider.horizontal.2.square.on.square",
    "slider.horizontal.3", "sparkles", "sparkles.rectangle.stack", "sparkles.tv.fill",
    "speaker.slash.fill", "speaker.wave.2", "speaker.wave.2.fill", "square.grid.2x2.fill",
    "stethoscope", "sun.haze.fill", "sun.max.fill", "sun.min", "tablecells.fill", "tag.fill",
    "terminal.fill", "thermometer.medium", "timer", "trash", "waveform.and.mic", "waveform.path",
    "waveform.path.ecg", "xmark", "xmark.circle", "xmark.circle.fill", "xmark.octagon.fill"
};
// clang-format on

TEST(Symbols, EveryKnownNameResolvesToAnInstalledGlyphOrProjectSvg) {
    ASSERT_TRUE(std::filesystem::exists(ZelkSymbols::iconFontFile()));
    const auto font = ZelkSymbols::iconFont(20);
    // The font is optional, so this has to hold before it is dereferenced below.
    ASSERT_TRUE(font.has_value());
    // The code-point list may name glyphs that this font version does not carry.
    const QRawFont& raw = *font;
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.pixelSize(), 20);
    // What counts as resolved depends on the source. A glyph needs a code point that the installed
    // font really carries, an SVG needs its file on disk, and a placeholder means the name has no
    // picture, which is a failure for a known name.
    for (const auto& name : ZelkSymbols::knownNames()) {
        const auto entry = ZelkSymbols::resolve(name);
        switch (entry.source) {
        case ZelkSymbols::Source::glyph:
            EXPECT_NE(entry.codepoint, 0u) << name << " -> " << entry.glyphName;
            EXPECT_TRUE(raw.supportsCharacter(entry.codepoint)) << name << " -> " << entry.glyphName;
            break;
        case ZelkSymbols::Source::svg:
            EXPECT_TRUE(std::filesystem::exists(entry.svgFile)) << name;
            break;
        case ZelkSymbols::Source::placeholder:
            ADD_FAILURE() << name;
            break;
        }
    }
    // The interface's names are checked as a list of their own, so one that is missing from
    // knownNames() is caught here as well.
    for (const char* name : kInterfaceSymbols)
        EXPECT_NE(ZelkSymbols::resolve(name).source, ZelkSymbols::Source::placeholder) << name;
    EXPECT_EQ(ZelkSymbols::glyphName("globe"), "language");
    EXPECT_EQ(ZelkSymbols::codepointForGlyph("language"), char32_t(0xe894));
}

TEST(Symbols, GlyphSvgAndPlaceholderAllPaintInTheColour) {
    for (const char* name : {"globe", "display.2", "no.such.symbol"}) {
        const QImage image = ZelkSymbols::pixmap(name, QColor(255, 0, 0), 24).toImage();
        int opaque = 0;
        bool onlyRed = true;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = pixelAt(image, x, y);
                // Faint pixels at the smoothed edges are skipped, since at low alpha their colour
                // is too coarse to compare.
                if (c.alpha() > 100) {
                    ++opaque;
                    onlyRed = onlyRed && c.red() > 240 && c.green() < 15 && c.blue() < 15;
                }
            }
        // An empty image would leave `onlyRed` true without a single pixel having been looked at,
        // so a minimum of painted pixels is required too.
        EXPECT_GT(opaque, 10) << name;
        EXPECT_TRUE(onlyRed) << name;
    }
    ZelkSymbolView view("globe");
    EXPECT_EQ(view.property(ZelkSymbols::kNameProperty).toString(), "globe");
    // Confirms that the made-up name in the loop above really takes the placeholder path.
    EXPECT_EQ(ZelkSymbols::resolve("no.such.symbol").source, ZelkSymbols::Source::placeholder);
}

} // namespace
