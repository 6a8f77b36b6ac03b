#pragma once
// What the overlay windows draw: the indicator pill, the numbered identification badge and the
// privacy curtain. Each shows its inputs as given (no lookup of texts).
#include <functional>

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"

class QLabel;
class ZelkStyledButton;

// The indicator: a rounded navy pill with the symbol, the display's name, the title, an optional
// badge at the trailing end and an optional level bar. It fills the panel's width and is centred
// vertically in it; the rest of the widget stays transparent.
class DisplayOSDPillView : public QWidget {
public:
    DisplayOSDPillView(DisplayOSDMessage message, QColor accent, QWidget* parent = nullptr);
    const DisplayOSDMessage& message() const { return message_; }
    bool hasProgressBar() const { return message_.value.has_value(); }
    // The width of the level bar's fill for a track width: at least 6, at most the track.
    static double progressFillWidth(double trackWidth, double value);
    // The pill's own height (its content plus padding).
    int pillHeight() const;
    // The pill's rounded rectangle in a view of `size`: full width, centred vertically.
    QPainterPath outline(QSizeF size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF pillRect(QSizeF size) const;

    DisplayOSDMessage message_;
    QColor accent_;
};

// The identification card: the number, the display's name and its mode line when it has a mode.
class DisplayIdentifyBadgeView : public QWidget {
public:
    DisplayIdentifyBadgeView(int index, DisplayDescriptor display, QColor accent, QWidget* parent = nullptr);
    int index() const { return index_; }
    // "<resolution> · <detail>", empty without a current mode.
    QString modeLine() const;
    // The card's rounded rectangle, which fills a view of `size`.
    static QPainterPath outline(QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    DisplayDescriptor display_;
    QColor accent_;
};

// The curtain: a black veil at `opacity`; a blackout adds the name and the wake prompt, and a click
// anywhere on it wakes. A dimming veil has no texts and does nothing when clicked.
class PrivacyCurtainContentView : public QWidget {
public:
    // The wake prompt names the Cinema Focus key only when `wakeKeyWorks`.
    PrivacyCurtainContentView(QString displayName, bool blackout, double opacity,
                              std::function<void()> onWake, QWidget* parent = nullptr,
                              bool wakeKeyWorks = true);
    bool isBlackout() const { return blackout_; }
    double opacity() const { return opacity_; }
    QLabel* titleLabel() const { return title_; }
    ZelkStyledButton* wakeButton() const { return wakeButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool blackout_;
    double opacity_;
    std::function<void()> onWake_;
    QLabel* title_ = nullptr;
    ZelkStyledButton* wakeButton_ = nullptr;
};
