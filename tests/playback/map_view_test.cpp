// The map view without a page: nothing moves or shows before the page is handed over or without
// a key, the key goes into the page only as a query value, and the centre script is written the
// same in every locale. (The views that load the page: map_view_page_test.cpp.)

#include "playback/map_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QWidget>

#include <gtest/gtest.h>


namespace {

bool HasWebEngine()
{
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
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
