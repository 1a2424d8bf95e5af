// The arithmetic of what the paint writes over and around the pictures: the frame counter and its
// place, the seek knob, and which texts go to which telemetry statics.

#include "playback/graph_series.h"
#include "playback/playback_data_set.h"
#include "render/view_transform.h"
#include "videoarea/telemetry_panel.h"
#include "videoarea/video_area.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QCoreApplication>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

TEST(VideoAreaOverlay, FrameCounterTextAndPlace)
{
    struct Case {
        uint32_t frame, count;
        uint16_t scale;
        uint8_t fps, audio;
        const char* text;
    };
    const Case cases[] = {
        {11, 300, 1, 30, 0, "12/300"},  // without sound: the frame over the count
        {5, 121, 60, 30, 1, "3/61"},    // time-lapse with sound: two frames a step, one step left over
        {5, 120, 60, 30, 1, "3/60"},
        {7, 50, 1, 15, 1, "8/50"},
        // No rate, or a rate above the scale, must not divide by zero: the rate counts as at
        // least 1, the step as at least one frame.
        {9, 100, 3600, 0, 1, "1/1"},
        {9, 100, 60, 120, 1, "10/101"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVideoArea::FrameCounterText(c.frame, c.count, c.scale, c.fps, c.audio), QString::fromLatin1(c.text))
            << c.text;

    // "12/300" is 6 characters, 7 with its null: the text's rectangle.
    EXPECT_EQ(CVideoArea::FrameCounterRect(7, 455), QRect(555, 455, 147, 21));
    EXPECT_EQ(CVideoArea::TileNumberRect(2, 160, 120), QRect(308, 224, 22, 15));
    EXPECT_EQ(CVideoArea::HistoryCounterRect(5), QRect(270, 220, 75, 15));

    // The counter moves up when the inset sits in a lower corner and the side pane is not in use.
    struct Place {
        uint8_t mode, corner, side;
        int y;
    };
    const Place places[] = {{VM_PIP, 2, 0, 10},  {VM_PIP, 3, 1, 10},      {VM_PIP, 0, 0, 455},
                            {VM_PIP, 1, 0, 455}, {VM_BOTH_2D, 3, 2, 455}, {VM_BOTH_2D, 2, 0, 10},
                            {VM_MULTI, 2, 0, 455}, {VM_SINGLE, 3, 0, 455}};
    for (const Place& p : places)
        EXPECT_EQ(CVideoArea::FrameCounterY(p.mode, p.corner, p.side), p.y) << int(p.mode) << " " << int(p.corner);
}

// A decoded BGR24 picture copied into an RGB32 pane gives the pixels the painter's own drawImage
// gives, wherever the picture or the part lies partly outside the other; a painter that does not
// paint plainly is left to the painter.
TEST(VideoAreaOverlay, PictureRowsCopyAsThePainterDraws)
{
    QImage picture(40, 30, QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
    QImage base(64, 48, QImage::Format_RGB32);
    base.fill(QColor(10, 200, 30));
    struct Case {
        QPoint at;
        QRect part;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0, 40, 30}},     {{10, 5}, {0, 0, 40, 30}},     {{30, 25}, {0, 0, 40, 30}},
        {{-8, -6}, {0, 0, 40, 30}},   {{3, 4}, {-5, -2, 20, 20}},    {{20, 10}, {10, 10, 40, 40}},
        {{0, 0}, {50, 0, 10, 10}},    {{70, 0}, {0, 0, 40, 30}},     {{2, 3}, {1, 1, 37, 25}},
    };
    for (const Case& c : cases) {
        QImage expected = base.copy();
        {
            QPainter p(&expected);
            p.drawImage(c.at, picture, c.part);
        }
        QImage copied = base.copy();
        {
            QPainter p(&copied);
            EXPECT_TRUE(CVideoArea::CopyPictureRows(p, picture, c.at, c.part));
        }
        EXPECT_EQ(copied, expected) << c.at.x() << "," << c.at.y() << " part " << c.part.x() << "," << c.part.y();
    }
    QImage untouched = base.copy();
    QPainter moved(&untouched);
    moved.translate(1, 1);
    EXPECT_FALSE(CVideoArea::CopyPictureRows(moved, picture, {0, 0}, picture.rect()));
    moved.end();
    EXPECT_EQ(untouched, base);
}

// The same copy into a widget's window: a child widget placed inside its window and painted over
// a region gives, inside that region, what the painter's drawImage gives (with a counter written
// over it, the same in an RGB32 and a premultiplied window), and leaves the rest of the window as
// it was; a painter that does not paint plainly is left to the painter.
TEST(VideoAreaOverlay, PictureRowsCopyIntoTheWindowAsThePainterDraws)
{
    QImage picture(41, 30, QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
    struct Pane : QWidget {
        const QImage* picture = nullptr;
        bool direct = false;
        bool opacity = false;
        bool copied = false;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            if (opacity)
                p.setOpacity(0.5);
            copied = direct && CVideoArea::CopyPictureRowsToWindow(p, *picture, {-3, 2}, {0, 0, 41, 30});
            if (!direct)
                p.drawImage(QPoint(-3, 2), *picture, QRect(0, 0, 41, 30));
            CVideoArea::DrawOutlinedText(p, QStringLiteral("7/9"), QRect(2, 8, 36, 21), 21, 4);
        }
    };
    QWidget window;
    window.resize(80, 60);
    auto* pane = new Pane;
    pane->setParent(&window);
    pane->setGeometry(14, 7, 40, 36);
    pane->picture = &picture;
    const QRegion regions[] = {QRegion(0, 0, 40, 36), QRegion(5, 4, 20, 10) + QRegion(30, 20, 9, 15)};
    QImage byFormat[2];
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const QRegion& region : regions) {
            QImage shown[2];
            for (int direct = 0; direct < 2; ++direct) {
                pane->direct = direct == 1;
                shown[direct] = QImage(80, 60, format);
                shown[direct].fill(QColor(10, 200, 30));
                pane->render(&shown[direct], QPoint(14, 7), region, QWidget::RenderFlags());
            }
            EXPECT_TRUE(pane->copied);
            EXPECT_EQ(shown[1], shown[0]) << int(format) << " " << region.boundingRect().x();
            byFormat[format == QImage::Format_RGB32 ? 0 : 1] = shown[1].convertToFormat(QImage::Format_RGB32);
        }
    }
    EXPECT_EQ(byFormat[1], byFormat[0]);
    pane->opacity = true;
    QImage untouched(80, 60, QImage::Format_RGB32);
    untouched.fill(QColor(10, 200, 30));
    pane->render(&untouched, QPoint(14, 7), QRegion(), QWidget::RenderFlags());
    EXPECT_FALSE(pane->copied);
    EXPECT_EQ(untouched.pixel(14, 10), QColor(10, 200, 30).rgb());
}

// The pane is composed again for every frame on the last frame's surface. Where the picture of
// the single or multi view does not cover all of it (shifted, smaller, scaled), the rest is black,
// not what the frame before left there; a pane the caller still holds keeps what it showed.
TEST(VideoAreaOverlay, PaneLeavesNothingOfTheFrameBefore)
{
    CPlaybackDataSet data;
    CViewTransform vt;
    CVideoArea area;
    CVideoAreaState s;
    s.dataSet = &data;
    s.viewTransform = &vt;
    s.loaded = 1;
    auto setPicture = [&](uint8_t level, QSize size) {
        const std::vector<uint8_t> bytes(size_t(size.width()) * size.height() * 3, level);
        ASSERT_TRUE(data.SetMainPicture(bytes.data(), uint32_t(bytes.size()), size.width(), size.height()));
    };
    const VtRect whole{0, 0, 640, 480};
    const VtBox pane{0, 0, 640, 480};
    struct Case {
        uint8_t mode;
        QSize picture;
        VtRect src;
        VtBox dst;
        QPoint uncovered, covered;
    };
    const Case cases[] = {
        {VM_SINGLE, {640, 480}, whole, {10, 0, 640, 480}, {2, 2}, {20, 20}},
        {VM_SINGLE, {640, 480}, {0, 0, 320, 240}, {0, 0, 320, 240}, {400, 300}, {10, 10}},
        {VM_SINGLE, {640, 480}, whole, {0, 0, 320, 240}, {400, 300}, {10, 10}},
        {VM_SINGLE, {320, 240}, {0, 0, 320, 240}, {0, 0, 320, 240}, {400, 300}, {10, 10}},
        {VM_MULTI, {320, 240}, whole, pane, {400, 300}, {10, 130}},
    };
    for (const Case& c : cases) {
        s.viewMode = c.mode;
        vt.m_src = whole;
        vt.m_dst = pane;
        setPicture(0xFF, {640, 480});
        area.Paint(s);
        ASSERT_EQ(area.PaneImage().pixel(2, 2), qRgb(255, 255, 255));
        setPicture(0xFF, c.picture);
        vt.m_src = c.src;
        vt.m_dst = c.dst;
        area.Paint(s);
        const auto where = [&] { return std::to_string(c.mode) + " " + std::to_string(c.picture.width()) + " dst " +
                                        std::to_string(c.dst.x) + "," + std::to_string(c.dst.width); };
        EXPECT_EQ(area.PaneImage().pixel(c.uncovered), qRgb(0, 0, 0)) << where();
        EXPECT_EQ(area.PaneImage().pixel(c.covered), qRgb(255, 255, 255)) << where();
    }
    s.viewMode = VM_SINGLE;
    vt.m_src = whole;
    vt.m_dst = pane;
    setPicture(0xFF, {640, 480});
    area.Paint(s);
    const QImage held = area.PaneImage();
    setPicture(0x40, {640, 480});
    area.Paint(s);
    EXPECT_EQ(area.PaneImage().pixel(2, 2), qRgb(0x40, 0x40, 0x40));
    EXPECT_EQ(held.pixel(2, 2), qRgb(255, 255, 255));
}

// The outlined texts over the pictures look as the path of the whole text, outlined and filled,
// would paint them, at each of their sizes and places: the same pixels but for rounding, and where
// two characters' outlined pictures overlap, by a few levels only.
TEST(VideoAreaOverlay, OutlinedTextsPaintAsTheirPath)
{
    QImage base(200, 60, QImage::Format_RGB32);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.setPixel(x, y, qRgb(x, 255 - 4 * y, (x * y) % 256));
    struct Case {
        const char* text;
        QRect layout;
        int em, pen;
    };
    const Case cases[] = {
        {"12/300", {5, 10, 147, 21}, 21, 4},       {"7/7", {63, 30, 84, 21}, 21, 4},
        {"14890/102345", {-20, 2, 273, 21}, 21, 4}, {"3/61", {10, 20, 75, 15}, 15, 3},
        {"-2", {150, 40, 33, 15}, 11, 4},          {"16", {31, 0, 33, 15}, 11, 4},
        {"日本", {40, 20, 63, 21}, 21, 4}, // characters the font may lack
        // Narrow characters, where the pictures of three meet.
        {"1/1.1", {41, 20, 63, 21}, 11, 4},        {"i1l.1", {40, 20, 63, 21}, 15, 6},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(c.em);
        const QFontMetricsF metrics(font);
        const QPointF origin(c.layout.left(), c.layout.top() + metrics.ascent());
        // The outlines come from the face the texts are drawn with, a file loaded for them alone:
        // the face Qt shares with the texts earlier tests drew can move its outlines by a 64th of
        // a pixel. That face is of the family and style the font resolves to, which Qt names
        // "Family [Foundry]" when more than one foundry makes it. A family can be installed as
        // more than one file (as Type 1 and as OpenType) and Qt may draw the font from another of
        // them, so the glyphs and their places are the face's own: each glyph at the sum of the
        // advances before it, without kerning, as the texts are laid. Where the face lacks a
        // character, the font draws the text with its fallback, as the texts do.
        // The size is the one asked for, not the face's own: a face loaded at another size would
        // otherwise give both the drawn and the expected texts its glyphs.
        QRawFont face = CVideoArea::OutlinedTextFace(font);
        face.setPixelSize(c.em);
        const QFontInfo resolved(font);
        const QString family = resolved.family().remove(QRegularExpression(QStringLiteral(R"( \[[^\]]*\]$)")));
        EXPECT_EQ(face.familyName().toStdString(), family.toStdString()) << c.text;
        EXPECT_EQ(face.styleName().toStdString(), resolved.styleName().toStdString()) << c.text;
        const QList<quint32> glyphs = face.glyphIndexesForString(text);
        const bool faceHasAll = glyphs.size() == text.size() && !glyphs.contains(0);
        std::vector<qreal> places{0};
        for (const QPointF& advance : face.advancesForGlyphIndexes(glyphs, QRawFont::SeparateAdvances))
            places.push_back(places.back() + advance.x());
        // The text's path from `from` on, outlined and filled over `image`.
        const auto paintPath = [&](QImage& image, qsizetype from, qsizetype length) {
            QPainter p(&image);
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            if (faceHasAll) {
                // Placed in 64ths of a pixel, as the font places glyphs.
                for (qsizetype i = from; i < from + length; ++i) {
                    const qreal x = std::round((origin.x() + places[size_t(i)]) * 64) / 64;
                    path.addPath(face.pathForGlyph(glyphs[i]).translated(x, origin.y()));
                }
            } else {
                path.addText(origin + QPointF(metrics.horizontalAdvance(text.left(from)), 0), font,
                             text.mid(from, length));
            }
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setClipRect(c.layout.adjusted(-c.pen, -c.pen, c.pen, c.pen));
            p.strokePath(path, QPen(Qt::black, c.pen));
            p.fillPath(path, QColor(0xC0, 0xC0, 0xC0));
        };
        QImage expected = base.copy();
        paintPath(expected, 0, text.size());
        QImage drawn = base.copy();
        {
            QPainter p(&drawn);
            CVideoArea::DrawOutlinedText(p, text, c.layout, c.em, c.pen);
        }
        // How many characters' own outlined pictures reach each pixel.
        std::vector<int> reach(size_t(base.width()) * base.height(), 0);
        for (qsizetype i = 0; i < text.size(); ++i) {
            QImage alone(base.size(), QImage::Format_ARGB32_Premultiplied);
            alone.fill(Qt::transparent);
            paintPath(alone, i, 1);
            for (int y = 0; y < base.height(); ++y)
                for (int x = 0; x < base.width(); ++x)
                    reach[size_t(y) * base.width() + x] += qAlpha(alone.pixel(x, y)) != 0 ? 1 : 0;
        }
        int changed = 0, overlaps = 0, mostOutside = 0, mostInside = 0;
        for (int y = 0; y < base.height(); ++y)
            for (int x = 0; x < base.width(); ++x) {
                const QRgb e = expected.pixel(x, y), d = drawn.pixel(x, y);
                changed += e != base.pixel(x, y) ? 1 : 0;
                const int diff = std::max({std::abs(qRed(e) - qRed(d)), std::abs(qGreen(e) - qGreen(d)),
                                           std::abs(qBlue(e) - qBlue(d))});
                const bool overlap = reach[size_t(y) * base.width() + x] > 1;
                overlaps += overlap ? 1 : 0;
                int& most = overlap ? mostInside : mostOutside;
                most = std::max(most, diff);
            }
        EXPECT_GT(changed, 20) << c.text;
        EXPECT_LE(mostOutside, 2) << c.text;
        EXPECT_LE(mostInside, 4) << c.text << ", " << overlaps << " pixels where pictures overlap";
    }
}

TEST(VideoAreaOverlay, SeekKnobAlongTheBar)
{
    EXPECT_EQ(CTelemetryPanel::SeekKnobX(650, 1001, 500), 320);
    EXPECT_EQ(CTelemetryPanel::SeekKnobX(650, 1, 0), 0);
    EXPECT_EQ(CTelemetryPanel::SeekKnobX(650, 0, 0), 0);
    EXPECT_EQ(CTelemetryPanel::SeekKnobX(650, 1001, 1000), 640);
    // A long recording does not wrap the product.
    EXPECT_EQ(CTelemetryPanel::SeekKnobX(650, 10000001, 10000000), 640);
}

class TelemetryTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        m_state.dataSet = &m_data;
        m_state.graph = &m_graph;
        m_state.loaded = 1;
        m_data.FormatAcceleration(1234, -5, 980);
        m_data.FormatAngularRate(55);
        m_data.m_gpsValid = 1;
        m_data.FormatPosition(35.6812345, 42, RF_BLOCK_NORMAL, 139.7671248, 90.0);
        struct tm t = {};
        t.tm_year = 124;
        t.tm_mon = 4;
        t.tm_mday = 6;
        t.tm_hour = 9;
        t.tm_min = 1;
        t.tm_sec = 2;
        t.tm_isdst = -1;
        m_data.m_frameTime = mktime(&t);
    }

    CPlaybackDataSet m_data;
    CGraphSeries m_graph;
    CVideoAreaState m_state;
};

TEST_F(TelemetryTexts, LoadedFrameTextsAndTheirStatics)
{
    CTelemetryTexts t = CTelemetryPanel::ComputeTexts(m_state, QString());
    EXPECT_EQ(t.timeStamp, QString::fromUtf8("2024.05.06[月] 09:01:02"));
    EXPECT_EQ(t.speed, QStringLiteral("42"));
    EXPECT_EQ(t.accel[0], QStringLiteral(" 1.23"));
    EXPECT_EQ(t.accel[1], QStringLiteral("-0.00"));
    EXPECT_EQ(t.latitude, QString::fromUtf8(" 35°40'52.44\"N"));
    EXPECT_FALSE(t.historyLines);

    // Acceleration and lamps by the external-input type and the angular-rate bit.
    struct Route {
        uint32_t flags;
        int x, y, z, rate, lamp;
    };
    const Route routes[] = {
        {0x00, 2020, 2021, 2022, 0, 0},       {0x02, 2023, 2025, 2024, 2026, 0},
        {0x08, 2030, 2031, 2032, 0, 2002},    {0x12, 2034, 2032, 2030, 2031, 2003},
        {0x18, 2030, 2031, 2032, 0, 2001},    {0x22, 2034, 2032, 2030, 2031, 2004},
        {0x28, 2020, 2021, 2022, 0, 0},       {0x3A, 2023, 2025, 2024, 2026, 0},
    };
    for (const Route& r : routes) {
        m_state.deviceFlags = r.flags;
        t = CTelemetryPanel::ComputeTexts(m_state, QString());
        EXPECT_EQ(t.accelControl[0], r.x) << r.flags;
        EXPECT_EQ(t.accelControl[1], r.y) << r.flags;
        EXPECT_EQ(t.accelControl[2], r.z) << r.flags;
        EXPECT_EQ(t.rateControl, r.rate) << r.flags;
        EXPECT_EQ(t.lampControl, r.lamp) << r.flags;
    }

    // Speed from the vehicle pulses; a device whose rate is not refreshed keeps the last text.
    m_state.speedFromPulse = 1;
    m_state.deviceFlags = 0xC02;
    t = CTelemetryPanel::ComputeTexts(m_state, QStringLiteral("7.7"));
    EXPECT_EQ(t.speed, QString::fromStdString(m_data.GetPulseSpeedText()));
    EXPECT_EQ(t.angularRate, QStringLiteral("7.7"));
    m_state.deviceFlags = 0x802;
    EXPECT_EQ(CTelemetryPanel::ComputeTexts(m_state, QStringLiteral("7.7")).angularRate, QStringLiteral(" 5.5"));

    // A frame without a time.
    m_data.m_frameTime = 0;
    EXPECT_EQ(CTelemetryPanel::ComputeTexts(m_state, QString()).timeStamp, QString::fromUtf8("----.--.-- [―] --:--:--"));
}

TEST_F(TelemetryTexts, PlaceholdersWithoutARecordingAndTheHistoryLines)
{
    m_state.loaded = 0;
    m_state.viewMode = VM_HISTORY;
    m_state.knots = 1;
    const CTelemetryTexts t = CTelemetryPanel::ComputeTexts(m_state, QString());
    EXPECT_EQ(t.timeStamp, QString::fromUtf8("----.--.-- [―] --:--:--"));
    EXPECT_EQ(t.speed, QStringLiteral("--"));
    for (const QString& a : t.accel)
        EXPECT_EQ(a, QStringLiteral("-.--"));
    EXPECT_EQ(t.angularRate, QStringLiteral("---.-"));
    EXPECT_EQ(t.latitude, QString::fromUtf8(" --°--'--.--\" "));
    EXPECT_EQ(t.longitude, QString::fromUtf8("---°--'--.--\" "));
    for (const QString& g : t.graphTimes)
        EXPECT_TRUE(g.isEmpty());
    // The history lines are written whether a recording is loaded or not.
    ASSERT_TRUE(t.historyLines);
    EXPECT_TRUE(t.history[0].startsWith(QString::fromUtf8("本体時刻　　　:　")));
    EXPECT_TRUE(t.history[1].startsWith(QString::fromUtf8("ＧＰＳ時刻　　:　")));
    EXPECT_EQ(t.history[2], QString::fromUtf8("緯度　　　　　:　 35°40'52.44\"N"));
    EXPECT_EQ(t.history[4], QString::fromUtf8("速度　　　　　:　42 knot[東]"));
}

// The lamp panel is see-through, so each of its repaints draws what lies beneath it too: it
// repaints when a lamp changes (showing the new lamps), not for every frame that leaves them be.
TEST_F(TelemetryTexts, LampPanelRepaintsWhenALampChanges)
{
    CTelemetryPanel panel;
    struct LampWidget : QWidget {
        const CTelemetryPanel* panel = nullptr;
        int paints = 0;
        uint16_t shownStatus = 0xFFFF;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            panel->PaintControl(2002, p);
            shownStatus = panel->LampStatus();
            ++paints;
        }
    };
    QWidget window;
    window.resize(200, 60);
    LampWidget lamps;
    lamps.setParent(&window);
    lamps.panel = &panel;
    lamps.setGeometry(0, 0, 163, 38);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    m_state.deviceFlags = 0x08; // the brake and turn lamps
    m_state.control = [&](int id) -> QWidget* { return id == 2002 ? &lamps : nullptr; };

    for (const uint16_t status : {uint16_t(0), uint16_t(0x0E), uint16_t(0x02)}) {
        m_data.m_inputStatus = status;
        const int before = lamps.paints;
        panel.Refresh(m_state);
        ASSERT_TRUE(QTest::qWaitFor([&] { return lamps.paints > before; }, 120000)) << status;
        EXPECT_EQ(lamps.shownStatus, status);
        // The next frames with the same lamps leave the panel as it is.
        const int painted = lamps.paints;
        panel.Refresh(m_state);
        panel.Refresh(m_state);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(lamps.paints, painted) << status;
    }
}

} // namespace
