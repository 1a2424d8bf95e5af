// The shell suite runs with one QApplication made before any test; without a display the widgets
// run on the offscreen platform.

#include "tests/keep_gl_driver.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    KeepOpenGlDriverLoaded();
    return result;
}
