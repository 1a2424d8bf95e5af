/*
 * Unit tests pin the dx math helpers to left-handed, row-vector conventions: each test builds
 * matrices with LookAtLH, PerspectiveFovLH, the rotations, Multiply or Inverse, pushes points
 * through TransformCoord and compares against hand-worked numbers. Two helpers compare element by
 * element so a failure names the element that differs. The last test checks that ToQMatrix copies
 * the storage so that QMatrix4x4::map lands on the same point as TransformCoord.
 */
#include "render/d3dx_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Absolute tolerance for every near comparison; the hand-computed constants are written to six
// decimal places.
constexpr float kTol = 1e-5f;

// The message names the failing element in 1-based form, so r = 2, c = 3 prints "_34".
void ExpectMatrixNear(const dx::Mat4& got, const float (&want)[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want[r][c], kTol) << "element _" << r + 1 << c + 1;
}

void ExpectVecNear(const dx::Vec3& got, const dx::Vec3& want)
{
    EXPECT_NEAR(got.x, want.x, kTol);
    EXPECT_NEAR(got.y, want.y, kTol);
    EXPECT_NEAR(got.z, want.z, kTol);
}

TEST(D3dxMath, LookAtLhMatchesHandComputedMatrices)
{
    // The renderer's start view: straight down +z from (0, 0, -4).
    ExpectMatrixNear(dx::LookAtLH({0, 0, -4}, {0, 0, 0}, {0, 1, 0}),
                     {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 4, 1}});
    // An oblique eye (1, 2, 3) looking at the origin; axes worked out by hand.
    ExpectMatrixNear(dx::LookAtLH({1, 2, 3}, {0, 0, 0}, {0, 1, 0}),
                     {{-0.948683f, -0.169031f, -0.267261f, 0},
                      {0, 0.845154f, -0.534522f, 0},
                      {0.316228f, -0.507093f, -0.801784f, 0},
                      {0, 0, 3.741657f, 1}});
}

TEST(D3dxMath, PerspectiveFovLhMapsNearToZeroAndFarToOne)
{
    // For fov pi/4 the y scale is 1/tan(pi/8) = 2.414214, and with aspect 1 the x scale matches; z
    // row gives 100/99 = 1.010101 and -1*100/99 = -1.010101, so z = 1 maps to (1.0101 - 1.0101)/1
    // = 0 and z = 100 to (101.0101 - 1.0101)/100 = 1.
    const dx::Mat4 p = dx::PerspectiveFovLH(3.1415927f / 4.f, 1.f, 1.f, 100.f);
    ExpectMatrixNear(p, {{2.414214f, 0, 0, 0}, {0, 2.414214f, 0, 0}, {0, 0, 1.010101f, 1}, {0, 0, -1.010101f, 0}});
    EXPECT_NEAR(dx::TransformCoord({0, 0, 1}, p).z, 0.f, kTol);
    EXPECT_NEAR(dx::TransformCoord({0, 0, 100}, p).z, 1.f, kTol);
    // Negative field of view and aspect are how the cameras flip and mirror: the signs survive.
    const dx::Mat4 negativeFov = dx::PerspectiveFovLH(-1.f, 4.f / 3.f, 0.5f, 10.f);
    // 1/tan(-1/2) is negative, and dividing it by a positive aspect keeps x negative too.
    EXPECT_LT(negativeFov.m[0][0], 0.f);
    EXPECT_LT(negativeFov.m[1][1], 0.f);
    const dx::Mat4 negativeAspect = dx::PerspectiveFovLH(1.f, -4.f / 3.f, 0.5f, 10.f);
    // Only the x scale takes the aspect's sign.
    EXPECT_LT(negativeAspect.m[0][0], 0.f);
    EXPECT_GT(negativeAspect.m[1][1], 0.f);
}

TEST(D3dxMath, RotationsTurnXTowardsYInTheLeftHandedSense)
{
    const float half = 3.1415927f / 2.f;
    ExpectVecNear(dx::TransformCoord({1, 0, 0}, dx::RotationZ(half)), {0, 1, 0});
    // Left-handed: a positive quarter turn about y carries +x to -z.
    ExpectVecNear(dx::TransformCoord({1, 0, 0}, dx::RotationY(half)), {0, 0, -1});
    // A quaternion about an unnormalised axis gives the same matrix as the axis rotation.
    const dx::Quat q = dx::RotationAxis({0, 0, 2}, half);
    // The axis is normalised to (0, 0, 1) first, so z and w are sin(pi/4) and cos(pi/4).
    EXPECT_NEAR(q.z, 0.707107f, kTol);
    EXPECT_NEAR(q.w, 0.707107f, kTol);
    const dx::Mat4 fromQ = dx::RotationQuaternion(q);
    const dx::Mat4 rz = dx::RotationZ(half);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(fromQ.m[r][c], rz.m[r][c], kTol);
    const dx::Mat4 fromQy = dx::RotationQuaternion(dx::RotationAxis({0, 1, 0}, 0.3f));
    ExpectVecNear(dx::TransformCoord({1, 2, 3}, fromQy), dx::TransformCoord({1, 2, 3}, dx::RotationY(0.3f)));
    // A zero axis (a camera step without a drag) is no rotation at all.
    EXPECT_EQ(dx::RotationQuaternion(dx::RotationAxis({0, 0, 0}, 0.f)), dx::Identity());
}

TEST(D3dxMath, MultiplyAppliesLeftOperandFirstAndTranslationLast)
{
    const dx::Mat4 m = dx::Multiply(dx::RotationZ(3.1415927f / 2.f), dx::Translation(1, 2, 3));
    // (1,0,0) is rotated to (0,1,0), then translated to (1,3,3); the other order would give
    // (-2,2,3).
    ExpectVecNear(dx::TransformCoord({1, 0, 0}, m), {1, 3, 3});
    // TransformCoord divides by w.
    dx::Mat4 half;
    // The default Mat4 is relied on as identity, so only w doubles: (2,4,6) gets w = 2 and comes
    // out (1,2,3).
    half.m[3][3] = 2.f;
    ExpectVecNear(dx::TransformCoord({2, 4, 6}, half), {1, 2, 3});
}

TEST(D3dxMath, InverseUndoesACameraFrameAndRefusesSingularMatrices)
{
    const dx::Mat4 frame = dx::Multiply(dx::RotationY(0.7f), dx::Translation(0.5f, -2.f, 3.f));
    dx::Mat4 inv;
    ASSERT_TRUE(dx::Inverse(frame, &inv));
    const dx::Mat4 product = dx::Multiply(frame, inv);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.f : 0.f, kTol);

    dx::Mat4 singular;
    // One zero on the identity diagonal makes the determinant zero; the failure must leave the
    // output untouched.
    singular.m[2][2] = 0.f;
    dx::Mat4 untouched = dx::Translation(7, 7, 7);
    EXPECT_FALSE(dx::Inverse(singular, &untouched));
    EXPECT_EQ(untouched, dx::Translation(7, 7, 7));
}

TEST(D3dxMath, NormalizeKeepsTheZeroVectorAndCrossIsLeftToRight)
{
    // The zero vector comes back as zero rather than a division by a zero length.
    EXPECT_EQ(dx::Normalize({0, 0, 0}), (dx::Vec3{0, 0, 0}));
    ExpectVecNear(dx::Normalize({3, 0, 4}), {0.6f, 0, 0.8f});
    ExpectVecNear(dx::Cross({0, 1, 0}, {0, 0, 1}), {1, 0, 0});
}

TEST(D3dxMath, QMatrixStorageHoldsTheRowsSoColumnProductIsTheRowProduct)
{
    const dx::Mat4 m = dx::Multiply(dx::RotationZ(0.4f), dx::Translation(1, 2, 3));
    const QMatrix4x4 q = dx::ToQMatrix(m);
    // Element i is row i/4, column i%4, e.g. i = 6 is m[1][2]; Qt reads this array column-major,
    // so it holds the transpose, and map on a column vector equals the row-vector product.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(q.constData()[i], m.m[i / 4][i % 4]) << i;
    const QVector3D mapped = q.map(QVector3D(0.5f, -1.f, 2.f));
    const dx::Vec3 want = dx::TransformCoord({0.5f, -1.f, 2.f}, m);
    EXPECT_NEAR(mapped.x(), want.x, kTol);
    EXPECT_NEAR(mapped.y(), want.y, kTol);
    EXPECT_NEAR(mapped.z(), want.z, kTol);
}

} // namespace
