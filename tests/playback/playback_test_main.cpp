// The playback suite runs with one QApplication made before any test: the data set's reports,
// the painters and the map's web view all need it, and a process can hold only one.

#include "tests/keep_gl_driver.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// The web engine's own code frees some objects through a base of another size; that is outside
// what this suite checks, so the address sanitizer leaves that one test to the engine's makers.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Without a display the painters still run on the offscreen platform (the map tests skip).
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The web engine refuses its sandbox as root; tests run as root in CI.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    KeepOpenGlDriverLoaded();
    return result;
}
