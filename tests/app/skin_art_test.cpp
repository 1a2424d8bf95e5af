// The window's panel art: every image has the size its place in the window needs, carries a
// drawing, and the variants that stand for different devices can be told apart. The images, and
// each layout put together from them, are written to build-test/screens/skin for a look by eye.

#include "app/control_layouts.h"
#include "app/skin_art.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

namespace {

struct Expected {
    int id;
    int w;
    int h;
};

const Expected kPanels[] = {
    {40000, 1024, 768}, {40001, 1024, 768}, {40002, 16, 16},   {40010, 640, 480},  {40011, 320, 240},
    {40012, 160, 120},  {40013, 1000, 480}, {40014, 640, 270}, {40015, 485, 690},  {40016, 243, 345},
    {40020, 173, 185},  {40021, 173, 185},  {40022, 173, 185}, {40023, 173, 185},  {40024, 173, 185},
    {40025, 173, 185},  {40026, 173, 185},  {40027, 173, 185}, {40028, 173, 185},  {40029, 139, 121},
    {40032, 173, 185},  {40034, 173, 185},  {40035, 139, 121}, {40036, 173, 185},  {40037, 173, 185},
    {40040, 351, 330},  {40041, 351, 330},  {40042, 351, 330}, {40043, 351, 330},  {40044, 351, 330},
    {40045, 351, 330},  {40048, 196, 185},  {40049, 303, 290}, {40050, 196, 185},  {40051, 351, 330},
    {40670, 59, 14},
};

QString ScreenDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screens/skin");
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

int DistinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Pure white is the see-through colour of colour-keyed copies; a white pixel would be a hole.
int WhitePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
    return n;
}

// The window put together: background, panels at their controls, outlines of every other
// control of the layout. Lamp devices hide the three-row acceleration texts.
QImage Composite(ControlLayout layout, int background, int speed, int device, int pane, bool lamps = false)
{
    QImage window = SkinArtImage(background).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&window);
    size_t count = 0;
    const ControlPlace* table = ControlLayoutTable(layout, &count);
    for (size_t i = 0; i < count; ++i) {
        const ControlPlace& c = table[i];
        if (c.id == 2000)
            p.drawImage(c.x, c.y, SkinArtImage(speed));
        else if (c.id == 1062)
            p.drawImage(c.x, c.y, SkinArtImage(device));
        else if (c.id == 1010)
            p.drawImage(c.x, c.y, SkinArtImage(pane));
        else if (c.id == 1040)
            p.drawImage(c.x, c.y, SkinArtImage(layout == ControlLayout::ListTall ? 40007 : 40004));
    }
    for (size_t i = 0; i < count; ++i) {
        const ControlPlace& c = table[i];
        if (c.id == 2000 || c.id == 1062 || c.id == 1010 || c.id == 1011 || c.id == 1040 || c.id == 1061
            || c.id == 1063 || c.id == 1064 || (c.id >= 6000 && c.id < 7000)
            || (lamps && c.id >= 2020 && c.id <= 2022))
            continue;
        // Telemetry texts paint RGB(61, 61, 61) behind themselves, lists RGB(62, 62, 62).
        if (c.id >= 2010 && c.id < 2100)
            p.fillRect(c.x, c.y, c.w, c.h, QColor(61, 61, 61));
        p.setPen(QColor(255, 200, 0, 150));
        p.drawRect(c.x, c.y, c.w - 1, c.h - 1);
    }
    p.drawImage(1, 0, SkinArtImage(40002));
    p.setPen(QColor(230, 230, 230));
    p.drawText(30, 22, QStringLiteral("Lumetra Dido"));
    return window;
}

// Panels side by side, each under its id, small ones at twice their size.
QImage Sheet(std::initializer_list<int> ids, int columns, int scale)
{
    int cellW = 0, cellH = 0;
    for (int id : ids) {
        cellW = std::max(cellW, SkinArtSize(id).width() * scale + 12);
        cellH = std::max(cellH, SkinArtSize(id).height() * scale + 28);
    }
    const int rows = (static_cast<int>(ids.size()) + columns - 1) / columns;
    QImage sheet(cellW * columns, cellH * rows, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(20, 20, 20));
    QPainter p(&sheet);
    int i = 0;
    for (int id : ids) {
        const QPoint at((i % columns) * cellW + 6, (i / columns) * cellH + 22);
        p.setPen(QColor(255, 200, 0));
        p.drawText(at + QPoint(0, -6), QString::number(id));
        const QImage image = SkinArtImage(id);
        p.drawImage(QRect(at, image.size() * scale), image);
        ++i;
    }
    return sheet;
}

TEST(SkinPanelArt, EveryPanelHasItsSizeAndADrawing)
{
    const QString dir = ScreenDir();
    for (const Expected& e : kPanels) {
        SCOPED_TRACE(e.id);
        const QSize size(e.w, e.h);
        EXPECT_EQ(SkinArtSize(e.id), size);
        const QImage image = SkinArtImage(e.id);
        ASSERT_EQ(image.size(), size);
        EXPECT_EQ(SkinArtPixmap(e.id).size(), size);
        // A flat fill or a bare frame has a handful of colours; a drawing with text and shading
        // has many.
        EXPECT_GT(DistinctColours(image), e.w * e.h >= 4000 ? 16 : 6);
        EXPECT_EQ(WhitePixels(image), 0);
        image.save(dir + QStringLiteral("/%1.png").arg(e.id));
    }
    // The window shows its panels unscaled and opaque over the background, the icon excepted.
    for (const Expected& e : kPanels) {
        if (e.id != 40002) {
            EXPECT_EQ(SkinArtImage(e.id).pixelColor(e.w / 2, 0).alpha(), 255) << e.id;
        }
    }
    EXPECT_EQ(SkinArtImage(40002).pixelColor(0, 0).alpha(), 0);

    Sheet({40020, 40021, 40034, 40026, 40036, 40027, 40032, 40022, 40024, 40037, 40025, 40023, 40028,
           40029, 40035, 40670, 40002}, 6, 2)
        .save(dir + "/sheet-speed.png");
    Sheet({40040, 40041, 40042, 40043, 40044, 40045, 40051, 40048, 40050, 40049}, 4, 1)
        .save(dir + "/sheet-devices.png");
    Sheet({40011, 40012, 40014, 40016}, 4, 1).save(dir + "/sheet-panes.png");
    Composite(ControlLayout::ListStandard, 40000, 40021, 40040, 40010).save(dir + "/window-standard.png");
    Composite(ControlLayout::ListStandard, 40000, 40024, 40043, 40010, true)
        .save(dir + "/window-standard-lamps.png");
    Composite(ControlLayout::ListWide, 40001, 40029, 40048, 40013).save(dir + "/window-wide.png");
    Composite(ControlLayout::ListTall, 40001, 40026, 40049, 40015).save(dir + "/window-tall.png");
}

// Each variant stands for a different device kind, so no two may be the same picture (a copy
// left in a table would show the wrong captions for a device). The panels of the two lamp kinds
// are alike but for the lamps, which the lamp control draws into the same well.
TEST(SkinPanelArt, VariantsOfOneSizeDiffer)
{
    const std::set<std::pair<int, int>> lampKindsOnly{{40022, 40023}, {40024, 40028}};
    std::map<std::pair<int, int>, std::vector<std::pair<int, QImage>>> bySize;
    for (const Expected& e : kPanels)
        bySize[{e.w, e.h}].emplace_back(e.id, SkinArtImage(e.id));
    for (const auto& [size, images] : bySize)
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t j = i + 1; j < images.size(); ++j)
                if (!lampKindsOnly.count({images[i].first, images[j].first})) {
                    EXPECT_NE(images[i].second, images[j].second)
                        << images[i].first << " and " << images[j].first << " are the same picture";
                }
}

// The backgrounds leave a darker band at the top for the title the window draws at (30, 10) in
// RGB(230, 230, 230), and the standard one keeps the picture well dark around the picture.
TEST(SkinPanelArt, BackgroundsKeepTitleBandAndPictureWell)
{
    for (int id : {40000, 40001}) {
        SCOPED_TRACE(id);
        const QImage bg = SkinArtImage(id);
        for (int x : {30, 200, 600, 1000})
            for (int y : {4, 15, 26})
                EXPECT_LT(qGray(bg.pixel(x, y)), 60) << x << "," << y;
        EXPECT_GT(qGray(bg.pixel(500, 45)), qGray(bg.pixel(500, 15)));
    }
    const QImage standard = SkinArtImage(40000);
    EXPECT_LT(qGray(standard.pixel(13, 300)), 35);
    EXPECT_LT(qGray(standard.pixel(656, 300)), 35);
}

} // namespace
