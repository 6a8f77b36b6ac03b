#include "ZelkDisplayApp/Views/StudioHeaderParts.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "platform/Services.hpp"

QWidget* makeStudioVersionBadge(const std::shared_ptr<DisplayStudioViewModel>&, QWidget* parent) {
    const auto version = ZelkAppVersion::current(*platform::services().bundle, "1.0.0", "100");
    auto* badge = new StudioCapsuleLabel(parent);
    badge->setText(QStringLiteral("v") + QString::fromStdString(version.shortVersion));
    return badge;
}

namespace {

class HeaderDragFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = static_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton && widget->childAt(mouse->position().toPoint()) == nullptr)
                if (QWindow* window = widget->window()->windowHandle()) return window->startSystemMove();
        }
        return false;
    }
};

} // namespace

void installStudioHeaderDragArea(QWidget* header) { header->installEventFilter(new HeaderDragFilter(header)); }

StudioTintedBar::StudioTintedBar(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

void StudioTintedBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}
