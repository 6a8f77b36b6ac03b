#pragma once
// One-tap commands to three sibling members (memory offload, ending frozen applications, the
// telemetry heads-up display), for a member application to embed. Chips are grouped by target
// and shown only for siblings installed on this machine; a tap sends its command through the
// shared command bus (starting the target when needed) and hands the host a short confirmation
// or failure text. The strip keeps no state: its owner builds it again with new records.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Suite/ZelkPulseKillLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkSuiteCommand.hpp"
#include "ZelkKit/Suite/ZelkVirtualMemorySummary.hpp"

// A capsule button with a symbol and a one-line title, tinted; an emphasized chip draws white on
// a stronger fill.
class ZelkSuiteActionChip : public QAbstractButton {
public:
    ZelkSuiteActionChip(const QString& title, const QString& symbolName, ZelkColor tint, bool emphasized,
                        bool compact, const QString& helpText, QWidget* parent = nullptr);
    // Kept apart from QAbstractButton's text so that "&" in a title never becomes a shortcut.
    QString title() const { return title_; }
    QString symbolName() const { return symbolName_; }
    ZelkColor tint() const { return tint_; }
    bool isEmphasized() const { return emphasized_; }
    ZelkColor fillColor() const;
    ZelkColor borderColor() const;
    ZelkColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    double symbolSize() const;

    QString title_;
    QString symbolName_;
    ZelkColor tint_;
    bool emphasized_;
    bool compact_;
};

class ZelkSuiteQuickActionsStrip : public QWidget {
public:
    using Feedback = std::function<void(const std::string&)>;

    ZelkSuiteQuickActionsStrip(ZelkSuiteApp currentApp, std::optional<ZelkVirtualMemorySummary> vmSummary,
                               std::optional<ZelkKillLiveStatus> killStatus, ZelkLanguage language, bool compact,
                               Feedback onFeedback, QWidget* parent = nullptr);

    // Sends `kind` to `target` and reports the outcome to the host.
    void trigger(ZelkSuiteCommandKind kind, ZelkSuiteApp target, bool bringToFront, const std::string& enToast,
                 const std::string& trToast);

    // The chips shown, in order; empty when no sibling is installed.
    const std::vector<ZelkSuiteActionChip*>& chips() const { return chips_; }
    bool isEmpty() const { return chips_.empty(); }
    // The studio bar's title ("Suite Actions"); nullptr in the compact layout and when empty.
    QWidget* titleView() const { return title_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct ChipSpec;
    void addChip(QWidget* row, const ChipSpec& entry);

    ZelkSuiteApp currentApp_;
    ZelkLanguage language_;
    bool compact_;
    Feedback onFeedback_;
    std::vector<ZelkSuiteActionChip*> chips_;
    QWidget* title_ = nullptr;
    QWidget* scroll_ = nullptr;
};
