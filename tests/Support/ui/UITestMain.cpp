#include <QApplication>
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    zelk::test::prepareEnvironment();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
