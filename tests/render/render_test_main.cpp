// The render suite runs with one QApplication made before any test. OpenGL needs an X server
// (the test command runs the suites under Xvfb); without a display the pure geometry tests still
// run on the offscreen platform and the drawing tests skip.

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
