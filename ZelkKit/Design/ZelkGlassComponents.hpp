#pragma once
// The small widgets of the glass look: the ground background for windows, the glass card, the
// primary and glass button styles with the button that draws them, the toast banner and the glass
// input field. The flow layout and the brand mark have headers of their own, included here.
#include <optional>
#include <utility>

#include <QAbstractButton>
#include <QFont>
#include <QLineEdit>
#include <QMargins>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/ZelkBrandMark.hpp"
#include "ZelkKit/Design/ZelkFlowLayout.hpp"

class QLabel;
class QVariantAnimation;
class ZelkSymbolView;

// Fills its area with the palette's ground: a diagonal gradient over the three ground stops from
// the top-leading to the bottom-trailing corner, under a soft white glow at the top-leading
// corner. Leading follows the widget's layout direction.
class ZelkGroundBackground : public QWidget {
public:
    explicit ZelkGroundBackground(ZelkProductPalette palette, QWidget* parent = nullptr);
    ZelkProductPalette palette() const { return palette_; }
    void setPalette(ZelkProductPalette palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelkProductPalette palette_;
};

// A container: its content padded on all sides on a translucent continuous rounded rectangle with
// a hairline border.
class ZelkGlassCard : public QWidget {
public:
    ZelkGlassCard(double padding, double cornerRadius, QWidget* content = nullptr, QWidget* parent = nullptr);
    double padding() const { return padding_; }
    double cornerRadius() const { return cornerRadius_; }
    // Replaces the content; the card takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double padding_;
    double cornerRadius_;
    QWidget* content_ = nullptr;
};

// How a styled button looks in one state.
struct ZelkButtonAppearance {
    double fontPixelSize = 13;
    QFont::Weight fontWeight = QFont::Normal;
    ZelkColor labelColor;
    double horizontalPadding = 0;
    double verticalPadding = 0;
    double cornerRadius = 0;
    ZelkColor fill;
    std::optional<ZelkColor> border; // a 1-unit stroke inside the edge
    double scale = 1;                // about the centre
    double opacity = 1;
    bool animatesPress = false; // whether the change of `scale` is animated (ease-out, 0.12 s)
};

// The bright call-to-action button: near-white fill, dark label, shrinks a little while pressed.
struct ZelkPrimaryButtonStyle {
    ZelkButtonAppearance appearance(bool isPressed) const;
};

// The translucent button; `isActive` marks a selected or toggled state.
struct ZelkGlassButtonStyle {
    bool isActive = false;
    ZelkButtonAppearance appearance(bool isPressed) const;
};

// A push button drawn in one of the two styles. The title follows QAbstractButton's rules: "&"
// marks a mnemonic, so titles built from data go through zelkEscapeMnemonics first. The title is
// drawn on one line and elided when the button is narrower than it.
class ZelkStyledButton : public QAbstractButton {
public:
    ZelkStyledButton(const QString& title, ZelkPrimaryButtonStyle style, QWidget* parent = nullptr);
    ZelkStyledButton(const QString& title, ZelkGlassButtonStyle style, QWidget* parent = nullptr);
    ~ZelkStyledButton() override;

    bool isPrimary() const { return primary_; }
    void setActive(bool active); // glass style only
    bool isActive() const { return glass_.isActive; }
    // An optional symbol in front of the title.
    void setSymbolName(const QString& symbolName);
    QString symbolName() const;
    // A text size and weight that the title sets itself, taking precedence over the style's.
    void setLabelFont(double pixelSize, QFont::Weight weight);
    // Padding around the title that the button sets itself, taking precedence over the style's.
    void setPadding(double horizontal, double vertical);
    // The current look (pressed or not); `currentScale` is the animated scale.
    ZelkButtonAppearance currentAppearance() const;
    double currentScale() const { return scale_; }
    // The title as drawn at the current width: without mnemonic markers, ending in "…" when cut.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    struct TitleLayout {
        QRectF symbol;
        QRectF text;
        QString shown;
    };
    TitleLayout titleLayout(const ZelkButtonAppearance& look) const;
    void setUp();
    void pressedChanged();

    bool primary_;
    ZelkGlassButtonStyle glass_;
    std::optional<std::pair<double, QFont::Weight>> labelFont_;
    std::optional<std::pair<double, double>> padding_;
    double scale_ = 1;
    QVariantAnimation* scaleAnimation_ = nullptr;
};

// A short status message on a dark capsule: a warning triangle for errors, a check mark
// otherwise. The message is shown as given (plain text, not translated here) on one line, or
// wrapped onto two when it is wider than the banner may be; what does not fit on two lines ends
// in "…", and the whole message is then the tool tip (as plain text). The banner is at most kMaximumWidth wide,
// and never closer than kSideMargin to its parent's sides.
class ZelkToastBanner : public QWidget {
public:
    static constexpr int kMaximumWidth = 560;
    static constexpr int kSideMargin = 20;
    static constexpr QMargins kPadding{16, 10, 16, 10};
    static constexpr int kSpacing = 8; // between the symbol and the text

    ZelkToastBanner(const QString& message, bool isError, QWidget* parent = nullptr);
    QString message() const { return message_; }
    bool isError() const { return isError_; }
    ZelkSymbolView* symbolView() const { return symbol_; }
    // Shows the message as laid out at the banner's current width (lines joined by "\n").
    QLabel* messageLabel() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textWidthAt(int bannerWidth) const;
    QSize sizeFor(const QStringList& lines) const;

    QString message_;
    bool isError_;
    ZelkSymbolView* symbol_;
    QLabel* label_;
};

// A text field on a translucent rounded rectangle with a hairline border.
class ZelkGlassInputField : public QLineEdit {
public:
    ZelkGlassInputField(double cornerRadius, double horizontalPadding, double verticalPadding,
                        QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    double verticalPadding_;
};
