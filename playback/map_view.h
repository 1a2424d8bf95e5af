// The map in the right-hand panel: a web view showing the map page from the program's resources,
// re-centred on the current frame's position through the page's one script function.
//
// The page carries the Leaflet map library in itself and asks the network only for its map tiles,
// from the tile service the installation configures (SetTileSource). Creation is deferred to the
// event loop, as a web engine's start-up is: until the page has been handed to the view, showing
// does nothing. The web engine itself is a module loaded by the first creation (map_web_view.h);
// when it does not load, no view is made and the failure handler is told. A centre given while
// the view is being made or its page is still loading is kept and applied as soon as the page's
// script is ready, so no position is lost. The window asks for the centre on every paint while a
// position is known, and each draw is of the whole map: a centre the page was last given is not
// sent again until the user works the map (a press, the wheel, a key on the view), and the page
// draws the map only when the marker is not at the position yet or the map does not show it in its
// middle (to the pixel). So a map the user dragged away comes back with the next centre, also one
// at the same place. Everything runs on the UI thread.

#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class CMapWebView;
class QObject;
class QVariant;
class QWidget;

// Resource id of the map page.
constexpr int MAP_PAGE_ID = 51138;
// The position the page starts at and the map command centres on without a recording.
constexpr double kDefaultMapLatitude = 35.681236;
constexpr double kDefaultMapLongitude = 139.767125;

// Where the map tiles come from: an address template with {z}, {x}, {y} (and {s}, {key} where the
// service wants them), the key a service may want, and the attribution the service asks to show.
struct MapTileSource {
    std::string url;
    std::string key;
    std::string attribution;
};

class CMapView {
public:
    CMapView();
    ~CMapView();
    CMapView(const CMapView&) = delete;
    CMapView& operator=(const CMapView&) = delete;

    // Stores the host, takes the map page and starts the creation. Always true.
    bool CreateOnHost(QWidget* host, int pageId);
    // Closes any previous view and starts creating a new one in the host; 0 when the request was
    // taken, -1 without a host.
    int Create();
    // Hands the page (with the tile source) to the view; true when it is or already was handed over.
    bool LoadPage();
    // Moves the map's centre and marker: at once when the page's script is ready, else as soon as
    // it is (the last position given wins). The map is left as it is (not drawn anew) when the
    // marker already stands at the position at six decimals and the map shows it in its middle to
    // the pixel; a map the user dragged away is brought back. False when no view exists or is being
    // made, and for a position that is not a finite number.
    bool SetCenter(double latitude, double longitude);
    // Shows or hides the view while the page is loaded; false otherwise.
    bool ShowView(bool visible);
    // Gives the view the host's whole client area (after the host moved or was resized).
    void FitToHost();
    // Removes the view and forgets the page. Returns 0.
    int Close();

    // The tile service of this installation (from its configuration); taken by the next page
    // handed over. An empty address leaves the map without tiles.
    void SetTileSource(const MapTileSource& source) { m_tileSource = source; }

    // Called when a creation finds that the web engine's module does not load.
    void SetFailureHandler(std::function<void()> handler) { m_onFailure = std::move(handler); }

    bool IsPageLoaded() const { return m_pageLoaded != 0; }
    // The page's script has run and takes centres at once.
    bool IsScriptReady() const { return m_scriptReady; }
    // A centre kept for the page's script, if any.
    std::optional<std::pair<double, double>> PendingCenter() const { return m_pendingCenter; }
    // The view widget (child of the host): bounds, visibility. Null without a view.
    QWidget* View() const;
    // Runs a script of the loaded page; `answer`, when set, receives its result later. False
    // without a view.
    bool RunScript(const QString& script, std::function<void(const QVariant&)> answer = {});
    // A view exists or is being made (Create ran and no Close since).
    bool IsMade() const { return m_webView != nullptr || m_pending != nullptr; }

    // The page text handed to the view: the stored page after any byte-order mark, with the tile
    // source as a JSON object in place of its placeholder. Empty when the page has no placeholder.
    static QString BuildPage(const QByteArray& stored, const MapTileSource& source);
    // "ChangeCenterPosition( lat, lng )" with six decimals, independent of the locale.
    static QString CenterScript(double latitude, double longitude);

    std::unique_ptr<CMapWebView> m_webView; // the view, its page and the engine's profile
    QWidget* m_hostWindow = nullptr;
    int m_pageId = MAP_PAGE_ID;
    uint8_t m_pageLoaded = 0;
    MapTileSource m_tileSource;

private:
    void OnPageLoadFinished(bool ok);
    // Runs the centre script on the ready page, unless it ran that centre last and the user has
    // not worked the map since.
    void ApplyCenter(double latitude, double longitude);
    // Watches the view for the user's input, which may move the map away from the centre sent.
    void WatchUserInput();

    // Owner of the deferred creation: deleting it cancels a creation not yet run.
    std::unique_ptr<QObject> m_pending;
    bool m_scriptReady = false;
    std::optional<std::pair<double, double>> m_pendingCenter;
    // The centre script the current page last ran; empty for a new page and after the user's input
    // on the map.
    QString m_sentCenter;
    std::unique_ptr<QObject> m_inputWatch;
    std::function<void()> m_onFailure;
};
