// Element transforms, the hidden, removed and material state of every element, and the
// incremental assembly of the combined output mesh.
//
// The reader's combined full mesh stays as read: each element's own mesh is cut from it on
// first use, so deformed positions are fed into the vertex transform instead of being
// written over it.

#include "cachefile/reader.h"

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

bool tsCacheReader::updateElementStates(CachePlayState& state) {
    error_ = kErrNone;
    if (!keepFileOpen_) unloadSamples();
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    if (!selectSamples(state, -1)) return false;

    const size_t count = size_t(header_->numNodes);
    if (state.hiddenSet.GetSize() != count || state.removedSet.GetSize() != count ||
        state.matAppliedSet.GetSize() != count) {
        for (BitArray* set : {&state.hiddenSet, &state.removedSet, &state.matAppliedSet}) {
            set->SetSize(count);
            set->ClearAll();
        }
        for (ElementPlayState& e : state.elements) {
            e.appliedMatID = -1;
            e.appliedMatIDSet = false;
        }
    }
    CacheInfo& info = *info_;
    for (BitArray* set : {&info.hideChanged, &info.removeChanged, &info.matChanged}) {
        set->SetSize(count);
        set->ClearAll();
    }
    info.removedFaceCount = info.removedVertexCount = 0;

    const PlaybackSettings& st = state.settings;
    const bool storedVisibility = header_->hasVisibility != 0;
    for (size_t i = 0; i < count; ++i) {
        ElementPlayState& e = state.elements[i];
        bool remove = false, hide = false;
        if (!e.visible || e.deleted) {
            remove = true;
        } else if (storedVisibility && !sampleVisible(int(i), e.sampleIndex)) {
            remove = st.deleteFaces;
            hide = !remove && st.hideFaces;
        }

        int32_t mat = -1;
        if (remove || !e.visible) mat = -1;
        else if (e.matIDOverrideSet) mat = e.matIDOverride;
        else if (hide && st.applyMatID && st.matID >= 0) mat = st.matID;
        const int32_t oldMat = e.appliedMatID;
        e.appliedMatID = mat;
        e.appliedMatIDSet = mat >= 0;

        if (remove) {
            if (!state.removedSet[i]) {
                state.removedSet.Set(i);
                info.removeChanged.Set(i);
            }
            const ElementInfo& el = info.elements[i];
            info.removedFaceCount += st.boxMode ? 12 : el.numFaces;
            info.removedVertexCount += st.boxMode ? 8 : el.numVerts;
        } else if (state.removedSet[i]) {
            state.removedSet.Clear(i);
            info.removeChanged.Set(i);
        }
        if (hide != state.hiddenSet[i]) {
            state.hiddenSet.Set(i, hide);
            info.hideChanged.Set(i);
        }
        if ((mat >= 0) != state.matAppliedSet[i]) {
            state.matAppliedSet.Set(i, mat >= 0);
            info.matChanged.Set(i);
        }
        if (mat != oldMat) info.matChanged.Set(i);
    }
    return true;
}

bool tsCacheReader::buildMesh(Mesh& out, std::vector<Matrix3>& outTransforms, CachePlayState& state,
                              MeshBuildOptions& options, bool forceRebuild) {
    options.times.clear();
    try {
        if (!updateElementStates(state)) {
            EmptyMesh(out);
            return false;
        }
        const CacheInfo& info = *info_;
        const bool anyHide = info.hideChanged.AnyBitSet(), anyMat = info.matChanged.AnyBitSet();
        const bool anyRemove = info.removeChanged.AnyBitSet();
        const PlaybackSettings& st = state.settings;
        const bool hideModeChanged = st.hideFaces != state.previousHideFaces;
        state.previousHideFaces = st.hideFaces;

        const bool box = st.boxMode;
        const Mesh& source = box ? boxMesh_ : fullMesh_;
        const int count = header_->numNodes;
        deformed_.clear();
        if (!box) {
            options.times.reserve(size_t(count));
            for (int i = 0; i < count; ++i) {
                const ElementPlayState& e = state.elements[size_t(i)];
                options.times.push_back(float(e.sampleIndex) + e.sampleFraction);
            }
            evaluateDeformation(options.times, options.loadType, deformed_);
            // Keys of another file at the path were not read: the frame would be wrong.
            if (fileChanged()) {
                EmptyMesh(out);
                return false;
            }
        }

        const int sourceFaces = source.getNumFaces(), sourceVerts = source.getNumVerts();
        if (info.removedFaceCount == sourceFaces) {
            if (out.getNumVerts() || out.getNumFaces()) EmptyMesh(out);
            return true;
        }
        const bool rebuild = forceRebuild || anyRemove ||
                             out.getNumVerts() != sourceVerts - info.removedVertexCount ||
                             out.getNumFaces() != sourceFaces - info.removedFaceCount;
        if (rebuild) {
            CopyMesh(out, source);
            deleteFaces_.SetSize(size_t(sourceFaces));
            deleteFaces_.ClearAll();
            deleteVerts_.SetSize(size_t(sourceVerts));
            deleteVerts_.ClearAll();
        } else if (!st.hideFaces && hideModeChanged) {
            for (Face& f : out.faces) f.SetHide(false);
        }

        const MeshNormalSpec* sourceNormals = box ? nullptr : source.GetSpecifiedNormals();
        MeshNormalSpec* outNormals = sourceNormals ? out.GetSpecifiedNormals() : nullptr;
        const bool normals = sourceNormals && outNormals;
        const float scale = options.unitScale;
        const size_t deformedVerts = deformed_.size() / 3;
        bool anyDeleted = false;
        int sv = 0, sf = 0, ov = 0, of = 0;
        for (int i = 0; i < count; ++i) {
            const size_t bit = size_t(i);
            const ElementInfo& el = info.elements[bit];
            const int nv = box ? 8 : el.numVerts, nf = box ? 12 : el.numFaces;
            if (state.removedSet[bit]) {
                // Removed elements are neither hidden nor drawn: no transform needed.
                if (rebuild) {
                    for (int j = 0; j < nf; ++j) deleteFaces_.Set(size_t(of + j));
                    for (int k = 0; k < nv; ++k) deleteVerts_.Set(size_t(ov + k));
                    anyDeleted = true;
                    ov += nv;
                    of += nf;
                }
                sv += nv;
                sf += nf;
                continue;
            }
            const ElementPlayState& e = state.elements[bit];
            Matrix3 m = elementTransform(i, e);
            if (scale != 1.0f) m = m * scale;
            if (st.isViewport && state.hiddenSet[bit]) outTransforms.push_back(m);

            Point3* dst = out.verts.data() + ov;
            if (size_t(sv) + size_t(nv) <= deformedVerts) {
                TransformFloats(deformed_.data() + 3 * size_t(sv), dst, nv, m);
            } else if (size_t(sv) >= deformedVerts) {
                TransformPoints(source.verts.data() + sv, dst, nv, m);
            } else {
                const int split = int(deformedVerts - size_t(sv));
                TransformFloats(deformed_.data() + 3 * size_t(sv), dst, split, m);
                TransformPoints(source.verts.data() + sv + split, dst + split, nv - split, m);
            }

            const bool setHide = rebuild || info.hideChanged[bit];
            const bool setMat = rebuild || info.matChanged[bit];
            if (setHide || setMat || normals) {
                const bool hidden = state.hiddenSet[bit];
                const bool applied = state.matAppliedSet[bit];
                for (int j = 0; j < nf; ++j) {
                    Face& f = out.faces[size_t(of + j)];
                    if (setHide) f.SetHide(hidden);
                    if (setMat) f.setMatID(applied ? MtlID(e.appliedMatID) : source.faces[size_t(sf + j)].getMatID());
                    if (normals) {
                        for (int c = 0; c < 3; ++c)
                            outNormals->SetNormal(of + j, c, VectorTransform(m, sourceNormals->GetNormal(sf + j, c)));
                    }
                }
            }
            sv += nv;
            sf += nf;
            ov += nv;
            of += nf;
        }

        // Only the removed elements' own vertices go: a shown element keeps every vertex,
        // used by a face or not, so the offsets above stay valid next time.
        if (anyDeleted) {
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
