// Where the windows go on the desktop: the main window restored from places saved on other
// screens, and the camera windows' first places beside it or over it.

#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
    const std::optional<QPoint> first = PlaceBeside(main, camera, {}, wide);
    EXPECT_EQ(first, QPoint(1024, 0));
    // The second window keeps clear of the first: no room beside or below.
    EXPECT_EQ(PlaceBeside(main, camera, {QRect(*first, camera)}, wide), std::nullopt);
    // Main window on the right of the screen: the left side.
    EXPECT_EQ(PlaceBeside(QRect(896, 100, 1024, 768), camera, {}, wide), QPoint(246, 100));
    // No room around a main window that fills the screen.
    EXPECT_EQ(PlaceBeside(main, QSize(330, 280), {}, main), std::nullopt);
}

// Camera windows opened together on screens where the main window leaves room beside it or none:
// never over each other, over the main window only below its title and menus and clear of its
// transport row, smaller only where they do not fit, and at their pictures' shape.
TEST(WindowPlacement, CameraWindowsOpenedTogetherKeepClearOfEachOtherAndOfTheTransport)
{
    const QSize margins(10, 40);
    // The main window's picture and its seek bar and transport buttons, from its top-left corner:
    // below the picture, or right of it in the tall pictures' layout.
    const auto owner = [](QPoint at) {
        return COwnerWindow{QRect(at, kMain), QRect(at + QPoint(14, 71), QSize(641, 480)),
                            QRect(at + QPoint(7, 557), at + QPoint(659, 638))};
    };
    const COwnerWindow tallLayout{QRect(QPoint(0, 0), kMain), QRect(45, 70, 485, 690),
                                  QRect(QPoint(535, 270), QPoint(1014, 346))};
    const QRect small(0, 0, 1024, 768);
    const QRect large(0, 0, 1280, 1024);
    const QRect wide(0, 0, 1920, 1080);
    const CCameraWindowRequest test{{320, 240}, {320, 240}, {}};
    const CCameraWindowRequest hd{{1280, 720}, {1280, 720}, {}};
    // A 1920 x 1080 picture as tall as a 768-line screen allows, its width cut to the screen's.
    const CCameraWindowRequest screenHigh{{1024, 728}, {1294, 728}, {}};
    // A turned 1280 x 720 picture of the tall layout, as tall as a 768-line screen allows.
    const CCameraWindowRequest turned{{409, 728}, {720, 1280}, {}};
    const auto at = [](CCameraWindowRequest r, QPoint p) {
        r.at = p;
        return r;
    };
    struct Expected {
        std::optional<QPoint> topLeft; // where known exactly
        bool over;
        bool ownSize;
    };
    const Expected overSmaller{{}, true, false};
    const struct {
        const char* name;
        QRect area;
        COwnerWindow main;
        std::vector<CCameraWindowRequest> windows;
        std::vector<Expected> expected;
    } cases[] = {
        {"1024x768, one HD window", small, owner({0, 0}), {hd}, {{QPoint(0, 71), true, false}}},
        {"1024x768, two HD windows side by side", small, owner({0, 0}), {hd, hd},
         {{QPoint(0, 71), true, false}, {QPoint(511, 71), true, false}}},
        {"1024x768, two screen-high windows", small, owner({0, 0}), {screenHigh, screenHigh}, {overSmaller, overSmaller}},
        {"1024x768, two small windows over the picture", small, owner({0, 0}), {test, test},
         {{QPoint(4, 71), true, true}, {QPoint(334, 71), true, true}}},
        {"1024x768, the larger window made smaller", small, owner({0, 0}), {test, hd},
         {{QPoint(0, 71), true, true}, {QPoint(330, 71), true, false}}},
        {"1024x768, saved places on the screen", small, owner({0, 0}), {at(test, {20, 80}), at(test, {400, 80})},
         {{QPoint(20, 80), false, true}, {QPoint(400, 80), false, true}}},
        {"1024x768, saved places over each other", small, owner({0, 0}), {at(test, {20, 80}), at(test, {100, 100})},
         {{QPoint(20, 80), false, true}, {{}, true, true}}},
        {"1024x768, one saved place", small, owner({0, 0}), {at(test, {20, 80}), hd},
         {{QPoint(20, 80), false, true}, overSmaller}},
        {"1024x768, tall layout: left of the transport", small, tallLayout, {turned, turned}, {overSmaller, overSmaller}},
        {"1280x1024, main window at the corner, two HD windows", large, owner({0, 0}), {hd, hd},
         {overSmaller, overSmaller}},
        {"1280x1024, main window centred, two HD windows", large, owner({128, 128}), {hd, hd},
         {{QPoint(0, 199), true, false}, {QPoint(639, 199), true, false}}},
        {"1280x1024, main window at the corner, two small windows", large, owner({0, 0}), {test, test},
         {{{}, true, true}, {{}, true, true}}},
        {"1280x1024, saved places", large, owner({128, 128}), {at(test, {20, 80}), at(test, {900, 700})},
         {{QPoint(20, 80), false, true}, {QPoint(900, 700), false, true}}},
        {"1280x1024, room beside for one", large, owner({0, 0}), {{{200, 150}, {200, 150}, {}}, hd},
         {{QPoint(1024, 0), false, true}, overSmaller}},
        {"1920x1080, room beside for both", wide, owner({0, 0}), {test, test},
         {{QPoint(1024, 0), false, true}, {QPoint(1024, 488), false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const COwnerWindow& main = c.main;
        const std::vector<CCameraWindowPlace> places = PlaceCameraWindows(c.windows, margins, main, c.area);
        ASSERT_EQ(places.size(), c.windows.size());
        for (size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            const QRect frame = places[i].frame;
            const QSize client = frame.size() - margins;
            const QSize shape = c.windows[i].shape;
            if (c.expected[i].topLeft) {
                EXPECT_EQ(frame.topLeft(), *c.expected[i].topLeft);
            }
            EXPECT_EQ(places[i].over, c.expected[i].over);
            EXPECT_TRUE(c.area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                << frame.height();
            EXPECT_EQ(client == c.windows[i].client, c.expected[i].ownSize) << client.width() << "x" << client.height();
            // The picture's shape, to the pixel.
            EXPECT_LT(std::abs(client.width() * shape.height() - client.height() * shape.width()),
                      std::max(shape.width(), shape.height()));
            if (places[i].over) {
                EXPECT_GE(frame.top(), main.picture.top());
                EXPECT_FALSE(frame.intersects(main.transport));
                EXPECT_LE(client.width(), c.windows[i].client.width());
            }
            for (size_t k = 0; k < i; ++k)
                EXPECT_FALSE(frame.intersects(places[k].frame)) << k;
        }
    }
}

TEST(WindowPlacement, KeepInsideMovesAsLittleAsNeeded)
{
    const QRect area(0, 27, 1280, 997);
    EXPECT_EQ(KeepInside(QRect(100, 100, 300, 200), area), QPoint(100, 100));
    EXPECT_EQ(KeepInside(QRect(1200, 900, 300, 200), area), QPoint(980, 824));
    EXPECT_EQ(KeepInside(QRect(-50, 0, 300, 200), area), QPoint(0, 27));
}

} // namespace
