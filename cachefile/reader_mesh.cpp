// Element transforms, the hidden, removed and material state of every element (decided by
// element_visibility.h, kept in the output's MeshAssembly), and the incremental assembly of
// the combined output mesh.
//
// The reader's combined full mesh stays as read: each element's own mesh is cut from it on
// first use, so deformed positions are fed into the vertex transform instead of being
// written over it.

#include "cachefile/reader.h"

#include "cachefile/element_visibility.h"

#include <algorithm>
#include <cmath>

namespace TesselTools {

namespace {

bool UniformStretch(const Point3& k) {
    const float hi = std::max({std::fabs(k.x), std::fabs(k.y), std::fabs(k.z)});
    const float lo = std::min({std::fabs(k.x), std::fabs(k.y), std::fabs(k.z)});
    // Within float rounding: the stretch rotation then moves nothing.
    return hi - lo <= 1e-6f * hi && (k.x >= 0.0f) == (k.y >= 0.0f) && (k.y >= 0.0f) == (k.z >= 0.0f);
}

DecomposedTransform Decompose(const Matrix3& m) {
    DecomposedTransform d;
    decomp_affine(m, &d.parts);
    d.ready = true;
    d.uIdentity = d.parts.u.IsIdentity();
    d.kUniform = UniformStretch(d.parts.k);
    return d;
}

const DecomposedTransform kIdentityParts = Decompose(Matrix3());

// The blend of two decomposed transforms: with the parts blended (rotations along the
// short arc, the rest linearly), inverse(U) * Scale(K) * U * Q * Scale(F) * Trans(T).
Matrix3 BlendGeneral(const AffineParts& pa, const AffineParts& pb, float t) {
    Quat qb = pb.q, ub = pb.u;
    qb.MakeClosest(pa.q);
    ub.MakeClosest(pa.u);
    const float s = 1.0f - t;
    const Point3 tr = pa.t * s + pb.t * t;
    const Point3 k = pa.k * s + pb.k * t;
    const float f = pa.f * s + pb.f * t;
    const Matrix3 u = Slerp(pa.u, ub, t).ToMatrix();
    Matrix3 m = Inverse(u) * ScaleMatrix(k) * u * Slerp(pa.q, qb, t).ToMatrix() * ScaleMatrix(Point3{f, f, f}) *
                TransMatrix(tr);
    m.ClearIdentFlags();
    return m;
}

// How a prepared pair blends. Unless the stretch rotations matter (kPairGeneral), the
// stretch lies along the rotation's own axes, so the result is the rotation matrix with
// its rows scaled; the rotation itself is one of the samples' (kPairSame), a normalised
// linear blend of two nearly equal ones (kPairLinear), or a walk along their arc with the
// angle and direction worked out once (kPairArc). Each follows Slerp's own arithmetic.
enum PairMode : uint8_t { kPairSame, kPairLinear, kPairArc, kPairGeneral };

BlendPair MakePair(const DecomposedTransform& a, const DecomposedTransform& b) {
    BlendPair p;
    p.a = &a;
    p.b = &b;
    p.q0 = a.parts.q;
    p.q1 = b.parts.q;
    p.q1.MakeClosest(p.q0);
    if (!((a.uIdentity && b.uIdentity) || (a.kUniform && b.kUniform))) {
        p.mode = kPairGeneral;
        return p;
    }
    if (p.q1 == p.q0) {
        p.mode = kPairSame;
        return p;
    }
    const double ax = p.q0.x, ay = p.q0.y, az = p.q0.z, aw = p.q0.w;
    const double bx = p.q1.x, by = p.q1.y, bz = p.q1.z, bw = p.q1.w;
    const double la = std::sqrt(ax * ax + ay * ay + az * az + aw * aw);
    const double lb = std::sqrt(bx * bx + by * by + bz * bz + bw * bw);
    if (la == 0.0 || lb == 0.0) {
        p.mode = kPairGeneral; // not a rotation; leave it to the full blend
        return p;
    }
    const double an[4] = {ax / la, ay / la, az / la, aw / la}, bn[4] = {bx / lb, by / lb, bz / lb, bw / lb};
    double diff = 0.0, sum = 0.0, dot = 0.0;
    for (int i = 0; i < 4; ++i) {
        diff += (an[i] - bn[i]) * (an[i] - bn[i]);
        sum += (an[i] + bn[i]) * (an[i] + bn[i]);
        dot += an[i] * bn[i];
    }
    const double theta = 2.0 * std::atan2(std::sqrt(diff), std::sqrt(sum));
    if (theta < 1e-6) {
        p.mode = kPairLinear;
        return p;
    }
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = bn[i] - an[i] * dot;
    double rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (rl < 1e-12) {
        const double o[4] = {-an[1], an[0], -an[3], an[2]};
        for (int i = 0; i < 4; ++i) r[i] = o[i];
        rl = 1.0;
    }
    p.dir = Quat(float(r[0] / rl), float(r[1] / rl), float(r[2] / rl), float(r[3] / rl));
    p.theta = float(theta);
    p.mode = kPairArc;
    return p;
}

Matrix3 BlendPrepared(const BlendPair& p, float t) {
    const AffineParts& pa = p.a->parts;
    const AffineParts& pb = p.b->parts;
    if (p.mode == kPairGeneral) return BlendGeneral(pa, pb, t);
    const float s = 1.0f - t;
    Quat q = p.q0;
    if (p.mode == kPairLinear) {
        q = p.q0 * s + p.q1 * t;
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = len > 0.0f ? q * (1.0f / len) : Quat();
    } else if (p.mode == kPairArc) {
        const float angle = t * p.theta;
        q = p.q0 * std::cos(angle) + p.dir * std::sin(angle);
    }
    const Point3 tr = pa.t * s + pb.t * t;
    const Point3 k = pa.k * s + pb.k * t;
    const float f = pa.f * s + pb.f * t;
    // The rotation matrix of q (row-vector form), each row scaled by its stretch and the sign.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float e = n > 0.0f ? 2.0f / n : 0.0f;
    const float xx = q.x * q.x * e, yy = q.y * q.y * e, zz = q.z * q.z * e;
    const float xy = q.x * q.y * e, xz = q.x * q.z * e, yz = q.y * q.z * e;
    const float wx = q.w * q.x * e, wy = q.w * q.y * e, wz = q.w * q.z * e;
    const float s0 = k.x * f, s1 = k.y * f, s2 = k.z * f;
    return Matrix3(Point3{(1.0f - (yy + zz)) * s0, (xy + wz) * s0, (xz - wy) * s0},
                   Point3{(xy - wz) * s1, (1.0f - (xx + zz)) * s1, (yz + wx) * s1},
                   Point3{(xz + wy) * s2, (yz - wx) * s2, (1.0f - (xx + yy)) * s2}, tr);
}

// The same arithmetic as Point3 * Matrix3, inlined over a run of vertices.
void TransformPoints(const Point3* in, Point3* out, int count, const Matrix3& m) {
    const Point3 r0 = m[0], r1 = m[1], r2 = m[2], r3 = m[3];
    for (int k = 0; k < count; ++k) {
        const Point3 p = in[k];
        out[k] = Point3{r0.x * p.x + r1.x * p.y + r2.x * p.z + r3.x, r0.y * p.x + r1.y * p.y + r2.y * p.z + r3.y,
                        r0.z * p.x + r1.z * p.y + r2.z * p.z + r3.z};
    }
}

// Deformed positions come as three floats per vertex.
void TransformFloats(const float* in, Point3* out, int count, const Matrix3& m) {
    const Point3 r0 = m[0], r1 = m[1], r2 = m[2], r3 = m[3];
    for (int k = 0; k < count; ++k, in += 3) {
        const float x = in[0], y = in[1], z = in[2];
        out[k] = Point3{r0.x * x + r1.x * y + r2.x * z + r3.x, r0.y * x + r1.y * y + r2.y * z + r3.y,
                        r0.z * x + r1.z * y + r2.z * z + r3.z};
    }
}

// Copies what the output takes from a source mesh, keeping dst's allocations and its
// invalidation history (a plain assignment would take the source's counters).
void CopyMesh(Mesh& dst, const Mesh& src) {
    dst.verts = src.verts;
    dst.faces = src.faces;
    dst.faceSel = src.faceSel;
    dst.setNumMaps(src.getNumMaps(), true);
    for (int ch = -NUM_HIDDENMAPS; ch < src.getNumMaps(); ++ch) dst.Map(ch) = src.Map(ch);
    if (const MeshNormalSpec* normals = src.GetSpecifiedNormals()) {
        dst.SpecifyNormals();
        *dst.GetSpecifiedNormals() = *normals;
    } else {
        dst.ClearSpecifiedNormals();
    }
}

void EmptyMesh(Mesh& m) {
    m.FreeAll();
    m.InvalidateTopologyCache();
}

// Where one element sits in the source mesh (sv, sf) and in the output (ov, of), with its
// vertex and face counts. A removed element takes room in the output only while a rebuilt
// copy still holds it (kept).
struct Span {
    int sv = 0, sf = 0, ov = 0, of = 0;
    int nv = 0, nf = 0;
    bool kept = true;

    void Advance() {
        sv += nv;
        sf += nf;
        if (kept) ov += nv, of += nf;
    }
};

// The element's vertices moved by m into dst: deformed positions where the deformation
// covers them, the source's elsewhere.
void MoveVertices(const std::vector<float>& deformed, const Mesh& source, Point3* dst, const Span& at,
                  const Matrix3& m) {
    const size_t deformedVerts = deformed.size() / 3;
    const size_t sv = size_t(at.sv);
    if (sv + size_t(at.nv) <= deformedVerts) {
        TransformFloats(deformed.data() + 3 * sv, dst, at.nv, m);
    } else if (sv >= deformedVerts) {
        TransformPoints(source.verts.data() + sv, dst, at.nv, m);
    } else {
        const int split = int(deformedVerts - sv);
        TransformFloats(deformed.data() + 3 * sv, dst, split, m);
        TransformPoints(source.verts.data() + sv + split, dst + split, at.nv - split, m);
    }
}

// What WriteFaces rewrites of an element's faces.
struct FaceWrite {
    const MeshNormalSpec* sourceNormals = nullptr; // set when both meshes carry explicit normals
    MeshNormalSpec* outNormals = nullptr;
    bool setHide = false, setMat = false;
    bool hidden = false;
    int32_t material = -1; // in place of the recorded ID, -1 none
};

void WriteFaces(Mesh& out, const Mesh& source, const Span& at, const Matrix3& m, const FaceWrite& w) {
    for (int j = 0; j < at.nf; ++j) {
        Face& f = out.faces[size_t(at.of + j)];
        if (w.setHide) f.SetHide(w.hidden);
        if (w.setMat) f.setMatID(w.material >= 0 ? MtlID(w.material) : source.faces[size_t(at.sf + j)].getMatID());
        if (w.sourceNormals) {
            for (int c = 0; c < 3; ++c)
                w.outNormals->SetNormal(at.of + j, c, VectorTransform(m, w.sourceNormals->GetNormal(at.sf + j, c)));
        }
    }
}

} // namespace

Matrix3 tsCacheReader::interpolateTransform(const Matrix3& a, const Matrix3& b, float t) {
    const DecomposedTransform da = Decompose(a), db = Decompose(b);
    return BlendPrepared(MakePair(da, db), t);
}

const DecomposedTransform& tsCacheReader::decomposition(int n, int s) {
    if (!isSampleLoaded(s)) return kIdentityParts;
    std::vector<std::vector<DecomposedTransform>>& all = info_->decomposed;
    if (all.size() != size_t(header_->numSamples)) all.resize(size_t(header_->numSamples));
    std::vector<DecomposedTransform>& sample = all[size_t(s)];
    if (sample.empty()) {
        sample.resize(size_t(header_->numNodes));
        info_->decomposedSamples.push_back(s);
    }
    DecomposedTransform& d = sample[size_t(n)];
    if (!d.ready) d = Decompose(sampleTransform(n, s));
    return d;
}

void tsCacheReader::dropDecompositions(bool all) {
    if (!info_) return;
    std::vector<int32_t>& list = info_->decomposedSamples;
    const size_t before = list.size();
    std::erase_if(list, [&](int32_t s) {
        if (!all && info_->loadedSamples[size_t(s)]) return false;
        std::vector<DecomposedTransform>().swap(info_->decomposed[size_t(s)]);
        return true;
    });
    // Prepared blends point into the entries just freed.
    if (list.size() != before) ++info_->decompositionGeneration;
}

Matrix3 tsCacheReader::elementTransform(int n, const ElementPlayState& e) {
    const int32_t s0 = e.sampleIndex, s1 = e.nextSample;
    if (!e.interpolate) return sampleTransform(n, s0);
    // Samples not loaded blend as the identity, and such a blend is not kept.
    if (!isSampleLoaded(s0) || !isSampleLoaded(s1))
        return BlendPrepared(MakePair(decomposition(n, s0), decomposition(n, s1)), e.sampleFraction);
    std::vector<BlendPair>& pairs = info_->blendPairs;
    if (pairs.size() != size_t(header_->numNodes)) pairs.resize(size_t(header_->numNodes));
    BlendPair& p = pairs[size_t(n)];
    const uint32_t generation = info_->decompositionGeneration;
    if (p.s0 != s0 || p.s1 != s1 || p.generation != generation) {
        const DecomposedTransform& a = decomposition(n, s0);
        p = MakePair(a, decomposition(n, s1));
        p.s0 = s0;
        p.s1 = s1;
        p.generation = generation;
    }
    return BlendPrepared(p, e.sampleFraction);
}

bool tsCacheReader::updateElementStates(CachePlayState& state, MeshAssembly& assembly) {
    error_ = kErrNone;
    if (!keepFileOpen_) unloadSamples();
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    if (!selectSamples(state, -1)) return false;

    const size_t count = size_t(header_->numNodes);
    if (assembly.hidden.GetSize() != count || assembly.removed.GetSize() != count || assembly.size() != count)
        assembly.reset(count);
    CacheInfo& info = *info_;
    for (BitArray* set : {&info.hideChanged, &info.removeChanged, &info.matChanged}) {
        set->SetSize(count);
        set->ClearAll();
    }
    info.removedFaceCount = info.removedVertexCount = 0;

    const PlaybackSettings& st = state.settings;
    const bool storedVisibility = header_->hasVisibility != 0;
    for (size_t i = 0; i < count; ++i) {
        const ElementPlayState& e = state.elements[i];
        const ElementVisibility v =
            DecideVisibility(e, st, !storedVisibility || sampleVisible(int(i), e.sampleIndex));
        const int32_t material = DecideMaterial(v, e, st);
        if (v.removed()) {
            const ElementInfo& el = info.elements[i];
            info.removedFaceCount += st.boxMode ? 12 : el.numFaces;
            info.removedVertexCount += st.boxMode ? 8 : el.numVerts;
        }
        if (v.removed() != assembly.removed[i]) {
            assembly.removed.Set(i, v.removed());
            info.removeChanged.Set(i);
        }
        if (v.hidden() != assembly.hidden[i]) {
            assembly.hidden.Set(i, v.hidden());
            info.hideChanged.Set(i);
        }
        if (material != assembly.materials[i]) {
            assembly.materials[i] = material;
            info.matChanged.Set(i);
        }
    }
    return true;
}

ElementVisibility tsCacheReader::elementVisibility(int n, const CachePlayState& state) const {
    const ElementPlayState& e = state.elements[size_t(n)];
    return DecideVisibility(e, state.settings, !cacheHasVisibility() || sampleVisible(n, e.sampleIndex));
}

bool tsCacheReader::deformForFrame(const CachePlayState& state, MeshBuildOptions& options) {
    deformed_.clear();
    if (state.settings.boxMode) return true;
    const int count = header_->numNodes;
    options.times.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const ElementPlayState& e = state.elements[size_t(i)];
        options.times.push_back(float(e.sampleIndex) + e.sampleFraction);
    }
    evaluateDeformation(options.times, options.loadType, deformed_);
    // Keys of another file at the path were not read: the frame would be wrong.
    return !fileChanged();
}

bool tsCacheReader::prepareOutput(Mesh& out, const Mesh& source, bool forceRebuild, bool clearHidden) {
    const CacheInfo& info = *info_;
    const int sourceFaces = source.getNumFaces(), sourceVerts = source.getNumVerts();
    const bool rebuild = forceRebuild || info.removeChanged.AnyBitSet() ||
                         out.getNumVerts() != sourceVerts - info.removedVertexCount ||
                         out.getNumFaces() != sourceFaces - info.removedFaceCount;
    if (rebuild) {
        CopyMesh(out, source);
        deleteFaces_.SetSize(size_t(sourceFaces));
        deleteFaces_.ClearAll();
        deleteVerts_.SetSize(size_t(sourceVerts));
        deleteVerts_.ClearAll();
    } else if (clearHidden) {
        for (Face& f : out.faces) f.SetHide(false);
    }
    return rebuild;
}

bool tsCacheReader::assembleElements(Mesh& out, std::vector<Matrix3>& outTransforms, const CachePlayState& state,
                                     const MeshAssembly& assembly, const Mesh& source, bool rebuild, float scale) {
    const CacheInfo& info = *info_;
    const PlaybackSettings& st = state.settings;
    const bool box = st.boxMode;
    const MeshNormalSpec* sourceNormals = box ? nullptr : source.GetSpecifiedNormals();
    MeshNormalSpec* outNormals = sourceNormals ? out.GetSpecifiedNormals() : nullptr;
    const FaceWrite normals{sourceNormals && outNormals ? sourceNormals : nullptr, outNormals};
    const int count = header_->numNodes;
    bool anyDeleted = false;
    Span at;
    for (int i = 0; i < count; ++i, at.Advance()) {
        const size_t bit = size_t(i);
        const ElementInfo& el = info.elements[bit];
        at.nv = box ? 8 : el.numVerts;
        at.nf = box ? 12 : el.numFaces;
        if (assembly.removed[bit]) {
            // Removed elements are neither hidden nor drawn: no transform needed. Their
            // faces and vertices stay in a rebuilt copy until the deletion below.
            at.kept = rebuild;
            if (rebuild) {
                for (int j = 0; j < at.nf; ++j) deleteFaces_.Set(size_t(at.of + j));
                for (int k = 0; k < at.nv; ++k) deleteVerts_.Set(size_t(at.ov + k));
                anyDeleted = true;
            }
            continue;
        }
        at.kept = true;
        Matrix3 m = elementTransform(i, state.elements[bit]);
        if (scale != 1.0f) m = m * scale;
        if (st.isViewport && assembly.hidden[bit]) outTransforms.push_back(m);
        MoveVertices(deformed_, source, out.verts.data() + at.ov, at, m);

        FaceWrite write = normals;
        write.setHide = rebuild || info.hideChanged[bit];
        write.setMat = rebuild || info.matChanged[bit];
        write.hidden = assembly.hidden[bit];
        write.material = assembly.materials[bit];
        if (write.setHide || write.setMat || write.sourceNormals) WriteFaces(out, source, at, m, write);
    }
    return anyDeleted;
}

bool tsCacheReader::buildMesh(Mesh& out, MeshAssembly& assembly, std::vector<Matrix3>& outTransforms,
                              CachePlayState& state, MeshBuildOptions& options, bool forceRebuild) {
    options.times.clear();
    try {
        if (!updateElementStates(state, assembly)) {
            EmptyMesh(out);
            return false;
        }
        const CacheInfo& info = *info_;
        const bool anyHide = info.hideChanged.AnyBitSet(), anyMat = info.matChanged.AnyBitSet();
        const PlaybackSettings& st = state.settings;
        const bool hideModeChanged = st.hideFaces != assembly.hideFaces;
        assembly.hideFaces = st.hideFaces;
        if (!deformForFrame(state, options)) {
            EmptyMesh(out);
            return false;
        }

        const Mesh& source = st.boxMode ? boxMesh_ : fullMesh_;
        if (info.removedFaceCount == source.getNumFaces()) {
            if (out.getNumVerts() || out.getNumFaces()) EmptyMesh(out);
            return true;
        }
        const bool rebuild = prepareOutput(out, source, forceRebuild, !st.hideFaces && hideModeChanged);
        // Only the removed elements' own vertices go: a shown element keeps every vertex,
        // used by a face or not, so the offsets stay valid next time.
        if (assembleElements(out, outTransforms, state, assembly, source, rebuild, options.unitScale)) {
            out.DeleteFaceSet(deleteFaces_);
            out.DeleteVertSet(deleteVerts_);
        }
        if (rebuild) {
            out.BuildStripsAndEdges();
            out.buildNormals();
        } else if (anyHide || anyMat) {
            out.InvalidateTopologyCache();
        } else if (st.notPlaying) {
            out.InvalidateGeomCache();
        }
        return true;
    } catch (...) {
        error_ = kErrException;
        EmptyMesh(out);
        return false;
    }
}

bool tsCacheReader::elementBoxMesh(Mesh& out, int element, CachePlayState& state) {
    error_ = kErrNone;
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    if (element < 0 || element >= header_->numNodes) return false;
    try {
        if (!selectSamples(state, element)) return false;
        const Mesh& box = elementBox(element);
        if (out.getNumVerts() != 8 || out.getNumFaces() != 12) CopyMesh(out, box);
        TransformPoints(box.verts.data(), out.verts.data(), 8, elementTransform(element, state.elements[size_t(element)]));
        return true;
    } catch (...) {
        error_ = kErrException;
        return false;
    }
}

bool tsCacheReader::elementTransforms(std::vector<Matrix3>& outTransforms, std::vector<int32_t>& outVisible,
                                      CachePlayState& state) {
    outTransforms.clear();
    outVisible.clear();
    error_ = kErrNone;
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    try {
        if (!selectSamples(state, -1)) return false;
        const int count = header_->numNodes;
        outTransforms.reserve(size_t(count));
        outVisible.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const ElementPlayState& e = state.elements[size_t(i)];
            outTransforms.push_back(elementTransform(i, e));
            outVisible.push_back(sampleVisible(i, e.sampleIndex) ? 1 : 0);
        }
        return true;
    } catch (...) {
        error_ = kErrException;
        outTransforms.clear();
        outVisible.clear();
        return false;
    }
}

void tsCacheReader::interpolatedTransforms(std::vector<Matrix3>& outTransforms, const CachePlayState& state) {
    const int count = cacheNumNodes();
    outTransforms.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        outTransforms[size_t(i)] =
            size_t(i) < state.elements.size() ? elementTransform(i, state.elements[size_t(i)]) : Matrix3();
}

bool tsCacheReader::elementMeshes(std::vector<Mesh>& meshes, const CachePlayState& state) {
    if (!isLoaded()) return false;
    try {
        const int count = header_->numNodes;
        if (meshes.size() != size_t(count)) meshes.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            const Mesh& source = state.settings.boxMode ? elementBox(i) : elementMesh(i);
            Mesh& m = meshes[size_t(i)];
            if (m.getNumVerts() != source.getNumVerts() || m.getNumFaces() != source.getNumFaces()) m = source;
        }
        return true;
    } catch (...) {
        error_ = kErrException;
        return false;
    }
}

} // namespace TesselTools
