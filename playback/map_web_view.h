#pragma once
// The web view the map draws in, behind an interface of our own. The web engine lives in a module
// of its own (playback/map_web/, built as libdido_map_web.so beside the executable) that is loaded
// when the first map view is made, so a run without a map never loads the engine's libraries. The
// module stays loaded once loaded. Use on the user-interface thread.

#include <QString>

#include <functional>
#include <memory>

class QUrl;
class QVariant;
class QWidget;

class CMapWebView {
public:
    virtual ~CMapWebView() = default;
    // The view widget, a hidden child of the host it was made in; null once the host deleted it.
    virtual QWidget* Widget() const = 0;
    // Loads a page from its text; the page's relative addresses resolve against `origin`.
    virtual void SetHtml(const QString& html, const QUrl& origin) = 0;
    // Runs a script of the page; `answer`, when set, receives the script's result later.
    virtual void RunScript(const QString& script, const std::function<void(const QVariant&)>& answer) = 0;
};

// The module's one entry point, by this name: makes a view in `host` whose engine keeps its data
// below `dataFolder` (in memory when empty) and reports each finished page load to `loaded`.
using MapWebViewFactory = CMapWebView* (*)(QWidget* host, const QString& dataFolder,
                                           const std::function<void(bool)>& loaded);
inline constexpr char kMapWebViewFactoryName[] = "DidoCreateMapWebView";

// Where the module is: beside the executable, else in the folder this build made it in; empty when
// it is in neither.
QString MapWebModulePath();
// Loads the module (the first time) and makes a view; null when the module is missing or does not
// load.
std::unique_ptr<CMapWebView> CreateMapWebView(QWidget* host, const QString& dataFolder,
                                              const std::function<void(bool)>& loaded);
