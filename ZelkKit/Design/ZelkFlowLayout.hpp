#pragma once
// A layout that lays its children left to right at their ideal size and wraps them into lines.
// The maths are pure functions so that they can be checked without widgets; the QLayout below
// feeds them the children's size hints.
#include <optional>
#include <vector>

#include <QLayout>
#include <QRectF>
#include <QSizeF>

class ZelkFlowLayout : public QLayout {
public:
    // The size the children need for a proposed width (nullopt: the width is left open).
    // Measuring wraps as soon as a child would pass the width; the first child of a line never
    // wraps. The width reported is the proposal when finite, else the widest line; the trailing
    // spacing after a line's last child is not counted.
    static QSizeF sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& children,
                               double spacing, double lineSpacing);
    // The children's frames within `bounds`. Placing tolerates an overrun of up to 0.5 before
    // wrapping, so a line that measured exactly full is not split by rounding.
    static std::vector<QRectF> place(const QRectF& bounds, const std::vector<QSizeF>& children,
                                     double spacing, double lineSpacing);

    explicit ZelkFlowLayout(double spacing = 8, double lineSpacing = 8, QWidget* parent = nullptr);
    ~ZelkFlowLayout() override;

    double flowSpacing() const { return spacing_; }
    void setFlowSpacing(double spacing);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double lineSpacing);

    // QLayout's integer spacing is the horizontal spacing between children.
    int spacing() const override;
    void setSpacing(int spacing) override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> childSizes() const;

    std::vector<QLayoutItem*> items_;
    double spacing_;
    double lineSpacing_;
};
