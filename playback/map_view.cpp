#include "playback/map_view.h"

#include "playback/map_web_view.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace {

// The page's own origin: a name that never resolves, so the page can reach nothing by relative
// addresses; its tiles come from the absolute addresses of the tile source.
const QUrl kPageOrigin(QStringLiteral("https://map.lumetra-dido.invalid/"));

const QByteArray kTilePlaceholder = QByteArrayLiteral("/*@TILE_SOURCE@*/null");

} // namespace

CMapView::CMapView() = default;

CMapView::~CMapView()
{
    Close();
}

bool CMapView::CreateOnHost(QWidget* host, int /*pageId*/)
{
    m_hostWindow = host;
    m_pageId = MAP_PAGE_ID;
    Create();
    return true;
}

int CMapView::Create()
{
    Close();
    if (m_hostWindow == nullptr)
        return -1;
    m_pending = std::make_unique<QObject>();
    QTimer::singleShot(0, m_pending.get(), [this]() {
        m_pending.reset();
        if (m_hostWindow == nullptr)
            return;
        // The engine keeps its cookies and caches in the per-user data folder.
        m_webView = CreateMapWebView(m_hostWindow, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                     [this](bool ok) { OnPageLoadFinished(ok); });
        if (m_webView == nullptr) {
            if (m_onFailure)
                m_onFailure();
            return;
        }
        FitToHost();
        LoadPage();
    });
    return 0;
}

QString CMapView::BuildPage(const QByteArray& stored, const MapTileSource& source)
{
    QByteArray text = stored.startsWith("\xEF\xBB\xBF") ? stored.mid(3) : stored;
    const qsizetype at = text.indexOf(kTilePlaceholder);
    if (at < 0)
        return QString();
    QJsonObject tiles;
    tiles.insert(QStringLiteral("url"), QString::fromStdString(source.url));
    tiles.insert(QStringLiteral("key"), QString::fromStdString(source.key));
    tiles.insert(QStringLiteral("attribution"), QString::fromStdString(source.attribution));
    // The values go into the script as JSON string values only; '<' is escaped as well, so that no
    // configured text can close the script element.
    QByteArray json = QJsonDocument(tiles).toJson(QJsonDocument::Compact);
    json.replace("<", "\\u003c");
    text.replace(at, kTilePlaceholder.size(), json);
    return QString::fromUtf8(text);
}

QString CMapView::CenterScript(double latitude, double longitude)
{
    return QStringLiteral("ChangeCenterPosition( %1, %2 )")
        .arg(latitude, 0, 'f', 6)
        .arg(longitude, 0, 'f', 6);
}

bool CMapView::LoadPage()
{
    if (m_pageLoaded != 0)
        return true;
    if (m_webView == nullptr)
        return false;
    QFile resource(QStringLiteral(":/TEXT/%1.html").arg(m_pageId));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QString page = BuildPage(resource.readAll(), m_tileSource);
    if (page.isEmpty())
        return false;
    m_webView->SetHtml(page, kPageOrigin);
    m_pageLoaded = 1;
    return true;
}

bool CMapView::SetCenter(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return false;
    if (m_pending == nullptr && m_webView == nullptr)
        return false;
    if (!m_scriptReady) {
        // The page is still on its way: the position waits for its script.
        m_pendingCenter = std::make_pair(latitude, longitude);
        return true;
    }
    ApplyCenter(latitude, longitude);
    return true;
}

void CMapView::ApplyCenter(double latitude, double longitude)
{
    // Sent every time: only the page knows whether the user moved the map since the last centre,
    // and it leaves a map that already shows the position as it is.
    m_webView->RunScript(CenterScript(latitude, longitude), {});
}

void CMapView::OnPageLoadFinished(bool ok)
{
    if (!ok || m_webView == nullptr)
        return;
    m_scriptReady = true;
    if (m_pendingCenter) {
        const auto [latitude, longitude] = *m_pendingCenter;
        m_pendingCenter.reset();
        ApplyCenter(latitude, longitude);
    }
}

QWidget* CMapView::View() const
{
    return m_webView != nullptr ? m_webView->Widget() : nullptr;
}

bool CMapView::RunScript(const QString& script, std::function<void(const QVariant&)> answer)
{
    if (m_webView == nullptr)
        return false;
    m_webView->RunScript(script, answer);
    return true;
}

bool CMapView::ShowView(bool visible)
{
    QWidget* view = View();
    if (m_pageLoaded == 0 || view == nullptr)
        return false;
    view->setVisible(visible);
    return true;
}

void CMapView::FitToHost()
{
    if (QWidget* view = View(); view != nullptr && m_hostWindow != nullptr)
        view->setGeometry(m_hostWindow->rect());
}

int CMapView::Close()
{
    m_pending.reset();
    m_webView.reset();
    m_pageLoaded = 0;
    m_scriptReady = false;
    m_pendingCenter.reset();
    return 0;
}
