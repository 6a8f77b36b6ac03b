#pragma once
// The kit's in-application feedback form: the user picks what the note is about, gives an e-mail
// address, an optional name, a short title and the details, attaches up to five screenshots and
// sends the note; a receipt card with the server's reference code then replaces the form. A host
// shows it as a sheet or window and passes `onClose` to dismiss it.
//
// The form's state lives in a shared object that the sheet owns. Everything that may run later
// (the submission's completion) holds it weakly, so nothing touches a dismissed sheet.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "ZelkKit/Cloud/ZelkFeedbackServiceSubmission.hpp"
#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class ZelkBrandMark;
class ZelkGroundBackground;
class ZelkStyledButton;

struct ZelkFeedbackSheetState {
    zelk::Published<ZelkFeedbackKind> kind{ZelkFeedbackKind::feature};
    zelk::Published<std::string> email;
    zelk::Published<std::string> senderName;
    zelk::Published<std::string> subject;
    zelk::Published<std::string> message;
    zelk::Published<std::vector<ZelkFeedbackScreenshot>> screenshots;
    zelk::Published<bool> isSubmitting{false};
    zelk::Published<std::optional<std::string>> errorMessage;
    zelk::Published<std::optional<std::string>> statusHint;
    zelk::Published<std::optional<ZelkFeedbackReceipt>> receipt;
};

class ZelkFeedbackSheet : public QWidget {
public:
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 540;

    // Without `onClose` the sheet offers no close button and no "Done" button.
    ZelkFeedbackSheet(std::string appName, ZelkAppVersion version, ZelkProductPalette palette,
                      ZelkLanguage language, std::optional<std::string> baseURL = std::nullopt,
                      std::function<void()> onClose = {}, QWidget* parent = nullptr);
    ~ZelkFeedbackSheet() override;

    const std::string& appName() const { return appName_; }
    const ZelkAppVersion& version() const { return version_; }
    ZelkProductPalette palette() const { return palette_; }
    ZelkLanguage language() const { return language_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }

    ZelkFeedbackSheetState& uiState() { return *state_; }
    std::weak_ptr<ZelkFeedbackSheetState> weakState() const { return state_; }

    // The actions of the form's buttons.
    void pasteFromClipboard();
    void pickScreenshotsFromDisk();
    // Adds chosen files in order, as the choose button does after its dialog.
    void addScreenshotFiles(const std::vector<std::filesystem::path>& files);
    void submitFeedback();
    void openInBrowser() const;
    void sendAnotherNote();

    // Replaces the modal file dialog (an empty list means the user cancelled).
    void setFileChooser(std::function<std::vector<std::filesystem::path>()> chooser);

    // Parts of the view, for hosts and tests.
    ZelkBrandMark* brandMark() const { return brandMark_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    QWidget* composer() const { return composer_; }
    QWidget* receiptCard() const { return receiptCard_; }
    QAbstractButton* kindButton(ZelkFeedbackKind kind) const;
    QLineEdit* emailField() const { return emailField_; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* subjectField() const { return subjectField_; }
    QPlainTextEdit* messageEditor() const { return messageEditor_; }
    QAbstractButton* pasteButton() const { return pasteButton_; }
    QAbstractButton* chooseButton() const { return chooseButton_; }
    QLabel* statusHintLabel() const { return hintLabel_; }
    QWidget* thumbnailStrip() const { return thumbnails_; }
    QWidget* errorBanner() const { return errorBanner_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QAbstractButton* browserButton() const { return browserButton_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QAbstractButton* sendButton() const { return sendButton_; }
    QAbstractButton* anotherNoteButton() const { return anotherNoteButton_; }
    QAbstractButton* doneButton() const { return doneButton_; }

    QString localized(const char* english, const char* turkish) const;
    QString localized(const std::string& english, const std::string& turkish) const;

private:
    QWidget* buildHeader();
    QWidget* buildComposer();
    QWidget* buildKindCard();
    QWidget* buildFieldsCard();
    QWidget* buildScreenshotCard();
    QWidget* buildErrorBanner();
    QWidget* buildActionRow();
    QWidget* buildReceiptCard(const ZelkFeedbackReceipt& receipt);
    void subscribe();
    void showRegion();
    void showKind();
    void showScreenshots();
    void showError();
    void showHint();
    void showSubmitting();
    bool screenshotListFull() const;

    std::string appName_;
    ZelkAppVersion version_;
    ZelkProductPalette palette_;
    ZelkLanguage language_;
    std::optional<std::string> baseURL_;
    std::function<void()> onClose_;
    std::function<std::vector<std::filesystem::path>()> fileChooser_;
    std::shared_ptr<ZelkFeedbackSheetState> state_ = std::make_shared<ZelkFeedbackSheetState>();
    std::vector<zelk::Subscription> subscriptions_;

    QVBoxLayout* columnLayout_ = nullptr;
    ZelkBrandMark* brandMark_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QWidget* composer_ = nullptr;
    // The receipt card is replaced as a whole; what points into it follows it out.
    QPointer<QWidget> receiptCard_;
    std::vector<QAbstractButton*> kindButtons_;
    QLineEdit* emailField_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLineEdit* subjectField_ = nullptr;
    QPlainTextEdit* messageEditor_ = nullptr;
    QAbstractButton* pasteButton_ = nullptr;
    QAbstractButton* chooseButton_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QWidget* thumbnailScroll_ = nullptr;
    QWidget* thumbnails_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QAbstractButton* browserButton_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QAbstractButton* sendButton_ = nullptr;
    QPointer<QAbstractButton> anotherNoteButton_;
    QPointer<QAbstractButton> doneButton_;
};
