#pragma once
// The detailed memory card: title with a state badge and information badges, buttons that send
// the RAM member commands (only while it is installed), a physical and a virtual gauge, and four
// tiles for swap, disk pools, the sparse disk and RAM disks or frozen applications. It keeps no
// state; its owner builds it again with each new summary.
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Suite/ZelkSuiteApp.hpp"
#include "ZelkKit/Suite/ZelkVirtualMemorySummary.hpp"

class QLabel;
class ZelkStyledButton;
class ZelkSuiteProgressBar;

class ZelkVirtualMemoryGaugeCard : public QWidget {
public:
    struct Gauge {
        QLabel* title;
        QLabel* value;
        ZelkSuiteProgressBar* bar;
        ZelkColor tint;
    };
    struct Tile {
        QLabel* label;
        QLabel* value;
        QLabel* detail; // nullptr when the tile has none
        ZelkColor tint;
    };

    ZelkVirtualMemoryGaugeCard(ZelkVirtualMemorySummary summary, ZelkLanguage language, ZelkColor accentColor,
                               ZelkSuiteApp sourceApp, std::function<void(const std::string&)> onFeedback,
                               QWidget* parent = nullptr);

    // Critical pressure, then the RAM member's expansion, then swap in use, else success.
    static ZelkColor statusColor(const ZelkVirtualMemorySummary& summary);
    // The swap tile's share: used over total in percent, at most 100, whole; 0 when undefined.
    static long long swapPercent(const ZelkVirtualMemorySummary& summary);

    QLabel* stateBadge() const { return stateBadge_; }
    QLabel* liveBadge() const { return liveBadge_; }           // nullptr when not shown
    QLabel* effectiveBadge() const { return effectiveBadge_; } // nullptr when not shown
    const std::vector<ZelkStyledButton*>& actionButtons() const { return buttons_; }
    const std::vector<Gauge>& gauges() const { return gauges_; }
    const std::vector<Tile>& tiles() const { return tiles_; }
    // True when the header stacks the buttons under the badges for want of width.
    bool headerIsStacked() const;

private:
    QWidget* headerTitleBadges(bool vmActive, ZelkColor statusColor);
    QWidget* headerActionButtons();
    QWidget* gaugeBar(const std::string& title, const std::string& valueText, double fraction, ZelkColor tint);
    QWidget* statPill(const std::string& label, const std::string& value, const std::string& detail,
                      ZelkColor tint);
    std::string text(const std::string& en, const std::string& tr) const;

    ZelkVirtualMemorySummary summary_;
    ZelkLanguage language_;
    ZelkColor accentColor_;
    ZelkSuiteApp sourceApp_;
    std::function<void(const std::string&)> onFeedback_;
    QWidget* header_ = nullptr;
    QLabel* stateBadge_ = nullptr;
    QLabel* liveBadge_ = nullptr;
    QLabel* effectiveBadge_ = nullptr;
    std::vector<ZelkStyledButton*> buttons_;
    std::vector<Gauge> gauges_;
    std::vector<Tile> tiles_;
};
