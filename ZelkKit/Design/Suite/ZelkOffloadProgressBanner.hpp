#pragma once
// The progress of the RAM member's offload run, drawn from one record: status icon, step badge,
// phase title, byte figures, percentage, bar, detail line and (in the full form) one pill per
// step, with Cancel while the run goes on and a dismiss button once it does not. The banner reads
// nothing and keeps nothing; its owner builds it again with each new record and decides what the
// two buttons do.
#include <cstdint>
#include <functional>
#include <vector>

#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Suite/ZelkRAMLiveStatus.hpp"

class QAbstractButton;
class QLabel;
class ZelkCapsuleBox;
class ZelkSuiteProgressBar;

class ZelkOffloadProgressBanner : public QWidget {
public:
    enum class StepState { pending, current, done };
    struct StepPill {
        ZelkCapsuleBox* view;
        StepState state;
        ZelkColor color;
        QLabel* title;
        QString symbolName;
    };

    ZelkOffloadProgressBanner(ZelkRAMOffloadLiveProgress progress, ZelkLanguage language, bool compact,
                              std::function<void()> onCancel, std::function<void()> onDismiss,
                              QWidget* parent = nullptr);

    // The banner's colour: success for a finished run, else danger or warning by pressure, else violet.
    static ZelkColor accentColor(const ZelkRAMOffloadLiveProgress& progress);
    // The whole percentage shown for a fraction, taken after the fraction is brought into 0...1.
    static std::int64_t percentage(double fractionCompleted);

    ZelkColor accent() const { return accent_; }
    bool showsSpinner() const { return spinner_ != nullptr; }
    QWidget* statusIcon() const { return statusIcon_; }
    QLabel* stepBadge() const { return badge_; }
    QLabel* phaseTitle() const { return title_; }
    QLabel* byteFigures() const { return bytes_; } // nullptr when not shown
    QLabel* percentLabel() const { return percent_; }
    ZelkSuiteProgressBar* progressBar() const { return bar_; }
    QLabel* detailLine() const { return detail_; } // nullptr when not shown
    QAbstractButton* cancelButton() const { return cancel_; }
    QAbstractButton* dismissButton() const { return dismiss_; }
    const std::vector<StepPill>& stepPills() const { return pills_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StepPill stepPill(int index, const char* en, const char* tr);

    ZelkRAMOffloadLiveProgress progress_;
    ZelkLanguage language_;
    bool compact_;
    ZelkColor accent_;
    QWidget* statusIcon_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* bytes_ = nullptr;
    QLabel* percent_ = nullptr;
    ZelkSuiteProgressBar* bar_ = nullptr;
    QLabel* detail_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* dismiss_ = nullptr;
    std::vector<StepPill> pills_;
};
