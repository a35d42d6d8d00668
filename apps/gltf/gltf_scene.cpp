/*
 * Turns a parsed glTF model into nodes, objects, materials and animation tracks of the host scene.
 * LoadGltfScene has ReadGltfModel fill the model, lets an Importer work out a NodePlan for each
 * node of the chosen scene, and creates scene nodes only once all plans exist, so an error met
 * while planning leaves the scene as it was. Planning has a fixed order: parent links, node list,
 * rig controllers, animation tracks, then each node's mesh, skin and material. Accessor data is
 * checked against its buffers and passed on as doubles, which the builders convert to host types.
 * Unusable data throws ImportError; what can be left out adds a warning.
 */
#include "apps/gltf/gltf_scene.h"

#include "apps/gltf/gltf_deform.h"
#include "apps/gltf/gltf_input.h"
#include "apps/gltf/tiny_gltf_include.h"
#include "host/text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

namespace tsgltf {

namespace {

using tinygltf::Model;

// Limits that keep a hostile file from exhausting memory or the stack. Accessors backed by
// a buffer are bounded by the file's own size; these bound the rest, above all accessors
// without a buffer view, which glTF fills with zeros however large their count: a few bytes
// of JSON could otherwise describe gigabytes. A cache of the 1 GB recording allows holds
// about 8 million vertices with their faces, so a scene larger than that could not be
// recorded without --force anyway, and importing it would already take gigabytes.
constexpr size_t kMaxZeroFilledValues = size_t(1) << 23; // an accessor without a buffer view
// Counted over all primitives of one mesh while it is being built. It also keeps every vertex
// index within 32 bits and every vertex count within int, which the casts in AddFaces and FillMesh
// rely on.
constexpr size_t kMaxMeshVerts = size_t(1) << 23;
constexpr size_t kMaxMeshFaces = size_t(1) << 23;
// Every object of the scene together (morph targets count as copies of their mesh's
// vertices): many nodes may show one large mesh, and only nodes that share an object do
// not copy it.
constexpr size_t kMaxSceneVerts = size_t(1) << 23;
// Counted per object by CountObject, so a mesh shown by ten nodes that share its object adds its
// faces once, while ten skinned nodes add them ten times.
constexpr size_t kMaxSceneFaces = size_t(1) << 23;
// Key values of all animation channels together (channels may share one sampler's data).
constexpr size_t kMaxTrackValues = size_t(1) << 25;
constexpr int kMaxDepth = 1000; // host transforms walk the parent chain recursively
// A face's material ID is the index of its primitive, so 65536 primitives use the IDs 0 to 65535
// and one more would wrap round to 0.
constexpr size_t kMaxPrimitives = 65536; // material IDs are 16 bits
// Key times a scene can reach: its ticks (1/4800 s) are 32-bit.
constexpr double kMaxKeySeconds = double(std::numeric_limits<TimeValue>::max()) / TIME_TICKSPERSEC;

// The exception for every problem this importer finds itself. LoadGltfScene shows its text
// unchanged, whereas other exceptions get a prefix there.
struct ImportError : std::runtime_error {
    using std::runtime_error::runtime_error;
    bool option = false; // an option asked for what the file does not have
};

// Ends the import by throwing. Callers put the check first and then use the value without another
// test, so this must never return.
[[noreturn]] void Fail(const std::string& what) { throw ImportError(what); }
// Like Fail, but sets the flag that LoadGltfScene copies to badOption, so the caller can tell a
// wrong option from a bad file.
[[noreturn]] void FailOption(const std::string& what) {
    ImportError e(what);
    e.option = true;
    throw e;
}

// Overloads for the two index types in use. Another integer type, such as uint32_t, converts
// equally well to both and would be ambiguous, so it has to be cast at the call.
std::string Str(size_t i) { return std::to_string(i); }
std::string Str(int i) { return std::to_string(i); }

bool Finite(double v) { return std::isfinite(v); }

// Accessors -------------------------------------------------------------------------------

int ComponentSize(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    // Zero means unsupported. ReadAccessor must refuse it before going on, because it later
    // divides by this size when it checks the stride.
    default: return 0;
    }
}

int ComponentCount(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16; // the only matrix type we read; it has no padding
    // Zero means a type that is not read here, the 2x2 and 3x3 matrices among them. ReadAccessor
    // refuses it before dividing by the count.
    default: return 0;
    }
}

// One component, with the normalisation glTF defines for normalised integers.
double ReadComponent(const unsigned char* p, int componentType, bool normalized) {
    // p may have any alignment, so wider components are copied out with memcpy instead of being
    // read through a cast pointer. The caller has already checked that the bytes lie inside the
    // buffer.
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        int8_t v;
        std::memcpy(&v, p, 1);
        // Signed bytes reach one step further down than up: -128 / 127 is about -1.008 and is
        // clamped to -1, so that -128 and -127 both give -1.
        return normalized ? std::max(double(v) / 127.0, -1.0) : double(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? double(p[0]) / 255.0 : double(p[0]);
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? std::max(double(v) / 32767.0, -1.0) : double(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? double(v) / 65535.0 : double(v);
    }
    // The normalized flag has no effect on 32-bit integers. A double holds each of their values
    // exactly, so indices survive the trip through AccessorData.
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return double(v);
    }
    // Everything else is taken as a float, so component types for which ComponentSize gives 0 must
    // be turned away before this is called.
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return double(v);
    }
    }
}

// The bytes of count elements of elementSize, stride apart, starting offset bytes into a
// buffer view; the whole run is checked to lie inside the view and the view inside its buffer.
const unsigned char* ViewElements(const Model& m, int viewIndex, size_t offset, size_t stride, size_t elementSize,
                                  size_t count, const std::string& what) {
    // Indices come straight from the file and may be negative, so the sign is tested before the
    // cast to size_t would turn -1 into a huge number.
    if (viewIndex < 0 || size_t(viewIndex) >= m.bufferViews.size())
        Fail(what + " refers to buffer view " + Str(viewIndex) + ", which does not exist");
    const tinygltf::BufferView& view = m.bufferViews[size_t(viewIndex)];
    if (view.buffer < 0 || size_t(view.buffer) >= m.buffers.size())
        Fail("buffer view " + Str(viewIndex) + " refers to buffer " + Str(view.buffer) + ", which does not exist");
    const std::vector<unsigned char>& data = m.buffers[size_t(view.buffer)].data;
    // Written as a subtraction after the first comparison, because byteOffset + byteLength could
    // overflow and seem to fit.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
        Fail("buffer view " + Str(viewIndex) + " lies outside its buffer");
    // With no elements the pointer is not to be read, and its offset is not checked. Leaving here
    // also keeps count - 1 below from wrapping round.
    if (count == 0) return data.data();
    // The last element must end inside the view; no product is formed that could overflow. For a
    // view of 100 bytes, offset 4, elements of 12 and stride 16, (100 - 4 - 12) / 16 = 5, so up to
    // 6 elements fit: the last starts at 84 and ends at 96. The stride must not be zero.
    const bool fits = offset <= view.byteLength && elementSize <= view.byteLength - offset &&
                      (count - 1) <= (view.byteLength - offset - elementSize) / stride;
    if (!fits) Fail(what + " reads past the end of buffer view " + Str(viewIndex));
    return data.data() + view.byteOffset + offset;
}

// An accessor's contents unpacked to doubles, element after element: component c of element e is
// values[e * components + c]. The component type and flag are kept because some callers accept
// only certain encodings, such as unsigned integers for indices.
struct AccessorData {
    size_t count = 0;
    int components = 0;
    int componentType = 0;
    bool normalized = false;
    std::vector<double> values; // count * components
};

// Reads accessor index, which must be of type (TINYGLTF_TYPE_*), sparse or not.
AccessorData ReadAccessor(const Model& m, int index, int type, const std::string& what) {
    const std::string name = what + " (accessor " + Str(index) + ")";
    if (index < 0 || size_t(index) >= m.accessors.size())
        Fail(what + " refers to accessor " + Str(index) + ", which does not exist");
    const tinygltf::Accessor& a = m.accessors[size_t(index)];
    const int comps = ComponentCount(a.type);
    const int size = ComponentSize(a.componentType);
    // Callers index values by the component count of the type they asked for, so any other type
    // has to stop here or they would read past the end.
    if (a.type != type || comps == 0) Fail(name + " has the wrong type");
    if (size == 0) Fail(name + " has an unsupported component type");
    AccessorData out;
    out.count = a.count;
    out.components = comps;
    out.componentType = a.componentType;
    out.normalized = a.normalized;
    const size_t elementSize = size_t(size) * size_t(comps);

    // Without a buffer view the elements start as zeros, and the sparse part further down may then
    // replace some of them.
    if (a.bufferView < 0) {
        // Dividing the limit avoids overflow in count * comps. For a VEC3 it allows 8388608 / 3 =
        // 2796202 elements.
        if (a.count > kMaxZeroFilledValues / size_t(comps)) Fail(name + " is too large");
        out.values.assign(a.count * size_t(comps), 0.0);
    } else {
        if (size_t(a.bufferView) >= m.bufferViews.size())
            Fail(name + " refers to buffer view " + Str(a.bufferView) + ", which does not exist");
        const size_t viewStride = m.bufferViews[size_t(a.bufferView)].byteStride;
        // A stride of 0 means tightly packed: a VEC3 of floats then advances 12 bytes per element.
        // Interleaved views give their own stride, for example 32 with position, normal and
        // texture coordinates together.
        const size_t stride = viewStride != 0 ? viewStride : elementSize;
        if (stride < elementSize || stride % size_t(size) != 0) Fail(name + " has a bad byte stride");
        // This check has to come before the resize: it ties count to bytes that are really there,
        // so a made-up count fails here instead of causing a huge allocation.
        const unsigned char* p = ViewElements(m, a.bufferView, a.byteOffset, stride, elementSize, a.count, name);
        out.values.resize(a.count * size_t(comps));
        for (size_t e = 0; e < a.count; ++e)
            for (int c = 0; c < comps; ++c)
                out.values[e * size_t(comps) + size_t(c)] =
                    ReadComponent(p + e * stride + size_t(c) * size_t(size), a.componentType, a.normalized);
    }

    // A sparse accessor lists n element indices and n replacement elements in two further views,
    // both tightly packed. They overwrite whole elements of the base values, and the last one wins
    // if an index is repeated.
    if (a.sparse.isSparse) {
        const int n = a.sparse.count;
        if (n < 0 || size_t(n) > a.count) Fail(name + " has a bad sparse count");
        const int indexType = a.sparse.indices.componentType;
        const int indexSize = ComponentSize(indexType);
        if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            Fail(name + " has sparse indices of a bad type");
        // These offsets are signed in tinygltf, so negative ones are refused before they are cast
        // to size_t.
        if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0) Fail(name + " has a bad sparse offset");
        const unsigned char* ip = ViewElements(m, a.sparse.indices.bufferView, size_t(a.sparse.indices.byteOffset),
                                               size_t(indexSize), size_t(indexSize), size_t(n), name + " sparse indices");
        const unsigned char* vp = ViewElements(m, a.sparse.values.bufferView, size_t(a.sparse.values.byteOffset),
                                               elementSize, elementSize, size_t(n), name + " sparse values");
        for (size_t i = 0; i < size_t(n); ++i) {
            const double target = ReadComponent(ip + i * size_t(indexSize), indexType, false);
            // The index decides where out.values is written, so it must be below count. With count
            // 10, index 9 is the last one allowed.
            if (target >= double(a.count)) Fail(name + " has a sparse index out of range");
            const size_t e = size_t(target);
            for (int c = 0; c < comps; ++c)
                out.values[e * size_t(comps) + size_t(c)] =
                    ReadComponent(vp + i * elementSize + size_t(c) * size_t(size), a.componentType, a.normalized);
        }
    }
    return out;
}

// A glTF matrix (16 numbers, column-major, column vectors) as our row-vector Matrix3: the
// glTF columns are our rows.
Matrix3 MatrixFromColumns(const double* c) {
    // Elements 3, 7, 11 and 15 are left out, since Matrix3 is built from four rows of three
    // numbers. The translation, elements 12 to 14, becomes the last row.
    Matrix3 m(Point3(c[0], c[1], c[2]), Point3(c[4], c[5], c[6]), Point3(c[8], c[9], c[10]),
              Point3(c[12], c[13], c[14]));
    return m;
}

// True for an empty list as well, so callers that need values have to check the size themselves.
bool AllFinite(const std::vector<double>& v) {
    for (double d : v)
        if (!Finite(d)) return false;
    return true;
}

// Meshes ----------------------------------------------------------------------------------

struct MeshData {
    // Primitives are gathered in MeshParts first, and FillMesh moves them in here at the end.
    // Until then this mesh is empty.
    Mesh mesh;
    // Every target is as long as the mesh's vertex list. Vertices of a primitive that lacks a
    // target have zero offsets in it.
    std::vector<std::vector<Point3>> targets; // position offsets per morph target
    std::vector<float> defaultWeights;
    // Skin attributes: influences per vertex as joint slots of the skin (checked against a
    // skin when a node binds it).
    bool skinned = false;
    // The influences of vertex v are the entries from influenceStart[v] up to, but not including,
    // influenceStart[v + 1]. The leading 0 makes this work for the first vertex: two vertices with
    // 2 and 1 influences give {0, 2, 3}.
    std::vector<uint32_t> influenceStart{0};
    // Positions in the skin's joints list, not node indices. The same mesh may be bound to
    // different skins, so the range can only be checked in PlanNode.
    std::vector<uint32_t> influenceJoint;
    std::vector<float> influenceWeight;
    std::vector<int> primitiveMaterial; // glTF material per primitive (-1: none), skipped ones too
    std::wstring name;
};

// Tells a missing attribute from a present one with a bad index: an index of -1 is returned as it
// is, and ReadAccessor then fails on it instead of the attribute being ignored.
std::optional<int> AttributeIndex(const std::map<std::string, int>& attributes, const std::string& key) {
    const auto it = attributes.find(key);
    if (it == attributes.end()) return std::nullopt;
    return it->second;
}

// A glTF mesh as its primitives are added: every primitive's vertices, its faces with the
// primitive's index as material ID, and its texture coordinates (zero where it has none).
struct MeshParts {
    // Kept the same length once a primitive has been added, so that one set of corner indices
    // serves both the faces and the texture faces.
    std::vector<Point3> verts, uvs;
    std::vector<std::array<uint32_t, 3>> tris;
    // One entry per triangle, in step with tris.
    std::vector<MtlID> triIDs;
    bool anyUV = false;
};

// Where a primitive lands: its vertices start at base, n of them; where names the mesh for
// messages, here the primitive.
struct PrimitiveSpan {
    // Holds references to the primitive and to strings of the caller, so a span must not outlive
    // the AddPrimitive call that makes it.
    const tinygltf::Primitive& prim;
    size_t index, base, n;
    const std::string& where;
    const std::string& here;
};

// The primitive's corner indices: its index accessor, or its vertices in order.
std::vector<uint32_t> PrimitiveIndices(const Model& m, const PrimitiveSpan& p) {
    std::vector<uint32_t> indices;
    // Without an index accessor the vertices are used in order, so vertices 0, 1 and 2 form the
    // first triangle.
    if (p.prim.indices < 0) {
        indices.resize(p.n);
        for (size_t i = 0; i < p.n; ++i)
            indices[i] = uint32_t(i);
        return indices;
    }
    const AccessorData idx = ReadAccessor(m, p.prim.indices, TINYGLTF_TYPE_SCALAR, p.here + " indices");
    // Normalized integers are refused too, because ReadAccessor has scaled them to 0..1: a byte
    // index of 255 would arrive here as 1.
    if ((idx.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
         idx.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         idx.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) ||
        idx.normalized)
        Fail(p.here + ": indices must be unsigned integers");
    indices.reserve(idx.count);
    for (double i : idx.values) {
        // Indices are local to the primitive and are checked before AddFaces adds the base. A
        // check against the whole mesh would let one primitive refer to the vertices of another.
        if (i >= double(p.n))
            Fail(p.here + ": index " + Str(size_t(i)) + " is past its " + Str(p.n) + " vertices");
        indices.push_back(uint32_t(i));
    }
    return indices;
}

void AddFaces(const Model& m, const PrimitiveSpan& p, MeshParts& parts, std::vector<std::string>& warnings) {
    const std::vector<uint32_t> indices = PrimitiveIndices(m, p);
    // Only complete triples become faces: 7 indices give 2 faces, and 1 index is ignored.
    if (indices.size() % 3 != 0)
        warnings.push_back(p.here + ": " + Str(indices.size() % 3) + " trailing indices ignored");
    // tris never holds more than the limit, because every primitive passes this check before
    // adding faces, so the subtraction cannot wrap round.
    if (indices.size() / 3 > kMaxMeshFaces - parts.tris.size())
        Fail(p.where + " has more than " + Str(kMaxMeshFaces) + " faces");
    // Shifts local indices to positions in the whole mesh. If earlier primitives hold 100
    // vertices, local index 2 becomes 102.
    const uint32_t base = uint32_t(p.base);
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        parts.tris.push_back({base + indices[i], base + indices[i + 1], base + indices[i + 2]});
        parts.triIDs.push_back(MtlID(p.index));
    }
}

void AddTexCoords(const Model& m, const PrimitiveSpan& p, MeshParts& parts) {
    // The list grows even when the primitive has no texture coordinates. Otherwise those of a
    // later primitive would no longer line up with its vertices.
    parts.uvs.resize(p.base + p.n);
    const auto uvIndex = AttributeIndex(p.prim.attributes, "TEXCOORD_0");
    if (!uvIndex) return;
    const AccessorData uv = ReadAccessor(m, *uvIndex, TINYGLTF_TYPE_VEC2, p.here + " TEXCOORD_0");
    if (uv.count != p.n) Fail(p.here + ": TEXCOORD_0 and POSITION counts differ");
    // glTF measures v from the top of the image, so it is flipped: 0.25 becomes 0.75. Values
    // outside 0..1 are kept, not clamped.
    for (size_t v = 0; v < p.n; ++v)
        parts.uvs[p.base + v] = Point3(uv.values[2 * v], 1.0 - uv.values[2 * v + 1], 0.0);
    parts.anyUV = true;
}

// Morph targets: position offsets only, every target as long as the vertex list.
void AddMorphTargets(const Model& m, const PrimitiveSpan& p, MeshData& d) {
    const tinygltf::Primitive& prim = p.prim;
    // Primitives may have different numbers of targets. The larger count applies to the whole
    // mesh, since every target will cover every vertex.
    const size_t targets = std::max(prim.targets.size(), d.targets.size()), end = p.base + p.n;
    // Comes before the resizes because they allocate a full vertex list per target. With 3
    // targets, a mesh may have 8388608 / 4 = 2097152 vertices. The same check keeps the product in
    // PlanNode from overflowing.
    if (targets > 0 && end > kMaxSceneVerts / (1 + targets))
        Fail(p.where + " has more than " + Str(kMaxSceneVerts) + " vertices with its " + Str(targets) +
             " morph targets");
    // A target first met in a later primitive is created here, and the resize that follows gives
    // the earlier vertices zero offsets in it.
    if (prim.targets.size() > d.targets.size()) d.targets.resize(prim.targets.size());
    for (std::vector<Point3>& target : d.targets)
        target.resize(end);
    for (size_t ti = 0; ti < prim.targets.size(); ++ti) {
        const auto offIndex = AttributeIndex(prim.targets[ti], "POSITION");
        // The target may hold only normals or tangents. It keeps its place with zero offsets, so
        // the weights still match the targets by index.
        if (!offIndex) continue;
        const AccessorData off =
            ReadAccessor(m, *offIndex, TINYGLTF_TYPE_VEC3, p.here + " target " + Str(ti) + " POSITION");
        if (off.count != p.n) Fail(p.here + ": target " + Str(ti) + " and POSITION counts differ");
        for (size_t v = 0; v < p.n; ++v)
            d.targets[ti][p.base + v] =
                Point3(off.values[3 * v], off.values[3 * v + 1], off.values[3 * v + 2]);
    }
}

// Skin attributes: JOINTS_k with WEIGHTS_k, as many sets as there are; each vertex's
// weights are normalized over its influences.
void AddSkin(const Model& m, const PrimitiveSpan& p, MeshData& d) {
    const size_t n = p.n;
    // Collected per vertex first, because the sets are read one after the other while
    // influenceJoint needs all influences of a vertex next to each other.
    std::vector<std::vector<std::pair<uint32_t, float>>> influences(n);
    for (int set = 0;; ++set) {
        const auto jIndex = AttributeIndex(p.prim.attributes, "JOINTS_" + Str(set));
        const auto wIndex = AttributeIndex(p.prim.attributes, "WEIGHTS_" + Str(set));
        // Stops at the first incomplete pair, so a set 1 without a set 0 is not read.
        if (!jIndex || !wIndex) break;
        const AccessorData joints =
            ReadAccessor(m, *jIndex, TINYGLTF_TYPE_VEC4, p.here + " JOINTS_" + Str(set));
        const AccessorData weights =
            ReadAccessor(m, *wIndex, TINYGLTF_TYPE_VEC4, p.here + " WEIGHTS_" + Str(set));
        if (joints.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            joints.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
            Fail(p.here + ": JOINTS_" + Str(set) + " must be unsigned bytes or shorts");
        if (joints.count != n || weights.count != n)
            Fail(p.here + ": JOINTS_" + Str(set) + " or WEIGHTS_" + Str(set) +
                 " count differs from POSITION");
        // One skinned primitive is enough to mark the mesh. Vertices of its other primitives then
        // have no influences.
        d.skinned = true;
        for (size_t v = 0; v < n; ++v)
            for (size_t k = 0; k < 4; ++k) {
                const double w = weights.values[4 * v + k];
                // Zero, negative and non-finite weights are dropped. Unused slots usually have
                // weight 0, and their joint numbers are therefore never checked against the skin.
                if (Finite(w) && w > 0.0)
                    influences[v].emplace_back(uint32_t(joints.values[4 * v + k]), float(w));
            }
    }
    for (size_t v = 0; v < n; ++v) {
        // Weights 0.5 and 0.3 sum to 0.8 and become 0.625 and 0.375. A vertex without influences
        // skips both loops, so there is no division by a zero sum.
        float sum = 0.0f;
        for (const auto& [joint, w] : influences[v])
            sum += w;
        for (const auto& [joint, w] : influences[v]) {
            d.influenceJoint.push_back(joint);
            d.influenceWeight.push_back(w / sum);
        }
        // Added for every vertex, even one without influences, and for every primitive that adds
        // vertices. Otherwise the ranges of all later vertices would shift.
        d.influenceStart.push_back(uint32_t(d.influenceJoint.size()));
    }
}

// Primitive pi of a mesh: its material is noted even when the primitive is skipped (not
// triangles, or no positions), so material IDs stay the primitive indices.
void AddPrimitive(const Model& m, const tinygltf::Primitive& prim, size_t pi, const std::string& where,
                  MeshData& d, MeshParts& parts, std::vector<std::string>& warnings) {
    // The span refers to this string, so it has to live until the last helper below has returned.
    const std::string here = where + " primitive " + Str(pi);
    int material = prim.material;
    if (material >= 0 && size_t(material) >= m.materials.size()) {
        // Replaced by -1 here, so MaterialFor and MakeMaterial can use the stored index without
        // checking it again.
        warnings.push_back(here + ": material " + Str(material) + " does not exist; none used");
        material = -1;
    }
    d.primitiveMaterial.push_back(material);
    // tinygltf may leave the mode negative when none is set; the glTF default is triangles.
    const int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES) {
        warnings.push_back(here + ": mode " + Str(mode) + " skipped (only triangles are imported)");
        return;
    }
    const auto posIndex = AttributeIndex(prim.attributes, "POSITION");
    if (!posIndex) {
        warnings.push_back(here + ": no POSITION attribute; skipped");
        return;
    }
    const AccessorData pos = ReadAccessor(m, *posIndex, TINYGLTF_TYPE_VEC3, here + " POSITION");
    // The base is taken before the positions are appended, so it is the index of this primitive's
    // first vertex. The helpers called below all rely on it.
    const PrimitiveSpan span{prim, pi, parts.verts.size(), pos.count, where, here};
    if (span.n > kMaxMeshVerts - span.base)
        Fail(where + " has more than " + Str(kMaxMeshVerts) + " vertices");
    for (size_t v = 0; v < span.n; ++v)
        parts.verts.emplace_back(pos.values[3 * v], pos.values[3 * v + 1], pos.values[3 * v + 2]);
    AddFaces(m, span, parts, warnings);
    AddTexCoords(m, span, parts);
    AddMorphTargets(m, span, d);
    AddSkin(m, span, d);
}

// The mesh's default morph weights, one per target; zeros when it gives none or not one per target.
void SetDefaultWeights(const tinygltf::Mesh& gm, const std::string& where, MeshData& d,
                       std::vector<std::string>& warnings) {
    // Sized by the targets actually collected, so this can only run after every primitive has been
    // added.
    d.defaultWeights.assign(d.targets.size(), 0.0f);
    if (gm.weights.size() == d.targets.size()) {
        for (size_t i = 0; i < gm.weights.size(); ++i)
            d.defaultWeights[i] = Finite(gm.weights[i]) ? float(gm.weights[i]) : 0.0f;
    } else if (!gm.weights.empty()) {
        warnings.push_back(where + ": " + Str(gm.weights.size()) + " default weights for " + Str(d.targets.size()) +
                           " targets ignored");
    }
}

// Empties parts.verts, but still reads the triangles and texture coordinates afterwards. A mesh
// without any texture coordinates gets no map channel.
void FillMesh(MeshParts& parts, Mesh& mesh) {
    mesh.setNumVerts(int(parts.verts.size()));
    mesh.verts = std::move(parts.verts);
    mesh.setNumFaces(int(parts.tris.size()));
    for (size_t f = 0; f < parts.tris.size(); ++f) {
        Face& face = mesh.faces[f];
        face.setVerts(parts.tris[f][0], parts.tris[f][1], parts.tris[f][2]);
        face.setSmGroup(1);
        face.setEdgeVisFlags(EDGE_ALL);
        // The ID is the primitive's index, the same index under which NodeMaterial stores that
        // primitive's sub-material.
        face.setMatID(parts.triIDs[f]);
    }
    if (!parts.anyUV) return;
    mesh.setMapSupport(1, true);
    mesh.setNumMapVerts(1, int(parts.uvs.size()));
    std::copy(parts.uvs.begin(), parts.uvs.end(), mesh.mapVerts(1));
    TVFace* tf = mesh.mapFaces(1);
    // The texture faces reuse the vertex indices, which is only right because uvs has exactly one
    // entry per vertex.
    for (size_t f = 0; f < parts.tris.size(); ++f)
        tf[f].setTVerts(parts.tris[f][0], parts.tris[f][1], parts.tris[f][2]);
}

// meshIndex must be valid, which PlanNode checks. MeshFor calls this once per mesh, so the
// warnings for a mesh appear once however many nodes show it.
MeshData BuildMesh(const Model& m, int meshIndex, std::vector<std::string>& warnings) {
    const tinygltf::Mesh& gm = m.meshes[size_t(meshIndex)];
    const std::string where = "mesh " + Str(meshIndex);
    if (gm.primitives.size() > kMaxPrimitives) Fail(where + " has more primitives than material IDs allow");
    MeshData d;
    d.name = FromUTF8(gm.name);
    MeshParts parts;
    for (size_t pi = 0; pi < gm.primitives.size(); ++pi)
        AddPrimitive(m, gm.primitives[pi], pi, where, d, parts, warnings);
    SetDefaultWeights(gm, where, d, warnings);
    FillMesh(parts, d.mesh);
    return d;
}

// Materials -------------------------------------------------------------------------------

std::shared_ptr<Mtl> MakeMaterial(const Model& m, int index) {
    // index must be valid: AddPrimitive has already replaced a missing material by -1, and
    // MaterialFor returns before calling this for a negative one.
    const tinygltf::Material& gm = m.materials[size_t(index)];
    auto mtl = std::make_shared<Mtl>();
    mtl->SetName(gm.name.empty() ? L"Material" + std::to_wstring(index) : FromUTF8(gm.name));
    const std::vector<double>& c = gm.pbrMetallicRoughness.baseColorFactor;
    mtl->diffuse = Point3(1.0f, 1.0f, 1.0f);
    // Only the colour is taken, and the fourth number, alpha, is ignored. The material stays white
    // if the factor is too short or not finite.
    if (c.size() >= 3 && Finite(c[0]) && Finite(c[1]) && Finite(c[2])) mtl->diffuse = Point3(c[0], c[1], c[2]);
    return mtl;
}

// Animation -------------------------------------------------------------------------------

enum class Path { Translation, Rotation, Scale, Weights };

// The tracks found for one node, held back until all channels are read, because a later channel
// may replace an earlier one.
struct NodeTracks {
    // Indexed by the value of Path: translation, rotation, scale, weights. ApplyAnimations relies
    // on this order when it hands the first three to the controller.
    Track track[4];
};

Track ReadTrack(const Model& m, const tinygltf::AnimationSampler& s, Path path, size_t targets, const std::string& where,
                std::vector<std::string>& warnings) {
    // An input without keys gives an empty track, which the caller skips.
    Track t;
    if (s.interpolation == "STEP") {
        t.interpolation = Interpolation::Step;
    } else if (s.interpolation == "CUBICSPLINE") {
        t.interpolation = Interpolation::CubicSpline;
    } else if (s.interpolation != "LINEAR") {
        warnings.push_back(where + ": interpolation '" + s.interpolation + "' taken as LINEAR");
    }
    const AccessorData input = ReadAccessor(m, s.input, TINYGLTF_TYPE_SCALAR, where + " input");
    if (input.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) Fail(where + ": key times must be floats");
    for (size_t k = 0; k < input.count; ++k) {
        const double time = input.values[k];
        // Compares with the previous key, which the first key does not have. Equal neighbouring
        // times are accepted.
        if (!Finite(time) || (k > 0 && time < input.values[k - 1])) Fail(where + ": key times must increase");
        // Ticks are 1/4800 s in 32 bits, so the limit is 2147483647 / 4800, about 447392 s. The
        // absolute value covers negative times too.
        if (std::abs(time) > kMaxKeySeconds) {
            std::ostringstream text;
            text << where << ": key time " << time << " s lies past the "
                 << int64_t(kMaxKeySeconds) << " s a scene can hold";
            Fail(text.str());
        }
        t.times.push_back(float(time));
    }
    const int type = path == Path::Rotation ? TINYGLTF_TYPE_VEC4 : path == Path::Weights ? TINYGLTF_TYPE_SCALAR : TINYGLTF_TYPE_VEC3;
    const AccessorData output = ReadAccessor(m, s.output, type, where + " output");
    // glTF stores morph weights as single numbers, one per target for each key, so the width comes
    // from the mesh and not from the accessor type.
    t.width = path == Path::Weights ? int(targets) : output.components;
    t.rotation = path == Path::Rotation;
    // A cubic spline key stores an in-tangent, a value and an out-tangent. Ten such keys of a
    // translation need 3 * 3 * 10 = 90 numbers, while ten LINEAR keys need 30.
    const size_t perKey = (t.interpolation == Interpolation::CubicSpline ? 3 : 1) * size_t(t.width);
    if (output.values.size() != perKey * t.times.size())
        Fail(where + ": " + Str(output.values.size()) + " output values for " + Str(t.times.size()) + " keys");
    if (!AllFinite(output.values)) Fail(where + ": output values must be finite");
    t.values.reserve(output.values.size());
    for (double v : output.values) t.values.push_back(float(v));
    return t;
}

// Node hierarchy --------------------------------------------------------------------------

// Parents of all nodes from the children lists, loop-free and at most kMaxDepth deep.
std::vector<int> BuildParents(const Model& m, std::vector<std::string>& warnings) {
    const size_t n = m.nodes.size();
    std::vector<int> parent(n, -1);
    for (size_t p = 0; p < n; ++p) {
        for (int c : m.nodes[p].children) {
            if (c < 0 || size_t(c) >= n) Fail("node " + Str(p) + " has child " + Str(c) + ", which does not exist");
            if (size_t(c) == p) Fail("node " + Str(p) + " is its own child");
            // The first parent found keeps the node, so each node has at most one parent and the
            // depth walk below can follow a single chain. A child listed twice by the same node
            // also ends up here.
            if (parent[size_t(c)] >= 0) {
                warnings.push_back("node " + Str(c) + " has more than one parent; it stays under node " +
                                   Str(parent[size_t(c)]));
                continue;
            }
            parent[size_t(c)] = int(p);
        }
    }
    // Depth of every node, walking each chain once; a chain that comes back to itself is a loop.
    std::vector<int> depth(n, -1); // -1 unknown, -2 on the chain being walked
    std::vector<size_t> chain;
    for (size_t start = 0; start < n; ++start) {
        // Walks up from start to a root or to a node of known depth, then assigns depths on the
        // way back. Nodes with a known depth are not walked again, so the work grows with the
        // number of nodes and not with nodes times depth.
        chain.clear();
        size_t v = start;
        // Stays -1 when the chain ends at a root, so that the first increment gives the root depth
        // 0.
        int base = -1;
        while (true) {
            if (depth[v] >= 0) {
                base = depth[v];
                break;
            }
            // A node marked -2 is on the chain of this very walk, because finished walks leave
            // only depths of 0 or more behind.
            if (depth[v] == -2) Fail("the node hierarchy has a loop through node " + Str(v));
            depth[v] = -2;
            chain.push_back(v);
            if (parent[v] < 0) break;
            v = size_t(parent[v]);
        }
        // The chain runs from child to parent, so it is read backwards. For start c under b under
        // root a it is {c, b, a}, giving a = 0, b = 1, c = 2. A later start d under c finds 2 and
        // gets 3.
        for (size_t i = chain.size(); i-- > 0;) {
            depth[chain[i]] = ++base;
            if (base > kMaxDepth) Fail("the node hierarchy is deeper than " + Str(kMaxDepth) + " levels");
        }
    }
    return parent;
}

std::vector<double> CheckedVector(const std::vector<double>& v, size_t size, const std::string& what) {
    // Empty means the file gives no such property, and the caller then uses its default. Any other
    // wrong length is an error.
    if (v.empty()) return v;
    if (v.size() != size || !AllFinite(v)) Fail(what + " must be " + Str(size) + " finite numbers");
    return v;
}

std::shared_ptr<TransformController> MakeController(const tinygltf::Node& node, size_t index) {
    const std::string where = "node " + Str(index);
    const std::vector<double> matrix = CheckedVector(node.matrix, 16, where + " matrix");
    // A matrix takes precedence: translation, rotation and scale are then neither used nor
    // checked.
    if (!matrix.empty()) return std::make_shared<TransformController>(MatrixFromColumns(matrix.data()));
    const std::vector<double> t = CheckedVector(node.translation, 3, where + " translation");
    const std::vector<double> r = CheckedVector(node.rotation, 4, where + " rotation");
    const std::vector<double> s = CheckedVector(node.scale, 3, where + " scale");
    const Point3 pos = t.empty() ? Point3() : Point3(t[0], t[1], t[2]);
    const Quat rot = r.empty() ? Quat() : Quat(float(r[0]), float(r[1]), float(r[2]), float(r[3]));
    const Point3 scl = s.empty() ? Point3(1.0f, 1.0f, 1.0f) : Point3(s[0], s[1], s[2]);
    // A rotation of zero length has no direction to normalize, so it is replaced by the default
    // Quat(), as if the file gave none.
    return std::make_shared<TransformController>(pos, rot.Length() > 0.0f ? rot : Quat(), scl);
}

// What a scene node will show, worked out completely before the scene is touched.
struct NodePlan {
    // Index of the glTF node. LoadGltfScene uses it to look up the controller and the parent.
    int index = -1;
    std::wstring name;
    // Null for a node without a mesh or triangles. Such a node is still created, since its
    // transform carries its children.
    std::shared_ptr<Object> object;
    std::shared_ptr<Mtl> material;
    // Set only when the object is a DeformObject; it feeds the result's count of deforming nodes.
    bool deforming = false;
};

// Holds what the steps of Plan share: parent links, rig, weight tracks, and caches so that nodes
// with the same mesh or material reuse it. The model, options and result are held by reference and
// must outlive it. Warnings go straight into the result, so they are kept even when a later step
// throws.
class Importer {
public:
    Importer(const Model& m, const LoadOptions& o, LoadResult& r) : m_(m), options_(o), result_(r) {}

    std::vector<NodePlan> Plan();
    const std::vector<int>& Parents() const { return parent_; }
    // Only valid after Plan, which creates the rig; before that rig_ is null.
    const Rig& GetRig() const { return *rig_; }

private:
    std::vector<int> SceneNodes();
    // order: the nodes imported. Only channels that move them count for the animation range.
    void ApplyAnimations(const std::vector<int>& order);
    const MeshData& MeshFor(int meshIndex);
    std::shared_ptr<Mtl> MaterialFor(int materialIndex);
    std::shared_ptr<Mtl> NodeMaterial(int meshIndex, const MeshData& d);
    NodePlan PlanNode(int index);
    // An object's vertices (with its morph targets) and faces, against the scene's limits.
    void CountObject(size_t verts, size_t faces) {
        // Both totals stay at or below their limits, so the subtractions cannot wrap round.
        // Callers count an object before copying it, so a refused copy is never allocated.
        if (verts > kMaxSceneVerts - sceneVerts_) Fail("the scene has more than " + Str(kMaxSceneVerts) + " vertices");
        if (faces > kMaxSceneFaces - sceneFaces_) Fail("the scene has more than " + Str(kMaxSceneFaces) + " faces");
        sceneVerts_ += verts;
        sceneFaces_ += faces;
    }

    const Model& m_;
    const LoadOptions& options_;
    LoadResult& result_;
    // Parent of each node, -1 for a root. SceneNodes may still cut links, so the rig gets its copy
    // only after that.
    std::vector<int> parent_;
    std::shared_ptr<Rig> rig_;
    // Morph weight tracks by node index, empty where a node has none. They wait here for PlanNode,
    // because controllers take only the other three kinds.
    std::vector<Track> weightTracks_;
    // A map because PlanNode keeps a reference into it, and inserting into a std::map does not
    // move existing entries.
    std::map<int, MeshData> meshes_;
    std::map<int, std::shared_ptr<Mtl>> materials_;
    std::map<int, std::shared_ptr<Mtl>> meshMaterials_;
    std::map<int, std::shared_ptr<TriObject>> sharedObjects_;
    size_t sceneVerts_ = 0, sceneFaces_ = 0;
};

std::vector<int> Importer::SceneNodes() {
    std::vector<int> roots;
    if (m_.scenes.empty()) {
        // A file without scenes is treated as one scene made of all root nodes, so option 0 or a
        // negative one is accepted and a higher number is not.
        if (options_.scene > 0) FailOption("the file has no scene " + Str(options_.scene));
        for (size_t i = 0; i < m_.nodes.size(); ++i)
            if (parent_[i] < 0) roots.push_back(int(i));
    } else {
        // A scene asked for in the options comes first, then the file's default, then scene 0. The
        // two errors below differ because only the first case is due to the option.
        const int si = options_.scene >= 0 ? options_.scene : std::max(m_.defaultScene, 0);
        if (size_t(si) >= m_.scenes.size()) {
            if (options_.scene >= 0) FailOption("the file has no scene " + Str(si));
            Fail("the file has no scene " + Str(si));
        }
        for (int r : m_.scenes[size_t(si)].nodes) {
            if (r < 0 || size_t(r) >= m_.nodes.size()) Fail("scene " + Str(si) + " lists node " + Str(r) + ", which does not exist");
            if (parent_[size_t(r)] >= 0) {
                result_.warnings.push_back("scene node " + Str(r) + " is a child of node " + Str(parent_[size_t(r)]) +
                                           "; imported as a root");
                // Makes the node a real root, so it does not inherit the transform of its old
                // parent. Cutting a link cannot create a loop or deepen a chain, so the checks in
                // BuildParents still hold.
                parent_[size_t(r)] = -1;
            }
            roots.push_back(r);
        }
    }
    // Depth first, parents before their children, in file order.
    std::vector<int> order;
    std::vector<bool> seen(m_.nodes.size(), false);
    std::vector<int> stack;
    // Pushed in reverse because the stack returns the last entry first: for roots 3 and 5, 5 goes
    // in before 3 and 3 comes out first. Children are pushed the same way.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        // A node can be on the stack twice, if the scene or its parent lists it twice; only the
        // first visit counts.
        if (seen[size_t(n)]) continue;
        seen[size_t(n)] = true;
        order.push_back(n);
        const std::vector<int>& children = m_.nodes[size_t(n)].children;
        // A listed child is followed only if its parent link points back here. This leaves out a
        // child that stayed under another node and one that was made a root above.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (parent_[size_t(*it)] == n) stack.push_back(*it);
    }
    return order;
}

void Importer::ApplyAnimations(const std::vector<int>& order) {
    // The imported nodes, the joints of their skins, and the ancestors of those joints.
    std::vector<bool> moves(m_.nodes.size(), false);
    // Nodes come after their parents in order, so every marked node has its ancestors marked as
    // well. The walk up from a joint can therefore stop at the first marked node.
    for (const int n : order) {
        moves[size_t(n)] = true;
        const int skin = m_.nodes[size_t(n)].skin;
        // Bad skin and joint numbers are only passed over here; PlanNode reports them when it
        // binds the skin.
        if (skin < 0 || size_t(skin) >= m_.skins.size()) continue;
        for (const int j : m_.skins[size_t(skin)].joints)
            for (int a = j; a >= 0 && size_t(a) < m_.nodes.size() && !moves[size_t(a)]; a = parent_[size_t(a)])
                moves[size_t(a)] = true;
    }
    std::vector<NodeTracks> tracks(m_.nodes.size());
    std::vector<std::array<bool, 4>> driven(m_.nodes.size(), {false, false, false, false});
    size_t trackValues = 0;
    if (options_.animation >= 0 && size_t(options_.animation) >= m_.animations.size())
        FailOption("the file has no animation " + Str(options_.animation));
    for (size_t ai = 0; ai < m_.animations.size(); ++ai) {
        // A negative option takes every animation, and all of them are merged into one set of
        // tracks per node.
        if (options_.animation >= 0 && ai != size_t(options_.animation)) continue;
        const tinygltf::Animation& anim = m_.animations[ai];
        for (size_t ci = 0; ci < anim.channels.size(); ++ci) {
            const tinygltf::AnimationChannel& ch = anim.channels[ci];
            const std::string where = "animation " + Str(ai) + " channel " + Str(ci);
            if (ch.target_node < 0) continue; // targets something other than a node: nothing to drive
            if (size_t(ch.target_node) >= m_.nodes.size()) Fail(where + " targets node " + Str(ch.target_node) + ", which does not exist");
            if (ch.sampler < 0 || size_t(ch.sampler) >= anim.samplers.size())
                Fail(where + " uses sampler " + Str(ch.sampler) + ", which does not exist");
            Path path;
            if (ch.target_path == "translation") path = Path::Translation;
            else if (ch.target_path == "rotation") path = Path::Rotation;
            else if (ch.target_path == "scale") path = Path::Scale;
            else if (ch.target_path == "weights") path = Path::Weights;
            else {
                result_.warnings.push_back(where + ": path '" + ch.target_path + "' not imported");
                continue;
            }
            const tinygltf::Node& node = m_.nodes[size_t(ch.target_node)];
            size_t targets = 0;
            if (path == Path::Weights) {
                // ReadTrack needs the number of targets to split the weight values into keys, so
                // it is taken from the mesh as the largest count among its primitives.
                if (node.mesh >= 0 && size_t(node.mesh) < m_.meshes.size())
                    for (const tinygltf::Primitive& p : m_.meshes[size_t(node.mesh)].primitives)
                        targets = std::max(targets, p.targets.size());
                if (targets == 0) {
                    result_.warnings.push_back(where + ": weights of a node without morph targets ignored");
                    continue;
                }
            }
            Track t = ReadTrack(m_, anim.samplers[size_t(ch.sampler)], path, targets,
                                where + " sampler " + Str(ch.sampler), result_.warnings);
            if (t.empty()) continue;
            // Counts every channel read, so many channels that use one large sampler add up, as
            // each makes its own copy. The total never passes the limit, so the subtraction cannot
            // wrap round.
            if (t.values.size() + t.times.size() > kMaxTrackValues - trackValues)
                Fail("the animations hold more than " + Str(kMaxTrackValues) + " key values");
            trackValues += t.values.size() + t.times.size();
            const size_t pi = size_t(path);
            if (driven[size_t(ch.target_node)][pi])
                result_.warnings.push_back(where + ": replaces an earlier channel on node " + Str(ch.target_node) +
                                           " " + ch.target_path);
            driven[size_t(ch.target_node)][pi] = true;
            if (moves[size_t(ch.target_node)]) {
                // The first track that counts sets both ends. Otherwise the initial values in the
                // result would enter the minimum and maximum, and keys from 2 to 5 s could yield a
                // range that starts elsewhere.
                if (!result_.animated) {
                    result_.animationStart = t.FirstTime();
                    result_.animationEnd = t.LastTime();
                }
                result_.animated = true;
                result_.animationStart = std::min(result_.animationStart, t.FirstTime());
                result_.animationEnd = std::max(result_.animationEnd, t.LastTime());
            }
            tracks[size_t(ch.target_node)].track[pi] = std::move(t);
        }
    }
    weightTracks_.resize(m_.nodes.size());
    for (size_t n = 0; n < m_.nodes.size(); ++n) {
        NodeTracks& nt = tracks[n];
        // Nodes without such a track are left alone and keep the fixed transform from
        // MakeController. The controllers must already exist, one per node.
        if (!nt.track[0].empty() || !nt.track[1].empty() || !nt.track[2].empty())
            rig_->controllers[n]->SetTracks(std::move(nt.track[0]), std::move(nt.track[1]), std::move(nt.track[2]));
        weightTracks_[n] = std::move(nt.track[3]);
    }
}

const MeshData& Importer::MeshFor(int meshIndex) {
    auto it = meshes_.find(meshIndex);
    // Built on first use, so a mesh that no imported node shows is never read and cannot fail the
    // load.
    if (it == meshes_.end()) it = meshes_.emplace(meshIndex, BuildMesh(m_, meshIndex, result_.warnings)).first;
    return it->second;
}

std::shared_ptr<Mtl> Importer::MaterialFor(int materialIndex) {
    if (materialIndex < 0) return nullptr;
    // The slot is created empty and filled on first use, so primitives and nodes with the same
    // glTF material share one Mtl.
    auto& slot = materials_[materialIndex];
    if (!slot) slot = MakeMaterial(m_, materialIndex);
    return slot;
}

std::shared_ptr<Mtl> Importer::NodeMaterial(int meshIndex, const MeshData& d) {
    // A single primitive needs no multi-material and gets its material directly; its faces all
    // have ID 0.
    if (d.primitiveMaterial.size() == 1) return MaterialFor(d.primitiveMaterial[0]);
    auto& multi = meshMaterials_[meshIndex];
    if (multi) return multi;
    bool any = false;
    for (int mi : d.primitiveMaterial) any = any || mi >= 0;
    // Without any material the node is left without one, instead of getting a multi-material whose
    // entries are all empty.
    if (!any) return nullptr;
    auto mm = std::make_shared<MultiMtl>();
    mm->SetName(d.name.empty() ? L"Mesh" + std::to_wstring(meshIndex) : d.name);
    mm->SetNumSubMtls(int(d.primitiveMaterial.size()));
    // One slot for every primitive, skipped ones included, so slot i belongs to the faces with ID
    // i. A primitive without a material leaves a null entry.
    for (size_t i = 0; i < d.primitiveMaterial.size(); ++i) mm->SetSubMtl(int(i), MaterialFor(d.primitiveMaterial[i]));
    multi = mm;
    return multi;
}

NodePlan Importer::PlanNode(int index) {
    const tinygltf::Node& node = m_.nodes[size_t(index)];
    const std::string where = "node " + Str(index);
    NodePlan plan;
    plan.index = index;
    plan.name = FromUTF8(node.name);
    if (node.mesh < 0) {
        if (plan.name.empty()) plan.name = L"Node" + std::to_wstring(index);
        return plan;
    }
    if (size_t(node.mesh) >= m_.meshes.size()) Fail(where + " uses mesh " + Str(node.mesh) + ", which does not exist");
    const MeshData& d = MeshFor(node.mesh);
    if (plan.name.empty()) plan.name = d.name.empty() ? L"Node" + std::to_wstring(index) : d.name;
    // Happens, for instance, when all primitives were skipped. The mesh's skin and morph data are
    // not looked at in that case.
    if (d.mesh.faces.empty()) {
        result_.warnings.push_back(where + ": its mesh has no triangles; imported without an object");
        return plan;
    }

    // Morph weights: the node's own, else the mesh's defaults.
    Morph morph;
    if (!d.targets.empty()) {
        // Starts from the mesh's defaults, so they stay in force when the node's own weights have
        // the wrong length or are not finite.
        morph.weights = d.defaultWeights;
        if (node.weights.size() == d.targets.size() && AllFinite(node.weights)) {
            for (size_t i = 0; i < node.weights.size(); ++i) morph.weights[i] = float(node.weights[i]);
        } else if (!node.weights.empty()) {
            result_.warnings.push_back(where + ": weights that do not match the mesh's targets ignored");
        }
        morph.weightTrack = weightTracks_[size_t(index)];
        morph.targets = d.targets;
    }

    Skin skin;
    if (node.skin >= 0) {
        if (size_t(node.skin) >= m_.skins.size()) Fail(where + " uses skin " + Str(node.skin) + ", which does not exist");
        if (!d.skinned) {
            result_.warnings.push_back(where + ": skin ignored, its mesh has no JOINTS_0 and WEIGHTS_0");
        } else {
            const tinygltf::Skin& gs = m_.skins[size_t(node.skin)];
            const std::string sw = "skin " + Str(node.skin);
            if (gs.joints.empty()) Fail(sw + " has no joints");
            for (int j : gs.joints)
                if (j < 0 || size_t(j) >= m_.nodes.size()) Fail(sw + " has joint " + Str(j) + ", which does not exist");
            skin.joints = gs.joints;
            // Without an inverse bind accessor every joint keeps the default Matrix3().
            skin.inverseBind.assign(gs.joints.size(), Matrix3());
            if (gs.inverseBindMatrices >= 0) {
                const AccessorData ibm = ReadAccessor(m_, gs.inverseBindMatrices, TINYGLTF_TYPE_MAT4, sw + " inverse bind matrices");
                // More matrices than joints are accepted and the rest ignored; fewer would make
                // the loop below read past the end.
                if (ibm.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || ibm.count < gs.joints.size())
                    Fail(sw + ": needs one float inverse bind matrix per joint");
                if (!AllFinite(ibm.values)) Fail(sw + ": inverse bind matrices must be finite");
                for (size_t j = 0; j < gs.joints.size(); ++j) skin.inverseBind[j] = MatrixFromColumns(&ibm.values[16 * j]);
            }
            // This is the check put off in AddSkin, where the skin is not known. With 20 joints,
            // slots 0 to 19 are valid.
            for (uint32_t j : d.influenceJoint)
                if (j >= gs.joints.size()) Fail(where + ": a vertex refers to joint " + Str(size_t(j)) + " of " + sw + ", which has " + Str(gs.joints.size()));
            // Shares ownership, so the rig lives as long as a skin that uses it, even after the
            // Importer is gone.
            skin.rig = rig_;
            skin.node = index;
            skin.influenceStart = d.influenceStart;
            skin.influenceJoint = d.influenceJoint;
            skin.influenceWeight = d.influenceWeight;
        }
    }

    plan.material = NodeMaterial(node.mesh, d);
    // Nodes showing the same mesh without morph targets share one object; any other node
    // gets its own copy, which counts against the scene's limit.
    if (skin.empty() && morph.empty()) {
        auto& shared = sharedObjects_[node.mesh];
        if (!shared) {
            CountObject(d.mesh.verts.size(), d.mesh.faces.size());
            // Copies the cached mesh, which has to stay intact for other nodes that need their own
            // deformed copy.
            shared = std::make_shared<TriObject>(d.mesh);
        }
        plan.object = shared;
        return plan;
    }
    // Each target is as long as the vertex list: 1000 vertices with 4 targets count as 5000.
    CountObject(d.mesh.verts.size() * (1 + morph.targets.size()), d.mesh.faces.size());
    // A skin or a weight track makes the shape depend on time, so the object must keep its morph
    // and skin data. Fixed weights alone do not need that.
    if (!skin.empty() || (!morph.empty() && !morph.weightTrack.empty())) {
        plan.object = std::make_shared<DeformObject>(d.mesh, std::move(morph), std::move(skin));
        plan.deforming = true;
        return plan;
    }
    // Weights that never change are applied once.
    Mesh mesh = d.mesh;
    // Each target adds its offset times its weight: an offset of 2 with weight 0.5 moves the
    // vertex by 1. Targets of weight 0 are passed over.
    for (size_t i = 0; i < morph.targets.size(); ++i)
        if (morph.weights[i] != 0.0f)
            for (size_t v = 0; v < mesh.verts.size(); ++v) mesh.verts[v] += morph.targets[i][v] * morph.weights[i];
    plan.object = std::make_shared<TriObject>(std::move(mesh));
    return plan;
}

std::vector<NodePlan> Importer::Plan() {
    // The steps depend on each other: SceneNodes needs the parent links and may cut some, the rig
    // copies the result, ApplyAnimations needs the rig's controllers, and PlanNode needs the rig
    // and the weight tracks.
    parent_ = BuildParents(m_, result_.warnings);
    const std::vector<int> order = SceneNodes();
    rig_ = std::make_shared<Rig>();
    // One controller for every node of the file, not only the imported ones, because joints may
    // lie outside the chosen scene. Controllers are found by glTF node index.
    for (size_t i = 0; i < m_.nodes.size(); ++i) rig_->controllers.push_back(MakeController(m_.nodes[i], i));
    rig_->parent = parent_;
    ApplyAnimations(order);
    std::vector<NodePlan> plans;
    for (int n : order) plans.push_back(PlanNode(n));
    return plans;
}

} // namespace

// Adds the chosen glTF scene to the given one and reports the outcome in the result. Exceptions
// derived from std::exception end up as its error text, with ok left false.
LoadResult LoadGltfScene(const std::filesystem::path& path, Scene& scene, const LoadOptions& options) {
    // Declared outside the try block, so warnings gathered before a failure are still returned
    // with the error.
    LoadResult result;
    try {
        tinygltf::Model model;
        ModelInput input = ReadGltfModel(path, model);
        result.warnings = std::move(input.warnings);
        if (!input.ok) {
            result.error = std::move(input.error);
            return result;
        }
        // Works on model, options and result by reference; all three outlive it here.
        Importer importer(model, options, result);
        std::vector<NodePlan> plans = importer.Plan();

        // Nothing can fail from here on: the scene gets every node or none.
        std::map<int, INode*> created;
        for (NodePlan& plan : plans) {
            INode* node = scene.CreateNode(plan.object, plan.name, true);
            // The node gets the very controller object that the rig holds, not a copy, so skins
            // and scene nodes start from the same transforms.
            node->SetTMController(importer.GetRig().controllers[size_t(plan.index)]);
            if (plan.material) node->SetMtl(plan.material);
            const int parent = importer.Parents()[size_t(plan.index)];
            if (parent >= 0) {
                // Plans list parents before their children, so the parent's scene node has been
                // created by the time its child gets here.
                const auto it = created.find(parent);
                if (it != created.end()) it->second->AttachChild(node, false);
            }
            created[plan.index] = node;
            ++result.nodesCreated;
            if (plan.object) ++result.meshNodes;
            if (plan.deforming) ++result.deformingNodes;
        }
        result.ok = true;
    } catch (const ImportError& e) {
        // ImportError is itself a std::exception, so its handler has to come first, or the option
        // flag would be lost.
        result.error = e.what();
        result.badOption = e.option;
    } catch (const std::exception& e) {
        // Catches what this importer does not throw itself, such as std::bad_alloc when memory
        // runs out.
        result.error = std::string("cannot read the file: ") + e.what();
    }
    return result;
}

} // namespace tsgltf
