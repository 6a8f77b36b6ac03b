#pragma once
// Pieces shared by the suite's views: their two inline status colours, the monospaced font, text
// labels in one colour, a capsule-backed box, the rounded progress bar with a minimum visible
// fill, a small spinner and a grid whose column count adapts to its width.
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"

namespace ZelkSuiteColors {
inline constexpr ZelkColor violet = ZelkColor::fromHex(0xA98BFF); // the RAM member's expansion
inline constexpr ZelkColor cyan = ZelkColor::fromHex(0x38E8FF);   // swap, or calm
inline constexpr ZelkColor rose = ZelkColor::fromHex(0xFF6B81);
inline constexpr ZelkColor mint = ZelkColor::fromHex(0x47E6C1);
} // namespace ZelkSuiteColors

// The application font's monospaced counterpart at a pixel size.
QFont zelkMonospacedFont(double pixelSize, QFont::Weight weight = QFont::Normal);
// A plain-text label in `font` and `color`.
QLabel* zelkSuiteLabel(const std::string& text, const QFont& font, const ZelkColor& color,
                       QWidget* parent = nullptr);
// Changes the colour a label draws its text in.
void zelkSetLabelColor(QLabel* label, const ZelkColor& color);

// A container that paints a capsule (or a continuous rounded rectangle with `cornerRadius` > 0)
// behind its layout, with an optional 1-unit border inside the edge.
class ZelkCapsuleBox : public QWidget {
public:
    explicit ZelkCapsuleBox(ZelkColor fill, std::optional<ZelkColor> border = {}, double cornerRadius = -1,
                            QWidget* parent = nullptr);
    ZelkColor fill() const { return fill_; }
    std::optional<ZelkColor> border() const { return border_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelkColor fill_;
    std::optional<ZelkColor> border_;
    double cornerRadius_;
};

// A capsule track with a capsule fill from the leading edge drawn with a left-to-right gradient.
// The fraction is brought into 0...1 before drawing (NaN counts as 0), and a fraction above 0
// never draws narrower than `minimumFill`.
class ZelkSuiteProgressBar : public QWidget {
public:
    struct Look {
        double height = 6;
        ZelkColor track;
        ZelkColor gradientStart;
        ZelkColor gradientEnd;
        double minimumFill = 4;
    };
    ZelkSuiteProgressBar(double fraction, Look look, QWidget* parent = nullptr);

    // The width of the fill on a bar `width` wide.
    static double fillWidth(double fraction, double width, double minimumFill);
    static double clampedFraction(double fraction);
    double fraction() const { return fraction_; }
    double currentFillWidth() const { return fillWidth(fraction_, width(), look_.minimumFill); }
    const Look& look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    Look look_;
};

// A small indeterminate spinner that turns while it is shown.
class ZelkSmallSpinner : public QWidget {
public:
    explicit ZelkSmallSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};

// Lays its items in as many equal columns of at least `minimumColumnWidth` as fit (also more
// columns than items: the items then take the first ones), `columnSpacing` apart, rows
// `rowSpacing` apart; each item is stretched to its column's width.
class ZelkAdaptiveGrid : public QWidget {
public:
    ZelkAdaptiveGrid(double minimumColumnWidth, double columnSpacing, double rowSpacing,
                     QWidget* parent = nullptr);
    void addItem(QWidget* item);
    const std::vector<QWidget*>& items() const { return items_; }
    int columnCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    double minimumColumnWidth_;
    double columnSpacing_;
    double rowSpacing_;
    std::vector<QWidget*> items_;
};

// A one-line label that shortens its text with an ellipsis where it does not fit.
class ZelkElidedLabel : public QLabel {
public:
    ZelkElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};
