#pragma once
// The application style: the platform's style, with the few standard icons Qt widgets ask for at
// start-up drawn from the symbol font (Qt's own are image files, and reading the first of them
// loads every image-format plugin installed, and the libraries behind them, before the first
// paint), and menus and drop-down lists in the dark glass colours instead of the light default,
// wherever they are made: menu bars, context menus, the tray menu, every combo box and its list,
// every tool tip, and Qt's own file dialog and the questions it asks (message boxes), whose
// symbols are drawn from the symbol font too and whose buttons show no pictures.
// It also keeps the mouse wheel for the page: over a slider, a drop-down or a spin box inside a
// scrolling area, the wheel scrolls the area unless that control has keyboard focus, so reading
// down a page never changes a setting by accident.
#include <QPalette>
#include <QProxyStyle>

class QScrollBar;

class ZelkGlassStyle : public QProxyStyle {
public:
    ZelkGlassStyle();

    // The colours of menus and drop-down lists: the panels' navy ground, glass text, and the
    // accent as a tint for the selected entry. Opaque: a menu has no ground to show through.
    static QPalette menuPalette();
    // A thin light handle on a clear track, as on the rest of the glass, for the scroll bar of a
    // page drawn over a glass ground (the default track and handle are light).
    static void glassScrollBar(QScrollBar& bar);

    // A symbol-only (auto-raise) tool button under the pointer or pressed: a faint glass tint
    // behind the symbol instead of the platform style's light bevel, on which a light symbol
    // vanished into a white square.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;
    void polish(QWidget* widget) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
