#pragma once
// Parts of the studio header that come from the kit's window services: the version badge and the
// header's window-drag area; and the full-width tinted bar of the revert banner.
#include <memory>

#include <QColor>
#include <QWidget>

class DisplayStudioViewModel;

// The version badge of the studio header ("ZelkDisplay", the bundle's version, language followed).
QWidget* makeStudioVersionBadge(const std::shared_ptr<DisplayStudioViewModel>& viewModel, QWidget* parent);
// Lets the header move its window when dragged.
void installStudioHeaderDragArea(QWidget* header);

// A widget filled edge to edge with one colour.
class StudioTintedBar : public QWidget {
public:
    StudioTintedBar(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};
