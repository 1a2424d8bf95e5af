// CSphereRenderer: the OpenGL device, its resources, the mesh upload and the drawing of frames.

#include "render/sphere_renderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr uint32_t kPlaneBufferBytes = 180000;
constexpr uint32_t kSphereBufferBytes = 652800;
constexpr uint32_t kBandBufferBytes = 0x30000;
// Triangles the two-eye draw takes from each eye and each seam band.
constexpr int32_t kEyeTriangles = 30590;
constexpr int32_t kBandTriangles = 4094;
// Largest viewport side we hand to OpenGL; bigger values come only from odd arithmetic.
constexpr uint32_t kMaxViewportSide = 16384;
// Largest frame side the texture is made for. Recorders write at most full-HD pictures; a size
// far beyond that comes from a damaged recording and would only cost memory.
constexpr int32_t kMaxFrameSide = 4096;

// Fragment stages: 0 the texture alone; 1 texture x vertex colour; 2 the texture's colour x the
// vertex colour with the vertex alpha (the premultiplied fade of the lower seam band).
constexpr int kStageTexture = 0;
constexpr int kStageModulate = 1;
constexpr int kStageFade = 2;

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_transform;
out vec2 v_uv;
out vec4 v_colour;
void main()
{
    // u_transform holds WORLD x VIEW x PROJECTION in row-vector order; clip z comes out in
    // [0, w] and is moved to OpenGL's [-w, w].
    vec4 p = u_transform * vec4(a_position, 1.0);
    p.z = 2.0 * p.z - p.w;
    gl_Position = p;
    v_uv = a_uv;
    v_colour = a_colour;
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_colour;
uniform sampler2D u_texture;
uniform int u_stage;
out vec4 o_colour;
void main()
{
    vec4 t = texture(u_texture, v_uv);
    if (u_stage == 1)
        o_colour = t * v_colour;
    else if (u_stage == 2)
        o_colour = vec4(t.rgb * v_colour.rgb, v_colour.a);
    else
        o_colour = vec4(t.rgb, 1.0);
}
)";

// The child widget that shows the presented back buffer scaled to the target window, as a
// swap chain's present stretches its back buffer over the window's client area. Mouse events
// pass through to the window, so its owners keep working in their own client coordinates.
class FramePresenter final : public QWidget {
public:
    explicit FramePresenter(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }

    void SetFrame(const QImage& frame)
    {
        m_frame = frame;
        if (parentWidget() != nullptr && geometry() != parentWidget()->rect())
            setGeometry(parentWidget()->rect());
        if (isHidden())
            show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_frame.isNull()) {
            painter.fillRect(rect(), QColor(61, 61, 61));
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_frame.size() != size());
        painter.drawImage(rect(), m_frame);
    }

private:
    QImage m_frame;
};

uint32_t ClampSide(double v)
{
    if (!(v >= 0.0))
        return 0;
    return static_cast<uint32_t>(std::min<double>(v, kMaxViewportSide));
}

} // namespace

CSphereRenderer::CSphereRenderer() = default;

CSphereRenderer::~CSphereRenderer()
{
    Destroy();
}

bool CSphereRenderer::HasDevice() const
{
    return m_device != nullptr;
}

// ---- Context handling ------------------------------------------------------------------------

// Every MakeCurrent is paired with one DoneCurrent, also when it failed; nested pairs keep the
// context current until the outermost one ends.
bool CSphereRenderer::MakeCurrent()
{
    if (m_currentDepth++ == 0) {
        m_previousContext = QOpenGLContext::currentContext();
        m_previousSurface = m_previousContext != nullptr ? m_previousContext->surface() : nullptr;
    }
    if (!m_device)
        return false;
    if (QOpenGLContext::currentContext() == m_device.get())
        return true;
    return m_device->makeCurrent(m_surface.get());
}

void CSphereRenderer::DoneCurrent()
{
    if (m_currentDepth == 0 || --m_currentDepth > 0)
        return;
    // Whoever had a context current before us (a widget painting with OpenGL) gets it back.
    if (m_previousContext != nullptr && m_previousContext != m_device.get() && m_previousSurface != nullptr)
        m_previousContext->makeCurrent(m_previousSurface);
    else if (m_device && QOpenGLContext::currentContext() == m_device.get())
        m_device->doneCurrent();
    m_previousContext = nullptr;
    m_previousSurface = nullptr;
}

bool CSphereRenderer::ContextLost() const
{
    return m_device && !m_device->isValid();
}

bool CSphereRenderer::CreateContext()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setOption(QSurfaceFormat::ResetNotification);

    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(format);
    surface->create();
    if (!surface->isValid())
        return false;
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    if (!context->create())
        return false;
    const QSurfaceFormat got = context->format();
    if (got.majorVersion() < 3 || (got.majorVersion() == 3 && got.minorVersion() < 3))
        return false;
    m_surface = std::move(surface);
    m_device = std::move(context);

    bool ok = MakeCurrent();
    if (ok) {
        m_gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(m_device.get());
        ok = m_gl != nullptr && m_gl->initializeOpenGLFunctions();
    }
    if (ok) {
        m_program = std::make_unique<QOpenGLShaderProgram>();
        ok = m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) &&
             m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) && m_program->link();
    }
    if (ok) {
        m_gl->glGenVertexArrays(1, &m_vao);
        ok = m_vao != 0 && ResetBackBuffer();
    }
    DoneCurrent();
    return ok;
}

void CSphereRenderer::DestroyContext()
{
    if (!m_device)
        return;
    MakeCurrent();
    m_program.reset();
    m_backBuffer.reset();
    if (m_vao != 0 && m_gl != nullptr)
        m_gl->glDeleteVertexArrays(1, &m_vao);
    m_vao = 0;
    DoneCurrent();
    m_gl = nullptr;
    m_device.reset();
    m_surface.reset();
}

// The back buffer takes the target window's client size at the time the device is made or
// reset; presenting stretches it over whatever size the window has later.
bool CSphereRenderer::ResetBackBuffer()
{
    if (!MakeCurrent()) {
        DoneCurrent();
        return false;
    }
    int width = 1, height = 1;
    if (m_hwnd) {
        width = std::clamp(m_hwnd->width(), 1, static_cast<int>(kMaxViewportSide));
        height = std::clamp(m_hwnd->height(), 1, static_cast<int>(kMaxViewportSide));
    }
    m_backBuffer.reset();
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    format.setInternalTextureFormat(GL_RGBA8);
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, format);
    const bool ok = fbo->isValid();
    if (ok) {
        m_backBuffer = std::move(fbo);
        m_viewport = {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0.f, 1.f};
    }
    DoneCurrent();
    return ok;
}

// A reset: a lost context is made anew, a live one gets a new back buffer. Either way the device
// transforms start again from identity, as after a device reset.
bool CSphereRenderer::ResetContextAndBackBuffer()
{
    if (ContextLost()) {
        DestroyContext();
        if (!CreateContext())
            return false;
    } else if (!ResetBackBuffer()) {
        return false;
    }
    m_world = dx::Identity();
    m_view = dx::Identity();
    m_projection = dx::Identity();
    return true;
}

// ---- Device and resources ----------------------------------------------------------------------

bool CSphereRenderer::CreateDevice(QWidget* window, int32_t w, int32_t h)
{
    if (HasDevice())
        return true;
    if (window == nullptr)
        return false;
    m_hwnd = window;
    // A device that could not be completed is not kept: the next call starts again.
    if (!CreateContext() || !CreateResources(w, h)) {
        Destroy();
        return false;
    }
    m_presenter = new FramePresenter(window);
    m_halfSphereMatrix = dx::Identity();
    m_halfSphereMatrix.m[1][1] = -1.f;
    m_tilt = {0.f, -0.459176f, 0.888276f};
    m_lensVariant = 0;
    m_aspect = 1.333333f;
    m_mirrored = 0;
    m_flipped = 0;
    m_world = dx::Identity();
    m_view = dx::LookAtLH({0.f, 0.f, -4.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
    m_projection = dx::PerspectiveFovLH(1.1780972f, 1.333333f, 0.5f, 10.f);
    return true;
}

uint32_t CSphereRenderer::NewBuffer(uint32_t bytes)
{
    GLuint buffer = 0;
    m_gl->glGenBuffers(1, &buffer);
    if (buffer == 0)
        return 0;
    while (m_gl->glGetError() != GL_NO_ERROR) {
    }
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    m_gl->glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (m_gl->glGetError() != GL_NO_ERROR) {
        m_gl->glDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

bool CSphereRenderer::UploadBuffer(uint32_t buffer, const void* data, size_t bytes, uint32_t capacity)
{
    if (buffer == 0 || bytes > capacity)
        return false;
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    m_gl->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void CSphereRenderer::FreeResourceObjects()
{
    const bool current = MakeCurrent();
    if (current && m_gl != nullptr) {
        GLuint* buffers[] = {&m_planeVB, &m_sphereVB, &m_rightEyeVB, &m_upperBandVB, &m_lowerBandVB};
        for (GLuint* b : buffers)
            if (*b != 0)
                m_gl->glDeleteBuffers(1, b);
        if (m_texture != 0)
            m_gl->glDeleteTextures(1, &m_texture);
    }
    DoneCurrent();
    m_resourcesReady = false;
    m_texture = 0;
    m_textureWidth = m_textureHeight = 0;
    m_offscreenWidth = m_offscreenHeight = 0;
    m_planeVB = m_sphereVB = m_rightEyeVB = m_upperBandVB = m_lowerBandVB = 0;
    m_planeVertices = m_sphereVertices = m_rightEyeVertices = 0;
    m_upperBandVertices = m_lowerBandVertices = 0;
}

bool CSphereRenderer::CreateResources(int32_t w, int32_t h)
{
    if (!MakeCurrent()) {
        DoneCurrent();
        return false;
    }
    FreeResourceObjects();
    bool ok = false;
    GLint maxSide = 0;
    m_gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    // The frame size comes from the recording: refuse sizes no texture can hold.
    maxSide = std::min<GLint>(maxSide, kMaxFrameSide);
    if (w > 0 && h > 0 && w <= maxSide && h <= maxSide) {
        while (m_gl->glGetError() != GL_NO_ERROR) {
        }
        m_gl->glGenTextures(1, &m_texture);
        m_gl->glBindTexture(GL_TEXTURE_2D, m_texture);
        m_gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Linear filtering and a transparent black border outside the picture. The texture keeps
        // these through every rebuild, so a reset never leaves the picture blocky.
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        const GLfloat border[4] = {0.f, 0.f, 0.f, 0.f};
        m_gl->glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        m_gl->glBindTexture(GL_TEXTURE_2D, 0);
        if (m_texture != 0 && m_gl->glGetError() == GL_NO_ERROR) {
            m_textureWidth = w;
            m_textureHeight = h;
            m_resourcesReady = true;
            m_offscreenWidth = w;
            m_offscreenHeight = h;
            m_planeVB = NewBuffer(kPlaneBufferBytes);
            m_sphereVB = m_planeVB != 0 ? NewBuffer(kSphereBufferBytes) : 0;
            ok = m_sphereVB != 0;
        }
    }
    DoneCurrent();
    return ok;
}

bool CSphereRenderer::CreateTwoEyeResources(int32_t w, int32_t h)
{
    if (!MakeCurrent()) {
        DoneCurrent();
        return false;
    }
    bool ok = false;
    if (w > 0 && h > 0 && w <= kMaxFrameSide && h <= kMaxFrameSide) {
        m_offscreenWidth = w;
        m_offscreenHeight = h;
        // Made again on every call; the buffers of an earlier call are given back first.
        GLuint* buffers[] = {&m_rightEyeVB, &m_upperBandVB, &m_lowerBandVB};
        for (GLuint* b : buffers)
            if (*b != 0)
                m_gl->glDeleteBuffers(1, b);
        m_rightEyeVB = m_upperBandVB = m_lowerBandVB = 0;
        m_rightEyeVertices = m_upperBandVertices = m_lowerBandVertices = 0;
        m_rightEyeVB = NewBuffer(kSphereBufferBytes);
        m_upperBandVB = m_rightEyeVB != 0 ? NewBuffer(kBandBufferBytes) : 0;
        m_lowerBandVB = m_upperBandVB != 0 ? NewBuffer(kBandBufferBytes) : 0;
        ok = m_lowerBandVB != 0;
    }
    DoneCurrent();
    return ok;
}

bool CSphereRenderer::PrepareWideFrame(int32_t w, int32_t h, uint8_t keep, int32_t deviceCode)
{
    if (!HasDevice())
        return false;
    // A hidden or minimised pane has no height; the two-eye view then keeps its usual shape.
    if (m_hwnd && m_hwnd->height() > 0)
        m_aspect = static_cast<float>(m_hwnd->width()) / static_cast<float>(m_hwnd->height());
    else
        m_aspect = 2.083333f;
    if (keep != 1) {
        m_orientation = dx::Identity();
        m_eye = {0.f, -0.999964f, -0.006303f};
    }
    m_projection = dx::PerspectiveFovLH(1.1780972f, 2.083333f, 0.5f, 10.f);
    switch (deviceCode) {
    case 45: m_lensVariant = 2; break;
    case 48:
    case 49: m_lensVariant = 3; break;
    case 60: m_lensVariant = 4; break;
    case 64: m_lensVariant = 5; break;
    default: m_lensVariant = 1; break;
    }
    return CreateTwoEyeResources(w, h);
}

bool CSphereRenderer::PrepareTallFrame(int32_t /*w*/, int32_t /*h*/, uint8_t keep, int32_t deviceCode)
{
    if (!HasDevice())
        return false;
    m_aspect = 1.333333f;
    if (keep != 1) {
        m_halfSphereMatrix = dx::Identity();
        m_halfSphereMatrix.m[1][1] = -1.f;
        m_tilt = {0.f, -0.459176f, 0.888276f};
    }
    m_lensVariant = (deviceCode == 43 || deviceCode == 51) ? 1 : 0;
    m_projection = dx::PerspectiveFovLH(1.1780972f, 1.333333f, 0.5f, 10.f);
    return true;
}

bool CSphereRenderer::ReleaseResources()
{
    FreeResourceObjects();
    if (m_presenter)
        m_presenter->hide();
    return true;
}

bool CSphereRenderer::Destroy()
{
    ReleaseResources();
    DestroyContext();
    delete m_presenter.data();
    m_presenter = nullptr;
    m_presented = QImage();
    m_hwnd = nullptr;
    return true;
}

bool CSphereRenderer::ResetDevice(uint8_t mode, int32_t w, int32_t h)
{
    if (!HasDevice())
        return false;
    ReleaseResources();
    if (!ResetContextAndBackBuffer() || !CreateResources(w, h))
        return false;
    if (mode == PM_TWO_EYE && !CreateTwoEyeResources(w, h))
        return false;
    BuildMesh(mode);
    ApplyCamera(mode);
    return true;
}

bool CSphereRenderer::ResetForTwoEye(uint8_t mode, int32_t w, int32_t h)
{
    ReleaseResources();
    return ResetContextAndBackBuffer() && CreateResources(w, h) && CreateTwoEyeResources(w, h) && BuildMesh(mode) &&
           SetupTwoEyeCamera();
}

// ---- Meshes ----------------------------------------------------------------------------------

bool CSphereRenderer::BuildMesh(uint8_t mode)
{
    if (!(m_lensSizeU >= 0.f) || !(m_lensSizeV >= 0.f) || m_planeVB == 0)
        return false;
    MeshParams params;
    params.lensCentreU = m_lensCentreU;
    params.lensCentreV = m_lensCentreV;
    params.lensSizeU = m_lensSizeU;
    params.lensSizeV = m_lensSizeV;
    params.ringWeight = m_ringWeight;
    params.mirrored = m_mirrored != 0;
    params.lensVariant = m_lensVariant;
    ProjectionMesh mesh;
    if (!BuildProjectionMesh(mode, params, &mesh))
        return false;
    if (!MakeCurrent()) {
        DoneCurrent();
        return false;
    }
    bool ok = true;
    if (!mesh.plane.empty()) {
        ok = UploadBuffer(m_planeVB, mesh.plane.data(), mesh.plane.size() * sizeof(MeshVertex), kPlaneBufferBytes);
        if (ok) {
            m_planeVertices = static_cast<uint32_t>(mesh.plane.size());
            m_primitiveCount = mesh.triangles;
        }
    }
    // Each further buffer exists only in the families that draw from it; a missing one ends the
    // fill without error.
    struct Fill {
        uint32_t buffer;
        uint32_t* vertices;
        const void* data;
        size_t count, stride;
        uint32_t capacity;
    };
    const Fill fills[] = {
        {m_sphereVB, &m_sphereVertices, mesh.sphere.data(), mesh.sphere.size(), sizeof(MeshVertex), kSphereBufferBytes},
        {m_rightEyeVB, &m_rightEyeVertices, mesh.rightEye.data(), mesh.rightEye.size(), sizeof(MeshVertex),
         kSphereBufferBytes},
        {m_upperBandVB, &m_upperBandVertices, mesh.upperBand.data(), mesh.upperBand.size(), sizeof(BandVertex),
         kBandBufferBytes},
        {m_lowerBandVB, &m_lowerBandVertices, mesh.lowerBand.data(), mesh.lowerBand.size(), sizeof(BandVertex),
         kBandBufferBytes},
    };
    for (size_t i = 0; ok && i < std::size(fills); ++i) {
        const Fill& f = fills[i];
        if (f.buffer == 0)
            break;
        if (f.count == 0)
            continue;
        ok = UploadBuffer(f.buffer, f.data, f.count * f.stride, f.capacity);
        if (ok) {
            *f.vertices = static_cast<uint32_t>(f.count);
            if (i == 0)
                m_primitiveCount = mesh.triangles;
        }
    }
    DoneCurrent();
    return ok;
}

// ---- Frames ----------------------------------------------------------------------------------

// Makes the context current and clears the back buffer; false when the context cannot be used.
bool CSphereRenderer::BeginFrame()
{
    if (!MakeCurrent() || !m_backBuffer) {
        DoneCurrent();
        return false;
    }
    m_backBuffer->bind();
    m_gl->glViewport(0, 0, m_backBuffer->width(), m_backBuffer->height());
    m_gl->glDepthMask(GL_TRUE);
    m_gl->glClearColor(61.f / 255.f, 61.f / 255.f, 61.f / 255.f, 1.f);
    m_gl->glClearDepth(1.0);
    m_gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The back buffer stays opaque: blending reads only the source alpha, and the presented
    // picture has no transparency.
    m_gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    return true;
}

// Copies the top-left w x h pixels of the picture into the texture. The copy is clipped to the
// picture and to the staging size; pixels it does not reach are black. A staging size that
// differs from the texture's (a two-eye set-up with another size) is stretched to it.
bool CSphereRenderer::UploadFrame(const QImage& picture, int32_t w, int32_t h)
{
    if (m_texture == 0 || m_offscreenWidth <= 0 || m_offscreenHeight <= 0)
        return false;
    const int cw = std::min({w, picture.width(), m_offscreenWidth});
    const int ch = std::min({h, picture.height(), m_offscreenHeight});
    QImage staging;
    if (cw == m_offscreenWidth && ch == m_offscreenHeight && picture.width() == cw && picture.height() == ch) {
        staging = picture.convertToFormat(QImage::Format_RGBA8888);
    } else {
        staging = QImage(m_offscreenWidth, m_offscreenHeight, QImage::Format_RGBA8888);
        if (staging.isNull())
            return false;
        staging.fill(Qt::black);
        if (cw > 0 && ch > 0) {
            QPainter painter(&staging);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, 0), picture, QRect(0, 0, cw, ch));
        }
    }
    if (staging.width() != m_textureWidth || staging.height() != m_textureHeight)
        staging = staging.scaled(m_textureWidth, m_textureHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (staging.isNull() || staging.format() != QImage::Format_RGBA8888)
        return false;
    m_gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(staging.bytesPerLine() / 4));
    m_gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_textureWidth, m_textureHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                          staging.constBits());
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

// The viewport is kept with its origin at the top left, as the picture is; OpenGL counts rows
// from the bottom.
void CSphereRenderer::ApplyViewport()
{
    const GLint x = static_cast<GLint>(std::min(m_viewport.x, kMaxViewportSide));
    const GLint y = static_cast<GLint>(std::min(m_viewport.y, kMaxViewportSide));
    const GLint w = static_cast<GLint>(std::min(m_viewport.width, kMaxViewportSide));
    const GLint h = static_cast<GLint>(std::min(m_viewport.height, kMaxViewportSide));
    m_gl->glViewport(x, m_backBuffer->height() - (y + h), w, h);
    m_gl->glDepthRange(m_viewport.minZ, m_viewport.maxZ);
}

// Draws `triangles` of a strip, never more than the vertices the buffer was filled with.
void CSphereRenderer::DrawStrip(uint32_t buffer, uint32_t bufferVertices, int32_t triangles, bool band, int stage)
{
    if (buffer == 0 || triangles <= 0)
        return;
    const uint32_t count = std::min(static_cast<uint32_t>(triangles) + 2u, bufferVertices);
    if (count < 3)
        return;
    m_program->bind();
    m_program->setUniformValue("u_transform", dx::ToQMatrix(dx::Multiply(dx::Multiply(m_world, m_view), m_projection)));
    m_program->setUniformValue("u_texture", 0);
    m_program->setUniformValue("u_stage", stage);
    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    m_gl->glEnable(GL_DEPTH_TEST);
    m_gl->glDepthFunc(GL_LEQUAL);
    m_gl->glDisable(GL_CULL_FACE);
    m_gl->glBindVertexArray(m_vao);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    m_gl->glEnableVertexAttribArray(0);
    m_gl->glEnableVertexAttribArray(2);
    if (band) {
        const GLsizei stride = sizeof(BandVertex);
        m_gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
        m_gl->glEnableVertexAttribArray(1);
        m_gl->glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(12));
        m_gl->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(16));
    } else {
        const GLsizei stride = sizeof(MeshVertex);
        m_gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
        m_gl->glDisableVertexAttribArray(1);
        m_gl->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    }
    m_gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(count));
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl->glBindVertexArray(0);
    m_program->release();
}

void CSphereRenderer::Present()
{
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_gl->glDisable(GL_BLEND);
    m_gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_presented = m_backBuffer->toImage().convertToFormat(QImage::Format_RGB32);
    m_backBuffer->release();
    if (m_presenter)
        static_cast<FramePresenter*>(m_presenter.data())->SetFrame(m_presented);
}

bool CSphereRenderer::Draw(uint8_t mode, const QImage& bitmap, int32_t w, int32_t h)
{
    if (mode == PM_TWO_EYE)
        return DrawTwoEyeFrame(mode, bitmap, w, h);
    return DrawFrame(mode, bitmap, w, h);
}

bool CSphereRenderer::DrawFrame(uint8_t mode, const QImage& bitmap, int32_t w, int32_t h)
{
    if (!HasDevice())
        return false;
    if (!m_resourcesReady && !ResetDevice(mode, w, h))
        return false;
    if (bitmap.isNull())
        return false;
    if (!BeginFrame()) {
        ResetDevice(mode, w, h);
        return false;
    }

    // Per-mode adjustments of the viewport and view; they stay with the device for later frames.
    RendererViewport vp = m_viewport;
    dx::Mat4 view = m_view;
    uint32_t mesh = m_planeVB, meshVertices = m_planeVertices;
    if (mode == PM_RING || mode == PM_DOME) {
        if (vp.height != vp.width * 480u / 640u)
            m_savedViewportHeight = static_cast<int32_t>(vp.height);
    } else if (mode == PM_HALF_SPHERE || mode == PM_TALL_HALF_SPHERE) {
        if (vp.width < vp.height) {
            view.m[0][0] = 1.75f;
            // A zero frame width would divide by zero; the width then stays.
            if (w != 0)
                vp.width = ClampSide(static_cast<uint32_t>(h) * vp.height / static_cast<uint32_t>(w));
        }
        mesh = m_sphereVB;
        meshVertices = m_sphereVertices;
    } else if (vp.height == vp.width * 480u / 640u && m_savedViewportHeight != 0) {
        vp.height = ClampSide(m_savedViewportHeight);
    }

    UploadFrame(bitmap, w, h);
    m_viewport = vp;
    m_view = view;
    ApplyViewport();
    m_gl->glDisable(GL_BLEND);
    DrawStrip(mesh, meshVertices, m_primitiveCount, false, kStageTexture);
    Present();
    DoneCurrent();

    if (ContextLost()) {
        ResetDevice(mode, w, h);
        return false;
    }
    return true;
}

bool CSphereRenderer::DrawTwoEyeFrame(uint8_t mode, const QImage& bitmap, int32_t w, int32_t h)
{
    if (!HasDevice())
        return false;
    if (!m_resourcesReady && !ResetForTwoEye(mode, w, h))
        return false;
    if (bitmap.isNull())
        return false;
    if (!BeginFrame()) {
        ResetForTwoEye(mode, w, h);
        return false;
    }
    // The view is as wide as the pane's shape asks for, from the viewport's height.
    const float wide = static_cast<float>(m_viewport.height) * m_aspect;
    if (std::isfinite(wide) && wide >= 0.f)
        m_viewport.width = ClampSide(std::trunc(static_cast<double>(wide)));

    UploadFrame(bitmap, w, h);
    ApplyViewport();
    m_gl->glDisable(GL_BLEND);
    DrawStrip(m_sphereVB, m_sphereVertices, kEyeTriangles, false, kStageTexture);
    DrawStrip(m_rightEyeVB, m_rightEyeVertices, kEyeTriangles, false, kStageTexture);
    // The seam: the upper band replaces what lies under it, the lower band fades over it with
    // its premultiplied vertex alpha.
    m_gl->glEnable(GL_BLEND);
    m_gl->glBlendFunc(GL_ONE, GL_ZERO);
    DrawStrip(m_upperBandVB, m_upperBandVertices, kBandTriangles, true, kStageModulate);
    m_gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    DrawStrip(m_lowerBandVB, m_lowerBandVertices, kBandTriangles, true, kStageFade);
    Present();
    DoneCurrent();

    if (ContextLost()) {
        ResetForTwoEye(mode, w, h);
        return false;
    }
    return true;
}

bool CSphereRenderer::DrawCompressedFrame(uint8_t mode, const uint8_t* bytes, uint32_t count, int32_t w, int32_t h)
{
    int32_t triangles;
    switch (mode) {
    case PM_PLANE:
    case PM_FLAT: triangles = 4027; break;
    case PM_PANORAMA: triangles = 7996; break;
    case PM_RING: triangles = 3966; break;
    case PM_DOME: triangles = 1982; break;
    default: return false;
    }
    if (!HasDevice() || bytes == nullptr || count == 0 || count > static_cast<uint32_t>(INT_MAX))
        return false;
    // A picture that does not decode is not drawn.
    const QImage& picture = m_compressed.Fitted(QByteArrayView(bytes, static_cast<qsizetype>(count)), QSize(w, h));
    if (picture.isNull())
        return false;
    if (!m_resourcesReady && !ResetDevice(mode, w, h))
        return false;
    if (!BeginFrame())
        return false;
    UploadFrame(picture, w, h);
    ApplyViewport();
    m_gl->glDisable(GL_BLEND);
    DrawStrip(m_planeVB, m_planeVertices, triangles, false, kStageTexture);
    Present();
    DoneCurrent();
    return true;
}
