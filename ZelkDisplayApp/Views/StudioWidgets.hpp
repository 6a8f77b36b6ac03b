#pragma once
// Widgets the studio views share: labels in the glass text colours, the badge and capsule labels,
// the symbol tile, the divider, the tinted slider, icon buttons, the tab button and the switch.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/Suite/ZelkSuiteViewParts.hpp"

class StudioElidedLabel;
class ZelkStyledButton;
class ZelkSymbolView;

// A label at a pixel size and weight in a colour; `monospaced` takes the fixed font.
QLabel* studioLabel(const QString& text, double pixelSize, QFont::Weight weight, ZelkColor color,
                    QWidget* parent = nullptr, bool monospaced = false);
// A one-line label in the same look that ends its text in "…" where the room runs out.
StudioElidedLabel* studioElidedLabel(const QString& text, double pixelSize, QFont::Weight weight,
                                     ZelkColor color, QWidget* parent = nullptr, bool monospaced = false);
// A small white bold text on a capsule of `fill` at opacity 0.28 (MAIN, VIRTUAL).
QLabel* studioBadge(const QColor& fill, QWidget* parent = nullptr);
// A glass-style button showing only a symbol.
ZelkStyledButton* studioIconButton(const char* symbolName, QWidget* parent = nullptr);
// A horizontal slider whose filled part is drawn in `tint`.
QSlider* studioSlider(const QColor& tint, QWidget* parent = nullptr);

// A one-line label for names and other outside text. Unlike the kit's elided label it asks for
// the whole text's width, so it shows it all where there is room, and gives way down to a few
// characters where there is not; the whole text is then its tool tip. `text()` stays the whole
// text. Plain text, never markup.
class StudioElidedLabel : public ZelkElidedLabel {
public:
    explicit StudioElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as it is drawn at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

protected:
    bool event(QEvent* event) override;
};

// `text` cut to `maximumWidth` pixels in `label`'s font, ending in "…" when cut; the whole text
// becomes the tool tip then. For labels that draw themselves through a style sheet (chips).
void setElidedText(QLabel& label, const QString& text, int maximumWidth);

// A pop-up list whose closed face ends a long choice in "…" instead of cutting it off; the whole
// choice is then its tool tip. The open list is as wide as its items need but stays within the
// widget that holds the box (its card) and the screen, shortening longer items with "…".
class StudioElidedComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small white bold text on a capsule of a colour at opacity 0.28.
class StudioBadgeLabel : public QLabel {
public:
    StudioBadgeLabel(const QColor& fill, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

// A continuous horizontal slider drawn in the glass look: a thin track, the filled part in the
// tint, a white knob. A click on the track moves the knob there.
class StudioSlider : public QSlider {
public:
    StudioSlider(const QColor& tint, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveTo(double x);
    QColor tint_;
};

// The backend capsule: text on a surface2 capsule with a hairline border.
class StudioCapsuleLabel : public QLabel {
public:
    explicit StudioCapsuleLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 38 × 38 rounded tile in the accent at opacity 0.16 with a symbol on it.
class StudioSymbolTile : public QWidget {
public:
    StudioSymbolTile(const QColor& accent, QWidget* parent = nullptr);
    void setSymbolName(const QString& name);
    QString symbolName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
};

// A one-unit line in borderSubtle.
class StudioDivider : public QWidget {
public:
    explicit StudioDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A tab of the header: caption and symbol on a rounded rectangle, accent-tinted when selected.
class StudioTabButton : public QAbstractButton {
public:
    StudioTabButton(const QString& symbolName, const QColor& accent, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Whether the symbol shows before the caption (a narrow header leaves it out).
    void setSymbolShown(bool shown);
    bool isSymbolShown() const { return symbolShown_; }
    QSize sizeHint() const override;
    // The caption always shows in full: the header gives way elsewhere.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont captionFont() const;
    QString symbolName_;
    QColor accent_;
    bool selected_ = false;
    bool symbolShown_ = true;
};

// A small switch with its label on the leading side (checkable).
class StudioSwitch : public QAbstractButton {
public:
    StudioSwitch(const QColor& accent, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
};
