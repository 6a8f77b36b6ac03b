/*
 * Drives the feedback form through its fields and buttons against a local HTTP server that returns
 * canned replies. A result comes back through an executor that the test has to pump, so a test
 * that sends must wait before it looks at the outcome. The sheet's state object ties the parts
 * together: tests read it to see what an action did, and write to it to bring up a banner or
 * receipt without a request. Two languages are in play, the one passed to the sheet and the global
 * one, and different messages follow each. Conversion of clipboard data to screenshots is also
 * tested without a sheet.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkKit/Design/ZelkBrandMark.hpp"
#include "ZelkKit/Design/ZelkFeedbackClipboard.hpp"
#include "ZelkKit/Design/ZelkFeedbackSheet.hpp"
#include "ZelkKit/Design/ZelkFeedbackSheetParts.hpp"
#include "platform/Services.hpp"

using namespace std::chrono_literals;
using zelk::test::CannedReply;
using zelk::test::LoopbackHTTPServer;
using zelk::test::RecordedRequest;

namespace {

// The sheet's version line is expected to show the first part alone; the second does not appear
// there.
const ZelkAppVersion kVersion{"1.4.2", "142"};

// Encodes a real picture in memory, so files and clipboard data made from it can be decoded. The
// gradient covers the whole image, which matters because a new QImage starts with undefined
// pixels, and painting ends before encoding begins.
std::string pngBytes(int width, int height, QColor from, QColor to) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The conversion carries the length along, so zero bytes inside the PNG data survive.
    return bytes.toStdString();
}

// Gives each test its own server, services and folder. Sheets are locals of the tests, so they are
// destroyed before the server whose address they hold.
struct FeedbackSheetTest : testing::Test {
    // Held by pointer so that a test can drop the server in the middle of a request and put
    // another in its place.
    std::unique_ptr<LoopbackHTTPServer> server = std::make_unique<LoopbackHTTPServer>();
    std::filesystem::path folder;

    // The global language is fixed to English here, while each sheet gets its own language from
    // the test. Expected texts depend on which of the two a message uses.
    void SetUp() override {
        zelk::test::reinstallServices();
        ZelkLanguage::setCurrent(ZelkLanguage::en);
        folder = zelk::test::makeTempFolder("sheet");
    }
    platform::sim::ManualExecutor& executor() {
        return dynamic_cast<platform::sim::ManualExecutor&>(*platform::services().mainExecutor);
    }
    // The default close callback does nothing but is not empty, and that is what makes the sheet
    // offer its close and done buttons. The server address is taken at this moment, so a sheet
    // does not follow a server that is replaced later.
    std::unique_ptr<ZelkFeedbackSheet> makeSheet(
        ZelkLanguage language, std::function<void()> onClose = [] {}, std::string appName = "ZelkDisplay") {
        auto sheet = std::make_unique<ZelkFeedbackSheet>(appName, kVersion, ZelkProductPalette::deepViolet,
                                                         language, server->baseURL(), std::move(onClose));
        sheet->resize(620, 980);
        sheet->show(); // on Qt's offscreen platform; layouts follow changes only on shown widgets
        return sheet;
    }
    // The stream is a temporary that closes at the end of its statement, so the data is on disk
    // before the path is returned.
    std::filesystem::path writeFile(const std::string& name, const std::string& data) {
        std::ofstream(folder / name, std::ios::binary) << data;
        return folder / name;
    }
    // Completes the form with input that passes validation. The third file is no picture but is
    // attached all the same, so callers can count on three screenshots.
    void fill(ZelkFeedbackSheet& sheet) {
        sheet.kindButton(ZelkFeedbackKind::bug)->click();
        sheet.emailField()->setText("ada@example.org");
        sheet.nameField()->setText("Ada");
        sheet.subjectField()->setText("Brightness resets after sleep");
        sheet.messageEditor()->setPlainText(
            "The left monitor forgets its brightness every time the laptop wakes.");
        sheet.addScreenshotFiles(
            {writeFile("first.png", pngBytes(320, 200, QColor(40, 90, 200), QColor(220, 80, 160))),
             writeFile("second.png", pngBytes(120, 240, QColor(20, 160, 120), QColor(240, 200, 60))),
             writeFile("broken.jpg", "not really a picture")});
    }
    // Pending layout work is carried out first; otherwise the picture could show sizes from before
    // the last change.
    void render(ZelkFeedbackSheet& sheet, const std::string& name) {
        QApplication::processEvents();
        zelk::test::saveRender(zelk::test::renderWidget(sheet), "feedback-sheet-" + name);
    }
    // Pumps the executor until sending has ended and returns false if that does not happen in
    // time. The condition also holds before anything was sent, so this must come after the click
    // or submit call.
    bool waitForReply(ZelkFeedbackSheet& sheet) {
        return zelk::test::pumpUntil(executor(), [&] { return !sheet.uiState().isSubmitting.get(); });
    }
};

TEST_F(FeedbackSheetTest, StatesRenderedInEnglishAndTurkish) {
    for (ZelkLanguage language : {ZelkLanguage::en, ZelkLanguage::tr}) {
        const std::string tag(language.rawValue());
        auto sheet = makeSheet(language);
        auto& state = sheet->uiState();
        // A new sheet: feature selected, everything empty, no banner, no hint, no thumbnails.
        EXPECT_EQ(state.kind.get(), ZelkFeedbackKind::feature);
        EXPECT_TRUE(static_cast<zelk::feedbacksheet::KindCell*>(sheet->kindButton(ZelkFeedbackKind::feature))
                        ->isSelected());
        EXPECT_TRUE(sheet->errorBanner()->isHidden());
        EXPECT_TRUE(sheet->statusHintLabel()->isHidden());
        // The card is created only once there is a receipt, so a new sheet has none, whereas the
        // error banner exists from the start and is merely hidden.
        EXPECT_EQ(sheet->receiptCard(), nullptr);
        render(*sheet, "empty-" + tag);

        fill(*sheet);
        EXPECT_EQ(state.kind.get(), ZelkFeedbackKind::bug);
        EXPECT_EQ(state.email.get(), "ada@example.org");
        ASSERT_EQ(state.screenshots->size(), 3u);
        render(*sheet, "filled-" + tag);

        // The five second delay keeps the request open long enough to look at the sending state,
        // without the test having to wait for it.
        server->setHandler([](const RecordedRequest&) { return CannedReply{200, "{}", {}, 5s}; });
        sheet->sendButton()->click();
        ASSERT_TRUE(state.isSubmitting.get());
        EXPECT_FALSE(sheet->sendButton()->isEnabled());
        EXPECT_EQ(sheet->sendButton()->text(), language == ZelkLanguage::tr ? "Gönderiliyor…" : "Sending…");
        // Everything else stays usable while sending.
        EXPECT_TRUE(sheet->pasteButton()->isEnabled());
        EXPECT_TRUE(sheet->emailField()->isEnabled());
        render(*sheet, "sending-" + tag);
        // The request must have arrived before the server is replaced, so that the loss of the
        // connection is what ends the sending.
        ASSERT_TRUE(server->waitForRequests(1));
        server = std::make_unique<LoopbackHTTPServer>(); // the old one hangs up on the request
        ASSERT_TRUE(waitForReply(*sheet));

        // Error: a server message shown verbatim, and as plain text.
        state.errorMessage = std::string("<b>Email domain</b> is blocked & logged");
        // Markup in a message from the server must appear as typed characters, so the label may
        // not guess at rich text.
        EXPECT_EQ(sheet->errorLabel()->textFormat(), Qt::PlainText);
        render(*sheet, "error-" + tag);

        server->setHandler([](const RecordedRequest&) {
            return CannedReply{
                200,
                R"({"reference_code":"ZD-2026-0042","attachments_count":3,"message":"We read every note. <i>Thanks!</i>"})"};
        });
        // A second sheet is needed because the first still holds the address of the server that
        // was dropped.
        auto again = makeSheet(language);
        fill(*again);
        again->submitFeedback();
        ASSERT_TRUE(waitForReply(*again));
        ASSERT_TRUE(again->uiState().receipt.get().has_value());
        ASSERT_NE(again->receiptCard(), nullptr);
        // The form is hidden and not destroyed, which is what lets another note start later with
        // some of its fields kept.
        EXPECT_TRUE(again->composer()->isHidden());
        const auto* pill = again->receiptCard()->findChild<QLabel*>("referencePill");
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->text(),
                  language == ZelkLanguage::tr ? "Takip Kodu: ZD-2026-0042" : "Reference: ZD-2026-0042");
        const auto* camera = again->receiptCard()->findChild<QLabel*>("attachmentsLine");
        ASSERT_NE(camera, nullptr);
        // The 3 agrees with the attachment count in the reply, and the line is found by its object
        // name.
        EXPECT_EQ(camera->text(), QStringLiteral("\U0001F4F7 3"));
        render(*again, "receipt-" + tag);
    }
}

TEST_F(FeedbackSheetTest, ValidationMessagesComeFromTheServiceAndTheFormStays) {
    auto sheet = makeSheet(ZelkLanguage::en);
    sheet->sendButton()->click();
    // The form is empty and no request goes out, yet the refusal still comes through the executor,
    // so the wait is needed here too.
    ASSERT_TRUE(waitForReply(*sheet));
    EXPECT_FALSE(sheet->errorBanner()->isHidden());
    EXPECT_EQ(sheet->errorLabel()->text(), "Please enter a valid email address.");

    sheet->emailField()->setText("ada@example.org");
    // Twelve characters as typed but only nine once the outer spaces are gone, so the message
    // falls below the limit of 10 only if it is trimmed before counting.
    sheet->messageEditor()->setPlainText("  too short ");
    sheet->sendButton()->click();
    // Has to stand between the click and the wait, since the next refusal brings the banner back.
    EXPECT_TRUE(sheet->errorBanner()->isHidden()) << "cleared when sending starts";
    ASSERT_TRUE(waitForReply(*sheet));
    EXPECT_EQ(sheet->errorLabel()->text(), "Please write a bit more detail (at least 10 characters).");
    EXPECT_EQ(sheet->uiState().email.get(), "ada@example.org");
    // Both refusals were decided on this side, before any connection was made.
    EXPECT_TRUE(server->requests().empty());

    server->setHandler([](const RecordedRequest&) {
        return CannedReply{422, R"({"message":"Email domain is blocked"})"};
    });
    sheet->messageEditor()->setPlainText("Long enough details this time.");
    sheet->sendButton()->click();
    ASSERT_TRUE(waitForReply(*sheet));
    // With a status of 422 the server's own message is shown instead of a general one, and the
    // form stays ready for another try.
    EXPECT_EQ(sheet->errorLabel()->text(), "Email domain is blocked");
    EXPECT_EQ(sheet->messageEditor()->toPlainText(), "Long enough details this time.");
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
}

TEST_F(FeedbackSheetTest, DismissedSheetIgnoresALateReply) {
    // The delay of 300 ms leaves time to destroy the sheet between request and reply, and the 800
    // ms of pumping further down outlasts it.
    server->setHandler([](const RecordedRequest&) {
        return CannedReply{200, R"({"reference_code":"LATE"})", {}, 300ms};
    });
    bool closed = false;
    auto sheet = makeSheet(ZelkLanguage::en, [&] { closed = true; });
    fill(*sheet);
    sheet->submitFeedback();
    // A weak pointer lets the test watch the state without keeping it alive, which would defeat
    // the check.
    std::weak_ptr<ZelkFeedbackSheetState> state = sheet->weakState();
    ASSERT_TRUE(server->waitForRequests(1));
    sheet.reset(); // dismissed while the note is on its way
    // Expiry right after the reset shows that the request in flight holds no owning reference to
    // the state.
    EXPECT_TRUE(state.expired());
    // The reply arrives and is handed to the main thread, where it finds nothing to write to.
    zelk::test::pumpUntil(
        executor(), [] { return false; }, 800ms);
    // A late reply must not reach the close callback either, and a dismissal by the owner does not
    // call it.
    EXPECT_FALSE(closed);
    EXPECT_EQ(server->requests().size(), 1u) << "the note itself was still sent";
}

TEST_F(FeedbackSheetTest, ScreenshotLimitsFromFilesAndClipboard) {
    ZelkLanguage::setCurrent(ZelkLanguage::en);
    auto sheet = makeSheet(ZelkLanguage::tr); // limit texts follow the interface language
    auto& state = sheet->uiState();
    const std::string small = pngBytes(40, 30, Qt::red, Qt::blue);
    std::vector<std::filesystem::path> four;
    // The upper-case extension is deliberate input: file names are matched without regard to case.
    for (int i = 0; i < 4; ++i)
        four.push_back(writeFile("s" + std::to_string(i) + ".PNG", small));
    sheet->addScreenshotFiles(four);
    ASSERT_EQ(state.screenshots->size(), 4u);

    // With four, three chosen files add one and then report the full list.
    sheet->addScreenshotFiles(
        {writeFile("a.JPG", small), writeFile("b.gif", small), writeFile("c.png", small)});
    ASSERT_EQ(state.screenshots->size(), 5u);
    // The type is taken from the name and not from the content. This file holds PNG bytes, but its
    // extension makes it a JPEG.
    EXPECT_EQ(state.screenshots->back().mimeType, "image/jpeg");
    EXPECT_EQ(state.errorMessage.get(), "You can attach up to 5 screenshots.");

    // Pasting into a full list does not read the clipboard and keeps an earlier hint.
    state.statusHint = std::string("earlier hint");
    // The list is checked before the clipboard is touched, which is why the hint set above
    // survives while the error is reported.
    sheet->pasteFromClipboard();
    EXPECT_EQ(state.errorMessage.get(), "You can attach up to 5 screenshots.");
    EXPECT_EQ(state.statusHint.get(), "earlier hint");

    // Removing one keeps the others in order and touches no message.
    const auto before = state.screenshots.get();
    // Lets the strip finish following the list, so that the children counted next match the five
    // screenshots.
    QApplication::processEvents();
    auto thumbnails =
        sheet->thumbnailStrip()->findChildren<zelk::feedbacksheet::Thumbnail*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(thumbnails.size(), 5);
    thumbnails[1]->removeButton()->click();
    ASSERT_EQ(state.screenshots->size(), 4u);
    // Index 1 was removed, so the entry that used to be at 2 has moved into its place. The
    // comparison uses the copy taken before the click.
    EXPECT_EQ(state.screenshots.get()[1].id, before[2].id);
    EXPECT_EQ(state.errorMessage.get(), "You can attach up to 5 screenshots.");
}

TEST_F(FeedbackSheetTest, ChooserSizesAndSkippedFiles) {
    auto sheet = makeSheet(ZelkLanguage::en);
    auto& state = sheet->uiState();
    // One byte above the limit is refused, while the next file has exactly the limit and must be
    // accepted. Neither holds a picture, since the chooser path does not decode what it reads.
    const auto big = writeFile("big.png", std::string(ZelkFeedbackService::maxScreenshotBytes + 1, 'x'));
    const auto exact = writeFile("exact.png", std::string(ZelkFeedbackService::maxScreenshotBytes, 'x'));
    const auto empty = writeFile("empty.png", "");
    // The oversized file comes first and the good one last, which proves that a refusal does not
    // end the run. The empty and the missing file are skipped, and the size message is the one
    // left standing.
    std::vector<std::filesystem::path> chosen{big, empty, folder / "missing.png", exact};
    // The closure reads the list by reference, so emptying it later makes the same chooser behave
    // like a cancelled dialog.
    sheet->setFileChooser([&] { return chosen; });
    state.errorMessage = std::string("old");
    sheet->pickScreenshotsFromDisk();
    ASSERT_EQ(state.screenshots->size(), 1u);
    EXPECT_EQ(state.screenshots->front().filename, "exact.png");
    EXPECT_EQ(state.errorMessage.get(), "Each screenshot must be smaller than 5 MB.");

    // A cancelled dialog only clears the banner.
    chosen.clear();
    sheet->pickScreenshotsFromDisk();
    // The arrow reaches the optional inside the observable field, so this asks whether there is a
    // message at all.
    EXPECT_FALSE(state.errorMessage->has_value());
    EXPECT_EQ(state.screenshots->size(), 1u);
}

TEST_F(FeedbackSheetTest, PasteFromClipboard) {
    auto sheet = makeSheet(ZelkLanguage::tr);
    auto& state = sheet->uiState();
    QGuiApplication::clipboard()->clear();
    state.errorMessage = std::string("old");
    sheet->pasteFromClipboard();
    EXPECT_FALSE(state.errorMessage->has_value());
    // Hints about the clipboard use the language given to the sheet, here Turkish although the
    // global language is English.
    EXPECT_EQ(state.statusHint.get(),
              "Panoda görsel bulunamadı. Önce ekran görüntüsü alıp ardından Panodan Yapıştır'a tıklayın.");
    EXPECT_TRUE(state.screenshots->empty());

    const std::string png = pngBytes(64, 48, Qt::darkCyan, Qt::yellow);
    auto* mime = new QMimeData;
    mime->setData("image/png", QByteArray::fromStdString(png));
    // The clipboard takes ownership of the data object, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    sheet->pasteFromClipboard();
    ASSERT_EQ(state.screenshots->size(), 1u);
    EXPECT_EQ(state.screenshots->front().data, png) << "PNG data is taken unchanged";
    EXPECT_EQ(state.screenshots->front().mimeType, "image/png");
    EXPECT_EQ(state.screenshots->front().filename.rfind("clipboard-", 0), 0u);
    EXPECT_EQ(state.statusHint.get(), "Panodaki ekran görüntüsü eklendi.");
}

// Needs neither a sheet nor a server, so it runs without the fixture. It offers the same picture
// once as encoded JPEG bytes and once as image data.
TEST(FeedbackClipboard, OtherImagesBecomePNG) {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    QMimeData fromJPEG;
    fromJPEG.setData("image/jpeg", jpeg);
    QMimeData fromImage;
    fromImage.setImageData(image);
    for (const QMimeData* mime :
         {static_cast<const QMimeData*>(&fromJPEG), static_cast<const QMimeData*>(&fromImage)}) {
        const auto shot = ZelkFeedbackService::screenshotFromMimeData(mime);
        ASSERT_TRUE(shot.has_value());
        // These eight bytes are the PNG signature, so the result was really encoded anew and not
        // just relabelled.
        EXPECT_EQ(shot->data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(shot->data)).size(), QSize(30, 20));
    }
    QMimeData text;
    text.setText("not an image");
    EXPECT_FALSE(ZelkFeedbackService::screenshotFromMimeData(&text).has_value());
    QMimeData brokenPNG;
    brokenPNG.setData("image/jpeg", "garbage");
    // The data claims to be an image but cannot be decoded, so no screenshot results. Clipboard
    // data is stricter here than a chosen file, whose content is not examined.
    EXPECT_FALSE(ZelkFeedbackService::screenshotFromMimeData(&brokenPNG).has_value());
}

TEST_F(FeedbackSheetTest, SendAnotherNoteCloseAndEscape) {
    server->setHandler([](const RecordedRequest&) { return CannedReply{200, R"({"reference_code":"R1"})"}; });
    int closes = 0;
    auto sheet = makeSheet(ZelkLanguage::en, [&] { ++closes; });
    auto& state = sheet->uiState();
    fill(*sheet);
    state.statusHint = std::string("hint");
    sheet->submitFeedback();
    ASSERT_TRUE(waitForReply(*sheet));
    ASSERT_TRUE(state.receipt->has_value());
    ASSERT_NE(sheet->doneButton(), nullptr);
    sheet->doneButton()->click();
    // Done only notifies the owner. The sheet is still there afterwards with its receipt, which is
    // what allows the next step of the test.
    EXPECT_EQ(closes, 1);

    sheet->anotherNoteButton()->click();
    EXPECT_FALSE(state.receipt->has_value());
    EXPECT_FALSE(sheet->composer()->isHidden());
    // What describes the sender and the kind of note is kept, while the subject, the message and
    // the screenshots are emptied.
    EXPECT_EQ(state.kind.get(), ZelkFeedbackKind::bug);
    EXPECT_EQ(sheet->emailField()->text(), "ada@example.org");
    EXPECT_EQ(sheet->nameField()->text(), "Ada");
    EXPECT_EQ(sheet->subjectField()->text(), "");
    EXPECT_EQ(sheet->messageEditor()->toPlainText(), "");
    EXPECT_TRUE(state.screenshots->empty());
    EXPECT_EQ(state.statusHint.get(), "hint");

    // The close button is the sheet's cancel action: Escape presses it.
    ASSERT_NE(sheet->closeButton(), nullptr);
    EXPECT_EQ(sheet->closeButton()->shortcut(), QKeySequence(Qt::Key_Escape));
    sheet->closeButton()->click();
    EXPECT_EQ(closes, 2);

    // An empty callback means nobody could act on a close, so the sheet leaves out both buttons
    // that would call it.
    auto bare = makeSheet(ZelkLanguage::en, {});
    EXPECT_EQ(bare->closeButton(), nullptr);
    // Setting the receipt in the state builds the card at once, with no request sent. Its
    // attachment count of 0 is what leaves out the attachments line checked below.
    bare->uiState().receipt = ZelkFeedbackReceipt{"R", 0, "m"};
    EXPECT_EQ(bare->doneButton(), nullptr);
    EXPECT_NE(bare->anotherNoteButton(), nullptr);
    EXPECT_EQ(bare->receiptCard()->findChild<QLabel*>("attachmentsLine"), nullptr);
}

TEST_F(FeedbackSheetTest, HeaderMarkDirectionAndVersionLine) {
    auto display = makeSheet(ZelkLanguage::en);
    EXPECT_EQ(display->brandMark()->shownApp(), ZelkAppIdentity::zelkDisplay);
    EXPECT_EQ(display->versionLabel()->text(), "ZelkDisplay v1.4.2");
    EXPECT_EQ(display->layoutDirection(), Qt::LeftToRight);
    // The sheet must not be allowed to shrink below 560 by 540, though it may ask for more.
    EXPECT_GE(display->minimumSize().width(), 560);
    EXPECT_GE(display->minimumSize().height(), 540);
    // Arabic turns the layout to run from right to left, and the empty application name has to be
    // coped with as well.
    auto arabic = makeSheet(
        ZelkLanguage::ar, [] {}, "");
    EXPECT_EQ(arabic->layoutDirection(), Qt::RightToLeft);
    render(*arabic, "empty-ar");

    // The web page opens for the kind chosen at that moment, with the sheet's base address.
    display->kindButton(ZelkFeedbackKind::newApp)->click();
    display->browserButton()->click();
    auto& workspace = dynamic_cast<platform::sim::RecordingWorkspace&>(*platform::services().workspace);
    const auto actions = workspace.actions();
    ASSERT_EQ(actions.size(), 1u);
    // Tests the start of the recorded action only. The kind clicked just before appears as
    // new_app, so the address is put together at the click and not when the sheet is made.
    EXPECT_EQ(
        actions[0].rfind("open " + server->baseURL() + "/en/feedback?type=new_app&source=desktop_app", 0), 0u)
        << actions[0];
}

} // namespace
