// Triangle-strip meshes of the projection modes, built on the CPU.
//
// Each mesh maps a grid in model space to texture coordinates inside the picture circle of a
// fisheye picture. The renderer uploads the arrays into its vertex buffers; the builders here
// need no graphics context, so their geometry is tested directly.
#pragma once

#include <cstdint>
#include <vector>

// ProjectionMode: 4-bit projection code of one camera.
enum ProjectionMode : uint8_t {
    PM_FISHEYE = 0,
    PM_PLANE = 1,
    PM_FLAT = 2,
    PM_PANORAMA = 3,
    PM_RING = 4,
    PM_DOME = 5,
    PM_HALF_SPHERE = 6,
    PM_TWO_EYE = 7,
    PM_TALL_FISHEYE = 9,
    PM_TALL_FLAT = 10,
    PM_TALL_HALF_SPHERE = 14,
    PM_TALL_PANORAMA = 15,
};

// x, y, z, u, v: the 20-byte vertex of the plane, sphere and right-eye buffers.
struct MeshVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(MeshVertex) == 20);

// x, y, z, ARGB colour, u, v: the 24-byte vertex of the two seam bands of the two-eye view.
struct BandVertex {
    float x, y, z;
    uint32_t argb;
    float u, v;
};
static_assert(sizeof(BandVertex) == 24);

// Vertex capacities of the renderer's buffers (their byte sizes divided by the stride).
inline constexpr uint32_t kPlaneVertexCapacity = 180000 / 20;
inline constexpr uint32_t kSphereVertexCapacity = 652800 / 20;
inline constexpr uint32_t kBandVertexCapacity = 0x30000 / 24;

struct MeshParams {
    float lensCentreU = 0.5f, lensCentreV = 0.5f; // picture-circle centre in texture units
    float lensSizeU = 0.75f, lensSizeV = 1.f;     // picture-circle diameters in texture u and v
    float ringWeight = 0.95f;                    // radial weight of the panorama and ring meshes
    bool mirrored = false;                       // mirror sign of the ring, dome and sphere meshes
    uint8_t lensVariant = 0;                     // lens radius and eye placement of the sphere meshes
};

// The arrays one mode fills; a mode leaves the arrays of the other buffers empty.
struct ProjectionMesh {
    std::vector<MeshVertex> plane;    // modes 1-5, 9, 10, 15
    std::vector<MeshVertex> sphere;   // modes 6, 14; the left eye of mode 7
    std::vector<MeshVertex> rightEye; // mode 7
    std::vector<BandVertex> upperBand, lowerBand; // mode 7
    int32_t triangles = -1;           // triangle count to store; -1 for a mode without a mesh
};

// Builds the mesh of `mode`. False (and an empty result) when a picture-circle size is
// negative; modes without a mesh (0, 8, 11, 12, 13 and above 15) give true, no arrays and -1.
bool BuildProjectionMesh(uint8_t mode, const MeshParams& params, ProjectionMesh* out);

// Lens radius of the half-sphere mesh and of the two-eye mesh, and the eye centres, by variant.
float HalfSphereLensRadius(uint8_t lensVariant);
float TwoEyeLensRadius(uint8_t lensVariant);
float TwoEyeCentreU(uint8_t lensVariant, bool rightEye);
