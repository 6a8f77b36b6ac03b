#pragma once
// The application's version on screen: a small badge, the badge as a button (with the compact
// feedback button beside it) that opens the version-and-log sheet, and the sheet itself with the
// version summary, the release history from the bundle and the newest entries of the log, which
// can be filtered by level, refreshed, copied, saved to a file, revealed and cleared.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"
#include "ZelkKit/Utilities/ZelkReleaseLogReader.hpp"

class QLabel;
class QVBoxLayout;
class ZelkFeedbackButton;
class ZelkStyledButton;

// "v1.4.2", and with the build "v1.4.2 (212)", on a small capsule.
class ZelkVersionBadge : public QWidget {
public:
    ZelkVersionBadge(ZelkAppVersion version, bool showBuild, QWidget* parent = nullptr);
    QString text() const;
    bool showsBuild() const { return showBuild_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelkAppVersion version_;
    bool showBuild_;
};

class ZelkVersionSheetState {
public:
    zelk::Published<bool> isPresented{false};
};

class ZelkVersionAndLogsView;

// The badge as a button that opens the version-and-log sheet, with the compact feedback button
// beside it when asked.
class ZelkVersionBadgeButton : public QWidget {
public:
    // Without a logger the application's shared logger is used.
    ZelkVersionBadgeButton(std::string appName, ZelkAppVersion version, ZelkAppLogger* logger,
                           ZelkProductPalette palette, ZelkLanguage language, bool showBuild,
                           bool showFeedbackButton, QWidget* parent = nullptr);
    ~ZelkVersionBadgeButton() override;

    QAbstractButton* badgeButton() const { return badgeButton_; }
    ZelkVersionBadge* badge() const { return badge_; }
    ZelkFeedbackButton* feedbackButton() const { return feedback_; }
    ZelkVersionSheetState& sheetState() { return sheetState_; }
    // The sheet while it is presented.
    QDialog* sheet() const { return sheet_; }
    ZelkVersionAndLogsView* sheetView() const;
    // "Version v1.4.2 (212) — Click to view Release History & Logs" in the button's language.
    QString helpText() const;
    ZelkAppLogger& logger() const { return *logger_; }

private:
    void present();
    void dismiss();

    std::string appName_;
    ZelkAppVersion version_;
    ZelkAppLogger* logger_;
    ZelkProductPalette palette_;
    ZelkLanguage language_;
    ZelkVersionSheetState sheetState_;
    zelk::Subscription presentedSubscription_;
    QAbstractButton* badgeButton_ = nullptr;
    ZelkVersionBadge* badge_ = nullptr;
    ZelkFeedbackButton* feedback_ = nullptr;
    QPointer<QDialog> sheet_;
};

class ZelkVersionLogsViewState {
public:
    zelk::Published<ZelkLogLevel> selectedMinLevel{ZelkLogLevel::debug};
    zelk::Published<std::vector<ZelkLogEntry>> entries;
    zelk::Published<std::vector<ZelkReleaseLogRecord>> releases;
    zelk::Published<bool> copiedToast{false};
    // The log file could not be read (at the last reload); the last Clear left files behind.
    zelk::Published<bool> logUnreadable{false};
    zelk::Published<bool> clearFailed{false};
};

class ZelkVersionAndLogsView : public QWidget {
public:
    static constexpr int listedEntries = 120;
    static constexpr int copiedEntries = 250;
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 560;

    // Without `onClose` the view has no header row and no background of its own.
    ZelkVersionAndLogsView(std::string appName, ZelkAppVersion version, ZelkAppLogger& logger,
                           ZelkProductPalette palette, ZelkLanguage language,
                           std::vector<ZelkReleaseLogRecord> fallbackReleases, std::function<void()> onClose,
                           QWidget* parent = nullptr);
    ~ZelkVersionAndLogsView() override;

    ZelkVersionLogsViewState& uiState() { return uiState_; }

    // The release records of the bundle (else the fallback ones) and the newest log entries.
    void reloadAll();
    // The actions of the log card.
    void selectMinimumLevel(ZelkLogLevel level);
    void refreshEntries();
    void copyLog();
    void revealLogFolder();
    void clearLog();
    // Saves what Copy would copy to a file the user picks; false when nothing was written.
    bool exportLog();

    // Asked by exportLog for the file to write; tests replace it. The default is a save dialog.
    using SaveLocationChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent,
                                                                                   const QString& suggestedName)>;
    static SaveLocationChooser& saveLocationChooser();
    // The default: Qt's own save dialog rather than the desktop's, so that it takes the glass
    // colours and Qt's translation of the interface language, opening in saveDialogFolder().
    static std::optional<std::filesystem::path> askWithSaveDialog(QWidget* parent, const QString& suggestedName);
    // The user's documents folder, or the home folder when there is none.
    static QString saveDialogFolder();

    // The widgets a reader sees, for tests.
    QWidget* headerRow() const { return header_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    QWidget* groundBackground() const { return ground_; }
    QWidget* levelPicker() const { return levelPicker_; }
    ZelkStyledButton* copyButton() const { return copyButton_; }
    ZelkStyledButton* exportButton() const { return exportButton_; }
    ZelkStyledButton* folderButton() const { return folderButton_; }
    ZelkStyledButton* clearButton() const { return clearButton_; }
    QAbstractButton* refreshButton() const { return refreshButton_; }
    QLabel* logFileLabel() const { return logFileLabel_; }
    QLabel* titleLabel() const { return titleLabel_; }
    // The release blocks and log rows currently shown, in order.
    std::vector<QWidget*> releaseBlocks() const;
    std::vector<QWidget*> logRows() const;
    // The empty-list texts while they are shown (nullptr otherwise).
    QLabel* noReleasesLabel() const { return noReleasesLabel_; }
    QLabel* noEntriesLabel() const { return noEntriesLabel_; }
    // In place of the entries while the log cannot be read (nullptr otherwise).
    QLabel* unreadableLabel() const { return unreadableLabel_; }
    // Under the actions, shown while the last Clear failed.
    QLabel* clearFailedLabel() const { return clearFailedLabel_; }

    // The time column of a log row: the 8 characters after the first "T", else the first 8.
    static std::string timeColumn(std::string_view timestamp);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString localized(const char* english, const char* turkish) const;
    QWidget* buildHeader();
    QWidget* buildVersionCard();
    QWidget* buildReleaseCard();
    QWidget* buildLogCard();
    void showReleases();
    void showEntries();
    void updateCopyTitle();

    std::string appName_;
    ZelkAppVersion version_;
    ZelkAppLogger& logger_;
    ZelkProductPalette palette_;
    ZelkLanguage language_;
    std::vector<ZelkReleaseLogRecord> fallbackReleases_;
    std::function<void()> onClose_;
    ZelkVersionLogsViewState uiState_;
    std::vector<zelk::Subscription> subscriptions_;

    QWidget* header_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QWidget* ground_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QWidget* levelPicker_ = nullptr;
    QAbstractButton* refreshButton_ = nullptr;
    ZelkStyledButton* copyButton_ = nullptr;
    ZelkStyledButton* exportButton_ = nullptr;
    ZelkStyledButton* folderButton_ = nullptr;
    ZelkStyledButton* clearButton_ = nullptr;
    QLabel* logFileLabel_ = nullptr;
    QVBoxLayout* releaseList_ = nullptr;
    QVBoxLayout* logList_ = nullptr;
    QLabel* noReleasesLabel_ = nullptr;
    QLabel* noEntriesLabel_ = nullptr;
    QLabel* unreadableLabel_ = nullptr;
    QLabel* clearFailedLabel_ = nullptr;
};
