#include "playback/map_view.h"

#include "playback/map_web_view.h"

#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace {

// The page's own origin: a name that never resolves, so the page can reach nothing by relative
// addresses; its tiles come from the absolute addresses of the tile source. It is an http origin:
// the engine takes http pictures on an https page for mixed content and asks for them over https
// instead, which a tile server of the local network in plain http never answers (only loopback
// addresses are spared). Tiles over https load from an http page all the same.
const QUrl kPageOrigin(QStringLiteral("http://map.lumetra-dido.invalid/"));

const QByteArray kTilePlaceholder = QByteArrayLiteral("/*@TILE_SOURCE@*/null");

// Tells whenever the user works the map (a button pressed, let go or held while moving, the wheel,
// a key, a touch): the map may show another place afterwards.
class CUserInputWatch final : public QObject {
public:
    explicit CUserInputWatch(std::function<void()> onInput) : m_onInput(std::move(onInput)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            m_onInput();
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent*>(e)->buttons() != Qt::NoButton)
                m_onInput();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> m_onInput;
};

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
    // Untouched by the user since the page ran this centre, the map still shows it: sending it again
    // would only cost the page a script run on every paint. Once the user has worked the map, the
    // centre goes to the page, which moves the map back if it is no longer there.
    QString script = CenterScript(latitude, longitude);
    if (script == m_sentCenter)
        return;
    WatchUserInput();
    m_webView->RunScript(script, {});
    m_sentCenter = std::move(script);
}

void CMapView::WatchUserInput()
{
    QWidget* view = View();
    if (view == nullptr)
        return;
    if (m_inputWatch == nullptr)
        m_inputWatch = std::make_unique<CUserInputWatch>([this] { m_sentCenter.clear(); });
    // The engine takes the user's input in a child widget of the view, which it may make anew;
    // a filter installed again is still installed once.
    for (QWidget* w : {view, view->focusProxy()})
        if (w != nullptr)
            w->installEventFilter(m_inputWatch.get());
}

void CMapView::OnPageLoadFinished(bool ok)
{
    if (!ok || m_webView == nullptr)
        return;
    m_scriptReady = true;
    // A page (re)loaded shows its starting place, whatever centre an earlier load showed.
    m_sentCenter.clear();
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
    m_sentCenter.clear();
    return 0;
}
