/*
 * Lets GoogleTest take its own flags, prepares the environment, then runs the tests.
 */
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    zelk::test::prepareEnvironment();
    return RUN_ALL_TESTS();
}
