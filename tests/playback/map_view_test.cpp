// The map view: nothing moves or shows before the page is handed over, the page is handed over
// hidden, a new creation drops the old view, the key goes into the page only as a query value, and
// the centre script is written the same in every locale.

#include "playback/map_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

bool HasWebEngine()
{
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

// Runs the event loop until `done` or 20 s have passed.
template <typename F>
bool WaitFor(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(MapViewText, CenterScriptHasSixDecimalsInEveryLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CMapView::CenterScript(35.6812364, 139.7671), QStringLiteral("ChangeCenterPosition( 35.681236, 139.767100 )"));
    EXPECT_EQ(CMapView::CenterScript(-33.5, -70.25), QStringLiteral("ChangeCenterPosition( -33.500000, -70.250000 )"));
    QLocale::setDefault(saved);
}

TEST(MapViewText, KeyGoesRightAfterKeyAsAQueryValue)
{
    const QByteArray stored = "\xEF\xBB\xBF<script src=\"https://x.test/js?key=&sensor=false\"></script>";
    EXPECT_EQ(CMapView::BuildPage(stored, "AbC-123_x"),
              QStringLiteral("<script src=\"https://x.test/js?key=AbC-123_x&sensor=false\"></script>"));
    // A key that tries to leave the attribute stays inside the query.
    const QString hostile = CMapView::BuildPage(stored, "\"><script>alert(1)</script>&a=b");
    EXPECT_FALSE(hostile.contains(QStringLiteral("<script>alert")));
    EXPECT_TRUE(hostile.contains(QStringLiteral("key=%22%3E%3Cscript%3Ealert%281%29%3C%2Fscript%3E%26a%3Db&sensor=false")));
    EXPECT_TRUE(CMapView::BuildPage("<html>no query</html>", "k").isEmpty());
}

TEST(MapView, NothingBeforeThePageAndNothingWithoutAHost)
{
    CMapView map;
    map.SetServiceKey("test-key");
    EXPECT_FALSE(map.SetCenter(35.0, 139.0));
    EXPECT_FALSE(map.ShowView(true));
    EXPECT_EQ(map.Create(), -1); // no host
    EXPECT_FALSE(map.LoadPage());
}

TEST(MapView, PageLoadsHiddenAndTheViewFollowsTheCommands)
{
    if (!HasWebEngine())
        GTEST_SKIP() << "no display for the web engine";
    QWidget host;
    host.resize(320, 240);
    host.show();
    CMapView map;
    map.SetServiceKey("test-key");
    EXPECT_TRUE(map.CreateOnHost(&host, 1));
    // Created but not yet built: re-centring and showing do nothing.
    EXPECT_FALSE(map.SetCenter(35.0, 139.0));
    EXPECT_FALSE(map.ShowView(true));
    ASSERT_TRUE(WaitFor([&] { return map.IsPageLoaded(); }));
    ASSERT_NE(map.View(), nullptr);
    EXPECT_FALSE(map.View()->isVisible());
    EXPECT_EQ(map.View()->geometry(), host.rect());
    EXPECT_FALSE(map.SetCenter(std::numeric_limits<double>::quiet_NaN(), 139.0));
    EXPECT_TRUE(map.SetCenter(35.0, 139.0));
    EXPECT_TRUE(map.ShowView(true));
    EXPECT_TRUE(map.View()->isVisible());
    EXPECT_TRUE(map.ShowView(false));
    EXPECT_FALSE(map.View()->isVisible());

    map.Close();
    EXPECT_FALSE(map.IsPageLoaded());
    EXPECT_EQ(map.View(), nullptr);
}

TEST(MapView, CreatingAgainReplacesTheViewAndReloads)
{
    if (!HasWebEngine())
        GTEST_SKIP() << "no display for the web engine";
    QWidget host;
    host.resize(200, 200);
    CMapView map;
    map.SetServiceKey("test-key");
    map.CreateOnHost(&host, MAP_PAGE_ID);
    ASSERT_TRUE(WaitFor([&] { return map.IsPageLoaded(); }));
    EXPECT_EQ(map.Create(), 0);
    EXPECT_FALSE(map.SetCenter(1.0, 2.0));
    EXPECT_FALSE(map.ShowView(true));
    ASSERT_TRUE(WaitFor([&] { return map.IsPageLoaded(); }));
    EXPECT_TRUE(map.SetCenter(1.0, 2.0));

    // The page's centre function answers its longitude: without the network the map itself never
    // appears, but the page's own script runs.
    QVariant answer;
    bool answered = false;
    bool loaded = false;
    QObject::connect(map.View()->page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    ASSERT_TRUE(WaitFor([&] { return loaded; }));
    map.View()->page()->runJavaScript(CMapView::CenterScript(35.5, 139.25), [&](const QVariant& v) {
        answer = v;
        answered = true;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_DOUBLE_EQ(answer.toDouble(), 139.25);
}

TEST(MapView, WithoutAKeyTheMapStaysAbsent)
{
    if (!HasWebEngine())
        GTEST_SKIP() << "no display for the web engine";
    QWidget host;
    CMapView map;
    map.CreateOnHost(&host, MAP_PAGE_ID);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    EXPECT_FALSE(map.IsPageLoaded());
    EXPECT_FALSE(map.LoadPage());
    EXPECT_FALSE(map.SetCenter(35.0, 139.0));
    EXPECT_FALSE(map.ShowView(true));
}

} // namespace
