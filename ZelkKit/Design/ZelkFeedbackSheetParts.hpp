#pragma once
// The small drawn pieces of the feedback sheet: rounded panels, the accent-tinted prominent
// button with its progress spinner, the cells of the kind grid and the screenshot thumbnails.
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QWidget>

#include "ZelkKit/Cloud/ZelkFeedbackServiceSubmission.hpp"
#include "ZelkKit/Design/ChromatophoreTheme.hpp"

class QLabel;
class QTimer;

namespace zelk::feedbacksheet {

// A text label for outside or fixed text: plain text, in a font and colour.
QLabel* label(const QString& text, const QFont& font, ZelkColor color, QWidget* parent = nullptr);

// A continuous rounded rectangle filled with one colour, with an optional 1-unit outline inside
// its edge; children are laid out by the caller.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(double cornerRadius, ZelkColor fill, std::optional<ZelkColor> outline,
                 QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    ZelkColor fill_;
    std::optional<ZelkColor> outline_;
};

// The platform's small indeterminate spinner: an arc that turns while the widget is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(ZelkColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ZelkColor color_;
    int angle_ = 0;
    QTimer* timer_;
};

// A filled button in the accent colour with a white label; while `busy` a spinner stands before
// the title. Dimmed when disabled.
class ProminentButton : public QAbstractButton {
public:
    ProminentButton(const QString& title, ZelkColor accent, QFont font, double horizontalPadding,
                    double verticalPadding, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelkColor accent_;
    QFont font_;
    double horizontalPadding_;
    double verticalPadding_;
    bool busy_ = false;
    Spinner* spinner_;
};

// One cell of the kind grid: the kind's symbol and title, selected or not.
class KindCell : public QAbstractButton {
public:
    KindCell(ZelkFeedbackKind kind, const QString& title, ZelkColor accent, QWidget* parent = nullptr);
    ZelkFeedbackKind kind() const { return kind_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    ZelkFeedbackKind kind_;
    ZelkColor accent_;
    bool selected_ = false;
};

// A plain button that shows only a symbol.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString& symbolName, ZelkColor color, int pixelSize, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelkColor color_;
    int pixelSize_;
};

// A screenshot's card: the picture (when the data decodes as an image) filling 112 x 68, its size
// and the remove button.
class Thumbnail : public QWidget {
public:
    static constexpr int width = 124;
    Thumbnail(const ZelkFeedbackScreenshot& screenshot, std::function<void()> onRemove,
              QWidget* parent = nullptr);
    bool showsImage() const { return !image_.isNull(); }
    QAbstractButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QAbstractButton* remove_;
};

} // namespace zelk::feedbacksheet
