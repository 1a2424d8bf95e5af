// The map's web view on Qt WebEngine: the module the program loads when a map is made (see
// playback/map_web_view.h). Only this module links the web engine.

#include "playback/map_web_view.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

namespace {

class CMapWebEngineView final : public CMapWebView {
public:
    CMapWebEngineView(QWidget* host, const QString& dataFolder, const std::function<void(bool)>& loaded)
    {
        // Cookies and caches of the map's engine live in the per-user data folder.
        m_profile = new QWebEngineProfile(QStringLiteral("map"));
        if (!dataFolder.isEmpty()) {
            m_profile->setPersistentStoragePath(dataFolder + QStringLiteral("/map"));
            m_profile->setCachePath(dataFolder + QStringLiteral("/map-cache"));
        }
        m_view = new QWebEngineView(host);
        m_page = new QWebEnginePage(m_profile, m_view);
        m_view->setPage(m_page);
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_page, loaded);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        m_view->hide();
    }

    ~CMapWebEngineView() override
    {
        // The page belongs to the view; the view goes before the profile its page uses.
        delete m_view.data();
        delete m_profile;
    }

    QWidget* Widget() const override { return m_view.data(); }

    void SetHtml(const QString& html, const QUrl& origin) override
    {
        if (m_page != nullptr)
            m_page->setHtml(html, origin);
    }

    void RunScript(const QString& script, const std::function<void(const QVariant&)>& answer) override
    {
        if (m_page == nullptr)
            return;
        if (answer)
            m_page->runJavaScript(script, answer);
        else
            m_page->runJavaScript(script);
    }

private:
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWebEngineView> m_view;
    QPointer<QWebEnginePage> m_page;
};

} // namespace

extern "C" Q_DECL_EXPORT CMapWebView* DidoCreateMapWebView(QWidget* host, const QString& dataFolder,
                                                          const std::function<void(bool)>& loaded)
{
    return new CMapWebEngineView(host, dataFolder, loaded);
}
