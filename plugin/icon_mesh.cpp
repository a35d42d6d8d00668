#include "plugin/icon_mesh.h"

#include <array>
#include <cmath>

namespace TesselTools {

namespace {

constexpr int kBoxes = 3;
constexpr int kShards = 20;
static_assert(kBoxes * 8 + kShards * 4 == kIconVerts && kBoxes * 12 + kShards * 4 == kIconFaces);

// The block [-1, -0.1]^3 cut into octants at -0.55; the (+x, +y, +z) octant is the piece
// that broke off. Three boxes cover the seven octants left.
constexpr std::array<std::array<Point3, 2>, kBoxes> kBlock{{
    {Point3{-1.0f, -1.0f, -1.0f}, Point3{-0.1f, -0.1f, -0.55f}},
    {Point3{-1.0f, -1.0f, -0.55f}, Point3{-0.1f, -0.55f, -0.1f}},
    {Point3{-1.0f, -0.55f, -0.55f}, Point3{-0.55f, -0.1f, -0.1f}},
}};

// Corner i of a box has x from bit 0, y from bit 1, z from bit 2. Faces wind outwards and
// hide their diagonal (the third edge).
constexpr std::array<std::array<DWORD, 3>, 12> kBoxFaces{{
    {0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
    {2, 6, 7}, {7, 3, 2}, {0, 4, 6}, {6, 2, 0}, {1, 3, 7}, {7, 5, 1},
}};

// A regular tetrahedron around the origin, outward winding.
constexpr std::array<Point3, 4> kTetra{{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}};
constexpr std::array<std::array<DWORD, 3>, 4> kTetraFaces{{{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}};

void AddFace(Mesh& m, int& f, DWORD base, const std::array<DWORD, 3>& v, DWORD edges) {
    Face& face = m.faces[size_t(f++)];
    face.setVerts(base + v[0], base + v[1], base + v[2]);
    face.setSmGroup(0);
    face.setMatID(0);
    face.setEdgeVisFlags(edges);
}

// Shard k flies out of the break along the block's diagonal, on a spiral around it: the
// farther out, the wider the spread and the smaller the shard.
Point3 ShardCentre(int k, float& halfSize) {
    const float t = float(k + 1) / float(kShards);
    const float along = -0.3f + 0.6f * t;
    const float radius = 0.18f * t;
    const float angle = 2.39996f * float(k); // the golden angle keeps the shards apart
    const Point3 u{0.70710678f, -0.70710678f, 0.0f};
    const Point3 w{0.40824829f, 0.40824829f, -0.81649658f};
    halfSize = 0.07f - 0.03f * t;
    return Point3{along, along, along} + (u * std::cos(angle) + w * std::sin(angle)) * radius;
}

} // namespace

void BuildIconMesh(Mesh& out, float size) {
    if (size < 0.0f) {
        out.FreeAll();
        out.InvalidateTopologyCache();
        return;
    }
    out.FreeAll();
    out.setNumVerts(kIconVerts);
    out.setNumFaces(kIconFaces);
    int v = 0, f = 0;
    for (const auto& box : kBlock) {
        const DWORD base = DWORD(v);
        for (int i = 0; i < 8; ++i)
            out.verts[size_t(v++)] = Point3{(i & 1) ? box[1].x : box[0].x, (i & 2) ? box[1].y : box[0].y,
                                            (i & 4) ? box[1].z : box[0].z} * size;
        for (const auto& face : kBoxFaces) AddFace(out, f, base, face, EDGE_A | EDGE_B);
    }
    for (int k = 0; k < kShards; ++k) {
        float half = 0.0f;
        const Point3 c = ShardCentre(k, half);
        const DWORD base = DWORD(v);
        for (const Point3& corner : kTetra) out.verts[size_t(v++)] = (c + corner * half) * size;
        for (const auto& face : kTetraFaces) AddFace(out, f, base, face, EDGE_ALL);
    }
    out.InvalidateTopologyCache();
}

const Mesh& IconMesh::update(float size) {
    if (builds_ == 0 || size != builtFor_) {
        BuildIconMesh(mesh_, size);
        builtFor_ = size;
        ++builds_;
    }
    return mesh_;
}

} // namespace TesselTools
