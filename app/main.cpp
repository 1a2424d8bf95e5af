// Lumetra Dido: a viewer for the SD cards of vehicle drive recorders.

#include "app/application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The window is laid out in device pixels at 96 DPI.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SetApplicationNames();
    return RunApplication();
}
