#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    zelk::test::prepareEnvironment();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Rendered pixels must not depend on the machine: 96 dpi, no scaling, one known font.
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}
