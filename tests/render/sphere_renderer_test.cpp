// Drawing through CSphereRenderer with a real OpenGL context (Xvfb and Mesa in the test run).
// Pictures are synthetic test cards whose colours tell where the mesh took each pixel from.

#include "render/sphere_renderer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>


#include <cmath>
#include <memory>

namespace {

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kYellow(255, 255, 0);
const QColor kMagenta(255, 0, 255), kWhite(255, 255, 255), kClear(61, 61, 61);

// A 640 x 480 fisheye card: magenta outside the circle of radius 240 around the middle; inside it
// four quadrants by azimuth with y pointing down (red 0-90, green 90-180, blue 180-270, yellow
// 270-360 degrees) and a white disc for the inner tenth of the radius.
QImage FisheyeCard()
{
    QImage card(640, 480, QImage::Format_BGR888);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const double dx = x + 0.5 - 320, dy = y + 0.5 - 240;
            const double rho = std::hypot(dx, dy);
            QColor c = kMagenta;
            if (rho < 24) {
                c = kWhite;
            } else if (rho < 240) {
                double deg = std::atan2(dy, dx) * 180 / M_PI;
                if (deg < 0)
                    deg += 360;
                c = deg < 90 ? kRed : deg < 180 ? kGreen : deg < 270 ? kBlue : kYellow;
            }
            card.setPixelColor(x, y, c);
        }
    }
    return card;
}

bool Near(const QColor& got, const QColor& want, int tol = 40)
{
    return std::abs(got.red() - want.red()) <= tol && std::abs(got.green() - want.green()) <= tol &&
           std::abs(got.blue() - want.blue()) <= tol;
}

std::string Describe(const QColor& c)
{
    return "(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
}

#define EXPECT_PIXEL(image, x, y, want)                                                                 \
    do {                                                                                                \
        const QColor got_ = (image).pixelColor((x), (y));                                               \
        EXPECT_TRUE(Near(got_, (want))) << "pixel " << (x) << "," << (y) << " is " << Describe(got_)    \
                                        << ", want " << Describe(want);                                 \
    } while (0)

class SphereRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "no OpenGL on the offscreen platform";
        m_window = MakeWindow(640, 480);
    }

    static std::unique_ptr<QWidget> MakeWindow(int w, int h)
    {
        auto window = std::make_unique<QWidget>();
        window->resize(w, h);
        return window;
    }

    // The owners' set-up order for a standard-family pane.
    void SetUpPane(CSphereRenderer& r, uint8_t mode, QWidget* window = nullptr)
    {
        ASSERT_TRUE(r.CreateDevice(window != nullptr ? window : m_window.get(), 640, 480));
        r.SetLensCircle(0.5f, 0.5f, 480.f / 640.f, 1.f);
        ASSERT_TRUE(r.BuildMesh(mode));
        r.ApplyCamera(mode);
    }

    std::unique_ptr<QWidget> m_window;
    const QImage m_card = FisheyeCard();
};

TEST_F(SphereRendererTest, DeviceLifecycle)
{
    CSphereRenderer r;
    EXPECT_FALSE(r.HasDevice());
    EXPECT_FALSE(r.Draw(PM_PLANE, m_card, 640, 480)) << "no device, nothing drawn";
    EXPECT_FALSE(r.BuildMesh(PM_PLANE));
    EXPECT_FALSE(r.CreateDevice(nullptr, 640, 480));
    // A frame size no texture can take leaves no half-made device behind.
    EXPECT_FALSE(r.CreateDevice(m_window.get(), 0, 480));
    EXPECT_FALSE(r.HasDevice());
    EXPECT_FALSE(r.CreateDevice(m_window.get(), 640, 1 << 30));
    EXPECT_FALSE(r.CreateDevice(m_window.get(), 4097, 480));
    EXPECT_FALSE(r.HasDevice());

    ASSERT_TRUE(r.CreateDevice(m_window.get(), 640, 480));
    EXPECT_TRUE(r.HasDevice());
    EXPECT_EQ(r.m_aspect, 1.333333f);
    EXPECT_EQ(r.m_halfSphereMatrix.m[1][1], -1.f);
    EXPECT_EQ(r.m_view, dx::LookAtLH({0, 0, -4}, {0, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(r.m_viewport.width, 640u);
    EXPECT_EQ(r.m_viewport.height, 480u);
    // A second CreateDevice changes nothing.
    r.m_aspect = 2.f;
    EXPECT_TRUE(r.CreateDevice(m_window.get(), 320, 240));
    EXPECT_EQ(r.m_aspect, 2.f);
    EXPECT_TRUE(r.ResetCamera());
    EXPECT_EQ(r.m_projection, dx::PerspectiveFovLH(3.1415927f / 4.f, 1.f, 1.f, 100.f));

    ASSERT_TRUE(r.Destroy());
    EXPECT_FALSE(r.HasDevice());
    EXPECT_TRUE(r.GetPresentedImage().isNull());
    EXPECT_FALSE(r.Draw(PM_PLANE, m_card, 640, 480));
    EXPECT_TRUE(r.CreateDevice(m_window.get(), 640, 480)) << "after Destroy a new device is built";
    EXPECT_EQ(r.m_aspect, 1.333333f);
}

TEST_F(SphereRendererTest, PlaneShowsThePictureOneToOne)
{
    CSphereRenderer r;
    SetUpPane(r, PM_PLANE);
    ASSERT_TRUE(r.Draw(PM_PLANE, m_card, 640, 480));
    const QImage shown = r.GetPresentedImage();
    ASSERT_EQ(shown.size(), QSize(640, 480));
    EXPECT_PIXEL(shown, 320, 240, kWhite);
    EXPECT_PIXEL(shown, 420, 340, kRed);
    EXPECT_PIXEL(shown, 220, 340, kGreen);
    EXPECT_PIXEL(shown, 220, 140, kBlue);
    EXPECT_PIXEL(shown, 420, 140, kYellow);
    EXPECT_PIXEL(shown, 5, 5, kMagenta);
    EXPECT_PIXEL(shown, 634, 474, kMagenta);
    ASSERT_NE(r.GetPresenter(), nullptr);
    EXPECT_EQ(r.GetPresenter()->parentWidget(), m_window.get());
    EXPECT_FALSE(r.GetPresenter()->isHidden());

    // Mirrored through the camera: the quadrants change sides.
    r.SetMirrorFlip(1, 0);
    r.ApplyCamera(PM_PLANE);
    ASSERT_TRUE(r.Draw(PM_PLANE, m_card, 640, 480));
    EXPECT_PIXEL(r.GetPresentedImage(), 420, 340, kGreen);
    EXPECT_PIXEL(r.GetPresentedImage(), 220, 140, kYellow);
}

TEST_F(SphereRendererTest, PanoramaUnrollsTheCircleAcrossTheMiddle)
{
    CSphereRenderer r;
    SetUpPane(r, PM_PANORAMA);
    ASSERT_TRUE(r.Draw(PM_PANORAMA, m_card, 640, 480));
    const QImage shown = r.GetPresentedImage();
    EXPECT_PIXEL(shown, 320, 20, kClear);
    EXPECT_PIXEL(shown, 320, 460, kClear);
    EXPECT_PIXEL(shown, 80, 240, kBlue);
    EXPECT_PIXEL(shown, 240, 240, kYellow);
    EXPECT_PIXEL(shown, 400, 240, kRed);
    EXPECT_PIXEL(shown, 560, 240, kGreen);
}

TEST_F(SphereRendererTest, RingAndDomeLeaveTheCornersClear)
{
    for (uint8_t mode : {PM_RING, PM_DOME}) {
        CSphereRenderer r;
        SetUpPane(r, mode);
        ASSERT_TRUE(r.Draw(mode, m_card, 640, 480)) << int(mode);
        const QImage shown = r.GetPresentedImage();
        EXPECT_PIXEL(shown, 3, 3, kClear);
        EXPECT_PIXEL(shown, 636, 476, kClear);
        EXPECT_FALSE(Near(shown.pixelColor(320, 200), kClear, 10)) << int(mode);
    }
}

TEST_F(SphereRendererTest, ViewportQuirksOfRingDomeAndHalfSphere)
{
    // A side pane that is not 4:3 remembers its height in ring mode...
    auto side = MakeWindow(349, 263);
    CSphereRenderer r;
    SetUpPane(r, PM_RING, side.get());
    ASSERT_TRUE(r.Draw(PM_RING, m_card, 640, 480));
    EXPECT_EQ(r.m_savedViewportHeight, 263);
    // ...and after moving to a 4:3 pane a plane draw takes that height.
    r.Destroy();
    SetUpPane(r, PM_PLANE);
    ASSERT_TRUE(r.Draw(PM_PLANE, m_card, 640, 480));
    EXPECT_EQ(r.m_viewport.height, 263u);

    // A portrait pane in half-sphere mode: VIEW _11 = 1.75 and width = h x height / w.
    auto portrait = MakeWindow(300, 400);
    CSphereRenderer half;
    SetUpPane(half, PM_HALF_SPHERE, portrait.get());
    ASSERT_TRUE(half.Draw(PM_HALF_SPHERE, m_card, 640, 240));
    EXPECT_EQ(half.m_view.m[0][0], 1.75f);
    EXPECT_EQ(half.m_viewport.width, 150u);
    // A zero frame width must not divide by zero: the width stays.
    EXPECT_TRUE(half.Draw(PM_HALF_SPHERE, m_card, 0, 240));
    EXPECT_EQ(half.m_viewport.width, 150u);
}

TEST_F(SphereRendererTest, DrawsNeverReadPastTheMeshInTheBuffer)
{
    CSphereRenderer r;
    SetUpPane(r, PM_PLANE);
    // The half-sphere count (32280 triangles) stays while the plane buffer holds 4030 vertices.
    ASSERT_TRUE(r.BuildMesh(PM_HALF_SPHERE));
    EXPECT_EQ(r.m_primitiveCount, 32280);
    ASSERT_TRUE(r.Draw(PM_PLANE, m_card, 640, 480));
    EXPECT_PIXEL(r.GetPresentedImage(), 320, 240, kWhite);
    // Modes without a mesh draw the plane buffer with the last count.
    ASSERT_TRUE(r.BuildMesh(PM_FISHEYE));
    EXPECT_EQ(r.m_primitiveCount, 32280);
    EXPECT_TRUE(r.Draw(8, m_card, 640, 480));
    EXPECT_PIXEL(r.GetPresentedImage(), 320, 240, kWhite);
}

TEST_F(SphereRendererTest, PicturesOfTheWrongSizeAreClippedNotOverread)
{
    CSphereRenderer r;
    SetUpPane(r, PM_PLANE);
    // Smaller than the frame size given: the rest of the texture is black.
    const QImage small = m_card.copy(0, 0, 320, 240);
    ASSERT_TRUE(r.Draw(PM_PLANE, small, 640, 480));
    EXPECT_PIXEL(r.GetPresentedImage(), 220, 140, kBlue);
    EXPECT_PIXEL(r.GetPresentedImage(), 500, 400, QColor(0, 0, 0));
    // Larger than the texture, another pixel format, odd sizes: no failure, no overread.
    const QImage large = m_card.scaled(1280, 960).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(r.Draw(PM_PLANE, large, 1280, 960));
    EXPECT_PIXEL(r.GetPresentedImage(), 100, 100, kMagenta);
    EXPECT_TRUE(r.Draw(PM_PLANE, m_card, -5, 100000));
    EXPECT_FALSE(r.Draw(PM_PLANE, QImage(), 640, 480));
}

TEST_F(SphereRendererTest, ReleasedResourcesAreRebuiltWithLinearFilteringOnTheNextDraw)
{
    // A 4 x 3 picture of black and white columns: at the border between two texels linear
    // filtering gives grey, point sampling black or white.
    QImage columns(4, 3, QImage::Format_BGR888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            columns.setPixelColor(x, y, x % 2 ? kWhite : QColor(0, 0, 0));
    CSphereRenderer r;
    ASSERT_TRUE(r.CreateDevice(m_window.get(), 4, 3));
    r.SetLensCircle(0.5f, 0.5f, 0.75f, 1.f);
    ASSERT_TRUE(r.BuildMesh(PM_PLANE));
    r.ApplyCamera(PM_PLANE);
    ASSERT_TRUE(r.ReleaseResources());
    EXPECT_TRUE(r.GetPresenter()->isHidden());
    EXPECT_FALSE(r.BuildMesh(PM_PLANE)) << "no buffers while released";
    ASSERT_TRUE(r.Draw(PM_PLANE, columns, 4, 3));
    const QImage shown = r.GetPresentedImage();
    EXPECT_PIXEL(shown, 80, 240, QColor(0, 0, 0));
    EXPECT_PIXEL(shown, 240, 240, kWhite);
    EXPECT_PIXEL(shown, 160, 240, QColor(128, 128, 128));
    EXPECT_FALSE(r.GetPresenter()->isHidden());
}

TEST_F(SphereRendererTest, CompressedFramesDrawModesOneToFiveAndRefuseBadBytes)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(m_card.save(&buffer, "JPG", 95));
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(jpeg.constData());
    CSphereRenderer r;
    SetUpPane(r, PM_PLANE);
    ASSERT_TRUE(r.DrawCompressedFrame(PM_PLANE, bytes, jpeg.size(), 640, 480));
    EXPECT_PIXEL(r.GetPresentedImage(), 320, 240, kWhite);
    EXPECT_PIXEL(r.GetPresentedImage(), 420, 340, kRed);
    for (uint8_t mode : {0, 6, 7, 8, 9, 14, 15})
        EXPECT_FALSE(r.DrawCompressedFrame(mode, bytes, jpeg.size(), 640, 480)) << int(mode);

    // A picture stored at another size than the one the recording gives is shown whole, scaled.
    for (const QSize stored : {QSize(320, 240), QSize(1280, 960)}) {
        QByteArray other;
        QBuffer buffer(&other);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(m_card.scaled(stored).save(&buffer, "JPG", 95));
        ASSERT_TRUE(r.DrawCompressedFrame(PM_PLANE, reinterpret_cast<const uint8_t*>(other.constData()), other.size(),
                                          640, 480));
        SCOPED_TRACE(stored.width());
        EXPECT_PIXEL(r.GetPresentedImage(), 320, 240, kWhite);
        EXPECT_PIXEL(r.GetPresentedImage(), 420, 340, kRed);
        EXPECT_PIXEL(r.GetPresentedImage(), 620, 20, kMagenta);
    }

    // Bytes that are no picture, nothing at all, or a cut-off picture: a clear answer, no crash.
    const QByteArray junk(5000, '\x5a');
    const auto* junkBytes = reinterpret_cast<const uint8_t*>(junk.constData());
    EXPECT_FALSE(r.DrawCompressedFrame(PM_PLANE, junkBytes, junk.size(), 640, 480));
    EXPECT_FALSE(r.DrawCompressedFrame(PM_PLANE, nullptr, 100, 640, 480));
    EXPECT_FALSE(r.DrawCompressedFrame(PM_PLANE, bytes, 0, 640, 480));
    r.DrawCompressedFrame(PM_PLANE, bytes, jpeg.size() / 3, 640, 480);

    // After the resources were released the compressed draw rebuilds them as the others do.
    r.ReleaseResources();
    ASSERT_TRUE(r.DrawCompressedFrame(PM_RING, bytes, jpeg.size(), 640, 480));
    EXPECT_PIXEL(r.GetPresentedImage(), 3, 3, kClear);
}

TEST_F(SphereRendererTest, FamilySetUpsChooseLensVariants)
{
    auto wide = MakeWindow(1000, 480);
    struct Case {
        bool wideFamily;
        int32_t code;
        uint8_t variant;
    };
    for (const Case c : {Case{true, 45, 2}, Case{true, 48, 3}, Case{true, 49, 3}, Case{true, 60, 4}, Case{true, 64, 5},
                         Case{true, 7, 1}, Case{true, -1, 1}, Case{false, 43, 1}, Case{false, 51, 1},
                         Case{false, 45, 0}}) {
        CSphereRenderer r;
        ASSERT_TRUE(r.CreateDevice(wide.get(), 1000, 480));
        EXPECT_EQ(r.m_lensVariant, 0);
        ASSERT_TRUE(c.wideFamily ? r.PrepareWideFrame(1000, 480, 0, c.code) : r.PrepareTallFrame(1000, 480, 0, c.code));
        EXPECT_EQ(r.m_lensVariant, c.variant) << c.code;
    }
    CSphereRenderer none;
    EXPECT_FALSE(none.PrepareWideFrame(1000, 480, 0, 45));
    EXPECT_FALSE(none.PrepareTallFrame(485, 690, 0, 43));

    // The wide set-up takes the pane's shape; a pane without height keeps the usual one.
    CSphereRenderer r;
    ASSERT_TRUE(r.CreateDevice(wide.get(), 1000, 480));
    ASSERT_TRUE(r.PrepareWideFrame(1000, 480, 0, 7));
    EXPECT_FLOAT_EQ(r.m_aspect, 1000.f / 480.f);
    EXPECT_EQ(r.m_eye, (dx::Vec3{0, -0.999964f, -0.006303f}));
    wide->resize(1000, 0);
    r.m_eye = {1, 2, 3};
    ASSERT_TRUE(r.PrepareWideFrame(1000, 480, 1, 7));
    EXPECT_EQ(r.m_aspect, 2.083333f);
    EXPECT_EQ(r.m_eye, (dx::Vec3{1, 2, 3})) << "keep 1 keeps the pose";
}

TEST_F(SphereRendererTest, TwoEyesLookUpIntoTheLeftEyeAndBlendAtTheSeam)
{
    // Two picture circles side by side: the left one red, the right one blue.
    QImage card(1000, 480, QImage::Format_BGR888);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 1000; ++x)
            card.setPixelColor(x, y, x < 500 ? kRed : kBlue);
    auto wide = MakeWindow(1000, 480);
    CSphereRenderer r;
    ASSERT_TRUE(r.CreateDevice(wide.get(), 1000, 480));
    ASSERT_TRUE(r.PrepareWideFrame(1000, 480, 0, 7));
    r.SetLensCircle(0.5f, 0.5f, 0.48f, 1.f);
    ASSERT_TRUE(r.BuildMesh(PM_TWO_EYE));
    ASSERT_TRUE(r.ApplyCamera(PM_TWO_EYE));
    ASSERT_TRUE(r.Draw(PM_TWO_EYE, card, 1000, 480));
    EXPECT_PIXEL(r.GetPresentedImage(), 500, 240, kRed);

    // A quarter turn down (628 pixels at 0.0025 rad) looks at the equator, where the bands fade
    // one eye into the other.
    r.m_dragStart = {0, 628};
    r.m_dragEnd = {0, 0};
    ASSERT_TRUE(r.ApplyCamera(PM_TWO_EYE));
    r.m_dragStart = r.m_dragEnd = {};
    ASSERT_TRUE(r.Draw(PM_TWO_EYE, card, 1000, 480));
    const QImage seam = r.GetPresentedImage();
    EXPECT_PIXEL(seam, 500, 40, kRed);
    EXPECT_PIXEL(seam, 500, 440, kBlue);
    int blended = 0;
    for (int y = 150; y < 330; ++y) {
        const QColor c = seam.pixelColor(500, y);
        blended += c.red() > 60 && c.blue() > 60 && c.green() < 40;
    }
    EXPECT_GT(blended, 5) << "no faded rows between the eyes";

    // Released resources come back through the two-eye reset.
    r.ReleaseResources();
    EXPECT_TRUE(r.Draw(PM_TWO_EYE, card, 1000, 480));
}

} // namespace
