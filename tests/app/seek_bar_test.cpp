// Seek bar and volume slider: knob positions and marks read back by pixel, and the messages they
// post to their notification window.

#include "app/seek_bar.h"

#include "platform/messages.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Posted {
    unsigned message;
    intptr_t wParam;
    intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

// Collects what the controls post.
struct Receiver : QObject {
    std::vector<Posted> posted;
    std::vector<Posted> Take()
    {
        QCoreApplication::sendPostedEvents(this);
        std::vector<Posted> out;
        out.swap(posted);
        return out;
    }
    bool event(QEvent* e) override
    {
        const unsigned t = static_cast<unsigned>(e->type());
        if (t == UM_SEEKBAR || t == UM_SEEKBAR_PAINTED || t == UM_VOLUME) {
            auto* m = static_cast<CMessageEvent*>(e);
            posted.push_back({t, static_cast<intptr_t>(m->wParam()), m->lParam()});
            return true;
        }
        return QObject::event(e);
    }
};

constexpr QRgb kKnob = qRgb(0, 0, 255);
constexpr QRgb kFrame = qRgb(128, 128, 128);
constexpr QRgb kBack = qRgb(40, 40, 40);

// Bar art: a grey top row, the key colour below it so the fill and marks show through.
QImage BarImage(int width)
{
    QImage image(width + 3, 15, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(CPSliderCtrl::kTransparentKey));
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, 0, kFrame);
    return image;
}

QImage Solid(int w, int h, QRgb c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(c));
    return image;
}

// Leftmost column whose middle pixel has colour c; -1 when none.
int FirstColumn(const QImage& picture, QRgb c, int y = 7)
{
    for (int x = 0; x < picture.width(); ++x)
        if ((picture.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
            return x;
    return -1;
}

void Mouse(QWidget& w, QEvent::Type type, int x)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(x, 5), QPointF(x, 5), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

struct SeekBar {
    Receiver receiver;
    QImage bar = BarImage(650);
    QImage knob = Solid(15, 16, kKnob);
    CPSliderCtrl ctrl;
    SeekBar()
    {
        ctrl.SetNotifyWindow(&receiver);
        ctrl.Init(&bar, &knob);
        ctrl.SetRange(1000);
        ctrl.m_enabled = 1;
    }
};

} // namespace

TEST(SeekBar, PressDragAndReleaseMoveTheKnobAndPostTheCursor)
{
    SeekBar s;
    EXPECT_EQ(s.ctrl.m_scaledTotal, 1000 * 1024 / 650);

    Mouse(s.ctrl, QEvent::MouseButtonPress, 3);
    EXPECT_EQ(FirstColumn(s.ctrl.Picture(), kKnob), 0);
    // The knob at 0 also reports that an end was painted.
    EXPECT_EQ(s.receiver.Take(), (std::vector<Posted>{{UM_SEEKBAR, 0, 1}, {UM_SEEKBAR_PAINTED, 0, 0}}));

    Mouse(s.ctrl, QEvent::MouseMove, 100);
    EXPECT_EQ(FirstColumn(s.ctrl.Picture(), kKnob), 92);
    Mouse(s.ctrl, QEvent::MouseMove, 900); // far right: the last knob place
    EXPECT_EQ(FirstColumn(s.ctrl.Picture(), kKnob), 638);
    EXPECT_TRUE(s.receiver.Take().empty()); // a drag posts nothing

    struct Case {
        int x;
        intptr_t posted;
    } const releases[] = {{645, 650}, {5, 0}, {8, 0}, {9, 9}, {638, 638}, {639, 650}, {-20, 0}};
    for (const Case& c : releases) {
        SCOPED_TRACE(c.x);
        Mouse(s.ctrl, QEvent::MouseButtonPress, 300);
        s.receiver.Take();
        Mouse(s.ctrl, QEvent::MouseButtonRelease, c.x);
        EXPECT_EQ(s.receiver.Take(), (std::vector<Posted>{{UM_SEEKBAR, c.posted, 0}}));
        EXPECT_EQ(s.ctrl.m_dragging, 0);
    }

    // A release without a press in the bar, and any mouse on a disabled bar, post nothing.
    Mouse(s.ctrl, QEvent::MouseButtonRelease, 200);
    s.ctrl.m_enabled = 0;
    Mouse(s.ctrl, QEvent::MouseButtonPress, 200);
    Mouse(s.ctrl, QEvent::MouseButtonRelease, 200);
    EXPECT_TRUE(s.receiver.Take().empty());
    EXPECT_EQ(s.ctrl.m_dragging, 0);
}

TEST(SeekBar, PaintingDrawsFillMarksAndKnobOnlyWhenEnabled)
{
    SeekBar s;
    const int32_t frames[] = {999, 0};
    s.ctrl.SetMarks(frames, 2);
    EXPECT_EQ(s.ctrl.m_markX, (std::vector<int32_t>{645, 0}));

    s.ctrl.DrawKnob(300);
    const QImage& p = s.ctrl.Picture();
    EXPECT_EQ(p.width(), 653);
    EXPECT_EQ(p.pixel(100, 0), kFrame);          // the art covers the fill
    EXPECT_EQ(p.pixel(100, 7), qRgb(255, 0, 0)); // the fill shows through the key colour
    EXPECT_EQ(p.pixel(645, 7), qRgb(255, 255, 0));
    EXPECT_EQ(p.pixel(648, 7), qRgb(255, 255, 0));
    EXPECT_EQ(p.pixel(649, 7), qRgb(255, 0, 0));
    EXPECT_EQ(p.pixel(3, 7), qRgb(255, 255, 0));
    EXPECT_EQ(FirstColumn(p, kKnob), 300);

    s.ctrl.ClearMarks();
    EXPECT_EQ(s.ctrl.m_markCount, 0);
    EXPECT_EQ(s.ctrl.m_enabled, 0);
    s.ctrl.DrawKnob(300);
    EXPECT_EQ(FirstColumn(s.ctrl.Picture(), kKnob), -1);
    EXPECT_EQ(s.ctrl.Picture().pixel(100, 7), qRgb(0, 0, 0));
    EXPECT_EQ(s.ctrl.Picture().pixel(100, 0), kFrame);
}

// The bar's picture hides the window beneath it, which then need not paint there for every
// frame; a bar wider than its picture (or without one yet) lets the window show at its edge.
TEST(SeekBar, OpaqueOnlyWhereItsPictureCoversIt)
{
    SeekBar s;
    EXPECT_FALSE(s.ctrl.testAttribute(Qt::WA_OpaquePaintEvent));
    s.ctrl.DrawKnob(10);
    EXPECT_TRUE(s.ctrl.testAttribute(Qt::WA_OpaquePaintEvent));
    s.ctrl.show(); // a hidden widget is told of its new size when it shows
    s.ctrl.resize(s.ctrl.Picture().width() + 4, s.ctrl.height());
    EXPECT_FALSE(s.ctrl.testAttribute(Qt::WA_OpaquePaintEvent));
    s.ctrl.m_barWidth += 4;
    s.ctrl.DrawKnob(10);
    EXPECT_TRUE(s.ctrl.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(SeekBar, MarkColoursByKind)
{
    SeekBar s;
    s.ctrl.SetRange(100);
    const int32_t frames[] = {10, 20, 30, 40, 50, 60};
    const uint8_t kinds[] = {10, 11, 12, 13, 14, 3};
    const QRgb expected[] = {qRgb(10, 255, 10), qRgb(140, 10, 255), qRgb(10, 10, 255),
                             qRgb(255, 180, 10), qRgb(10, 210, 255), qRgb(255, 255, 0)};
    s.ctrl.SetMarks(frames, 6);
    EXPECT_EQ(s.ctrl.m_markX[4], 325);
    s.ctrl.SetMarkColors(kinds);
    s.ctrl.DrawKnob(0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.ctrl.Picture().pixel(s.ctrl.m_markX[i] + 1, 7), expected[i]) << i;

    // More marks than colours: the extra ones are yellow, nothing is read past the colours.
    const int32_t more[] = {10, 20, 30, 40, 50, 60, 70, 80};
    s.ctrl.SetMarks(more, 8);
    s.ctrl.DrawKnob(0);
    EXPECT_EQ(s.ctrl.Picture().pixel(s.ctrl.m_markX[0] + 1, 7), expected[0]);
    EXPECT_EQ(s.ctrl.Picture().pixel(s.ctrl.m_markX[7] + 1, 7), qRgb(255, 255, 0));
}

// Mark frames and counts come from the medium: no division by a zero count, no mark outside.
TEST(SeekBar, HostileMarkFramesAndCountsStayInsideTheBar)
{
    SeekBar s;
    s.ctrl.SetRange(0);
    const int32_t frames[] = {-5, 7, INT32_MAX, INT32_MIN};
    s.ctrl.SetMarks(frames, 4);
    EXPECT_EQ(s.ctrl.m_markX, (std::vector<int32_t>{0, 0, 0, 0}));
    s.ctrl.SetRange(1000);
    s.ctrl.SetMarks(frames, 4);
    EXPECT_EQ(s.ctrl.m_markX, (std::vector<int32_t>{0, 4, 645, 0}));
    s.ctrl.SetMarks(nullptr, 5);
    EXPECT_EQ(s.ctrl.m_markCount, 0);
    s.ctrl.SetMarkColors(nullptr);
    s.ctrl.DrawKnob(10);

    s.ctrl.SetRange(0xFFFFFFFFu);
    EXPECT_GT(s.ctrl.m_scaledTotal, 0);
    s.ctrl.m_barWidth = 0;
    s.ctrl.SetRange(10);
    EXPECT_EQ(s.ctrl.m_scaledTotal, 0);
    s.ctrl.DrawKnob(5);
}

// The owner's conversions between frames and bar pixels, at the ends and for tiny recordings.
TEST(SeekBar, FramesAndBarPixels)
{
    SeekBar s; // 1000 frames on 650 pixels
    struct Case {
        intptr_t released;
        uint32_t frames;
        uint32_t frame;
    } const seeks[] = {{650, 1000, 999}, {0, 1000, 0}, {325, 1000, 499}, {-3, 1000, 0}, {650, 0, 0}, {650, 1, 0}};
    for (const Case& c : seeks) {
        s.ctrl.SetRange(c.frames);
        EXPECT_EQ(CPSliderCtrl::FrameFromSeekValue(c.released, s.ctrl.m_scaledTotal, c.frames), c.frame)
            << c.released << " " << c.frames;
    }
    EXPECT_EQ(s.ctrl.KnobFromFrame(999, 1000), 640);
    EXPECT_EQ(s.ctrl.KnobFromFrame(0, 1000), 0);
    EXPECT_EQ(s.ctrl.KnobFromFrame(5000, 1000), 640);
    EXPECT_EQ(s.ctrl.KnobFromFrame(0, 1), 0);
    EXPECT_EQ(s.ctrl.KnobFromFrame(0, 0), 0);
}

TEST(SeekBar, EndPaintsAreReportedOncePerPaint)
{
    SeekBar s;
    for (int x : {0, 640, 639, 1, 640})
        s.ctrl.DrawKnob(x);
    EXPECT_EQ(s.receiver.Take().size(), 3u);

    // A narrower bar reaches its right end at its own width - 10.
    s.ctrl.m_barWidth = 477;
    s.ctrl.DrawKnob(467);
    s.ctrl.DrawKnob(640);
    EXPECT_EQ(s.receiver.Take(), (std::vector<Posted>{{UM_SEEKBAR_PAINTED, 0, 0}}));
}

TEST(VolumeSlider, KnobFollowsTheCursorAndEveryStepIsPosted)
{
    Receiver receiver;
    QImage back = Solid(66, 15, kBack);
    QImage knob = Solid(8, 15, kKnob);
    CVolumeSlider slider;
    slider.SetNotifyWindow(&receiver);
    slider.SetBitmaps(&back, &knob);

    Mouse(slider, QEvent::MouseButtonPress, 55);
    EXPECT_EQ(FirstColumn(slider.Picture(), kKnob), 47);
    Mouse(slider, QEvent::MouseMove, 70);
    EXPECT_EQ(FirstColumn(slider.Picture(), kKnob), 50);
    Mouse(slider, QEvent::MouseMove, -4);
    EXPECT_EQ(FirstColumn(slider.Picture(), kKnob), 0);
    Mouse(slider, QEvent::MouseButtonRelease, -4);
    EXPECT_EQ(receiver.Take(), (std::vector<Posted>{{UM_VOLUME, 55, 0}, {UM_VOLUME, 70, 0}, {UM_VOLUME, -4, 0},
                                                    {UM_VOLUME, -4, 0}}));
    EXPECT_EQ(slider.Picture().pixel(30, 7), kBack);

    // Moves without a press post nothing; a release does.
    Mouse(slider, QEvent::MouseMove, 30);
    Mouse(slider, QEvent::MouseButtonRelease, 30);
    EXPECT_EQ(receiver.Take(), (std::vector<Posted>{{UM_VOLUME, 30, 0}}));

    // The owner repaints from the kept position 55.
    slider.DrawKnob(55 - 8);
    EXPECT_EQ(FirstColumn(slider.Picture(), kKnob), 47);
}
