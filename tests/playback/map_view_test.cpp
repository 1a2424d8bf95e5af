// The map view without a page: nothing moves or shows without a view, the tile source goes into
// the page only as JSON values, and the centre script is written the same in every locale. (The
// views that load the page: map_view_page_test.cpp.)

#include "playback/map_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QWidget>

#include <gtest/gtest.h>


namespace {

TEST(MapViewText, CenterScriptHasSixDecimalsInEveryLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CMapView::CenterScript(35.6812364, 139.7671), QStringLiteral("ChangeCenterPosition( 35.681236, 139.767100 )"));
    EXPECT_EQ(CMapView::CenterScript(-33.5, -70.25), QStringLiteral("ChangeCenterPosition( -33.500000, -70.250000 )"));
    QLocale::setDefault(saved);
}

TEST(MapViewText, TileSourceGoesIntoThePageAsJsonValuesOnly)
{
    const QByteArray stored = "\xEF\xBB\xBF<script>var tileSource = /*@TILE_SOURCE@*/null;</script>";
    const QString page = CMapView::BuildPage(
        stored, MapTileSource{"http://127.0.0.1:9/{z}/{x}/{y}.png?k={key}", "AbC-123_x", "Tiles"});
    EXPECT_EQ(page, QStringLiteral("<script>var tileSource = {\"attribution\":\"Tiles\",\"key\":\"AbC-123_x\","
                                   "\"url\":\"http://127.0.0.1:9/{z}/{x}/{y}.png?k={key}\"};</script>"));
    // Configured text that tries to leave the string or the script stays a string value.
    const QString hostile =
        CMapView::BuildPage(stored, MapTileSource{"\"};alert(1);//", "</script><script>alert(2)</script>", ""});
    EXPECT_FALSE(hostile.contains(QStringLiteral("</script><script>")));
    EXPECT_TRUE(hostile.contains(QStringLiteral("\"url\":\"\\\"};alert(1);//\"")));
    EXPECT_TRUE(hostile.contains(QStringLiteral("\\u003c/script>\\u003cscript>alert(2)")));
    EXPECT_TRUE(CMapView::BuildPage("<html>no placeholder</html>", MapTileSource{}).isEmpty());
}

TEST(MapView, NothingWithoutAView)
{
    CMapView map;
    EXPECT_FALSE(map.SetCenter(35.0, 139.0));
    EXPECT_FALSE(map.ShowView(true));
    EXPECT_EQ(map.Create(), -1); // no host
    EXPECT_FALSE(map.LoadPage());
    EXPECT_FALSE(map.PendingCenter().has_value());
}

} // namespace
