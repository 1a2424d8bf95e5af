// Where the windows go on the desktop: the main window restored from places saved on other
// screens, and a camera window's first place beside it.

#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

const QSize kMain(1024, 768);

std::vector<CScreenArea> Screen(QRect geometry, QRect available = QRect())
{
    return {{geometry, available.isNull() ? geometry : available}};
}

TEST(WindowPlacement, TheMainWindowEndsWhollyInsideTheAvailableArea)
{
    const auto small = Screen(QRect(0, 0, 1024, 768));
    const auto large = Screen(QRect(0, 0, 1280, 1024));
    const auto topPanel = Screen(QRect(0, 0, 1280, 1024), QRect(0, 27, 1280, 997));
    const auto bottomPanel = Screen(QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740));
    const auto tiny = Screen(QRect(0, 0, 800, 600));
    const std::vector<CScreenArea> two = {{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1024)},
                                          {QRect(1280, 0, 1024, 768), QRect(1280, 0, 1024, 768)}};
    const struct {
        const char* name;
        std::vector<CScreenArea> screens;
        std::optional<QPoint> saved;
        QPoint expected;
        bool fullScreen;
    } cases[] = {
        {"no place, small screen", small, std::nullopt, {0, 0}, false},
        {"place of a larger screen", small, QPoint(300, 200), {0, 0}, false},
        {"negative place", small, QPoint(-40, -30), {0, 0}, false},
        {"beyond the right and bottom", small, QPoint(1500, 1100), {0, 0}, false},
        {"no place, large screen: centred", large, std::nullopt, {128, 128}, false},
        {"a place that fits stays", large, QPoint(120, 90), {120, 90}, false},
        {"over the right and bottom edges", large, QPoint(500, 400), {256, 256}, false},
        {"over the left edge", large, QPoint(-100, 50), {0, 50}, false},
        {"far beyond", large, QPoint(5000, 5000), {256, 256}, false},
        {"under a top panel", topPanel, QPoint(100, 0), {100, 27}, false},
        {"above a top panel's room", topPanel, QPoint(100, 300), {100, 256}, false},
        {"on the second screen", two, QPoint(1400, 100), {1280, 0}, false},
        {"a panel on a screen of the window's size", bottomPanel, QPoint(10, 10), {0, 0}, true},
        {"a screen smaller than the window", tiny, std::nullopt, {0, 0}, false},
    };
    for (const auto& c : cases) {
        const CWindowPlace place = PlaceMainWindow(c.saved, kMain, c.screens);
        EXPECT_EQ(place.topLeft, c.expected) << c.name;
        EXPECT_EQ(place.fullScreen, c.fullScreen) << c.name;
        if (!place.fullScreen && c.screens.front().available.width() >= kMain.width() &&
            c.screens.front().available.height() >= kMain.height()) {
            bool inside = false;
            for (const CScreenArea& s : c.screens)
                inside = inside || s.available.contains(QRect(place.topLeft, kMain));
            EXPECT_TRUE(inside) << c.name;
        }
    }
}

TEST(WindowPlacement, ACameraWindowOpensBesideTheMainWindowAndClearOfTheOther)
{
    const QRect wide(0, 0, 1920, 1080);
    const QRect main(0, 0, 1024, 768);
    const QSize camera(650, 520);
    // Room on the right: beside the main window, level with its top.
    const QPoint first = PlaceBeside(main, camera, {}, wide);
    EXPECT_EQ(first, QPoint(1024, 0));
    // The second window keeps clear of the first: no room beside or below, so a free corner.
    const QRect firstRect(first, camera);
    const QPoint second = PlaceBeside(main, camera, {firstRect}, wide);
    EXPECT_FALSE(QRect(second, camera).intersects(firstRect));
    EXPECT_TRUE(wide.contains(QRect(second, camera)));
    // Main window on the right of the screen: the left side.
    EXPECT_EQ(PlaceBeside(QRect(896, 100, 1024, 768), camera, {}, wide), QPoint(246, 100));

    // No room around the main window: a corner of the screen, clear of the main window's title
    // band and menus along its top, the second window in the other bottom corner.
    const QRect small(0, 0, 1024, 768);
    const QSize picture(330, 280);
    const QPoint corner = PlaceBeside(small, picture, {}, small);
    EXPECT_EQ(corner, QPoint(694, 488));
    EXPECT_EQ(PlaceBeside(small, picture, {QRect(corner, picture)}, small), QPoint(0, 488));
    // A window larger than the screen keeps its title on it.
    EXPECT_EQ(PlaceBeside(small, QSize(1200, 900), {}, small), QPoint(0, 0));
}

TEST(WindowPlacement, KeepInsideMovesAsLittleAsNeeded)
{
    const QRect area(0, 27, 1280, 997);
    EXPECT_EQ(KeepInside(QRect(100, 100, 300, 200), area), QPoint(100, 100));
    EXPECT_EQ(KeepInside(QRect(1200, 900, 300, 200), area), QPoint(980, 824));
    EXPECT_EQ(KeepInside(QRect(-50, 0, 300, 200), area), QPoint(0, 27));
}

} // namespace
