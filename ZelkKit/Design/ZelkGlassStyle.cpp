#include "ZelkKit/Design/ZelkGlassStyle.hpp"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QWidget>

#include "ZelkKit/Design/ZelkSymbols.hpp"

ZelkGlassStyle::ZelkGlassStyle() = default;

QIcon ZelkGlassStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                   const QWidget* widget) const {
    // The overflow button of menu bars and horizontal tool bars.
    if (standardIcon == SP_ToolBarHorizontalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : QApplication::palette();
        const double ratio = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
        return QIcon(ZelkSymbols::pixmap("chevron.right.2", palette.color(QPalette::ButtonText), 16, ratio));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}
