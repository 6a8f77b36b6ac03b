#pragma once
// A capsule button for a member's header bar that sums up one memory summary in a line: a status
// dot, a symbol and "VM: <badge>". A click runs the owner's action, or brings the RAM member to
// the front when there is none.
#include <functional>
#include <string>

#include <QAbstractButton>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Suite/ZelkVirtualMemorySummary.hpp"

class ZelkVirtualMemoryHeaderPill : public QAbstractButton {
public:
    ZelkVirtualMemoryHeaderPill(ZelkVirtualMemorySummary summary, ZelkLanguage language,
                                std::function<void()> onTap, QWidget* parent = nullptr);

    // Critical pressure, then the RAM member's expansion, then warning pressure, else calm cyan.
    static ZelkColor statusColor(const ZelkVirtualMemorySummary& summary);
    static std::string pillTitle(const ZelkVirtualMemorySummary& summary, ZelkLanguage language);

    QString title() const { return title_; }
    ZelkColor statusColor() const { return statusColor(summary_); }
    QString symbolName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tapped();

    ZelkVirtualMemorySummary summary_;
    ZelkLanguage language_;
    std::function<void()> onTap_;
    QString title_;
};
