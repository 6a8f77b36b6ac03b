#pragma once
// The application style: the platform's style, with the few standard icons Qt widgets ask for at
// start-up drawn from the symbol font. Qt's own are image files, and reading the first of them
// loads every image-format plugin installed (and the libraries behind them) before the first paint.
#include <QProxyStyle>

class ZelkGlassStyle : public QProxyStyle {
public:
    ZelkGlassStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
