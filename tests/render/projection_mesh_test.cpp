/*
 * Checks BuildProjectionMesh for each projection mode: buffer sizes and triangle count, refusal of
 * bad circle sizes, spot vertices of the stitched strips, the surfaces the curved meshes lie on,
 * mirroring, the two-eye bands and finite flat texture coordinates. Most meshes come from Build, a
 * fresh ProjectionMesh filled from MeshParams, so no test depends on another. Flat meshes, ring
 * and dome are read from plane; the half-sphere and two-eye meshes use sphere, and two-eye adds
 * rightEye and the two bands.
 */
#include "render/projection_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

constexpr float kTol = 1e-5f;

// A failed build is reported with EXPECT and the mesh is still returned, so the checks after it
// show what was left.
ProjectionMesh Build(uint8_t mode, MeshParams p = {})
{
    ProjectionMesh mesh;
    EXPECT_TRUE(BuildProjectionMesh(mode, p, &mesh)) << int(mode);
    return mesh;
}

// Compares position and texture coordinate within kTol; the colour is not checked.
void ExpectVertex(const MeshVertex& got, const MeshVertex& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, kTol) << what;
    EXPECT_NEAR(got.y, want.y, kTol) << what;
    EXPECT_NEAR(got.z, want.z, kTol) << what;
    EXPECT_NEAR(got.u, want.u, kTol) << what;
    EXPECT_NEAR(got.v, want.v, kTol) << what;
}

struct SizeCase {
    uint8_t mode;
    size_t plane, sphere, rightEye, band;
    // triangles is the count the draw uses; -1 is a fresh mesh's value, which modes without a mesh
    // leave as is.
    int32_t triangles;
};

TEST(ProjectionMesh, EveryModeFillsItsBuffersWithTheSizesTheDrawsExpect)
{
    // Plane rows hold 130 vertices (a leading copy, 64 upper and lower pairs, a trailing copy),
    // and 31 rows give 4030; panorama rows hold 258, 31 x 258 = 7998; the tall panorama has 63
    // rows of 66, 4158; each two-eye eye 239 rows of 128, 30592.
    const SizeCase cases[] = {
        {PM_PLANE, 4030, 0, 0, 0, 4027},        {PM_FLAT, 4030, 0, 0, 0, 4027},
        {PM_PANORAMA, 7998, 0, 0, 0, 7996},     {PM_RING, 3968, 0, 0, 0, 3966},
        {PM_DOME, 1984, 0, 0, 0, 1982},         {PM_HALF_SPHERE, 0, 32640, 0, 0, 32280},
        {PM_TWO_EYE, 0, 30592, 30592, 4096, 32640}, {PM_TALL_FISHEYE, 4030, 0, 0, 0, 4027},
        {PM_TALL_FLAT, 4030, 0, 0, 0, 4027},    {PM_TALL_HALF_SPHERE, 0, 32640, 0, 0, 32280},
        {PM_TALL_PANORAMA, 4158, 0, 0, 0, 4155},
        // Modes without a mesh fill nothing and keep the previous triangle count.
        {PM_FISHEYE, 0, 0, 0, 0, -1}, {8, 0, 0, 0, 0, -1}, {11, 0, 0, 0, 0, -1}, {12, 0, 0, 0, 0, -1},
        {13, 0, 0, 0, 0, -1}, {16, 0, 0, 0, 0, -1}, {255, 0, 0, 0, 0, -1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(int(c.mode));
        const ProjectionMesh m = Build(c.mode);
        EXPECT_EQ(m.plane.size(), c.plane);
        EXPECT_EQ(m.sphere.size(), c.sphere);
        EXPECT_EQ(m.rightEye.size(), c.rightEye);
        EXPECT_EQ(m.upperBand.size(), c.band);
        EXPECT_EQ(m.lowerBand.size(), c.band);
        EXPECT_EQ(m.triangles, c.triangles);
        EXPECT_LE(m.plane.size(), kPlaneVertexCapacity);
        EXPECT_LE(m.sphere.size(), kSphereVertexCapacity);
        EXPECT_LE(m.upperBand.size(), kBandVertexCapacity);
    }
}

TEST(ProjectionMesh, NegativeOrUndefinedCircleSizesAreRefusedAndZeroCollapsesToTheCentre)
{
    ProjectionMesh mesh;
    // Negative or NaN sizes are refused; the reused mesh stays empty with triangle count -1.
    for (const auto& [su, sv] : {std::pair{-0.1f, 1.f}, {0.75f, -1.f}, {NAN, 1.f}}) {
        MeshParams p;
        p.lensSizeU = su;
        p.lensSizeV = sv;
        EXPECT_FALSE(BuildProjectionMesh(PM_DOME, p, &mesh));
        EXPECT_TRUE(mesh.plane.empty());
        EXPECT_EQ(mesh.triangles, -1);
    }
    MeshParams zero;
    zero.lensCentreU = 0.3f;
    zero.lensCentreV = 0.6f;
    zero.lensSizeU = 0.f;
    zero.lensSizeV = 0.f;
    // A zero-size circle sends every dome texture coordinate to the centre (0.3, 0.6).
    const ProjectionMesh dome = Build(PM_DOME, zero);
    for (const MeshVertex& v : dome.plane) {
        EXPECT_FLOAT_EQ(v.u, 0.3f);
        EXPECT_FLOAT_EQ(v.v, 0.6f);
    }
}

TEST(ProjectionMesh, StitchedRowsAndSpotValues)
{
    MeshParams p;
    p.lensCentreU = 0.45f;
    p.lensCentreV = 0.55f;
    p.lensSizeU = 0.75f;
    p.lensSizeV = 1.f;
    const float su = 0.75f;

    const ProjectionMesh plane = Build(PM_PLANE, p);
    // The leading vertex repeats the first so consecutive strips can be joined; the top row lies
    // at y = 0.5 x su = 0.375 and runs u from 0 to 1.
    ExpectVertex(plane.plane[0], {-0.5f, 0.5f * su, 0, 0, 0}, "plane leading vertex");
    ExpectVertex(plane.plane[1], {-0.5f, 0.5f * su, 0, 0, 0}, "plane first upper vertex");
    ExpectVertex(plane.plane[127], {0.5f, 0.5f * su, 0, 1, 0}, "plane last upper vertex of row 0");
    // The trailing vertex of row 0 already lies one row, 1/31 of su, lower.
    ExpectVertex(plane.plane[129], {0.5f, (0.5f - 1.f / 31.f) * su, 0, 0, 0}, "plane trailing vertex of row 0");
    ExpectVertex(plane.plane[4029], {0.5f, -0.5f * su, 0, 0, 0}, "plane last trailing vertex");

    const ProjectionMesh pano = Build(PM_PANORAMA, p);
    ExpectVertex(pano.plane[0], {-1, -0.11942625f, 0, 0, 0}, "panorama leading vertex");
    // Row 0 lies at radius 1 - 0.95 around the centre.
    ExpectVertex(pano.plane[1], {-1, -0.11942625f, 0, 0.025f * su + 0.45f, 0.55f}, "panorama copy 1");
    // The same texture point appears at x -1 and x 0, half the strip's width of 2 apart.
    ExpectVertex(pano.plane[129], {0, -0.11942625f, 0, 0.025f * su + 0.45f, 0.55f}, "panorama copy 2");
    ExpectVertex(pano.plane[257], {1, -0.11942625f + 0.2388525f / 31.f, 0, 0, 0}, "panorama trailing vertex");

    const ProjectionMesh dome = Build(PM_DOME, p);
    // Column 0 and the last column both sit at the pole and sample the circle's centre.
    ExpectVertex(dome.plane[0], {0, 1, 0, 0.45f, 0.55f}, "dome pole");
    ExpectVertex(dome.plane[62], {0, 1, 0, 0.45f, 0.55f}, "dome pole, last column");

    const ProjectionMesh tall = Build(PM_TALL_FISHEYE, p);
    ExpectVertex(tall.plane[0], {0.5f, 0.5f, 0, 0, 0}, "tall leading vertex");
    // The quarter turn: picture u runs down the square, v right to left; u starts outside 0..1.
    ExpectVertex(tall.plane[1], {0.5f, 0.5f, 0, -0.125f * 1.333f, 0}, "tall first vertex");
    // u stays -0.125 x 1.333 along the top row while v runs 0 to 1 as x goes from 0.5 to -0.5.
    ExpectVertex(tall.plane[127], {-0.5f, 0.5f, 0, -0.125f * 1.333f, 1}, "tall last upper vertex");

    const ProjectionMesh tallPano = Build(PM_TALL_PANORAMA, p);
    ExpectVertex(tallPano.plane[0], {-0.5f, 0.5f, 0, 0, 0}, "tall panorama first strip");
    // Index 33 x 66 = 2178 starts row 33 at x 0.5, the reverse of row 0's -0.5, at y 0.5 - 33/63.
    ExpectVertex(tallPano.plane[33 * 66], {0.5f, 0.5f - 33.f / 63.f, 0, 0, 0}, "tall panorama second half");
    ExpectVertex(tallPano.plane[4157], {-0.5f, 0.5f - 1.f, 0, 0, 0}, "tall panorama last trailing vertex");
}

TEST(ProjectionMesh, CurvedMeshesLieOnTheirSurfacesWithinTheLensCircle)
{
    MeshParams p;
    for (uint8_t mode : {PM_DOME, PM_HALF_SPHERE, PM_TWO_EYE, PM_RING}) {
        SCOPED_TRACE(int(mode));
        const ProjectionMesh m = Build(mode, p);
        // Ring and dome keep their vertices in plane, the sphere modes in sphere.
        const std::vector<MeshVertex>& vs = mode == PM_RING || mode == PM_DOME ? m.plane : m.sphere;
        for (const MeshVertex& v : vs) {
            if (mode == PM_RING) {
                // Ring vertices lie on the unit cylinder about y, with height within ±0.477705.
                ASSERT_NEAR(v.x * v.x + v.z * v.z, 1.f, 1e-5f);
                ASSERT_LE(std::fabs(v.y), 0.477705f + kTol);
            } else {
                ASSERT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.f, 1e-5f);
            }
        }
    }
    // The half-sphere texture radius reaches the variant's lens radius at the last row.
    for (const auto& [variant, radius] : {std::pair<uint8_t, float>{0, 0.55f}, {1, 0.75f}, {3, 0.55f}}) {
        p.lensVariant = variant;
        const ProjectionMesh m = Build(PM_HALF_SPHERE, p);
        float widest = 0;
        for (const MeshVertex& v : m.sphere)
            widest = std::max(widest, std::hypot((v.u - 0.5f) / 0.75f, v.v - 0.5f));
        EXPECT_NEAR(widest, radius, 1e-4f) << int(variant);
    }
}

TEST(ProjectionMesh, MirroringTurnsOnlyTheCurvedMeshes)
{
    MeshParams plain, mirrored;
    mirrored.mirrored = true;
    for (uint8_t mode : {PM_PLANE, PM_FLAT, PM_PANORAMA, PM_TALL_FISHEYE, PM_TALL_FLAT, PM_TALL_PANORAMA}) {
        const ProjectionMesh a = Build(mode, plain), b = Build(mode, mirrored);
        ASSERT_EQ(a.plane.size(), b.plane.size());
        // memcmp compares raw vertices, so flat meshes must be the same byte for byte with
        // mirroring on.
        EXPECT_EQ(0, std::memcmp(a.plane.data(), b.plane.data(), a.plane.size() * sizeof(MeshVertex))) << int(mode);
    }
    for (uint8_t mode : {PM_RING, PM_DOME, PM_HALF_SPHERE, PM_TWO_EYE}) {
        const ProjectionMesh a = Build(mode, plain), b = Build(mode, mirrored);
        const auto& va = a.plane.empty() ? a.sphere : a.plane;
        const auto& vb = b.plane.empty() ? b.sphere : b.plane;
        bool anyX = false;
        for (size_t i = 0; i < va.size(); ++i) {
            // Curved meshes negate x exactly and keep y and u; anyX guards against every x being
            // zero, which would pass trivially.
            ASSERT_EQ(va[i].x, -vb[i].x) << int(mode) << " vertex " << i;
            ASSERT_EQ(va[i].y, vb[i].y);
            ASSERT_EQ(va[i].u, vb[i].u);
            anyX = anyX || va[i].x != 0.f;
        }
        EXPECT_TRUE(anyX) << int(mode);
    }
}

TEST(ProjectionMesh, TwoEyesSitAtFixedCentresAndTheirBandsFade)
{
    MeshParams p;
    p.lensCentreU = 0.3f; // not used by the two-eye mesh
    p.lensCentreV = 0.7f;
    p.lensSizeU = 0.48f;
    for (const auto& [variant, left, right] : {std::tuple<uint8_t, float, float>{1, 0.25f, 0.75f}, {4, 0.25f, 0.75f},
                                               {5, 0.75f, 0.25f}}) {
        SCOPED_TRACE(int(variant));
        p.lensVariant = variant;
        const ProjectionMesh m = Build(PM_TWO_EYE, p);
        // Variants 1 and 4 put the left eye's pole at u 0.25 and the right's at 0.75, variant 5
        // swaps them; the right eye's pole lies at y -1.
        ExpectVertex(m.sphere[0], {0, 1, 0, left, 0.5f}, "left eye pole");
        ExpectVertex(m.rightEye[0], {0, -1, 0, right, 0.5f}, "right eye pole");
        // The bands continue each eye where its last row ends.
        const MeshVertex& lastLeft = m.sphere[238 * 128 + 1];
        EXPECT_NEAR(m.upperBand[0].y, lastLeft.y, kTol);
        EXPECT_NEAR(m.upperBand[0].u, lastLeft.u, kTol);
        const MeshVertex& lastRight = m.rightEye[238 * 128 + 1];
        EXPECT_NEAR(m.lowerBand[0].y, lastRight.y, kTol);
        EXPECT_NEAR(m.lowerBand[0].u, lastRight.u, kTol);
    }
    const ProjectionMesh m = Build(PM_TWO_EYE, p);
    // Both bands start opaque white.
    EXPECT_EQ(m.upperBand.front().argb, 0xFFFFFFFFu);
    EXPECT_EQ(m.lowerBand.front().argb, 0xFFFFFFFFu);
    EXPECT_EQ(m.upperBand.back().argb, 0x26FFFFFFu); // alpha 255 - 7 x 31 = 38
    EXPECT_EQ(m.lowerBand.back().argb, 0x26262626u); // premultiplied
    // The last band row passes the equator: a = 271/255 of the quarter turn.
    EXPECT_LT(m.upperBand.back().y, 0.f);
    EXPECT_GT(m.lowerBand.back().y, 0.f);
}

TEST(ProjectionMesh, FlatViewIsFiniteOnItsEdgeRows)
{
    // Texture coordinates of the outermost rows of the rectified flat and tall modes must be
    // neither infinite nor NaN.
    for (uint8_t mode : {PM_FLAT, PM_TALL_FLAT, PM_TALL_PANORAMA}) {
        const ProjectionMesh m = Build(mode);
        for (const MeshVertex& v : m.plane)
            ASSERT_TRUE(std::isfinite(v.u) && std::isfinite(v.v)) << int(mode);
    }
    // The rectified view keeps the picture centre in the middle of the square.
    const ProjectionMesh flat = Build(PM_FLAT);
    // Row 15 of 31, pair 31 of 64, sits next to the middle of the square and must sample near the
    // picture centre (0.5, 0.5).
    const MeshVertex& nearCentre = flat.plane[15 * 130 + 1 + 2 * 31];
    EXPECT_NEAR(nearCentre.u, 0.5f, 0.02f);
    EXPECT_NEAR(nearCentre.v, 0.5f, 0.05f);
}

} // namespace
