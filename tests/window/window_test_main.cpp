// The window suite runs with the program's own application object and names, each test in a
// configuration folder of its own, with the network check pointed at this machine.

#include "app/application.h"
#include "tests/keep_gl_driver.h"

#include <QApplication>

#include <gtest/gtest.h>

// The map command makes the web engine's view, and the engine's own code frees some objects
// through a base of another size; that check is left to the engine's makers.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    SetApplicationNames();
    InstallQtTranslations();
    const int result = RUN_ALL_TESTS();
    KeepOpenGlDriverLoaded();
    return result;
}
