#include "playback/map_web_view.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's setter of the context every OpenGL context of the application may share with. The web
// engine draws through it; Qt makes it when the application starts with AA_ShareOpenGLContexts,
// which would load the OpenGL driver at every start. It is made here, when the first map is.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

QLibrary& Module()
{
    static QLibrary module;
    return module;
}

// The context the web engine shares its pictures through, made once before the engine loads (the
// engine looks for it as its libraries load). Without one the engine draws without OpenGL.
void ProvideShareContext()
{
    if (QOpenGLContext::globalShareContext() != nullptr || QCoreApplication::instance() == nullptr)
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (context->create())
        qt_gl_set_global_share_context(context);
    else
        delete context;
}

} // namespace

QString MapWebModulePath()
{
    const QString name = QStringLiteral(DIDO_MAP_WEB_MODULE);
    for (const QString& folder : {QCoreApplication::applicationDirPath(), QStringLiteral(DIDO_MAP_WEB_BUILD_DIR)}) {
        const QFileInfo file(folder + QLatin1Char('/') + name);
        if (!folder.isEmpty() && file.isFile())
            return file.absoluteFilePath();
    }
    return QString();
}

std::unique_ptr<CMapWebView> CreateMapWebView(QWidget* host, const QString& dataFolder,
                                              const std::function<void(bool)>& loaded)
{
    QLibrary& module = Module();
    if (!module.isLoaded()) {
        const QString path = MapWebModulePath();
        if (path.isEmpty())
            return nullptr;
        ProvideShareContext();
        module.setFileName(path);
        module.setLoadHints(QLibrary::PreventUnloadHint);
        if (!module.load())
            return nullptr;
    }
    const auto factory = reinterpret_cast<MapWebViewFactory>(module.resolve(kMapWebViewFactoryName));
    if (factory == nullptr)
        return nullptr;
    return std::unique_ptr<CMapWebView>(factory(host, dataFolder, loaded));
}
