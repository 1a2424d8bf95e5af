// Frames drawn per second by the 360-degree renderer for a 1280 x 720 fisheye picture in each
// projection, and what presenting a frame costs.
//
// Project/<mode> is one whole frame as the video area draws it: the picture copied into the
// texture, the projection mesh drawn into the 640 x 480 back buffer of the main pane, and the
// present, which reads the back buffer back into an image for the pane's presenter. Counter fps:
// frames per second; vs_30fps: fps over the 30 frames a second the pane must keep up with (keep it
// well above 1). ReadBack is the present's read-back alone, done the same way on a framebuffer of
// the pane's size, and ShareOfFrame in Project's counters is its time over a whole frame's.
// CopyPicture, the anchor, copies the 1280 x 720 picture once in memory.
//
// Needs an X display (run under xvfb-run on a machine without one); OpenGL is whatever Mesa gives.

#include "render/projection_mesh.h"
#include "render/sphere_renderer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QRadialGradient>
#include <QWidget>

#include <chrono>
#include <memory>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A fisheye-like picture: a bright circle of colours with a grid on a black ground.
const QImage& Picture()
{
    static const QImage picture = [] {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        QRadialGradient g(QPointF(kWidth / 2.0, kHeight / 2.0), kHeight / 2.0);
        g.setColorAt(0, QColor(250, 220, 120));
        g.setColorAt(0.6, QColor(40, 160, 90));
        g.setColorAt(1, QColor(30, 40, 160));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(kWidth / 2.0, kHeight / 2.0), kHeight / 2.0, kHeight / 2.0);
        p.setPen(QPen(Qt::white, 2));
        for (int x = 0; x < kWidth; x += 64)
            p.drawLine(x, 0, x, kHeight);
        for (int y = 0; y < kHeight; y += 64)
            p.drawLine(0, y, kWidth, y);
        p.end();
        return image.convertToFormat(QImage::Format_BGR888);
    }();
    return picture;
}

QWidget& Pane()
{
    static QWidget* pane = [] {
        auto* w = new QWidget;
        w->resize(640, 480);
        return w;
    }();
    return *pane;
}

double g_readBackSeconds = 0; // one read-back, from ReadBack

void ReadBack(benchmark::State& state)
{
    QOffscreenSurface surface;
    surface.setFormat(QSurfaceFormat::defaultFormat());
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    QOpenGLFramebufferObject fbo(640, 480);
    fbo.bind();
    context.functions()->glClearColor(0.2f, 0.3f, 0.4f, 1.f);
    context.functions()->glClear(GL_COLOR_BUFFER_BIT);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QImage image = fbo.toImage().convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(image.constBits());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_readBackSeconds = seconds / static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fbo.release();
    context.doneCurrent();
}
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void Project(benchmark::State& state)
{
    const auto mode = static_cast<uint8_t>(state.range(0));
    CSphereRenderer renderer;
    if (!renderer.CreateDevice(&Pane(), kWidth, kHeight)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    renderer.SetLensCircle(0.5f, 0.5f, float(kHeight) / float(kWidth), 1.0f);
    renderer.ResetCamera();
    renderer.ResetPose(mode);
    renderer.BuildMesh(mode);
    renderer.ApplyCamera(mode);
    const QImage& picture = Picture();
    if (!renderer.Draw(mode, picture, kWidth, kHeight)) {
        state.SkipWithError("the renderer drew nothing");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.Draw(mode, picture, kWidth, kHeight));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = static_cast<double>(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    state.counters["vs_30fps"] = fps / 30.0;
    if (g_readBackSeconds > 0)
        state.counters["ShareOfFrame"] = g_readBackSeconds * fps;
    renderer.Destroy();
}
BENCHMARK(Project)
    ->ArgName("mode")
    ->Arg(PM_PLANE)
    ->Arg(PM_FLAT)
    ->Arg(PM_PANORAMA)
    ->Arg(PM_RING)
    ->Arg(PM_DOME)
    ->Arg(PM_HALF_SPHERE)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void CopyPicture(benchmark::State& state)
{
    const QImage& picture = Picture();
    for (auto _ : state) {
        QImage copy = picture.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CopyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
