// CSphereRenderer: shows one camera picture in one picture pane through OpenGL 3.3 core.
//
// The frame is copied into a texture and drawn on the triangle-strip mesh of the pane's
// ProjectionMode (projection_mesh.h), seen through the camera of that mode. The "device" is an
// OpenGL context of the renderer's own with an offscreen surface and a framebuffer (the back
// buffer) sized to the target window's client area when the device is made or reset. Presenting
// reads the back buffer into an image that a child widget of the target window shows scaled to
// the window, and that GetPresentedImage() returns.
//
// The view state (drag points, pans, orientation, zooms, mirror, flip, picture circle) and the
// device transforms WORLD, VIEW and PROJECTION are plain members in Direct3D's row-vector
// convention (d3dx_math.h), so every camera and view operation works, and is tested, without a
// context; a renderer without a device draws nothing. Use on the user-interface thread only.
// Operations return false on failure and throw nothing.
#pragma once

#include "render/d3dx_math.h"
#include "render/projection_mesh.h"
#include "render/stored_picture.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLFunctions_3_3_Core;
class QOpenGLShaderProgram;
class QSurface;

struct RendererPoint {
    int32_t x = 0, y = 0;
};

// A viewport in back-buffer pixels, origin at the top left.
struct RendererViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.f, maxZ = 1.f;
};

class CSphereRenderer {
public:
    CSphereRenderer();
    ~CSphereRenderer();
    CSphereRenderer(const CSphereRenderer&) = delete;
    CSphereRenderer& operator=(const CSphereRenderer&) = delete;

    // ---- Device, resources and frames --------------------------------------------------------
    // w, h: the decoded frame's size, which fixes the texture's size.
    bool CreateDevice(QWidget* window, int32_t w, int32_t h);
    bool CreateResources(int32_t w, int32_t h);
    bool CreateTwoEyeResources(int32_t w, int32_t h);
    // Family set-ups after CreateDevice; keep 1 keeps the current pose.
    bool PrepareWideFrame(int32_t w, int32_t h, uint8_t keep, int32_t deviceCode);
    bool PrepareTallFrame(int32_t w, int32_t h, uint8_t keep, int32_t deviceCode);
    // `bitmap` is the decoded frame (any QImage format; BGR888 from the data set); its top-left
    // w x h pixels are shown, clipped to the picture and the texture.
    bool Draw(uint8_t mode, const QImage& bitmap, int32_t w, int32_t h);
    bool DrawFrame(uint8_t mode, const QImage& bitmap, int32_t w, int32_t h);
    bool DrawTwoEyeFrame(uint8_t mode, const QImage& bitmap, int32_t w, int32_t h);
    // A stored JPEG picture, shown whole at w x h; modes 1 to 5 only. The repaints of one picture
    // decode it once.
    bool DrawCompressedFrame(uint8_t mode, const uint8_t* bytes, uint32_t count, int32_t w, int32_t h);
    bool ResetDevice(uint8_t mode, int32_t w, int32_t h);
    bool ReleaseResources();
    bool Destroy();
    bool HasDevice() const;
    // The child widget of the target window that shows the presented frames (null without a
    // device). It is hidden while the resources are released; owners that paint the window
    // themselves (the plain fisheye picture) hide it.
    QWidget* GetPresenter() const { return m_presenter; }
    // The last presented back buffer (null before the first frame and after Destroy).
    QImage GetPresentedImage() const { return m_presented; }

    // Fills the vertex buffers with the mesh of `mode` and stores its triangle count.
    bool BuildMesh(uint8_t mode);

    // ---- Cameras and view operations (sphere_renderer_camera.cpp) ----------------------------
    bool ApplyCamera(uint8_t mode);
    bool SetupPlaneCamera();
    bool SetupFlatCamera();
    bool SetupPanoramaCamera();
    bool SetupOrbitCamera();
    bool SetupTwoEyeCamera();
    bool SetupHalfSphereCamera();
    bool ResetWorldTransform();
    bool SetRollAngle(int32_t degrees);
    bool Zoom(float step);
    bool SetLensCircle(float centreU, float centreV, float sizeU, float sizeV);
    bool SetMirrorFlip(uint8_t mirror, uint8_t flip);
    uint8_t IsMirrored() const { return m_mirrored; }
    uint8_t IsFlipped() const { return m_flipped; }
    uint8_t SyncMirror(uint8_t mode, uint8_t transformCode);
    uint8_t SyncUpsideDown(uint8_t mode, uint8_t transformCode);
    uint8_t ToggleFlip(uint8_t mode);
    bool CopyViewState(const CSphereRenderer* source);
    bool SwapViewState(CSphereRenderer* other);
    bool SwapLensCircle(CSphereRenderer* other);
    bool ResetCamera();
    bool ResetPose(uint8_t mode);
    uint8_t GetViewState(uint8_t mode, uint8_t kind, uint8_t flag) const;
    bool SetPanFromPicture(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                           int32_t bottom);

    // ---- View state (owners write the drag points directly) ----------------------------------
    uint8_t m_mirrored = 0;
    uint8_t m_flipped = 0;
    uint8_t m_lensVariant = 0;
    RendererPoint m_dragStart;
    RendererPoint m_dragEnd;
    dx::Mat4 m_orientation;
    dx::Vec3 m_eye{0.f, 0.f, -2.f};
    dx::Vec3 m_panoramaPan{0.f, 0.f, -1.f};
    dx::Vec3 m_flatPan{0.f, 0.f, -1.f};
    int32_t m_savedViewportHeight = 0;
    float m_ringWeight = 0.95f;
    float m_zoomOrbit = 1.5f;
    float m_zoomPanorama = 0.913602f;
    float m_zoomFlat = 0.913602f;
    float m_zoomSphere = 1.2f;
    dx::Mat4 m_halfSphereMatrix;
    dx::Vec3 m_tilt{0.f, -0.459176f, 0.888276f};
    float m_aspect = 2.083333f;
    // The owners set the circle after the device set-up; these defaults only keep it defined.
    float m_lensCentreU = 0.5f, m_lensCentreV = 0.5f;
    float m_lensSizeU = 0.75f, m_lensSizeV = 1.f;
    float m_vrYaw = 0.f;
    int32_t m_primitiveCount = 0;

    // ---- Device state: transforms and viewport as the next draw uses them ---------------------
    dx::Mat4 m_world;
    dx::Mat4 m_view;
    dx::Mat4 m_projection;
    RendererViewport m_viewport;

private:
    bool CreateContext();
    void DestroyContext();
    bool MakeCurrent();
    void DoneCurrent();
    bool ResetBackBuffer();
    bool ResetForTwoEye(uint8_t mode, int32_t w, int32_t h);
    bool ResetContextAndBackBuffer();
    void FreeResourceObjects();
    bool BeginFrame();
    bool UploadFrame(const QImage& picture, int32_t w, int32_t h);
    void ApplyViewport();
    void DrawStrip(uint32_t buffer, uint32_t bufferVertices, int32_t triangles, bool band, int stage);
    void Present();
    bool ContextLost() const;
    uint32_t NewBuffer(uint32_t bytes);
    bool UploadBuffer(uint32_t buffer, const void* data, size_t bytes, uint32_t capacity);

    QPointer<QWidget> m_hwnd;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_device;
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> m_backBuffer;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    uint32_t m_vao = 0;
    // Resources: present while m_resourcesReady; released together.
    bool m_resourcesReady = false;
    uint32_t m_texture = 0;
    int32_t m_textureWidth = 0, m_textureHeight = 0;
    // Size of the staging picture the frame is copied into before it is scaled to the texture.
    int32_t m_offscreenWidth = 0, m_offscreenHeight = 0;
    uint32_t m_planeVB = 0, m_sphereVB = 0, m_rightEyeVB = 0, m_upperBandVB = 0, m_lowerBandVB = 0;
    // Vertices written into each buffer by the last BuildMesh that filled it; draws never read
    // beyond them.
    uint32_t m_planeVertices = 0, m_sphereVertices = 0, m_rightEyeVertices = 0;
    uint32_t m_upperBandVertices = 0, m_lowerBandVertices = 0;
    // The previously current context, restored after each operation.
    QOpenGLContext* m_previousContext = nullptr;
    QSurface* m_previousSurface = nullptr;
    int m_currentDepth = 0;
    QPointer<QWidget> m_presenter;
    QImage m_presented;
    // The stored picture DrawCompressedFrame showed last, kept for the repaints of its frame.
    CStoredPicture m_compressed;
};
