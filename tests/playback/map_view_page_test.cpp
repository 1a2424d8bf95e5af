// The map view with its page: created on the event loop, handed the page hidden, shown and
// re-centred only then, and created again into a new view; the page's own script answers.

#include "playback/map_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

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

} // namespace
