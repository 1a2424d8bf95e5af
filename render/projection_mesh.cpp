/*
 * Builds the triangle-strip vertex arrays of each projection mode on the CPU, from the picture
 * circle's centre and diameters. BuildProjectionMesh checks the sizes, packs them into a Circle
 * and a mirror sign, and hands off to one builder, then records the triangle count to store. Many
 * builders walk 31 rows of 64 columns and emit each column as a vertex pair on the row's two
 * edges, so one row is one strip. Several also add a vertex with texture (0, 0) before and after
 * each row to join the rows, while the circle-based builders put texture coordinates at the centre
 * plus offsets scaled by su and sv.
 */
#include "render/projection_mesh.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// The meshes are single-precision geometry; only the transcendental functions are evaluated in
// double and rounded back.
float Sin(float x)
{
    return static_cast<float>(std::sin(static_cast<double>(x)));
}
float Cos(float x)
{
    return static_cast<float>(std::cos(static_cast<double>(x)));
}
float Sqrt(float x)
{
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

// k/63 for k from 0 to 63 gives 64 values from 0 to 1 inclusive, so the first and last columns lie
// on the two edges; rows use i/31 and (i+1)/31 the same way.
float Frac(uint32_t n, uint32_t d)
{
    return static_cast<float>(n) / static_cast<float>(d);
}

// cu, cv: the picture-circle centre; su, sv: its diameters in u and v, as MeshParams supplies
// them.
struct Circle {
    float cu, cv, su, sv;
};

// Mode 1: the whole picture on a rectangle 1 wide and su high.
void BuildPlane(const Circle& c, std::vector<MeshVertex>& out)
{
    // 31 rows of 1 + 64 × 2 + 1 vertices make 4030.
    out.reserve(4030);
    for (uint32_t i = 0; i < 31; ++i) {
        const float a = Frac(i, 31), a2 = Frac(i + 1, 31);
        // The height scales with su: for su 0.75 the rows run from y 0.375 down to -0.375, and u
        // and v cover the whole texture, not only the circle.
        const float y = (0.5f - a) * c.su, y2 = (0.5f - a2) * c.su;
        // This opening vertex and the closing one after the loop repeat the row's edge with
        // texture (0, 0), joining this row's strip to the next.
        out.push_back({-0.5f, y, 0.f, 0.f, 0.f});
        for (uint32_t k = 0; k < 64; ++k) {
            const float e = Frac(k, 63);
            out.push_back({e - 0.5f, y, 0.f, e, a});
            out.push_back({e - 0.5f, y2, 0.f, e, a2});
        }
        out.push_back({0.5f, y2, 0.f, 0.f, 0.f});
    }
}

// Mode 2: rectified view of the picture circle. Where a sine or cosine is zero a quotient becomes
// infinite and its reciprocal term vanishes; the first and last rows depend on that.
MeshVertex FlatVertex(const Circle& c, float e, float b)
{
    // The vertex stays at the unwarped grid point (X, Y); only u and v carry the rectification.
    const float X = e - 0.5f, Y = b - 0.5f;
    const float phi = kPi * e - kPi / 2.f;
    const float S = std::fabs(Sin(kPi * b));
    const float C = Cos(kPi * b);
    const float T = 0.1f * c.cu * c.cv;
    const float d = Sqrt(c.cu * c.cv + X * X + Y * Y);
    const float sphi = Sin(phi), cphi = Cos(phi);
    const float pu = Sqrt(X * X / (sphi * sphi) + T + 0.5f * Y * Y / (S * S));
    // The sign of u - cu follows X and that of v - cv follows 0.5 - b, so column 0 (X -0.5)
    // samples below cu and row 0, placed at Y -0.5, samples above cv.
    const float u = Sqrt(1.f / (1.25f * pu) + sphi * sphi * sphi * sphi) * (1.1f * X / d) * 0.5f * c.su + c.cu;
    const float pv = Sqrt(X * X / (cphi * cphi) + T + Y * Y / (C * C));
    const float v = Sqrt(1.f / (1.25f * pv) + C * C * C * C) * (1.1f * (0.5f - b) / d) * 0.5f * c.sv + c.cv;
    return {X, Y, 0.f, u, v};
}

// Same 4030-vertex layout as BuildPlane, but the rows climb from y -0.5 and every inner vertex
// goes through FlatVertex.
void BuildFlat(const Circle& c, std::vector<MeshVertex>& out)
{
    out.reserve(4030);
    for (uint32_t i = 0; i < 31; ++i) {
        const float a = Frac(i, 31), a2 = Frac(i + 1, 31);
        out.push_back({-0.5f, a - 0.5f, 0.f, 0.f, 0.f});
        for (uint32_t k = 0; k < 64; ++k) {
            const float e = Frac(k, 63);
            out.push_back(FlatVertex(c, e, a));
            out.push_back(FlatVertex(c, e, a2));
        }
        out.push_back({0.5f, a2 - 0.5f, 0.f, 0.f, 0.f});
    }
}

// Mode 3: the circle unrolled into a strip two turns wide; the centre on the lower edge.
void BuildPanorama(const Circle& c, float R, std::vector<MeshVertex>& out)
{
    // 31 rows of 1 + 2 × 64 × 2 + 1 vertices make 7998.
    out.reserve(7998);
    for (uint32_t i = 0; i < 31; ++i) {
        const float a = Frac(i, 31), a2 = Frac(i + 1, 31);
        // Radius in circle units runs from 1 - R at row 0 to 1 at the last row; with R 0.95 that
        // is 0.05 to 1.
        const float rho = R * Sqrt(a) + (1.f - R), rho2 = R * Sqrt(a2) + (1.f - R);
        const float y = (a - 0.5f) * 0.2388525f, y2 = (a2 - 0.5f) * 0.2388525f;
        out.push_back({-1.f, y, 0.f, 0.f, 0.f});
        // Two identical turns side by side: the first copy covers x -1 to 0, the second 0 to 1,
        // and each sweeps θ once from 0 to 2π.
        for (int copy = 0; copy < 2; ++copy) {
            for (uint32_t k = 0; k < 64; ++k) {
                const float e = Frac(k, 63);
                const float theta = 2.f * kPi * e;
                const float ct = Cos(theta), st = Sin(theta);
                const float x = copy == 0 ? e - 1.f : e;
                out.push_back({x, y, 0.f, rho * ct * 0.5f * c.su + c.cu, rho * st * 0.5f * c.sv + c.cv});
                out.push_back({x, y2, 0.f, rho2 * ct * 0.5f * c.su + c.cu, rho2 * st * 0.5f * c.sv + c.cv});
            }
        }
        out.push_back({1.f, y2, 0.f, 0.f, 0.f});
    }
}

// Mode 4: the circle on the inside of a unit cylinder around the y axis.
void BuildRing(const Circle& c, float R, float s, std::vector<MeshVertex>& out)
{
    // 31 rows of 128 vertices make 3968; there are no joining vertices, so each row's strip runs
    // straight into the next.
    out.reserve(3968);
    for (uint32_t i = 0; i < 31; ++i) {
        const float a = Frac(i, 31), a2 = Frac(i + 1, 31);
        const float rho = R * Sqrt(a) + (1.f - R), rho2 = R * Sqrt(a2) + (1.f - R);
        // Height goes from -0.4777 at row 0 (radius 1 - R) to +0.4777 at the last row (the rim).
        const float Y = (1.f - 2.f * a) * -0.477705f, Y2 = (1.f - 2.f * a2) * -0.477705f;
        for (uint32_t k = 0; k < 64; ++k) {
            const float theta = 2.f * kPi * Frac(k, 63);
            const float ct = Cos(theta), st = Sin(theta);
            // (-s·sinθ, cosθ) lies on the unit circle in the x-z plane; s = -1 reverses the
            // direction of travel round the cylinder.
            out.push_back({-s * st, Y, ct, rho * ct * 0.5f * c.su + c.cu, rho * st * 0.5f * c.sv + c.cv});
            out.push_back({-s * st, Y2, ct, rho2 * ct * 0.5f * c.su + c.cu, rho2 * st * 0.5f * c.sv + c.cv});
        }
    }
}

// Mode 5: an equidistant fisheye on the upper unit hemisphere, the picture centre at the pole.
void BuildDome(const Circle& c, float s, std::vector<MeshVertex>& out)
{
    // 31 rows of 32 columns, two vertices each, make 1984; θ steps by 2π/31.
    out.reserve(1984);
    for (uint32_t i = 0; i < 31; ++i) {
        // Polar angle t runs from 0 at the pole to 31π/62 = π/2 at the equator, and q runs from 0
        // to 0.5 in step with it, so q·su reaches the circle's rim at the equator.
        const float t = static_cast<float>(i) * kPi / 62.f, t2 = static_cast<float>(i + 1) * kPi / 62.f;
        const float q = 0.5f * static_cast<float>(i) / 31.f, q2 = 0.5f * static_cast<float>(i + 1) / 31.f;
        const float sth = Sin(t), cth = Cos(t), sth2 = Sin(t2), cth2 = Cos(t2);
        for (uint32_t k = 0; k < 32; ++k) {
            const float theta = 2.f * kPi * Frac(k, 31);
            const float ct = Cos(theta), st = Sin(theta);
            out.push_back({s * st * sth, cth, ct * sth, q * ct * c.su + c.cu, q * st * c.sv + c.cv});
            out.push_back({s * st * sth2, cth2, ct * sth2, q2 * ct * c.su + c.cu, q2 * st * c.sv + c.cv});
        }
    }
}

// Modes 6 and 14: a cap of about 120 degrees from the pole with an azimuth warp.
void BuildHalfSphere(const Circle& c, float s, float r, std::vector<MeshVertex>& out)
{
    // 255 rows of 128 vertices make 32640, which is exactly kSphereVertexCapacity.
    out.reserve(32640);
    for (uint32_t i = 0; i < 255; ++i) {
        const float a = Frac(i, 255), a2 = Frac(i + 1, 255);
        // Texture radius a·r grows linearly with the polar angle t, up to r times the diameter at
        // the last row.
        const float t = a * 2.0944057f, t2 = a2 * 2.0944057f;
        const float L = 1.f - 0.7f * a, L2 = 1.f - 0.7f * a2;
        const float sth = Sin(t), cth = Cos(t), sth2 = Sin(t2), cth2 = Cos(t2);
        for (uint32_t k = 0; k < 64; ++k) {
            const float e = Frac(k, 63);
            // The mesh azimuth θ carries a fixed offset; the texture azimuth is beta, computed
            // below.
            const float theta = 2.f * kPi * e + 1.6650441f;
            float F;
            // F is a warped copy of e: 0 at e 0, about 0.5004 from the lower branch and 0.5 from
            // the upper one at e 0.5, and about 1.0004 at e 1.
            if (e <= 0.5f) {
                F = Sqrt(e) * (0.65f - e) + 3.155f * e * e * e;
            } else {
                const float E = e - 0.5f;
                F = Sqrt(E) * (1.15f - e) + 3.155f * E * E * E + 0.5f;
            }
            // beta blends e and F with weight 0.7a: row 0 uses e alone, the last row 0.3e + 0.7F,
            // plus a quarter turn.
            const float beta = (e * L + a * 0.7f * F) * 2.f * kPi + kPi / 2.f;
            const float beta2 = (e * L2 + a2 * 0.7f * F) * 2.f * kPi + kPi / 2.f;
            const float ct = Cos(theta), st = Sin(theta);
            out.push_back({-s * st * sth, cth, ct * sth, Cos(beta) * a * r * c.su + c.cu,
                           Sin(beta) * a * r * c.sv + c.cv});
            out.push_back({-s * st * sth2, cth2, ct * sth2, Cos(beta2) * a2 * r * c.su + c.cu,
                           Sin(beta2) * a2 * r * c.sv + c.cv});
        }
    }
}

// One vertex of the two-eye sphere: the left eye on the upper hemisphere, the right eye on the
// lower one. Both eyes are centred at v 0.5 whatever the picture circle's centre.
MeshVertex EyeVertex(const Circle& c, float s, float r, float centreU, bool right, float a, float ct, float st)
{
    // t = a·π/2, so a = 1 would reach the equator; the eye rows stop at a = 239/255, and the bands
    // continue past 1.
    const float t = a * kPi / 2.f;
    const float sth = Sin(t), cth = Cos(t);
    const float u = a * r * ct * c.su + centreU;
    const float v = a * r * st * c.sv + 0.5f;
    // The right eye flips y to the lower hemisphere and x with it, mirroring the left eye's sweep.
    if (right)
        return {s * st * sth, -cth, ct * sth, u, v};
    return {-s * st * sth, cth, ct * sth, u, v};
}

void BuildEye(const Circle& c, float s, float r, float centreU, bool right, std::vector<MeshVertex>& out)
{
    // 239 rows of 128 vertices make 30592, with no joining vertices; a steps by 1/255 as in the
    // half sphere.
    out.reserve(30592);
    for (uint32_t i = 0; i < 239; ++i) {
        const float a = Frac(i, 255), a2 = Frac(i + 1, 255);
        for (uint32_t k = 0; k < 64; ++k) {
            const float theta = 2.f * kPi * Frac(k, 63);
            const float ct = Cos(theta), st = Sin(theta);
            out.push_back(EyeVertex(c, s, r, centreU, right, a, ct, st));
            out.push_back(EyeVertex(c, s, r, centreU, right, a2, ct, st));
        }
    }
}

// The seam bands continue each eye 32 rows past its last row, fading out towards the far side.
void BuildBand(const Circle& c, float s, float r, float centreU, bool right, std::vector<BandVertex>& out)
{
    out.reserve(4096);
    for (uint32_t j = 0; j < 32; ++j) {
        // Band rows take a from 239/255 up to 271/255 ≈ 1.063, so the last rows reach past the
        // equator to about 95.6 degrees.
        const float a = Frac(239 + j, 255), a2 = Frac(240 + j, 255);
        // Alpha drops by 7 per row: 255 at the first band row, 38 at the last.
        const uint32_t A = 255 - 7 * j;
        // The right band puts A in all four channels; the left keeps alpha A over white.
        const uint32_t argb = right ? (A << 24) | (A << 16) | (A << 8) | A : (A << 24) | 0x00FFFFFFu;
        for (uint32_t k = 0; k < 64; ++k) {
            const float theta = 2.f * kPi * Frac(k, 63);
            const float ct = Cos(theta), st = Sin(theta);
            // Two vertices per column give 32 × 64 × 2 = 4096.
            for (float b : {a, a2}) {
                const MeshVertex m = EyeVertex(c, s, r, centreU, right, b, ct, st);
                out.push_back({m.x, m.y, m.z, argb, m.u, m.v});
            }
        }
    }
}

// Mode 9: the tall family's whole picture, turned a quarter on a unit square. Texture
// coordinates outside 0..1 show the border colour.
void BuildTallFisheye(std::vector<MeshVertex>& out)
{
    // 31 rows of 130 vertices make 4030, running from y 0.5 downward.
    out.reserve(4030);
    for (uint32_t i = 0; i < 31; ++i) {
        const float a = Frac(i, 31), a2 = Frac(i + 1, 31);
        out.push_back({0.5f, 0.5f - a, 0.f, 0.f, 0.f});
        for (uint32_t k = 0; k < 64; ++k) {
            const float e = Frac(k, 63);
            // Quarter turn: u follows the row and v the column. u = (a - 0.125)·1.333 is 0 at a
            // 0.125 and about 1 at a 0.875, ranging from -0.167 at a 0 to 1.166 at a 1.
            out.push_back({0.5f - e, 0.5f - a, 0.f, (a - 0.125f) * 1.333f, e});
            out.push_back({0.5f - e, 0.5f - a2, 0.f, (a2 - 0.125f) * 1.333f, e});
        }
        out.push_back({-0.5f, 0.5f - a2, 0.f, 0.f, 0.f});
    }
}

// Mode 10: the tall family's flat view.
void BuildTallFlat(const Circle& c, std::vector<MeshVertex>& out)
{
    out.reserve(4030);
    // B(b) = cos(P·(2b - 1)) peaks at b 0.5 and is symmetric about it, so u narrows towards the
    // first and last rows.
    auto B = [](float b) {
        const float P = 2.f * Sqrt(std::fabs(b - 0.5f)) * 0.07f * kPi + 0.5654867f;
        return Cos(2.f * P * b - P);
    };
    for (uint32_t i = 0; i < 31; ++i) {
        const float a = Frac(i, 31), a2 = Frac(i + 1, 31);
        const float Ba = B(a), Ba2 = B(a2);
        // The rows advance along x and the columns along y; the joining vertices sit at y 0.5
        // before the row and at y -0.5 after it.
        out.push_back({0.5f - a, 0.5f, 0.f, 0.f, 0.f});
        for (uint32_t k = 0; k < 64; ++k) {
            const float f = Frac(k, 63);
            // el runs from 55 to 66 degrees across the columns. g = 1/cos(el) and the span 180 -
            // 2·el make v run exactly from cv - 0.5·sv at row 0 (cos(el)·g = 1) to cv + 0.5·sv at
            // the last row (cos(180 - el) = -cos(el)).
            const float el = std::fabs(11.f * Sin(2.f * kPi * f)) + 55.f;
            const float g = 1.f / Cos(el * kPi / 180.f);
            const float G = 2.f * (f - 0.5f);
            // H runs from -1 at f 0 through 0 at f 0.5 to 1 at f 1, with the cube term taking over
            // at the ends.
            const float H = Sin(kPi * f - kPi / 2.f) * (1.f - G * G) + G * G * G;
            const float span = (180.f - 2.f * el) / 180.f * kPi;
            const float start = el * kPi / 180.f;
            out.push_back({0.5f - a, 0.5f - f, 0.f, Ba * H * 1.66f * 0.5f * c.su + c.cu,
                           c.cv - Cos(span * a + start) * 0.5f * g * c.sv});
            out.push_back({0.5f - a2, 0.5f - f, 0.f, Ba2 * H * 1.66f * 0.5f * c.su + c.cu,
                           c.cv - Cos(span * a2 + start) * 0.5f * g * c.sv});
        }
        out.push_back({0.5f - a2, -0.5f, 0.f, 0.f, 0.f});
    }
}

// Mode 15: the tall family's panorama, built in strips along the columns; the second half of
// the columns runs the other way.
void BuildTallPanorama(const Circle& c, std::vector<MeshVertex>& out)
{
    // 63 strips of 1 + 32 × 2 + 1 vertices make 4158; each strip is one column band, and the 32
    // precomputed rows are walked inside it.
    out.reserve(4158);
    struct Row {
        float e, W, V;
    };
    Row rows[32];
    // Per-row factors that do not depend on the column: W shifts the sine in vertex, and V =
    // cos(K·(2e - 1)) scales it, largest at the middle rows.
    for (uint32_t j = 0; j < 32; ++j) {
        const float e = Frac(j, 31);
        const float K = 0.7853982f - 2.f * Sqrt(std::fabs(e - 0.5f)) * 0.0001f * kPi;
        const float W = Sqrt(std::fabs(Cos(kPi * e - 1.5488052f))) * 0.15f * kPi + 1.0995574f;
        rows[j] = {e, W, Cos(2.f * K * e - K)};
    }
    auto vertex = [&](const Row& row, float edge, bool secondHalf) {
        const float L = (std::fabs(11.f * Sin(2.f * kPi * edge)) + 55.f) / 180.f * kPi;
        const float M = kPi - 2.f * L;
        const float I = 1.f / Cos(L);
        const float G = 2.f * (edge - 0.5f);
        const float Q = 1.f - G * G, P = G * G * G;
        const float D = (Sin(kPi * edge - row.W) * Q + P) * row.V;
        const float vc = Cos(row.e * M + L) * 0.5f * I * c.sv;
        // The second half mirrors x about 0, takes u from 1 - D on another scale, and reflects v
        // about cv.
        if (!secondHalf)
            return MeshVertex{row.e - 0.5f, 0.5f - edge, 0.f, 0.5f * D * 1.72f * c.su + c.cu, vc + c.cv};
        return MeshVertex{0.5f - row.e, 0.5f - edge, 0.f, (1.f - D) * 0.5f * 1.57f * c.su + c.cu, c.cv - vc};
    };
    for (uint32_t k = 0; k < 63; ++k) {
        // Strips 33 to 62 form the second half; their joining vertices go from +0.5 to -0.5 to
        // match the mirrored x.
        const bool second = k >= 33;
        const float f = Frac(k, 63), f2 = Frac(k + 1, 63);
        out.push_back({second ? 0.5f : -0.5f, 0.5f - f, 0.f, 0.f, 0.f});
        for (const Row& row : rows) {
            out.push_back(vertex(row, f, second));
            out.push_back(vertex(row, f2, second));
        }
        out.push_back({second ? -0.5f : 0.5f, 0.5f - f2, 0.f, 0.f, 0.f});
    }
}

} // namespace

// Variant 1 widens the half sphere's texture radius to 0.75 of the diameter; every other variant
// gives 0.55.
float HalfSphereLensRadius(uint8_t lensVariant)
{
    return lensVariant == 1 ? 0.75f : 0.55f;
}

float TwoEyeLensRadius(uint8_t lensVariant)
{
    switch (lensVariant) {
    case 2: return 0.445f;
    case 3:
    case 4: return 0.442f;
    case 5: return 0.4559f;
    default: return 0.463f;
    }
}

// The left eye is at u 0.25 and the right at 0.75, and variant 5 swaps them; for its right eye
// true != true is false, giving 0.25.
float TwoEyeCentreU(uint8_t lensVariant, bool rightEye)
{
    const bool exchanged = lensVariant == 5;
    return rightEye != exchanged ? 0.75f : 0.25f;
}

// Resets *out first, so a refused size leaves empty arrays and triangles -1; an unknown mode
// reaches the default case with that same empty result but returns true.
bool BuildProjectionMesh(uint8_t mode, const MeshParams& p, ProjectionMesh* out)
{
    *out = ProjectionMesh{};
    // Written as "not >= 0" so that a NaN size is refused along with a negative one.
    if (!(p.lensSizeU >= 0.f) || !(p.lensSizeV >= 0.f))
        return false;
    const Circle c{p.lensCentreU, p.lensCentreV, p.lensSizeU, p.lensSizeV};
    // Mirror sign for the ring, dome, half-sphere and eye builders; the plane-style builders take
    // none.
    const float s = p.mirrored ? -1.f : 1.f;
    switch (mode) {
    case PM_PLANE: BuildPlane(c, out->plane); out->triangles = 4027; break;
    case PM_FLAT: BuildFlat(c, out->plane); out->triangles = 4027; break;
    case PM_PANORAMA: BuildPanorama(c, p.ringWeight, out->plane); out->triangles = 7996; break;
    case PM_RING: BuildRing(c, p.ringWeight, s, out->plane); out->triangles = 3966; break;
    case PM_DOME: BuildDome(c, s, out->plane); out->triangles = 1982; break;
    case PM_HALF_SPHERE:
    case PM_TALL_HALF_SPHERE:
        BuildHalfSphere(c, s, HalfSphereLensRadius(p.lensVariant), out->sphere);
        out->triangles = 32280;
        break;
    // The left eye fills sphere and the right fills rightEye; each seam band uses its own eye's
    // centre, so it continues that eye.
    case PM_TWO_EYE: {
        const float r = TwoEyeLensRadius(p.lensVariant);
        const float left = TwoEyeCentreU(p.lensVariant, false), right = TwoEyeCentreU(p.lensVariant, true);
        BuildEye(c, s, r, left, false, out->sphere);
        BuildEye(c, s, r, right, true, out->rightEye);
        BuildBand(c, s, r, left, false, out->upperBand);
        BuildBand(c, s, r, right, true, out->lowerBand);
        // The stored count; the two-eye draw uses its own fixed counts.
        out->triangles = 32640;
        break;
    }
    case PM_TALL_FISHEYE: BuildTallFisheye(out->plane); out->triangles = 4027; break;
    case PM_TALL_FLAT: BuildTallFlat(c, out->plane); out->triangles = 4027; break;
    case PM_TALL_PANORAMA: BuildTallPanorama(c, out->plane); out->triangles = 4155; break;
    default: break;
    }
    return true;
}
