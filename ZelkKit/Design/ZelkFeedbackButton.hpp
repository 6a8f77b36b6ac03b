#pragma once
// The small button beside an application's version that opens the maker's feedback page: a
// compact icon-only capsule or a labelled glass button. It holds no state and shows no result.
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "ZelkKit/Cloud/ZelkFeedbackService.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"

class ZelkStyledButton;

enum class ZelkFeedbackButtonStyle { compactIcon, labeledPill };

class ZelkFeedbackButton : public QWidget {
public:
    ZelkFeedbackButton(std::string appName, ZelkAppVersion version, ZelkFeedbackKind kind, ZelkLanguage language,
                       ZelkFeedbackButtonStyle style, std::optional<std::string> baseURL = std::nullopt,
                       QWidget* parent = nullptr);

    static constexpr const char* symbol = "bubble.left.and.exclamationmark.bubble.right";

    const std::string& appName() const { return appName_; }
    const ZelkAppVersion& version() const { return version_; }
    ZelkFeedbackKind kind() const { return kind_; }
    ZelkLanguage language() const { return language_; }
    ZelkFeedbackButtonStyle style() const { return style_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }

    // The pressable part (the compact capsule or the glass button).
    QAbstractButton* button() const { return button_; }
    // "Listening to you — Report a bug or share an idea" in the button's language.
    QString helpText() const;
    // "Send Feedback & Ideas" in the button's language.
    QString labeledTitle() const;
    // What a press does: opens the feedback page with the button's fields.
    void open() const;

private:
    std::string appName_;
    ZelkAppVersion version_;
    ZelkFeedbackKind kind_;
    ZelkLanguage language_;
    ZelkFeedbackButtonStyle style_;
    std::optional<std::string> baseURL_;
    QAbstractButton* button_ = nullptr;
};
