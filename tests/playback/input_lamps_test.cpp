// The input lamps: which lamp is lit for a status word, where each lamp lands, see-through keys.

#include "playback/input_lamps.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr QRgb kPanel = 0x123456; // the panel's own background, left where no picture lies

QRgb Px(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

// The colour at the centre of one of our lamp pictures.
QRgb Centre(int resourceId)
{
    const QImage p = MakeLampPicture(resourceId);
    return p.pixel(p.width() / 2, p.height() / 2) & 0xFFFFFFu;
}

struct Lamp {
    const char* name;
    int x, y, w, h; // where the picture lies in the panel
    int lit, unlit; // pictures
    int bit;
};

// The lamps of each panel, with their pictures, by the panel's control id.
std::vector<Lamp> LampsOf(int control)
{
    switch (control) {
    case 2002:
        return {{"brake left", 8, 10, 69, 24, 40671, 40672, 0x2},
                {"brake right", 83, 10, 69, 24, 40671, 40672, 0x2},
                {"left turn", 12, 14, 17, 16, 40675, 40676, 0x8},
                {"right turn", 130, 14, 17, 16, 40675, 40676, 0x4}};
    case 2003:
        return {{"input 1", 30, 12, 14, 14, 40673, 40674, 0x10},
                {"input 2", 60, 12, 14, 14, 40673, 40674, 0x20},
                {"input 3", 90, 12, 14, 14, 40673, 40674, 0x40},
                {"input 4", 120, 12, 14, 14, 40673, 40674, 0x80}};
    case 2001:
        return {{"brake", 5, 10, 69, 24, 40671, 40672, 0x2},
                {"left turn", 9, 14, 17, 16, 40675, 40676, 0x8},
                {"right turn", 53, 14, 17, 16, 40675, 40676, 0x4},
                {"input 1", 80, 15, 14, 14, 40673, 40674, 0x10},
                {"input 2", 100, 15, 14, 14, 40673, 40674, 0x20},
                {"input 3", 120, 15, 14, 14, 40673, 40674, 0x40},
                {"input 4", 140, 15, 14, 14, 40673, 40674, 0x80}};
    case 2004:
        return {{"brake", 66, 18, 34, 18, 40677, 40678, 0x2},
                {"left turn", 5, 18, 18, 18, 40679, 40680, 0x8},
                {"right turn", 28, 18, 18, 18, 40679, 40680, 0x4},
                {"reverse", 123, 18, 34, 18, 40681, 40682, 0x100}};
    default:
        return {};
    }
}

QImage Draw(const InputLampPanels& panels, uint32_t deviceFlags, int status, int* drawn)
{
    QImage image(170, 42, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(kPanel));
    QPainter p(&image);
    *drawn = panels.Draw(p, deviceFlags, status);
    return image;
}

} // namespace

TEST(InputLamps, PicturesHaveTheirSizesAndDistinctStates)
{
    struct Size {
        int id, w, h;
    } sizes[] = {{40671, 69, 24}, {40672, 69, 24}, {40673, 14, 14}, {40674, 14, 14}, {40675, 17, 16},
                 {40676, 17, 16}, {40677, 34, 18}, {40678, 34, 18}, {40679, 18, 18}, {40680, 18, 18},
                 {40681, 34, 18}, {40682, 34, 18}};
    for (const Size& s : sizes)
        EXPECT_EQ(MakeLampPicture(s.id).size(), QSize(s.w, s.h)) << s.id;
    for (int lit : {40671, 40673, 40675, 40677, 40679, 40681})
        EXPECT_NE(Centre(lit), Centre(lit + 1)) << lit;
    EXPECT_TRUE(MakeLampPicture(40670).isNull());
    EXPECT_TRUE(MakeLampPicture(40683).isNull());
    // The older pictures have a white background, the newer ones a transparent one.
    EXPECT_EQ(MakeLampPicture(40675).pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(qAlpha(MakeLampPicture(40679).pixel(0, 0)), 0);
}

TEST(InputLamps, EachLampShowsItsBit)
{
    InputLampPanels panels;
    panels.LoadPictures();
    struct Case {
        uint32_t deviceFlags;
        int control;
        int status;
    } cases[] = {
        {8, 2002, 0x000E},  {8, 2002, 0x0004},  {8, 2002, 0},
        {16, 2003, 0x0050}, {16, 2003, 0x00A0}, {0x1010, 2003, 0xFFFF},
        {24, 2001, 0x0100}, {24, 2001, 0x00FE}, {24, 2001, 0x0042},
        {32, 2004, 0x0102}, {32, 2004, 0x000C}, {0x2023, 2004, 0x0100},
    };
    for (const Case& c : cases) {
        int drawn = -1;
        const QImage image = Draw(panels, c.deviceFlags, c.status, &drawn);
        ASSERT_EQ(drawn, c.control);
        for (const Lamp& lamp : LampsOf(c.control)) {
            const bool on = (c.status & lamp.bit) != 0;
            const QRgb expected = Centre(on ? lamp.lit : lamp.unlit);
            EXPECT_EQ(Px(image, lamp.x + lamp.w / 2, lamp.y + lamp.h / 2), expected)
                << c.control << " status " << c.status << " " << lamp.name;
        }
        // Nothing is painted where no picture lies.
        EXPECT_EQ(Px(image, 0, 0), kPanel);
        EXPECT_EQ(Px(image, 169, 41), kPanel);
    }
}

TEST(InputLamps, KeyedLampsLetTheBrakeShowThroughAndAlphaLiesOnBlack)
{
    InputLampPanels panels;
    panels.LoadPictures();
    int drawn = 0;
    // The turn picture's white corner at (12, 14) shows the lit brake picture under it.
    QImage image = Draw(panels, 8, 0x2, &drawn);
    const QImage brake = MakeLampPicture(40671);
    EXPECT_EQ(Px(image, 12, 14 + 8), brake.pixel(4, 12) & 0xFFFFFFu);
    // Inputs on the panel's own background: see-through around the disc.
    image = Draw(panels, 16, 0xF0, &drawn);
    EXPECT_EQ(Px(image, 30, 12), kPanel);
    // The newer pictures are copied whole, their transparent corners as black.
    image = Draw(panels, 32, 0, &drawn);
    EXPECT_EQ(Px(image, 66, 18), 0x000000u);
}

TEST(InputLamps, DevicesWithoutALampPanelDrawNothing)
{
    InputLampPanels panels;
    panels.LoadPictures();
    for (uint32_t flags : {0u, 40u, 48u, 56u, 7u}) {
        int drawn = -1;
        const QImage image = Draw(panels, flags, 0xFFFF, &drawn);
        EXPECT_EQ(drawn, 0) << flags;
        EXPECT_EQ(InputLampPanels::VisibleControl(flags), 0);
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += Px(image, x, y) != kPanel;
        EXPECT_EQ(painted, 0) << flags;
    }
    // A panel without pictures paints nothing and does not fail.
    CExtVGinCtrl bare;
    QImage image(170, 42, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(kPanel));
    QPainter p(&image);
    EXPECT_EQ(bare.DrawStatus(p, 0xFF), 1);
    p.end();
    EXPECT_EQ(Px(image, 37, 19), kPanel);
}
