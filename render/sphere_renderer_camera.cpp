// The cameras of the projection modes and the operations that change the view state. Everything
// here is arithmetic on members; only ResetCamera and the two-eye camera want a device.

#include "render/sphere_renderer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kZoomFlatLimit = 0.913602f; // the flat and panorama views show the whole height
constexpr float kTiltY = -0.459176f, kTiltZ = 0.888276f;
constexpr float kPanoramaHeight = 0.2388525f;
constexpr float kDragRadiansPerPixel = 0.0025f;
constexpr float kYawDegreesPerPixel = 0.140625f;
constexpr float kRadiansPerDegree = 0.017453292f;

// Height of the view of a flat camera at distance 1 for a zoom (the field of view is zoom x pi/4).
float ViewHeight(float zoom)
{
    return 2.f * static_cast<float>(std::tan(static_cast<double>(zoom * 0.3926991f)));
}

float Sqrt(float x)
{
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

// Difference of two drag coordinates without integer overflow.
float Delta(int32_t a, int32_t b)
{
    return static_cast<float>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

// Keeps a view of half-extent `half` inside [-limit, limit] when it pokes out on one side.
float HoldInside(float v, float half, float limit)
{
    if (v + half > limit)
        return limit - half;
    if (v - half < -limit)
        return half - limit;
    return v;
}

int32_t TruncateToInt(float v)
{
    if (!std::isfinite(v))
        return 0;
    const float limit = 2147483520.f; // largest float below 2^31
    if (v > limit)
        return static_cast<int32_t>(limit);
    if (v < -limit)
        return -static_cast<int32_t>(limit);
    return static_cast<int32_t>(v);
}

// Turns `point` by `angle` about `axis` (zero axis or angle: no change).
dx::Vec3 Turn(const dx::Vec3& point, const dx::Vec3& axis, float angle)
{
    return dx::TransformCoord(point, dx::RotationQuaternion(dx::RotationAxis(axis, angle)));
}

// Re-aims `frame` so that its forward row looks from `point` at the origin, keeping its up row
// as the hint, and returns the view matrix of a camera at `point` with that frame. The view is
// left as it was when the frame degenerates (point at the origin).
void Reframe(const dx::Vec3& point, dx::Mat4& frame, dx::Mat4& view)
{
    const dx::Vec3 f = dx::Normalize({-point.x, -point.y, -point.z});
    const dx::Vec3 u = frame.Row(1);
    const dx::Vec3 r = dx::Normalize(dx::Cross(u, f));
    const dx::Vec3 u2 = dx::Normalize(dx::Cross(f, r));
    frame = dx::FromRows(r, u2, f, {});
    dx::Mat4 inverse;
    if (dx::Inverse(dx::FromRows(r, u2, f, point), &inverse))
        view = inverse;
}

} // namespace

bool CSphereRenderer::ApplyCamera(uint8_t mode)
{
    switch (mode) {
    case PM_PLANE: return SetupPlaneCamera();
    case PM_FLAT: return SetupFlatCamera();
    case PM_PANORAMA: return SetupPanoramaCamera();
    case PM_RING:
    case PM_DOME: return SetupOrbitCamera();
    case PM_HALF_SPHERE:
    case PM_TALL_HALF_SPHERE: return SetupHalfSphereCamera();
    case PM_TWO_EYE: return SetupTwoEyeCamera();
    case PM_TALL_FISHEYE:
    case PM_TALL_FLAT:
    case PM_TALL_PANORAMA: {
        const bool ok = SetupFlatCamera();
        ResetWorldTransform();
        return ok;
    }
    default: return false;
    }
}

// Steps shared by the plane and flat cameras: pan on the plane z = -1 by the drag, held so that
// the view stays on the picture, and look straight ahead. Returns the zoom in effect.
static float PanFlatCamera(CSphereRenderer& r)
{
    if (r.m_zoomFlat > kZoomFlatLimit)
        r.m_zoomFlat = kZoomFlatLimit;
    const float z = r.m_zoomFlat;
    float dx = Delta(r.m_dragStart.x, r.m_dragEnd.x);
    float dy = Delta(r.m_dragStart.y, r.m_dragEnd.y);
    if (r.m_flipped) {
        dx = -dx;
        dy = -dy;
    }
    if (r.m_mirrored)
        dx = -dx;
    float x = r.m_flatPan.x + 0.001f * dx;
    float y = r.m_flatPan.y - 0.001f * dy;
    const float hv = ViewHeight(z);
    const float wv = hv * 640.f / 480.f;
    y = hv >= 0.75f ? 0.f : HoldInside(y, hv / 2.f, 0.375f);
    x = wv >= 1.f ? 0.f : HoldInside(x, wv / 2.f, 0.5f);
    r.m_flatPan.x = x;
    r.m_flatPan.y = y;
    r.m_view = dx::LookAtLH(r.m_flatPan, {x, y, r.m_flatPan.z + 1.f}, {0.f, 1.f, 0.f});
    return z;
}

bool CSphereRenderer::SetupPlaneCamera()
{
    const float z = PanFlatCamera(*this);
    const float fx = m_mirrored ? -1.f : 1.f, fy = m_flipped ? -1.f : 1.f;
    // The plane is su high, and the projection divides by su: a collapsed or undefined circle
    // would make the projection infinite, so the previous one stays.
    const float su = m_lensSizeU;
    if (!(su > 0.f) || !std::isfinite(su))
        return false;
    m_projection = dx::PerspectiveFovLH(z * kPi / 4.f * fy * su * 640.f / 480.f, fx / su, 0.5f, 5.f);
    return true;
}

bool CSphereRenderer::SetupFlatCamera()
{
    const float z = PanFlatCamera(*this);
    const float fx = m_mirrored ? -1.f : 1.f, fy = m_flipped ? -1.f : 1.f;
    m_projection = dx::PerspectiveFovLH(z * kPi / 4.f * fy, fx * 4.f / 3.f, 0.5f, 10.f);
    return true;
}

bool CSphereRenderer::SetupPanoramaCamera()
{
    if (m_zoomPanorama > kZoomFlatLimit)
        m_zoomPanorama = kZoomFlatLimit;
    const float z = m_zoomPanorama;
    const float k = 0.15f / (kZoomFlatLimit - z + 1.f);
    float ex = Delta(m_dragStart.x, m_dragEnd.x) * k;
    float ey = Delta(m_dragStart.y, m_dragEnd.y) * k;
    if (m_flipped) {
        ex = -ex;
        ey = -ey;
    }
    if (m_mirrored)
        ex = -ex;
    float x = m_panoramaPan.x + ex / 100.f;
    float y = m_panoramaPan.y - ey / 100.f;
    const float hv = ViewHeight(z);
    y = hv > kPanoramaHeight ? 0.f : HoldInside(y, hv / 2.f, 0.11942625f);
    // The mesh holds two turns side by side, so the pan wraps by one turn. Far-off or undefined
    // positions are brought near first so that the loops below always end.
    if (!std::isfinite(x))
        x = 0.f;
    else if (std::fabs(x) > 1024.f)
        x = std::fmod(x, 1.f);
    while (x > 0.5f)
        x -= 1.f;
    while (x < -0.5f)
        x += 1.f;
    m_panoramaPan.x = x;
    m_panoramaPan.y = y;
    m_view = dx::LookAtLH(m_panoramaPan, {x, y, m_panoramaPan.z + 1.f}, {0.f, 1.f, 0.f});
    const float fx = m_mirrored ? -1.f : 1.f, fy = m_flipped ? -1.f : 1.f;
    m_projection = dx::PerspectiveFovLH(z * kPi / 4.f * fy, fx * 4.f / 3.f, 0.5f, 10.f);
    ResetWorldTransform();
    return true;
}

bool CSphereRenderer::SetupOrbitCamera()
{
    const float dx = Delta(m_dragStart.x, m_dragEnd.x);
    const float dy = Delta(m_dragStart.y, m_dragEnd.y);
    const dx::Vec3 w = dx::TransformCoord({dx, Delta(m_dragEnd.y, m_dragStart.y), 0.f}, m_orientation);
    const dx::Vec3 axis = dx::Cross(w, m_orientation.Row(2));
    const float angle = kDragRadiansPerPixel * Sqrt(dx * dx + dy * dy);
    m_eye = Turn(m_eye, axis, angle);
    Reframe(m_eye, m_orientation, m_view);
    m_projection = dx::PerspectiveFovLH(m_zoomOrbit * kPi / 4.f, 4.f / 3.f, 0.5f, 10.f);
    ResetWorldTransform();
    return true;
}

bool CSphereRenderer::SetupTwoEyeCamera()
{
    if (!HasDevice())
        return false;
    const float dy = Delta(m_dragStart.y, m_dragEnd.y);
    const dx::Vec3 w = dx::TransformCoord({0.f, dy, 0.f}, m_orientation);
    const dx::Vec3 axis = dx::Cross(w, m_orientation.Row(2));
    m_eye = Turn(m_eye, axis, kDragRadiansPerPixel * std::fabs(dy));
    Reframe(m_eye, m_orientation, m_view);
    m_projection = dx::PerspectiveFovLH(m_zoomSphere * kPi / 4.f, m_aspect, 0.1f, 10.f);
    const float fy = m_flipped ? -1.f : 1.f;
    m_vrYaw -= fy * Delta(m_dragEnd.x, m_dragStart.x) * kYawDegreesPerPixel * kRadiansPerDegree;
    m_world = dx::RotationZ(m_vrYaw);
    return true;
}

bool CSphereRenderer::SetupHalfSphereCamera()
{
    const float dy = Delta(m_dragStart.y, m_dragEnd.y);
    const dx::Vec3 w = dx::TransformCoord({0.f, dy, 0.f}, m_halfSphereMatrix);
    const dx::Vec3 axis = dx::Cross(w, m_halfSphereMatrix.Row(2));
    m_tilt = Turn(m_tilt, axis, kDragRadiansPerPixel * std::fabs(dy));

    // Zoomed in, the camera may look further down; it never looks above the limit.
    const float z = m_zoomSphere;
    float yLimit = kTiltY, zLimit = kTiltZ;
    if (z < 1.2f) {
        yLimit = (1.2f - z) * 0.7528336f - 0.459176f;
        zLimit = 0.888276f - (1.2f - z) * 0.03735727f;
    }
    if (m_tilt.z >= zLimit && m_tilt.y >= yLimit) {
        m_tilt.y = yLimit;
        m_tilt.z = zLimit;
    } else if (-m_tilt.z >= zLimit && m_tilt.y >= yLimit) {
        m_tilt.y = yLimit;
        m_tilt.z = -zLimit;
    }
    Reframe(m_tilt, m_halfSphereMatrix, m_view);
    m_projection = dx::PerspectiveFovLH(z * kPi / 4.f, m_aspect, 0.1f, 10.f);
    m_vrYaw -= Delta(m_dragEnd.x, m_dragStart.x) * kYawDegreesPerPixel * kRadiansPerDegree;
    m_world = dx::Multiply(dx::RotationY(m_vrYaw), dx::Translation(0.f, -0.1f, 0.f));
    return true;
}

bool CSphereRenderer::ResetWorldTransform()
{
    m_world = dx::Multiply(dx::RotationZ(0.f), dx::Translation(0.f, 0.f, 0.f));
    return true;
}

bool CSphereRenderer::SetRollAngle(int32_t degrees)
{
    m_world = dx::Multiply(dx::RotationZ(static_cast<float>(degrees) / 180.f * kPi), dx::Translation(0.f, 0.f, 0.f));
    return true;
}

bool CSphereRenderer::Zoom(float step)
{
    if (!std::isfinite(step))
        return false;
    m_zoomOrbit -= step;
    if (m_zoomOrbit < 0.1f)
        m_zoomOrbit = 0.1f;
    else if (m_zoomOrbit > 2.f)
        m_zoomOrbit = 2.f;
    // The flat and panorama zooms may grow here; their cameras lower them to the whole view.
    m_zoomPanorama -= step;
    if (m_zoomPanorama < 0.1f)
        m_zoomPanorama = 0.1f;
    m_zoomFlat -= step;
    if (m_zoomFlat < 0.1f)
        m_zoomFlat = 0.1f;
    m_zoomSphere -= step;
    if (m_zoomSphere < 0.1f) {
        m_zoomSphere = 0.1f;
        return false;
    }
    if (m_zoomSphere > kPi) {
        m_zoomSphere = kPi;
        return false;
    }
    m_projection = dx::PerspectiveFovLH(m_zoomOrbit * kPi / 4.f, 4.f / 3.f, 0.5f, 10.f);
    return true;
}

bool CSphereRenderer::SetLensCircle(float centreU, float centreV, float sizeU, float sizeV)
{
    m_lensCentreU = centreU;
    m_lensCentreV = centreV;
    m_lensSizeU = sizeU;
    m_lensSizeV = sizeV;
    return true;
}

bool CSphereRenderer::SetMirrorFlip(uint8_t mirror, uint8_t flip)
{
    m_mirrored = mirror;
    m_flipped = flip;
    return true;
}

uint8_t CSphereRenderer::SyncMirror(uint8_t mode, uint8_t transformCode)
{
    if (mode == PM_TWO_EYE)
        m_mirrored = m_mirrored ? 0 : 1;
    else
        m_mirrored = (transformCode >> 2) & 1;
    return GetViewState(mode, 0, 0);
}

uint8_t CSphereRenderer::SyncUpsideDown(uint8_t mode, uint8_t transformCode)
{
    if (mode == PM_RING || mode == PM_DOME || mode == PM_TWO_EYE) {
        m_flipped = m_flipped ? 0 : 1;
    } else if ((transformCode & 3) != 3) {
        const uint8_t turned = (transformCode >> 1) & 1;
        if ((m_flipped ? 1 : 0) != turned) {
            // A half turn is a flip plus a mirror.
            m_flipped = m_flipped ? 0 : 1;
            m_mirrored = m_mirrored ? 0 : 1;
        }
    }
    return GetViewState(mode, 0, 0);
}

uint8_t CSphereRenderer::ToggleFlip(uint8_t mode)
{
    m_flipped = m_flipped ? 0 : 1;
    return GetViewState(mode, 0, 0);
}

bool CSphereRenderer::CopyViewState(const CSphereRenderer* source)
{
    if (source == nullptr)
        return false;
    m_zoomOrbit = source->m_zoomOrbit;
    m_zoomPanorama = source->m_zoomPanorama;
    m_zoomFlat = source->m_zoomFlat;
    m_zoomSphere = source->m_zoomSphere;
    m_halfSphereMatrix = source->m_halfSphereMatrix;
    m_tilt = source->m_tilt;
    m_vrYaw = source->m_vrYaw;
    m_orientation = source->m_orientation;
    m_eye = source->m_eye;
    m_flatPan = source->m_flatPan;
    m_panoramaPan = source->m_panoramaPan;
    m_mirrored = source->m_mirrored;
    m_flipped = source->m_flipped;
    m_dragStart = {};
    m_dragEnd = {};
    return true;
}

bool CSphereRenderer::SwapViewState(CSphereRenderer* other)
{
    if (other == nullptr)
        return false;
    SwapLensCircle(other);
    std::swap(m_zoomOrbit, other->m_zoomOrbit);
    std::swap(m_zoomPanorama, other->m_zoomPanorama);
    std::swap(m_zoomFlat, other->m_zoomFlat);
    std::swap(m_zoomSphere, other->m_zoomSphere);
    std::swap(m_vrYaw, other->m_vrYaw);
    std::swap(m_eye, other->m_eye);
    std::swap(m_flatPan, other->m_flatPan);
    std::swap(m_panoramaPan, other->m_panoramaPan);
    std::swap(m_orientation, other->m_orientation);
    return true;
}

bool CSphereRenderer::SwapLensCircle(CSphereRenderer* other)
{
    if (other == nullptr)
        return false;
    std::swap(m_lensCentreU, other->m_lensCentreU);
    std::swap(m_lensCentreV, other->m_lensCentreV);
    std::swap(m_lensSizeU, other->m_lensSizeU);
    std::swap(m_lensSizeV, other->m_lensSizeV);
    return true;
}

bool CSphereRenderer::ResetCamera()
{
    if (!HasDevice())
        return false;
    m_view = dx::LookAtLH({0.f, 0.f, -4.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
    m_projection = dx::PerspectiveFovLH(kPi / 4.f, 1.f, 1.f, 100.f);
    ResetWorldTransform();
    m_dragStart = {};
    m_dragEnd = {};
    return true;
}

bool CSphereRenderer::ResetPose(uint8_t mode)
{
    m_orientation = dx::Identity();
    m_panoramaPan = {0.f, 0.f, -1.f};
    m_flatPan = {0.f, 0.f, -1.f};
    const bool halfSphere = mode == PM_HALF_SPHERE || mode == PM_TALL_HALF_SPHERE;
    if (halfSphere) {
        if (m_tilt.z < 0.f) {
            // The camera was turned over: turn its frame back by two quarter turns first.
            m_dragStart = {0, 0};
            m_dragEnd = {1256, 0};
            ApplyCamera(mode);
            m_dragStart = {1256, 0};
            m_dragEnd = {1256, 628};
            ApplyCamera(mode);
            ApplyCamera(mode);
            m_dragStart = {};
            m_dragEnd = {};
        }
        m_tilt = {0.f, kTiltY, kTiltZ};
    } else if (mode == PM_TWO_EYE) {
        m_eye = {0.f, -0.999964f, -0.006303f};
    } else {
        m_eye = {0.f, 0.f, -2.f};
    }
    m_zoomOrbit = 1.5f;
    m_zoomPanorama = kZoomFlatLimit;
    m_zoomFlat = kZoomFlatLimit;
    m_zoomSphere = 1.2f;
    m_ringWeight = 0.95f;
    m_vrYaw = 0.f;
    return true;
}

uint8_t CSphereRenderer::GetViewState(uint8_t mode, uint8_t kind, uint8_t flag) const
{
    uint8_t bits = 0;
    bool zoomed;
    if (mode == PM_FLAT || mode == PM_TALL_FLAT)
        zoomed = m_zoomFlat < kZoomFlatLimit;
    else if (mode == PM_PANORAMA)
        zoomed = m_zoomPanorama < kZoomFlatLimit;
    else if (mode == PM_TWO_EYE)
        zoomed = m_zoomSphere != 1.2f;
    else
        zoomed = m_zoomOrbit < 1.5f;
    if (zoomed)
        bits |= 8;
    if (m_mirrored)
        bits |= 4;
    if (m_flipped)
        bits |= 2;

    const dx::Vec3 initialPan{0.f, 0.f, -1.f};
    bool moved = false;
    if (kind == 1) {
        moved = flag != 0;
    } else if (kind == 2) {
        if (mode == PM_FLAT)
            moved = flag != 0;
        else if (mode == PM_PANORAMA)
            moved = !(m_panoramaPan == initialPan);
    } else if (mode == PM_FLAT) {
        moved = !(m_flatPan == initialPan);
    } else if (mode == PM_PANORAMA) {
        moved = !(m_panoramaPan == initialPan);
    } else if (mode == PM_TWO_EYE) {
        moved = m_dragStart.y != 0 || m_dragEnd.y != 0 || m_vrYaw != 0.f;
    } else {
        const bool dragging = m_dragStart.x != 0 || m_dragStart.y != 0 || m_dragEnd.x != 0 || m_dragEnd.y != 0;
        // The pose the eye alone gives, compared exactly with the orientation.
        const dx::Vec3 f = dx::Normalize({-m_eye.x, -m_eye.y, -m_eye.z});
        const dx::Vec3 r = dx::Normalize(dx::Cross({0.f, 1.f, 0.f}, f));
        const dx::Vec3 u2 = dx::Normalize(dx::Cross(f, r));
        moved = dragging || !(m_orientation == dx::FromRows(r, u2, f, {}));
    }
    if (moved)
        bits |= 1;
    return bits;
}

bool CSphereRenderer::SetPanFromPicture(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                                        int32_t bottom)
{
    const float hv = ViewHeight(m_zoomFlat);
    const int64_t shownWidth = static_cast<int64_t>(right) - left;
    const int64_t shownHeight = static_cast<int64_t>(bottom) - top;
    // Position of the shown part within the room it can move in, 0 at the left or top edge and
    // 1 at the right or bottom edge, turned into plane-camera drag units (0.001 per unit).
    if (shownWidth == width) {
        m_dragEnd.x = 0;
    } else {
        const float q = static_cast<float>(left) / static_cast<float>(width - shownWidth);
        int32_t x = TruncateToInt((q - 0.5f) * (0.5f - hv * 640.f / 480.f * 0.5f) * -2000.f);
        if ((m_mirrored != 0) != (m_flipped != 0))
            x = -x;
        m_dragEnd.x = x;
    }
    if (shownHeight == height) {
        m_dragEnd.y = 0;
    } else {
        const float q = static_cast<float>(top) / static_cast<float>(height - shownHeight);
        int32_t y = TruncateToInt((q - 0.5f) * (0.375f - hv * 0.5f) * -2000.f);
        if (m_flipped)
            y = -y;
        m_dragEnd.y = y;
    }
    return true;
}
