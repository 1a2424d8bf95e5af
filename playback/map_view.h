// The map in the right-hand panel: a web view showing the map page from the program's resources,
// re-centred on the current frame's position through the page's one script function.
//
// Creation is deferred to the event loop, as a web engine's start-up is: until the page has been
// handed to the view, re-centring and showing do nothing. Everything runs on the UI thread.

#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QObject;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// Resource id of the map page.
constexpr int MAP_PAGE_ID = 51138;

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
    // Hands the page (with the service key) to the view; true when it is or already was handed over.
    bool LoadPage();
    // Runs the page's re-centring script while the page is loaded; false otherwise, and for a
    // position that is not a finite number.
    bool SetCenter(double latitude, double longitude);
    // Shows or hides the view while the page is loaded; false otherwise.
    bool ShowView(bool visible);
    // Gives the view the host's whole client area (after the host moved or was resized).
    void FitToHost();
    // Removes the view and forgets the page. Returns 0.
    int Close();

    // The map service's key comes from the user's configuration; without one the page is never
    // loaded and the map stays absent.
    void SetServiceKey(const std::string& key) { m_serviceKey = key; }

    bool IsPageLoaded() const { return m_pageLoaded != 0; }
    QWebEngineView* View() const { return m_controller; }

    // The page text handed to the view: the stored page after its byte-order mark, with the key
    // (URL-encoded) right after the first "key=". Empty when the page holds no "key=".
    static QString BuildPage(const QByteArray& stored, const std::string& key);
    // "ChangeCenterPosition( lat, lng )" with six decimals, independent of the locale.
    static QString CenterScript(double latitude, double longitude);

    QWebEngineProfile* m_environment = nullptr; // owned; the web engine's data lives below it
    QWebEngineView* m_controller = nullptr;     // the view widget (child of the host): bounds, visibility
    QWebEnginePage* m_webView = nullptr;        // its page: the page text and the scripts
    QWidget* m_hostWindow = nullptr;
    int m_pageId = MAP_PAGE_ID;
    uint8_t m_pageLoaded = 0;
    std::string m_serviceKey;

private:
    // Owner of the deferred creation: deleting it cancels a creation not yet run.
    std::unique_ptr<QObject> m_pending;
};
