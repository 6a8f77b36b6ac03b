/*
 * Arranges child items in rows from left to right, starting a new row when the next one would not
 * fit. Two pure functions do the arithmetic with the same wrapping loop: one returns the total
 * size, which the size hints and height-for-width use, and the other returns the frames that
 * setGeometry applies. Both work on size hints collected afresh from the items that are not empty,
 * so hiding a widget closes its gap. The layout owns its items until takeAt hands one back.
 */
#include "ZelkKit/Design/ZelkFlowLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QWidget>

QSizeF ZelkFlowLayout::sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& children,
                                    double spacing, double lineSpacing) {
    const bool finite = proposedWidth && std::isfinite(*proposedWidth);
    const double available = finite ? *proposedWidth : std::numeric_limits<double>::infinity();
    double x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const auto& child : children) {
        // With width 100 and both spacings 8, children 40x20, 50x30 and 30x20 give two lines: the
        // second ends at 98 and stays, the third would end at 136 and wraps to y = 30 + 8. The
        // result is 100x58.
        if (x > 0 && x + child.width() > available) {
            y += lineHeight + lineSpacing;
            lineHeight = 0;
            x = 0;
        }
        widest = std::max(widest, x + child.width());
        lineHeight = std::max(lineHeight, child.height());
        x += child.width() + spacing;
    }
    return {finite ? available : widest, y + lineHeight};
}

std::vector<QRectF> ZelkFlowLayout::place(const QRectF& bounds, const std::vector<QSizeF>& children,
                                          double spacing, double lineSpacing) {
    std::vector<QRectF> frames;
    frames.reserve(children.size());
    double x = bounds.left(), y = bounds.top(), lineHeight = 0;
    for (const auto& child : children) {
        // With the right edge at 100, a child ending at 100.4 stays on the line and one ending at
        // 100.6 wraps.
        if (x > bounds.left() && x + child.width() > bounds.right() + 0.5) {
            y += lineHeight + lineSpacing;
            x = bounds.left();
            lineHeight = 0;
        }
        frames.emplace_back(QPointF(x, y), child);
        lineHeight = std::max(lineHeight, child.height());
        x += child.width() + spacing;
    }
    return frames;
}

ZelkFlowLayout::ZelkFlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

ZelkFlowLayout::~ZelkFlowLayout() {
    // QLayout does not delete the items of a subclass, so whatever is still in the list is freed
    // here.
    for (auto* item : items_)
        delete item;
}

void ZelkFlowLayout::setFlowSpacing(double spacing) {
    spacing_ = spacing;
    invalidate();
}

void ZelkFlowLayout::setLineSpacing(double lineSpacing) {
    lineSpacing_ = lineSpacing;
    invalidate();
}

int ZelkFlowLayout::spacing() const {
    return static_cast<int>(std::lround(spacing_));
}
void ZelkFlowLayout::setSpacing(int spacing) {
    setFlowSpacing(spacing);
}

void ZelkFlowLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

int ZelkFlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* ZelkFlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* ZelkFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    // Ownership passes to the caller: once erased, the item is no longer reached by the
    // destructor.
    auto* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

std::vector<QSizeF> ZelkFlowLayout::childSizes() const {
    std::vector<QSizeF> sizes;
    for (auto* item : items_) {
        if (item->isEmpty())
            continue; // hidden widgets take no place
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

int ZelkFlowLayout::heightForWidth(int width) const {
    const auto margins = contentsMargins();
    const double inner = width - margins.left() - margins.right();
    const auto size = sizeThatFits(inner, childSizes(), spacing_, lineSpacing_);
    // Rounded up, so a fractional line spacing cannot leave the last line short of a pixel.
    return static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom();
}

QSize ZelkFlowLayout::sizeHint() const {
    const auto margins = contentsMargins();
    // With no width proposed nothing wraps, so the preferred size is a single line holding every
    // shown child.
    const auto size = sizeThatFits(std::nullopt, childSizes(), spacing_, lineSpacing_);
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ZelkFlowLayout::minimumSize() const {
    // The widest single child: narrower than that, nothing can help.
    QSize minimum;
    for (const auto& child : childSizes())
        minimum = minimum.expandedTo(child.toSize());
    const auto margins = contentsMargins();
    return minimum + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void ZelkFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRectF inner = QRectF(rect).marginsRemoved(QMarginsF(contentsMargins()));
    std::vector<QLayoutItem*> shown;
    for (auto* item : items_)
        if (!item->isEmpty())
            shown.push_back(item);
    // childSizes() skips empty items just as the loop above does and in the same order, so frame i
    // belongs to shown[i]. Change both filters together, or children get each other's frames.
    const auto frames = place(inner, childSizes(), spacing_, lineSpacing_);
    for (std::size_t i = 0; i < shown.size() && i < frames.size(); ++i)
        shown[i]->setGeometry(frames[i].toRect());
}
