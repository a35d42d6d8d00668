#pragma once
// Triangle mesh as the host hands it around: vertices, faces with smoothing and flags,
// a face selection, map channels -2..99 and optional explicit per-corner normals.
//
// Map channels: -2 alpha, -1 illumination, 0 vertex colour, 1.. texture. Every supported
// channel has its own map vertices and exactly one map face per face, in face order.

#include "host/bitarray.h"
#include "host/math/box3.h"
#include "host/storage/ioresult.h"

#include <cstdint>
#include <optional>
#include <vector>

using DWORD = uint32_t;
using MtlID = uint16_t;
using UVVert = Point3;
using VertColor = Point3;

inline constexpr int NUM_HIDDENMAPS = 2; // channels -2 and -1
inline constexpr int MAX_MESHMAPS = 100; // channels 0..99
inline constexpr int MAP_ALPHA = -2;
inline constexpr int MAP_SHADING = -1;

// Face flag word: edge visibility in bits 0..2, the hidden bit, the material ID in the top 16 bits.
inline constexpr DWORD EDGE_A = 1u;
inline constexpr DWORD EDGE_B = 2u;
inline constexpr DWORD EDGE_C = 4u;
inline constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
inline constexpr DWORD FACE_HIDDEN = 1u << 5;
inline constexpr DWORD FACE_FLAG_BIT6 = 1u << 6; // carried by box faces; no meaning of its own here
inline constexpr DWORD FACE_MATID_SHIFT = 16;
inline constexpr DWORD FACE_MATID_MASK = 0xFFFF0000u;

class Face {
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = 0;

    void setVerts(DWORD a, DWORD b, DWORD c) { v[0] = a, v[1] = b, v[2] = c; }
    DWORD getVert(int corner) const { return v[corner]; }
    void setSmGroup(DWORD s) { smGroup = s; }
    DWORD getSmGroup() const { return smGroup; }
    void setMatID(MtlID id) { flags = (flags & ~FACE_MATID_MASK) | (DWORD(id) << FACE_MATID_SHIFT); }
    MtlID getMatID() const { return MtlID(flags >> FACE_MATID_SHIFT); }
    // Bits 0..2 of vis become edges A, B, C; the other flag bits are kept.
    void setEdgeVisFlags(DWORD vis) { flags = (flags & ~EDGE_ALL) | (vis & EDGE_ALL); }
    DWORD getEdgeVisFlags() const { return flags & EDGE_ALL; }
    bool getEdgeVis(int edge) const { return (flags >> edge) & 1u; }
    void SetHide(bool hide) { hide ? flags |= FACE_HIDDEN : flags &= ~FACE_HIDDEN; }
    bool Hidden() const { return (flags & FACE_HIDDEN) != 0; }
    bool operator==(const Face&) const = default;
};

class TVFace {
public:
    DWORD t[3] = {0, 0, 0};
    void setTVerts(DWORD a, DWORD b, DWORD c) { t[0] = a, t[1] = b, t[2] = c; }
    DWORD getTVert(int corner) const { return t[corner]; }
    bool operator==(const TVFace&) const = default;
};

// One map channel. Switching it on gives every face a map face (0, 0, 0) until set.
struct MeshMap {
    bool on = false;
    std::vector<UVVert> tv;
    std::vector<TVFace> tf;

    bool IsUsed() const { return on; }
    int getNumVerts() const { return int(tv.size()); }
    int getNumFaces() const { return int(tf.size()); }
    bool operator==(const MeshMap&) const = default;
};

// Explicit normals: every face corner refers to a normal; a corner may be marked
// specified (its normal is given rather than derived) and a normal explicit (its value
// is kept when the set is validated).
class MeshNormalFace {
public:
    int GetNormalID(int corner) const { return nv_[corner]; }
    void SetNormalID(int corner, int id) { nv_[corner] = id; }
    bool GetSpecified(int corner) const { return (specified_ >> corner) & 1u; }
    void SetSpecified(int corner, bool on = true) {
        on ? specified_ |= uint8_t(1u << corner) : specified_ &= uint8_t(~(1u << corner));
    }
    bool operator==(const MeshNormalFace&) const = default;

private:
    int nv_[3] = {-1, -1, -1};
    uint8_t specified_ = 0;
};

class Mesh;

class MeshNormalSpec {
public:
    int GetNumFaces() const { return int(faces_.size()); }
    void SetNumFaces(int n) { faces_.resize(size_t(n)); }
    int GetNumNormals() const { return int(normals_.size()); }
    void SetNumNormals(int n);
    MeshNormalFace& Face(int f) { return faces_[size_t(f)]; }
    const MeshNormalFace& Face(int f) const { return faces_[size_t(f)]; }
    Point3& Normal(int i) { return normals_[size_t(i)]; }
    const Point3& Normal(int i) const { return normals_[size_t(i)]; }
    bool GetNormalExplicit(int i) const { return explicit_[size_t(i)]; }
    void SetNormalExplicit(int i, bool on) { explicit_.Set(size_t(i), on); }

    // The normal a face corner refers to; a corner without a valid normal gives zero.
    Point3 GetNormal(int face, int corner) const;
    // Writes the normal a face corner refers to.
    void SetNormal(int face, int corner, const Point3& n);

    // Brings the set in line with the mesh: one normal face per mesh face, every corner
    // referring to a valid normal. Explicit normals keep their values; every other normal
    // is recomputed from the faces around its vertex that share a smoothing group.
    void CheckNormals(const Mesh& mesh);

    void Clear() { *this = MeshNormalSpec(); }
    void DeleteFaces(const BitArray& faces);
    bool operator==(const MeshNormalSpec&) const = default;

private:
    std::vector<Point3> normals_;
    BitArray explicit_;
    std::vector<MeshNormalFace> faces_;
};

class Mesh {
public:
    // Counts -----------------------------------------------------------------------
    int getNumVerts() const { return int(verts.size()); }
    int getNumFaces() const { return int(faces.size()); }
    // Resizing keeps the leading items when keep is true. Faces resize the face selection,
    // every supported map channel's faces and the explicit normal faces along with them.
    void setNumVerts(int n, bool keep = false);
    void setNumFaces(int n, bool keep = false);
    Point3& getVert(int i) { return verts[size_t(i)]; }
    const Point3& getVert(int i) const { return verts[size_t(i)]; }
    void setVert(int i, const Point3& p) { verts[size_t(i)] = p; }

    // Map channels -------------------------------------------------------------------
    // Number of regular channels (0..n-1) the mesh has room for; -2 and -1 always exist.
    int getNumMaps() const { return int(maps_.size()) - NUM_HIDDENMAPS; }
    void setNumMaps(int n, bool keep = false);
    bool mapSupport(int channel) const;
    // Switching a channel on gives it one map face per face; switching it off frees it.
    void setMapSupport(int channel, bool on = true);
    MeshMap& Map(int channel) { return maps_[size_t(channel + NUM_HIDDENMAPS)]; }
    const MeshMap& Map(int channel) const { return maps_[size_t(channel + NUM_HIDDENMAPS)]; }
    int getNumMapVerts(int channel) const;
    void setNumMapVerts(int channel, int n, bool keep = false);
    UVVert* mapVerts(int channel);
    TVFace* mapFaces(int channel);
    // Vertex colours are channel 0.
    void setNumVertCol(int n, bool keep = false) { setNumMapVerts(0, n, keep); }
    void setNumVCFaces(int n, bool keep = false);

    // Explicit normals ---------------------------------------------------------------
    MeshNormalSpec* GetSpecifiedNormals() { return normalSpec_ ? &*normalSpec_ : nullptr; }
    const MeshNormalSpec* GetSpecifiedNormals() const { return normalSpec_ ? &*normalSpec_ : nullptr; }
    // Creates an empty set when there is none.
    void SpecifyNormals();
    void ClearSpecifiedNormals() { normalSpec_.reset(); }

    // Geometry and topology ---------------------------------------------------------
    Box3 getBoundingBox(const Matrix3* tm = nullptr) const;
    // Deletes the faces whose bits are set, with their map faces, normal faces and
    // selection bits. When isoVerts is given it receives the vertices no remaining face uses.
    void DeleteFaceSet(const BitArray& faceSet, BitArray* isoVerts = nullptr);
    // Deletes the vertices whose bits are set and renumbers the faces that remain.
    void DeleteVertSet(const BitArray& vertSet);
    // Deletes the vertices no face uses, keeping the order of the rest and renumbering the faces.
    void DeleteIsoVerts();
    // In every supported channel, deletes the map vertices no map face uses, keeping the
    // order of the rest and renumbering the map faces. Indices out of range are left alone.
    void DeleteIsoMapVerts();

    // Face normals and smoothed vertex normals, built when first asked for (or by
    // buildNormals) and dropped when the geometry or topology cache is invalidated.
    void buildNormals() const;
    const std::vector<Point3>& faceNormals() const {
        if (!normalsBuilt_) buildNormals();
        return faceNormals_;
    }
    const std::vector<Point3>& vertexNormals() const {
        if (!normalsBuilt_) buildNormals();
        return vertNormals_;
    }
    bool normalsBuilt() const { return normalsBuilt_; }
    // Unique edges with the faces on either side, for drawing and picking. They are built
    // when first asked for after a topology change (or by BuildStripsAndEdges), so a mesh
    // that nobody draws as edges never pays for them. Like the rest of a mesh, not to be
    // asked from two threads at once.
    struct Edge {
        DWORD v[2];
        int f[2]; // -1 for an open edge
        bool visible;
    };
    void BuildStripsAndEdges() const;
    const std::vector<Edge>& edges() const {
        if (!edgesBuilt_) BuildStripsAndEdges();
        return edges_;
    }
    bool edgesBuilt() const { return edgesBuilt_; }
    void InvalidateGeomCache();
    void InvalidateTopologyCache();
    // How often each cache was dropped, so callers can tell a motion update from a rebuild.
    int geomInvalidations() const { return geomInvalidations_; }
    int topoInvalidations() const { return topoInvalidations_; }

    // Frees everything: no vertices, faces, maps or explicit normals.
    void FreeAll();

    // Scene storage, as chunks inside whatever chunk the caller has open: vertices, faces
    // (vertex indices, smoothing groups, flags), the face selection, the used map channels
    // and the explicit normals. Both refuse a mesh that breaks its own contract (a face
    // index past its vertices, a used channel or the normals without one face per face);
    // a failed load leaves the mesh as it was.
    IOResult Save(ISave* isave) const;
    IOResult Load(ILoad* iload);

    std::vector<Point3> verts;
    std::vector<Face> faces;
    BitArray faceSel;

private:
    std::vector<MeshMap> maps_ = std::vector<MeshMap>(size_t(NUM_HIDDENMAPS));
    std::optional<MeshNormalSpec> normalSpec_;
    // Caches of what the mesh holds, made by const queries.
    mutable std::vector<Point3> faceNormals_, vertNormals_;
    mutable std::vector<Edge> edges_;
    mutable bool normalsBuilt_ = false, edgesBuilt_ = false;
    int geomInvalidations_ = 0, topoInvalidations_ = 0;
};
