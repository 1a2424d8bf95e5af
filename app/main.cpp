// Lumetra Dido: a viewer for the SD cards of vehicle drive recorders.

#include "app/application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The window is laid out in device pixels at 96 DPI.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // No Qt::AA_ShareOpenGLContexts: it would load the OpenGL driver at every start. The map's web
    // view, the one part that needs a shared context, has it made when the first map is made.
    QApplication app(argc, argv);
    SetApplicationNames();
    InstallQtTranslations();
    // `lumetra-dido PATH` opens the medium at PATH (a folder, a card's mount folder or a card image).
    const QStringList arguments = QCoreApplication::arguments();
    return RunApplication(arguments.size() > 1 ? arguments.at(1) : QString());
}
