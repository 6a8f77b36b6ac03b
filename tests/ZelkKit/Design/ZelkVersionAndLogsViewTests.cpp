/*
 * Tests the version badge, the feedback button and the sheet with release history and log against
 * a real logger that writes into a temporary folder. The tests log entries first, then build a
 * sheet over the logger and compare its rows, labels, geometry, clipboard text and exported file.
 * An open sheet does not follow the logger, so entries added later need a refresh. Requests to
 * open or reveal something end in a recording workspace. The save dialog is replaced by a
 * function, except in the last test, which runs the dialog itself and answers it from a timer.
 */
#include <cmath>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "Support/ui/WidgetTestHelpers.hpp"
#include "ZelkKit/Design/ZelkFeedbackButton.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkGlassStyle.hpp"
#include "ZelkKit/Design/ZelkQtLanguage.hpp"
#include "ZelkKit/Design/ZelkVersionAndLogsView.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace {

const ZelkAppVersion kVersion{"1.4.2", "212"};

class VersionViewsTest : public testing::Test {
protected:
    void SetUp() override {
        zelk::test::reinstallServices();
        folder = zelk::test::makeTempFolder("logs");
        // The callback reads a constant and captures nothing, so it stays valid however long the
        // logger keeps it.
        logger = std::make_unique<ZelkAppLogger>("ZelkDisplay", folder, 1 << 20, 3,
                                                 [] { return kVersion; });
    }
    // The cast to a reference throws std::bad_cast when another kind of workspace is installed, so
    // a wrong setup fails here and not in a later comparison.
    platform::sim::RecordingWorkspace& workspace() {
        return dynamic_cast<platform::sim::RecordingWorkspace&>(*platform::services().workspace);
    }
    // Debug, info, warn, error, repeated: the newest is the last error.
    void writeLevels(int rounds) {
        // Each round adds one entry per level, numbered by the round. The tests count on this mix:
        // 40 rounds make 160 entries, of which 80 are warnings or errors and 40 are errors, and
        // the last is "no reply 39".
        for (int i = 0; i < rounds; ++i) {
            logger->log(ZelkLogLevel::debug, "ddc", "probe " + std::to_string(i));
            logger->log(ZelkLogLevel::info, "inventory", "3 displays " + std::to_string(i));
            logger->log(ZelkLogLevel::warn, "gamma", "table clipped " + std::to_string(i));
            logger->log(ZelkLogLevel::error, "ddc", "no reply " + std::to_string(i));
        }
    }
    // The message of a log row: its last column, read as a screen reader reads it.
    static QWidget* message(QWidget* row) { return row->findChildren<QWidget*>().back(); }
    // Returns the rows in the order in which the sheet holds them. The result is a copy, so it has
    // to be read again after a filter change or a refresh.
    static std::vector<std::string> messages(const ZelkVersionAndLogsView& view) {
        std::vector<std::string> shown;
        for (QWidget* row : view.logRows())
            shown.push_back(message(row)->accessibleName().toStdString());
        return shown;
    }

    std::filesystem::path folder;
    std::unique_ptr<ZelkAppLogger> logger;
};

TEST_F(VersionViewsTest, BadgeTextsAndTooltip) {
    EXPECT_EQ(ZelkVersionBadge(kVersion, false).text(), "v1.4.2");
    EXPECT_EQ(ZelkVersionBadge(kVersion, true).text(), "v1.4.2 (212)");
    // The last two flags choose whether the badge text includes the 212 and whether there is a
    // feedback button. Without the button its accessor gives null, as the Turkish case shows.
    ZelkVersionBadgeButton english("ZelkDisplay", kVersion, logger.get(), ZelkProductPalette::deepCobalt,
                                   ZelkLanguage::en, false, true);
    EXPECT_EQ(english.badge()->text(), "v1.4.2");
    // The tooltip names the 212 even though this badge's own text leaves it out.
    EXPECT_EQ(english.badgeButton()->toolTip(), "Version v1.4.2 (212) — Click to view Release History & Logs");
    ASSERT_NE(english.feedbackButton(), nullptr);
    EXPECT_EQ(english.feedbackButton()->style(), ZelkFeedbackButtonStyle::compactIcon);
    EXPECT_EQ(english.feedbackButton()->kind(), ZelkFeedbackKind::feature);
    ZelkVersionBadgeButton turkish("ZelkDisplay", kVersion, logger.get(), ZelkProductPalette::deepCobalt,
                                   ZelkLanguage::tr, true, false);
    EXPECT_EQ(turkish.badgeButton()->toolTip(),
              "Sürüm v1.4.2 (212) — Sürüm Geçmişi ve Logları görmek için tıklayın");
    EXPECT_EQ(turkish.feedbackButton(), nullptr);

    // The ground lives on the stack and owns the widgets added to its layout, so those made with
    // new are deleted together with it.
    ZelkGroundBackground ground(ZelkProductPalette::deepCobalt);
    auto* column = new QVBoxLayout(&ground);
    column->addWidget(new ZelkVersionBadgeButton("ZelkDisplay", kVersion, logger.get(),
                                                 ZelkProductPalette::deepCobalt, ZelkLanguage::en, false, true));
    column->addWidget(new ZelkVersionBadge(kVersion, true));
    column->addWidget(new ZelkFeedbackButton("ZelkDisplay", kVersion, ZelkFeedbackKind::feature, ZelkLanguage::en,
                                             ZelkFeedbackButtonStyle::labeledPill));
    ground.resize(260, 120);
    zelk::test::saveRender(zelk::test::renderWidget(ground), "version-badge");
}

TEST_F(VersionViewsTest, FeedbackButtonsOpenThePageWithTheirFields) {
    ZelkFeedbackButton compact("ZelkDisplay", kVersion, ZelkFeedbackKind::feature, ZelkLanguage::en,
                               ZelkFeedbackButtonStyle::compactIcon);
    ZelkFeedbackButton pill("ZelkDisplay", kVersion, ZelkFeedbackKind::feature, ZelkLanguage::en,
                            ZelkFeedbackButtonStyle::labeledPill);
    EXPECT_EQ(compact.button()->toolTip(), "Listening to you — Report a bug or share an idea");
    EXPECT_EQ(compact.button()->accessibleName(), compact.button()->toolTip());
    EXPECT_EQ(compact.button()->sizeHint(), QSize(23, 16));
    EXPECT_EQ(compact.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Qt reads a single ampersand in a button's text as the mark of a shortcut key, so it is
    // doubled here; labeledTitle() returns the title with a single one.
    EXPECT_EQ(pill.button()->text(), "Send Feedback && Ideas");
    EXPECT_EQ(pill.button()->property("zelkSymbolName").toString(), ZelkFeedbackButton::symbol);
    compact.button()->click();
    pill.button()->click();
    const auto actions = workspace().actions();
    ASSERT_EQ(actions.size(), 2u);
    // Both styles must open the same address, so it is spelled out only once. In it the system's
    // name is percent-encoded, with %20 for a space and %28 and %29 for the brackets, and the
    // app's name is in lower case.
    EXPECT_EQ(actions[0], actions[1]);
    EXPECT_EQ(actions[0], "open https://vantelo.com/en/feedback?type=feature&source=desktop_app&os=macOS%2014.5.0%"
                          "20%28Apple%20Silicon%29&app=zelkdisplay&version=1.4.2");

    // The last argument replaces the default site. Its closing slash must not be doubled when the
    // path is added, and the language selects a Turkish path.
    ZelkFeedbackButton turkish("ZelkDisplay", kVersion, ZelkFeedbackKind::feature, ZelkLanguage::tr,
                               ZelkFeedbackButtonStyle::labeledPill, "https://geri.example/");
    EXPECT_EQ(turkish.button()->toolTip(), "Sizi dinliyoruz — Hata bildir veya fikir paylaş");
    EXPECT_EQ(turkish.labeledTitle(), "Geri Bildirim & Fikir Gönder");
    turkish.button()->click();
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // later fields open.
    EXPECT_EQ(workspace().actions().back().rfind("open https://geri.example/tr/geri-bildirim?type=feature&", 0), 0u);
}

TEST_F(VersionViewsTest, SheetListsReleasesAndFilteredLogNewestFirst) {
    writeLevels(40); // 160 entries
    ZelkVersionAndLogsView view("ZelkDisplay", kVersion, *logger, ZelkProductPalette::deepCobalt, ZelkLanguage::en,
                                {}, [] {});
    view.resize(760, 900);
    view.show();
    QApplication::processEvents();

    // The bundle's release history, one block per record.
    ASSERT_EQ(view.releaseBlocks().size(), 1u);
    EXPECT_EQ(view.noReleasesLabel(), nullptr);
    EXPECT_EQ(view.logFileLabel()->text(), "zelkdisplay.log");
    EXPECT_EQ(view.titleLabel()->text(), "ZelkDisplay · Version & Logs");

    // "All": 120 of 160, newest first.
    auto shown = messages(view);
    // These are the last 30 rounds of four entries each, so the oldest row shown comes from round
    // 10.
    ASSERT_EQ(shown.size(), 120u);
    EXPECT_EQ(shown[0], "no reply 39");
    EXPECT_EQ(shown[1], "table clipped 39");
    zelk::test::saveRender(zelk::test::renderWidget(view), "version-sheet");

    // "WARN+": warn and error only.
    view.selectMinimumLevel(ZelkLogLevel::warn);
    shown = messages(view);
    // The limit of 120 applies after the filter. Filtering only the 120 rows listed before would
    // leave 60, two from each of 30 rounds.
    ASSERT_EQ(shown.size(), 80u);
    for (const auto& message : shown)
        EXPECT_TRUE(message.starts_with("no reply") || message.starts_with("table clipped")) << message;
    // The index counts from 0, so this is the third segment, one before the "ERROR" segment
    // clicked next.
    EXPECT_EQ(view.levelPicker()->property("selectedIndex").toInt(), 2);

    // Choosing by a click on the picker: the fourth segment is "ERROR".
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(220, 12), QPointF(220, 12), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The point at x = 220 has to fall inside the fourth segment; when the picker's labels or
    // widths change, it must be moved along with them.
    QApplication::sendEvent(view.levelPicker(), &press);
    EXPECT_EQ(view.uiState().selectedMinLevel.get(), ZelkLogLevel::error);
    EXPECT_EQ(messages(view).size(), 40u);

    // Copy and export give the same lines: the 250 newest errors (only 40 exist), oldest first.
    const std::string expected = logger->exportPlainText(250, ZelkLogLevel::error);
    // Copying follows the level chosen in the sheet, which the click has set to error; that is why
    // the expected text was taken at the same level.
    view.copyLog();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    EXPECT_EQ(view.copyButton()->text(), "Copied");
    const auto target = zelk::test::makeTempFolder("export") / "log.txt";
    QString suggested;
    // Replaces the chooser for every view, not only this one. The lambda refers to local
    // variables, so it must not stay installed after this test; the second assignment below
    // replaces it with one that captures nothing.
    ZelkVersionAndLogsView::saveLocationChooser() = [&](QWidget*, const QString& name) {
        suggested = name;
        return std::optional<std::filesystem::path>(target);
    };
    EXPECT_TRUE(view.exportLog());
    EXPECT_EQ(suggested, "zelkdisplay-log.txt");
    EXPECT_EQ(zelk::files::readAll(target).value(), expected);
    // The 40 lines are joined by 39 line breaks, so the text has none at its end.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 39);
    // An empty result stands for a cancelled dialog, which makes exportLog return false.
    ZelkVersionAndLogsView::saveLocationChooser() = [](QWidget*, const QString&) {
        return std::optional<std::filesystem::path>();
    };
    EXPECT_FALSE(view.exportLog());

    // Entries written while open are listed after a refresh.
    logger->log(ZelkLogLevel::error, "ddc", "late");
    EXPECT_EQ(messages(view)[0], "no reply 39");
    view.refreshEntries();
    EXPECT_EQ(messages(view)[0], "late");

    // Folder reveals the file; clear empties the list at once.
    view.revealLogFolder();
    EXPECT_EQ(workspace().actions().back(), "reveal " + logger->currentLogFileURL().string());
    view.clearLog();
    EXPECT_TRUE(view.logRows().empty());
    ASSERT_NE(view.noEntriesLabel(), nullptr);
    EXPECT_EQ(view.noEntriesLabel()->text(), "No runtime log entries match the filter yet.");
}

TEST_F(VersionViewsTest, ReleaseFallbacksHeaderAndTimeColumn) {
    // With a T in the timestamp, the column is what follows it, cut to eight characters, so
    // ".123Z" falls away and a shorter time stays as it is. Without a T, the first eight
    // characters of the whole text are shown.
    EXPECT_EQ(ZelkVersionAndLogsView::timeColumn("2025-01-02T08:15:42.123Z"), "08:15:42");
    EXPECT_EQ(ZelkVersionAndLogsView::timeColumn("2025-01-02T08:15"), "08:15");
    EXPECT_EQ(ZelkVersionAndLogsView::timeColumn("20250102 081542"), "20250102");

    // No history in the bundle for this name, no fallback: the no-records text; no header.
    ZelkVersionAndLogsView bare("Other Tool", kVersion, *logger, ZelkProductPalette::deepViolet, ZelkLanguage::tr,
                                {}, {});
    bare.show();
    QApplication::processEvents();
    ASSERT_NE(bare.noReleasesLabel(), nullptr);
    EXPECT_EQ(bare.noReleasesLabel()->text(), "Bu derleme için sürüm geçmişi kaydı bulunamadı.");
    EXPECT_EQ(bare.headerRow(), nullptr);
    // The empty last argument takes away the sheet's own ground as well as its header; the sheets
    // given a callable there can be closed by their own button.
    EXPECT_EQ(bare.groundBackground(), nullptr);
    EXPECT_EQ(bare.copyButton()->text(), "Kopyala");

    // The same record is passed twice below and must give two blocks: equal records are not
    // merged.
    ZelkReleaseLogRecord fallback;
    fallback.timestamp = "2026-03-01T10:00:00Z";
    fallback.app = "Other Tool";
    fallback.summary = "Fallback";
    ZelkVersionAndLogsView withFallback("Other Tool", kVersion, *logger, ZelkProductPalette::deepViolet,
                                        ZelkLanguage::en, {fallback, fallback}, {});
    withFallback.show();
    QApplication::processEvents();
    EXPECT_EQ(withFallback.releaseBlocks().size(), 2u);
}

// A warning holding a whole address: 2 000 characters without a place to break.
std::string longUnbrokenLine() {
    std::string line =
        "https://vantelo.com/en/feedback?type=feature&source=desktop_app&os=Linux&app=zelkdisplay"
        "&version=1.4.2&context=";
    // The appended numbers vary, 0, 7919 and 5831 for the first three, so the line is no simple
    // repetition. The last piece may run past 2000, and the resize afterwards cuts the line to the
    // exact length.
    for (int i = 0; line.size() < 2000; ++i)
        line += "%2F" + std::to_string(i * 7919 % 10007);
    line.resize(2000);
    return line;
}

// Where a widget lies across its window: left and right edge in the window's coordinates.
std::pair<int, int> horizontalSpan(QWidget* widget) {
    const int left = widget->mapTo(widget->window(), QPoint(0, 0)).x();
    // The right edge is exclusive, so a widget that ends exactly at the limit still counts as
    // inside.
    return {left, left + widget->width()};
}

TEST_F(VersionViewsTest, LongLogLineWrapsInsideTheSheetAtEverySize) {
    const std::string line = longUnbrokenLine();
    ASSERT_EQ(line.size(), 2000u);
    ASSERT_EQ(line.find(' '), std::string::npos);
    logger->log(ZelkLogLevel::info, "lifecycle", "started");
    logger->log(ZelkLogLevel::warn, "feedback", line);
    // The labels differ in length between the languages, so each is tried at both widths. The
    // smaller size is also the least the sheet accepts.
    for (const ZelkLanguage language : {ZelkLanguage(ZelkLanguage::en), ZelkLanguage(ZelkLanguage::tr)}) {
        for (const QSize size : {QSize(720, 560), QSize(1100, 760)}) {
            const std::string where = std::string(language.rawValue()) + " at " +
                                      std::to_string(size.width()) + "x" + std::to_string(size.height());
            SCOPED_TRACE(where);
            QWidget window;
            auto* button = new ZelkVersionBadgeButton("ZelkDisplay", kVersion, logger.get(),
                                                      ZelkProductPalette::deepCobalt, language, false, true);
            (new QVBoxLayout(&window))->addWidget(button);
            window.show();
            button->badgeButton()->click();
            QDialog* sheet = button->sheet();
            ASSERT_NE(sheet, nullptr);
            sheet->resize(size);
            zelk::test::settle();
            // A minimum size above the requested one would silently win, and all the checks below
            // would then measure a different sheet.
            ASSERT_EQ(sheet->size(), size);
            ZelkVersionAndLogsView* view = button->sheetView();
            ASSERT_NE(view, nullptr);

            // The scrolled content is exactly as wide as the room beside the scroll bar.
            auto* scroll = view->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
            EXPECT_LE(horizontalSpan(scroll->viewport()).second, size.width());

            // Every control of the version and log cards lies inside the window.
            ZelkFeedbackButton* feedback = nullptr;
            // The class is tested with dynamic_cast because a typed findChildren would also match
            // other widgets when the class has no meta-object of its own.
            for (QWidget* child : view->findChildren<QWidget*>())
                if (auto* found = dynamic_cast<ZelkFeedbackButton*>(child))
                    feedback = found;
            ASSERT_NE(feedback, nullptr);
            const std::vector<std::pair<const char*, QWidget*>> controls = {
                {"feedback", feedback->button()},   {"level filter", view->levelPicker()},
                {"refresh", view->refreshButton()}, {"copy", view->copyButton()},
                {"export", view->exportButton()},   {"folder", view->folderButton()},
                {"clear", view->clearButton()},     {"close", view->closeButton()},
                {"log file", view->logFileLabel()}};
            for (const auto& [name, control] : controls) {
                // The limit is the viewport's width and not the window's, so a control that
                // reaches under the scroll bar fails too. The minimum size hint catches one that
                // fits only because it was squeezed until its content is cut off.
                const auto [left, right] = horizontalSpan(control);
                EXPECT_GE(left, 0) << name;
                EXPECT_LE(right, scroll->viewport()->width()) << name;
                EXPECT_GE(control->width(), control->minimumSizeHint().width()) << name;
            }

            // The long line wraps: its rows give it the height to show all of it.
            ASSERT_EQ(view->logRows().size(), 2u);
            // Rows run from newest to oldest, so the long line, logged second, is row 0.
            QWidget* row = view->logRows()[0];
            EXPECT_LE(horizontalSpan(row).second, scroll->viewport()->width());
            QWidget* text = message(row);
            ASSERT_EQ(text->accessibleName().toStdString(), line);
            const QFontMetrics metrics(text->font());
            // The least number of lines that can hold the text: its width on a single line divided
            // by the room, rounded up. For example, 12000 pixels in a width of 500 need 24 lines.
            // The division is done in double, because an integer division would drop the remainder
            // before ceil sees it.
            const int lines = static_cast<int>(
                std::ceil(metrics.horizontalAdvance(QString::fromStdString(line)) / double(text->width())));
            EXPECT_GT(lines, 10);
            EXPECT_GE(text->height(), lines * metrics.lineSpacing());
            EXPECT_LE(horizontalSpan(text).second, horizontalSpan(row).second);

            // Images are saved at the smaller size only, where space is tightest; the language in
            // the name keeps the two runs from overwriting each other.
            if (size.width() == 720) {
                const std::string name = "version-sheet-long-line-" + std::string(language.rawValue());
                zelk::test::saveRender(sheet->grab().toImage(), name);
                // The scroll bar is the glass one: the dark ground shows through its track.
                const QScrollBar* bar = scroll->verticalScrollBar();
                // The sheet has not been scrolled yet, so the handle is at the top and a point 6
                // pixels above the bar's lower end falls on the bare track.
                const QPoint track = bar->mapTo(sheet, QPoint(bar->width() / 2, bar->height() - 6));
                EXPECT_LT(zelk::test::pixelAt(sheet->grab().toImage(), track.x(), track.y()).lightnessF(), 0.4);
                // And scrolled to the log card's toolbar, with the whole line below it.
                scroll->verticalScrollBar()->setValue(
                    view->levelPicker()->mapTo(scroll->widget(), QPoint()).y() - 40);
                zelk::test::settle();
                zelk::test::saveRender(sheet->grab().toImage(), name + "-log");
            }
            // Closes the sheet before the window that owns the button goes out of scope, so that
            // the next size starts without an open dialog.
            sheet->reject();
            zelk::test::settle();
        }
    }
}

// Wrapping may change only how the line is drawn. The test selects by keys and by mouse and
// compares the clipboard with the logged text, so a line break taken over from the screen would
// show up as a difference.
TEST_F(VersionViewsTest, WrappedLogLineIsSelectedAndCopiedAsWritten) {
    const std::string line = longUnbrokenLine();
    logger->log(ZelkLogLevel::warn, "feedback", line);
    ZelkVersionAndLogsView view("ZelkDisplay", kVersion, *logger, ZelkProductPalette::deepCobalt,
                                ZelkLanguage::en, {}, [] {});
    view.resize(720, 560);
    view.show();
    zelk::test::settle();
    ASSERT_EQ(view.logRows().size(), 1u);
    QWidget* text = message(view.logRows()[0]);
    // Keys are sent to the text widget itself, so the test does not depend on which widget has the
    // focus.
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(text, &press);
    };
    // Positions are in the text widget's coordinates. Since the events are sent to it directly, it
    // also receives moves beyond its own edges, as it would during a real drag with the button
    // held.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, text->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(text, &event);
    };

    // Nothing selected: copying leaves the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The word put there just before serves as a marker: a copy that ran without a selection would
    // replace it.
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    // Everything, by keys: the line without any break the wrapping put on screen.
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), line);

    // A drag from the first character to beyond the last line's end selects all of it too.
    mouse(QEvent::MouseButtonPress, QPointF(0, 1), Qt::LeftButton);
    // The point is 40 pixels below the widget, so the position must be limited to the end of the
    // text.
    mouse(QEvent::MouseMove, QPointF(text->width() - 1, text->height() + 40), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(text->width() - 1, text->height() + 40), Qt::NoButton);
    // The clipboard still holds the same line from the copy by keys. Without clearing it, a drag
    // that selected nothing would pass.
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), line);

    // A drag within the first line selects its start.
    mouse(QEvent::MouseButtonPress, QPointF(0, 1), Qt::LeftButton);
    // The pointer stops at the width of "https", the boundary after the fifth character, and the
    // selection ends there. No release is sent, so copying must also work while the button is
    // held.
    mouse(QEvent::MouseMove, QPointF(text->fontMetrics().horizontalAdvance(QStringLiteral("https")), 1),
          Qt::LeftButton);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https");
    view.findChild<QScrollArea*>()->ensureWidgetVisible(text, 0, 0);
    zelk::test::saveRender(zelk::test::renderWidget(view), "version-sheet-selected-line");
}

TEST_F(VersionViewsTest, ReleaseHistorySaysWhichLanguagesTheInterfaceShips) {
    // No catalog ships: every language but English and Turkish shows the English texts.
    for (const ZelkLanguage language : ZelkLanguage::allCases())
        EXPECT_EQ(zelkText("Version & Logs", "Sürüm & Loglar", std::nullopt, language),
                  language == ZelkLanguage::tr ? "Sürüm & Loglar" : "Version & Logs")
            << language.rawValue();

    // The shipped history says so, in both languages, and claims no more.
    const std::vector<std::pair<ZelkLanguage, std::string>> cases = {
        {ZelkLanguage::en, "Interface in English and Turkish."},
        {ZelkLanguage::tr, "İngilizce ve Türkçe arayüz."}};
    for (const auto& [language, claim] : cases) {
        ZelkVersionAndLogsView view("ZelkDisplay", kVersion, *logger, ZelkProductPalette::deepCobalt,
                                    language, {}, [] {});
        view.show();
        zelk::test::settle();
        // Collects the accessible names of all widgets inside the blocks, one per line, so the
        // search does not depend on which widget carries the sentence. A widget without a name
        // adds just an empty line.
        std::string shown;
        for (QWidget* block : view.releaseBlocks())
            for (QWidget* text : block->findChildren<QWidget*>())
                shown += text->accessibleName().toStdString() + "\n";
        // The bullet and the sentence are searched for together, so the claim must begin an item
        // of its own. The full text is printed on failure.
        EXPECT_NE(shown.find("• " + claim), std::string::npos) << shown;
        // This looks for the bare digits, so a release text that contains them for another reason,
        // in a date for instance, fails here too.
        EXPECT_EQ(shown.find("37"), std::string::npos) << shown;
    }
}

// Follows the sheet through two rounds. The button's sheet pointer and its presented flag have to
// agree after each step, whether the sheet is closed by its own button or rejected as a dialog.
TEST_F(VersionViewsTest, BadgeButtonPresentsAndDismissesTheSheet) {
    logger->log(ZelkLogLevel::info, "lifecycle", "started");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new ZelkVersionBadgeButton("ZelkDisplay", kVersion, logger.get(), ZelkProductPalette::deepCobalt,
                                              ZelkLanguage::en, false, true);
    column->addWidget(button);
    window.show();
    button->badgeButton()->click();
    QApplication::processEvents();
    ASSERT_NE(button->sheet(), nullptr);
    EXPECT_TRUE(button->sheetState().isPresented.get());
    EXPECT_GE(button->sheet()->minimumWidth(), 720);
    EXPECT_GE(button->sheet()->minimumHeight(), 560);
    ZelkVersionAndLogsView* view = button->sheetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(messages(*view), std::vector<std::string>{"started"});
    // Its close button dismisses it and clears the flag.
    view->closeButton()->click();
    QApplication::processEvents();
    // processEvents does not carry out deferred deletions, so they are sent explicitly. Only then
    // is the old sheet gone, and the button's pointer must be null instead of pointing at a
    // deleted dialog.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(button->sheet(), nullptr);
    EXPECT_FALSE(button->sheetState().isPresented.get());
    // Presented again, a new sheet starts at "All" with "Copy".
    button->badgeButton()->click();
    ASSERT_NE(button->sheetView(), nullptr);
    // "All" is stored as the lowest level, debug. The level belongs to the sheet and not to the
    // button, so a choice made in one sheet does not carry over to the next.
    EXPECT_EQ(button->sheetView()->uiState().selectedMinLevel.get(), ZelkLogLevel::debug);
    // QDialog also calls reject when Escape is pressed, so the flag has to be cleared by this
    // route as well as by the close button.
    button->sheet()->reject();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(button->sheetState().isPresented.get());
}

// A log that cannot be read says so where the entries would be, in place of "no entries yet", and
// a Clear that leaves it in place says that it failed; both go once the log is usable again.
TEST_F(VersionViewsTest, AnUnreadableLogAndAFailedClearAreShown) {
    // A folder outside the log's own. The links lead here, and the file in it must keep its text
    // through every Clear.
    const std::filesystem::path victim = zelk::test::makeTempFolder("victim");
    const std::filesystem::path file = logger->currentLogFileURL();
    // The function make puts the obstacle in place. It runs inside the loop, after the log has
    // been reset, because it expects an ordinary folder without a log file.
    struct Case {
        std::string what;
        std::function<void()> make;
    };
    // In the first case the file at the end of the path is an ordinary one and only the folder is
    // a link, yet the log must still count as unreadable. In the last, opening a FIFO for reading
    // normally waits for a writer, so a reader that did so would hang the test.
    const Case cases[] = {
        {"link in place of the folder",
         [&] {
             // The link needs the folder's name, so the real folder has to go first.
             std::filesystem::remove_all(folder);
             std::filesystem::create_directory_symlink(victim, folder);
         }},
        {"link in place of the file", [&] { std::filesystem::create_symlink(victim / file.filename(), file); }},
        {"FIFO in place of the file", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    const std::pair<ZelkLanguage, std::pair<QString, QString>> languages[] = {
        {ZelkLanguage::en, {"The log could not be read.", "Clear failed: a log file was not removed."}},
        {ZelkLanguage::tr, {"Log okunamadı.", "Temizlenemedi: bir log dosyası silinmedi."}},
    };
    for (const auto& [language, texts] : languages) {
        for (const Case& c : cases) {
            const std::string where = c.what + " (" + std::string(language.rawValue()) + ")";
            // Each run starts from a real folder with nothing in it. remove_all deletes a symbolic
            // link itself and does not follow it, so a leftover link could not cost the other
            // folder its content.
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            logger->log(ZelkLogLevel::info, "c", "written before");
            // Neither a link nor a FIFO can be created under a name that is in use, so the file
            // just written is removed before make runs.
            std::filesystem::remove(file);
            std::ofstream(victim / file.filename(), std::ios::trunc) << "theirs\n";
            c.make();

            ZelkVersionAndLogsView view("ZelkDisplay", kVersion, *logger, ZelkProductPalette::deepCobalt,
                                        language, {}, [] {});
            view.resize(ZelkVersionAndLogsView::minimumWidth, ZelkVersionAndLogsView::minimumHeight);
            view.show();
            zelk::test::settle();
            ASSERT_NE(view.unreadableLabel(), nullptr) << where;
            EXPECT_EQ(view.unreadableLabel()->text(), texts.first) << where;
            EXPECT_EQ(view.noEntriesLabel(), nullptr) << where;
            // This label exists from the start and is merely hidden, so its visibility is tested;
            // the labels for an unreadable and an empty log are null when they do not apply.
            EXPECT_FALSE(view.clearFailedLabel()->isVisible()) << where;

            view.clearLog();
            zelk::test::settle();
            EXPECT_TRUE(view.clearFailedLabel()->isVisible()) << where;
            EXPECT_EQ(view.clearFailedLabel()->text(), texts.second) << where;
            // A failed Clear leaves the obstacle where it was, so both messages now stand side by
            // side.
            EXPECT_NE(view.unreadableLabel(), nullptr) << where;
            // Clear must not reach through a link to empty or delete the file behind it. In the
            // FIFO case nothing leads there, so the text stays the same in any event.
            EXPECT_EQ(zelk::files::readAll(victim / file.filename()).value(), "theirs\n") << where;
            if (c.what.starts_with("FIFO")) {
                // At the smallest size, scrolled to the log card.
                auto* scroll = view.findChild<QScrollArea*>();
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                zelk::test::settle();
                zelk::test::saveRender(view.grab().toImage(),
                                       "version-sheet-unreadable-log-" + std::string(language.rawValue()));
            }

            // Usable again: "no entries yet", and the next Clear succeeds.
            std::filesystem::remove(std::filesystem::is_symlink(folder) ? folder : file);
            // After the folder's link is removed, no folder is left at all; in the other two cases
            // the folder is there but empty. Both must be shown as a log without entries, not as
            // an unreadable one.
            view.refreshEntries();
            EXPECT_EQ(view.unreadableLabel(), nullptr) << where;
            ASSERT_NE(view.noEntriesLabel(), nullptr) << where;
            // Having nothing to delete counts as success, and a successful Clear takes the earlier
            // failure message away.
            view.clearLog();
            zelk::test::settle();
            EXPECT_FALSE(view.clearFailedLabel()->isVisible()) << where;
        }
    }
}

} // namespace

TEST_F(VersionViewsTest, TheSaveDialogStartsInDocumentsAndSpeaksTheInterfaceLanguage) {
    // QApplication takes ownership of the style, so it is not deleted here.
    QApplication::setStyle(new ZelkGlassStyle);
    // The documents folder when there is one, else home; never the working folder.
    const QString home = QDir::homePath();
    const QString documents = QDir(home).filePath(QStringLiteral("Documents"));
    // Creates the case without a documents folder. It deletes everything under Documents in the
    // current home folder, so the test has to run with a home of its own.
    QDir(documents).removeRecursively();
    EXPECT_EQ(ZelkVersionAndLogsView::saveDialogFolder(), home);
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(ZelkVersionAndLogsView::saveDialogFolder(), documents);

    // Qt ships its Turkish texts as qtbase_tr.qm; where they are installed, the dialog speaks them.
    const bool turkishShipped = QFileInfo::exists(QDir(zelkQtTranslationsFolder()).filePath("qtbase_tr.qm"));
    // The call reports whether Qt's own texts could be loaded, so the expected value depends on
    // the installation and is not simply true.
    EXPECT_EQ(zelkApplyQtLanguage(ZelkLanguage::tr), turkishShipped);
    QString seenFolder;
    QStringList buttonTexts;
    QTimer poll;
    // askWithSaveDialog returns only once its dialog is closed, so the test has to act from inside
    // the dialog's event loop. The timer looks every 10 ms until a file dialog is the active modal
    // widget, notes its folder and button texts, and rejects it. The variables captured by
    // reference are still alive, because the call runs within this function.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // One visit is enough; stopping first keeps the handler from running again while the
        // dialog closes.
        poll.stop();
        seenFolder = dialog->directory().absolutePath();
        for (auto* button : dialog->findChildren<QPushButton*>())
            buttonTexts << button->text();
        zelk::test::saveRender(dialog->grab().toImage(), "save-dialog-tr");
        dialog->reject();
    });
    poll.start(10);
    // Rejecting the dialog gives the same empty result that a replaced chooser uses for a
    // cancelled export.
    EXPECT_EQ(ZelkVersionAndLogsView::askWithSaveDialog(nullptr, QStringLiteral("ZelkDisplay-log.txt")), std::nullopt);
    EXPECT_EQ(seenFolder, documents);
    // The texts are joined because the order of the dialog's buttons is not known here. They come
    // from Qt's catalog, so they are compared only where it is installed; the folder has been
    // checked by then.
    if (turkishShipped)
        EXPECT_TRUE(buttonTexts.join(' ').contains(QStringLiteral("Kaydet"))) << buttonTexts.join(' ').toStdString();
    else
        GTEST_SKIP() << "Qt's Turkish translation is not installed";
    zelkApplyQtLanguage(ZelkLanguage::en);
}
