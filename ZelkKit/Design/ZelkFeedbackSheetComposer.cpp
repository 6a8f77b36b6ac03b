// The composer form of the feedback sheet: the kind grid, the sender and text fields, the
// screenshot card, the error banner and the action row.
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkFeedbackSheet.hpp"
#include "ZelkKit/Design/ZelkFeedbackSheetParts.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using namespace zelk::feedbacksheet;

namespace {

// The state holds std::string and the widgets take QString; fromStdString reads the bytes as
// UTF-8.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Stacks a caption over its input in a bare container. The layout reparents both to the container,
// so whoever places the returned box owns the three together.
QWidget* field(QLabel* caption, QWidget* input) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(caption);
    column->addWidget(input);
    return box;
}

// Returned as a plain QLineEdit: buildFieldsCard needs no more than its text and its textChanged
// signal.
QLineEdit* lineField(const QString& placeholder) {
    auto* edit = new ZelkGlassInputField(6, 8, 5);
    edit->setPlaceholderText(placeholder);
    edit->setFont(zelkFont(ZelkTextStyle::body));
    return edit;
}

// The title is escaped because Qt reads '&' in button text as the mark of a shortcut key. The
// symbol name goes through fromLatin1, so it has to stay within Latin-1.
ZelkStyledButton* glassButton(const QString& title, const char* symbol) {
    auto* button = new ZelkStyledButton(zelkEscapeMnemonics(title), ZelkGlassButtonStyle{});
    button->setSymbolName(QString::fromLatin1(symbol));
    button->setLabelFont(zelkTextStylePixelSize(ZelkTextStyle::caption), QFont::Normal);
    return button;
}

} // namespace

// The order of the calls is the order of the cards from top to bottom. The builders also store the
// widgets that showScreenshots, showError, showHint and showSubmitting use without a null check,
// so the composer must be built before any of those four runs.
QWidget* ZelkFeedbackSheet::buildComposer() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildKindCard());
    column->addWidget(buildFieldsCard());
    column->addWidget(buildScreenshotCard());
    column->addWidget(buildErrorBanner());
    column->addWidget(buildActionRow());
    return form;
}

// A click on a cell only writes the chosen kind into the state. The highlight is not touched here;
// showKind sets it by reading the state back, so the two cannot drift apart through a click.
QWidget* ZelkFeedbackSheet::buildKindCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(label(localized("What is this about?", "Konu türü"),
                            zelkFont(ZelkTextStyle::caption, QFont::DemiBold),
                            ZelkGlassTokens::textSecondary));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(8);
    int index = 0;
    for (ZelkFeedbackKind kind : allZelkFeedbackKinds) {
        auto* cell = new KindCell(kind, qs(title(kind, language_)), accentColor(palette_));
        // `kind` is captured by value, since the loop variable is gone by the time a cell is
        // clicked.
        connect(cell, &QAbstractButton::clicked, this, [this, kind] { state_->kind = kind; });
        // kindButton and showKind cast the entries of this list to KindCell without a check, so
        // nothing else may be added to it.
        kindButtons_.push_back(cell);
        // Two columns, filled row by row: index 3 lands in row 3 / 2 = 1, column 3 % 2 = 1. An odd
        // number of kinds leaves the last cell alone on the left.
        grid->addWidget(cell, index / 2, index % 2);
        ++index;
    }
    // Equal stretch keeps both columns the same width whatever the titles; a title too long for
    // its half is elided by KindCell.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    return new ZelkGlassCard(14, 14, content);
}

// Data flows one way here, from the inputs into the state. textChanged also fires when code sets
// the text, so a field cleared or filled by a program updates the state just as typing does.
QWidget* ZelkFeedbackSheet::buildFieldsCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto caption = [this](const char* english, const char* turkish) {
        return label(localized(english, turkish), zelkFont(ZelkTextStyle::caption, QFont::DemiBold),
                     ZelkGlassTokens::textSecondary);
    };

    emailField_ = lineField(localized("you@example.com", "adiniz@ornek.com"));
    nameField_ = lineField(localized("Optional", "Opsiyonel"));
    subjectField_ = lineField(localized("Summarize in one line…", "Konuyu tek cümlede özetleyin…"));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(10);
    // Both halves have stretch 1, so the email and name fields share the row equally.
    pair->addWidget(field(caption("Your Email *", "E-posta Adresiniz *"), emailField_), 1);
    pair->addWidget(field(caption("Name (optional)", "Adınız (opsiyonel)"), nameField_), 1);
    column->addLayout(pair);
    column->addWidget(field(caption("Short Title *", "Kısa Başlık *"), subjectField_));

    // The panel draws the fill and outline for the editor. The editor therefore gives up its own
    // frame and background below, or it would cover the panel's rounded shape with a plain
    // rectangle.
    auto* editorPanel = new RoundedPanel(8, ZelkGlassTokens::surface1, ZelkGlassTokens::borderSubtle);
    auto* editorLayout = new QVBoxLayout(editorPanel);
    editorLayout->setContentsMargins(6, 6, 6, 6);
    messageEditor_ = new QPlainTextEdit;
    messageEditor_->setFrameShape(QFrame::NoFrame);
    messageEditor_->setFont(zelkSystemFont(13));
    messageEditor_->viewport()->setAutoFillBackground(false);
    messageEditor_->setAutoFillBackground(false);
    messageEditor_->setAttribute(Qt::WA_TranslucentBackground);
    // The text area paints its background with the Base role, so that role has to be transparent
    // as well. Text is set beside it because the default colour follows the system theme, not the
    // panel's fill.
    QPalette colors = messageEditor_->palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, ZelkGlassTokens::textPrimary.toQColor());
    messageEditor_->setPalette(colors);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the editor.
    messageEditor_->setTabChangesFocus(true);
    // The editor keeps its minimum height; longer text scrolls inside it.
    editorPanel->setFixedHeight(105);
    // Ignored drops the editor's own height hint, and it takes what the fixed panel leaves: 105 -
    // 6 - 6 = 93.
    messageEditor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    editorLayout->addWidget(messageEditor_);
    column->addWidget(field(caption("Details *", "Detaylar / Fikriniz *"), editorPanel));

    // These connections write straight into the state on each change, without trimming or checking
    // the text.
    connect(emailField_, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_->email = t.toStdString(); });
    connect(nameField_, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_->senderName = t.toStdString(); });
    connect(subjectField_, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_->subject = t.toStdString(); });
    // Unlike QLineEdit's signal, this one carries no text, so the whole document is read again on
    // each change.
    connect(messageEditor_, &QPlainTextEdit::textChanged, this,
            [this] { state_->message = messageEditor_->toPlainText().toStdString(); });
    return new ZelkGlassCard(14, 14, content);
}

// Builds the frame of the card only. The hint text and the thumbnails come later, from showHint
// and showScreenshots, which can run again and again on the same widgets.
QWidget* ZelkFeedbackSheet::buildScreenshotCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(new ZelkSymbolView(QStringLiteral("photo.on.rectangle.angled"), Qt::white,
                                           zelkTextStylePixelSize(ZelkTextStyle::caption) + 2));
    titleRow->addWidget(
        label(localized("Screenshots (optional, up to 5)", "Ekran Görüntüleri (opsiyonel, en fazla 5)"),
              zelkFont(ZelkTextStyle::caption, QFont::DemiBold), ZelkColor::white()));
    header->addLayout(titleRow);
    // The stretch pushes the two buttons to the far end of the header.
    header->addStretch(1);
    auto* paste = glassButton(localized("Paste Clipboard", "Panodan Yapıştır"), "doc.on.clipboard");
    connect(paste, &QAbstractButton::clicked, this, [this] { pasteFromClipboard(); });
    pasteButton_ = paste;
    header->addWidget(paste);
    auto* choose = glassButton(localized("Choose Image…", "Görsel Seç…"), "plus.circle");
    connect(choose, &QAbstractButton::clicked, this, [this] { pickScreenshotsFromDisk(); });
    chooseButton_ = choose;
    header->addWidget(choose);
    column->addLayout(header);

    // Starts without text; showHint fills it and hides it while there is no hint, so it takes no
    // room in the column.
    hintLabel_ = label(QString(), zelkFont(ZelkTextStyle::caption2), ZelkGlassTokens::textSecondary);
    hintLabel_->setWordWrap(true);
    column->addWidget(hintLabel_);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The strip grows to the width of the viewport but does not shrink below what its thumbnails
    // need. Five of them at 124 with gaps of 10 need 5 * 124 + 4 * 10 = 660; in a narrower card
    // the strip scrolls, with both bars kept out of sight.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    thumbnails_ = new QWidget;
    thumbnails_->setAttribute(Qt::WA_TranslucentBackground);
    // showScreenshots casts the layout of this widget to QHBoxLayout, so the type must stay the
    // same in both places.
    auto* strip = new QHBoxLayout(thumbnails_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(10);
    scroll->setWidget(thumbnails_);
    thumbnails_->setAutoFillBackground(false); // setWidget turns it on; the card shows through
    thumbnailScroll_ = scroll;
    column->addWidget(scroll);
    return new ZelkGlassCard(14, 14, content);
}

// Built once with an empty message; showError later sets the text and shows or hides the banner as
// a whole. A hidden widget takes no space in the composer's column, so the action row moves up.
QWidget* ZelkFeedbackSheet::buildErrorBanner() {
    // The danger colour is split into its channels so that only the opacity changes, to 0.22, and
    // the white text stays readable on it.
    QColor fill = ZelkGlassTokens::danger.toQColor();
    auto* banner =
        new RoundedPanel(10, ZelkColor{fill.redF(), fill.greenF(), fill.blueF(), 0.22}, std::nullopt);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(new ZelkSymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                      ZelkGlassTokens::warning.toQColor(), 13),
                   0, Qt::AlignVCenter);
    errorLabel_ = label(QString(), zelkFont(ZelkTextStyle::caption), ZelkColor::white());
    errorLabel_->setWordWrap(true);
    // Stretch 1 gives the message the width left by the symbol, which is what its word wrap works
    // with.
    row->addWidget(errorLabel_, 1);
    errorBanner_ = banner;
    return banner;
}

// The stretch between the browser button and the version label keeps the first at the leading edge
// and pushes the label and the send button to the other.
QWidget* ZelkFeedbackSheet::buildActionRow() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* browser = glassButton(localized("Open in Browser", "Tarayıcıda Aç"), "safari");
    connect(browser, &QAbstractButton::clicked, this, [this] { openInBrowser(); });
    browserButton_ = browser;
    row->addWidget(browser);
    row->addStretch(1);
    // The system's fixed-width font comes with a size of its own, so the pixel size is set to
    // match the caption text.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(zelkTextStylePixelSize(ZelkTextStyle::caption2));
    versionLabel_ = label(qs(appName_ + " v" + version_.shortVersion), mono, ZelkGlassTokens::textMuted);
    row->addWidget(versionLabel_);
    auto* send =
        new ProminentButton(localized("Send Feedback", "Geri Bildirimi Gönder"), accentColor(palette_),
                            zelkFont(ZelkTextStyle::callout, QFont::DemiBold), 14, 7);
    connect(send, &QAbstractButton::clicked, this, [this] { submitFeedback(); });
    // Stored as a QAbstractButton, but showSubmitting casts it back to ProminentButton; a button
    // of another class here would break that cast.
    sendButton_ = send;
    row->addWidget(send);
    return box;
}

// Searches the cells in the order they were built. The result is null for a kind without a cell,
// and for every kind before buildKindCard has run, so callers must check it.
QAbstractButton* ZelkFeedbackSheet::kindButton(ZelkFeedbackKind kind) const {
    for (QAbstractButton* button : kindButtons_)
        if (static_cast<KindCell*>(button)->kind() == kind)
            return button;
    return nullptr;
}

// Sets every cell, not just the new choice, so the old highlight goes out in the same pass.
void ZelkFeedbackSheet::showKind() {
    for (QAbstractButton* button : kindButtons_) {
        auto* cell = static_cast<KindCell*>(button);
        cell->setSelected(cell->kind() == state_->kind.get());
    }
}

// Rebuilds the strip from the state instead of patching it: the first loop empties it, stretch
// included, and the second adds one thumbnail per screenshot in list order.
void ZelkFeedbackSheet::showScreenshots() {
    auto* strip = static_cast<QHBoxLayout*>(thumbnails_->layout());
    // takeAt hands the layout item to the caller, hence the delete below. Deleting an item does
    // not delete its widget, which is dealt with separately; the stretch has no widget and skips
    // that step.
    while (QLayoutItem* item = strip->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Its own remove button may be the one emitting right now: unhook it at once, free it later.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const auto& screenshots = state_->screenshots.get();
    int height = 0;
    for (const auto& screenshot : screenshots) {
        // Copied, because the list this screenshot lives in can be replaced while the thumbnail
        // still holds its callback.
        const zelk::Uuid id = screenshot.id;
        auto* thumbnail = new Thumbnail(screenshot, [this, id] {
            // Works on a copy and assigns the whole list back, so the state changes in one step.
            // The entry is found by id, not by position, since positions shift as others are
            // removed; an id already gone leaves the list as it was.
            auto list = state_->screenshots.get();
            std::erase_if(list, [&](const ZelkFeedbackScreenshot& s) { return s.id == id; });
            state_->screenshots = std::move(list);
        });
        strip->addWidget(thumbnail, 0, Qt::AlignVCenter);
        // The tallest thumbnail sets the height of the strip. One whose data did not decode has no
        // picture area and is shorter.
        height = std::max(height, thumbnail->sizeHint().height());
    }
    // Takes up the spare width, so a few thumbnails stay together at the leading edge.
    strip->addStretch(1);
    // Without screenshots the height is 0 and the area is hidden, so the card closes up around its
    // header.
    thumbnailScroll_->setFixedHeight(height);
    thumbnailScroll_->setVisible(!screenshots.empty());
}

// Whether a message is present decides the visibility, not its text: a message that is set but
// empty still shows the banner. Clearing the text keeps an old error from lingering in the hidden
// label.
void ZelkFeedbackSheet::showError() {
    const auto& message = state_->errorMessage.get();
    errorLabel_->setText(message ? qs(*message) : QString());
    errorBanner_->setVisible(message.has_value());
}

void ZelkFeedbackSheet::showHint() {
    const auto& hint = state_->statusHint.get();
    hintLabel_->setText(hint ? qs(*hint) : QString());
    hintLabel_->setVisible(hint.has_value());
}

// Disabling the button blocks a second click from calling submitFeedback while the first is under
// way. The button also resizes: the title changes, and the spinner with its gap adds 12 + 6 = 18
// to the width.
void ZelkFeedbackSheet::showSubmitting() {
    const bool submitting = state_->isSubmitting.get();
    auto* send = static_cast<ProminentButton*>(sendButton_);
    send->setText(submitting ? localized("Sending…", "Gönderiliyor…")
                             : localized("Send Feedback", "Geri Bildirimi Gönder"));
    send->setBusy(submitting);
    send->setEnabled(!submitting);
}
