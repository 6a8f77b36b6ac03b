#pragma once
// Parts of the studio header: the version badge, made again whenever the interface language
// changes, and the full-width tinted bar of the revert banner.
#include <memory>

#include <QColor>
#include <QWidget>

#include "ZelkKit/Utilities/ZelkPublished.hpp"

class DisplayStudioViewModel;

// The version badge of the studio header ("ZelkDisplay", the bundle's version without the build,
// the feedback button beside it) in the view model's language.
QWidget* makeStudioVersionBadge(const std::shared_ptr<DisplayStudioViewModel>& viewModel, QWidget* parent);

// A widget filled edge to edge with one colour.
class StudioTintedBar : public QWidget {
public:
    StudioTintedBar(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};
