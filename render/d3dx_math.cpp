#include "render/d3dx_math.h"

#include <cmath>

namespace dx {

bool Mat4::operator==(const Mat4& o) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

Mat4 Identity()
{
    return Mat4{};
}

Mat4 Multiply(const Mat4& a, const Mat4& b)
{
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                          a.m[r][3] * b.m[3][c];
    return out;
}

bool Inverse(const Mat4& in, Mat4* out)
{
    const float* a = &in.m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.f || !std::isfinite(det))
        return false;
    const float k = 1.f / det;
    for (int i = 0; i < 16; ++i)
        out->m[i / 4][i % 4] = inv[i] * k;
    return true;
}

Mat4 LookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up)
{
    const Vec3 zaxis = Normalize({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    const Vec3 xaxis = Normalize(Cross(up, zaxis));
    const Vec3 yaxis = Cross(zaxis, xaxis);
    Mat4 out;
    out.m[0][0] = xaxis.x;
    out.m[0][1] = yaxis.x;
    out.m[0][2] = zaxis.x;
    out.m[1][0] = xaxis.y;
    out.m[1][1] = yaxis.y;
    out.m[1][2] = zaxis.y;
    out.m[2][0] = xaxis.z;
    out.m[2][1] = yaxis.z;
    out.m[2][2] = zaxis.z;
    out.m[3][0] = -Dot(xaxis, eye);
    out.m[3][1] = -Dot(yaxis, eye);
    out.m[3][2] = -Dot(zaxis, eye);
    return out;
}

Mat4 PerspectiveFovLH(float fovy, float aspect, float zn, float zf)
{
    // Negative field-of-view or aspect values are how the cameras mirror and flip: the scales
    // keep their sign on purpose.
    const float t = static_cast<float>(std::tan(static_cast<double>(fovy / 2.f)));
    Mat4 out;
    out.m[0][0] = 1.f / (aspect * t);
    out.m[1][1] = 1.f / t;
    out.m[2][2] = zf / (zf - zn);
    out.m[2][3] = 1.f;
    out.m[3][2] = (zn * zf) / (zn - zf);
    out.m[3][3] = 0.f;
    return out;
}

Mat4 RotationY(float angle)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    Mat4 out;
    out.m[0][0] = c;
    out.m[0][2] = -s;
    out.m[2][0] = s;
    out.m[2][2] = c;
    return out;
}

Mat4 RotationZ(float angle)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    Mat4 out;
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    return out;
}

Mat4 Translation(float x, float y, float z)
{
    Mat4 out;
    out.m[3][0] = x;
    out.m[3][1] = y;
    out.m[3][2] = z;
    return out;
}

Mat4 FromRows(const Vec3& r, const Vec3& u, const Vec3& f, const Vec3& p)
{
    Mat4 out;
    const Vec3 rows[4] = {r, u, f, p};
    for (int i = 0; i < 4; ++i) {
        out.m[i][0] = rows[i].x;
        out.m[i][1] = rows[i].y;
        out.m[i][2] = rows[i].z;
        out.m[i][3] = i == 3 ? 1.f : 0.f;
    }
    return out;
}

Quat RotationAxis(const Vec3& axis, float angle)
{
    const Vec3 n = Normalize(axis);
    const float s = static_cast<float>(std::sin(static_cast<double>(angle / 2.f)));
    const float c = static_cast<float>(std::cos(static_cast<double>(angle / 2.f)));
    return {n.x * s, n.y * s, n.z * s, c};
}

Mat4 RotationQuaternion(const Quat& q)
{
    Mat4 out;
    out.m[0][0] = 1.f - 2.f * (q.y * q.y + q.z * q.z);
    out.m[0][1] = 2.f * (q.x * q.y + q.z * q.w);
    out.m[0][2] = 2.f * (q.x * q.z - q.y * q.w);
    out.m[1][0] = 2.f * (q.x * q.y - q.z * q.w);
    out.m[1][1] = 1.f - 2.f * (q.x * q.x + q.z * q.z);
    out.m[1][2] = 2.f * (q.y * q.z + q.x * q.w);
    out.m[2][0] = 2.f * (q.x * q.z + q.y * q.w);
    out.m[2][1] = 2.f * (q.y * q.z - q.x * q.w);
    out.m[2][2] = 1.f - 2.f * (q.x * q.x + q.y * q.y);
    return out;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Normalize(const Vec3& v)
{
    const float len = static_cast<float>(std::sqrt(static_cast<double>(v.x * v.x + v.y * v.y + v.z * v.z)));
    if (len == 0.f)
        return {};
    return {v.x / len, v.y / len, v.z / len};
}

Vec3 TransformCoord(const Vec3& v, const Mat4& m)
{
    const float x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    const float y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    const float z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    const float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
    if (w == 0.f)
        return {x, y, z};
    return {x / w, y / w, z / w};
}

QMatrix4x4 ToQMatrix(const Mat4& m)
{
    // QMatrix4x4's constructor takes row-major values; giving it the transpose makes its
    // column-major storage hold the Direct3D rows in order.
    return QMatrix4x4(m.m[0][0], m.m[1][0], m.m[2][0], m.m[3][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[3][1],
                      m.m[0][2], m.m[1][2], m.m[2][2], m.m[3][2], m.m[0][3], m.m[1][3], m.m[2][3], m.m[3][3]);
}

} // namespace dx
