// Row-vector, left-handed matrix and quaternion helpers for the renderer's cameras.
//
// The renderer's cameras are defined in the Direct3D convention: a point is a row vector that is
// multiplied on the left of a matrix (p' = p * M), translation lives in the fourth row, and the
// projection maps view-space z in [near, far] to clip z in [0, w]. These helpers follow the
// D3DX functions of the same names exactly, in single precision, so that the camera arithmetic
// (clamps, wraps, quaternion steps) lands on exactly the numbers the cameras' limits are set for.
// The shader takes the matrices unchanged (see ToQMatrix) and converts clip z to OpenGL's range.
#pragma once

#include <QMatrix4x4>

namespace dx {

struct Vec3 {
    float x = 0.f, y = 0.f, z = 0.f;
    bool operator==(const Vec3&) const = default;
};

struct Quat {
    float x = 0.f, y = 0.f, z = 0.f, w = 1.f;
};

// m[row][col]; element _RC of Direct3D is m[R-1][C-1].
struct Mat4 {
    float m[4][4] = {{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, 0.f, 1.f}};
    bool operator==(const Mat4& o) const;
    Vec3 Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
};

Mat4 Identity();
// A * B: applies A first, then B, for row vectors.
Mat4 Multiply(const Mat4& a, const Mat4& b);
// General inverse; false (out unchanged) when the matrix is singular.
bool Inverse(const Mat4& in, Mat4* out);
Mat4 LookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
Mat4 PerspectiveFovLH(float fovy, float aspect, float zn, float zf);
Mat4 RotationY(float angle);
Mat4 RotationZ(float angle);
Mat4 Translation(float x, float y, float z);
// Rows (r, 0), (u, 0), (f, 0), (p, 1): the frame of a camera at p looking along f.
Mat4 FromRows(const Vec3& r, const Vec3& u, const Vec3& f, const Vec3& p);

Quat RotationAxis(const Vec3& axis, float angle);
Mat4 RotationQuaternion(const Quat& q);

Vec3 Cross(const Vec3& a, const Vec3& b);
float Dot(const Vec3& a, const Vec3& b);
// The zero vector normalises to itself (a camera step with no drag must change nothing).
Vec3 Normalize(const Vec3& v);
// (v, 1) * M divided by the resulting w.
Vec3 TransformCoord(const Vec3& v, const Mat4& m);

// The same 16 numbers as a QMatrix4x4 whose column-major data equals the row-major Direct3D
// array. Uploaded as a GLSL mat4, "M * vec4(p, 1)" then computes the row-vector product p * M.
QMatrix4x4 ToQMatrix(const Mat4& m);

} // namespace dx
