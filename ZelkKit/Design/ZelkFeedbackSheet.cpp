/*
 * Builds the feedback form and keeps it in step with a shared state object. Button actions change
 * the state, and subscriptions then call the matching show method, so the actions hardly touch
 * widgets themselves. The column holds the header and, below it, either the composer or a receipt
 * card, depending on whether the state has a receipt. Submitting hands the state's values to the
 * feedback service, whose reply writes a receipt or an error back into the state. Widgets have to
 * exist before the subscriptions and the first show calls, because these use them directly.
 */
#include "ZelkKit/Design/ZelkFeedbackSheet.hpp"

#include <QAbstractButton>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ZelkKit/Cloud/ZelkHTTPClient.hpp"
#include "ZelkKit/Design/Emblems/ZelkAppIdentity.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkFeedbackClipboard.hpp"
#include "ZelkKit/Design/ZelkFeedbackSheetParts.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"

using namespace zelk::feedbacksheet;

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

ZelkFeedbackSheet::ZelkFeedbackSheet(std::string appName, ZelkAppVersion version, ZelkProductPalette palette,
                                     ZelkLanguage language, std::optional<std::string> baseURL,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), appName_(std::move(appName)), version_(std::move(version)), palette_(palette),
      language_(language), baseURL_(std::move(baseURL)), onClose_(std::move(onClose)) {
    setMinimumSize(minimumWidth, minimumHeight);
    // Child widgets inherit this direction, including receipt cards that are built later.
    setLayoutDirection(::layoutDirection(language_));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* ground = new ZelkGroundBackground(palette_);
    outer->addWidget(ground);
    auto* groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so wrapped labels reflow when the sheet is resized.
    // With the horizontal bar switched off, content wider than the viewport could not be scrolled
    // to.
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    column->setAttribute(Qt::WA_TranslucentBackground);
    columnLayout_ = new QVBoxLayout(column);
    columnLayout_->setContentsMargins(20, 20, 20, 20);
    columnLayout_->setSpacing(16);
    // The order matters to showRegion(): the header is item 0 and the composer item 1, and a
    // receipt card is inserted at index 1, between the two. The stretch at the end keeps
    // everything at the top.
    columnLayout_->addWidget(buildHeader());
    composer_ = buildComposer();
    columnLayout_->addWidget(composer_);
    columnLayout_->addStretch(1);
    scroll->setWidget(column);
    // This has to follow setWidget(), which turns the automatic background fill on for the widget
    // it receives. Done earlier, it would be undone and the column would cover the ground behind
    // it.
    column->setAutoFillBackground(false);
    groundLayout->addWidget(scroll);

    // Subscribing comes after building because the handlers use the widgets made above. The show
    // calls then bring the view in line with the state's initial values.
    subscribe();
    showRegion();
    showKind();
    showScreenshots();
    showError();
    showHint();
    showSubmitting();
}

ZelkFeedbackSheet::~ZelkFeedbackSheet() {
    // The handlers capture this sheet, so they are dropped first, while its members and child
    // widgets still exist. That matters when a submission's completion is holding the state alive
    // at this moment.
    subscriptions_.clear();
}

QString ZelkFeedbackSheet::localized(const char* english, const char* turkish) const {
    return qs(zelkText(english, turkish, std::nullopt, language_));
}

QString ZelkFeedbackSheet::localized(const std::string& english, const std::string& turkish) const {
    return qs(zelkText(english, turkish, std::nullopt, language_));
}

// Passing an empty function brings the modal dialog back, since pickScreenshotsFromDisk() tests
// for one before calling it.
void ZelkFeedbackSheet::setFileChooser(std::function<std::vector<std::filesystem::path>()> chooser) {
    fileChooser_ = std::move(chooser);
}

// --- Header and receipt -------------------------------------------------------------------------

QWidget* ZelkFeedbackSheet::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // An application name that resolves to no known identity falls back to the current
    // application's mark.
    const auto member = ZelkAppIdentities::resolve(appName_);
    brandMark_ =
        new ZelkBrandMark(28, member ? ZelkBrandMarkStyle::app(*member) : ZelkBrandMarkStyle::currentApp());
    row->addWidget(brandMark_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = label(localized("We continuously improve our programs by listening to you",
                                    "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz"),
                          zelkSystemFont(16, QFont::Bold), ZelkColor::white());
    title->setWordWrap(true);
    texts->addWidget(title);
    QLabel* subtitle = label(
        localized(
            "Spotted a bug in " + appName_ +
                ", have a feature wish, or a new app idea? Share your email and an optional screenshot.",
            appName_ + " içinde bir hata mı gördünüz, özellik öneriniz ya da yeni bir program fikriniz mi "
                       "var? E-postanız ve ekran görüntüsüyle bize yazın."),
        zelkFont(ZelkTextStyle::caption), ZelkGlassTokens::textSecondary);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    // Without a close handler closeButton_ stays null, and the Escape shortcut, which belongs to
    // this button, does not exist either.
    if (onClose_) {
        auto* close =
            new SymbolButton(QStringLiteral("xmark.circle.fill"), ZelkGlassTokens::textSecondary, 18);
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (onClose_)
                onClose_();
        });
        closeButton_ = close;
        row->addWidget(close, 0, Qt::AlignTop);
    }
    return header;
}

// Builds a new card from the receipt and returns it without a parent; showRegion() puts it into
// the column. It also sets anotherNoteButton_ and doneButton_ as a side effect, so these refer to
// the card built last. The receipt is read only while building, and the click handlers do not
// refer to it.
QWidget* ZelkFeedbackSheet::buildReceiptCard(const ZelkFeedbackReceipt& receipt) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* thanksRow = new QHBoxLayout;
    thanksRow->setSpacing(8);
    thanksRow->addWidget(
        new ZelkSymbolView(QStringLiteral("checkmark.seal.fill"), ZelkGlassTokens::success.toQColor(), 22));
    thanksRow->addWidget(
        label(localized("Thank you for sharing!", "Zaman ayırıp yazdığınız için teşekkürler!"),
              zelkFont(ZelkTextStyle::headline), ZelkColor::white()));
    thanksRow->addStretch(1);
    column->addLayout(thanksRow);

    // The server's own words, shown as they came.
    QLabel* message =
        label(qs(receipt.message), zelkFont(ZelkTextStyle::callout), ZelkGlassTokens::textSecondary);
    message->setWordWrap(true);
    column->addWidget(message);

    auto* referenceRow = new QHBoxLayout;
    referenceRow->setSpacing(10);
    auto* pill = new RoundedPanel(8, ZelkGlassTokens::surface2, std::nullopt);
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(10, 5, 10, 5);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(zelkTextStylePixelSize(ZelkTextStyle::caption));
    mono.setBold(true);
    QLabel* reference =
        label(localized("Reference", "Takip Kodu") + QStringLiteral(": ") + qs(receipt.referenceCode), mono,
              ZelkGlassTokens::textPrimary);
    reference->setObjectName(QStringLiteral("referencePill"));
    // Allows the user to select the reference code and copy it.
    reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pillLayout->addWidget(reference);
    referenceRow->addWidget(pill);
    // The line appears only when the receipt counts at least one attachment: a count of 2 shows
    // the camera followed by "2", a count of 0 shows nothing.
    if (receipt.attachmentsCount >= 1) {
        QLabel* camera = label(QStringLiteral("\U0001F4F7 ") + QString::number(receipt.attachmentsCount),
                               zelkFont(ZelkTextStyle::caption), ZelkGlassTokens::textSecondary);
        camera->setObjectName(QStringLiteral("attachmentsLine"));
        referenceRow->addWidget(camera);
    }
    referenceRow->addStretch(1);
    column->addLayout(referenceRow);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    auto* another =
        new ZelkStyledButton(localized("Send Another Note", "Yeni Bildirim Gönder"), ZelkGlassButtonStyle{});
    another->setLabelFont(zelkTextStylePixelSize(ZelkTextStyle::caption), QFont::Normal);
    // This click leads back into showRegion(), which discards the card, and this button with it,
    // while the signal is still being emitted.
    connect(another, &QAbstractButton::clicked, this, [this] { sendAnotherNote(); });
    anotherNoteButton_ = another;
    actions->addWidget(another);
    actions->addStretch(1);
    // Reset first, so that a sheet without a close handler reports no "Done" button.
    doneButton_ = nullptr;
    if (onClose_) {
        auto* done = new ProminentButton(localized("Done", "Tamam"), accentColor(palette_),
                                         zelkFont(ZelkTextStyle::body), 12, 5);
        connect(done, &QAbstractButton::clicked, this, [this] {
            if (onClose_)
                onClose_();
        });
        doneButton_ = done;
        actions->addWidget(done);
    }
    column->addLayout(actions);

    return new ZelkGlassCard(20, 14, content);
}

// Chooses between form and receipt from the state alone. An existing card is removed before
// anything else, so a second receipt replaces the first card instead of adding another.
void ZelkFeedbackSheet::showRegion() {
    const auto& receipt = state_->receipt.get();
    if (receiptCard_) {
        columnLayout_->removeWidget(receiptCard_);
        // "Send Another Note" inside it may be emitting right now: unhook it at once, free it later.
        receiptCard_->hide();
        // Once detached, the card is no longer deleted along with the sheet, so deleteLater() is
        // what frees it, when control returns to the event loop.
        receiptCard_->setParent(nullptr);
        receiptCard_->deleteLater();
        receiptCard_ = nullptr;
        // These guarded pointers would empty themselves only when the buttons are really
        // destroyed, which is delayed here. Clearing them now keeps the accessors from handing out
        // buttons of a discarded card.
        anotherNoteButton_ = nullptr;
        doneButton_ = nullptr;
    }
    // The composer is hidden, not destroyed, so what the user typed and chose is still there when
    // it returns.
    composer_->setVisible(!receipt.has_value());
    if (receipt) {
        receiptCard_ = buildReceiptCard(*receipt);
        columnLayout_->insertWidget(1, receiptCard_);
    }
}

// --- State -------------------------------------------------------------------------------------

void ZelkFeedbackSheet::subscribe() {
    // The handlers capture this sheet, which is acceptable because the sheet owns the
    // subscriptions and clears them in its destructor.
    auto& state = *state_;
    subscriptions_.push_back(state.receipt.subscribe([this](const auto&) { showRegion(); }));
    subscriptions_.push_back(state.kind.subscribe([this](ZelkFeedbackKind) { showKind(); }));
    subscriptions_.push_back(state.screenshots.subscribe([this](const auto&) { showScreenshots(); }));
    subscriptions_.push_back(state.errorMessage.subscribe([this](const auto&) { showError(); }));
    subscriptions_.push_back(state.statusHint.subscribe([this](const auto&) { showHint(); }));
    subscriptions_.push_back(state.isSubmitting.subscribe([this](bool) { showSubmitting(); }));
    // The fields write the state as the user types; a value set from outside (a new note) is
    // shown without being written back.
    auto syncLine = [](QLineEdit* field, const std::string& value) {
        const QString text = qs(value);
        // Typing changes the state, which calls back here with the text the field already shows.
        // Setting it again would move the cursor to the end, so a user correcting the middle of a
        // word would lose the place after each key.
        if (field->text() == text)
            return;
        const QSignalBlocker blocker(field);
        field->setText(text);
    };
    // The lambda copies syncLine, because the local original is gone once subscribe() returns. The
    // field pointer is read through this sheet when the value changes.
    subscriptions_.push_back(
        state.email.subscribe([=, this](const std::string& v) { syncLine(emailField_, v); }));
    subscriptions_.push_back(
        state.senderName.subscribe([=, this](const std::string& v) { syncLine(nameField_, v); }));
    subscriptions_.push_back(
        state.subject.subscribe([=, this](const std::string& v) { syncLine(subjectField_, v); }));
    subscriptions_.push_back(state.message.subscribe([this](const std::string& value) {
        const QString text = qs(value);
        // The same guard as for the line fields. Here setPlainText() would also discard the undo
        // history, not just the cursor position.
        if (messageEditor_->toPlainText() == text)
            return;
        const QSignalBlocker blocker(messageEditor_);
        messageEditor_->setPlainText(text);
    }));
}

// Tells whether there is no room for one more, so it is asked before adding: a list exactly at the
// limit already counts as full.
bool ZelkFeedbackSheet::screenshotListFull() const {
    return state_->screenshots->size() >= static_cast<std::size_t>(ZelkFeedbackService::maxScreenshots);
}

// --- Actions -----------------------------------------------------------------------------------

void ZelkFeedbackSheet::pasteFromClipboard() {
    // A full list and an oversized picture are reported as errors, while a clipboard without an
    // image only sets the hint. The limit is checked first, so a full list never causes the
    // clipboard to be read and converted.
    auto& state = *state_;
    state.errorMessage = std::nullopt;
    if (screenshotListFull()) {
        state.errorMessage =
            ZelkFeedbackError::tooManyScreenshots(ZelkFeedbackService::maxScreenshots).errorDescription();
        return;
    }
    auto screenshot = ZelkFeedbackService::readScreenshotFromPasteboard();
    if (!screenshot) {
        state.statusHint =
            localized(
                "No image found on the clipboard right now. Take a screenshot first, then click Paste.",
                "Panoda görsel bulunamadı. Önce ekran görüntüsü alıp ardından Panodan Yapıştır'a tıklayın.")
                .toStdString();
        return;
    }
    // A picture of exactly the maximum size is still accepted.
    if (static_cast<std::int64_t>(screenshot->data.size()) > ZelkFeedbackService::maxScreenshotBytes) {
        state.errorMessage = ZelkFeedbackError::screenshotTooLarge(5).errorDescription();
        return;
    }
    // The list is copied, extended and assigned back as a whole. The assignment is what passes
    // through the published value and lets showScreenshots() run; changing the copy alone would be
    // seen by nobody.
    auto list = state.screenshots.get();
    list.push_back(std::move(*screenshot));
    state.screenshots = std::move(list);
    state.statusHint =
        localized("Screenshot pasted from clipboard.", "Panodaki ekran görüntüsü eklendi.").toStdString();
}

void ZelkFeedbackSheet::pickScreenshotsFromDisk() {
    // The previous error is cleared before the choice is made, so it disappears even if the user
    // cancels.
    state_->errorMessage = std::nullopt;
    std::vector<std::filesystem::path> chosen;
    if (fileChooser_) {
        chosen = fileChooser_();
    } else {
        // The dialog is modal and returns an empty list on cancel, which makes the call below do
        // nothing.
        const QStringList files = QFileDialog::getOpenFileNames(
            this, QString(), QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif)"));
        for (const QString& file : files)
            chosen.emplace_back(file.toStdString());
    }
    addScreenshotFiles(chosen);
}

void ZelkFeedbackSheet::addScreenshotFiles(const std::vector<std::filesystem::path>& files) {
    auto& state = *state_;
    using Status = ZelkFeedbackService::ScreenshotFileStatus;
    for (const auto& file : files) {
        // Room is checked again for each file because the list grows inside the loop. With two
        // places left and three readable files chosen, the first two are added and the third sets
        // the error and ends the loop.
        if (screenshotListFull()) {
            state.errorMessage =
                ZelkFeedbackError::tooManyScreenshots(ZelkFeedbackService::maxScreenshots).errorDescription();
            break;
        }
        auto read = ZelkFeedbackService::readScreenshotFile(file);
        if (read.status == Status::tooLarge) {
            // One oversized file does not stop the rest. The message stays even if later files are
            // added, unless the list fills up and the limit error replaces it.
            state.errorMessage = ZelkFeedbackError::screenshotTooLarge(5).errorDescription();
            continue;
        }
        if (read.status != Status::added)
            continue; // unreadable or empty: skipped quietly
        auto list = state.screenshots.get();
        // The screenshot is dereferenced only here, after every status other than "added" has been
        // sent on to the next file.
        list.push_back(std::move(*read.screenshot));
        state.screenshots = std::move(list);
    }
}

void ZelkFeedbackSheet::submitFeedback() {
    auto& state = *state_;
    // A second press while a note is on its way is ignored, so the same note is not sent twice.
    if (state.isSubmitting.get())
        return;
    state.errorMessage = std::nullopt;
    // Set before the service is called: if the completion ran during that call, setting the flag
    // afterwards would leave the form marked as submitting.
    state.isSubmitting = true;
    // Only the state is captured, and weakly: a reply that comes after the sheet is gone finds
    // nothing to write to.
    std::weak_ptr<ZelkFeedbackSheetState> weak = state_;
    // The view points into baseURL_ and does not copy it.
    const std::optional<std::string_view> base =
        baseURL_ ? std::optional<std::string_view>(*baseURL_) : std::nullopt;
    ZelkFeedbackService::submit(appName_, version_, state.kind.get(), state.email.get(),
                                state.senderName.get(), state.subject.get(), state.message.get(),
                                state.screenshots.get(), language_, base, ZelkHTTPClient::shared(),
                                [weak](ZelkFeedbackResult result) {
                                    // The locked pointer keeps the state alive until the
                                    // completion returns, even if one of the assignments below
                                    // leads to the sheet being closed.
                                    const auto alive = weak.lock();
                                    if (!alive)
                                        return;
                                    alive->isSubmitting = false;
                                    // A success sets the receipt, which swaps the form for the
                                    // card. A failure sets only the error, so the form stays with
                                    // its contents and the note can be sent again.
                                    if (result.ok())
                                        alive->receipt = result.value();
                                    else
                                        alive->errorMessage = result.error().errorDescription();
                                });
}

// Of the form's contents only the chosen kind is handed over; the typed texts and the screenshots
// are not.
void ZelkFeedbackSheet::openInBrowser() const {
    const std::optional<std::string_view> base =
        baseURL_ ? std::optional<std::string_view>(*baseURL_) : std::nullopt;
    ZelkFeedbackService::openInBrowser(appName_, version_, state_->kind.get(), language_, base);
}

// Clearing the receipt brings the composer back, and the emptied subject and message reach their
// fields through the subscriptions. Kind, e-mail address and sender name are kept on the form for
// the next note, and the status hint is left as it was.
void ZelkFeedbackSheet::sendAnotherNote() {
    auto& state = *state_;
    state.receipt = std::nullopt;
    state.subject = std::string();
    state.message = std::string();
    state.screenshots = std::vector<ZelkFeedbackScreenshot>();
    state.errorMessage = std::nullopt;
}
